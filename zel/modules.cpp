#include "zel/modules.h"

#include "contacts/archive.h"
#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/splitnumber.h"
#include "frame/workdir.h"
#include "gui/contacts/archives.h"
#include "gui/contacts/markereditor.h"
#include "gui/contacts/voceditor.h"
#include "gui/frame/mainform.h"
#include "gui/link/debugform.h"
#include "gui/melodies/melodylisttab.h"
#include "gui/phone/alarms.h"
#include "gui/phone/phonepanel.h"
#include "gui/project/matrix.h"
#include "gui/project/melodypreview.h"
#include "gui/project/phonesetup.h"
#include "gui/project/varlist.h"
#include "link/commandrecord.h"
#include "link/linkshared.h"
#include "project/exportdriver.h"
#include "zel/maintenance.h"
#include "zel/phonebook.h"
#include "zel/phonepanel.h"
#include "zel/projectcommands.h"
#include "zel/upgrade.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>

namespace telmira::app {

NumberServices NumberServicesOver(std::shared_ptr<const contacts::TCodeDirectory> directory) {
    NumberServices services;
    services.split = [directory](const QString& number, bool keepCodes, const HomeArea& home) {
        const contacts::SplitResult parts =
            contacts::SplitNumberWithExtension(number, keepCodes, home, *directory);
        return link::NumberParts{parts.country, parts.city, parts.local, parts.extension};
    };
    services.formatByMask = &contacts::FormatByMask;
    return services;
}

DataModule::DataModule(std::unique_ptr<contacts::TDataModule1> tables,
                       std::shared_ptr<const contacts::TCodeDirectory> codes)
    : tables_(std::move(tables)), codes_(std::move(codes)) {
    tables_->SetCodeDirectory(codes_.get());
}

DataModule::~DataModule() = default;

std::unique_ptr<DataModule> DataModule::Open(const QString& workDir,
                                             std::shared_ptr<const contacts::TCodeDirectory> codes,
                                             QString* error) {
    contacts::DbError dbError;
    std::unique_ptr<contacts::TDataModule1> tables = contacts::TDataModule1::Open(workDir, dbError);
    if (error && dbError.kind != contacts::DbError::None)
        *error = QStringLiteral("База данных ") + contacts::TDataModule1::DatabasePath(workDir) +
                 QStringLiteral(": ") + dbError.message;
    if (!tables)
        return nullptr;
    return std::unique_ptr<DataModule>(new DataModule(std::move(tables), std::move(codes)));
}

// The melody tab on its own connection to the database, assigning sets to the project that the
// project commands hold open.
std::unique_ptr<TMyTabControl> OpenMelodyTab(ToolContext& tool) {
    contacts::DbError error;
    std::unique_ptr<contacts::TDataModule1> db =
        contacts::TDataModule1::Open(tool.state.workDir, error);
    if (!db)
        return nullptr;
    TMainForm* form = &tool.mainForm;
    melodies::MelodyProjectHooks project;
    project.project = [form]() -> TMyMemIniFile* {
        auto* commands = form->findChild<ProjectCommands*>();
        return commands ? commands->Session().Project() : nullptr;
    };
    project.changed = [form] {
        if (auto* commands = form->findChild<ProjectCommands*>())
            commands->Session().MelodySetAssigned();
    };
    auto tab = std::make_unique<melodies::TMelodyList>(tool.state.workDir, &tool.ini, std::move(db),
                                                       std::move(project), nullptr, form);
    // The compiles' errors and traces go to the debug window while it is open.
    QObject::connect(tab.get(), &melodies::TMelodyList::traced, form, [form](const QString& text) {
        if (TForm12* debug = form->DebugForm())
            debug->Trace(text);
    });
    return tab;
}

// The preset-variable editor with what other parts of the program lend it: the phone book's
// marker editor for digit-string lines and the preview player for its melody lines.
std::unique_ptr<TMyTabControl> OpenPresetVariables(ToolContext& tool) {
    auto* commands = tool.mainForm.findChild<ProjectCommands*>();
    if (!commands)
        return nullptr;
    std::unique_ptr<TMyTabControl> tab = TVarList::Open(tool, commands->Session());
    auto* page = qobject_cast<TVarList*>(tab.get());
    if (!page)
        return tab;
    link::LinkShared* link = tool.link;
    page->SetMarkerEditor([link](const QString& text, QWidget* parent) -> std::optional<QString> {
        QString edited = text;
        const auto linkUp = [link] { return link && link->connected.load(); };
        const auto queue = [link](const contacts::MelodyCommand& c) {
            if (link)
                link->AppendCommand(link::CommandRecord{c.name, c.command, c.parameters});
        };
        if (!contacts::TMarkerEditor::Edit(parent, edited, linkUp, queue))
            return std::nullopt;
        return edited;
    });
    TMainForm* form = &tool.mainForm;
    auto preview =
        std::make_shared<ProjectMelodyPreview>(tool.state.workDir, [form]() -> const SettingsFile* {
            auto* commands = form->findChild<ProjectCommands*>();
            return commands ? commands->Session().Project() : nullptr;
        });
    page->SetMelodyPreview({[preview](const QString& key) { return preview->Play(key); },
                            [preview] { preview->Stop(); }});
    // Function button 1 and the page's command: the melody tab's "Присвоить набор мелодий
    // проекту".
    const auto chooseSet = [form] {
        if (auto* melodies = qobject_cast<melodies::TMelodyList*>(
                form->ToolTabs().OpenTool(QStringLiteral("MelodyList"))))
            melodies->AssignToProject();
    };
    page->SetFunctionButton(1, [chooseSet](TVarList&, QWidget*) { chooseSet(); });
    auto* chooseSetCommand = new QAction(QStringLiteral("Выбрать набор мелодий проекта..."), page);
    chooseSetCommand->setObjectName(QStringLiteral("ChooseMelodySetCommand"));
    chooseSetCommand->setIconText(QStringLiteral("Набор мелодий"));
    chooseSetCommand->setToolTip(QStringLiteral("Выбрать набор мелодий для проекта"));
    QObject::connect(chooseSetCommand, &QAction::triggered, page, chooseSet);
    page->AddCommand(chooseSetCommand);
    // The change of phone version keeps its button in the File menu's part of the toolbar.
    page->AddCommand(form->Command(TMainForm::ProjectCommand::ChangeVersion), false);
    return tab;
}

// The phone settings page (`answeringMachine` false) or the answering-machine settings page, with
// the windows their button lines open: tag 1 the service-area editor, tag 2 the alarm list.
std::unique_ptr<TMyTabControl> OpenSettingsPage(ToolContext& tool, bool answeringMachine) {
    std::unique_ptr<TMyTabControl> tab = TPhoneSetup::Open(tool, answeringMachine);
    if (auto* page = qobject_cast<TVarList*>(tab.get())) {
        TMainForm* form = &tool.mainForm;
        page->SetLineEditor(1, [form](TVarList&, QWidget*) { OpenServiceAreaEditor(*form); });
        page->SetLineEditor(
            2, [form](TVarList&, QWidget*) { OpenAlarmEditor(*form, kAlarmsFromSettings); });
    }
    return tab;
}

ZelHooks ZelHooksOfThisBuild() {
    ZelHooks hooks;
    // zel -zelpack: the batch export of a project into a ROM image.
    hooks.romExport = [](const QString& romFile, const QString& projectFile) {
        const QString workDir =
            findWorkDirectory(QCoreApplication::applicationDirPath(), storedWorkDirSetting());
        return RunBatchExport(workDir, romFile, projectFile);
    };

    // The normal run reads codes.voc of its work directory once; the settings dialog, the
    // number display, the database module and the city-code editor share that reading, so what
    // the editor changes the others see at once.
    auto codes = std::make_shared<std::shared_ptr<contacts::TCodeDirectory>>();
    // The call archives: the tables of the data module once it is open, the process-wide
    // answering-machine list and new-call marks.
    auto tables = std::make_shared<QPointer<DataModule>>();
    auto archiveState = std::make_shared<contacts::ArchiveState>();
    // The phone panel while it exists (the archive plays messages through it).
    auto panel = std::make_shared<QPointer<TForm10>>();
    hooks.prepareWindow = [codes, tables, archiveState, panel](const QString& workDir,
                                                               MainWindowServices& window) {
        *codes = std::make_shared<contacts::TCodeDirectory>(workDir + QStringLiteral("codes.voc"));
        window.codes = *codes;
        window.numbers = NumberServicesOver(*codes);
        window.tools.insert(
            QStringLiteral("VocEditor"),
            [directory = *codes](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
                return std::make_unique<contacts::TVocEditor>(directory, &tool.ini);
            });
        window.tools.insert(QStringLiteral("VarList"), &OpenPresetVariables);
        window.tools.insert(
            QStringLiteral("Matrix"), [](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
                auto* commands = tool.mainForm.findChild<ProjectCommands*>();
                return commands ? TMatrix::Open(tool, commands->Session()) : nullptr;
            });
        window.tools.insert(QStringLiteral("PhoneSetup"),
                            [](ToolContext& tool) { return OpenSettingsPage(tool, false); });
        window.tools.insert(QStringLiteral("AutoSetup"),
                            [](ToolContext& tool) { return OpenSettingsPage(tool, true); });
        window.installers.push_back([](TMainForm& form) { InstallProjectCommands(form); });

        contacts::ArchiveServices archives;
        archives.tables = [tables]() -> contacts::TDataModule1* {
            return *tables ? &(*tables)->Tables() : nullptr;
        };
        archives.state = archiveState;
        archives.codes = *codes;
        archives.playMessage = [panel](int message) {
            return *panel && (*panel)->PlayMessage(message);
        };
        archives.openContactCard = [codes = *codes, open = archives.tables](
                                       QWidget* parent, qint64 contactId, const QString& number) {
            return OpenContactCardFrom(parent, codes, open, contactId, number);
        };
        window.tools.insert(QStringLiteral("Archives"),
                            [archives](ToolContext& tool) -> std::unique_ptr<TMyTabControl> {
                                return std::make_unique<contacts::TArchives>(
                                    archives, &tool.ini, &tool.state, tool.link, &tool.mainForm);
                            });
        window.archiveHandler = [archives](ToolContext& tool) -> std::unique_ptr<ReplyAddressee> {
            return std::make_unique<contacts::TArchiveReplyHandler>(archives, &tool.state,
                                                                    &tool.mainForm);
        };
        window.installers.push_back([archives](TMainForm& form) {
            StartState* state = &form.State();
            archives.state->lostCallsOnly = [state] { return state->lostCallsIsNew; };
            contacts::InstallArchives(form, archives);
        });
        window.tools.insert(QStringLiteral("MelodyList"), &OpenMelodyTab);
        // Event 59: the alarm window, whatever the mode.
        window.installers.push_back([](TMainForm& form) { InstallAlarms(form); });
        // The phone book and the panel reach the same tables through the same getter.
        InstallPhoneBook(window, *codes, archives.tables);
        InstallPhonePanel(window, *codes, archives.tables, panel);
    };
    hooks.openDataModule = [codes, tables, archiveState](const StartState& state, QString* error) {
        std::unique_ptr<DataModule> module = DataModule::Open(state.workDir, *codes, error);
        if (module) {
            module->Tables().SetArchiveCallState(archiveState.get());
            *tables = module.get();
        }
        return std::unique_ptr<QObject>(std::move(module));
    };
    hooks.databaseSetup = &RunDatabaseSetupSwitch;
    hooks.upgrade = &RunUpgradeSwitch;
    return hooks;
}

} // namespace telmira::app
