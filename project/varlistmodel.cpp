/*
 * Holds the lines of one variable page (preset variables, phone settings or auto settings), each
 * pairing a parsed VarRecord with its stored value, shown text, last check and last sent value.
 * Build fills the lines from the records and the project's values. SetShown, Undo, CommitAll and
 * ValueFromPhone all end in Recheck; on the preset page, Recheck reports the first change and
 * writes each checked value back through writer_. For the phone, WritesFor turns edits into
 * command records and CommandReply spreads reply blocks over the lines. The navigation helpers
 * skip delimiter lines.
 */
#include "project/varlistmodel.h"

#include "base/linkvocabulary.h"
#include "link/numbercodes.h"

#include <cstdint>
#include <utility>

namespace telmira::pages {

namespace {

// 5 gives "05"; values above 99 keep all their digits (123 gives "123").
QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Keeps the low eight bits: 0x1A4 gives 0xA4, -1 gives 0xFF.
char byteOf(int value) {
    return static_cast<char>(value & 0xFF);
}

link::CommandRecord record(int name, int command, QByteArray parameters = {}) {
    link::CommandRecord r;
    r.name = name;
    r.command = command;
    r.parameters = std::move(parameters);
    return r;
}

} // namespace

// Each block is a type byte, a length byte, then that many data bytes; 08 02 AA BB gives type 8
// with data AA BB, and the next block starts 4 bytes on. A single trailing byte is ignored, and a
// length past the end yields whatever data remains.
QList<ReplyBlock> ReplyBlocks(const QByteArray& buffer) {
    QList<ReplyBlock> blocks;
    qsizetype at = 0;
    while (at + 1 < buffer.size()) {
        ReplyBlock block;
        block.type = static_cast<std::uint8_t>(buffer[at]);
        const int length = static_cast<std::uint8_t>(buffer[at + 1]);
        block.data = buffer.mid(at + 2, length);
        blocks.append(block);
        at += 2 + length;
    }
    return blocks;
}

// Two digits per byte, low nibble first: 21 B3 gives the codes 1, 2, 3, because a high nibble of
// 0x0B in the last byte is not written.
QString PackedDigits(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        text += link::numberCodeToChar(b & 0x0F);
        const int high = b >> 4;
        if (i + 1 == bytes.size() && high == 0x0B)
            break;
        text += link::numberCodeToChar(high);
    }
    return text;
}

// Parameters are 0xA4, the cell, two zero bytes, then the digits in counted form.
link::CommandRecord ServiceCellWrite(int name, int cell, const QString& text) {
    QByteArray p;
    p.append(byteOf(0xA4));
    p.append(byteOf(cell));
    p.append('\0');
    p.append('\0');
    p.append(link::encodeCountedDigits(text));
    return record(name, link::kWriteBlock, p);
}

VarListModel::VarListModel(PageKind kind) : kind_(kind) {}

// A project entry matches on the text before its first '='; entries starting with '=' never match.
// A missing or empty project value falls back to the record's own value.
void VarListModel::Build(const QStringList& records, const QStringList& values,
                         const QList<MelodyItem>& melodies) {
    lines_.clear();
    melodies_ = melodies;
    current_ = -1;
    for (const QString& line : records) {
        LineState state;
        state.record = ParseVarRecord(line);
        QString value;
        bool found = false;
        for (const QString& v : values) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            if (eq > 0 && v.left(eq) == state.record.id) {
                value = ValueFromProject(state.record, v.mid(eq + 1));
                found = true;
                break;
            }
        }
        if (!found || value.isEmpty())
            value = state.record.value;
        state.stored = value;
        state.shown = BuildShown(state.record, value, melodies_);
        lines_.append(state);
        Recheck(static_cast<int>(lines_.size()) - 1);
    }
}

// Returns every melody-list line's index, whether or not its text changed; the old set is kept
// only to tell untouched lines apart.
QList<int> VarListModel::SetMelodies(const QList<MelodyItem>& melodies) {
    const QList<MelodyItem> old = std::exchange(melodies_, melodies);
    QList<int> changed;
    for (int i = 0; i < Count(); ++i) {
        LineState& line = lines_[i];
        if (line.record.kind != LineKind::MelodyList)
            continue;
        // A line the user has not touched takes its stored value again (the old set may not
        // have had that melody); a chosen melody stays chosen.
        const bool untouched = line.shown == BuildShown(line.record, line.stored, old);
        line.shown = BuildShown(line.record, untouched ? line.stored : line.shown, melodies_);
        Recheck(i);
        changed << i;
    }
    return changed;
}

