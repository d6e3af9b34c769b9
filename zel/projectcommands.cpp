#include "zel/projectcommands.h"

#include "frame/startup.h"
#include "frame/tooltable.h"
#include "frame/zelsettings.h"
#include "gui/frame/mainform.h"
#include "gui/project/exportwindow.h"
#include "gui/project/projectdialogs.h"
#include "gui/project/varlist.h"

#include <QAction>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace telmira::app {

ProjectCommands::ProjectCommands(TMainForm& form, std::unique_ptr<ProjectUi> ui)
    : QObject(&form), form_(form), ui_(std::move(ui)) {
    if (!ui_)
        ui_ = std::make_unique<ProjectDialogs>(form.Ini(), &form);
    session_ = new ProjectSession(form.Ini(), form.State().workDir, *ui_, this);
    ProjectSession& session = *session_;

    using Command = TMainForm::ProjectCommand;
    const auto bind = [&](Command kind, auto slot) {
        QAction* command = form.Command(kind);
        if (!command)
            return;
        command->setEnabled(true);
        command->setStatusTip(QString());
        connect(command, &QAction::triggered, this, slot);
    };
    bind(Command::New, [&session] { session.New(true); });
    bind(Command::Open, [&session] { session.Open(); });
    bind(Command::SaveAs, [&session] { session.SaveAs(); });
    bind(Command::Export, [this] { exportProject(); });
    bind(Command::ChangeVersion, [&session] { session.ChangePhoneVersion(); });

    connect(&form, &TMainForm::projectSaveRequested, this, [&session] { session.Save(); });
    // A project handed over (command line, another start) that is open already and unchanged
    // stays as it is: the start-up opening has loaded it with the layouts, and asking to save a
    // project that was only converted on loading would make no sense there.
    connect(&form, &TMainForm::projectOpenRequested, this, [&session](const QString& path) {
        if (session.IsOpen() && !session.IsModified() && !session.IsUntitled() &&
            QFileInfo(session.FileName()) == QFileInfo(path))
            return;
        session.OpenFile(path);
    });
    connect(&form, &TMainForm::recentProjectChosen, this,
            [&session](const QString& path) { session.OpenFile(path); });
    connect(&session, &ProjectSession::recentListChanged, &form,
            [&form] { form.refreshRecentMenu(); });
    connect(&session, &ProjectSession::captionChanged, &form, &QWidget::setWindowTitle);
    connect(&session, &ProjectSession::captionChanged, &form,
            [&form] { form.ToolTabs().RefreshTitle(); });
    connect(&session, &ProjectSession::saveEnabledChanged, &form, &TMainForm::SetProjectChanged);
    // Changing the phone version needs an open project.
    const auto followOpen = [&form, &session] {
        form.Command(Command::ChangeVersion)->setEnabled(session.IsOpen());
    };
    connect(&session, &ProjectSession::captionChanged, this, followOpen);
    followOpen();

    TToolTabManager& tools = form.ToolTabs();
    // A project tool's change marks the project changed (title "*", Save enabled).
    connect(&tools, &TToolTabManager::projectToolChanged, this,
            [&session] { session.SetModified(); });
    // The layouts and the variables edit a project: opened while none is, they load the last
    // one, when it still exists, without rebuilding the tools.
    // Without a last project to load, the Open dialog asks for one (once the command that
    // opened the tool has finished: opening rebuilds the project's tools).
    connect(&tools, &TToolTabManager::toolOpening, this, [&form, &session](int toolIndex) {
        if (session.IsOpen() || (toolIndex != kToolMatrix && toolIndex != kToolVarList))
            return;
        const QString last = readLastProject(form.Ini());
        if (isExistingProjectFile(last)) {
            session.LoadProjectFile(last, false);
            return;
        }
        // The start-up opening asks nothing: only the user's choice of the tool does.
        if (!form.State().startupDone)
            return;
        QTimer::singleShot(0, &session, [&session] {
            if (!session.IsOpen())
                session.Open();
        });
    });
    // The new phone version: the variables editor is opened anew for it, marked changed, and
    // brought to the front.
    connect(&session, &ProjectSession::phoneVersionChanged, this, [&tools] {
        if (TMyTabControl* old = tools.Tool(kToolVarList)) {
            old->SetChanged(false);
            tools.ToggleTool(kToolVarList, false);
        }
        tools.ToggleTool(kToolVarList, true);
        if (TMyTabControl* variables = tools.Tool(kToolVarList))
            variables->SetChanged(true);
    });
    // The prompt and the save ask the two project editors about their changes.
    session.SetEditors(ProjectEditors{[&tools] {
                                          const TMyTabControl* variables = tools.Tool(kToolVarList);
                                          return variables && variables->Changed();
                                      },
                                      [&tools] {
                                          const TMyTabControl* layouts = tools.Tool(kToolMatrix);
                                          return layouts && layouts->Changed();
                                      },
                                      [&tools] {
                                          for (int index : {kToolMatrix, kToolVarList})
                                              if (TMyTabControl* tool = tools.Tool(index))
                                                  tool->SetChanged(false);
                                      }});
    // A new or opened project: its editors are built anew for it, the layouts in front. That
    // is no choice of the user's, so the project's record of open editors stays as it is.
    auto rebuilding = std::make_shared<bool>(false);
    connect(&session, &ProjectSession::toolsRebuildRequested, this, [&tools, rebuilding] {
        *rebuilding = true;
        // The project the old editors edited is gone already: nothing may be written into it.
        if (auto* variables = qobject_cast<TVarList*>(tools.Tool(kToolVarList)))
            variables->SetProject(nullptr);
        for (int index : {kToolMatrix, kToolVarList}) {
            if (TMyTabControl* old = tools.Tool(index)) {
                old->SetChanged(false);
                tools.ToggleTool(index, false);
            }
        }
        for (int index : {kToolVarList, kToolMatrix})
            tools.ToggleTool(index, true);
        *rebuilding = false;
    });
    // The project records which of its editors are open (in memory and in its file).
    connect(&tools, &TToolTabManager::toolToggled, this,
            [&tools, &session, rebuilding](const QString& name) {
                if (*rebuilding ||
                    (name != QLatin1String("Matrix") && name != QLatin1String("VarList")))
                    return;
                recordOpenEditors(session, tools);
            });
    // The close sequence first lets a running export end (or stops it), then asks about unsaved
    // project changes; a cancelled save cancels it.
    form.AddCloseQuery([&form] { return MayCloseDuringExport(&form); });
    form.AddCloseQuery([&session] { return session.MayClose(); });
    // Closed by a signal: a running export is stopped (its image stays as it was) and the
    // project's changes are written without a question.
    form.AddUnattendedClose(
        [&form] { MayCloseDuringExport(&form, [] { return ExportCloseChoice::Stop; }); });
    form.AddUnattendedClose([&session] { session.KeepChangesWithoutAsking(); });
    // The recent commands open projects from now on.
    form.refreshRecentMenu();
}

