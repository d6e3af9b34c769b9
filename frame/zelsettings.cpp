/*
 * Maps the program's own settings onto sections and keys of the settings file: Common, Windows,
 * Recent, Archives and per-tool sections. Every function works through SettingsFile, so it serves
 * file-backed and memory-backed objects alike. Reads supply a default for each missing key and
 * clamp values that would be unsafe. Most writes discard the result, so a refused write shows up
 * only in the object's LastError; writeHomeArea, upgradeSettings and appendAlarmReminder report
 * success. The recent-project list and the alarm reminders number their keys, and the functions
 * that read and write them agree on that numbering. Also holds the Russian user messages for texts
 * the file cannot store.
 */
#include "frame/zelsettings.h"

#include "frame/settings.h"
#include "frame/startup.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace telmira {

// Shown when storableText rejects a path: it tells the user the path cannot be saved and asks them
// to rename it or choose another.
QString unstorablePathMessage(const QString& path) {
    return QStringLiteral("Путь \"%1\" содержит символы, которых нет в кодировке Windows-1251: "
                          "его нельзя сохранить в настройках и проектах Telmira. "
                          "Переименуйте файл или папку или выберите другие.")
        .arg(path);
}

// Shown for a settings file that exists but cannot be read; it says the program runs without the
// file's content and leaves the file unchanged.
QString unreadableSettingsMessage(const QString& path) {
    return QStringLiteral("Файл \"%1\" есть, но прочитать его нельзя (нет прав на чтение или "
                          "ошибка чтения). Telmira работает без его содержимого и не изменяет "
                          "этот файл.")
        .arg(path);
}

