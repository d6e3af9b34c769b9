// Listening to a melody of the project's set on the PC: the source comes out of the project's
// set archive (7za) and goes to the preview player; a machine without a sound device gets one
// message that says so.
#include "frame/settings.h"
#include "gui/project/melodypreview.h"
#include "tests/common/application.h"
#include "tests/common/testpaths.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using namespace telmira;
using namespace telmira::test;

TEST(ProjectMelodyPreview, PlaysASetMelodyOrSaysWhyNot) {
    ensureApplication<QCoreApplication>();
    WorkCopy work;
    const QString workDir = QString::fromStdString(work.dir().string()) + "/";
    QFile file(workDir + "Projects/demo.zel");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<TMyMemIniFile> project = TMyMemIniFile::fromBytes(file.readAll());
    const SettingsFile* open = project.get();
    ProjectMelodyPreview preview(workDir, [&open] { return open; });

    // The melody came out of the set: it plays, or the player says why (on a machine without
    // sound, that it has no sound device).
    const QString first = preview.Play("001");
    EXPECT_FALSE(first.contains("нет мелодии") || first.contains("7za") ||
                 first.contains("набор мелодий"))
        << first.toStdString();
    preview.Stop();
    EXPECT_TRUE(preview.Play("150").contains("нет мелодии 150"));
    EXPECT_EQ(preview.Play("../x"), "Мелодия не выбрана.");
    project->ReplaceSection("SetData", {});
    EXPECT_EQ(preview.Play("001"), "Проекту не назначен набор мелодий.");
    open = nullptr;
    EXPECT_EQ(preview.Play("001"), "Проект не открыт.");
}
