#include "gui/project/layoutproperties.h"
#include "gui/frame/helpbrowser.h"

#include "frame/records.h"
#include "project/descriptions.h"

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
      rowsLabel_(new QLabel(QStringLiteral("по Y:"), this)), capacity_(new QLabel(this)) {
    setObjectName(QStringLiteral("LayoutProperties"));
    setWindowTitle(QStringLiteral(" Свойства раскладки клавиатуры"));
    installHelpKey(this, QStringLiteral("LayoutProperties"));
    type_->addItems({QStringLiteral("Стандартная"), QStringLiteral("Комбинированная")});
    type_->setCurrentIndex(layout.type);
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
    auto* grid = new QTableWidget(static_cast<int>(layout.fixedLines.size()), 2, devices);
    grid->setHorizontalHeaderLabels(
        {QStringLiteral(" Название устройства"), QStringLiteral(" Куда подключено")});
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < layout.fixedLines.size(); ++row) {
        const layouts::FixedLine& f = layout.fixedLines[row];
        grid->setItem(
            row, 0,
            new QTableWidgetItem(FieldOf(SplitDescriptionLine(words.devices.value(f.device)).record,
                                         QStringLiteral("Name"))));
        grid->setItem(
            row, 1,
            new QTableWidgetItem(FieldOf(SplitDescriptionLine(words.lines.value(f.line)).record,
                                         QStringLiteral("Name"))));
    }
    grid->resizeColumnToContents(0);
    deviceColumn->addWidget(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(sizes);
    column->addWidget(devices);
    column->addWidget(buttons);
    connect(type_, &QComboBox::currentIndexChanged, this, &TForm2::refresh);
    connect(columns_, &QSpinBox::valueChanged, this, &TForm2::refresh);
    connect(rows_, &QSpinBox::valueChanged, this, &TForm2::refresh);
    refresh();
    resize(460, 420);
}

void TForm2::refresh() {
    const bool packed = type_->currentIndex() == 1;
    columns_->setMinimum(packed ? 2 : 1);
    rows_->setVisible(!packed);
    rowsLabel_->setVisible(!packed);
    capacity_->setText(layouts::CapacityText(packed ? 1 : 0, columns_->value(), rows_->value()));
}

bool TForm2::Apply(layouts::MatrixLayout& layout) const {
    const layouts::MatrixLayout before = layout;
    if (type_->currentIndex() != layout.type) {
        // The lines regroup; the sizes follow the new type.
        layout.SetType(type_->currentIndex());
    } else {
        layout.columns = columns_->value();
        if (layout.type == 0)
            layout.rows = rows_->value();
    }
    layout.name = name_->text();
    layout.Rebuild();
    return layout.name != before.name || layout.type != before.type ||
           layout.columns != before.columns || layout.rows != before.rows;
}

} // namespace telmira
