#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLineEdit;
class QListWidget;

// The questions the melody tab asks: file dialogs, its own small dialogs and message boxes.
// `MelodyDialogs` answers them with windows over the main window; tests answer them directly.
namespace telmira::melodies {

struct AddMelodyChoice {
    QString name;
    int section = 0; // 0 melodies, 1 patterns
};

struct NewSetChoice {
    QString name;
    int basis = 0; // 0 "Новый набор мелодий", i >= 1 the i-th template set
};

class MelodyTabUi {
public:
    virtual ~MelodyTabUi();
    virtual std::optional<QString> ChooseMelodyFile(const QString& folder,
                                                    const QString& preset) = 0;
    virtual std::optional<AddMelodyChoice> AskAddMelody(const QString& path, bool allowPatterns,
                                                        bool startOnPatterns) = 0;
    virtual bool Confirm(const QString& text, const QString& caption) = 0;
    virtual void ShowError(const QString& text, const QString& caption) = 0;
    virtual std::optional<NewSetChoice> AskNewSet(const QStringList& templates) = 0;
    // The index into `sets`.
    virtual std::optional<int> AskRestoreTarget(const QStringList& sets) = 0;
    virtual std::optional<int> AskProjectSet(const QStringList& sets, int preselected) = 0;
    virtual std::optional<QString> ChooseSaveFile(const QString& folder, const QString& proposed,
                                                  const QString& filter) = 0;
    virtual std::optional<QString> ChooseRomFile(const QString& folder, const QString& preset) = 0;
};

class MelodyDialogs : public MelodyTabUi {
public:
    explicit MelodyDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<QString> ChooseMelodyFile(const QString& folder, const QString& preset) override;
    std::optional<AddMelodyChoice> AskAddMelody(const QString& path, bool allowPatterns,
                                                bool startOnPatterns) override;
    bool Confirm(const QString& text, const QString& caption) override;
    void ShowError(const QString& text, const QString& caption) override;
    std::optional<NewSetChoice> AskNewSet(const QStringList& templates) override;
    std::optional<int> AskRestoreTarget(const QStringList& sets) override;
    std::optional<int> AskProjectSet(const QStringList& sets, int preselected) override;
    std::optional<QString> ChooseSaveFile(const QString& folder, const QString& proposed,
                                          const QString& filter) override;
    std::optional<QString> ChooseRomFile(const QString& folder, const QString& preset) override;

private:
    QWidget* parent_;
};

// " Добавить мелодию в набор": the file, the name in the set and the section.
class AddMelodyDialog : public QDialog {
    Q_OBJECT
public:
    AddMelodyDialog(const QString& path, bool allowPatterns, bool startOnPatterns,
                    QWidget* parent = nullptr);
    AddMelodyChoice Choice() const;
    QLineEdit* NameField() const { return name_; }
    QComboBox* SectionList() const { return section_; }
    // The path as the dialog shows it: ".." + the last 47 characters when longer.
    static QString ShownPath(const QString& path);

private:
    QLineEdit* name_;
    QComboBox* section_;
};

// " Создание набора мелодий": the name and the basis.
class NewSetDialog : public QDialog {
    Q_OBJECT
public:
    NewSetDialog(const QStringList& templates, QWidget* parent = nullptr);
    NewSetChoice Choice() const;
    QLineEdit* NameField() const { return name_; }
    QComboBox* BasisList() const { return basis_; }

private:
    QLineEdit* name_;
    QComboBox* basis_;
};

// A list of sets to choose from (" Восстановление мелодии", " Выберите набор мелодий").
class SetChoiceDialog : public QDialog {
    Q_OBJECT
public:
    SetChoiceDialog(const QString& title, const QString& label, const QStringList& sets,
                    int preselected, const QString& okText, QWidget* parent = nullptr);
    int Chosen() const;
    QListWidget* List() const { return list_; }

private:
    QListWidget* list_;
};

} // namespace telmira::melodies
