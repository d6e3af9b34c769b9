/*
 * Builds the SQL texts of the contact and call-archive queries as strings; nothing here runs them.
 * Name and phone searches OR per-field alternatives together under one filter test. The archive
 * filter either tests every parameter in SQL or writes only the tests its values select. Caller
 * matching and number search each come in two forms: a plain one that compares every pair, and an
 * indexed one built as a UNION of branches that a tail index or partial index can serve.
 * shortOrWild and longAndTame place every non-NULL number in exactly one kind of branch.
 */
#include "contacts/queries.h"

#include "contacts/schema.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace telmira::contacts {
namespace {

// Ties on the three names are left to each caller: NoteBookQuerySql appends Id, and
// ExportNotebookQuerySql appends Nick and Id.
const QString kNameOrder =
    QStringLiteral("ORDER BY FamilyName COLLATE ZEL, Name COLLATE ZEL, SurName COLLATE ZEL");

// FilterType 0 passes every contact and 1 only those with ImportToPhone = 1; any other value
// passes none.
QString filterTypeTest() {
    return QStringLiteral("((:FilterType = 0) OR ((:FilterType = 1) AND "
                          "(ImportToPhone = :FilterType)))");
}

// The five telephone alternatives of the phone-book search.
QStringList phoneAlternatives(QueryText text) {
    QStringList out;
    // The fast form hands the three columns to zel_like in place of LIKE on their concatenation;
    // for n = 2 the literal form tests the coalesced Phone2Country || Phone2City || Phone2 against
    // :Search.
    for (int n = 1; n <= 5; ++n)
        out << (text == QueryText::Literal
                    ? QStringLiteral("(%1 LIKE :Search)").arg(FullPhoneSql(QString(), n))
                    : QStringLiteral("zel_like(:Search, Phone%1Country, Phone%1City, Phone%1)")
                          .arg(n));
    return out;
}

// The columns the caller matching join returns.
QString sortArchiveColumns() {
    // ArchiveID and UserID name result columns, so the ORDER BY appended after a UNION can refer
    // to them.
    QString columns = QStringLiteral("A.Id AS ArchiveID, B.Id AS UserID, A.CallDate, "
                                     "A.CallTime, B.MainPhone");
    for (int n = 1; n <= 5; ++n)
        columns +=
            QStringLiteral(", B.Phone%1Country, B.Phone%1City, B.Phone%1, B.Phone%1Label").arg(n);
    return columns;
}

const QString kSortArchiveOrder =
    QStringLiteral(" ORDER BY ArchiveID DESC, CallDate DESC, CallTime DESC, UserID");

// A text that holds a LIKE wildcard or is shorter than the indexed tail.
QString shortOrWild(const QString& value) {
    // True below four characters or when the text holds % or _, which the GLOB class [%_] matches
    // literally. A NULL value satisfies neither this nor longAndTame, so a NULL local part drops
    // out of every indexed branch, as it does from the plain text.
    return QStringLiteral("(length(%1) < 4 OR %1 GLOB '*[%_]*')").arg(value);
}

// Only a value like this is sure to share its last four characters with any text ending in it,
// which is the condition the tail-index joins rely on.
QString longAndTame(const QString& value) {
    return QStringLiteral("length(%1) >= 4 AND %1 NOT GLOB '*[%_]*'").arg(value);
}

} // namespace

QString NoteBookQuerySql(NoteBookSearchForm form, const QString& select, QueryText text) {
    QStringList alternatives;
    if (form == NoteBookSearchForm::SeveralWords && text == QueryText::Fast) {
        alternatives << QStringLiteral(
            "zel_upper_like_any_order(:Search, Name, FamilyName, SurName, Nick)");
    } else if (form == NoteBookSearchForm::SeveralWords) {
        // Every order of the four name fields, Name first, then FamilyName, SurName, Nick.
        std::array<int, 4> order{0, 1, 2, 3};
        const char* names[] = {"Name", "FamilyName", "SurName", "Nick"};
        // next_permutation starting from the sorted 0,1,2,3 visits all 4! = 24 orders once and
        // returns false after 3,2,1,0. coalesce keeps a NULL name from making the whole
        // concatenation NULL.
        do {
            QStringList parts;
            for (int i : order)
                parts << QStringLiteral("coalesce(%1, '')").arg(QLatin1String(names[i]));
            alternatives << QStringLiteral("(zel_upper(%1) LIKE :Search)").arg(parts.join(" || "));
        } while (std::next_permutation(order.begin(), order.end()));
    } else {
        // Name, FamilyName and SurName must match the whole pattern; Nick gets a leading %, so a
        // Nick that only ends with the pattern also passes.
        alternatives << QStringLiteral("(zel_upper(Name) LIKE :Search)")
                     << QStringLiteral("(zel_upper(FamilyName) LIKE :Search)")
                     << QStringLiteral("(zel_upper(SurName) LIKE :Search)")
                     << QStringLiteral("(zel_upper(Nick) LIKE '%' || :Search)");
    }
    alternatives << phoneAlternatives(text);
    // The multi-argument arg fills %1..%4 in one pass, so % signs inside the substituted texts are
    // not read as markers.
    return QStringLiteral("SELECT %1 FROM NoteBook WHERE\n%2\nAND (%3)\n%4, Id")
        .arg(select, filterTypeTest(), alternatives.join(QStringLiteral("\nOR ")), kNameOrder);
}

