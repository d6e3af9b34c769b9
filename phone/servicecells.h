#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The phone book's service-area cells as the alarm list edits them in its second mode: item 24
// carries a cell (its index, then the value in counted digit form); a cell is written with a
// data-block write ($A4, the index, $00, $00, the value in counted digit form).
namespace telmira::phone {

struct ServiceCell {
    int index = 0;
    QString value;
};

// The cell of an item 24; no value for an item without data.
std::optional<ServiceCell> serviceCellFromItem(const QByteArray& data);
// The parameters of the write command (command 32) of cell `index` (0-255; no value beyond).
std::optional<QByteArray> serviceCellWriteParameters(int index, const QString& value);

} // namespace telmira::phone