int VarListModel::IndexOf(const QString& id) const {
    for (int i = 0; i < Count(); ++i)
        if (lines_[i].record.id == id)
            return i;
    return -1;
}

// The index must be a valid line; it is not checked here.
const ValueCheck& VarListModel::SetShown(int index, const QString& shown) {
    lines_[index].shown = shown;
    return Recheck(index);
}

// With checks disabled, or on a line without a value, the earlier check is returned and nothing is
// written. changed_ fires only once per page until CommitAll clears pageChanged_; on the preset
// page, every recheck writes to the project, changed or not.
const ValueCheck& VarListModel::Recheck(int index) {
    LineState& line = lines_[index];
    if (!checksEnabled_ || !HasValue(line.record))
        return line.check;
    line.check = CheckValue(line.record, line.shown, line.stored);
    if (line.check.changed && kind_ == PageKind::Presets && !pageChanged_) {
        pageChanged_ = true;
        if (changed_)
            changed_();
    }
    if (kind_ == PageKind::Presets)
        writeProject(index);
    return line.check;
}

void VarListModel::writeProject(int index) {
    const LineState& line = lines_[index];
    if (writer_)
        writer_(line.record.id, ProjectValue(line.record, line.check.valueText));
}

// Shown text goes back to what the stored value shows with the current melody set.
const ValueCheck& VarListModel::Undo(int index) {
    LineState& line = lines_[index];
    line.shown = UndoShown(line.record, line.stored, melodies_);
    return Recheck(index);
}

// Stored values take the shown ones, so the following rechecks see no change; pageChanged_ is
// cleared first so the next edit reports again.
void VarListModel::CommitAll() {
    pageChanged_ = false;
    for (int i = 0; i < Count(); ++i) {
        LineState& line = lines_[i];
        if (!HasValue(line.record))
            continue;
        line.stored = StoredFromShown(line.record, line.shown);
        Recheck(i);
    }
}

bool VarListModel::Selectable(int index) const {
    return index >= 0 && index < Count() && !IsDelimiter(lines_[index].record);
}

int VarListModel::First() const {
    for (int i = 0; i < Count(); ++i)
        if (Selectable(i))
            return i;
    return -1;
}

int VarListModel::Last() const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Selectable(i))
            return i;
    return -1;
}

// Gives -1 when no line is selectable.
int VarListModel::ValidCurrent(int remembered) const {
    return Selectable(remembered) ? remembered : First();
}

// Next and Previous stay on `index` when no selectable line lies that way.
int VarListModel::Next(int index) const {
    for (int i = index + 1; i < Count(); ++i)
        if (Selectable(i))
            return i;
    return index;
}

int VarListModel::Previous(int index) const {
    for (int i = index - 1; i >= 0; --i)
        if (Selectable(i))
            return i;
    return index;
}

int VarListModel::PageUp(int index, int page) const {
    int target = index - std::max(page, 1);
    while (target > 0 && !Selectable(target))
        --target;
    return target <= 0 || !Selectable(target) ? First() : target;
}

// Running past the end gives Last().
int VarListModel::PageDown(int index, int page) const {
    int target = index + std::max(page, 1);
    while (target < Count() && !Selectable(target))
        ++target;
    return target >= Count() ? Last() : target;
}

int VarListModel::ReplyName() const {
    switch (kind_) {
    case PageKind::Presets:
        return link::kNameVariablesTool;
    case PageKind::PhoneSettings:
        return link::kNamePhoneSettingsTool;
    case PageKind::AutoSettings:
        return link::kNameAutoSettingsTool;
    }
    // Reached only for a kind outside the three cases.
    return link::kNamePhoneSettingsTool;
}

