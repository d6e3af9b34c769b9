#pragma once

#include "link/commandrecord.h"
#include "project/varstringmodel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The page machine of the variable pages without widgets: the lines built from the description
// records, their shown values, stored values and marks, the current line and the moves between
// lines, the preset-variable editor's writes into the project's DefaultValues, and everything
// the pages exchange with the phone (the reads they queue, the replies that fill them, the
// writes of the settings pages).
namespace telmira::pages {

// Which page the machine drives: it decides the `Name` towards the phone and where values go.
enum class PageKind {
    Presets,       // the preset-variable editor: values into the project, Name 2
    PhoneSettings, // the phone settings page, Name 3
    AutoSettings,  // the answering-machine settings page, Name 10
};

struct LineState {
    VarRecord record;
    QString shown;    // what the control holds (see varstringmodel.h)
    QString stored;   // as last loaded, saved or received
    QString lastSent; // settings pages: as last written to or received from the phone
    ValueCheck check;
};

class VarListModel {
public:
    explicit VarListModel(PageKind kind = PageKind::Presets);

    PageKind Kind() const { return kind_; }
    bool IsSettingsPage() const { return kind_ != PageKind::Presets; }

    // The preset-variable editor writes each checked value here (identifier, project value).
    void SetProjectWriter(std::function<void(const QString&, const QString&)> writer) {
        writer_ = std::move(writer);
    }
    // Called when a line becomes changed and the page is not changed yet.
    void SetChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    // While false (tools opened or closed as a group) value checks are skipped.
    void SetChecksEnabled(bool enabled) { checksEnabled_ = enabled; }
    void SetPageChanged(bool changed) { pageChanged_ = changed; }
    bool PageChanged() const { return pageChanged_; }

    // Builds the lines from the description records ("identifier=record"); `values` are the
    // project's "identifier=value" lines (empty: every line takes its record's Value). Each line
    // gets its value check.
    void Build(const QStringList& records, const QStringList& values,
               const QList<MelodyItem>& melodies);
    const QList<MelodyItem>& Melodies() const { return melodies_; }
    // The project's melody set changed: the melody lines take the new choices, each keeps the
    // melody of its value (the first one when the set has none such) and is checked again.
    // Returns the melody lines.
    QList<int> SetMelodies(const QList<MelodyItem>& melodies);

    int Count() const { return static_cast<int>(lines_.size()); }
    const LineState& Line(int index) const { return lines_.at(index); }
    // The line of an identifier; -1 when none.
    int IndexOf(const QString& id) const;

    // The control's content changed (or is to be checked again): runs the value check, marks
    // the line and (preset-variable editor) writes the value into the project.
    const ValueCheck& SetShown(int index, const QString& shown);
    const ValueCheck& Recheck(int index);
    // Ctrl+Z: the stored value back into the control, then the value check.
    const ValueCheck& Undo(int index);
    // After a save: every stored value becomes the control's value, all lines unchanged.
    void CommitAll();

    // --- current line and moves ---
    int Current() const { return current_; }
    void SetCurrent(int index) { current_ = index; }
    // A remembered current line that is not a line with a value falls back to the first one;
    // -1 when the page has none.
    int ValidCurrent(int remembered) const;
    bool Selectable(int index) const;
    int First() const;
    int Last() const;
    // The next/previous selectable line; `index` itself when there is none.
    int Next(int index) const;
    int Previous(int index) const;
    // Page Up/Down by `page` lines, moved past delimiters, bounded by the first/last line.
    int PageUp(int index, int page) const;
    int PageDown(int index, int page) const;

    // --- the phone ---
    // The page's `Name` towards the phone.
    int ReplyName() const;
    // The reads UpdateVars queues (the settings read of the phone page is followed by the
    // service-area read).
    QList<link::CommandRecord> ReadCommands(int featureLevel) const;
    // Whether a settings read already waits: the queue's last record has Command 4.
    static bool ReadWaiting(const QStringList& queue);

    // Writes for a line on an event of its control (settings pages). Updates the flag buffer
    // and the line's last sent value; empty when nothing is to be sent. With `send` false (link
    // down, a read outstanding) only the flag buffer follows the value.
    enum class Event { Enter, Change, Exit };
    QList<link::CommandRecord> WritesFor(int index, Event event, bool send = true);
    // The play and stop commands of a line with a play button.
    link::CommandRecord PlayCommand(int index) const;
    static link::CommandRecord StopCommand();

    // A reply buffer (its three trailing bytes removed): fills the lines block by block.
    struct ReplyOutcome {
        QList<int> filled;    // lines that received a value
        bool noRoom = false;  // block 31
        int continuation = 0; // armed service-area/alarm index
        int continuationCommand = 0;
        // Service-area cells for an open service-area editor (cell, text).
        QList<std::pair<int, QString>> serviceCells;
        QList<QByteArray> alarms; // block 27 data for an open alarm editor
    };
    ReplyOutcome CommandReply(const QByteArray& buffer, bool serviceEditorOpen, int serviceRows,
                              bool alarmEditorOpen);
    // A value from the phone for one line: as building shows it, then the value check; a
    // settings page first takes it as stored and last sent value.
    void ValueFromPhone(int index, const QString& text);

    const QByteArray& FlagBuffer() const { return flags_; }
    bool HasFlagBuffer() const { return hasFlags_; }

private:
    void writeProject(int index);

    PageKind kind_;
    QList<LineState> lines_;
    QList<MelodyItem> melodies_;
    std::function<void(const QString&, const QString&)> writer_;
    std::function<void()> changed_;
    bool checksEnabled_ = true;
    bool pageChanged_ = false;
    int current_ = -1;
    QByteArray flags_;
    bool hasFlags_ = false;
};

// A reply buffer as blocks: type, length, data; a block that runs past the end is cut to what
// is there.
struct ReplyBlock {
    int type = 0;
    QByteArray data;
};
QList<ReplyBlock> ReplyBlocks(const QByteArray& buffer);

// The ROM digit-string form of block 7 (packed digits without count byte, first digit in the
// low nibble, a last high nibble $B for an odd count) as text.
QString PackedDigits(const QByteArray& bytes);

// The service-area cell write (Command 32, $A4, cell, 0, 0, counted digits).
link::CommandRecord ServiceCellWrite(int name, int cell, const QString& text);

} // namespace telmira::pages
