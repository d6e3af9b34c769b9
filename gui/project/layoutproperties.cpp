/*
 * A dialog that edits a matrix layout's name, type, sizes and device-to-line bindings, then writes
 * them back through Apply. Each row of the device grid holds two combo boxes whose item data are
 * indices into the vocabulary's device and line lists. FixedLines rebuilds the bindings from those
 * data values. deviceLines_ is computed once in the constructor, so the lines offered to devices
 * do not follow size edits made in the dialog. refresh keeps the size controls in step with the
 * matrix type, and showHint keeps the hint label and the remove button in step with the current
 * grid row.
 */
#include "gui/project/layoutproperties.h"
#include "gui/frame/helpbrowser.h"

#include "frame/records.h"
#include "project/descriptions.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace telmira {

TForm2::TForm2(const layouts::MatrixLayout& layout, const layouts::Vocabulary& words,
               QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(layout.name, this)), type_(new QComboBox(this)),
      columns_(new QSpinBox(this)), rows_(new QSpinBox(this)),
      rowsLabel_(new QLabel(QStringLiteral("по Y:"), this)), capacity_(new QLabel(this)),
      words_(words) {
    // A device may take any line that is neither a column's nor a row's.
    layouts::MatrixLayout withoutDevices = layout;
    // Only the local copy loses its fixed lines; the layout passed in is left untouched.
    withoutDevices.fixedLines.clear();
    deviceLines_ = withoutDevices.FreeLines(words);
    setObjectName(QStringLiteral("LayoutProperties"));
    setWindowTitle(QStringLiteral(" Свойства раскладки клавиатуры"));
    installHelpKey(this, QStringLiteral("LayoutProperties"));
    type_->addItems({QStringLiteral("Стандартная"), QStringLiteral("Комбинированная")});
    // The combo index stands for the layout type: 0 is standard and 1 is combined. refresh and
    // Apply both rely on index 1 meaning packed.
    type_->setCurrentIndex(layout.type);
    // Both spin boxes start at a minimum of 1; refresh raises the columns minimum to 2 for the
    // combined type.
    columns_->setRange(1, layouts::kMaxLines);
    rows_->setRange(1, layouts::kMaxLines);
    columns_->setValue(layout.columns);
    rows_->setValue(layout.rows);
    columns_->setAccessibleName(QStringLiteral("по X:"));
    rows_->setAccessibleName(QStringLiteral("по Y:"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя раскладки:"), name_);
    form->addRow(QStringLiteral("Тип матрицы:"), type_);
    auto* sizes = new QGroupBox(QStringLiteral(" Размеры матрицы "), this);
    auto* sizeRow = new QHBoxLayout(sizes);
    sizeRow->addWidget(new QLabel(QStringLiteral("по X:"), sizes));
    sizeRow->addWidget(columns_);
    sizeRow->addWidget(rowsLabel_);
    sizeRow->addWidget(rows_);
    sizeRow->addWidget(capacity_);
    sizeRow->addStretch(1);

    auto* devices = new QGroupBox(QStringLiteral(" Функциональные устройства "), this);
    auto* deviceColumn = new QVBoxLayout(devices);
    devices_ = new QTableWidget(0, 2, devices);
    devices_->setObjectName(QStringLiteral("DeviceGrid"));
    devices_->setHorizontalHeaderLabels(
        {QStringLiteral(" Название устройства"), QStringLiteral(" Куда подключено")});
    devices_->horizontalHeader()->setStretchLastSection(true);
    devices_->setColumnWidth(0, 250);
    devices_->setSelectionBehavior(QAbstractItemView::SelectRows);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->verticalHeader()->setVisible(false);
    for (const layouts::FixedLine& f : layout.fixedLines)
        addRow(f);
    deviceColumn->addWidget(devices_);
    deviceHint_ = new QLabel(devices);
    deviceHint_->setObjectName(QStringLiteral("DeviceHint"));
    deviceHint_->setWordWrap(true);
    deviceColumn->addWidget(deviceHint_);
    auto* deviceButtons = new QHBoxLayout;
    addDevice_ = new QPushButton(QStringLiteral("Добавить устройство"), devices);
    removeDevice_ = new QPushButton(QStringLiteral("Удалить устройство"), devices);
    deviceButtons->addWidget(addDevice_);
    deviceButtons->addWidget(removeDevice_);
    deviceButtons->addStretch(1);
    deviceColumn->addLayout(deviceButtons);
    connect(addDevice_, &QPushButton::clicked, this, [this] { AddDevice(); });
    // removeRow also deletes the row's combo boxes. showHint is called directly so that the hint
    // and the remove button reflect whichever row is current afterwards, including none.
    connect(removeDevice_, &QPushButton::clicked, this, [this] {
        const int row = devices_->currentRow();
        if (row >= 0)
            devices_->removeRow(row);
        showHint();
    });
    connect(devices_, &QTableWidget::currentCellChanged, this, &TForm2::showHint);
    showHint();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(sizes);
    column->addWidget(devices);
    column->addWidget(buttons);
    // These connections are made only after the initial values are set, so loading does not
    // trigger refresh repeatedly; a single explicit refresh follows.
    connect(type_, &QComboBox::currentIndexChanged, this, &TForm2::refresh);
    connect(columns_, &QSpinBox::valueChanged, this, &TForm2::refresh);
    connect(rows_, &QSpinBox::valueChanged, this, &TForm2::refresh);
    refresh();
    resize(520, 460);
}

void TForm2::refresh() {
    const bool packed = type_->currentIndex() == 1;
    // A combined matrix needs at least 2 columns and uses no separate row count. The rows value is
    // still passed to CapacityText, which receives the type as 1 or 0.
    columns_->setMinimum(packed ? 2 : 1);
    rows_->setVisible(!packed);
    rowsLabel_->setVisible(!packed);
    capacity_->setText(layouts::CapacityText(packed ? 1 : 0, columns_->value(), rows_->value()));
}

namespace {

QString nameOf(const QStringList& list, int index) {
    // QStringList::value returns an empty string for an out-of-range index, so a bad index never
    // reads past the list.
    return FieldOf(SplitDescriptionLine(list.value(index)).record, QStringLiteral("Name"));
}

} // namespace

void TForm2::addRow(const layouts::FixedLine& fixed) {
    const int row = devices_->rowCount();
    devices_->insertRow(row);
    auto* device = new QComboBox(devices_);
    device->setAccessibleName(QStringLiteral("Название устройства"));
    for (int i = 0; i < words_.devices.size(); ++i)
        device->addItem(nameOf(words_.devices, i), i);
    // When the stored device is not in the list, findData returns -1 and max turns it into the
    // first entry.
    device->setCurrentIndex(std::max(0, device->findData(fixed.device)));
    auto* line = new QComboBox(devices_);
    line->setAccessibleName(QStringLiteral("Куда подключено"));
    QList<int> lines = deviceLines_;
    if (!lines.contains(fixed.line) && fixed.line >= 0 && fixed.line < words_.lines.size())
        lines.prepend(fixed.line);
    for (int i : lines)
        line->addItem(nameOf(words_.lines, i), i);
    line->setCurrentIndex(std::max(0, line->findData(fixed.line)));
    devices_->setCellWidget(row, 0, device);
    devices_->setCellWidget(row, 1, line);
    // The row index is looked up on each activation because removing earlier rows shifts the
    // indices. A row number captured here would go stale.
    const auto select = [this, device] {
        for (int r = 0; r < devices_->rowCount(); ++r)
            if (devices_->cellWidget(r, 0) == device)
                devices_->setCurrentCell(r, 0);
        showHint();
    };
    connect(device, &QComboBox::activated, this, select);
    connect(line, &QComboBox::activated, this, select);
}

bool TForm2::AddDevice() {
    QList<int> taken;
    for (const layouts::FixedLine& f : FixedLines())
        taken << f.line;
    for (int line : deviceLines_) {
        if (taken.contains(line))
            continue;
        addRow(layouts::FixedLine{line, 0});
        devices_->setCurrentCell(devices_->rowCount() - 1, 0);
        showHint();
        return true;
    }
    // When every line is taken, only the hint changes and the grid is left as it was.
    deviceHint_->setText(QStringLiteral("Свободных линий ввода/вывода нет!"));
    return false;
}

QList<layouts::FixedLine> TForm2::FixedLines() const {
    QList<layouts::FixedLine> out;
    for (int r = 0; r < devices_->rowCount(); ++r) {
        const auto* device = qobject_cast<QComboBox*>(devices_->cellWidget(r, 0));
        const auto* line = qobject_cast<QComboBox*>(devices_->cellWidget(r, 1));
        // A row missing a widget or with nothing selected is skipped, so the result can be shorter
        // than rowCount.
        if (!device || !line || device->currentIndex() < 0 || line->currentIndex() < 0)
            continue;
        out.append(layouts::FixedLine{line->currentData().toInt(), device->currentData().toInt()});
    }
    return out;
}

void TForm2::showHint() {
    const int row = devices_->currentRow();
    const auto* device =
        row >= 0 ? qobject_cast<QComboBox*>(devices_->cellWidget(row, 0)) : nullptr;
    const auto* line = row >= 0 ? qobject_cast<QComboBox*>(devices_->cellWidget(row, 1)) : nullptr;
    // The remove button is enabled only while a row is current.
    removeDevice_->setEnabled(device != nullptr);
    if (!device || !line) {
        deviceHint_->clear();
        return;
    }
    const QString hint =
        FieldOf(SplitDescriptionLine(words_.devices.value(device->currentData().toInt())).record,
                QStringLiteral("Hint"));
    // Only the hint's part before the first '|' is shown. For example, a hint "Светодиод|…" on
    // line "P1" gives "Светодиод на P1".
    deviceHint_->setText(hint.section(QLatin1Char('|'), 0, 0) + QStringLiteral(" на ") +
                         line->currentText());
}

bool TForm2::Apply(layouts::MatrixLayout& layout) const {
    const layouts::MatrixLayout before = layout;
    const QList<layouts::FixedLine> fixed = FixedLines();
    // Bindings are compared pairwise in order, so a reordered grid also counts as a change.
    bool devicesChanged = fixed.size() != layout.fixedLines.size();
    for (qsizetype i = 0; !devicesChanged && i < fixed.size(); ++i)
        devicesChanged = fixed[i].line != layout.fixedLines[i].line ||
                         fixed[i].device != layout.fixedLines[i].device;
    layout.fixedLines = fixed;
    // After a type change the spin box values are ignored and SetType decides the sizes. With the
    // same type, columns are always taken but rows only for type 0.
    if (type_->currentIndex() != layout.type) {
        // The lines regroup; the sizes follow the new type.
        layout.SetType(type_->currentIndex());
    } else {
        layout.columns = columns_->value();
        if (layout.type == 0)
            layout.rows = rows_->value();
    }
    layout.name = name_->text();
    // Rebuild runs after every field is set. The result then compares the layout with the copy
    // taken at the start of Apply.
    layout.Rebuild();
    return devicesChanged || layout.name != before.name || layout.type != before.type ||
           layout.columns != before.columns || layout.rows != before.rows;
}

} // namespace telmira
