/*
 * Totals the talk time of archive rows and prices local outgoing calls. SummariseArchiveView runs
 * the archive query for a filter and passes each row to AddCall. AddCall uses IsLocalCall and
 * CountedSeconds to add rounded seconds to the outgoing-local or incoming total, while the per-day
 * chart buckets take exact seconds. CallCost turns a seconds total into money, and the text and
 * parse helpers convert to and from what the dialog shows.
 */
#include "contacts/callcost.h"

#include "contacts/datamodule.h"
#include "contacts/sqlitedb.h"

#include <QStringList>

#include <cmath>

namespace telmira::contacts {

bool IsLocalCall(const QString& country, const QString& code, const QString& phone,
                 const OriginSettings& origin) {
    if (!country.trimmed().isEmpty() && country != origin.countryCode)
        return false;
    if (!code.trimmed().isEmpty() && code != origin.cityCode) {
        QString localCodes = origin.localCodes;
        localCodes.remove(QLatin1Char(' '));
        // Wrapping both the list and the code in commas makes only whole entries match: local
        // codes "812, 813" become ",812,813,", so "813" matches but "81" does not.
        const QString list = QLatin1Char(',') + localCodes + QLatin1Char(',');
        if (!list.contains(QLatin1Char(',') + code + QLatin1Char(',')))
            return false;
    }
    const int limit = origin.length1 >= 1 ? origin.length1 : origin.length;
    return phone.size() <= limit;
}

qint64 CountedSeconds(const QTime& length, bool round, int step) {
    if (!length.isValid())
        return 0;
    qint64 seconds = length.second();
    // Only the seconds field is rounded and the minutes stay as they are. For 2:05 with a step of
    // 30, ((5-1)/30+1)*30 = 30, giving 150 seconds. Seconds of 0 stay 0 and 30 stays 30.
    if (round && step > 0 && seconds > 0)
        seconds = ((seconds - 1) / step + 1) * step;
    return qint64(length.hour()) * 3600 + qint64(length.minute()) * 60 + seconds;
}

void AddCall(CallTotals& totals, int type, const QTime& length, const QString& country,
             const QString& code, const QString& phone, const Tariff& tariff,
             const OriginSettings& origin) {
    const qint64 counted = CountedSeconds(length, tariff.round, tariff.roundAmount);
    // Missed calls, outgoing calls outside the home area and any other type add nothing.
    if (type == 0 && IsLocalCall(country, code, phone, origin))
        totals.outgoingLocal += counted;
    else if (type == 1)
        totals.incoming += counted;
}

double CallCost(qint64 seconds, double price, int freeMinutes) {
    const qint64 minutes = seconds / 60;
    // Below the free allowance the price drops to 0, so the odd seconds cost nothing either. From
    // the allowance on, only the minutes beyond it are charged.
    if (minutes < freeMinutes)
        price = 0;
    qint64 free = freeMinutes;
    if (minutes <= free)
        free = minutes;
    // For example, 630 seconds at 0.18 with no free minutes: 10 minutes cost 1.80 and the 30 odd
    // seconds cost 0.09, giving 1.89.
    const double cost = double(minutes - free) * price + double(seconds % 60) * price / 60.0;
    // To the cent, halves to the even cent; the product is first cleared of binary noise.
    const double cents = std::nearbyint(std::round(cost * 100.0 * 1e6) / 1e6);
    const double result = cents / 100.0;
    return result < 0 ? 0.0 : result;
}

QString TalkTimeText(qint64 seconds) {
    return QStringLiteral("Общее время разговоров: %1 мин., %2 сек.")
        .arg(seconds / 60)
        .arg(seconds % 60);
}

QString CostText(double cost, QChar decimalPoint) {
    QString text = QString::number(cost, 'f', 2);
    // "2.50" loses its trailing zero and becomes "2.5". "0.00" becomes "0.", and the bare point is
    // then chopped below to leave "0".
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    text.replace(QLatin1Char('.'), decimalPoint);
    return text;
}

double ParsePrice(const QString& text) {
    QString value = text.trimmed();
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double price = value.toDouble(&ok);
    return ok && std::isfinite(price) ? price : 0.0;
}

int ParseWhole(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

ArchiveViewSummary SummariseArchiveView(TDataModule1& db, const ArchiveFilter& filter,
                                        const Tariff& tariff, const OriginSettings& origin) {
    ArchiveViewSummary summary;
    auto date = [](const QDate& d) {
        return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
    };
    summary.error = db.Connection().query(
        ArchiveTableQuerySql(QStringLiteral("Type, Length, Country, Code, Phone, CallDate"),
                             filter),
        {{"FilterType", filter.filterType},
         {"DateFilter", filter.dateFilter},
         {"Date1", date(filter.date1)},
         {"Date2", date(filter.date2)},
         {"Search", filter.search}},
        [&](const QVariantList& row) {
            const int type = row[0].toInt();
            // A length that is not HH:mm:ss text parses to an invalid time, which CountedSeconds
            // counts as 0.
            const QTime length = QTime::fromString(row[1].toString(), QStringLiteral("HH:mm:ss"));
            AddCall(summary.totals, type, length, row[2].toString(), row[3].toString(),
                    row[4].toString(), tariff, origin);
            const QDate day = QDate::fromString(row[5].toString(), Qt::ISODate);
            if (day.isValid() && type >= 0 && type <= 2) {
                // operator[] creates a zeroed triple for a new day. Outgoing and incoming calls
                // add exact seconds here, unlike the rounded totals, and each missed call adds
                // one.
                std::array<qint64, 3>& slot = summary.perDay[day];
                slot[size_t(type)] += type == 2 ? 1 : CountedSeconds(length, false, 0);
            }
            return true;
        });
    return summary;
}

} // namespace telmira::contacts
