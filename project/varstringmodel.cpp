/*
 * Reads a variable description line into a VarRecord and holds each line kind's value rules.
 * ParseVarRecord fills the record once. BuildShown, UndoShown and ReplyShown all go through
 * shownFor to turn a raw value into the text the control holds; they differ only in whether the
 * building fallbacks apply. CheckValue then compares that shown text with the stored value to set
 * the changed and invalid marks and the value text. ProjectValue and ValueFromProject convert
 * between value text and the project's form, and the EditMask helpers move between a mask's
 * display text and the text without its literals.
 */
#include "project/varstringmodel.h"

#include "base/displaycodec.h"
#include "frame/records.h"

#include <algorithm>

namespace telmira::pages {

namespace {

// The lower-cased Type must match a table entry exactly; any other type, including an empty one,
// gives LineKind::None, which HasValue treats as a line without value. Melody lines never come
// from this table; ParseVarRecord makes them from combo boxes.
LineKind kindOfType(const QString& type) {
    static const struct {
        const char* name;
        LineKind kind;
    } kinds[] = {
        {"radiogroup", LineKind::RadioGroup},
        {"checkbox", LineKind::CheckBox},
        {"integer", LineKind::Integer},
        {"spinedit", LineKind::SpinEdit},
        {"time", LineKind::Time},
        {"maskedit", LineKind::MaskEdit},
        {"string", LineKind::String},
        {"combobox", LineKind::ComboBox},
        {"trackbar", LineKind::TrackBar},
        {"button", LineKind::Button},
        {"delimiter", LineKind::Delimiter},
    };
    for (const auto& k : kinds)
        if (type == QLatin1String(k.name))
            return k.kind;
    return LineKind::None;
}

// Counts digits without the sign, e.g. -250 gives "250", so 3.
int decimalDigits(int value) {
    return static_cast<int>(QString::number(value < 0 ? -value : value).size());
}

QString numberText(int value) {
    return QString::number(value);
}

// The mask characters that take input; everything else, such as ':' in "90:00", counts as a
// literal.
bool isEditableMaskChar(QChar c) {
    return QStringLiteral("09#LlAaCc").contains(c);
}

QString boolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// An empty range (high below low) leaves the value as it is instead of forcing it; otherwise
// clampTo(12, 0, 10) gives 10.
int clampTo(int value, int low, int high) {
    if (high < low)
        return value;
    return std::min(std::max(value, low), high);
}

// The value goes through MelodyKey first, so "7" finds the item keyed "007"; with no match the
// first melody is chosen only with the fallback and a non-empty set, else empty (no selection).
QString melodyShown(const QString& value, const QList<MelodyItem>& melodies, bool firstFallback) {
    const QString key = MelodyKey(value);
    for (const MelodyItem& item : melodies)
        if (item.key == key)
            return item.key;
    return firstFallback && !melodies.isEmpty() ? melodies.first().key : QString();
}

// The common part of building, undoing and phone values: the value shown as the control holds
// it. `fallback` takes the building's fallbacks.
QString shownFor(const VarRecord& record, const QString& value, const QList<MelodyItem>& melodies,
                 bool fallback) {
    // Integer with fallback puts the record's Value in place of an out-of-range or non-numeric
    // value, unchecked; without fallback the text stays so the check can mark it invalid. SpinEdit
    // with Min 1, Max 9, Value "3" and value "15" builds as "3" but undoes as "9" (clamped).
    switch (record.kind) {
    case LineKind::RadioGroup:
    case LineKind::CheckBox:
        return boolText(ReadsTrue(value));
    case LineKind::Integer:
    case LineKind::SpinEdit: {
        const std::optional<int> n = WholeNumber(value);
        const bool inRange = n && *n >= record.minimum && *n <= record.maximum;
        if (record.kind == LineKind::Integer)
            return inRange || !fallback ? value : record.value;
        if (inRange)
            return numberText(*n);
        if (!fallback)
            return numberText(clampTo(n.value_or(0), record.minimum, record.maximum));
        const std::optional<int> d = WholeNumber(record.value);
        // A record Value that is not a number falls back to Min.
        return numberText(clampTo(d.value_or(record.minimum), record.minimum, record.maximum));
    }
    case LineKind::Time:
    case LineKind::MaskEdit: {
        const EditMask mask = ParseEditMask(record.mask);
        // Cuts to the mask's editable positions: "!90:00" has 4, so "12345" shows "1234"; a mask
        // without editable positions keeps the whole value.
        return value.left(mask.editable > 0 ? mask.editable : value.size());
    }
    case LineKind::String:
        return value;
    case LineKind::ComboBox: {
        // A non-number reads as item 0; an index outside the items becomes 0, or -1 when there are
        // no items.
        const int index = WholeNumber(value).value_or(0);
        return numberText(index >= 0 && index < record.items.size() ? index
                          : record.items.isEmpty()                  ? -1
                                                                    : 0);
    }
    case LineKind::MelodyList:
        return melodyShown(value, melodies, fallback);
    case LineKind::TrackBar: {
        const std::optional<int> n = WholeNumber(value);
        // A non-number puts the track bar at its maximum.
        return numberText(clampTo(n.value_or(record.maximum), record.minimum, record.maximum));
    }
    case LineKind::Button:
        // The button's tag; 1 when the value is not a number.
        return numberText(WholeNumber(value).value_or(1));
    case LineKind::Delimiter:
    case LineKind::None:
        break;
    }
    return {};
}

} // namespace

// Without '=' the whole line is the identifier and the record is empty, so every field takes its
// default.
VarRecord ParseVarRecord(const QString& line) {
    VarRecord r;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    r.id = eq < 0 ? line : line.left(eq);
    r.record = eq < 0 ? QString() : line.mid(eq + 1);
    const QString& rec = r.record;
    r.type = FieldOf(rec, QStringLiteral("Type")).trimmed().toLower();
    r.kind = kindOfType(r.type);
    r.name = FieldOf(rec, QStringLiteral("Name"));
    r.hint = FieldOf(rec, QStringLiteral("Hint"), QStringLiteral("..."));
    r.color = parseInteger(FieldOf(rec, QStringLiteral("Color"))).value_or(kDefaultRecordColor);
    r.value = FieldOf(rec, QStringLiteral("Value"));
    r.minimum = FieldIntOf(rec, QStringLiteral("Min"), 0);
    r.maximum = FieldIntOf(rec, QStringLiteral("Max"), 0);
    r.mask = FieldOf(rec, QStringLiteral("Mask"));
    r.playButton = !FieldOf(rec, QStringLiteral("Button")).isEmpty();
    r.funcButton = !FieldOf(rec, QStringLiteral("FuncButton")).isEmpty();
    r.caption = FieldOf(rec, QStringLiteral("Caption"), QStringLiteral("Открыть"));
    r.infoSection = FieldOf(rec, QStringLiteral("InfoSection"));
    r.infoKey = FieldOf(rec, QStringLiteral("InfoKey"));

    const QString sel = FieldOf(rec, QStringLiteral("Sel"));
    if (!sel.isEmpty())
        for (const QString& item : sel.split(QLatin1Char(',')))
            r.items.append(item.trimmed());
    // A combo box whose Sel is exactly "MelodyList" becomes a melody line; its items are cleared
    // because the choices come from the project's melodies.
    if (r.kind == LineKind::ComboBox && sel.trimmed() == QLatin1String("MelodyList")) {
        r.kind = LineKind::MelodyList;
        r.type = QStringLiteral("melodylist");
        r.items.clear();
    }
    // A radio group always ends with exactly two labels: none gives both defaults, one is put
    // after the default first label, and more than two are cut to the first two.
    if (r.kind == LineKind::RadioGroup) {
        // A single label names the second button; the first keeps its default.
        if (r.items.isEmpty())
            r.items = {QStringLiteral("Выкл."), QStringLiteral("Вкл.")};
        else if (r.items.size() == 1)
            r.items.prepend(QStringLiteral("Выкл."));
        r.items = r.items.mid(0, 2);
    }

    const QString additionalText = FieldOf(rec, QStringLiteral("Additional"));
    const std::optional<int> additional = WholeNumber(additionalText.trimmed());

    // The first two Address characters, read as decimal, are the line class; a non-numeric start
    // gives class 0.
    const QString address = FieldOf(rec, QStringLiteral("Address")).trimmed();
    if (address.size() >= 2)
        r.lineClass = WholeNumber(address.left(2)).value_or(0);
    // Address characters 7 and 8 are the variable number's low byte in hex: "4000001A" gives class
    // 40, number 26.
    if (r.kind != LineKind::Delimiter && address.size() >= 8) {
        bool ok = false;
        const int n = address.mid(6, 2).toInt(&ok, 16);
        r.number = ok ? n : 0;
        // Class 40 with Additional "12" is taken as the time class.
        if (r.lineClass == kClassByte99 && additionalText.trimmed() == QLatin1String("12"))
            r.lineClass = kClassTime;
        // Additional picks bit 0 to 7 (clamped); a missing or non-numeric Additional picks bit 1,
        // so mask 2; Additional 3 gives 8.
        if (r.lineClass == kClassBit)
            r.bitMask = (1 << (clampTo(additional.value_or(1), 0, 7))) & 0xFF;
        r.splashText = address.compare(QLatin1String("10000001"), Qt::CaseInsensitive) == 0;
    }

    // Integer and spin edit take as many characters as Max has digits (Max 250 gives 3), time and
    // mask edit one more, strings Additional when positive or else 10; other kinds keep 0, no
    // limit.
    switch (r.kind) {
    case LineKind::Integer:
    case LineKind::SpinEdit:
        r.maxLength = decimalDigits(r.maximum);
        break;
    case LineKind::Time:
    case LineKind::MaskEdit:
        r.maxLength = decimalDigits(r.maximum) + 1;
        break;
    case LineKind::String:
        r.maxLength = additional && *additional > 0 ? *additional : 10;
        break;
    default:
        break;
    }
    return r;
}

bool IsDelimiter(const VarRecord& record) {
    return record.kind == LineKind::Delimiter;
}

bool HasValue(const VarRecord& record) {
    return record.kind != LineKind::Delimiter && record.kind != LineKind::None &&
           record.kind != LineKind::Button;
}

// Only an optional sign and ASCII digits pass; an empty text, a lone sign or spaces give nothing,
// and toInt fails on overflow, so "99999999999" gives nothing too.
std::optional<int> WholeNumber(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+'))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Trimmed first: " 2 " reads true, "0" and "yes" read false.
bool ReadsTrue(const QString& value) {
    if (const std::optional<int> n = WholeNumber(value.trimmed()))
        return *n != 0;
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Lines without '=' or with an empty key are skipped; repeated keys are kept in order.
QList<MelodyItem> MelodyItems(const QStringList& melodyListSection) {
    QList<MelodyItem> items;
    for (const QString& line : melodyListSection) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        items.append(
            {key, key + QLatin1Char('=') + FieldOf(line.mid(eq + 1), QStringLiteral("Name"))});
    }
    return items;
}

// Three digits is a minimum width: "7" gives "007", "1234" stays "1234"; negative numbers and
// other text come back unchanged and untrimmed.
QString MelodyKey(const QString& value) {
    if (const std::optional<int> n = WholeNumber(value.trimmed()); n && *n >= 0)
        return QStringLiteral("%1").arg(*n, 3, 10, QLatin1Char('0'));
    return value;
}

// Only the part before the first ';' counts; '!', '>' and '<' take no position, and a backslash
// makes the next character literal. "!90:00" gives pattern "90:00", literal at position 2 only, 4
// editable.
EditMask ParseEditMask(const QString& mask) {
    EditMask m;
    const qsizetype semicolon = mask.indexOf(QLatin1Char(';'));
    const QString body = semicolon < 0 ? mask : mask.left(semicolon);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c == QLatin1Char('!') || c == QLatin1Char('>') || c == QLatin1Char('<'))
            continue;
        if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            m.pattern += body[++i];
            m.literal.append(true);
            continue;
        }
        m.pattern += c;
        const bool editable = isEditableMaskChar(c);
        m.literal.append(!editable);
        if (editable)
            ++m.editable;
    }
    return m;
}

