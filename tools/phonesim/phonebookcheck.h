#pragma once

#include <QByteArray>
#include <QString>

// What the phone checks before it stores a phone-book record written with command 32 $A3:
// marker, second marker, the name as a count byte and display codes, the number in counted
// digit form. Read here byte by byte, apart from the link's encoders.
namespace telmira::phonesim {

// Longest name in display codes: the model with code 1 has room for 9, the others for 32.
int phoneBookNameCapacity(int model);
inline constexpr int kPhoneBookNumberCapacity = 24; // digits of one number

// Why the phone could not store the record (`parameters` start with $A3); empty when it can.
QString phoneBookRecordProblem(const QByteArray& parameters, int model);

} // namespace telmira::phonesim
