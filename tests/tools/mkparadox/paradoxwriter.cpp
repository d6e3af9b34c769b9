/*
 * Builds Paradox database tables with pxlib as upgrade-import fixtures. The px* helpers make cells
 * that hold a number, a byte string, or neither for an empty cell. writeParadoxTable creates a
 * non-indexed table with codepage 1251. It adds a .mb blob file beside the table when a column
 * needs one, then packs each row into a zeroed fixed-size record. pxlib reports errors through a
 * callback that keeps the first message, and that text becomes the return value.
 * writeEarlierInstallation writes NoteBook, Archives and MelodyList in that order and stops at the
 * first table that fails.
 */
#include "tests/tools/mkparadox/paradoxwriter.h"

#include "base/cp1251.h"

// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <cstring>
#include <memory>

namespace telmira::test {
namespace {

// pxlib's error handler; `data` is the string given to PX_new3. Only the first message is kept, so
// errors raised while closing after a failure do not hide its cause.
void collect(pxdoc_t*, int, const char* message, void* data) {
    auto* error = static_cast<std::string*>(data);
    if (error->empty())
        *error = message;
}

// A table needs a .mb blob file when any column has one of these five types; for all others the
// cell data fits inside the record itself.
bool hasBlobs(const std::vector<PxColumn>& columns) {
    for (const PxColumn& c : columns)
        if (c.type == pxfMemoBLOb || c.type == pxfBLOb || c.type == pxfGraphic ||
            c.type == pxfFmtMemoBLOb || c.type == pxfOLE)
            return true;
    return false;
}

} // namespace

// Neither field is set, so the writer skips the cell and its bytes stay zero in the record.
PxCell pxEmpty() {
    return {};
}
PxCell pxNumber(long value) {
    return {value, std::nullopt};
}
// Raw bytes go in unchanged, for Bytes columns and binary blobs.
PxCell pxBytes(std::string bytes) {
    return {std::nullopt, std::move(bytes)};
}
// Text is stored in CP1251 to match the codepage the writer sets on every table.
PxCell pxText(const std::string& utf8) {
    return pxBytes(utf8ToCp1251(utf8));
}
// The day number pxlib computes, less this fixed constant, is stored in a long cell.
PxCell pxDate(int year, int month, int day) {
    return pxNumber(PX_GregorianToSdn(year, month, day) - 1721425);
}
// Milliseconds since midnight: 10:15:30 gives (10*60+15)*60+30 = 36930 s, stored as 36930000.
PxCell pxTime(int hour, int minute, int second) {
    return pxNumber(((hour * 60L + minute) * 60L + second) * 1000L);
}

// Deterministic filler: the same size and seed always give the same bytes, and different seeds
// give different streams. The seed is scrambled once, then a linear congruential step yields one
// byte per position from bits 16 to 23 of the state.
std::string fixtureBytes(size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return out;
}

// Returns an empty string on success, otherwise a message naming the pxlib call and its reported
// error. A row with fewer cells than columns has the missing trailing cells left empty.
std::string writeParadoxTable(const std::filesystem::path& path,
                              const std::vector<PxColumn>& columns,
                              const std::vector<std::vector<PxCell>>& rows) {
    std::string error;
    // `&error` becomes the handler's data, so collect writes pxlib's messages straight into the
    // string this function returns.
    pxdoc_t* doc = PX_new3(&collect, nullptr, nullptr, nullptr, &error);
    if (!doc)
        return "PX_new3 failed";
    // pxlib keeps and frees the field array it is given
    auto* fields =
        static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * columns.size(), "fields"));
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& name = columns[i].name;
        // Column names are allocated through the document's allocator as well, since they belong
        // to the field array that pxlib frees.
        fields[i].px_fname = static_cast<char*>(doc->malloc(doc, name.size() + 1, "name"));
        std::memcpy(fields[i].px_fname, name.c_str(), name.size() + 1);
        fields[i].px_ftype = char(columns[i].type);
        fields[i].px_flen = columns[i].length;
        fields[i].px_fdc = 0;
    }
    if (PX_create_file(doc, fields, int(columns.size()), path.c_str(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        return "PX_create_file: " + error;
    }
    // The codepage is set once the file exists; text cells were already converted to CP1251 by
    // pxText.
    PX_set_value(doc, "codepage", 1251);
    if (hasBlobs(columns)) {
        // The blob file shares the table's stem, e.g. NoteBook.db gets NoteBook.mb.
        std::filesystem::path mb = path;
        mb.replace_extension(".mb");
        if (PX_set_blob_file(doc, mb.c_str()) < 0) {
            // The file is already open at this point, so it is closed before the document is
            // deleted.
            PX_close(doc);
            PX_delete(doc);
            return "PX_set_blob_file: " + error;
        }
    }
    // One buffer is reused for every row; each column's cell takes the column's declared length in
    // the record, in column order.
    std::vector<char> record(size_t(PX_get_recordsize(doc)));
    for (const std::vector<PxCell>& row : rows) {
        // Zeroing the buffer before each row keeps values from the previous row out of empty
        // cells.
        std::fill(record.begin(), record.end(), '\0');
        char* p = record.data();
        for (size_t i = 0; i < columns.size(); ++i) {
            const PxColumn& c = columns[i];
            const PxCell cell = i < row.size() ? row[i] : PxCell{};
            if (cell.number) {
                // Short columns take two bytes and Logical columns one; AutoInc, Long, Date and
                // Time columns are all written as a long.
                switch (c.type) {
                case pxfShort:
                    PX_put_data_short(doc, p, c.length, short(*cell.number));
                    break;
                case pxfLogical:
                    PX_put_data_byte(doc, p, c.length, char(*cell.number));
                    break;
                default:
                    PX_put_data_long(doc, p, c.length, int(*cell.number));
                    break;
                }
            } else if (cell.bytes) {
                // A copy is made because the put functions take a non-const pointer.
                std::string bytes = *cell.bytes;
                if (c.type == pxfAlpha)
                    PX_put_data_alpha(doc, p, c.length, bytes.data());
                else if (c.type == pxfBytes)
                    PX_put_data_bytes(doc, p, c.length, bytes.data());
                else if (PX_put_data_blob(doc, p, c.length, bytes.data(), int(bytes.size())) < 0) {
                    PX_close(doc);
                    PX_delete(doc);
                    return "PX_put_data_blob: " + error;
                }
            }
            // Advancing by the column length even for empty cells keeps every later column at its
            // own offset.
            p += c.length;
        }
        if (PX_put_record(doc, record.data()) < 0) {
            PX_close(doc);
            PX_delete(doc);
            return "PX_put_record: " + error;
        }
    }
    PX_close(doc);
    PX_delete(doc);
    // Any message pxlib reported, even from a call that returned success, is passed back here as
    // the result.
    return error;
}

// Each table's error comes back prefixed with that table's name, e.g. "Archives: …"; an empty
// string means all three tables were written.
std::string writeEarlierInstallation(const std::filesystem::path& dir) {
    const std::vector<PxColumn> notebook = {
        {"Id", pxfAutoInc, 4},
        {"FamilyName", pxfAlpha, 32},
        {"Name", pxfAlpha, 32},
        {"Phone1", pxfAlpha, 32},
        {"Phone1Country", pxfAlpha, 4},
        {"Phone1City", pxfAlpha, 8},
        {"ImportToPhone", pxfLogical, 1},
        {"PrimaryMarker", pxfShort, 2},
        {"Photo", pxfGraphic, 20},
        {"Memo", pxfMemoBLOb, 30},
    };
    // A memo longer than the column's 30 record bytes, holding Cyrillic text (including Ё and щ)
    // that converts to CP1251.
    const std::string longMemo = "Звонить после 18:00, спросить про заказ №5. Ёлка, щётка.";
    // The first row fills nearly every column, with a 5000-byte photo and the long memo. The
    // second uses Id 7 and leaves several columns empty, so ids are not consecutive.
    std::string error = writeParadoxTable(
        dir / "NoteBook.db", notebook,
        {
            {pxNumber(1), pxText("Иванов"), pxText("Пётр"), pxText("1234567"), pxText("7"),
             pxText("495"), pxNumber(1), pxEmpty(), pxBytes(fixtureBytes(5000, 1)),
             pxText(longMemo)},
            {pxNumber(7), pxText("Сидорова"), pxEmpty(), pxText("5551234"), pxEmpty(), pxEmpty(),
             pxNumber(0), pxNumber(3), pxBytes(fixtureBytes(100, 2)), pxText("Да")},
        });
    if (!error.empty())
        return "NoteBook: " + error;
    const std::vector<PxColumn> archives = {
        {"Id", pxfAutoInc, 4},    {"Country", pxfAlpha, 3}, {"Code", pxfAlpha, 32},
        {"Phone", pxfAlpha, 32},  {"Type", pxfShort, 2},    {"CallTime", pxfTime, 4},
        {"CallDate", pxfDate, 4}, {"Length", pxfTime, 4},   {"VoiceMessage", pxfLogical, 1},
        {"User1", pxfLong, 4},
    };
    // The first call lasted 0:01:05, stored as 65000 ms. The second row leaves every time, date
    // and flag column empty.
    error = writeParadoxTable(
        dir / "Archives.db", archives,
        {
            {pxNumber(1), pxText("7"), pxText("495"), pxText("1234567"), pxNumber(1),
             pxTime(10, 15, 30), pxDate(2005, 3, 8), pxTime(0, 1, 5), pxNumber(0), pxNumber(7)},
            {pxNumber(2), pxEmpty(), pxEmpty(), pxText("5550000"), pxNumber(2), pxEmpty(),
             pxEmpty(), pxEmpty(), pxEmpty(), pxEmpty()},
        });
    if (!error.empty())
        return "Archives: " + error;
    const std::vector<PxColumn> melodies = {
        {"MelodySet", pxfShort, 2}, {"Position", pxfAlpha, 6},     {"FileName", pxfAlpha, 100},
        {"Name", pxfAlpha, 100},    {"Type", pxfShort, 2},         {"MelodyType", pxfShort, 2},
        {"Data", pxfBLOb, 10},      {"CompiledData", pxfBLOb, 10}, {"TclData", pxfBLOb, 10},
    };
    // The set numbers run 1, 2, 3, 5. Only the third row has both source and compiled blobs; the
    // second and fourth rows have no blobs at all.
    error = writeParadoxTable(
        dir / "MelodyList.db", melodies,
        {
            {pxNumber(1), pxText("1"), pxText("factory.mid"), pxText("Заводская"), pxNumber(0),
             pxNumber(0), pxBytes(fixtureBytes(50, 3)), pxEmpty(), pxEmpty()},
            {pxNumber(2), pxText("1"), pxText("second.mid"), pxText("Вторая"), pxNumber(0),
             pxNumber(0), pxEmpty(), pxEmpty(), pxEmpty()},
            {pxNumber(3), pxText("1"), pxText("kalinka.mid"), pxText("Калинка"), pxNumber(1),
             pxNumber(2), pxBytes(fixtureBytes(3000, 4)), pxBytes(fixtureBytes(200, 5)), pxEmpty()},
            {pxNumber(5), pxText("2"), pxText("vechera.mid"), pxText("Подмосковные вечера"),
             pxNumber(1), pxEmpty(), pxEmpty(), pxEmpty(), pxEmpty()},
        });
    if (!error.empty())
        return "MelodyList: " + error;
    return {};
}

} // namespace telmira::test
