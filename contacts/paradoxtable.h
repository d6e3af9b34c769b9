#pragma once

#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

// Reading the Paradox tables of an earlier installation (a .db file with its .mb blob file)
// through pxlib. The field values are decoded here from the record bytes, since pxlib's own
// conversions lose data: empty numbers, dates and times come back as -2147483648, memos are not
// converted from the table's code page, graphics lose their last 8 bytes, and attaching the blob
// file overruns a stack buffer. Blob and memo data are therefore read from the .mb file directly.
namespace telmira::contacts {

struct ParadoxField {
    QString name;
    int type = 0;   // pxlib's field type (pxfAlpha, pxfShort, ...)
    int length = 0; // bytes in the record
};

// An empty field reads as an invalid QVariant. Otherwise: text (alpha, memo) as QString,
// short, long and autoincrement as qint64, logical as bool, date as QDate, time as QTime,
// number and currency as double, blob, graphic, binary and bytes fields as QByteArray.
struct ParadoxTable {
    std::vector<ParadoxField> fields;
    std::vector<QVariantList> rows;
    int codePage = 0;

    int fieldIndex(const QString& name) const; // case-insensitive; -1 when absent
};

// Reads the whole table `dbPath`; its blob file is the file beside it with the extension
// ".mb" (any letter case). Text is decoded from Windows-1251 (the code page of the tables of
// the earlier installation) unless the table names another code page it can be decoded from.
// No value when the table cannot be read; `error` says why.
std::optional<ParadoxTable> ReadParadoxTable(const QString& dbPath, QString& error);

} // namespace telmira::contacts
