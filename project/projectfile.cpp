/*
 * Loads, converts, upgrades and saves Telmira project files, which are in-memory INI files, and
 * tracks the open project's state for the window. The free helpers fill a new project from a phone
 * description and convert an old-format project (one with no Project/Ver value) into the current
 * layout and defaults format. They then pull in the defaults of variables newer than the project's
 * version. ProjectSession owns the project file and the loaded description, keeps the open,
 * untitled, modified and upgraded flags, and reports changes to the window through signals. New,
 * Open, OpenRecent, OpenFile and ChangePhoneVersion first go through ModifiedPrompt, which may
 * save. Questions and file choices go through ProjectUi, and paths are remembered in zel.ini.
 */
#include "project/projectfile.h"

#include "frame/records.h"
#include "frame/settings.h"
#include "frame/zelsettings.h"
#include "project/versionchoice.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <map>

namespace telmira {

namespace {

const QString kProject = QStringLiteral("Project");
const QString kDefaultValues = QStringLiteral("DefaultValues");
const QString kOldFormatVersion = QStringLiteral("1.8.0.0");

// Records without a Type field count as delimiters, so every caller skips them.
QString typeOf(const QString& record) {
    return FieldOf(record, QStringLiteral("Type"), QStringLiteral("delimiter")).trimmed().toLower();
}

QString layoutSection(int n) {
    return QStringLiteral("Layout") + QString::number(n);
}

// Replaces the SetData and MelodyList sections as a whole with the description's, so whatever the
// project held there goes.
void copyMelodySet(TMyMemIniFile& project, const PhoneDescription& description) {
    project.WriteString(QStringLiteral("MelodySet"), QStringLiteral("MelodySet"),
                        description.MelodySetName());
    project.ReplaceSection(QStringLiteral("SetData"), description.SetData());
    project.ReplaceSection(QStringLiteral("MelodyList"), description.MelodyList());
}

// Rebuilds DefaultValues in the description's variable order, with each non-delimiter variable
// taking its old Value. Old entries the description does not list are not kept.
void convertDefaults(TMyMemIniFile& project, const PhoneDescription& description) {
    const QStringList old = project.ReadSection(kDefaultValues);
    const QString missing = QStringLiteral("\x01missing");
    QStringList lines;
    for (const QString& line : description.Variables()) {
        const DescriptionLine d = SplitDescriptionLine(line);
        const QString type = typeOf(d.record);
        if (type == QStringLiteral("delimiter"))
            continue;
        // The sentinel default tells an absent Value from an empty one. Absent gives an empty
        // string for string variables and for melody-list comboboxes, and "0" otherwise.
        QString value = FieldOf(RecordById(old, d.id), QStringLiteral("Value"), missing);
        if (value == missing) {
            const bool melodyList =
                type == QStringLiteral("combobox") &&
                FieldOf(d.record, QStringLiteral("Value")) == QStringLiteral("[MelodyList]");
            value =
                type == QStringLiteral("string") || melodyList ? QString() : QStringLiteral("0");
        }
        // String values lose their quotes and gain a trailing ';', e.g. a quoted abc becomes abc;.
        if (type == QStringLiteral("string"))
            value = value.remove('"') + QLatin1Char(';');
        lines << d.id + QLatin1Char('=') + value;
    }
    project.ReplaceSection(kDefaultValues, lines);
}

// Rewrites each consecutive Layout0, Layout1, ... section, stopping at the first missing number.
// The result holds only Name, ColCount, RowCount and one line per cell keyed by X * 17 + Y. Each
// cell line carries ID and, only when it is not -1, CalcID; other keys of the old section, Type
// included, are not carried over.
void convertLayouts(TMyMemIniFile& project) {
    for (int n = 0; project.SectionExists(layoutSection(n)); ++n) {
        const QString section = layoutSection(n);
        const int columns = project.ReadInteger(section, QStringLiteral("ColCount"), 0);
        const int rows = project.ReadInteger(section, QStringLiteral("RowCount"), 0);
        // The product is taken in 64 bits so large counts cannot overflow int; e.g. 3 columns and
        // 2 rows allow cells 0..11.
        const qlonglong last =
            qlonglong{columns} * rows + columns + rows; // cells 0..last may exist
        QStringList lines = {QStringLiteral("Name=") +
                                 project.ReadString(section, QStringLiteral("Name"), QString()),
                             QStringLiteral("ColCount=") + QString::number(columns),
                             QStringLiteral("RowCount=") + QString::number(rows)};
        // The cells in ascending order, walking only the keys that exist, in one pass over the
        // section (a project someone sent may hold any number of lines). A cell's record is
        // the first line whose key is the cell's number as written plainly.
        std::map<qlonglong, QString> cells;
        QHash<QString, QString> records;
        // Only the first line of a repeated key is kept as its record, and lines without '=' are
        // ignored.
        for (const QString& line : project.ReadSection(section)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed();
            if (!records.contains(key))
                records.insert(key, line.mid(eq + 1).trimmed());
            bool ok = false;
            // A key such as "007" passes toLongLong as 7, but its record is looked up under "7",
            // so it yields an empty record with the defaults below.
            const qlonglong c = key.toLongLong(&ok);
            if (ok && c >= 0 && c <= last)
                cells.emplace(c, QString());
        }
        for (auto& [c, record] : cells)
            record = records.value(QString::number(c));
        for (const auto& [c, record] : cells) {
            const int x = FieldIntOf(record, QStringLiteral("X"), 1);
            const int y = FieldIntOf(record, QStringLiteral("Y"), 1);
            const QString id = FieldOf(record, QStringLiteral("ID"), QStringLiteral("-1"));
            const QString calcId = FieldOf(record, QStringLiteral("CalcID"), QStringLiteral("-1"));
            // A negative coordinate drops the cell.
            if (x < 0 || y < 0)
                continue;
            QString line = QString::number(qlonglong{x} * 17 + y) + QStringLiteral("=ID=") + id +
                           QLatin1Char(';');
            if (calcId != QStringLiteral("-1"))
                line += QStringLiteral("CalcID=") + calcId + QLatin1Char(';');
            lines << line;
        }
        project.ReplaceSection(section, lines);

        const QString fixed = section + QStringLiteral(".FixedLines");
        if (!project.SectionExists(fixed))
            continue;
        QStringList fixedLines;
        int k = 0;
        for (const QString& line : project.ReadSection(fixed)) {
            // A line without '=' is taken whole as the record, since indexOf then gives -1.
            const QString record = line.mid(line.indexOf('=') + 1);
            // Fixed lines are renumbered from 0 in file order. A missing Address becomes "Err1",
            // and Code keeps the two characters of Function that follow its first two.
            fixedLines << QString::number(k++) + QStringLiteral("=Address=") +
                              FieldOf(record, QStringLiteral("Address"), QStringLiteral("Err1")) +
                              QStringLiteral("; Code=") +
                              FieldOf(record, QStringLiteral("Function")).mid(2, 2) +
                              QLatin1Char(';');
        }
        project.ReplaceSection(fixed, fixedLines);
    }
}

} // namespace

QString UntitledProjectName() {
    return QStringLiteral("Новый проект");
}

QString ProjectFileFilter() {
    return QStringLiteral("Проект Telmira (*.zel);;Все файлы (*)");
}

bool VersionIsNewer(const QString& candidate, const QString& than) {
    return QString::compare(candidate, than, Qt::CaseSensitive) > 0;
}

// Writes the version keys and eight blank 1 x 1 normal layouts, Layout0..Layout7, each with an
// empty fixed-line section. It also writes every non-delimiter variable's description Value
// (string values keep their quotes and gain ';') and the melody set.
void FillNewProject(TMyMemIniFile& project, const PhoneDescription& description) {
    project.WriteString(kProject, QStringLiteral("Ver"), description.Ver());
    project.WriteString(kProject, QStringLiteral("DefName"), description.VersionName());
    project.WriteString(kProject, QStringLiteral("DefFile"), description.FileName());
    for (int n = 0; n < 8; ++n) {
        const QString section = layoutSection(n);
        project.WriteString(section, QStringLiteral("Name"),
                            QStringLiteral("Раскладка ") + QString::number(n));
        project.WriteInteger(section, QStringLiteral("Type"), 0);
        project.WriteInteger(section, QStringLiteral("ColCount"), 1);
        project.WriteInteger(section, QStringLiteral("RowCount"), 1);
        project.ReplaceSection(section + QStringLiteral(".FixedLines"), {});
    }
    for (const QString& line : description.Variables()) {
        const DescriptionLine d = SplitDescriptionLine(line);
        const QString type = typeOf(d.record);
        if (type == QStringLiteral("delimiter"))
            continue;
        QString value = FieldOf(d.record, QStringLiteral("Value"));
        if (type == QStringLiteral("string"))
            value += QLatin1Char(';');
        project.WriteString(kDefaultValues, d.id, value);
    }
    copyMelodySet(project, description);
}

bool ConvertAndUpgrade(TMyMemIniFile& project, const PhoneDescription& description) {
    bool upgraded = false;
    // A project without Project/Ver is the old format: its Project, Keys and Lines sections are
    // dropped before the rest is converted.
    if (!project.ValueExists(kProject, QStringLiteral("Ver"))) {
        project.EraseSection(kProject);
        project.WriteString(kProject, QStringLiteral("Ver"), kOldFormatVersion);
        project.EraseSection(QStringLiteral("Keys"));
        project.EraseSection(QStringLiteral("Lines"));
        convertDefaults(project, description);
        convertLayouts(project);
        copyMelodySet(project, description);
        upgraded = true;
    }
    const QString projectVer = project.ReadString(kProject, QStringLiteral("Ver"), QString());
    const QString descriptionVer = description.Ver();
    if (VersionIsNewer(descriptionVer, projectVer)) {
        for (const QString& line : description.Variables()) {
            const DescriptionLine d = SplitDescriptionLine(line);
            if (typeOf(d.record) == QStringLiteral("delimiter") ||
                !VersionIsNewer(FieldOf(d.record, QStringLiteral("Ver")), projectVer))
                continue;
            project.WriteString(kDefaultValues, d.id, FieldOf(d.record, QStringLiteral("Value")));
            upgraded = true;
        }
        project.WriteString(kProject, QStringLiteral("Ver"), descriptionVer);
    }
    return upgraded;
}

ProjectUi::~ProjectUi() = default;

// zelIni_ and ui_ are held by reference and must outlive the session.
ProjectSession::ProjectSession(SettingsFile& zelIni, QString workDir, ProjectUi& ui,
                               QObject* parent)
    : QObject(parent), zelIni_(zelIni), workDir_(std::move(workDir)), ui_(ui) {}

ProjectSession::~ProjectSession() = default;

QString ProjectSession::FileName() const {
    return project_ ? project_->FileName() : QString();
}

QString ProjectSession::Caption() const {
    return QStringLiteral("Telmira  [") + FileName() + QStringLiteral(" - ") +
           description_.VersionName() + QStringLiteral("] ");
}

// Ignored while no project is open.
void ProjectSession::SetModified() {
    if (!open_)
        return;
    modified_ = true;
    setSaveEnabled(true);
}

void ProjectSession::MelodySetAssigned() {
    if (!open_)
        return;
    SetModified();
    emit melodySetChanged();
}

// Emits on every call, even when the value is unchanged.
void ProjectSession::setSaveEnabled(bool enabled) {
    saveEnabled_ = enabled;
    emit saveEnabledChanged(enabled);
}

void ProjectSession::refreshCaption() {
    emit captionChanged(Caption());
}

void ProjectSession::AddToRecent(const QString& path) {
    recordRecentProject(zelIni_, path);
    emit recentListChanged(recentMenuEntries(zelIni_));
}

// Continue means the caller may drop the project. Callers other than MayClose test only for Stay,
// so after SaveCancelled they go on without saving.
ProjectSession::PromptResult ProjectSession::ModifiedPrompt() {
    if (!open_ || (!modified_ && !upgraded_))
        return PromptResult::Continue;
    // The list names only the upgrade and the editors whose callbacks are set and report a change,
    // so it can be empty when modified_ came from elsewhere.
    QStringList changes;
    if (upgraded_)
        changes << QStringLiteral("Апгрейд проекта");
    if (editors_.variablesChanged && editors_.variablesChanged())
        changes << QStringLiteral("Предустановленные переменные");
    if (editors_.layoutsChanged && editors_.layoutsChanged())
        changes << QStringLiteral("Редактор раскладок");
    // '\r' gives the line breaks of the message.
    const QString text = FileName() + QStringLiteral("\rПроект был изменен: ") +
                         changes.join(QStringLiteral(", ")) +
                         QStringLiteral("\r\rСохранить изменения?");
    switch (ui_.AskSaveChanges(QStringLiteral(" Предупреждение об изменениях"), text)) {
    case ProjectUi::Answer::Discard:
        return PromptResult::Continue;
    case ProjectUi::Answer::Stay:
        return PromptResult::Stay;
    case ProjectUi::Answer::Save:
        break;
    }
    if (untitled_)
        return saveAsDialog(true) ? PromptResult::Continue : PromptResult::SaveCancelled;
    // A project that could not be written is not dropped.
    return SaveProject() ? PromptResult::Continue : PromptResult::Stay;
}

// When the chooser is cancelled, a user action stops; otherwise version key "1" is loaded. Saving
// is enabled at once although modified_ is false, and Save on the untitled project opens the
// save-as dialog.
bool ProjectSession::New(bool userAction) {
    if (ModifiedPrompt() == PromptResult::Stay)
        return false;
    std::optional<QString> key = ui_.ChooseVersion(NewProjectChooserCaption());
    if (!key) {
        if (userAction)
            return false;
        key = QStringLiteral("1");
    }
    description_.LoadForVersion(zelIni_, *key, workDir_);
    project_ = TMyMemIniFile::fromBytes(QByteArray(), UntitledProjectName());
    FillNewProject(*project_, description_);
    open_ = true;
    untitled_ = true;
    modified_ = false;
    upgraded_ = false;
    refreshCaption();
    setSaveEnabled(true);
    emit toolsRebuildRequested();
    return true;
}

bool ProjectSession::Open() {
    if (ModifiedPrompt() == PromptResult::Stay)
        return false;
    return openWithDialog();
}

bool ProjectSession::OpenRecent(const QString& item) {
    if (ModifiedPrompt() == PromptResult::Stay)
        return false;
    // Every '&' is removed from the menu entry before it is used as the path.
    return openChosen(QString(item).remove('&'));
}

bool ProjectSession::OpenFile(const QString& path) {
    if (ModifiedPrompt() == PromptResult::Stay)
        return false;
    return openChosen(path);
}

bool ProjectSession::openWithDialog() {
    // Without a stored folder, the dialog starts in workDir_ + "Projects".
    QString folder = readLastFolder(zelIni_, LastFolder::OpenProject);
    if (folder.isEmpty())
        folder = workDir_ + QStringLiteral("Projects");
    const auto path = ui_.ChooseFileToOpen(QStringLiteral("Открыть проект"), folder);
    if (!path)
        return false;
    return openChosen(*path);
}

bool ProjectSession::openChosen(const QString& path) {
    // zel.ini keeps the path (recent list, last project and folder): one it cannot hold is
    // refused before anything changes.
    if (!storableText(path)) {
        ui_.ShowError(unstorablePathMessage(path));
        return false;
    }
    // The path is recorded as recent, last folder and last project before the file is read, so
    // these entries are written even when loading fails.
    AddToRecent(path);
    writeLastFolder(zelIni_, LastFolder::OpenProject, QFileInfo(path).absolutePath());
    writeLastProject(zelIni_, path);
    return LoadProjectFile(path, true);
}

// A path that is not a file opens the dialog instead, and the result is true if a project is open
// either way. On a read error the previous project stays in place, and the result tells whether
// one is open.
bool ProjectSession::LoadProjectFile(const QString& path, bool rebuildTools) {
    if (!QFileInfo(path).isFile())
        return openWithDialog() || open_;
    auto file = std::make_unique<TMyMemIniFile>(path);
    if (!file->LastError().isEmpty()) {
        ui_.ShowError(QStringLiteral("Не удается прочитать проект ") + path + QStringLiteral(": ") +
                      file->LastError());
        return open_;
    }
    project_ = std::move(file);
    // The description must be loaded before ConvertAndUpgrade, which reads its variables and
    // version.
    description_.LoadForProject(*project_, workDir_);
    modified_ = false;
    untitled_ = false;
    upgraded_ = ConvertAndUpgrade(*project_, description_);
    open_ = true;
    // Saving starts enabled only when conversion or upgrade changed the file.
    setSaveEnabled(upgraded_);
    refreshCaption();
    if (rebuildTools)
        emit toolsRebuildRequested();
    return true;
}

bool ProjectSession::SaveProject() {
    if (!project_)
        return false;
    // A project lacking DefFile gets the current description's file and version name before it is
    // written.
    if (project_->ReadString(kProject, QStringLiteral("DefFile"), QString()).isEmpty()) {
        project_->WriteString(kProject, QStringLiteral("DefFile"), description_.FileName());
        project_->WriteString(kProject, QStringLiteral("DefName"), description_.VersionName());
    }
    // On a failed write every flag stays as it was, so the project still counts as changed.
    if (!project_->UpdateFile()) {
        ui_.ShowError(QStringLiteral("Не удается записать проект ") + project_->FileName() +
                      QStringLiteral(": ") + project_->LastError());
        return false;
    }
    AddToRecent(project_->FileName());
    refreshCaption();
    // The editors' change marks are cleared only after the file was written.
    if (editors_.clearChanged)
        editors_.clearChanged();
    modified_ = false;
    upgraded_ = false;
    untitled_ = false;
    setSaveEnabled(false);
    return true;
}

bool ProjectSession::Save() {
    if (!open_)
        return false;
    return untitled_ ? saveAsDialog(true) : SaveProject();
}

bool ProjectSession::SaveAs() {
    return open_ && saveAsDialog(false);
}

// `newProject` picks the title and presets the untitled project's name in the last save folder,
// and a chosen name without a suffix gets ".zel".
bool ProjectSession::saveAsDialog(bool newProject) {
    const QString folder = readLastFolder(zelIni_, LastFolder::SaveProject, workDir_);
    // The first letter after the blank of the new-project title is a Latin C.
    const QString title = newProject ? QStringLiteral(" Cохранить новый проект под именем")
                                     : QStringLiteral(" Сохранить под новым именем");
    const QString preset =
        newProject ? QDir(folder).filePath(UntitledProjectName() + QStringLiteral(".zel"))
                   : QString();
    auto path = ui_.ChooseFileToSave(title, folder, preset);
    if (!path)
        return false;
    if (QFileInfo(*path).suffix().isEmpty())
        *path += QStringLiteral(".zel");
    if (!storableText(*path)) {
        ui_.ShowError(unstorablePathMessage(*path));
        return false;
    }
    // The file name is switched for the write and restored when it fails, so the open project
    // keeps its old path.
    const QString previous = project_->FileName();
    project_->SetFileName(*path);
    if (!SaveProject()) {
        project_->SetFileName(previous);
        return false;
    }
    writeLastFolder(zelIni_, LastFolder::SaveProject, QFileInfo(*path).absolutePath());
    writeLastProject(zelIni_, *path);
    return true;
}

// The prompt runs before the chooser, so a save it made stands even when the chooser is cancelled.
// Only the three version keys are rewritten, and the trailing '*' on the caption lasts until the
// next refreshCaption.
bool ProjectSession::ChangePhoneVersion() {
    if (!open_ || ModifiedPrompt() == PromptResult::Stay)
        return false;
    const auto key = ui_.ChooseVersion(ChangeVersionChooserCaption());
    if (!key)
        return false;
    description_.LoadForVersion(zelIni_, *key, workDir_);
    // The defaults stay as they are: values the new description does not know remain in the
    // file, variables it adds start empty.
    project_->WriteString(kProject, QStringLiteral("DefFile"), description_.FileName());
    project_->WriteString(kProject, QStringLiteral("DefName"), description_.VersionName());
    project_->WriteString(kProject, QStringLiteral("Ver"), description_.Ver());
    modified_ = true;
    setSaveEnabled(true);
    emit captionChanged(Caption() + QLatin1Char('*'));
    emit phoneVersionChanged();
    return true;
}

bool ProjectSession::MayClose() {
    return ModifiedPrompt() == PromptResult::Continue;
}

// Writes the project without dialogs and returns its path, or an empty string when nothing was
// written. An untitled project goes to the first free name in the last save folder: "Новый
// проект.zel", then "Новый проект 2.zel", 3 and so on. Unlike SaveProject, it leaves upgraded_,
// the save action and the editors' change marks as they were.
QString ProjectSession::KeepChangesWithoutAsking() {
    // An upgrade alone is made again at the next opening; only the user's changes are kept.
    if (!open_ || !project_ || !modified_)
        return QString();
    if (untitled_) {
        const QDir folder(readLastFolder(zelIni_, LastFolder::SaveProject, workDir_));
        QString path = folder.filePath(UntitledProjectName() + QStringLiteral(".zel"));
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = folder.filePath(UntitledProjectName() + QLatin1Char(' ') + QString::number(n) +
                                   QStringLiteral(".zel"));
        if (!storableText(path))
            return QString();
        project_->SetFileName(path);
    }
    // For an untitled project the file name has already been changed when this write fails.
    if (!project_->UpdateFile())
        return QString();
    modified_ = false;
    untitled_ = false;
    AddToRecent(project_->FileName());
    return project_->FileName();
}

} // namespace telmira