// Each parameter selects its branch inside SQL. FilterType 2 keeps Type 1, and FilterType 4 keeps
// Types 1 and 2. DateFilter 1 compares months only, so a Date1 in March keeps March calls of every
// year.
QString ArchiveTableQuerySql(const QString& select) {
    return QStringLiteral(
               "SELECT %1 FROM Archives WHERE\n"
               "( (:FilterType = 0) OR ( (:FilterType > 0) AND (:FilterType < 4) AND "
               "(Type = :FilterType - 1) ) OR ( (:FilterType = 4) AND ((Type = 1) OR "
               "(Type = 2)) ) )\n"
               "AND ( (:DateFilter = 2) OR ( (:DateFilter = 0) AND (:Date1 = CallDate) ) OR "
               "( (:DateFilter = 1) AND (strftime('%m', :Date1) = strftime('%m', CallDate)) ) "
               "OR ( (:DateFilter = 3) AND (CallDate >= :Date1) AND (CallDate <= :Date2) ) )\n"
               "AND ( %2 LIKE :Search)\n"
               "ORDER BY CallDate DESC, CallTime DESC, Id DESC")
        .arg(select, FullArchiveSql(QString()));
}

// Only the tests the filter's values select are written, so the text must run with those values: a
// text built for filterType 0 and run with :FilterType 2 still returns every type.
QString ArchiveTableQuerySql(const QString& select, const ArchiveFilter& filter) {
    QStringList tests;
    switch (filter.filterType) {
    case 0:
        break;
    case 1:
    case 2:
    case 3:
        tests << QStringLiteral("Type = :FilterType - 1");
        break;
    case 4:
        tests << QStringLiteral("Type IN (1, 2)");
        break;
    default:
        tests << QStringLiteral("0"); // no type test holds
    }
    switch (filter.dateFilter) {
    case 0:
        tests << QStringLiteral("CallDate = :Date1");
        break;
    case 1:
        // CallDate sits inside strftime('%m', ...), the same expression the ArchivesByMonth index
        // is keyed on.
        tests << QStringLiteral("strftime('%m', CallDate) = strftime('%m', :Date1)");
        break;
    case 2:
        break;
    case 3:
        tests << QStringLiteral("CallDate >= :Date1 AND CallDate <= :Date2");
        break;
    // An unknown DateFilter yields no rows, as in the literal text, where no branch holds.
    default:
        tests << QStringLiteral("0");
    }
    tests << QStringLiteral("zel_like(:Search, Country, Code, Phone)");
    return QStringLiteral("SELECT %1 FROM Archives WHERE %2 "
                          "ORDER BY CallDate DESC, CallTime DESC, Id DESC")
        .arg(select, tests.join(QStringLiteral(" AND ")));
}

