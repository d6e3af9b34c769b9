/*
 * Upgrades a work directory from its `Upgrade` folder. It imports the earlier installation's
 * tables into the database, then moves in `codes.voc` or updates its country-7 records, then moves
 * in `zel.ini` or upgrades its settings. Every step appends to one `MaintenanceOutcome`: lines to
 * `report`, failures to `errors` with `ok` cleared. A failing step does not stop the later ones.
 * `RunUpgradeSwitch` is the command-line entry that prints the outcome.
 */
#include "zel/upgrade.h"

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/paradoximport.h"
#include "frame/records.h"
#include "frame/settings.h"
#include "frame/zelsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace telmira::app {
namespace {

// The places around Moscow whose ranges an upgrade always sets.
const std::pair<const char*, const char*> kNewRanges[] = {
    {"Видное", "541, 5480, 5481, 5484, 5485, 5488, 5490, 5497-5499, 54915-54917, 54940"},
    {"Долгопрудный", "4080-4088, 40893-40895, 40993, 40994, 48339-48341, 576, 57990-57996"},
    {"Железнодорожный", "5088, 522, 5265-5268, 527, 542"},
    {"Королев", "5000, 5004, 5028, 511-513, 515, 516, 519"},
    {"Красногорск", "561-566, 99215, 56084, 56086"},
    {"Лобня", "577, 579"},
    {"Люберцы", "5001, 503, 509, 553, 554, 55814-55818, 55820-55828, 5588, 559"},
    {"Мытищи", "581-583, 586, 588, 56600-56604"},
    {"Одинцово", "5906-5908, 5910-5917, 593, 595, 596, 5950, 598, 599"},
    {"Реутов", "5246, 5247, 5251, 5252, 5255, 5281-5288, 70260, 70262, 791"},
    {"Химки", "50052, 50053, 570-575, 793"},
    {"Юбилейный", "51392-51396"},
};

// `record` is rewritten one field at a time with `WithField`, and later rules see earlier changes.
// A `Code` of " 095 " is trimmed to "095", so `LocalCodes` becomes "499" unless it is exactly
// "499". `LocalCodes` is not trimmed, so " 499" is rewritten too.
QString upgradeRecord(QString record) {
    auto set = [&](const char* key, const QString& value) {
        record = WithField(record, QString::fromLatin1(key), value);
    };
    const QString code = FieldOf(record, QStringLiteral("Code")).trimmed();
    const QString localCodes = FieldOf(record, QStringLiteral("LocalCodes"));
    if ((code == QStringLiteral("495") || code == QStringLiteral("095")) &&
        localCodes != QStringLiteral("499"))
        set("LocalCodes", QStringLiteral("499"));
    if (code == QStringLiteral("499") && localCodes != QStringLiteral("495"))
        set("LocalCodes", QStringLiteral("495"));
    const QString name = FieldOf(record, QStringLiteral("Name"));
    // For this place, `Range` is filled only when it is empty. The places in `kNewRanges` get
    // their range every time.
    if (name == QStringLiteral("Балашиха") && FieldOf(record, QStringLiteral("Range")).isEmpty())
        set("Range", QStringLiteral("521, 523-525, 5266, 529, 70260, 70262, 96463"));
    for (const auto& [place, range] : kNewRanges)
        if (name == QString::fromUtf8(place))
            set("Range", QString::fromUtf8(range));
    return record;
}

// Moves Upgrade/<name> into the work directory when the work directory lacks the file.
// Returns false when the file is there (nothing moved); `outcome` gets what happened.
bool moveWhenMissing(const QString& workDir, const QString& name, MaintenanceOutcome& outcome) {
    // Plain concatenation: `workDir` must end with a separator, as in "dir/" + "codes.voc".
    const QString target = workDir + name;
    if (QFileInfo::exists(target))
        return false;
    const QString source = workDir + QStringLiteral("Upgrade/") + name;
    // With the file missing from both folders, only a report line is added and `ok` stays as it
    // was.
    if (!QFileInfo::exists(source))
        outcome.report
            << QStringLiteral("%1: файла нет ни в рабочем каталоге, ни в Upgrade").arg(name);
    else if (QFile::rename(source, target))
        outcome.report << QStringLiteral("%1 перенесён из Upgrade в рабочий каталог").arg(name);
    else {
        outcome.ok = false;
        outcome.errors
            << QStringLiteral("Ошибка: не удается перенести %1 в %2").arg(source, target);
    }
    // True in all three cases, so the caller skips updating a file it just moved or could not
    // find.
    return true;
}

void upgradeCodes(const QString& workDir, MaintenanceOutcome& outcome) {
    const QString name = QStringLiteral("codes.voc");
    if (moveWhenMissing(workDir, name, outcome))
        return;
    contacts::TCodeDirectory directory(workDir + name);
    // A non-empty `LastError` right after construction means the file did not load.
    if (!directory.LastError().isEmpty()) {
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: ") + directory.LastError();
        return;
    }
    int changed = 0;
    const QStringList lines = UpgradeCountry7(directory.CityLines(QStringLiteral("7")), changed);
    // With no record changed, the file is not rewritten.
    if (changed == 0) {
        outcome.report << QStringLiteral("codes.voc: записи Country7 уже обновлены");
        return;
    }
    // `||` short-circuits, so a failed section replacement is never saved.
    if (!directory.ReplaceCitySection(QStringLiteral("7"), lines) || !directory.Save()) {
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: codes.voc не сохранён: ") + directory.LastError();
        return;
    }
    outcome.report << QStringLiteral("codes.voc: обновлено записей Country7: %1").arg(changed);
}

void upgradeIni(const QString& workDir, MaintenanceOutcome& outcome) {
    const QString name = QStringLiteral("zel.ini");
    if (moveWhenMissing(workDir, name, outcome))
        return;
    TMyIniFile ini(workDir + name);
    bool ok = true;
    // The lines of what was done are reported even when writing failed.
    const QStringList done = upgradeSettings(ini, ok);
    for (const QString& line : done)
        outcome.report << QStringLiteral("zel.ini: ") + line;
    if (!ok) {
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: zel.ini не записан: ") + ini.LastError();
    } else if (done.isEmpty())
        outcome.report << QStringLiteral("zel.ini: настройки уже обновлены");
}

// The tables of the earlier installation, when Upgrade/ holds them, go into db/zel.sqlite.
void importTables(const QString& workDir, MaintenanceOutcome& outcome) {
    // No trailing separator here, so the import gets the folder path itself.
    const QString folder = workDir + QStringLiteral("Upgrade");
    bool any = false;
    // Any of the three names matches in any letter case. For example, "notebook.DB" sets `any`,
    // and later entries are then skipped without comparing.
    for (const QString& entry : QDir(folder).entryList(QDir::Files))
        for (const char* name : {"NoteBook.db", "Archives.db", "MelodyList.db"})
            any = any || entry.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    if (!any) {
        outcome.report << QStringLiteral("В Upgrade нет таблиц Paradox прежней установки");
        return;
    }
    contacts::DbError error;
    std::unique_ptr<contacts::TDataModule1> tables = contacts::TDataModule1::Open(workDir, error);
    if (!tables) {
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: база данных %1: %2")
                              .arg(contacts::TDataModule1::DatabasePath(workDir), error.message);
        return;
    }
    const contacts::ParadoxImportReport imported =
        contacts::ImportParadoxTables(tables->Connection(), folder);
    // The import's report is kept even when it ends in an error.
    outcome.report << imported.report;
    if (imported.error) {
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: ") + imported.error.message;
    }
}

} // namespace

