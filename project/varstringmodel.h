#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One line of the variable pages (the preset-variable editor and the phone's settings pages):
// the variable description record read into what the line needs, and the rules of its value:
// what the control shows when the line is built, undone or filled from the phone, the value
// check with its changed and invalid marks, and the value text that goes into the project or
// to the phone. Plain data and functions; the widgets only carry what these decide.
//
// A control's content travels as one text (`shown`), in the form of its kind: "1"/"0" for a
// radio group or check box, the edit text (integer, string), the text without the mask's
// literal characters (time, mask edit), the number (spin edit, track bar position, combo box
// item index, -1 for none), the selected melody's key (empty for none), the tag (button).
namespace telmira::pages {

enum class LineKind {
    RadioGroup,
    CheckBox,
    Integer,
    SpinEdit,
    Time,
    MaskEdit,
    String,
    ComboBox,
    MelodyList,
    TrackBar,
    Button,
    Delimiter,
    None, // a type without a control of its own (a function button may stand in)
};

// Variable classes towards the phone and the ROM, from the record's Address.
inline constexpr int kClassBit = 80;
inline constexpr int kClassByte99 = 40;
inline constexpr int kClassTime = 12; // class 40 with Additional 12: hours, minutes
inline constexpr int kClassByteFF = 20;
inline constexpr int kClassDigits = 8;
inline constexpr int kClassSplash = 10;

// The default colour of a record ($FFFFFF).
inline constexpr int kDefaultRecordColor = 0xFFFFFF;

struct VarRecord {
    QString id;     // the record's key, also its key in the project's DefaultValues
    QString record; // the record text
    LineKind kind = LineKind::None;
    QString type; // the record's Type in lower case; "melodylist" for a melody combo box
    QString name;
    QString hint;                    // "..." when missing
    int color = kDefaultRecordColor; // BGR as the description writes it
    QString value;                   // the default
    int minimum = 0;
    int maximum = 0;
    QString mask;      // Delphi-style edit mask of "time" and "maskedit"
    int maxLength = 0; // characters a text control takes; 0: no limit
    QStringList items; // combo box items, or the radio group's two labels, or the check box's
    bool playButton = false;
    bool funcButton = false;
    QString caption; // of "button" lines and function buttons, "Открыть" by default
    QString infoSection;
    QString infoKey;
    int lineClass = 0;
    int number = 0;          // low byte of the variable number
    int bitMask = 0;         // class 80 only
    bool splashText = false; // Address 10000001: checked against the display's characters
};

// Reads one description line "identifier=record".
VarRecord ParseVarRecord(const QString& line);

// Whether a line takes part in value checks and navigation (it has a value control).
bool HasValue(const VarRecord& record);
bool IsDelimiter(const VarRecord& record);

// A value read as true: a number other than 0, or "true" in any letter case.
bool ReadsTrue(const QString& value);
// A whole decimal number (optional sign, digits only).
std::optional<int> WholeNumber(const QString& text);

// The items of a melody combo box: one per line "key=record" of the project's MelodyList
// section, labelled key + "=" + the record's Name.
struct MelodyItem {
    QString key;
    QString label;
};
QList<MelodyItem> MelodyItems(const QStringList& melodyListSection);
// A value as a melody key: a number written with three digits, other text as it is.
QString MelodyKey(const QString& value);

// An edit mask ("!90:00"): which positions take characters and which are literals.
struct EditMask {
    QString pattern;     // the mask characters, without the ";..." parts
    QList<bool> literal; // per position
    int editable = 0;    // positions that take a character
    // The Qt form of the mask (digits required/optional swapped, blank as the placeholder).
    QString qtMask() const;
    // The text without the literal characters (blanks stay); `display` is the control's text
    // with literals, one character per mask position.
    QString strip(const QString& display) const;
    // The display text for a text without literals.
    QString withLiterals(const QString& text) const;
};
EditMask ParseEditMask(const QString& mask);

// What the control shows when the line is built with `value` (with the fallbacks: the record's
// Value for a number out of range, the first melody when none matches).
QString BuildShown(const VarRecord& record, const QString& value,
                   const QList<MelodyItem>& melodies);
// What Ctrl+Z puts back: the stored value without those fallbacks.
QString UndoShown(const VarRecord& record, const QString& stored,
                  const QList<MelodyItem>& melodies);
// What a value from the phone makes the control show.
QString ReplyShown(const VarRecord& record, const QString& text, const QList<MelodyItem>& melodies);

struct ValueCheck {
    QString valueText; // empty for an invalid entry and for lines without value
    bool changed = false;
    bool invalid = false;
};
// The value check. `shown` may be corrected (an empty integer edit becomes "0").
ValueCheck CheckValue(const VarRecord& record, QString& shown, const QString& stored);

// The text the project stores for a value text ("string" lines get their ";").
QString ProjectValue(const VarRecord& record, const QString& valueText);
// The value as the project keeps it, made ready for a control (a "string" loses one ";").
QString ValueFromProject(const VarRecord& record, const QString& projectValue);

// The stored value after a save: the control's value in stored form.
QString StoredFromShown(const VarRecord& record, const QString& shown);

} // namespace telmira::pages