// Shown when a field's value cannot be stored; it tells the user that the previous value was kept.
QString unstorableFieldMessage(const QString& field) {
    return QStringLiteral("Поле \"%1\" содержит символы, которых нет в кодировке Windows-1251: "
                          "такое значение нельзя сохранить, прежнее значение оставлено.")
        .arg(field);
}
namespace {

const QString kCommon = QStringLiteral("Common");
const QString kWindows = QStringLiteral("Windows");
const QString kRecent = QStringLiteral("Recent");
const QString kArchives = QStringLiteral("Archives");

// No screen reaches this far; stored bounds beyond it are damaged.
constexpr int kFarBound = 1 << 20;

bool sameFile(const QString& a, const QString& b) {
    // cleanPath removes doubled separators and "." and ".." parts, so "a//b/../c" and "a/c" match.
    // The comparison is still case-sensitive.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace

// --- start and run ---

void readStartSettings(const SettingsFile& ini, StartState& state) {
    state.minimizeToTrayAtStartup =
        ini.ReadBool(kCommon, QStringLiteral("MinimizeToTrayAtStartup"), false);
    state.singleClickRestore = ini.ReadBool(kCommon, QStringLiteral("SingleClickRestore"), true);
    state.autoDial = ini.ReadBool(kCommon, QStringLiteral("AutoDial"), false);
    state.autoDialLength = ini.ReadString(kCommon, QStringLiteral("AutoDialLength"), QString());
    // Tool mode is stored inverted as Windows.Phone; a missing key means phone mode.
    state.toolMode = !ini.ReadBool("Windows", "Phone", true);
    state.testConnectMode = ini.ReadBool(kCommon, QStringLiteral("TestConnectMode"), false);
    state.showPopupWindow = ini.ReadBool(kCommon, QStringLiteral("ShowPopupWindow"), true);
    state.oldStylePopupWindow = ini.ReadBool(kCommon, QStringLiteral("OldStylePopupWindow"), false);
    state.lostCallsIsNew = ini.ReadBool("Archives", "LostCallsIsNew", false);
    state.popupLeft = ini.ReadInteger(kCommon, QStringLiteral("PopupLeft"), 0);
    state.popupTop = ini.ReadInteger(kCommon, QStringLiteral("PopupTop"), 0);
    state.countryOrigin = ini.ReadString(kCommon, QStringLiteral("CountryOrigin"), QString());
    state.cityOrigin = ini.ReadString(kCommon, QStringLiteral("CityOrigin"), QString());
}

// Takes a writable object because it may force phone mode below.
void readRunSettings(SettingsFile& ini, StartState& state) {
    state.minimizeToTrayOnClose =
        ini.ReadBool(kCommon, QStringLiteral("MinimizeToTrayOnClose"), true);
    state.debug = ini.ReadBool(kCommon, QStringLiteral("Debug"), false);
    state.comPort = readPortSetting(ini);
    state.clockSynchronize = ini.ReadBool(kCommon, QStringLiteral("ClockSynchronize"), true);
    state.modeSwitchable = ini.ReadBool(kCommon, QStringLiteral("ModeSwitchable"), true);
    // When the mode cannot be switched, phone mode is written back, so readStartSettings reports
    // toolMode false on the next start.
    if (!state.modeSwitchable)
        ini.WriteBool("Windows", "Phone", true);
    // Defaults to 25 here, but upgradeSettings writes 24 over a missing or zero value, so this
    // default applies only where no upgrade has run.
    state.melodyResolution = ini.ReadInteger("MelodyList", "Resolution", 25);
}

QString readPortSetting(const SettingsFile& ini) {
    return ini.ReadString(kCommon, QStringLiteral("ComPort"), QString());
}

QString readMidiOutSetting(const SettingsFile& ini) {
    return ini.ReadString(kCommon, QStringLiteral("MidiOut"), QString());
}

void writeDialogSettings(SettingsFile& ini, const StartState& state) {
    ini.WriteBool(kCommon, QStringLiteral("ClockSynchronize"), state.clockSynchronize);
    ini.WriteString(kCommon, QStringLiteral("ComPort"), state.comPort);
    ini.WriteBool(kCommon, QStringLiteral("ShowPopupWindow"), state.showPopupWindow);
    ini.WriteBool(kCommon, QStringLiteral("OldStylePopupWindow"), state.oldStylePopupWindow);
    ini.WriteBool(kCommon, QStringLiteral("MinimizeToTrayAtStartup"),
                  state.minimizeToTrayAtStartup);
    ini.WriteBool(kCommon, QStringLiteral("MinimizeToTrayOnClose"), state.minimizeToTrayOnClose);
    ini.WriteBool(kCommon, QStringLiteral("SingleClickRestore"), state.singleClickRestore);
    ini.WriteBool(kCommon, QStringLiteral("AutoDial"), state.autoDial);
    ini.WriteString(kCommon, QStringLiteral("AutoDialLength"), state.autoDialLength);
    // Unlike the other dialog settings, this one lives in the Archives section, where
    // readStartSettings also reads it.
    ini.WriteBool(kArchives, QStringLiteral("LostCallsIsNew"), state.lostCallsIsNew);
}

void writeShowPopupWindow(SettingsFile& ini, bool show) {
    ini.WriteBool(kCommon, QStringLiteral("ShowPopupWindow"), show);
}

// --- home area ---

QString originSettingText(const QString& name, const QString& code) {
    QString text = placeChoiceText(name, code);
    // Only the first character is raised to upper case; the rest stays as placeChoiceText gives
    // it.
    text[0] = text[0].toUpper();
    return text;
}

HomeArea readHomeArea(const SettingsFile& ini, const QStringList& countryList) {
    const auto common = [&ini](const char* key) {
        return ini.ReadString(kCommon, QString::fromLatin1(key), QString());
    };
    // The five Common strings and the country list are combined by homeAreaFrom; a missing key
    // arrives as an empty string.
    return homeAreaFrom(common("CountryOrigin"), common("CityOrigin"), common("LongDistance"),
                        common("International"), common("LocalCodes"), countryList);
}

bool writeHomeArea(SettingsFile& ini, const QString& countryOrigin, const QString& cityOrigin,
                   const HomeArea& home) {
    bool ok = ini.WriteString(kCommon, QStringLiteral("CountryOrigin"), countryOrigin);
    // The write comes before `&& ok`, so every key is still written after an earlier failure; the
    // result is false if any write failed.
    ok = ini.WriteString(kCommon, QStringLiteral("CityOrigin"), cityOrigin) && ok;
    ok = ini.WriteString(kCommon, QStringLiteral("LongDistance"), home.longDistance) && ok;
    ok = ini.WriteString(kCommon, QStringLiteral("International"), home.international) && ok;
    ok = ini.WriteString(kCommon, QStringLiteral("LocalCodes"), home.localCodes) && ok;
    return ok;
}

// --- the main window ---

QRect readWindowBounds(const SettingsFile& ini, const QRect& designed, const QSize& minimum) {
    // zel.ini may hold anything: values far beyond any screen are cut before the rectangle's
    // edges are computed (they would overflow).
    const auto read = [&ini](const char* key, int def, int low) {
        // Positions are clamped to -1048576 and sizes to the minimum, each capped at 1048576. A
        // stored Width of 5 with a minimum of 300 gives 300, and a Left of 99999999 gives 1048576.
        // This keeps left + width inside int.
        return std::clamp(ini.ReadInteger(kCommon, QLatin1String(key), def), low, kFarBound);
    };
    return QRect(read("Left", designed.left(), -kFarBound), read("Top", designed.top(), -kFarBound),
                 read("Width", designed.width(), minimum.width()),
                 read("Height", designed.height(), minimum.height()));
}

void writeWindowBounds(SettingsFile& ini, const QRect& bounds) {
    ini.WriteInteger(kCommon, QStringLiteral("Left"), bounds.left());
    ini.WriteInteger(kCommon, QStringLiteral("Top"), bounds.top());
    ini.WriteInteger(kCommon, QStringLiteral("Width"), bounds.width());
    ini.WriteInteger(kCommon, QStringLiteral("Height"), bounds.height());
}

void writePopupPosition(SettingsFile& ini, int left, int top) {
    ini.WriteInteger(kCommon, QStringLiteral("PopupLeft"), left);
    ini.WriteInteger(kCommon, QStringLiteral("PopupTop"), top);
}

qint64 readNoteBookContact(const SettingsFile& ini) {
    // A negative stored id reads as 0.
    return std::max(0, ini.ReadInteger(QStringLiteral("NoteBook"), QStringLiteral("Id"), 0));
}

void writeNoteBookContact(SettingsFile& ini, qint64 id) {
    // Negative ids are stored as 0, and the id is narrowed to int because WriteInteger takes int.
    ini.WriteInteger(QStringLiteral("NoteBook"), QStringLiteral("Id"),
                     int(std::max<qint64>(0, id)));
}

QString readLastPictureFolder(const SettingsFile& ini) {
    return ini.ReadString(kCommon, QStringLiteral("LastPictureOpenPath"), QString());
}

void writeLastPictureFolder(SettingsFile& ini, const QString& folder) {
    ini.WriteString(kCommon, QStringLiteral("LastPictureOpenPath"), folder);
}

QString readLastTab(const SettingsFile& ini) {
    return ini.ReadString(kCommon, QStringLiteral("LastTab"), QString());
}

void writeLastTab(SettingsFile& ini, const QString& toolName) {
    ini.WriteString(kCommon, QStringLiteral("LastTab"), toolName);
}

bool readToolOpen(const SettingsFile& ini, const QString& toolName) {
    // Each tool's open state is a key named after the tool in Windows; a missing key means closed.
    return ini.ReadBool(kWindows, toolName, false);
}

void writeToolOpen(SettingsFile& ini, const QString& toolName, bool open) {
    ini.WriteBool(kWindows, toolName, open);
}

QStringList readPhoneDescriptions(const SettingsFile& ini) {
    // The ProjectDefs lines as key=value strings, in file order.
    return ini.ReadSection(QStringLiteral("ProjectDefs"));
}

// --- upgrade of an earlier installation ---

QStringList upgradeSettings(SettingsFile& ini, bool& ok) {
    QStringList done;
    ok = true;
    // Skips a key that already holds exactly this value, so `done` lists only real changes. A
    // refused write clears `ok`, but the remaining writes are still attempted.
    auto write = [&](const QString& section, const QString& key, const QString& value) {
        if (ini.ValueExists(section, key) && ini.ReadString(section, key, QString()) == value)
            return;
        if (ini.WriteString(section, key, value))
            done << QStringLiteral("%1.%2 = %3").arg(section, key, value);
        else
            ok = false;
    };
    // A CountryOrigin holding "(7)" together with a CityOrigin holding "(495)" gets LocalCodes
    // "499", and "(499)" gets "495". Any other combination leaves LocalCodes as it is.
    if (ini.ReadString(kCommon, QStringLiteral("CountryOrigin"), QString())
            .contains(QStringLiteral("(7)"))) {
        const QString city = ini.ReadString(kCommon, QStringLiteral("CityOrigin"), QString());
        if (city.contains(QStringLiteral("(495)")))
            write(kCommon, QStringLiteral("LocalCodes"), QStringLiteral("499"));
        else if (city.contains(QStringLiteral("(499)")))
            write(kCommon, QStringLiteral("LocalCodes"), QStringLiteral("495"));
    }
    // The ProjectDefs entry under key "2" is set to this record whenever its stored text differs.
    write(QStringLiteral("ProjectDefs"), QStringLiteral("2"),
          QStringLiteral("Name=Корвел 28 Талви, 2 языка; FileName=korv28v.def; Code=2;"));
    // The default of 0 makes a missing key, a stored 0 and a non-number all receive 24.
    if (ini.ReadInteger(QStringLiteral("MelodyList"), QStringLiteral("Resolution"), 0) == 0)
        write(QStringLiteral("MelodyList"), QStringLiteral("Resolution"), QStringLiteral("24"));
    return done;
}

// --- projects ---

void recordCommandLineProject(SettingsFile& ini, const QString& project) {
    ini.WriteString(kCommon, QStringLiteral("LastProject"), project);
    // The project file is read as a settings file of its own; a missing file reads as empty, and
    // then both tools open.
    const TMyMemIniFile file(project);
    bool matrix = file.ReadBool(QStringLiteral("Project"), QStringLiteral("Matrix"), false);
    bool varList = file.ReadBool(QStringLiteral("Project"), QStringLiteral("VarList"), false);
    // A project that asks for neither tool opens both.
    if (!matrix && !varList)
        matrix = varList = true;
    writeToolOpen(ini, QStringLiteral("Matrix"), matrix);
    writeToolOpen(ini, QStringLiteral("VarList"), varList);
    // The Matrix tab is chosen when it is open; otherwise VarList is.
    writeLastTab(ini, matrix ? QStringLiteral("Matrix") : QStringLiteral("VarList"));
    // Switches to tool mode, writing only when the stored mode is phone or the key is missing.
    if (ini.ReadBool(kWindows, QStringLiteral("Phone"), true))
        ini.WriteBool(kWindows, QStringLiteral("Phone"), false);
}

QString readLastProject(const SettingsFile& ini) {
    return ini.ReadString(kCommon, QStringLiteral("LastProject"), QString());
}

void writeLastProject(SettingsFile& ini, const QString& path) {
    ini.WriteString(kCommon, QStringLiteral("LastProject"), path);
}

namespace {

QString lastFolderKey(LastFolder which) {
    switch (which) {
    case LastFolder::OpenProject:
        return QStringLiteral("LastOpenPath");
    case LastFolder::SaveProject:
        return QStringLiteral("LastSavePath");
    case LastFolder::RomImage:
        return QStringLiteral("LastROMPath");
    }
    // Reached only for a value outside the enum; it yields an empty key.
    return {};
}

} // namespace

QString readLastFolder(const SettingsFile& ini, LastFolder which, const QString& fallback) {
    return ini.ReadString(kCommon, lastFolderKey(which), fallback);
}

void writeLastFolder(SettingsFile& ini, LastFolder which, const QString& folder) {
    ini.WriteString(kCommon, lastFolderKey(which), folder);
}

QString readVocEditorCountry(const SettingsFile& ini, const QString& fallback) {
    return ini.ReadString(QStringLiteral("VocEditor"), QStringLiteral("Country"), fallback);
}

void writeVocEditorCountry(SettingsFile& ini, const QString& choice) {
    ini.WriteString(QStringLiteral("VocEditor"), QStringLiteral("Country"), choice);
}

int readArchivePeriodFilter(const SettingsFile& ini) {
    const int index = ini.ReadInteger(kArchives, QStringLiteral("PeriodFilter"), 1);
    // Any stored index outside 0..2, including a non-number, reads as 1.
    return index >= 0 && index <= 2 ? index : 1;
}

void writeArchivePeriodFilter(SettingsFile& ini, int index) {
    ini.WriteInteger(kArchives, QStringLiteral("PeriodFilter"), index);
}

CallTariffSettings readCallTariff(const SettingsFile& ini) {
    CallTariffSettings tariff;
    // Each default comes from CallTariffSettings' own initial value, so a missing key keeps it.
    tariff.round = ini.ReadBool(kArchives, QStringLiteral("Round"), tariff.round);
    tariff.roundAmount =
        ini.ReadString(kArchives, QStringLiteral("RoundAmount"), tariff.roundAmount);
    tariff.price = ini.ReadString(kArchives, QStringLiteral("Price"), tariff.price);
    tariff.freeMinutes =
        ini.ReadString(kArchives, QStringLiteral("FreeMinutes"), tariff.freeMinutes);
    tariff.valute = ini.ReadString(kArchives, QStringLiteral("Valute"), tariff.valute);
    return tariff;
}

void writeCallTariff(SettingsFile& ini, const CallTariffSettings& tariff, CallTariffKey key) {
    // Only the one setting named by `key` is written; the others in `tariff` are ignored.
    switch (key) {
    case CallTariffKey::Round:
        ini.WriteBool(kArchives, QStringLiteral("Round"), tariff.round);
        break;
    case CallTariffKey::RoundAmount:
        ini.WriteString(kArchives, QStringLiteral("RoundAmount"), tariff.roundAmount);
        break;
    case CallTariffKey::Price:
        ini.WriteString(kArchives, QStringLiteral("Price"), tariff.price);
        break;
    case CallTariffKey::FreeMinutes:
        ini.WriteString(kArchives, QStringLiteral("FreeMinutes"), tariff.freeMinutes);
        break;
    case CallTariffKey::Valute:
        ini.WriteString(kArchives, QStringLiteral("Valute"), tariff.valute);
        break;
    }
}

MelodyTabSettings readMelodyTabSettings(const SettingsFile& ini) {
    MelodyTabSettings settings;
    const QString list = QStringLiteral("MelodyList");
    settings.melodySet = ini.ReadInteger(list, QStringLiteral("MelodySet"), 1);
    settings.position = ini.ReadString(list, QStringLiteral("Position"), QString());
    settings.resolution = ini.ReadInteger(list, QStringLiteral("Resolution"), 25);
    settings.lastMelodyFolder =
        ini.ReadString(kCommon, QStringLiteral("LastMelodyOpenPath"), QString());
    settings.lastMelody = ini.ReadString(kCommon, QStringLiteral("LastMelody"), QString());
    return settings;
}

void writeMelodySet(SettingsFile& ini, int melodySet) {
    ini.WriteInteger(QStringLiteral("MelodyList"), QStringLiteral("MelodySet"), melodySet);
}

void writeMelodyPosition(SettingsFile& ini, const QString& position) {
    ini.WriteString(QStringLiteral("MelodyList"), QStringLiteral("Position"), position);
}

void writeLastMelody(SettingsFile& ini, const QString& folder, const QString& path) {
    ini.WriteString(kCommon, QStringLiteral("LastMelodyOpenPath"), folder);
    ini.WriteString(kCommon, QStringLiteral("LastMelody"), path);
}

int readPageCurrentLine(const SettingsFile& ini, bool settingsPages) {
    // The settings pages and the variable pages keep their current line in different sections; -1
    // when none is stored.
    return settingsPages ? ini.ReadInteger(QStringLiteral("PhoneSetup"),
                                           QStringLiteral("CurrentPhoneString"), -1)
                         : ini.ReadInteger(QStringLiteral("DefaultValues"),
                                           QStringLiteral("CurrentVarString"), -1);
}

void writePageCurrentLine(SettingsFile& ini, bool settingsPages, int line) {
    if (settingsPages)
        ini.WriteInteger(QStringLiteral("PhoneSetup"), QStringLiteral("CurrentPhoneString"), line);
    else
        ini.WriteInteger(QStringLiteral("DefaultValues"), QStringLiteral("CurrentVarString"), line);
}

int readPageScrollPosition(const SettingsFile& ini) {
    return ini.ReadInteger(QStringLiteral("DefaultValues"), QStringLiteral("ScrollBarPosition"), 0);
}

void writePageScrollPosition(SettingsFile& ini, int position) {
    ini.WriteInteger(QStringLiteral("DefaultValues"), QStringLiteral("ScrollBarPosition"),
                     position);
}

QStringList recentMenuEntries(const SettingsFile& ini) {
    QStringList entries;
    // Always kRecentMenuEntries strings under keys "0" upward, with an empty string for a missing
    // key, so each string keeps its slot.
    for (int i = 0; i < kRecentMenuEntries; ++i)
        entries << ini.ReadString(kRecent, QString::number(i), QString());
    return entries;
}

QStringList recordRecentProject(SettingsFile& ini, const QString& path,
                                const std::function<bool(const QString&)>& exists) {
    // Without an `exists` callback a path counts only when it is an existing plain file; a folder
    // does not count.
    const auto present = [&](const QString& file) {
        return exists ? exists(file) : QFileInfo(file).isFile();
    };
    // Old entries in key order ("0", "1", ...); keys that are no number come last.
    QStringList keys = ini.ReadSectionKeys(kRecent);
    // Numeric keys come before the other keys, in ascending order. Non-numeric keys compare equal,
    // so the stable sort keeps their file order: "10", "x", "2" becomes "2", "10", "x".
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        bool aNumber = false, bNumber = false;
        const int x = a.toInt(&aNumber), y = b.toInt(&bNumber);
        if (aNumber != bNumber)
            return aNumber;
        return aNumber && x < y;
    });
    QStringList old;
    for (const QString& key : keys)
        old << ini.ReadString(kRecent, key, QString());
    // Only the first kRecentMenuEntries old entries are considered.
    old = old.mid(0, kRecentMenuEntries);