QString SortArchiveQuerySql(bool indexed) {
    const QString columns = sortArchiveColumns();
    const QString fullA = FullArchiveSql(QStringLiteral("A"));
    // Plain form: a pair matches when a contact's full number ends with the call's Phone, or when
    // the call's full number ends with one of the contact's non-empty local parts.
    if (!indexed) {
        QStringList alternatives;
        for (int n = 1; n <= 5; ++n) {
            const QString local = QStringLiteral("B.Phone%1").arg(n);
            // An empty number on either side matches nothing (a bare "%" would match all).
            alternatives << QStringLiteral("(%1 LIKE ('%' || A.Phone) AND A.Phone <> '')")
                                .arg(FullPhoneSql(QStringLiteral("B"), n))
                         << QStringLiteral("((%1 LIKE ('%' || %2)) AND (%2 IS NOT NULL) AND "
                                           "(%2 <> ''))")
                                .arg(fullA, local);
        }
        return QStringLiteral("SELECT %1 FROM Archives A, NoteBook B WHERE (A.Id >= :CurrentId) "
                              "AND (%2)%3")
            .arg(columns, alternatives.join(QStringLiteral("\nOR ")), kSortArchiveOrder);
    }
    // Indexed form: a UNION of 16 SELECTs, three per phone slot plus one for short or wildcard
    // call numbers. UNION also collapses a pair found by several branches into one row.
    QStringList parts;
    QStringList shortCall;
    for (int n = 1; n <= 5; ++n) {
        const QString fullB = FullPhoneSql(QStringLiteral("B"), n);
        // When X ends with a long-and-tame Y, their last four characters are equal. The substr
        // join is therefore a necessary condition an index can look up, and the LIKE confirms it.
        // Example: A.Phone 1234567 and contact number 74951234567 both end in 4567.
        const QString local = QStringLiteral("B.Phone%1").arg(n);
        // The contact's full number ends with the call's local part.
        parts << QStringLiteral("SELECT %1 FROM Archives A JOIN NoteBook B ON "
                                "substr(%2, -4) = substr(A.Phone, -4) WHERE A.Id >= :CurrentId "
                                "AND %3 AND %2 LIKE '%' || A.Phone")
                     .arg(columns, fullB, longAndTame(QStringLiteral("A.Phone")));
        // Gathers the ends-with tests for the final branch, where a short or wildcard A.Phone has
        // no reliable tail.
        shortCall << QStringLiteral("%1 LIKE '%' || A.Phone").arg(fullB);
        // The call's full number ends with the contact's local part.
        parts << QStringLiteral("SELECT %1 FROM Archives A JOIN NoteBook B ON "
                                "substr(%2, -4) = substr(%3, -4) WHERE A.Id >= :CurrentId "
                                "AND %4 AND %3 LIKE '%' || %2")
                     .arg(columns, local, fullA, longAndTame(local));
        // A short or wildcard local part has no usable tail, so this branch reads only rows the
        // NoteBookShortLocal partial index holds and tests the call's full number directly.
        parts << QStringLiteral("SELECT %1 FROM Archives A, NoteBook B WHERE A.Id >= :CurrentId "
                                "AND %2 AND %3 <> '' AND %4 LIKE '%' || %3")
                     .arg(columns, shortOrWild(local), local, fullA);
    }
    // The test A.Phone <> '' stops an empty call number from matching every contact through a bare
    // %.
    parts << QStringLiteral("SELECT %1 FROM Archives A, NoteBook B WHERE A.Id >= :CurrentId AND "
                            "A.Phone <> '' AND %2 AND (%3)")
                 .arg(columns, shortOrWild(QStringLiteral("A.Phone")),
                      shortCall.join(QStringLiteral(" OR ")));
    // This ORDER BY sorts the whole compound through the result names set in sortArchiveColumns.
    return parts.join(QStringLiteral("\nUNION\n")) + kSortArchiveOrder;
}

QString ExportNotebookQuerySql(const QString& select) {
    return QStringLiteral("SELECT %1 FROM NoteBook WHERE ((ImportToPhone = :FilterValue) AND "
                          "(:FilterValue = 1)) OR (:FilterValue = 0)\n%2, Nick COLLATE ZEL, Id")
        .arg(select, kNameOrder);
}

// Applies longAndTame in C++: with four or more characters and no wildcard, the tail branches
// cannot miss a match.
bool CanSearchNumberByTail(const QString& number) {
    return number.size() >= 4 && !number.contains(QLatin1Char('%')) &&
           !number.contains(QLatin1Char('_'));
}

QString ContactSearchByNumberQuerySql(bool indexed) {
    // The :Search <> '' test makes an empty number return nothing rather than every contact.
    if (!indexed) {
        QStringList alternatives;
        for (int n = 1; n <= 5; ++n)
            alternatives
                << QStringLiteral("(%1 LIKE ('%' || :Search))").arg(FullPhoneSql(QString(), n))
                << QStringLiteral("(((:Search) LIKE ('%' || Phone%1)) AND (Phone%1 IS "
                                  "NOT NULL) AND (Phone%1 <> ''))")
                       .arg(n);
        return QStringLiteral("SELECT Id FROM NoteBook WHERE (:Search <> '') AND (%1) ORDER BY Id")
            .arg(alternatives.join(QStringLiteral("\nOR ")));
    }
    // Three SELECTs per slot, as in SortArchiveQuerySql, with :Search in the call's place. There
    // is no empty-search test, because the caller must first pass CanSearchNumberByTail. Example:
    // :Search 4951234567 and Phone1 1234567 meet on tail 4567 in the second branch.
    QStringList parts;
    for (int n = 1; n <= 5; ++n) {
        const QString full = FullPhoneSql(QString(), n);
        const QString local = QStringLiteral("Phone%1").arg(n);
        parts << QStringLiteral("SELECT Id FROM NoteBook WHERE substr(%1, -4) = substr(:Search, "
                                "-4) AND %1 LIKE '%' || :Search")
                     .arg(full)
              << QStringLiteral("SELECT Id FROM NoteBook WHERE substr(%1, -4) = substr(:Search, "
                                "-4) AND %2 AND :Search LIKE '%' || %1")
                     .arg(local, longAndTame(local))
              << QStringLiteral("SELECT Id FROM NoteBook WHERE %1 AND %2 <> '' AND :Search LIKE "
                                "'%' || %2")
                     .arg(shortOrWild(local), local);
    }
    return parts.join(QStringLiteral("\nUNION\n")) + QStringLiteral(" ORDER BY Id");
}

} // namespace telmira::contacts
