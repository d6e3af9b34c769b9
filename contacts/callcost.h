#pragma once

#include "contacts/dberror.h"
#include "contacts/origin.h"
#include "contacts/queries.h"

#include <QDate>

#include <array>
#include <map>

#include <QString>
#include <QTime>

// The talk time of the calls an archive view shows and what the local outgoing calls cost
// under a simple tariff: a price per minute, free minutes, and each call's seconds rounded up
// to a step.
namespace telmira::contacts {

struct Tariff {
    bool round = true;    // round each call's seconds up to the step
    int roundAmount = 30; // the step in seconds; 0 or less counts exact seconds
    double price = 0.18;  // one minute of outgoing local calls
    int freeMinutes = 0;
    QString valute = QStringLiteral("руб.");
};

class TDataModule1;

struct CallTotals {
    qint64 outgoingLocal = 0; // seconds
    qint64 incoming = 0;      // seconds
};

// A call stays in the home area: its country is the home country or blank, its code the home
// city, blank or one of the local codes, and its local part no longer than the national length
// (`length1` when it is set, else `length`).
bool IsLocalCall(const QString& country, const QString& code, const QString& phone,
                 const OriginSettings& origin);

// The seconds a call of this length counts: whole hours and minutes as they are, the seconds
// rounded up to a multiple of the step when rounding (a step of 0 or less counts them exactly).
qint64 CountedSeconds(const QTime& length, bool round, int step);

// Adds one archive row (Type 0 outgoing, 1 incoming, 2 missed) to the totals.
void AddCall(CallTotals& totals, int type, const QTime& length, const QString& country,
             const QString& code, const QString& phone, const Tariff& tariff,
             const OriginSettings& origin);

// The cost of `seconds` of outgoing local calls: the whole minutes beyond the free ones at the
// price, the odd seconds at the price per second, rounded to the cent (halves to the even
// cent), never below 0.
double CallCost(qint64 seconds, double price, int freeMinutes);

// "Общее время разговоров: M мин., S сек."
QString TalkTimeText(qint64 seconds);
// The cost in its shortest decimal form with the user's decimal separator ("1,89", "0", "2,5").
QString CostText(double cost, QChar decimalPoint);
// A price as typed: "," or "." as the separator; text that is not a number is 0.
double ParsePrice(const QString& text);
// A whole number as typed (free minutes, step); text that is not a number is 0.
int ParseWhole(const QString& text);

// What an archive view holds: the totals of the dialog and, for the chart, the talk time of
// outgoing and incoming calls (exact seconds) and the number of missed calls per day.
struct ArchiveViewSummary {
    DbError error;
    CallTotals totals;
    // date -> {outgoing seconds, incoming seconds, missed calls}
    std::map<QDate, std::array<qint64, 3>> perDay;
};
// Walks every row of the archive view that `filter` selects (ArchiveTableQuery's rows).
ArchiveViewSummary SummariseArchiveView(TDataModule1& db, const ArchiveFilter& filter,
                                        const Tariff& tariff, const OriginSettings& origin);

} // namespace telmira::contacts
