#pragma once

#include <QString>

class QWidget;

// The tools window of phone mode (`OpenInstrumentWindow`): a modal window that borrows the main
// window's tab area to show one tool (an archive, the phone book, the phone settings, the
// answering-machine settings or the city directory) and gives it back when it closes.
namespace telmira {

class TMainForm;

struct InstrumentKey {
    const char* key;     // the panel's button name, "Vocabulary", "Lost", "IncomingOutgoing"
    const char* tool;    // the tool's name in the tool table
    int archiveFilter;   // the archive's type filter, −1 for other tools
    const char* caption; // the window's caption
    int width, height;
};
// The key's row, nullptr for an unknown key.
const InstrumentKey* FindInstrumentKey(const QString& key);

// Shows the tools window for `key` over `panel` (may be null) and returns when it closes. False
// when the key is unknown or this build cannot open the tool.
bool OpenInstrumentWindow(TMainForm& form, const QString& key, QWidget* panel);

} // namespace telmira
