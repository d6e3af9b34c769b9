/*
 * ScriptedDevice is an in-memory QIODevice that records each write and answers it. The answer is
 * the next scripted reply, or the responder's output, appended to a pending buffer that reads then
 * drain. Waiting with nothing pending advances the shared FakeClock, so engine timeouts elapse
 * without real delay. FakeEnvironment lists port names and opens DeviceLine wrappers over
 * registered devices, failing for refused or unknown names. RecordingSink flattens posted events
 * into records for queries, and the free helpers build reply frames.
 */
#include "tests/link/fakephone.h"

#include <algorithm>

namespace telmira::link::test {

ScriptedDevice::ScriptedDevice(FakeClock& clock) : clock_(clock) {
    // Opened at construction, so the engine can read and write without opening the device itself.
    open(QIODevice::ReadWrite);
}

void ScriptedDevice::answerReply(std::uint8_t status, const ItemList& items) {
    answer(replyFrame(status, items));
}

qint64 ScriptedDevice::bytesAvailable() const {
    return pending_.size() + QIODevice::bytesAvailable();
}

bool ScriptedDevice::waitForReadyRead(int msecs) {
    // Reports ready only when bytes are pending. Otherwise it burns the whole timeout on the fake
    // clock, which is how silent-phone tests reach their timeouts.
    if (!pending_.isEmpty())
        return true;
    clock_.advance(msecs);
    return false;
}

qint64 ScriptedDevice::readData(char* data, qint64 maxSize) {
    // A budget of 0 fails every read and a negative budget means unlimited. With budget 3 and 5
    // bytes pending, one read returns 3 and the next fails.
    if (readBudget_ == 0) {
        setErrorString(QStringLiteral("Input/output error"));
        return -1;
    }
    qint64 n = std::min<qint64>(maxSize, pending_.size());
    if (readBudget_ > 0)
        n = std::min<qint64>(n, readBudget_);
    std::copy_n(pending_.constData(), n, data);
    pending_.remove(0, n);
    if (readBudget_ > 0)
        readBudget_ -= static_cast<int>(n);
    return n;
}

qint64 ScriptedDevice::writeData(const char* data, qint64 size) {
    if (failWrites_) {
        setErrorString(QStringLiteral("Broken pipe"));
        return -1;
    }
    const QByteArray frame(data, size);
    written.append(frame);
    // The echo is queued ahead of the reply, so a loop-back read sees the sent bytes first.
    if (echo_)
        pending_ += frame;
    std::optional<QByteArray> reply;
    // Scripted replies take precedence over the responder; a write with neither gets no answer.
    if (!script_.empty()) {
        reply = script_.front();
        script_.pop_front();
    } else if (responder_) {
        reply = responder_(frame);
    }
    if (reply)
        pending_ += *reply;
    return size;
}

QByteArray replyFrame(std::uint8_t status, const ItemList& items) {
    return *encodeReplyFrame(status, encodeItems(items));
}

QByteArray probeReply(std::uint8_t modelByte, std::uint8_t featureLevel) {
    QByteArray data;
    data.append(static_cast<char>(modelByte));
    data.append(static_cast<char>(featureLevel));
    return replyFrame(kStatusData, {Item{kItemProbe, data}});
}

QByteArray statusReply(std::uint8_t status0, std::uint8_t status1, const ItemList& more) {
    ItemList items = more;
    // status1 is sent with its top bit flipped, so status1 0x40 travels as 0xC0.
    items.append(Item{kItemStatus1, QByteArray(1, char(status1 ^ 0x80))});
    items.append(Item{kItemStatus0, QByteArray(1, char(status0))});
    return replyFrame(kStatusData, items);
}

ScriptedDevice& FakeEnvironment::addPort(const QString& name) {
    ports << name;
    devices[name] = std::make_unique<ScriptedDevice>(clock_);
    return *devices[name];
}

QStringList FakeEnvironment::listPorts(const QString&) {
    return ports;
}

LinkEnvironment::Opened FakeEnvironment::openPort(const QString& portName) {
    Opened result;
    // Refusal is checked before existence, so a refused port fails as permission denied even
    // without a device.
    if (refused.contains(portName)) {
        result.error = QStringLiteral("Permission denied");
        result.permissionDenied = true;
        return result;
    }
    auto it = devices.find(portName);
    if (it == devices.end()) {
        result.error = QStringLiteral("No such file or directory");
        return result;
    }
    ++opened;
    result.line = std::make_unique<DeviceLine>(*it->second, clock_);
    return result;
}

void RecordingSink::post(std::unique_ptr<QEvent> event) {
    Posted p{static_cast<int>(event->type()), {}, {}};
    if (auto* reply = dynamic_cast<ReplyEvent*>(event.get()))
        p.buffer = reply->buffer();
    if (auto* text = dynamic_cast<TextEvent*>(event.get()))
        p.text = text->text();
    if (auto* cursor = dynamic_cast<CursorEvent*>(event.get()))
        p.cursor = cursor->cursor();
    events.push_back(p);
}

std::vector<QByteArray> RecordingSink::replies() const {
    std::vector<QByteArray> out;
    for (const Posted& p : events)
        if (p.type == kReplyEvent)
            out.push_back(p.buffer);
    return out;
}

std::vector<QString> RecordingSink::texts(int type) const {
    std::vector<QString> out;
    for (const Posted& p : events)
        if (p.type == type)
            out.push_back(p.text);
    return out;
}

int RecordingSink::count(int type) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [type](const Posted& p) { return p.type == type; }));
}

} // namespace telmira::link::test
