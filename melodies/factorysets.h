#pragma once

// The melody sets a new database starts with: the trash (set 0), the sets of MelodyList and the
// template sets of Template, read from the manifest factory.tsv of the shipped melodies folder
// (work directory + "Media/Melodies/").

#include "contacts/datamodule.h"

#include <QString>

namespace telmira::melodies {

// Fills each of MelodyList and Template that holds no set yet from the manifest in `folder`
// (ends with '/'); the trash is created in any case. Returns the error text, empty on success; a
// table that already has sets is never touched.
QString SeedFactorySets(contacts::TDataModule1& db, const QString& folder);

} // namespace telmira::melodies