QList<link::CommandRecord> VarListModel::ReadCommands(int featureLevel) const {
    switch (kind_) {
    case PageKind::Presets:
        return {record(link::kNameVariablesTool, link::kReadPresetVariables),
                record(link::kNameVariablesTool, link::kReadPresetVariablesMore)};
    case PageKind::PhoneSettings:
        return {record(link::kNamePhoneSettingsTool, link::kReadSettings),
                record(link::kNamePhoneSettingsTool, link::kReadServiceArea,
                       QByteArray(1, featureLevel != 0 ? '\x02' : '\x00'))};
    case PageKind::AutoSettings:
        return {record(link::kNameAutoSettingsTool, link::kReadSettings)};
    }
    return {};
}

// True only when the last queued entry parses as a record whose command is kReadSettings.
bool VarListModel::ReadWaiting(const QStringList& queue) {
    if (queue.isEmpty())
        return false;
    const std::optional<link::CommandRecord> last = link::parseCommandRecord(queue.last());
    return last && last->command == link::kReadSettings;
}

QList<link::CommandRecord> VarListModel::WritesFor(int index, Event event, bool send) {
    QList<link::CommandRecord> writes;
    LineState& line = lines_[index];
    const VarRecord& r = line.record;
    const QString& value = line.check.valueText;
    const int n = r.number;

    // The local flag bytes follow bit edits (not on leaving a line) once a flag block has arrived;
    // values other than "1" or "0" leave the byte as it is.
    if (r.lineClass == kClassBit && event != Event::Exit && hasFlags_ && n < flags_.size()) {
        if (value == QLatin1String("1"))
            flags_[n] = byteOf(static_cast<std::uint8_t>(flags_[n]) | r.bitMask);
        else if (value == QLatin1String("0"))
            flags_[n] = byteOf(static_cast<std::uint8_t>(flags_[n]) & ~r.bitMask);
    }

    if (!send)
        return writes;
    bool sends = false;
    switch (event) {
    case Event::Enter:
        sends = r.lineClass == kClassBit;
        break;
    case Event::Change:
        sends =
            r.lineClass == kClassBit || r.lineClass == kClassByte99 || r.lineClass == kClassByteFF;
        break;
    case Event::Exit:
        sends = r.lineClass == kClassTime || r.lineClass == kClassByte99 ||
                (r.lineClass == kClassDigits && n >= 100);
        break;
    }
    // A value equal to the one last sent is not sent again, so byte lines, which send on both
    // change and exit, go out once. An empty value is sent only for digit lines.
    if (!sends || value == line.lastSent)
        return writes;
    if (value.isEmpty() && r.lineClass != kClassDigits)
        return writes;

    switch (r.lineClass) {
    case kClassBit: {
        const bool on = value == QLatin1String("1");
        QByteArray p;
        // Variable 3 with mask 0x04 switched on gives 83 04; switched off gives 03 FB.
        p.append(byteOf((n & 0x7F) | (on ? 0x80 : 0)));
        p.append(byteOf(on ? r.bitMask : r.bitMask ^ 0xFF));
        writes.append(record(link::kNamePhoneSettingsTool, link::kWriteBitVariable, p));
        break;
    }
    case kClassByte99:
    case kClassByteFF: {
        QByteArray p;
        p.append(byteOf(r.lineClass == kClassByteFF ? n | 0x80 : n));
        // A value that is not a whole number is sent as 0.
        p.append(byteOf(WholeNumber(value).value_or(0)));
        writes.append(record(link::kNamePhoneSettingsTool, link::kWriteVariable, p));
        break;
    }
    case kClassTime: {
        // "0730" writes 7 to variable n and 30 to variable n+1.
        const int hours = WholeNumber(value.mid(0, 2).trimmed()).value_or(0);
        const int minutes = WholeNumber(value.mid(2, 2).trimmed()).value_or(0);
        for (const auto& [variable, byte] : {std::pair{n, hours}, std::pair{n + 1, minutes}}) {
            QByteArray p;
            p.append(byteOf(variable));
            p.append(byteOf(byte));
            writes.append(record(link::kNamePhoneSettingsTool, link::kWriteVariable, p));
        }
        break;
    }
    case kClassDigits:
        writes.append(ServiceCellWrite(link::kNamePhoneSettingsTool, n - 100, value));
        break;
    default:
        break;
    }
    // lastSent moves only when a write was actually produced.
    if (!writes.isEmpty())
        line.lastSent = value;
    return writes;
}

