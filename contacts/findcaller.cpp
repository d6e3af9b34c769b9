/*
 * Finds which phone book contact a caller's number belongs to. The SQL search yields the possible
 * contacts, and each is reduced to the one of its numbers that matches (PickMatchingPhone). The
 * candidates are then ordered by pairwise rules (RankCandidates), and the best is dropped when
 * DoubtfulShift flags it. CallerTextsFor turns the outcome into display lines, using CallerPlace
 * to name the country and city through the code directory.
 */
#include "contacts/findcaller.h"

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/numbers.h"

#include <utility>

namespace telmira::contacts {

std::optional<int> PickMatchingPhone(QStringView n,
                                     const std::array<QStringView, kContactNumbers>& fulls,
                                     const std::array<QStringView, kContactNumbers>& locals) {
    // right() returns the whole string when it is shorter. For n "74951234567", last10 is
    // "4951234567" and last7 is "1234567".
    const QStringView last10 = n.right(10);
    const QStringView last7 = n.right(7);
    std::optional<int> chosen;
    for (int k = 0; k < kContactNumbers; ++k) {
        const QStringView full = fulls[size_t(k)];
        // A 10-character tail match wins at once. A later 7-character match replaces any earlier
        // choice, while a local part match counts only when nothing is chosen yet. An empty n
        // would make every full number match at k = 0, which FindCaller avoids by rejecting empty
        // numbers.
        if (full.contains(last10))
            return k;
        if (full.contains(last7))
            chosen = k;
        else if (!chosen && !locals[size_t(k)].isEmpty() && n.contains(locals[size_t(k)]))
            chosen = k;
    }
    return chosen;
}

std::optional<int> PickMatchingPhone(const QString& n,
                                     const std::array<ContactNumber, kContactNumbers>& numbers) {
    // The full numbers are kept in this array so the views passed on stay valid for the whole
    // call.
    std::array<QString, kContactNumbers> fulls;
    std::array<QStringView, kContactNumbers> fullViews;
    std::array<QStringView, kContactNumbers> locals;
    for (size_t k = 0; k < size_t(kContactNumbers); ++k) {
        fulls[k] = numbers[k].Full();
        fullViews[k] = fulls[k];
        locals[k] = numbers[k].local;
    }
    return PickMatchingPhone(n, fullViews, locals);
}

std::optional<int> PickMatchingPhone(const QString& n, const Contact& contact) {
    return PickMatchingPhone(n, contact.numbers);
}

CallerCandidate CandidateFor(const QString& n, const Contact& contact) {
    CallerCandidate c;
    c.contactId = contact.id;
    const std::optional<int> k = PickMatchingPhone(n, contact);
    // With no matching number the candidate carries only contactId, with empty parts and main
    // false.
    if (!k)
        return c;
    const ContactNumber& number = contact.numbers[size_t(*k)];
    c.display = NumberDisplayText(number.country, number.city, number.local) +
                QStringLiteral(" — ") + number.label;
    c.display.remove(QLatin1Char(':'));
    c.local = number.local;
    c.country = number.country;
    c.city = number.city;
    // main is set when the contact's mainPhone names the matched field.
    c.main = contact.mainPhone == PhoneFieldName(*k);
    return c;
}

namespace {

// True when b should come before a. That is when b's full number equals n's last 10 and a's
// differs, when both are equal and b is main, when b's local part is longer unless a matches n
// exactly, or when b is main and its local part is n's tail, unless a is main and matches n
// exactly.
bool shouldSwap(const CallerCandidate& a, const CallerCandidate& b, const QString& n) {
    const QString r10 = n.right(10);
    const QString fullA = a.Full();
    const QString fullB = b.Full();
    if (fullB == r10 && fullA != fullB)
        return true;
    if (fullA == fullB && b.main)
        return true;
    if (a.local.size() < b.local.size() && fullA != n)
        return true;
    return b.local == n.right(b.local.size()) && b.main && (fullA != n || !a.main);
}

} // namespace

void RankCandidates(std::vector<CallerCandidate>& candidates, const QString& n) {
    const size_t count = candidates.size();
    // A consistent order needs at most `count` passes; rules that contradict each other for a
    // pair would otherwise swap it back and forth for ever.
    for (size_t pass = 0; pass <= count; ++pass) {
        bool swapped = false;
        // Walks from the end, so each pass carries the strongest candidate toward the front.
        for (size_t i = count; i-- > 1;) {
            if (shouldSwap(candidates[i - 1], candidates[i], n)) {
                std::swap(candidates[i - 1], candidates[i]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

int DoubtfulShift(const std::vector<CallerCandidate>& ranked, const QString& n) {
    if (ranked.empty())
        return 0;
    const CallerCandidate& best = ranked.front();
    const qsizetype bestFull = best.Full().size();
    // For n "12345" and a best local part "1234567", 5 < 7 and 5 < 7, so the result is 1. A best
    // full number "12345" against an 11-character n also gives 1.
    if (n.size() < 7 && n.size() < best.local.size())
        return 1;
    if (bestFull < 7 && bestFull < n.size())
        return 1;
    return 0;
}

std::optional<FoundCaller> FindCaller(TDataModule1& db, const QString& number, DbError* error) {
    if (error)
        *error = {};
    if (number.isEmpty())
        return std::nullopt;
    const LiveResult result = db.ContactSearchByNumberQuery(number);
    if (result.Error()) {
        if (error)
            *error = result.Error();
        return std::nullopt;
    }
    std::vector<CallerCandidate> candidates;
    std::vector<Contact> contacts;
    for (int row = 0; row < result.RecordCount(); ++row) {
        // Records are read page by page. A row whose record is gone comes back empty and is
        // skipped.
        const Record record = result.RecordAt(row);
        if (record.isEmpty())
            continue;
        contacts.push_back(Contact::FromRecord(record));
        candidates.push_back(CandidateFor(number, contacts.back()));
    }
    // A page read failure is reported, but any candidates already read are still ranked and used.
    if (result.Error() && error)
        *error = result.Error();
    if (candidates.empty())
        return std::nullopt;
    RankCandidates(candidates, number);
    if (DoubtfulShift(candidates, number) != 0)
        return std::nullopt;
    const CallerCandidate& best = candidates.front();
    // The contacts were kept alongside the candidates so that the full Contact of the best one can
    // be returned by matching its Id.
    for (const Contact& contact : contacts)
        if (contact.id == best.contactId)
            return FoundCaller{best, contact};
    return std::nullopt;
}

QString CallerPlace(const QString& country, const QString& city, const QString& local,
                    const TCodeDirectory& directory, const OriginSettings& origin) {
    if (IsBlank(country))
        return QString();
    QString place;
    // Both codes are trimmed, so a country " 7" against an origin "7" gives the city name alone.
    if (country.trimmed() != origin.countryCode.trimmed())
        place = directory.CountryName(country) + QStringLiteral(", ");
    return place + directory.CityName(country, city, local);
}

CallerTexts CallerTextsFor(const std::optional<FoundCaller>& found, const QString& number,
                           const QString& splitCountry, const QString& splitCity,
                           const QString& splitLocal, const TCodeDirectory& directory,
                           const OriginSettings& origin) {
    CallerTexts texts;
    if (!found) {
        // A blank number, or one of only spaces, gets the "not determined" text; any other number
        // gets "unknown".
        texts.name = number.trimmed().isEmpty() ? QStringLiteral("(Номер не определен)")
                                                : QStringLiteral("(Неизвестный номер)");
        texts.place = CallerPlace(splitCountry, splitCity, splitLocal, directory, origin);
        return texts;
    }
    const Contact& c = found->contact;
    const CallerCandidate& candidate = found->candidate;
    texts.contactId = c.id;
    texts.name = CallerNameLine(c.familyName, c.name, c.surName, c.nick);
    texts.place =
        CallerPlace(candidate.country, candidate.city, candidate.local, directory, origin);
    texts.number = candidate.display;
    texts.note = c.memo;
    texts.photo = c.photo;
    return texts;
}

} // namespace telmira::contacts
