#pragma once

#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

// Listening on the PC to a melody of the open project's set, for the play button of the melody
// lines of the preset-variable editor: the melody's source file comes out of the project's set
// archive into a private scratch folder and plays through the preview player.
namespace telmira {

class SettingsFile;
namespace player {
class PreviewPlayer;
}

class ProjectMelodyPreview {
public:
    // `project` gives the open project (nullptr when none).
    ProjectMelodyPreview(QString workDir, std::function<const SettingsFile*()> project);
    ~ProjectMelodyPreview();

    // Plays melody `key`; why nothing plays, empty when it does.
    QString Play(const QString& key);
    void Stop();

private:
    QString workDir_;
    std::function<const SettingsFile*()> project_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<player::PreviewPlayer> player_;
};

} // namespace telmira