// Literal characters that Qt reads as mask characters get a backslash; "90:00" becomes "09:99; ",
// the "; " making a blank the placeholder.
QString EditMask::qtMask() const {
    if (pattern.isEmpty())
        return {};
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (literal[i]) {
            if (QStringLiteral("AaNnXx90Dd#HhBb><!;\\[]{}").contains(c))
                out += QLatin1Char('\\');
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case '0':
            out += QLatin1Char('9');
            break;
        case '9':
            out += QLatin1Char('0');
            break;
        case 'L':
            out += QLatin1Char('A');
            break;
        case 'l':
            out += QLatin1Char('a');
            break;
        case 'A':
            out += QLatin1Char('N');
            break;
        case 'a':
            out += QLatin1Char('n');
            break;
        case 'C':
            out += QLatin1Char('X');
            break;
        case 'c':
            out += QLatin1Char('x');
            break;
        default:
            out += c;
            break;
        }
    }
    return out + QStringLiteral("; ");
}

// One character per editable position, blanks for positions past the display's end: "12:3" with
// "90:00" gives "123 ".
QString EditMask::strip(const QString& display) const {
    if (pattern.isEmpty())
        return display;
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i)
        if (!literal[i])
            out += i < display.size() ? display[i] : QLatin1Char(' ');
    return out;
}

