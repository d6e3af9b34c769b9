/*
 * Plays a project melody on the computer. Play stops any current playback, makes one temporary
 * folder under the scratch folder on first use, and unpacks the melody stored under the key into
 * it. It then picks the first unpacked file whose type the player recognizes and hands it to a
 * preview player created on first need. Each failure returns a message for the user; an empty
 * string means playback started.
 */
#include "gui/project/melodypreview.h"

#include "frame/scratchfolder.h"
#include "frame/settings.h"
#include "player/filetypes.h"
#include "player/previewplayer.h"
#include "project/exportdriver.h"
#include "project/setmelody.h"

#include <QDir>
#include <QTemporaryDir>

namespace telmira {

ProjectMelodyPreview::ProjectMelodyPreview(QString workDir,
                                           std::function<const SettingsFile*()> project)
    : workDir_(std::move(workDir)), project_(std::move(project)) {}

ProjectMelodyPreview::~ProjectMelodyPreview() {
    if (player_)
        player_->clear();
}

QString ProjectMelodyPreview::Play(const QString& key) {
    Stop();
    // With no getter, or a getter that returns null, the same "not open" message is returned.
    const SettingsFile* project = project_ ? project_() : nullptr;
    if (!project)
        return QStringLiteral("Проект не открыт.");
    // The folder is made once and reused by every later Play; the parent is created first because
    // the template path lies inside it.
    if (!folder_) {
        QDir().mkpath(scratchFolder(workDir_));
        folder_ = std::make_unique<QTemporaryDir>(scratchFolder(workDir_) +
                                                  QStringLiteral("preview-XXXXXX"));
        if (!folder_->isValid()) {
            // Dropping the invalid folder makes the next Play try to create it again.
            folder_.reset();
            return QStringLiteral("Не удается создать каталог в ") + scratchFolder(workDir_);
        }
    }
    if (player_)
        player_->clear(); // the files of the last melody go next
    const SetMelodyFile file = UnpackSetMelody(*project, key, FindArchiver(workDir_),
                                               folder_->filePath(QStringLiteral("set")));
    if (!file.error.isEmpty())
        return file.error;
    QString path;
    // Only the first file of a type the player recognizes is used; the others stay unplayed.
    for (const QString& candidate : file.paths)
        if (player::fileTypeOf(candidate.toStdString()) != player::filetype::kNone) {
            path = candidate;
            break;
        }
    if (path.isEmpty())
        return QStringLiteral("Мелодию ") + key +
               QStringLiteral(" этого типа на компьютере прослушать нельзя.");
    if (!player_)
        player_ = std::make_unique<player::PreviewPlayer>();
    const player::PreviewPlayer::Added added = player_->addFile(path.toStdString());
    // A negative index means the player refused the file, and its error text goes to the user.
    if (added.index < 0)
        return QStringLiteral("Мелодию ") + key + QStringLiteral(" прослушать нельзя: ") +
               QString::fromStdString(added.error);
    // An empty reason means playback started.
    const std::string why = player_->play(added.index, false);
    if (why.empty())
        return QString();
    // The entry is sound and only the output failed: the machine has no usable sound device.
    if (player_->item(added.index).errorCode == player::itemerror::kNone)
        return QStringLiteral("Прослушать мелодию нельзя: на компьютере нет доступного "
                              "устройства вывода звука (") +
               QString::fromStdString(why) + QStringLiteral(").");
    return QStringLiteral("Мелодию ") + key + QStringLiteral(" прослушать нельзя: ") +
           QString::fromStdString(why);
}

void ProjectMelodyPreview::Stop() {
    if (player_)
        player_->stop();
}

} // namespace telmira
