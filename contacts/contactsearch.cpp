/*
 * Turns the typed search text into the :Search LIKE pattern, the query form and the highlight
 * settings.
 */
#include "contacts/contactsearch.h"

#include "contacts/sqlfunctions.h"

#include <QStringList>

namespace telmira::contacts {
namespace {

// A non-negative number that a signed 32-bit integer holds.
bool isNonNegativeInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt accepts a leading "+", so it is rejected here. An 11-digit number such as 84951234567
    // overflows int and is not numeric.
    return ok && value >= 0 && !text.startsWith(QLatin1Char('+'));
}

} // namespace

NoteBookSearch BuildNoteBookSearch(const QString& text) {
    NoteBookSearch out;
    QString pattern = ZelUpper(text);
    const bool singleWord =
        text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() <= 1 && !text.contains('*');
    out.form = singleWord ? NoteBookSearchForm::SingleWord : NoteBookSearchForm::SeveralWords;
    pattern.replace(QLatin1Char('*'), QLatin1Char('%')).replace(QLatin1Char(' '), '%');
    const QString bare = QString(pattern).remove(QLatin1Char('%')).remove(QLatin1Char('-'));
    const bool numeric = !bare.isEmpty() && isNonNegativeInteger(bare);
    out.select = pattern;
    out.allLines = numeric || pattern.isEmpty();
    if (numeric) {
        pattern.remove(QLatin1Char('-'));
        // Worked: "495-12" has bare "49512", so it becomes "%49512%". An empty text becomes "%".
        if (!pattern.startsWith(QLatin1Char('%')))
            pattern.prepend(QLatin1Char('%'));
    }
    if (!pattern.endsWith(QLatin1Char('%')))
        pattern += QLatin1Char('%');
    out.pattern = pattern;
    return out;
}

} // namespace telmira::contacts