// Each line is split at its first '=': the part up to and including it is kept, and the rest is
// upgraded as one record. A line without '=' is copied unchanged. `changed` counts the lines whose
// record differed, so two rewritten records out of five lines give 2.
QStringList UpgradeCountry7(const QStringList& lines, int& changed) {
    changed = 0;
    QStringList out;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            out << line;
            continue;
        }
        const QString record = line.mid(equals + 1);
        const QString upgraded = upgradeRecord(record);
        if (upgraded != record)
            ++changed;
        out << line.left(equals + 1) + upgraded;
    }
    return out;
}

MaintenanceOutcome UpgradeWorkDirectory(const QString& workDir) {
    MaintenanceOutcome outcome;
    // Without an `Upgrade` folder, only a report line is returned and no step runs.
    if (!QFileInfo(workDir + QStringLiteral("Upgrade")).isDir()) {
        outcome.report << QStringLiteral("В рабочем каталоге %1 нет папки Upgrade: обновлять "
                                         "нечего")
                              .arg(QDir::toNativeSeparators(workDir));
        return outcome;
    }
    // Tables first, then `codes.voc`, then `zel.ini`. Each step runs whatever the earlier ones
    // reported.
    importTables(workDir, outcome);
    upgradeCodes(workDir, outcome);
    upgradeIni(workDir, outcome);
    return outcome;
}

int RunUpgradeSwitch(const QStringList& arguments, const QString& workDir) {
    // Any argument makes this an error outcome, and nothing is upgraded.
    if (!arguments.isEmpty()) {
        MaintenanceOutcome outcome;
        outcome.ok = false;
        outcome.errors << QStringLiteral("Ошибка: -upgrade не принимает параметров");
        return PrintOutcome(outcome);
    }
    return PrintOutcome(UpgradeWorkDirectory(workDir));
}

} // namespace telmira::app
