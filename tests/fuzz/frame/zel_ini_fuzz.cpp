// Fuzz entry point: any bytes as a settings file, through the INI reader and writer and the
// start-up readers of zel.ini. What the reader makes of a file is written back unchanged: the
// text written reads back to the same text.
#include "frame/inidocument.h"
#include "frame/settings.h"
#include "frame/startup.h"
#include "frame/zelsettings.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace telmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray once = IniDocument::parse(bytes).serialize();
    if (IniDocument::parse(once).serialize() != once)
        __builtin_trap();

    const auto ini = TMyMemIniFile::fromBytes(bytes);
    StartState state;
    readStartSettings(*ini, state);
    readRunSettings(*ini, state);
    readHomeArea(*ini, ini->ReadSection(QStringLiteral("CountryCodes")));
    readWindowBounds(*ini, QRect(0, 0, 800, 600), QSize(500, 300));
    readLastTab(*ini);
    recentMenuEntries(*ini);
    readPhoneDescriptions(*ini);
    readLastProject(*ini);
    for (const QString& section : ini->ReadSectionNames())
        for (const QString& key : ini->ReadSectionKeys(section)) {
            ini->ReadStringField(section, key, QString(), QStringLiteral("Name"));
            ini->ReadIntegerField(section, key, 0, QStringLiteral("Code"));
        }
    return 0;
}
