#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The simulated phone's settings RAM laid out after a phone description: the byte variables of
// classes 20 (block 2) and 40 (block 4, a time taking two bytes) and the flag bytes of class 80
// (block 8), each block as long as the highest variable it holds needs, starting with the
// records' Value fields. Read from the description's PhoneSetup and AutoSetup sections with
// the simulator's own reading of the Address and Additional fields.
namespace telmira::phonesim {

struct SettingsBlocks {
    QByteArray bytes2;
    QByteArray bytes4;
    QByteArray flags8;
};

// `records` are "identifier=record" lines.
SettingsBlocks SettingsFromRecords(const QStringList& records);

// The PhoneSetup and AutoSetup sections of a description file (Windows-1251 INI text); no
// value, with `error` set, when the file cannot be read or holds neither section.
std::optional<SettingsBlocks> SettingsFromDescription(const QString& path, QString* error);

} // namespace telmira::phonesim
