#pragma once

#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "link/numbercodes.h"
#include "tests/link/linkbytes.h"

#include <QStringList>

#include <vector>

// A connected link whose queue the tests read back as command records.
namespace telmira::phone::test {

inline void connect(link::LinkShared& link, int featureLevel = 3, bool machine = true) {
    link.connected = true;
    link.featureLevel = static_cast<std::uint8_t>(featureLevel);
    link.answeringMachine = machine;
}

// The records queued since the last call, oldest first; the queue is emptied.
inline std::vector<link::CommandRecord> take(link::LinkShared& link) {
    std::vector<link::CommandRecord> records;
    for (const QString& text : link.Records())
        if (auto record = link::parseCommandRecord(text))
            records.push_back(*record);
    link.ClearQueue();
    return records;
}

inline link::CommandRecord rec(int name, int command, QByteArray parameters = {}, int flags = -1,
                               int skip = 0) {
    return {name, command, std::move(parameters), flags, skip};
}
// The panel's number filter as the tests lend it: digits and "*" only.
inline QString digitsAndStar(const QString& text) {
    QString out;
    for (QChar c : text)
        if (c.isDigit() || c == QLatin1Char('*'))
            out += c;
    return out;
}
using ::bytes;

// Reply item 27 of the phone: alarm `number` with its bytes d0-d4 and its number or reminder.
inline QByteArray alarmItem(int number, std::initializer_list<int> d0to4,
                            const QString& text = {}) {
    QByteArray data = bytes(d0to4);
    data.append(static_cast<char>(number));
    data += link::encodeCountedDigits(text);
    return bytes({27, static_cast<int>(data.size())}) + data;
}

} // namespace telmira::phone::test

namespace telmira::link {
inline void PrintTo(const CommandRecord& r, std::ostream* os) {
    *os << "(Name " << r.name << ", Command " << r.command << ", Parameters "
        << r.parameters.toHex(' ').toStdString() << ", Flags " << r.flags << ", Skip " << r.skip
        << ")";
}
} // namespace telmira::link
