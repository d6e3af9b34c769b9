#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>

class QLineEdit;
class QListWidget;

// The drop-down of a country or city code field: the typed text above the list of
// "Name (Code)" lines. Typing a digit switches the list to "Code (Name)" lines, any other
// character back to "Name (Code)"; the typed text selects the first line it begins. Enter takes
// the chosen line (the typed text when no line begins with it) and closes, Escape closes without
// a change, a click takes the clicked line.
namespace telmira::contacts {

class TCodeChooser : public QFrame {
    Q_OBJECT
public:
    // `nameFirst` and `codeFirst` are the same rows in the two forms. The list starts on the
    // row whose code is `current`; when no row has it, in code-first form with `current` typed.
    // `chosen` gets the code taken on closing (empty when the text holds no integer).
    TCodeChooser(QStringList nameFirst, QStringList codeFirst, const QString& current,
                 std::function<void(const QString& code)> chosen, QWidget* parent = nullptr);

    QLineEdit* Typed() const { return typed_; }
    QListWidget* List() const { return list_; }
    bool CodeFirst() const { return codeFirst_; }
    // Sets the typed text as if it had been typed.
    void SetTyped(const QString& text);
    // Takes the chosen line or the typed text, as Enter does.
    void Choose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setForm(bool codeFirst);
    void typedChanged(const QString& text);

    QStringList nameLines_;
    QStringList codeLines_;
    std::function<void(const QString&)> chosen_;
    QLineEdit* typed_ = nullptr;
    QListWidget* list_ = nullptr;
    bool codeFirst_ = false;
    bool done_ = false;
};

} // namespace telmira::contacts
