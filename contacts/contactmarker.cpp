/*
 * Converts between the two stored marker values and the state of the marker controls, and reads
 * and writes the marker text of a variable. FromStored unpacks the marker byte, then
 * ApplyTypeRules forces whatever LookOfMarkType's entry for the type does not allow. PrimaryMarker
 * and SecondMarker pack the values again. The entry lists are function-local statics, built on
 * first use and shared by reference.
 */
#include "contacts/contactmarker.h"

#include <algorithm>

namespace telmira::contacts {

// Ten entries, matching kMarkTypes, which is the range that FromStored and ApplyTypeRules keep the
// type in.
const QStringList& MarkTypeEntries() {
    static const QStringList entries = {
        QStringLiteral("Мелодия звонка (L.-0)"),
        QStringLiteral("Белый список (L.-1 Б.С.)"),
        QStringLiteral("Черный список (L.-2 Ч.С.)"),
        QStringLiteral("Черный список с отбоем (L.-3 О.С.)"),
        QStringLiteral("Полная переадресация (L.-4 П.П.)"),
        QStringLiteral("Переадресация по времени (L.-5 П.В.)"),
        QStringLiteral("Переадресация по номеру (L.-6 П.Н.)"),
        QStringLiteral("Автоответчик (L.-7 А.О.)"),
        QStringLiteral("Ночной звонок (L.-8 П.Р.)"),
        QStringLiteral("Переадресация на пейджер (L.-9 Н.П.)"),
    };
    return entries;
}

// Its size minus one, here 5, bounds the action index in LookOfMarkType and ApplyTypeRules.
const QStringList& MarkActionEntries() {
    static const QStringList entries = {
        QStringLiteral("Разорвать соединение"),
        QStringLiteral("Голосом в линию \"Номер не определен\" и отбой"),
        QStringLiteral("Голосом номер абонента в линию и отбой"),
        QStringLiteral("Включить микрофон и динамик телефона"),
        QStringLiteral("Включить только микрофон"),
        QStringLiteral("Включить устройство пользователя через выход USR"),
    };
    return entries;
}

const QStringList& PickUpEntries() {
    static const QStringList entries = {QStringLiteral("Автоподнятие отключено"),
                                        QStringLiteral("Снять трубку после FSK/DTMF")};
    return entries;
}

MarkerLook LookOfMarkType(int type) {
    MarkerLook look;
    // Types 7 and 9, and any value outside 0..9, fall to default: there is no spin, and
    // ApplyTypeRules forces pick-up 1 and volume 0.
    switch (type) {
    case 0:
    case 1:
    case 8:
        look.second = SecondMarkerKind::Melody;
        look.secondLabel = QStringLiteral("Номер мелодии телефона:");
        look.maximum = 255;
        look.hexadecimal = true;
        look.pickUpEnabled = true;
        look.volumeEnabled = true;
        look.playVisible = true;
        break;
    case 4:
    case 6:
        look.second = SecondMarkerKind::ForwardCell;
        look.secondLabel = QStringLiteral("Номер ячейки переадресации:");
        look.maximum = 99;
        look.digits = 2;
        break;
    case 5:
        look.second = SecondMarkerKind::ForwardHours;
        look.secondLabel = QStringLiteral("Время переадресации, часов:");
        look.maximum = 24;
        break;
    case 3:
        look.second = SecondMarkerKind::Action;
        look.maximum = int(MarkActionEntries().size()) - 1;
        break;
    case 2:
        look.pickUpEnabled = true;
        break;
    default:
        break;
    }
    return look;
}

MarkerControls MarkerControls::FromStored(int primaryMarker, int secondMarker) {
    MarkerControls c;
    // Worked: a stored 0x35 gives type 5, pick-up 1 and volume 1. Type 5 has no volume, so it is
    // zeroed and PrimaryMarker returns 21. A low nibble above 9 becomes type 9.
    const int byte = primaryMarker & 0xFF;
    c.type = std::min(byte & 0x0F, kMarkTypes - 1);
    c.pickUp = (byte >> 4) & 1;
    c.volume = (byte >> 5) & 7;
    const MarkerLook look = LookOfMarkType(c.type);
    // Only the slot's range is applied here; ApplyTypeRules narrows the spin to its type's range
    // afterwards.
    if (look.second == SecondMarkerKind::Action)
        c.action = std::clamp(secondMarker, 0, look.maximum);
    else
        c.spin = std::clamp(secondMarker, 0, 255);
    c.ApplyTypeRules();
    return c;
}

void MarkerControls::ApplyTypeRules() {
    // The type is clamped first because every later rule reads its look.
    type = std::clamp(type, 0, kMarkTypes - 1);
    const MarkerLook look = LookOfMarkType(type);
    if (!look.pickUpEnabled)
        pickUp = 1;
    pickUp = std::clamp(pickUp, 0, 1);
    volume = look.volumeEnabled ? std::clamp(volume, 0, 7) : 0;
    // Types without a spin (2, 7, 9) keep the spin as loaded, and SecondMarker returns it
    // unchanged.
    if (look.second != SecondMarkerKind::None && look.second != SecondMarkerKind::Action)
        spin = std::clamp(spin, look.minimum, look.maximum);
    action = std::clamp(action, 0, int(MarkActionEntries().size()) - 1);
}

int MarkerControls::PrimaryMarker() const {
    // With every field in range the result fits one byte: at most 9 + 16 + 7 * 32 = 249.
    return type + 16 * pickUp + 32 * volume;
}

int MarkerControls::SecondMarker() const {
    return type == 3 ? action : spin;
}

QString VolumeText(int position) {
    return position == 0 ? QStringLiteral("Системная") : QString::number(position + 1);
}

QString SecondMarkerText(const MarkerLook& look, int value) {
    // 31 gives "$1F" and 5 gives "$05"; a cell of 7 gives "07".
    if (look.hexadecimal)
        return QStringLiteral("$") + QString::number(value, 16).toUpper().rightJustified(2, '0');
    if (look.digits > 0)
        return QString::number(value).rightJustified(look.digits, QLatin1Char('0'));
    return QString::number(value);
}

MelodyCommand PlayMelodyCommand(int melody) {
    return {3, 8, QByteArray(1, char(std::clamp(melody, 0, 255)))};
}

MelodyCommand StopMelodyCommand() {
    return {3, 3, QByteArray()};
}

namespace {

// Digits, "$" and a leading sign, then read as a Pascal integer ("$" marks hexadecimal);
// 0 when it is not a number.
int markerNumber(const QString& text) {
    QString kept;
    // The filter turns "-12" into "-12", "12-3" into "123" (a sign counts only first) and " $1f "
    // into "$1f".
    for (QChar c : text.trimmed()) {
        if (c.isDigit() && c.unicode() < 128)
            kept += c;
        else if (c == QLatin1Char('$') ||
                 (kept.isEmpty() && (c == QLatin1Char('+') || c == QLatin1Char('-'))))
            kept += c;
        else if ((c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')) &&
                 kept.contains(QLatin1Char('$')))
            kept += c;
    }
    bool negative = false;
    QString body = kept;
    if (body.startsWith(QLatin1Char('+')) || body.startsWith(QLatin1Char('-'))) {
        negative = body.startsWith(QLatin1Char('-'));
        body.remove(0, 1);
    }
    bool ok = false;
    qlonglong value = 0;
    // A "$" that is not first after the sign, or an empty body, makes the conversion fail and the
    // result 0.
    if (body.startsWith(QLatin1Char('$')))
        value = body.mid(1).toLongLong(&ok, 16);
    else
        value = body.toLongLong(&ok, 10);
    if (!ok || value > 0x7FFFFFFF)
        return 0;
    return int(negative ? -value : value);
}

} // namespace

MarkerText ParseMarkerText(const QString& text) {
    MarkerText out;
    // The trimmed text must end in ")", so only a final group counts; the first comma inside it
    // splits the two values.
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    const QString trimmed = text.trimmed();
    if (open < 0 || !trimmed.endsWith(QLatin1Char(')'))) {
        out.head = text;
        return out;
    }
    const QString inner = text.mid(open + 1, text.lastIndexOf(QLatin1Char(')')) - open - 1);
    const qsizetype comma = inner.indexOf(QLatin1Char(','));
    if (comma < 0) {
        out.head = text;
        return out;
    }
    // The head stays untrimmed: "Иван (21, 5)" gives head "Иван " with 21 and 5. A group that
    // holds no numbers still counts as a marker, with both values 0.
    out.head = text.left(open);
    out.hasMarker = true;
    out.primary = markerNumber(inner.left(comma));
    out.second = markerNumber(inner.mid(comma + 1));
    return out;
}

QString ComposeMarkerText(const QString& text, int primary, int second) {
    // Only a trailing marker group is replaced: brackets inside the text stay.
    const MarkerText parsed = ParseMarkerText(text);
    QString head = (parsed.hasMarker ? parsed.head : text).trimmed();
    // With both values 0 the group is dropped: "Иван (21, 5)" returns "Иван".
    if (primary != 0 || second != 0)
        head += QStringLiteral(" (%1, %2)").arg(primary).arg(second);
    return head;
}

} // namespace telmira::contacts
