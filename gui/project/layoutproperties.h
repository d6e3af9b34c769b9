#pragma once

#include "project/matrixlayout.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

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

private:
    void refresh();

    QLineEdit* name_;
    QComboBox* type_;
    QSpinBox* columns_;
    QSpinBox* rows_;
    QLabel* rowsLabel_;
    QLabel* capacity_;
};

} // namespace telmira
