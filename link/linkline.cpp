/*
 * Implements the link's clock, line and environment on Qt. SystemClock gives a steady millisecond
 * count and the local time. DeviceLine turns any QIODevice into a line whose writes and reads wait
 * within a millisecond budget, measured on the injected clock. SerialLine narrows this to an owned
 * QSerialPort opened at 1000 baud, 8N1. SerialEnvironment ties them together: it opens SerialLines
 * on its own clock and lists ports through a replaceable lister. Each read and write first clears
 * the device error, so failed() judges only that call, and waits give up early once the interrupt
 * callback reports a stop.
 */
#include "link/linkline.h"

#include "link/portsetting.h"

#include <QIODevice>
#include <QSerialPort>

#include <algorithm>
#include <chrono>

namespace telmira::link {
namespace {
// Long waits are cut into slices so that a stop request ends them early.
constexpr int kWaitSliceMs = 50;
} // namespace

LinkClock::~LinkClock() = default;
LinkLine::~LinkLine() = default;
LinkEnvironment::~LinkEnvironment() = default;

qint64 SystemClock::tickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QDateTime SystemClock::now() {
    return QDateTime::currentDateTime();
}

DeviceLine::DeviceLine(QIODevice& device, LinkClock& clock) : device_(device), clock_(clock) {}

// Only incoming data is skipped here, until nothing is left; a skip that moves no bytes ends the
// loop, so a device that cannot skip does not spin forever.
void DeviceLine::purge() {
    clearError();
    while (device_.bytesAvailable() > 0)
        if (device_.skip(device_.bytesAvailable()) <= 0)
            break;
}

bool DeviceLine::write(const QByteArray& bytes, int budgetMs) {
    clearError();
    // A short write fails at once; a full one is then followed until the device has drained its
    // output buffer.
    if (device_.write(bytes) != bytes.size())
        return false;
    // The deadline starts after write() returned, so the budget covers only the draining.
    const qint64 deadline = clock_.tickMs() + budgetMs;
    while (device_.bytesToWrite() > 0) {
        const qint64 remaining = deadline - clock_.tickMs();
        if (remaining <= 0 || interrupted())
            return false;
        // Each wait is capped at one second, so the deadline and the interrupt are checked at
        // least between such waits; a wait that ends without a device failure just loops again.
        if (!device_.waitForBytesWritten(static_cast<int>(std::min<qint64>(remaining, 1000))) &&
            failed())
            return false;
    }
    return !failed();
}

std::optional<QByteArray> DeviceLine::read(int count, int budgetMs) {
    clearError();
    QByteArray got;
    const qint64 deadline = clock_.tickMs() + budgetMs;
    // Collects up to count bytes and never more: with count 5 and 2 bytes already held, the device
    // is asked for at most 3.
    while (got.size() < count) {
        if (device_.bytesAvailable() > 0) {
            // read() may deliver fewer bytes than the chunk holds, so only the n bytes it reports
            // are appended.
            QByteArray chunk(count - got.size(), '\0');
            const qint64 n = device_.read(chunk.data(), chunk.size());
            if (n < 0)
                return std::nullopt;
            got.append(chunk.constData(), n);
            continue;
        }
        if (failed())
            return std::nullopt;
        const qint64 remaining = deadline - clock_.tickMs();
        // A spent budget or a stop request returns what has arrived so far, possibly nothing,
        // rather than failing; only a failed device gives no value.
        if (remaining <= 0 || interrupted())
            break;
        const int slice = static_cast<int>(std::min<qint64>(remaining, kWaitSliceMs));
        if (!device_.waitForReadyRead(slice) && device_.bytesAvailable() == 0) {
            if (failed())
                return std::nullopt;
            // A device that cannot wait (or a slice that passed without data): go on only
            // while the budget lasts and the clock moves.
            if (clock_.tickMs() >= deadline)
                break;
        }
    }
    return got;
}

QString DeviceLine::errorText() const {
    return device_.errorString();
}

// The base class counts a device as failed only when it is no longer open.
bool DeviceLine::failed() const {
    return !device_.isOpen();
}

SerialLine::SerialLine(std::unique_ptr<QSerialPort> port, LinkClock& clock)
    : DeviceLine(*port, clock), port_(std::move(port)) {}

// The port is owned here, so destroying the line also closes the device.
SerialLine::~SerialLine() {
    if (port_->isOpen())
        port_->close();
}

std::unique_ptr<SerialLine> SerialLine::open(const QString& portName, LinkClock& clock,
                                             QString* error, QStringList* warnings,
                                             bool* permissionDenied) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadWrite)) {
        if (error)
            *error = port->errorString();
        // permissionDenied is written only on a failed open, telling a refused device apart from
        // other errors.
        if (permissionDenied)
            *permissionDenied = port->error() == QSerialPort::PermissionError;
        return nullptr;
    }
    // 1000 baud is a custom rate; drivers of USB adapters and pseudo-terminals take it. The
    // other line settings stay as the port reports them.
    if (!port->setBaudRate(1000) || !port->setDataBits(QSerialPort::Data8) ||
        !port->setParity(QSerialPort::NoParity) || !port->setStopBits(QSerialPort::OneStop)) {
        // The setters short-circuit, so the first refused setting skips the rest; its text becomes
        // a single warning, and the error is cleared so that the open still succeeds.
        if (warnings)
            *warnings << port->errorString() + QStringLiteral("\r\n") +
                             QStringLiteral("При настройке порта");
        port->clearError();
    }
    // A pseudo-terminal has no modem lines: DTR and RTS are refused there and do not matter.
    port->setDataTerminalReady(true);
    port->setRequestToSend(false);
    // Refused modem-line settings leave an error on the port; clearing it keeps failed() from
    // reporting a fresh line as broken.
    port->clearError();
    // Drops anything buffered in either direction before the link's first exchange.
    port->clear();
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<SerialLine>(new SerialLine(std::move(port), clock));
}