void recordOpenEditors(ProjectSession& session, const TToolTabManager& tools) {
    TMyMemIniFile* project = session.Project();
    if (!project)
        return;
    const auto shown = [&tools](int index) {
        const TMyTabControl* tool = tools.Tool(index);
        return tool && tool->IsVisible();
    };
    const bool matrix = shown(kToolMatrix);
    const bool variables = shown(kToolVarList);
    const auto record = [matrix, variables](SettingsFile& file) {
        const QString section = QStringLiteral("Project");
        if (!matrix && !variables) {
            file.DeleteKey(section, QStringLiteral("Matrix"));
            file.DeleteKey(section, QStringLiteral("VarList"));
            return;
        }
        file.WriteBool(section, QStringLiteral("Matrix"), matrix);
        file.WriteBool(section, QStringLiteral("VarList"), variables);
    };
    record(*project);
    if (!session.IsUntitled() && QFileInfo(session.FileName()).isFile()) {
        TMyIniFile onDisk(session.FileName());
        record(onDisk);
    }
}

ProjectCommands::~ProjectCommands() {
    // The session asks through `ui_`: it goes first.
    delete session_;
}

void ProjectCommands::exportProject() {
    RunExportCommand(*session_, form_.Ini(), form_.State().workDir, &form_);
}

ProjectCommands* InstallProjectCommands(TMainForm& form, std::unique_ptr<ProjectUi> ui) {
    return new ProjectCommands(form, std::move(ui));
}

} // namespace telmira::app
