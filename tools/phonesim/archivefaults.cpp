/*
 * Turns a fault name into an ArchiveFault and builds the bytes of a call record carrying that
 * fault. The record is six bytes (day with flags, month, hour, minute, then a 16-bit duration high
 * byte first), followed by the number written through writeCountedDigits.
 */
#include "tools/phonesim/archivefaults.h"

#include "tools/phonesim/phoneframes.h"

namespace telmira::phonesim {

// An unknown name returns false and leaves *fault unchanged.
bool archiveFaultByName(const QString& name, ArchiveFault* fault) {
    if (name == QLatin1String("date"))
        *fault = ArchiveFault::ImpossibleDate;
    else if (name == QLatin1String("seconds"))
        *fault = ArchiveFault::LongSeconds;
    else if (name == QLatin1String("nonumber"))
        *fault = ArchiveFault::NoNumber;
    else
        return false;
    return true;
}

QByteArray faultyCallData(ArchiveFault fault, const QDateTime& when, const QString& number) {
    const QDate date = when.date();
    // Bit 6 holds the year's parity and bit 7 is always set, so day 5 of an odd year gives 0xC5.
    const int parity = (date.year() & 1) << 6;
    int day = date.day();
    int month = date.month();
    int duration = 2; // two minutes
    QString digits = number;
    switch (fault) {
    case ArchiveFault::ImpossibleDate:
        day = 31; // 31 February
        month = 2;
        break;
    case ArchiveFault::LongSeconds:
        // 448 + 63 = 511 = 0x01FF, written as 0x01 then 0xFF.
        duration = 448 + 63; // "63 seconds"
        break;
    case ArchiveFault::NoNumber:
        digits.clear();
        break;
    }
    QByteArray data;
    for (int v : {0x80 | parity | day, month, when.time().hour(), when.time().minute(),
                  duration >> 8, duration & 0xFF})
        data.append(static_cast<char>(v));
    // With NoNumber the digits are empty, so only an empty counted sequence follows the six bytes.
    return data + writeCountedDigits(digits);
}

} // namespace telmira::phonesim
