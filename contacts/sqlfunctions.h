#pragma once

#include <QString>

#include <array>
#include <string>
#include <string_view>

struct sqlite3;

// SQL functions and the collation every connection to the tables registers:
//  - UPPER(x): upper case of every script (Cyrillic included), replacing SQLite's ASCII one;
//  - zel_like(pattern, v1, ..., vn): (v1 || ... || vn) LIKE pattern, NULL values read as empty
//    text; the same answer as the concatenation, without building it;
//  - zel_upper_like_any_order(pattern, a, b, c, d): true when UPPER of the four values joined
//    in any of their 24 orders is LIKE pattern;
//  - zel_like_any_order(pattern, a, b, c, d): the same without upper-casing the values;
//  - zel_sort_key(v1, ..., vn): a blob whose byte order is the order of the values under
//    collation ZEL, NULL first (for text that is valid UTF-8);
//  - collation ZEL: case-insensitive, Ё right after Е, then the bytes.
// LIKE here is SQLite's case-sensitive LIKE: "%" any run of characters, "_" one character.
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

} // namespace telmira::contacts
