#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Writes Paradox tables with pxlib's own writer, for the fixtures of the upgrade import.
namespace telmira::test {

struct PxColumn {
    std::string name;
    int type = 0;   // pxlib field type (pxfAlpha, pxfShort, ...)
    int length = 0; // bytes in the record (the leader of memo, blob and graphic fields + 10)
};

// One value: empty (the field stays unset), a number (short, long, autoincrement, logical,
// date as days from 1 January of year 1 counted from 1, time in milliseconds), or bytes
// (alpha text in Windows-1251, memo, blob, graphic).
struct PxCell {
    std::optional<long> number;
    std::optional<std::string> bytes;
};
PxCell pxEmpty();
PxCell pxNumber(long value);
PxCell pxBytes(std::string bytes);
PxCell pxText(const std::string& utf8); // in Windows-1251
PxCell pxDate(int year, int month, int day);
PxCell pxTime(int hour, int minute, int second);

// Writes `path` (.db) and, when a column holds blobs, the .mb file beside it. Returns an error
// text, empty on success.
std::string writeParadoxTable(const std::filesystem::path& path,
                              const std::vector<PxColumn>& columns,
                              const std::vector<std::vector<PxCell>>& rows);

// The NoteBook, Archives and MelodyList tables of an earlier installation, written into `dir`
// (the fixture the upgrade tests and `mkparadox` use). Returns an error text, empty on success.
std::string writeEarlierInstallation(const std::filesystem::path& dir);

// Bytes of the fixture's pictures and melodies: `size` bytes following from `seed`.
std::string fixtureBytes(size_t size, unsigned seed);

} // namespace telmira::test
