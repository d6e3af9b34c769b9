// Fuzz entry point: record grid layout strings, one a line (UTF-8), parsed and composed over a
// record whose every named field holds text, at two panel widths, current and not.
#include "contacts/gridcompose.h"
#include "contacts/gridlayout.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace telmira::contacts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList strings =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
            .split(QLatin1Char('\n'));
    const GridLayout layout = GridLayout::parse(strings);
    Record record;
    for (const LineLayout& line : layout.lines)
        for (const QString& field : {line.name, line.name1, line.label, line.checkedFieldName,
                                     line.delimiter, line.pictureIndex})
            if (!field.isEmpty())
                record.insert(field, QStringLiteral("Иван 8 495 123-45-67 ") + field);
    RecordHeight(layout, record);
    layout.rowHeight();
    layout.largestYShift();
    layout.largestMinRecordHeight();
    const TextWidthFn width = [](const QString& text, const TextStyle& style) {
        return static_cast<int>(text.size()) * (style.bold ? 8 : 7);
    };
    for (const int panel : {0, 170}) {
        RecordState state;
        state.panelWidth = panel;
        state.current = panel != 0;
        state.focused = panel != 0;
        ComposeRecord(layout, record, state, width);
    }
    for (const LineLayout& line : layout.lines)
        HighlightRanges(LineMainText(line, record), line.select);
    return 0;
}