// The reverse of strip: "1234" with "90:00" gives "12:34"; missing characters become blanks and
// extra ones are dropped.
QString EditMask::withLiterals(const QString& text) const {
    if (pattern.isEmpty())
        return text;
    QString out;
    qsizetype k = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (literal[i])
            out += pattern[i];
        else
            out += k < text.size() ? text[k++] : QLatin1Char(' ');
    }
    return out;
}

QString BuildShown(const VarRecord& record, const QString& value,
                   const QList<MelodyItem>& melodies) {
    return shownFor(record, value, melodies, true);
}

QString UndoShown(const VarRecord& record, const QString& stored,
                  const QList<MelodyItem>& melodies) {
    return shownFor(record, stored, melodies, false);
}

// Spin edit and combo box take the phone's number without range or item bounds (a non-number
// becomes 0), an integer takes the text as is; other kinds are shown as when building.
QString ReplyShown(const VarRecord& record, const QString& text,
                   const QList<MelodyItem>& melodies) {
    switch (record.kind) {
    case LineKind::SpinEdit:
    case LineKind::ComboBox:
        return numberText(WholeNumber(text).value_or(0));
    case LineKind::Integer:
        return text;
    default:
        return shownFor(record, text, melodies, true);
    }
}

ValueCheck CheckValue(const VarRecord& record, QString& shown, const QString& stored) {
    ValueCheck check;
    switch (record.kind) {
    case LineKind::RadioGroup:
    case LineKind::CheckBox: {
        const bool on = ReadsTrue(shown);
        check.valueText = boolText(on);
        check.changed = on != ReadsTrue(stored);
        break;
    }
    case LineKind::TrackBar:
    case LineKind::SpinEdit:
    case LineKind::ComboBox: {
        const int n = WholeNumber(shown).value_or(0);
        check.valueText = numberText(n);
        check.changed = WholeNumber(stored) != std::optional<int>(n);
        break;
    }
    case LineKind::Integer: {
        // The caller's shown text is corrected as well, so the control shows "0".
        if (shown.isEmpty())
            shown = QStringLiteral("0");
        const std::optional<int> n = WholeNumber(shown);
        check.invalid = !n || *n < record.minimum || *n > record.maximum;
        check.valueText = check.invalid ? QString() : shown;
        check.changed = !n || WholeNumber(stored) != n;
        break;
    }
    case LineKind::Time: {
        // The first two characters are hours, the next two minutes; a missing hour counts as Max
        // and missing minutes exceed 59, so both fail. With Max 1439, "2359" is valid (23*60+59 =
        // 1439), "2360" is not.
        const std::optional<int> hours = WholeNumber(shown.mid(0, 2).trimmed());
        const std::optional<int> minutes = WholeNumber(shown.mid(2, 2).trimmed());
        const int h = hours.value_or(record.maximum);
        const int m = minutes.value_or(61);
        check.invalid = h * 60 + m > record.maximum || m > 59 || h < 0 || m < 0;
        check.valueText = check.invalid ? QString() : shown;
        // Compares the whole text as a number, so "0930" against a stored "930" is unchanged.
        check.changed =
            WholeNumber(shown.trimmed()).value_or(-1) != WholeNumber(stored.trimmed()).value_or(-1);
        break;
    }
    case LineKind::MaskEdit:
        check.valueText = shown;
        check.changed = shown != stored;
        break;
    case LineKind::String: {
        check.valueText = shown;
        check.changed = shown != stored;
        // Splash text is invalid when splitSplashText lists any invalid part; its value text is
        // then cleared.
        if (record.splashText) {
            const QByteArray utf8 = shown.toUtf8();
            check.invalid =
                !display::splitSplashText({utf8.constData(), static_cast<std::size_t>(utf8.size())})
                     .invalid.empty();
            if (check.invalid)
                check.valueText.clear();
        }
        break;
    }
    case LineKind::MelodyList:
        // An empty selection keeps the stored value and never marks the line; otherwise the
        // comparison uses the stored value's key form, so stored "7" equals shown "007".
        check.valueText = shown.isEmpty() ? stored : shown;
        check.changed = !shown.isEmpty() && shown != MelodyKey(stored);
        break;
    case LineKind::Button:
    case LineKind::Delimiter:
    case LineKind::None:
        break;
    }
    return check;
}

// Strings get a trailing ';' ("abc" becomes "abc;"), which ValueFromProject removes again.
QString ProjectValue(const VarRecord& record, const QString& valueText) {
    return record.kind == LineKind::String ? valueText + QLatin1Char(';') : valueText;
}

QString ValueFromProject(const VarRecord& record, const QString& projectValue) {
    // Only one ';' is removed: "abc;;" gives "abc;".
    if (record.kind == LineKind::String && projectValue.endsWith(QLatin1Char(';')))
        return projectValue.chopped(1);
    return projectValue;
}

// Radio groups and check boxes are stored as "1"/"0" whatever form the control's text had; other
// kinds store the shown text.
QString StoredFromShown(const VarRecord& record, const QString& shown) {
    switch (record.kind) {
    case LineKind::RadioGroup:
    case LineKind::CheckBox:
        return boolText(ReadsTrue(shown));
    default:
        return shown;
    }
}

} // namespace telmira::pages
