// Fuzz entry point: the two checks a project's melody set passes before the export unpacks and
// runs it. The first byte chooses the check: even, the rest is the archiver's technical listing
// of the set archive; odd, the rest is the set script (Windows-1251 lines). A listing or script
// that passes must not name anything outside the scratch folder.
#include "base/cp1251.h"
#include "project/exportdriver.h"
#include "project/setarchive.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace telmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = static_cast<qsizetype>(size - 1);
    if ((data[0] & 1) == 0) {
        const QByteArray listing(rest, length);
        if (!CheckSetListing(listing)) {
            // Accepted: no entry path (the path lines after the archive's own block, which ends
            // at the first "----------") may climb out or be absolute.
            bool entries = false;
            for (QByteArray line : listing.split('\n')) {
                if (line.endsWith('\r'))
                    line.chop(1);
                if (line == "----------")
                    entries = true;
                if (!entries || !line.startsWith("Path = "))
                    continue;
                const QByteArray path = line.mid(7);
                if (path.startsWith('/') || path.startsWith('\\') || path.contains(".."))
                    __builtin_trap();
            }
        }
        return 0;
    }
    const QStringList lines =
        QString::fromStdString(cp1251ToUtf8(std::string_view(rest, std::size_t(length))))
            .split(QLatin1Char('\n'));
    if (!VetSetScript(lines)) {
        for (const QString& line : lines)
            if (line.contains(QStringLiteral("..")) && !line.trimmed().startsWith(QLatin1Char(';')))
                __builtin_trap();
    }
    return 0;
}
