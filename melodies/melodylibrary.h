#pragma once

// The melody library on the table MelodyList (and the factory sets of Template): sets and their
// sections, the row scheme and the numbering of melodies, every change the melody tab makes to
// the library, the settings records kept in the rows, and the project's melody sections.
//
// Rows of a set (Position is text, rows ordered by set, then position):
//   Type 0 set header "N000"; Type 4 section headers "00", "09999", "15999", "19999" (FileName
//   "0" open, "1" closed); Type 5 "000" automatic choice; Type 1 melodies "001".."099"; Type 2
//   patterns "100".."159"; Type 6 two-/three-tone rings "160".."199"; Type 3 signals
//   "200".."211"; Type 8 a melody being moved.
// Set 0 is the trash.

#include "contacts/datamodule.h"
#include "melodies/settingsrecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace telmira::melodies {

enum MelodyRowType : int {
    kRowSetHeader = 0,
    kRowMelody = 1,
    kRowPattern = 2,
    kRowSignal = 3,
    kRowSection = 4,
    kRowAutoChoice = 5,
    kRowRing = 6,
    kRowMoving = 8,
};

enum MelodySource : int { kSourceMidi = 1, kSourceAy = 2, kSourceWave = 3 };

inline constexpr int kMaxMelodies = 99;
inline constexpr int kMaxPatterns = 60;

// A row without its blobs.
struct MelodyRow {
    qint64 key = 0;
    int set = 0;
    QString position;
    QString fileName;
    QString name;
    int type = 0;
    int melodyType = 0;
    // The grid's text: "Position - Name", a section header its name alone.
    QString DisplayName() const;
};

struct SetHeader {
    int set = 0;
    QString name;
};

// The outcome of a change: an error text for the user, empty when it was done.
struct LibraryResult {
    QString error;
    QString position;     // where the changed row is now (when it still exists)
    int set = 0;          // the set concerned (new set, next current set)
    QString warning = {}; // done, but the user should know something (a damaged settings file)
    bool ok() const { return error.isEmpty(); }
};

class MelodyLibrary {
public:
    explicit MelodyLibrary(contacts::TDataModule1& db,
                           contacts::Table table = contacts::Table::MelodyList);

    contacts::TDataModule1& Database() { return db_; }

    // ---- reading
    // The rows of a set in position order; `types` empty: every kind.
    std::vector<MelodyRow> Rows(int set, const QList<int>& types = {}) const;
    std::optional<MelodyRow> Row(int set, const QString& position) const;
    std::optional<contacts::Record> ReadRecord(qint64 key) const;
    // The set headers in (set, position) order.
    std::vector<SetHeader> Sets() const;
    // Melodies and patterns of the set.
    int MelodyCount(int set) const;

    // ---- the view of the grid
    // The filter of the grid for set N from its section headers, as text ("MelodySet = 5 and
    // (Type = 1 or Type = 5 or Type = 2 or Type = 4)") and as the kinds it shows.
    static QString ViewFilterText(int set, const std::vector<MelodyRow>& sectionHeaders);
    static QList<int> ViewTypes(const std::vector<MelodyRow>& sectionHeaders);
    std::vector<MelodyRow> View(int set) const;
    // Flips a section header's open mark ("0" <-> "1").
    LibraryResult ToggleSection(int set, const QString& position);

    // ---- changes
    // Gives the rows of kind `kind` (1 from "001", else from "100") contiguous numbers in
    // position order; `suffix` is appended to each new position.
    LibraryResult Renumber(int set, int kind, const QString& suffix = QString());
    // Adds a source file as a melody (kind 1) or pattern (kind 2) just before the row at
    // `currentPosition` when that row is of the section, else at the section's start. A MIDI
    // file's ".bcl" beside it becomes the melody's settings record.
    LibraryResult AddMelody(int set, const QString& currentPosition, int kind, const QString& path,
                            const QString& name);
    // Moves a melody or pattern into the trash as its last melody; in the trash deletes it.
    LibraryResult DeleteMelody(int set, const QString& position);
    // Moves a melody of the trash to the end of its section in `target`, " (восст.)" appended.
    LibraryResult RestoreMelody(const QString& position, int target);
    // Whether a melody may be dropped on the row at `target`.
    static bool AcceptsDrop(const MelodyRow& target);
    // Moves the melody or pattern at `dragged` to the number and kind of the row at `target`.
    LibraryResult MoveMelody(int set, const QString& dragged, const QString& target);
    // A new set: empty ("Новый набор мелодий", templateIndex 0) or a copy of the
    // templateIndex-th set of `templates`. `result.set` is its number.
    LibraryResult NewSet(const QString& name, int templateIndex, const MelodyLibrary* templates);
    // Creates the trash (set 0, "Корзина", with its melodies header) when the table has none.
    LibraryResult EnsureTrash();
    // Deletes a set (never set 0); `result.set` is the set that becomes current.
    LibraryResult DeleteSet(int set);

    // ---- settings records
    // Reads the set record from the set's "00" header; false when the blob is damaged (the
    // record then stays as it was).
    bool LoadSetRecord(int set, SetSettings& record, QString* error = nullptr) const;
    LibraryResult StoreSetRecord(int set, const SetSettings& record);
    bool LoadMelodyRecord(int set, const QString& position, MelodySettings& record,
                          QString* error = nullptr) const;
    LibraryResult StoreMelodyRecord(int set, const QString& position, const MelodySettings& record);
    LibraryResult StoreCompiled(int set, const QString& position, const QByteArray& compiled);
    LibraryResult Rename(int set, const QString& position, const QString& name);

    // ---- the project
    // The MelodyList section of a project for the set: "Position=Name=..." of every melody,
    // pattern, signal, automatic choice and ring.
    QStringList ProjectMelodyList(int set) const;

private:
    QString tableName() const;
    LibraryResult dbFailure(const contacts::DbError& error) const;
    LibraryResult appendSuffix(int set, int kind, const QString& suffix);
    LibraryResult removeToTrash(const MelodyRow& row);

    contacts::TDataModule1& db_;
    contacts::Table table_;
};

// The section headers, automatic choice, rings and signals a new empty set starts with (after
// its header), in that order: position, type, name, file name.
struct NewSetRow {
    QString position;
    int type;
    QString name;
    QString fileName;
};
std::vector<NewSetRow> NewSetRows();

// The position as a number (0 when it is not one).
int PositionNumber(const QString& position);
// "005" for 5.
QString PositionText(int number);

} // namespace telmira::melodies