// QSerialPort::clear discards both the input and the output buffers, unlike the base purge.
void SerialLine::purge() {
    port_->clear();
    port_->clearError();
}

qint64 SerialLine::handle() const {
    return static_cast<qint64>(port_->handle());
}

// A time-out is not a failure: a slice that runs out leaves TimeoutError, and the read and write
// loops must keep going until their own deadline.
bool SerialLine::failed() const {
    if (!port_->isOpen())
        return true;
    const QSerialPort::SerialPortError e = port_->error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

void SerialLine::clearError() {
    port_->clearError();
}

// A null clock becomes a SystemClock and an empty lister becomes ListPorts, so a
// default-constructed environment uses the real system.
SerialEnvironment::SerialEnvironment(std::unique_ptr<LinkClock> clock, PortLister lister)
    : clock_(clock ? std::move(clock) : std::make_unique<SystemClock>()),
      lister_(lister ? std::move(lister) : PortLister(ListPorts)) {}

QStringList SerialEnvironment::listPorts(const QString& configuredPort) {
    return lister_(configuredPort);
}

LinkEnvironment::Opened SerialEnvironment::openPort(const QString& portName) {
    Opened result;
    // The open's error, warnings and permission flag land directly in the result, whose line stays
    // null on failure.
    result.line = SerialLine::open(portName, *clock_, &result.error, &result.warnings,
                                   &result.permissionDenied);
    return result;
}

QString PortPermissionMessage(const QString& portName) {
    // A bare name such as ttyUSB0 is shown as /dev/ttyUSB0; an absolute path is kept as given.
    const QString device =
        portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    return QStringLiteral("Нет доступа к порту %1.\r\n"
                          "Последовательные порты доступны только пользователям группы dialout. "
                          "Добавьте себя в эту группу командой\r\n"
                          "sudo usermod -aG dialout $USER\r\n"
                          "и войдите в систему заново.")
        .arg(device);
}

} // namespace telmira::link
