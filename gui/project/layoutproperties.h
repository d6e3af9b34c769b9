#pragma once

#include "project/matrixlayout.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The layout properties dialog " Свойства раскладки клавиатуры": the layout's name, matrix type
// and sizes with the capacity they give, and the devices tied to its lines.
namespace telmira {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    TForm2(const layouts::MatrixLayout& layout, const layouts::Vocabulary& words,
           QWidget* parent = nullptr);
    // Applies the dialog's values to the layout; true when anything changed.
    bool Apply(layouts::MatrixLayout& layout) const;

    QLineEdit* NameEdit() const { return name_; }
    QComboBox* TypeChooser() const { return type_; }
    QSpinBox* ColumnsEdit() const { return columns_; }
    QSpinBox* RowsEdit() const { return rows_; }
    QLabel* Capacity() const { return capacity_; }
    // The device grid: per row a drop-down of the devices and one of the lines they may take.
    QTableWidget* Devices() const { return devices_; }
    QPushButton* AddDeviceButton() const { return addDevice_; }
    QPushButton* RemoveDeviceButton() const { return removeDevice_; }
    // The selected device's hint + " на" + its line.
    QLabel* DeviceHint() const { return deviceHint_; }
    // Appends a row (the first device on the first line no other row takes); false when every
    // line is taken.
    bool AddDevice();
    // The fixed lines the grid holds now.
    QList<layouts::FixedLine> FixedLines() const;

private:
    void refresh();
    void addRow(const layouts::FixedLine& fixed);
    void showHint();

    QLineEdit* name_;
    QComboBox* type_;
    QSpinBox* columns_;
    QSpinBox* rows_;
    QLabel* rowsLabel_;
    QLabel* capacity_;
    layouts::Vocabulary words_;
    QList<int> deviceLines_; // the lines a device may take: those of no column or row
    QTableWidget* devices_ = nullptr;
    QPushButton* addDevice_ = nullptr;
    QPushButton* removeDevice_ = nullptr;
    QLabel* deviceHint_ = nullptr;
};

} // namespace telmira