    QStringList kept;
    // An empty path, or one that is not present, is not recorded; the old entries are still
    // cleaned up.
    const bool recordPath = !path.isEmpty() && present(path);
    if (recordPath)
        kept << path;
    for (const QString& entry : old) {
        // Drops empty entries, any entry that cleans to the same path as the new one, missing
        // files, and exact repeats of an entry already kept.
        if (entry.isEmpty() || sameFile(entry, path) || !present(entry))
            continue;
        if (!kept.contains(entry))
            kept << entry;
    }
    // The section is rebuilt from scratch, so stale and non-numeric keys disappear.
    ini.EraseSection(kRecent);
    // Keys count from "1" for the old entries when the path itself was not recorded.
    const int first = recordPath ? 0 : 1;
    for (int i = 0; i < kept.size(); ++i)
        ini.WriteString(kRecent, QString::number(i + first), kept[i]);
    return kept;
}

// --- alarms ---

QStringList readAlarmReminders(const SettingsFile& ini) {
    QStringList texts;
    // Keeps the text after the first '='. A line without '=' has indexOf -1, so mid(0) keeps the
    // whole line.
    for (const QString& line : ini.ReadSection(QStringLiteral("AlarmReminders")))
        texts << line.mid(line.indexOf(u'=') + 1);
    return texts;
}

