/*
 * Keeps the rows of melody sets in one database table, Template or MelodyList as chosen at
 * construction: per set a set header, section headers, melodies, patterns, rings, signals and an
 * automatic-choice row, with set 0 serving as the trash. Every read goes through Rows, which
 * fetches one set's rows, optionally filtered by type, ordered by Position. Row, View, the record
 * loaders and most edits build on it. Edits that move rows run inside RunInTransaction and end
 * with Renumber, which keeps each kind's positions consecutive. Settings records are stored as
 * blobs in TclData; the set's own record sits on its "00" melodies section row.
 */
#include "melodies/melodylibrary.h"

#include <QFile>
#include <QFileInfo>

namespace telmira::melodies {

using contacts::DbError;
using contacts::Record;

namespace {

// Positions are ordered as text, so these headers fall between their ranges: "09999" sorts after
// "099" and before "100", "15999" after "159" and before "160", and "19999" after "199" and before
// "200".
const QString kMelodiesHeader = QStringLiteral("00");
const QString kPatternsHeader = QStringLiteral("09999");
const QString kRingsHeader = QStringLiteral("15999");
const QString kSignalsHeader = QStringLiteral("19999");
// Appended to a name by RestoreMelody and removed again by removeToTrash.
const QString kRestored = QStringLiteral("(восст.)");

// Melody numbers start at 001; patterns, and any other kind passed here, start at 100.
int firstNumber(int kind) {
    return kind == kRowMelody ? 1 : 100;
}

int capacity(int kind) {
    return kind == kRowMelody ? kMaxMelodies : kMaxPatterns;
}

QString overflowText(int kind) {
    return kind == kRowMelody ? QStringLiteral("В наборе уже 99 мелодий")
                              : QStringLiteral("В наборе уже 60 паттернов");
}

// Copies the blob into a byte vector for the settings loaders; an empty blob gives an empty
// vector.
std::vector<std::uint8_t> bytesOf(const QByteArray& blob) {
    return {reinterpret_cast<const std::uint8_t*>(blob.constData()),
            reinterpret_cast<const std::uint8_t*>(blob.constData()) + blob.size()};
}

QByteArray blobOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

// Section headers show only their name; every other row is prefixed with its position, e.g. "005 -
// Name".
QString MelodyRow::DisplayName() const {
    return type == kRowSection ? name : position + QStringLiteral(" - ") + name;
}

// Gives 0 when the text is not a whole integer, e.g. "005c" or "abc", while "005" gives 5; callers
// read 0 as outside every numbered range.
int PositionNumber(const QString& position) {
    bool ok = false;
    const int value = position.toInt(&ok);
    return ok ? value : 0;
}

// Zero-padded to three digits: 7 gives "007" and 160 gives "160"; wider numbers are not cut.
QString PositionText(int number) {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// The sections' FileName holds a collapse mark that the view functions read: "0" means open and
// "1" means closed. So a new set opens with melodies and patterns shown and rings and signals
// hidden.
std::vector<NewSetRow> NewSetRows() {
    std::vector<NewSetRow> rows{
        {kMelodiesHeader, kRowSection, QStringLiteral("Мелодии"), QStringLiteral("0")},
        {kPatternsHeader, kRowSection, QStringLiteral("Паттерны (короткие мелодии)"),
         QStringLiteral("0")},
        {kRingsHeader, kRowSection, QStringLiteral("Двух- и трехтональные звонки"),
         QStringLiteral("1")},
        {kSignalsHeader, kRowSection, QStringLiteral("Специальные сигналы"), QStringLiteral("1")},
        {QStringLiteral("000"), kRowAutoChoice, QStringLiteral("Автовыбор мелодии"), QString()},
    };
    const QString rings[] = {
        QStringLiteral("2-х тональный меандр "), QStringLiteral("3-х тональный меандр "),
        QStringLiteral("3-х тональный синус "), QStringLiteral("2-х тональный синус ")};
    // Four groups of ten rings cover positions 160 to 199: group 0 with i=1 gives 160, and group 3
    // with i=10 gives 160+30+9 = 199.
    for (int group = 0; group < 4; ++group)
        for (int i = 1; i <= 10; ++i)
            rows.push_back({PositionText(160 + group * 10 + i - 1), kRowRing,
                            rings[group] + QString::number(i), QString()});
    const QString signalNames[] = {
        QStringLiteral("Сигнал подтверждения операции"),
        QStringLiteral("Сигнал ошибки"),
        QStringLiteral("2-х тональный сигнал ошибки"),
        QStringLiteral("заставка Славься! (для AY)"),
        QStringLiteral("Звонок для пьезоизлучателя"),
        QStringLiteral("Сигнал кукушки"),
        QStringLiteral("O-oh!"),
        QStringLiteral("Звук косы"),
        QStringLiteral("High на выходе USR"),
        QStringLiteral("Мигать USR с частотой 5 герц"),
        QStringLiteral("Мигать USR с частотой звонка"),
        QStringLiteral("3 мигания USR"),
    };
    // Signals take positions 200 to 211. Only entries 3 and 6 carry a file, and NewSet derives
    // their MelodyType from its extension.
    for (int i = 0; i < 12; ++i) {
        QString file;
        if (i == 3)
            file = QStringLiteral("Media/start.pt3");
        else if (i == 6)
            file = QStringLiteral("Media/ALMessage.wav");
        rows.push_back({PositionText(200 + i), kRowSignal, signalNames[i], file});
    }
    return rows;
}

MelodyLibrary::MelodyLibrary(contacts::TDataModule1& db, contacts::Table table)
    : db_(db), table_(table) {}

// Substituted into each SQL statement, so every query and delete here works on the one table
// picked at construction.
QString MelodyLibrary::tableName() const {
    return table_ == contacts::Table::Template ? QStringLiteral("Template")
                                               : QStringLiteral("MelodyList");
}

// Supplies a generic message when the database gave none; the result's position and set stay at
// their defaults.
LibraryResult MelodyLibrary::dbFailure(const DbError& error) const {
    LibraryResult result;
    result.error = error.message.isEmpty() ? QStringLiteral("Ошибка базы данных") : error.message;
    return result;
}

// The types are integers joined straight into an IN list, e.g. {1,2} gives "Type IN (1,2)". An
// empty list applies no type filter, so the set header is returned too. Each callback returns true
// so that reading goes on to the last row.
std::vector<MelodyRow> MelodyLibrary::Rows(int set, const QList<int>& types) const {
    QString sql = QStringLiteral("SELECT rowid, MelodySet, Position, FileName, Name, Type, "
                                 "MelodyType FROM %1 WHERE MelodySet = :Set")
                      .arg(tableName());
    if (!types.isEmpty()) {
        QStringList list;
        for (int type : types)
            list << QString::number(type);
        sql += QStringLiteral(" AND Type IN (%1)").arg(list.join(QLatin1Char(',')));
    }
    sql += QStringLiteral(" ORDER BY Position");
    std::vector<MelodyRow> rows;
    db_.Connection().query(sql, {{QStringLiteral("Set"), set}}, [&](const QVariantList& v) {
        MelodyRow row;
        row.key = v.value(0).toLongLong();
        row.set = v.value(1).toInt();
        row.position = v.value(2).toString();
        row.fileName = v.value(3).toString();
        row.name = v.value(4).toString();
        row.type = v.value(5).toInt();
        row.melodyType = v.value(6).toInt();
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

// Linear search over every row of the set; it returns the first row whose position matches
// exactly.
std::optional<MelodyRow> MelodyLibrary::Row(int set, const QString& position) const {
    for (MelodyRow& row : Rows(set))
        if (row.position == position)
            return std::move(row);
    return std::nullopt;
}

std::optional<Record> MelodyLibrary::ReadRecord(qint64 key) const {
    return db_.Read(table_, key);
}

// One entry per row with Type = 0, ordered by set number. NewSet takes the last entry as the
// highest set.
std::vector<SetHeader> MelodyLibrary::Sets() const {
    std::vector<SetHeader> sets;
    db_.Connection().query(
        QStringLiteral("SELECT MelodySet, Name FROM %1 WHERE Type = 0 ORDER BY MelodySet, "
                       "Position")
            .arg(tableName()),
        {}, [&](const QVariantList& v) {
            sets.push_back({v.value(0).toInt(), v.value(1).toString()});
            return true;
        });
    return sets;
}

// Counts melodies and patterns only; sections, rings, signals and the automatic choice are not
// counted.
int MelodyLibrary::MelodyCount(int set) const {
    return int(Rows(set, {kRowMelody, kRowPattern}).size());
}

// Builds the filter as text from the open sections, marked "0". Example: with melodies and
// patterns open, set 2 gives "MelodySet = 2 and (Type = 1 or Type = 5 or Type = 2 or Type = 4)".
// Type = 4 is kept even when every section is closed.
QString MelodyLibrary::ViewFilterText(int set, const std::vector<MelodyRow>& sectionHeaders) {
    QStringList parts;
    for (const MelodyRow& header : sectionHeaders) {
        if (header.type != kRowSection || header.fileName != QLatin1String("0"))
            continue;
        if (header.position == kMelodiesHeader)
            parts << QStringLiteral("Type = 1 or Type = 5");
        else if (header.position == kPatternsHeader)
            parts << QStringLiteral("Type = 2");
        else if (header.position == kRingsHeader)
            parts << QStringLiteral("Type = 6");
        else if (header.position == kSignalsHeader)
            parts << QStringLiteral("Type = 3");
    }
    const QString types = parts.isEmpty()
                              ? QStringLiteral("Type = 4")
                              : QStringLiteral("(") + parts.join(QStringLiteral(" or ")) +
                                    QStringLiteral(" or Type = 4)");
    return QStringLiteral("MelodySet = ") + QString::number(set) + QStringLiteral(" and ") + types;
}

// The list form of the same choice, used by View. Section rows are always added, so a closed
// section's header still appears and can be opened again.
QList<int> MelodyLibrary::ViewTypes(const std::vector<MelodyRow>& sectionHeaders) {
    QList<int> types;
    for (const MelodyRow& header : sectionHeaders) {
        if (header.type != kRowSection || header.fileName != QLatin1String("0"))
            continue;
        if (header.position == kMelodiesHeader)
            types << kRowMelody << kRowAutoChoice;
        else if (header.position == kPatternsHeader)
            types << kRowPattern;
        else if (header.position == kRingsHeader)
            types << kRowRing;
        else if (header.position == kSignalsHeader)
            types << kRowSignal;
    }
    types << kRowSection;
    return types;
}

// Takes two queries: the section headers decide which kinds the second fetch of the set returns.
std::vector<MelodyRow> MelodyLibrary::View(int set) const {
    return Rows(set, ViewTypes(Rows(set, {kRowSection})));
}

// Flips the mark between "0" and "1". Any other mark is written back unchanged, and the section's
// position is returned so that it can be selected again.
LibraryResult MelodyLibrary::ToggleSection(int set, const QString& position) {
    const std::optional<MelodyRow> row = Row(set, position);
    if (!row || row->type != kRowSection)
        return {QStringLiteral("Нет такого раздела"), {}, set};
    QString mark = row->fileName;
    if (mark == QLatin1String("0"))
        mark = QStringLiteral("1");
    else if (mark == QLatin1String("1"))
        mark = QStringLiteral("0");
    if (DbError error = db_.Update(table_, row->key, {{QStringLiteral("FileName"), mark}}))
        return dbFailure(error);
    return {{}, position, set};
}

// Parks every row of the kind at its position plus the suffix, e.g. "003" becomes "003c", which
// frees the plain numbers. It stops at the first failure so that the caller's transaction can roll
// back.
LibraryResult MelodyLibrary::appendSuffix(int set, int kind, const QString& suffix) {
    for (const MelodyRow& row : Rows(set, {kind}))
        if (DbError error =
                db_.Update(table_, row.key, {{QStringLiteral("Position"), row.position + suffix}}))
            return dbFailure(error);
    return {};
}

// Rows are read in text order, where a suffixed row sorts right after its plain number ("002" <
// "002c" < "003"). The second pass numbers them from firstNumber, so a row placed at a plain
// number lands before the shifted row that held it.
LibraryResult MelodyLibrary::Renumber(int set, int kind, const QString& suffix) {
    const std::vector<MelodyRow> rows = Rows(set, {kind});
    // Two steps, so that no new position meets an old one on the unique index.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (DbError error = db_.Update(
                table_, rows[i].key,
                {{QStringLiteral("Position"), QStringLiteral("~") + PositionText(int(i))}}))
            return dbFailure(error);
    int number = firstNumber(kind);
    for (const MelodyRow& row : rows)
        if (DbError error = db_.Update(
                table_, row.key, {{QStringLiteral("Position"), PositionText(number++) + suffix}}))
            return dbFailure(error);
    return {{}, {}, set};
}

// The checks run in order: the kind must be melody or pattern, the file must exist, and the kind
// must be below capacity. The extension decides the source: mid or kar is MIDI, wav is wave, and
// anything else is AY.
LibraryResult MelodyLibrary::AddMelody(int set, const QString& currentPosition, int kind,
                                       const QString& path, const QString& name) {
    if (kind != kRowMelody && kind != kRowPattern)
        return {QStringLiteral("Неверный раздел набора"), {}, set};
    if (!QFileInfo(path).isFile())
        return {QStringLiteral("Не найден файл ") + path, {}, set};
    if (int(Rows(set, {kind}).size()) >= capacity(kind))
        return {overflowText(kind), {}, set};
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QString extension = info.suffix().toLower();
    const int melodyType = (extension == QLatin1String("mid") || extension == QLatin1String("kar"))
                               ? kSourceMidi
                           : extension == QLatin1String("wav") ? kSourceWave
                                                               : kSourceAy;
    QByteArray data;
    // A wave file's bytes are never read; only its file name is stored.
    if (melodyType != kSourceWave) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("Не удается прочитать файл ") + path, {}, set};
        data = file.readAll();
    }
    // The settings file beside a MIDI file: its first bytes are the melody's settings record.
    // One that cannot serve adds the melody with new settings and a warning.
    QByteArray settings;
    QString warning;
    // Only the first kMelodyRecordBytes bytes are read. If the file cannot be opened, the byte
    // array stays empty and the warning reports 0 bytes. A full-length record that
    // LoadMelodySettings rejects is reported as damaged.
    if (melodyType == kSourceMidi) {
        QFile bcl(path + QStringLiteral(".bcl"));
        if (bcl.exists()) {
            QByteArray bytes;
            if (bcl.open(QIODevice::ReadOnly))
                bytes = bcl.read(kMelodyRecordBytes);
            MelodySettings record;
            const std::vector<std::uint8_t> raw = bytesOf(bytes);
            if (bytes.size() == kMelodyRecordBytes &&
                LoadMelodySettings(raw.data(), raw.size(), record) == RecordLoad::Loaded)
                settings = bytes;
            else
                warning = QStringLiteral("Файл настроек ") + bcl.fileName() +
                          (bytes.size() < kMelodyRecordBytes
                               ? QStringLiteral(" неполон (") + QString::number(bytes.size()) +
                                     QStringLiteral(" байт из ") +
                                     QString::number(kMelodyRecordBytes) + QStringLiteral(")")
                               : QStringLiteral(" поврежден")) +
                          QStringLiteral(": мелодия добавлена с новыми настройками");
        }
    }
    // The new row takes the current row's number when that row lies in the same kind's range (1–99
    // for melodies, 100–159 for patterns). Example: current "005" puts a new melody at 005, while
    // current "120" puts it at 001.
    const int p = PositionNumber(currentPosition);
    int number = firstNumber(kind);
    if (kind == kRowMelody && p >= 1 && p <= 99)
        number = p;
    if (kind == kRowPattern && p >= 100 && p <= 159)
        number = p;
    const QString position = PositionText(number);
    // The warning from the settings file travels with a successful result.
    LibraryResult result{{}, position, set, warning};
    const DbError error = db_.RunInTransaction([&]() -> DbError {
        // Example with melodies 001–003 and the new one at 002: the old rows become 001c, 002c and
        // 003c, and the new row is inserted as 002. Text order is then 001c, 002, 002c, 003c,
        // which Renumber turns into 001–004.
        if (LibraryResult r = appendSuffix(set, kind, QStringLiteral("c")); !r.ok())
            return {DbError::Other, r.error, 0};
        Record row{{QStringLiteral("MelodySet"), set},
                   {QStringLiteral("Type"), kind},
                   {QStringLiteral("Position"), position},
                   {QStringLiteral("Name"), name.trimmed().isEmpty() ? fileName : name},
                   {QStringLiteral("FileName"), fileName},
                   {QStringLiteral("MelodyType"), melodyType}};
        // Data and TclData are set only when non-empty, so wave rows and rows without a valid
        // settings file leave those columns unset.
        if (!data.isEmpty())
            row.insert(QStringLiteral("Data"), data);
        if (!settings.isEmpty())
            row.insert(QStringLiteral("TclData"), settings);
        if (DbError e = db_.Insert(table_, row))
            return e;
        if (LibraryResult r = Renumber(set, kind); !r.ok())
            return {DbError::Other, r.error, 0};
        return {};
    });
    if (error)
        return dbFailure(error);
    return result;
}

// Moves the row into set 0 as a melody, even when it was a pattern. Position "c" sorts after every
// number, so the next trash Renumber places it last. Only the first occurrence of the restored
// mark is removed.
LibraryResult MelodyLibrary::removeToTrash(const MelodyRow& row) {
    QString name = row.name;
    const int restored = name.indexOf(kRestored);
    if (restored >= 0)
        name.remove(restored, kRestored.size());
    if (DbError error = db_.Update(table_, row.key,
                                   {{QStringLiteral("Position"), QStringLiteral("c")},
                                    {QStringLiteral("MelodySet"), 0},
                                    {QStringLiteral("Type"), int(kRowMelody)},
                                    {QStringLiteral("Name"), name}}))
        return dbFailure(error);
    return {};
}

// In the trash itself the row is deleted outright; from any other set it moves to the trash, which
// is refused once the trash holds kMaxMelodies melodies. The trash is renumbered in both cases,
// and the source set's kind only when the source is not the trash.
LibraryResult MelodyLibrary::DeleteMelody(int set, const QString& position) {
    const std::optional<MelodyRow> row = Row(set, position);
    if (!row || (row->type != kRowMelody && row->type != kRowPattern))
        return {QStringLiteral("Удалять можно только мелодии и паттерны"), {}, set};
    if (set != 0 && int(Rows(0, {kRowMelody}).size()) >= kMaxMelodies)
        return {QStringLiteral("Корзина полна: удалите из нее мелодии"), {}, set};
    const DbError error = db_.RunInTransaction([&]() -> DbError {
        LibraryResult r;
        if (set == 0) {
            if (DbError e = db_.Delete(table_, row->key))
                return e;
        } else {
            r = removeToTrash(*row);
            if (!r.ok())
                return {DbError::Other, r.error, 0};
        }
        r = Renumber(0, kRowMelody);
        if (r.ok() && set != 0)
            r = Renumber(set, row->type);
        return r.ok() ? DbError{} : DbError{DbError::Other, r.error, 0};
    });
    if (error)
        return dbFailure(error);
    // Back to the old position, or the last row of that kind.
    LibraryResult result{{}, position, set};
    // When the old position no longer exists, as after deleting the last row, the last row of that
    // kind is chosen, or an empty position when none remain.
    if (!Row(set, position)) {
        const std::vector<MelodyRow> left = Rows(set, {row->type});
        result.position = left.empty() ? QString() : left.back().position;
    }
    return result;
}

// The target must be a set greater than 0 with a header row, and below melody capacity. The row
// comes back as a melody at "c", so it lands last, and its name gets the restored mark.
LibraryResult MelodyLibrary::RestoreMelody(const QString& position, int target) {
    const std::optional<MelodyRow> row = Row(0, position);
    if (!row || (row->type != kRowMelody && row->type != kRowPattern))
        return {QStringLiteral("В корзине нет такой мелодии"), {}, 0};
    bool known = false;
    for (const SetHeader& header : Sets())
        known = known || (header.set == target && target > 0);
    if (!known)
        return {QStringLiteral("Нет такого набора мелодий"), {}, 0};
    if (int(Rows(target, {kRowMelody}).size()) >= kMaxMelodies)
        return {overflowText(kRowMelody), {}, 0};
    const DbError error = db_.RunInTransaction([&]() -> DbError {
        if (DbError e =
                db_.Update(table_, row->key,
                           {{QStringLiteral("Position"), QStringLiteral("c")},
                            {QStringLiteral("MelodySet"), target},
                            {QStringLiteral("Type"), int(kRowMelody)},
                            {QStringLiteral("Name"), row->name + QStringLiteral(" ") + kRestored}}))
            return e;
        LibraryResult r = Renumber(0, kRowMelody);
        if (r.ok())
            r = Renumber(target, kRowMelody);
        return r.ok() ? DbError{} : DbError{DbError::Other, r.error, 0};
    });
    if (error)
        return dbFailure(error);
    // The result stays in the trash (set 0), at the old position or the trash's last melody.
    LibraryResult result{{}, position, 0};
    if (!Row(0, position)) {
        const std::vector<MelodyRow> left = Rows(0, {kRowMelody});
        result.position = left.empty() ? QString() : left.back().position;
    }
    return result;
}

// The comparison is on text, so everything below "160" qualifies: melodies, patterns, the melody
// and pattern section headers and "000". "15999" also sorts below "160", which is why the rings
// header is refused by name.
bool MelodyLibrary::AcceptsDrop(const MelodyRow& target) {
    const QString& p = target.position;
    if (p.isEmpty() || p == kRingsHeader || p == kSignalsHeader || target.type == kRowSetHeader)
        return false;
    return p < QLatin1String("160");
}

// The drop target decides the place. The melodies header or "000" means melody 001, the patterns
// header means 100, and any other target lends its own number and type. A move within a kind skips
// the capacity check.
LibraryResult MelodyLibrary::MoveMelody(int set, const QString& dragged, const QString& target) {
    const std::optional<MelodyRow> moved = Row(set, dragged);
    const std::optional<MelodyRow> onto = Row(set, target);
    if (!moved || (moved->type != kRowMelody && moved->type != kRowPattern))
        return {QStringLiteral("Перемещать можно только мелодии и паттерны"), {}, set};
    if (!onto || !AcceptsDrop(*onto))
        return {QStringLiteral("Сюда мелодию переместить нельзя"), {}, set};
    if (dragged == target)
        return {{}, dragged, set};
    int number = 0;
    int kind = 0;
    if (target == kMelodiesHeader || target == QLatin1String("000")) {
        number = 1;
        kind = kRowMelody;
    } else if (target == kPatternsHeader) {
        number = 100;
        kind = kRowPattern;
    } else {
        number = PositionNumber(target);
        kind = onto->type;
    }
    if (kind != kRowMelody && kind != kRowPattern)
        return {QStringLiteral("Сюда мелодию переместить нельзя"), {}, set};
    if (kind != moved->type && int(Rows(set, {kind}).size()) >= capacity(kind))
        return {overflowText(kind), {}, set};
    const QString position = PositionText(number);
    // The dragged row is parked at "abc" with type kRowMoving, so neither Renumber sees it.
    // Example with melodies 001–004, dragging 004 onto 002: the rest become 001c, 002c and 003c,
    // the row is placed at 002, and the final Renumber gives old 001→001, moved→002, old 002→003,
    // old 003→004.
    const DbError error = db_.RunInTransaction([&]() -> DbError {
        if (DbError e = db_.Update(table_, moved->key,
                                   {{QStringLiteral("Position"), QStringLiteral("abc")},
                                    {QStringLiteral("Type"), int(kRowMoving)}}))
            return e;
        LibraryResult r =
            Renumber(set, moved->type, moved->type == kind ? QStringLiteral("c") : QString());
        if (r.ok() && moved->type != kind)
            r = appendSuffix(set, kind, QStringLiteral("c"));
        if (!r.ok())
            return {DbError::Other, r.error, 0};
        if (DbError e = db_.Update(
                table_, moved->key,
                {{QStringLiteral("Position"), position}, {QStringLiteral("Type"), kind}}))
            return e;
        r = Renumber(set, kind);
        return r.ok() ? DbError{} : DbError{DbError::Other, r.error, 0};
    });
    if (error)
        return dbFailure(error);
    // The final position is found by key after the commit; the computed position is only a
    // fallback.
    for (const MelodyRow& row : Rows(set, {kind}))
        if (row.key == moved->key)
            return {{}, row.position, set};
    return {{}, position, set};
}

// The new set takes the last set's number plus one, or 1 when there are no sets. A template index
// is 1-based into the templates library's sets. An index beyond that count, including the case
// where templates is null, returns an error before any row is read.
LibraryResult MelodyLibrary::NewSet(const QString& name, int templateIndex,
                                    const MelodyLibrary* templates) {
    if (name.trimmed().isEmpty())
        return {QStringLiteral(" Не введено имя набора мелодий!"), {}, 0};
    const std::vector<SetHeader> sets = Sets();
    const int number = sets.empty() ? 1 : sets.back().set + 1;
    std::vector<Record> rows;
    if (templateIndex >= 1) {
        const std::vector<SetHeader> sources =
            templates ? templates->Sets() : std::vector<SetHeader>{};
        if (templateIndex > int(sources.size()))
            return {QStringLiteral("Нет такого шаблона набора"), {}, 0};
        const int source = sources[std::size_t(templateIndex - 1)].set;
        // Rows whose full record cannot be read are skipped. The template's set header is renamed
        // and moved to the new number followed by "000", e.g. set 3 gives "3000".
        for (const MelodyRow& row : templates->Rows(source)) {
            const std::optional<Record> full = templates->ReadRecord(row.key);
            if (!full)
                continue;
            Record copy;
            for (const char* field : {"Position", "FileName", "Name", "Type", "MelodyType", "Data",
                                      "CompiledData", "TclData"})
                if (full->contains(QLatin1String(field)))
                    copy.insert(QLatin1String(field), full->value(QLatin1String(field)));
            copy.insert(QStringLiteral("MelodySet"), number);
            if (row.type == kRowSetHeader) {
                copy.insert(QStringLiteral("Name"), name);
                copy.insert(QStringLiteral("Position"),
                            QString::number(number) + QStringLiteral("000"));
            }
            rows.push_back(std::move(copy));
        }
    } else {
        rows.push_back(
            {{QStringLiteral("MelodySet"), number},
             {QStringLiteral("Position"), QString::number(number) + QStringLiteral("000")},
             {QStringLiteral("Type"), int(kRowSetHeader)},
             {QStringLiteral("Name"), name}});
        for (const NewSetRow& row : NewSetRows()) {
            Record record{{QStringLiteral("MelodySet"), number},
                          {QStringLiteral("Position"), row.position},
                          {QStringLiteral("Type"), row.type},
                          {QStringLiteral("Name"), row.name},
                          {QStringLiteral("FileName"), row.fileName}};
            if (row.type == kRowSignal && !row.fileName.isEmpty())
                record.insert(QStringLiteral("MelodyType"),
                              row.fileName.endsWith(QLatin1String(".wav")) ? int(kSourceWave)
                                                                           : int(kSourceAy));
            rows.push_back(std::move(record));
        }
    }
    // All rows go in one transaction, so a failed insert leaves no partial set.
    const DbError error = db_.RunInTransaction([&]() -> DbError {
        for (const Record& row : rows)
            if (DbError e = db_.Insert(table_, row))
                return e;
        return {};
    });
    if (error)
        return dbFailure(error);
    // Only a set built without a template gets a fresh set record, stored after the commit;
    // template copies carry their TclData.
    if (templateIndex < 1) {
        SetSettings record = NewSetSettings();
        if (LibraryResult r = StoreSetRecord(number, record); !r.ok())
            return r;
    }
    // The result selects "001" for a set copied from a template and "000", the automatic-choice
    // row, otherwise.
    return {{}, templateIndex >= 1 ? QStringLiteral("001") : QStringLiteral("000"), number};
}

// Creates the trash (set 0) when it is missing: a header at "0000" and an open melodies section at
// "00", the row that carries set records.
LibraryResult MelodyLibrary::EnsureTrash() {
    for (const SetHeader& header : Sets())
        if (header.set == 0)
            return {};
    const DbError error = db_.RunInTransaction([&]() -> DbError {
        if (DbError e = db_.Insert(table_, {{QStringLiteral("MelodySet"), 0},
                                            {QStringLiteral("Position"), QStringLiteral("0000")},
                                            {QStringLiteral("Type"), int(kRowSetHeader)},
                                            {QStringLiteral("Name"), QStringLiteral("Корзина")}}))
            return e;
        return db_.Insert(table_, {{QStringLiteral("MelodySet"), 0},
                                   {QStringLiteral("Position"), kMelodiesHeader},
                                   {QStringLiteral("Type"), int(kRowSection)},
                                   {QStringLiteral("Name"), QStringLiteral("Мелодии")},
                                   {QStringLiteral("FileName"), QStringLiteral("0")}});
    });
    if (error)
        return dbFailure(error);
    return {};
}

// Set 0 is never deleted and reports success. The next set to select is the following one, or else
// the previous one, or else 0. One DELETE removes every row of the set, header included.
LibraryResult MelodyLibrary::DeleteSet(int set) {
    if (set == 0)
        return {{}, {}, 0};
    const std::vector<SetHeader> sets = Sets();
    std::size_t index = sets.size();
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i].set == set)
            index = i;
    if (index == sets.size())
        return {QStringLiteral("Нет такого набора мелодий"), {}, set};
    const int next = index + 1 < sets.size() ? sets[index + 1].set
                     : index > 0             ? sets[index - 1].set
                                             : 0;
    const DbError error = db_.Connection().change(
        QStringLiteral("DELETE FROM %1 WHERE MelodySet = :Set").arg(tableName()),
        {{QStringLiteral("Set"), set}});
    if (error)
        return dbFailure(error);
    return {{}, QStringLiteral("001"), next};
}