link::CommandRecord VarListModel::PlayCommand(int index) const {
    // A value that is not a whole number plays melody 0; only the low eight bits are sent.
    const int melody = WholeNumber(lines_[index].check.valueText).value_or(0);
    return record(link::kNamePhoneSettingsTool, link::kPlayMelody, QByteArray(1, byteOf(melody)));
}

link::CommandRecord VarListModel::StopCommand() {
    return record(link::kNamePhoneSettingsTool, link::kStop);
}

void VarListModel::ValueFromPhone(int index, const QString& text) {
    LineState& line = lines_[index];
    line.shown = ReplyShown(line.record, text, melodies_);
    // On the preset page only the shown text changes; stored keeps the project's value, so the
    // phone's value counts as a change against it.
    if (IsSettingsPage()) {
        // Kept as the control shows it (a mask may hold fewer characters than the phone sent),
        // so the phone's own value is neither marked changed nor sent back.
        line.stored = StoredFromShown(line.record, line.shown);
        line.lastSent = CheckValue(line.record, line.shown, line.stored).valueText;
    }
    Recheck(index);
}

VarListModel::ReplyOutcome VarListModel::CommandReply(const QByteArray& buffer,
                                                      bool serviceEditorOpen, int serviceRows,
                                                      bool alarmEditorOpen) {
    ReplyOutcome out;
    const auto fill = [&](int index, const QString& text) {
        ValueFromPhone(index, text);
        out.filled.append(index);
    };
    // continuation and continuationCommand are overwritten by each block that sets them, so the
    // last such block in the buffer wins.
    for (const ReplyBlock& block : ReplyBlocks(buffer)) {
        const QByteArray& d = block.data;
        const auto at = [&d](int i) { return static_cast<int>(static_cast<std::uint8_t>(d[i])); };
        switch (block.type) {
        case 2:
        case 4:
            for (int i = 0; i < Count(); ++i) {
                const VarRecord& r = lines_[i].record;
                const int n = r.number;
                if (block.type == 2 && r.lineClass == kClassByteFF && n < d.size())
                    fill(i, QString::number(at(n)));
                else if (block.type == 4 && r.lineClass == kClassByte99 && n < d.size())
                    fill(i, QString::number(at(n)));
                else if (block.type == 4 && r.lineClass == kClassTime && n + 1 < d.size())
                    fill(i, twoDigits(at(n)) + twoDigits(at(n + 1)));
            }
            break;
        case 7:
            if (!d.isEmpty()) {
                for (int i = 0; i < Count(); ++i) {
                    const VarRecord& r = lines_[i].record;
                    // Only the first digit line whose number equals the block's first byte is
                    // filled.
                    if (r.lineClass == kClassDigits && r.number == at(0)) {
                        fill(i, PackedDigits(d.mid(1)));
                        break;
                    }
                }
            }
            break;
        case 8:
            flags_ = d;
            hasFlags_ = true;
            for (int i = 0; i < Count(); ++i) {
                const VarRecord& r = lines_[i].record;
                if (r.lineClass == kClassBit && r.number < d.size())
                    fill(i, (at(r.number) & r.bitMask) ? QStringLiteral("1") : QStringLiteral("0"));
            }
            break;
        case 24: {
            if (d.isEmpty())
                break;
            const int cell = at(0);
            const QString text = link::decodeCountedDigits(d.mid(1));
            // With the service editor open, cells go to it instead of the lines; a cell at or past
            // serviceRows is dropped and sets no continuation.
            if (serviceEditorOpen) {
                if (cell < serviceRows) {
                    out.serviceCells.append({cell, text});
                    out.continuation = cell;
                    out.continuationCommand = link::kReadServiceArea;
                }
                break;
            }
            for (int i = 0; i < Count(); ++i) {
                const VarRecord& r = lines_[i].record;
                if (r.lineClass == kClassDigits && r.number == cell + 100)
                    fill(i, text);
            }
            out.continuation = cell;
            out.continuationCommand = link::kReadServiceArea;
            break;
        }
        case 27:
            // Alarm data needs more than five bytes; byte 5 becomes the continuation.
            if (alarmEditorOpen && d.size() > 5) {
                out.alarms.append(d);
                out.continuation = at(5);
                out.continuationCommand = link::kReadAlarms;
            }
            break;
        case 31:
            out.noRoom = true;
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace telmira::pages