bool appendAlarmReminder(SettingsFile& ini, const QString& text) {
    // The key is the count of reminders; a hand-edited section may already use that key, which
    // is then left alone (the new text goes after it) rather than overwritten.
    const QString section = QStringLiteral("AlarmReminders");
    // With keys "0", "1" and "3", the count is 3; "3" is taken, so the new text goes under "4".
    int key = static_cast<int>(ini.ReadSectionKeys(section).size());
    while (ini.ValueExists(section, QString::number(key)))
        ++key;
    return ini.WriteString(section, QString::number(key), text);
}

// --- the phone panel ---

namespace {
const QString kPhoneModel = QStringLiteral("PhoneModel");
const QString kSpeedDial = QStringLiteral("SpeedDial");
} // namespace

QPoint readPhonePanelPosition(const SettingsFile& ini, const QPoint& fallback) {
    // Each coordinate falls back on its own, so a stored Left with no Top mixes the stored and
    // fallback values.
    return QPoint(ini.ReadInteger(kPhoneModel, QStringLiteral("Left"), fallback.x()),
                  ini.ReadInteger(kPhoneModel, QStringLiteral("Top"), fallback.y()));
}

void writePhonePanelPosition(SettingsFile& ini, const QPoint& position) {
    ini.WriteInteger(kPhoneModel, QStringLiteral("Left"), position.x());
    ini.WriteInteger(kPhoneModel, QStringLiteral("Top"), position.y());
}

bool readPhonePanelOpened(const SettingsFile& ini) {
    return ini.ReadBool(kPhoneModel, QStringLiteral("PanelOpened"), false);
}

void writePhonePanelOpened(SettingsFile& ini, bool opened) {
    ini.WriteBool(kPhoneModel, QStringLiteral("PanelOpened"), opened);
}

QMap<QString, QString> readSpeedDialSection(const SettingsFile& ini) {
    QMap<QString, QString> section;
    // A QMap orders its keys as strings, so "10" comes before "2" and the file order is lost.
    for (const QString& key : ini.ReadSectionKeys(kSpeedDial))
        section.insert(key, ini.ReadString(kSpeedDial, key, QString()));
    return section;
}

void writeSpeedDialEntry(SettingsFile& ini, int index, const QString& number) {
    ini.WriteString(kSpeedDial, QString::number(index), number);
}

void writePhoneMode(SettingsFile& ini, bool phone) {
    // The same key that readStartSettings inverts into toolMode.
    ini.WriteBool(kWindows, QStringLiteral("Phone"), phone);
}

} // namespace telmira
