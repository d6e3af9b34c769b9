#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <string>
#include <string_view>

struct sqlite3;

// SQL functions and the collation zel's connection to the tables registers:
//  - zel_upper(x): upper case of every script (Cyrillic included), where SQLite's UPPER folds
//    ASCII only (SQLite's own stays as it is, so an expression any program computes gives the
//    same value in zel);
//  - zel_like(pattern, v1, ..., vn): (v1 || ... || vn) LIKE pattern, NULL values read as empty
//    text; the same answer as the concatenation, without building it;
//  - zel_upper_like_any_order(pattern, a, b, c, d): true when zel_upper of the four values joined
//    in any of their 24 orders is LIKE pattern;
//  - zel_like_any_order(pattern, a, b, c, d): the same without upper-casing the values;
//  - collation ZEL: case-insensitive, Ё right after Е, then the bytes.
// LIKE here is SQLite's case-sensitive LIKE: "%" any run of characters, "_" one character.
// They serve zel's own queries only: nothing stored in the file (trigger, index, view, CHECK)
// calls them, so any SQLite program reads and writes the tables.
namespace telmira::contacts {

void RegisterZelFunctions(sqlite3* db);

QString ZelUpper(const QString& text);
int ZelCompare(const QString& a, const QString& b);
bool ZelLike(const QString& pattern, const QString& text);

// The same comparisons on text decoded once into code points (what a search that keeps its
// rows in memory compares): the text of a QString, LIKE, and the LIKE of the four values
// joined in any order, as zel_like_any_order has it.
std::u32string ZelCodePoints(const QString& text);
bool ZelLikeCodePoints(std::u32string_view pattern, std::u32string_view text);
bool ZelLikeAnyOrder(std::u32string_view pattern, const std::array<std::u32string_view, 4>& parts);
// zel_upper of a text as code points.
std::u32string ZelUpperCodePoints(const QString& text);
// Appends to `key` bytes whose order (memcmp, shorter first) is the order of ORDER BY
// value COLLATE ZEL: NULL first, then numbers, texts under the collation, blobs. Keys of
// several values appended one after the other order as the values in turn.
void AppendZelSortKey(std::string& key, const QVariant& value);

} // namespace telmira::contacts
