#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The two marker values of a contact that tell the phone how to treat its calls, and what the
// marker controls (the card's group and the marker editor) show for each mark type.
//
// Marker byte: bits 0-3 the mark type 0-9, bit 4 automatic pick-up, bits 5-7 the ring volume
// (0: the phone's own). The second marker is a melody, a forwarding cell or time, or an action,
// by type.
namespace telmira::contacts {

inline constexpr int kMarkTypes = 10;

// "Мелодия звонка (L.-0)" .. "Переадресация на пейджер (L.-9 Н.П.)".
const QStringList& MarkTypeEntries();
// The six actions of type 3.
const QStringList& MarkActionEntries();
// "Автоподнятие отключено", "Снять трубку после FSK/DTMF".
const QStringList& PickUpEntries();

enum class SecondMarkerKind { Melody, ForwardCell, ForwardHours, Action, None };

// What the controls show for a mark type.
struct MarkerLook {
    SecondMarkerKind second = SecondMarkerKind::None;
    QString secondLabel; // the spin's caption; empty when no spin is shown
    int minimum = 0;
    int maximum = 0;
    bool hexadecimal = false; // melody numbers
    int digits = 0;           // forwarding cells show two digits
    bool pickUpEnabled = false;
    bool volumeEnabled = false;
    bool playVisible = false;
};
MarkerLook LookOfMarkType(int type);

// The state of the marker controls.
struct MarkerControls {
    int type = 0;   // 0..9
    int pickUp = 0; // pick-up entry index 0/1
    int volume = 0; // volume position 0..7
    int spin = 0;   // melody, cell or hours
    int action = 0; // action index 0..5 (type 3)

    // The controls for stored values: type = bits 0-3 (kept to 0..9), pick-up bit, volume,
    // the second marker in the spin or action list; then the type's rules applied.
    static MarkerControls FromStored(int primaryMarker, int secondMarker);
    // Forces the values the type does not let the user choose: pick-up 1 and volume 0 for the
    // types without them, pick-up kept for 0, 1, 8 and 2.
    void ApplyTypeRules();
    // type + 16 * pick-up + 32 * volume.
    int PrimaryMarker() const;
    // The action index for type 3, else the spin value (kept as loaded for the types that
    // do not use it).
    int SecondMarker() const;
};

// The volume control's text: "Системная" for 0, else the position + 1.
QString VolumeText(int position);
// The spin's text for a value of a kind: melody numbers in hexadecimal ("$1F"), cells as two
// digits, hours as they are.
QString SecondMarkerText(const MarkerLook& look, int value);

// Play and stop of a melody in the phone (Name 3): play carries the melody number.
struct MelodyCommand {
    int name = 3;
    int command = 0;
    QByteArray parameters;
};
MelodyCommand PlayMelodyCommand(int melody);
MelodyCommand StopMelodyCommand();

// ---- the marker text of a variable: "<text> (<p>, <s>)"

struct MarkerText {
    QString head; // the text before "("
    bool hasMarker = false;
    int primary = 0;
    int second = 0;
};
// Reads p and s from a text ending in "(" p ", " s ")": each through the number filter that keeps
// digits, "$" and a leading sign; 0 when not a number.
MarkerText ParseMarkerText(const QString& text);
// The text before its trailing marker group trimmed and, unless both values are 0,
// " (" + p + ", " + s + ")".
QString ComposeMarkerText(const QString& text, int primary, int second);

} // namespace telmira::contacts
