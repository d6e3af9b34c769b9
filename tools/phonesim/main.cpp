// phonesim: plays a Korvel phone on a pseudo-terminal (see README.md).
#include "link/catalogue.h"
#include "tools/phonesim/control.h"
#include "tools/phonesim/phonecore.h"
#include "tools/phonesim/phoneframes.h"
#include "tools/phonesim/phonewire.h"
#include "tools/phonesim/pty.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

using namespace telmira;
using namespace telmira::phonesim;

namespace {

// Written only by the signal handler and read in the main loop condition; a volatile sig_atomic_t
// is the type a handler may write.
volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int) {
    stopSignal = 1;
}

// A steady clock keeps deadlines unaffected by wall-clock changes. The same millisecond base goes
// to both core and wire.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// stdout is flushed after every line, so a program reading it through a pipe gets the terminal
// path and each answer at once.
void say(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Each trace line is prefixed with seconds since start, to the millisecond.
void trace(bool verbose, qint64 start, const QString& line) {
    if (verbose)
        std::fprintf(stderr, "%8.3f %s\n", double(nowMs() - start) / 1000.0, qPrintable(line));
}

// A frame that readCommandFrame cannot read is shown as having a wrong check byte. A readable
// frame with a code that is not in the catalogue shows "?" as its purpose.
QString describeFrame(const QByteArray& frame) {
    const std::optional<ReceivedCommand> command = readCommandFrame(frame);
    if (!command)
        return QStringLiteral("PC    %1 (check byte wrong)").arg(hexText(frame));
    const link::CatalogueEntry* entry = link::catalogueEntry(command->command);
    return QStringLiteral("PC    %1 [%2]")
        .arg(hexText(frame), QString::fromLatin1(entry ? entry->purpose : "?"));
}

QString describeReply(const QByteArray& frame) {
    const ReadReply reply = readReplyFrame(frame);
    QString text = QStringLiteral("PHONE %1").arg(hexText(frame));
    for (const Item& item : reply.items)
        text += QStringLiteral(" {%1: %2}").arg(item.code).arg(hexText(item.data));
    return text;
}

// Text that is missing or not an integer falls back to def, so "--model x" gives model 2.
int intOption(const QCommandLineParser& parser, const QString& name, int def) {
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    return ok ? value : def;
}

// Unparsable or out-of-range rates become 0, which turns the fault off instead of stopping with an
// error.
double rateOption(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    return ok && value >= 0 && value <= 1 ? value : 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("phonesim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a Korvel phone on a pseudo-terminal. Prints the terminal's path, "
                       "then takes orders on standard input (\"help\" lists them)."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options = {
        {QStringLiteral("link"), QStringLiteral("Symbolic link to the terminal."),
         QStringLiteral("path")},
        {QStringLiteral("model"), QStringLiteral("Phone model code 0-15 (default 2)."),
         QStringLiteral("code"), QStringLiteral("2")},
        {QStringLiteral("no-answering-machine"), QStringLiteral("The phone has none.")},
        {QStringLiteral("feature-level"), QStringLiteral("Feature level 0-255 (default 2)."),
         QStringLiteral("level"), QStringLiteral("2")},
        {QStringLiteral("pace"), QStringLiteral("10 ms per byte on the line.")},
        {QStringLiteral("drop"), QStringLiteral("Chance 0..1 that a reply byte is lost."),
         QStringLiteral("rate"), QStringLiteral("0")},
        {QStringLiteral("corrupt"), QStringLiteral("Chance 0..1 of a wrong check byte."),
         QStringLiteral("rate"), QStringLiteral("0")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the fault chances."), QStringLiteral("n"),
         QStringLiteral("1")},
        {QStringLiteral("silent"), QStringLiteral("Start without answering.")},
        {QStringLiteral("erase-ms"), QStringLiteral("How long erasing the phone book takes."),
         QStringLiteral("ms"), QStringLiteral("300")},
        {QStringLiteral("log"), QStringLiteral("Print every command frame as a CMD line.")},
        {QStringLiteral("description"),
         QStringLiteral("Phone description whose PhoneSetup and AutoSetup sections lay out the "
                        "settings RAM."),
         QStringLiteral("file")},
        {QStringLiteral("rom"),
         QStringLiteral("Firmware image whose keyboard tables answer the layout import."),
         QStringLiteral("file")},
        {{QStringLiteral("v"), QStringLiteral("verbose")},
         QStringLiteral("Trace the line on standard error.")},
    };
    parser.addOptions(options);
    parser.process(app);

    PhoneOptions phoneOptions;
    // Only the low four bits are kept, so a model of 18 becomes 2. The feature level is likewise
    // cut to one byte.
    phoneOptions.model = intOption(parser, QStringLiteral("model"), 2) & 0x0F;
    phoneOptions.answeringMachine = !parser.isSet(QStringLiteral("no-answering-machine"));
    phoneOptions.featureLevel = intOption(parser, QStringLiteral("feature-level"), 2) & 0xFF;
    // A negative erase time is clamped to 0.
    phoneOptions.eraseMs = std::max(0, intOption(parser, QStringLiteral("erase-ms"), 300));
    // A bad description file stops the program with status 1 before any terminal is opened.
    if (parser.isSet(QStringLiteral("description"))) {
        QString problem;
        phoneOptions.settings =
            SettingsFromDescription(parser.value(QStringLiteral("description")), &problem);
        if (!phoneOptions.settings) {
            std::fprintf(stderr, "phonesim: %s\n", qPrintable(problem));
            return 1;
        }
    }
    if (parser.isSet(QStringLiteral("rom"))) {
        QString problem;
        phoneOptions.romPath = parser.value(QStringLiteral("rom"));
        // The firmware image is loaded here only to fail early. PhoneCore keeps just the path and
        // loads the file again at each key-matrix read.
        if (!RomLayouts::FromFile(phoneOptions.romPath, &problem)) {
            std::fprintf(stderr, "phonesim: %s\n", qPrintable(problem));
            return 1;
        }
    }
    WireOptions wireOptions;
    wireOptions.pace = parser.isSet(QStringLiteral("pace"));
    wireOptions.dropRate = rateOption(parser, QStringLiteral("drop"));
    wireOptions.corruptRate = rateOption(parser, QStringLiteral("corrupt"));
    wireOptions.seed = static_cast<unsigned>(intOption(parser, QStringLiteral("seed"), 1));
    const bool verbose = parser.isSet(QStringLiteral("verbose"));
    const bool logFrames = parser.isSet(QStringLiteral("log"));

    PseudoTerminal terminal;
    QString error;
    if (!terminal.open(parser.value(QStringLiteral("link")), &error)) {
        std::fprintf(stderr, "phonesim: %s\n", qPrintable(error));
        return 1;
    }
    // SIGPIPE is ignored, so writing to a reader that went away returns an error instead of
    // killing the program.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const qint64 start = nowMs();
    PhoneCore core(phoneOptions);
    PhoneWire wire(core, wireOptions);
    wire.setSilent(parser.isSet(QStringLiteral("silent")));
    // Every frame is traced (trace itself checks verbose). With --log, a valid frame prints its
    // code and parameters as a CMD line, and anything else prints as BAD with the raw bytes.
    // trimmed drops any space left at the end.
    wire.onFrame = [&](const QByteArray& frame, bool valid) {
        trace(verbose, start, describeFrame(frame));
        if (logFrames) {
            const std::optional<ReceivedCommand> c = readCommandFrame(frame);
            say(valid && c ? QStringLiteral("CMD %1 %2")
                                 .arg(hexText(QByteArray(1, static_cast<char>(c->command))),
                                      hexText(c->parameters))
                                 .trimmed()
                           : QStringLiteral("BAD ") + hexText(frame));
        }
    };
    wire.onReply = [&](const QByteArray& frame) { trace(verbose, start, describeReply(frame)); };
    // The terminal path is the first line on stdout, so whatever drives the simulator can read it
    // before sending orders.
    say(terminal.slavePath());

    QByteArray controlLine;
    bool stdinOpen = true;
    // Each turn first lets core deadlines expire, then writes the reply bytes that are due, then
    // waits for input.
    while (!stopSignal) {
        const qint64 now = nowMs();
        core.advance(now);
        const QByteArray due = wire.takeDue(now);
        // EAGAIN is passed over silently; any other write failure shows only in the verbose trace.
        if (!due.isEmpty() && ::write(terminal.master(), due.constData(), due.size()) < 0 &&
            errno != EAGAIN)
            trace(verbose, start, QStringLiteral("write failed"));

        // The wait is at most 100 ms and is shortened to the nearest wire or core deadline, with 0
        // for one already past. With a reply due in 30 ms and a core deadline 1200 ms away, the
        // timeout is 30.
        int timeout = 100;
        for (const std::optional<qint64>& t : {wire.nextDue(), core.nextDeadline()})
            if (t)
                timeout = static_cast<int>(std::clamp<qint64>(*t - now, 0, timeout));
        pollfd fds[2] = {{terminal.master(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once stdin has closed, only the terminal is polled.
        const int ready = ::poll(fds, stdinOpen ? 2 : 1, timeout);
        if (ready < 0) {
            // A signal interrupts poll with EINTR; continue goes back to the loop test, which sees
            // stopSignal.
            if (errno == EINTR)
                continue;
            std::perror("phonesim: poll");
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            char buffer[512];
            const ssize_t n = ::read(terminal.master(), buffer, sizeof buffer);
            if (n > 0)
                wire.receive(QByteArray(buffer, n), nowMs());
        }
        // POLLHUP is included so that a closed stdin is read, returns 0, and is noticed.
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false; // keep playing the phone until a signal ends it
                continue;
            }
            // Partial lines are kept across reads, and each complete line is handled in turn.
            // trimmed also removes a carriage return before the newline.
            controlLine.append(buffer, n);
            qsizetype end;
            while ((end = controlLine.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(controlLine.left(end)).trimmed();
                controlLine.remove(0, end + 1);
                if (line.isEmpty())
                    continue;
                // Each order gets a fresh time, so the times of ring, lift and hangup orders sent
                // in one burst still follow each other.
                const ControlResult result = applyControl(line, core, wire, nowMs());
                say(result.answer);
                // quit returns at once, and any further lines already buffered are ignored.
                if (result.quit)
                    return 0;
            }
        }
    }
    return 0;
}
