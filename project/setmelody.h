#pragma once

#include "frame/settings.h"

#include <QString>
#include <QStringList>

// One melody's source file out of a project's melody set archive (SetData), for listening to it
// on the PC: the archive is written into a scratch folder, its listing vetted as the export vets
// it, and only the files named after the melody's position are unpacked, without their paths.
namespace telmira {

struct SetMelodyFile {
    QStringList paths; // the unpacked files named after the position, empty on failure
    QString error;     // why not, for the user
};

// `key` is the melody's position ("001"); `archiver` the 7za program; `folder` a scratch folder
// (created; its earlier contents are removed).
SetMelodyFile UnpackSetMelody(const SettingsFile& project, const QString& key,
                              const QString& archiver, const QString& folder);

} // namespace telmira
