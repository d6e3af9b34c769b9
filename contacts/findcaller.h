#pragma once

#include "contacts/contact.h"
#include "contacts/dberror.h"
#include "contacts/origin.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The lookup of a caller's number in the phone book, and the texts the caller window and the
// phone panel show for it.
namespace telmira::contacts {

class TDataModule1;
class TCodeDirectory;

// One contact that may have called, with the number of it that matched.
struct CallerCandidate {
    qint64 contactId = 0;
    QString display; // the matched number's display text with its label
    QString local;
    QString country;
    QString city;
    bool main = false;

    QString Full() const { return country + city + local; }
};

// The number (0..4) of the contact that matches the caller's full number `n`: the first whose
// full number holds the last 10 characters of n; else the last that holds its last 7; else the
// first whose local part occurs inside n. None when no number matches.
std::optional<int> PickMatchingPhone(const QString& n,
                                     const std::array<ContactNumber, kContactNumbers>& numbers);
std::optional<int> PickMatchingPhone(const QString& n, const Contact& contact);
// The same over the numbers' full numbers and local parts.
std::optional<int> PickMatchingPhone(QStringView n,
                                     const std::array<QStringView, kContactNumbers>& fulls,
                                     const std::array<QStringView, kContactNumbers>& locals);

// A candidate built from a contact for the caller's number: the matched number's parts and
// display text ("+7(495) 123-45-67 — Рабочий", every ":" removed). Without a matching number
// the candidate keeps the contact's Id with empty texts.
CallerCandidate CandidateFor(const QString& n, const Contact& contact);

// Orders the candidates best first (a bubble sort from the end of the list that stops after a
// pass without a swap). The rules can disagree about a pair; the sort then stops after as many
// passes as a consistent order needs, so it always ends.
void RankCandidates(std::vector<CallerCandidate>& candidates, const QString& n);

// 1 when the best of the ranked candidates is doubtful for the caller's number `n` (a short
// number shorter than the contact's local part, or a short contact number shorter than n): the
// archive then leaves its first slot empty and the caller lookup finds nobody. Else 0.
int DoubtfulShift(const std::vector<CallerCandidate>& ranked, const QString& n);

struct FoundCaller {
    CallerCandidate candidate;
    Contact contact;
};

// The best contact for the caller's full number (country + city + local part); none for an empty
// number, for a number no contact has, and for a doubtful best match (a short number shorter
// than the contact's local part, or a short contact number shorter than the caller's).
std::optional<FoundCaller> FindCaller(TDataModule1& db, const QString& number,
                                      DbError* error = nullptr);

// The lines of the caller window and the phone panel.
struct CallerTexts {
    qint64 contactId = -1; // -1 when no contact was found
    QString name;
    QString place;
    QString number;
    QString note;
    QByteArray photo;
};

// For a found caller, its contact's texts; otherwise "(Неизвестный номер)" (or "(Номер не
// определен)" for an empty number) with the place of the split caller number.
CallerTexts CallerTextsFor(const std::optional<FoundCaller>& found, const QString& number,
                           const QString& splitCountry, const QString& splitCity,
                           const QString& splitLocal, const TCodeDirectory& directory,
                           const OriginSettings& origin);

// The place line: the country's name and ", " (only for a country other than the origin
// country), then the city's name; empty when the country is blank.
QString CallerPlace(const QString& country, const QString& city, const QString& local,
                    const TCodeDirectory& directory, const OriginSettings& origin);

} // namespace telmira::contacts