// A missing header row or an unreadable record returns true and leaves `record` untouched. Only a
// Malformed result from LoadSetSettings is a failure, and its reason goes to `error` when one is
// given.
bool MelodyLibrary::LoadSetRecord(int set, SetSettings& record, QString* error) const {
    const std::optional<MelodyRow> header = Row(set, kMelodiesHeader);
    if (!header)
        return true;
    const std::optional<Record> full = ReadRecord(header->key);
    if (!full)
        return true;
    const std::vector<std::uint8_t> raw =
        bytesOf(full->value(QStringLiteral("TclData")).toByteArray());
    std::string why;
    if (LoadSetSettings(raw.data(), raw.size(), record, &why) == RecordLoad::Malformed) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

// Serialises the record into the TclData of the set's melodies section row and returns that row's
// position.
LibraryResult MelodyLibrary::StoreSetRecord(int set, const SetSettings& record) {
    const std::optional<MelodyRow> header = Row(set, kMelodiesHeader);
    if (!header)
        return {QStringLiteral("В наборе нет раздела мелодий"), {}, set};
    if (DbError error = db_.Update(table_, header->key,
                                   {{QStringLiteral("TclData"), blobOf(SetSettingsBytes(record))}}))
        return dbFailure(error);
    return {{}, kMelodiesHeader, set};
}

// Same rules as LoadSetRecord, applied to the TclData of the row at `position`.
bool MelodyLibrary::LoadMelodyRecord(int set, const QString& position, MelodySettings& record,
                                     QString* error) const {
    const std::optional<MelodyRow> row = Row(set, position);
    if (!row)
        return true;
    const std::optional<Record> full = ReadRecord(row->key);
    if (!full)
        return true;
    const std::vector<std::uint8_t> raw =
        bytesOf(full->value(QStringLiteral("TclData")).toByteArray());
    std::string why;
    if (LoadMelodySettings(raw.data(), raw.size(), record, &why) == RecordLoad::Malformed) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

LibraryResult MelodyLibrary::StoreMelodyRecord(int set, const QString& position,
                                               const MelodySettings& record) {
    const std::optional<MelodyRow> row = Row(set, position);
    if (!row)
        return {QStringLiteral("Нет такой мелодии"), {}, set};
    if (DbError error = db_.Update(
            table_, row->key, {{QStringLiteral("TclData"), blobOf(MelodySettingsBytes(record))}}))
        return dbFailure(error);
    return {{}, position, set};
}

// Writes the compiled blob as given into CompiledData; a missing row is an error.
LibraryResult MelodyLibrary::StoreCompiled(int set, const QString& position,
                                           const QByteArray& compiled) {
    const std::optional<MelodyRow> row = Row(set, position);
    if (!row)
        return {QStringLiteral("Нет такой мелодии"), {}, set};
    if (DbError error = db_.Update(table_, row->key, {{QStringLiteral("CompiledData"), compiled}}))
        return dbFailure(error);
    return {{}, position, set};
}

LibraryResult MelodyLibrary::Rename(int set, const QString& position, const QString& name) {
    const std::optional<MelodyRow> row = Row(set, position);
    if (!row)
        return {QStringLiteral("Нет такой мелодии"), {}, set};
    if (DbError error = db_.Update(table_, row->key, {{QStringLiteral("Name"), name}}))
        return dbFailure(error);
    return {{}, position, set};
}

// One line per melody, pattern, signal, automatic-choice and ring row in position order, e.g.
// "005=Name=Song"; the set header and section headers are left out.
QStringList MelodyLibrary::ProjectMelodyList(int set) const {
    QStringList lines;
    for (const MelodyRow& row :
         Rows(set, {kRowMelody, kRowPattern, kRowSignal, kRowAutoChoice, kRowRing}))
        lines << row.position + QStringLiteral("=Name=") + row.name;
    return lines;
}

} // namespace telmira::melodies
