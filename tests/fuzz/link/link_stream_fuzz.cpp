// Fuzz entry point: the link's poll cycle over a byte stream from the phone, with queued command
// records. The input up to the first NUL byte holds command record texts, one a line (raw bytes,
// one character per byte, as the queue keeps them); after the NUL come the phone's answers, each
// a length byte and that many bytes, served one answer per frame the link writes. The phone
// answers the wake-up and the probe first, so the cycles reach the command and poll replies.
// A record that reads must also write and read back the same.
#include "link/commandrecord.h"
#include "link/linkengine.h"
#include "tests/link/fakephone.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace telmira::link;
using namespace telmira::link::test;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf('\0');
    const QByteArray records = split < 0 ? input : input.left(split);
    const QByteArray stream = split < 0 ? QByteArray() : input.mid(split + 1);

    LinkShared link;
    FakeEnvironment environment;
    RecordingSink sink;
    ScriptedDevice& phone = environment.addPort(QStringLiteral("ttyF"));
    LinkEngine engine(link, environment, sink);
    link.SetPortSetting(QStringLiteral("ttyF"), false);

    int queued = 0;
    for (const QByteArray& line : records.split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (const auto record = parseCommandRecord(text)) {
            if (const auto written = commandRecordText(*record)) {
                const auto again = parseCommandRecord(*written);
                if (!again || !(*again == *record))
                    __builtin_trap();
            }
        }
        if (queued++ < 16)
            link.AppendRecord(text);
    }

    phone.answerReply(kStatusData);
    phone.answer(probeReply(0x85, 3));
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype length = static_cast<std::uint8_t>(stream[at]);
        phone.answer(stream.mid(at + 1, length));
        at += 1 + length;
    }
    for (int cycle = 0; cycle < 24; ++cycle)
        engine.RunCycle();
    engine.ClosePort();
    return 0;
}
