#pragma once

#include "contacts/queries.h"

#include <QString>

// The phone book's search as the user types it into "Искать: ": the LIKE pattern, the form of
// the query and which grid lines highlight the text.
namespace telmira::contacts {

struct NoteBookSearch {
    QString pattern;         // the query's :Search
    NoteBookSearchForm form; // single word or several words
    QString select;          // the Select key of the highlighted grid lines
    bool allLines = false;   // true: all seven grid lines highlight, else the two name lines
};

// Upper-cases the text; "*" and blanks become "%"; a numeric text loses its "-" and gets a
// leading "%"; "%" is appended unless present; an empty text searches "%". A text of at most
// one word without "*" searches in single-word form.
NoteBookSearch BuildNoteBookSearch(const QString& text);

} // namespace telmira::contacts
