/*
 * Seeds a new database's melody library from the tab-separated manifest in the melodies folder.
 * SeedFactorySets first ensures the trash, then parses every manifest line into sets grouped by
 * table and set number. It hands the MelodyList group and then the Template group to seed, which
 * creates the sets in ascending number and adds their melodies. The template table is writable
 * only while its sets are seeded.
 */
#include "melodies/factorysets.h"

#include "melodies/melodylibrary.h"

#include <QFile>
#include <QMap>

#include <map>
#include <vector>

namespace telmira::melodies {

namespace {

struct FactoryMelody {
    QString position;
    QString file;
    QString name;
};

struct FactorySet {
    QString name;
    std::vector<FactoryMelody> melodies;
};

QString seed(MelodyLibrary& library, const std::map<int, FactorySet>& sets, const QString& folder) {
    // A table counts as empty when it has no sets, or only set 0, the trash; any other content
    // returns without a change.
    if (!library.Sets().empty() && !(library.Sets().size() == 1 && library.Sets()[0].set == 0))
        return {};
    for (const auto& [number, set] : sets) {
        const LibraryResult made = library.NewSet(set.name, 0, nullptr);
        // The first failing library call ends the seeding with its error; sets already made stay
        // in place.
        if (!made.ok())
            return made.error;
        // Each melody goes to the start of its section: add them last first.
        for (auto it = set.melodies.rbegin(); it != set.melodies.rend(); ++it) {
            // Positions numbered 100 and above become patterns, lower ones melodies.
            const int kind = PositionNumber(it->position) >= 100 ? kRowPattern : kRowMelody;
            const LibraryResult added =
                library.AddMelody(made.set, QString(), kind, folder + it->file, it->name);
            if (!added.ok())
                return added.error;
        }
    }
    return {};
}

} // namespace

QString SeedFactorySets(contacts::TDataModule1& db, const QString& folder) {
    MelodyLibrary list(db, contacts::Table::MelodyList);
    if (LibraryResult trash = list.EnsureTrash(); !trash.ok())
        return trash.error;
    QFile manifest(folder + QStringLiteral("factory.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return QStringLiteral("Не найден список мелодий ") + manifest.fileName();
    std::map<QString, std::map<int, FactorySet>> tables;
    int lineNumber = 0;
    for (const QByteArray& raw : manifest.readAll().split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        bool ok = false;
        const int set = f.value(1).toInt(&ok);
        // A valid line has exactly six tab-separated fields: table, positive set number, set name,
        // position, file name without '/', and melody name. Any bad line aborts before a single
        // set is made.
        if (f.size() != 6 || !ok || set <= 0 ||
            (f[0] != QLatin1String("MelodyList") && f[0] != QLatin1String("Template")) ||
            f[4].contains(QLatin1Char('/')))
            return QStringLiteral("Ошибка в строке %1 списка мелодий %2")
                .arg(lineNumber)
                .arg(manifest.fileName());
        // Lines with the same table and number gather into one set, and the set takes the name
        // from the last of those lines.
        FactorySet& target = tables[f[0]][set];
        target.name = f[2];
        target.melodies.push_back({f[3], f[4], f[5]});
    }
    // The subscript creates an empty group when the manifest has no line for that table, and seed
    // then adds nothing.
    QString error = seed(list, tables[QStringLiteral("MelodyList")], folder);
    if (!error.isEmpty())
        return error;
    db.SetTemplateWritable(true);
    MelodyLibrary templates(db, contacts::Table::Template);
    error = seed(templates, tables[QStringLiteral("Template")], folder);
    // Writability is reset whether or not seeding the templates failed.
    db.SetTemplateWritable(false);
    return error;
}

} // namespace telmira::melodies
