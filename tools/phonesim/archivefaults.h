#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Call records the way a worn phone sometimes hands them over: the data of an item 25 with an
// impossible date, with a duration of 60 seconds or more, or with a number of no digits.
namespace telmira::phonesim {

enum class ArchiveFault { ImpossibleDate, LongSeconds, NoNumber };

// The fault named by an order word ("date", "seconds", "nonumber"); false when unknown.
bool archiveFaultByName(const QString& name, ArchiveFault* fault);
// Item 25's data (after code and length) for a call at `when` from `number`.
QByteArray faultyCallData(ArchiveFault fault, const QDateTime& when, const QString& number);

} // namespace telmira::phonesim
