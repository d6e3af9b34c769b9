/*
 * Reads the version list of ProjectDefs from the settings and the phone description file an entry
 * names, and answers lookups in their "identifier=record" lines. ProjectDefs parses every line
 * once into key, Name, FileName and Code, which key and code lookups search in file order with
 * fallbacks. PhoneDescription opens a description through DescriptionPath, which accepts only a
 * plain name in the work directory, caches four sections and reads the others on demand.
 * ReadConnectedPhoneSection picks a description by phone code, remembering or recalling that code
 * in the settings, and turns each missing step into error text.
 */
#include "project/descriptions.h"

#include "frame/records.h"

#include <QDir>
#include <QFileInfo>

namespace telmira {

namespace {

// A field default no description holds: tells a missing field from an empty one.
const QString kMissing = QStringLiteral("\x01");

} // namespace

QString FallbackDescriptionFile() {
    return QStringLiteral("korv28.def");
}

QString FallbackVersionName() {
    return QStringLiteral("Корвел 28 Талви");
}

QString ErrorTitle() {
    return QStringLiteral(" Ошибка");
}

// Splits at the first "=": the id is trimmed but the record is kept as it is, so "3 = Name=A;"
// gives id "3" and record " Name=A;". A line without "=" becomes an id with an empty record.
DescriptionLine SplitDescriptionLine(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {line.trimmed(), QString()};
    return {line.left(eq).trimmed(), line.mid(eq + 1)};
}

// Every line yields an entry even when it lacks Name, FileName or Code, so a key lookup still
// finds it and then applies the fallbacks.
ProjectDefs::ProjectDefs(const QStringList& sectionLines) : lines_(sectionLines) {
    for (const QString& line : sectionLines) {
        const DescriptionLine split = SplitDescriptionLine(line);
        entries_.append({split.id, FieldOf(split.record, QStringLiteral("Name")).trimmed(),
                         FieldOf(split.record, QStringLiteral("FileName")).trimmed(),
                         FieldOf(split.record, QStringLiteral("Code")).trimmed()});
    }
}

ProjectDefs ProjectDefs::Read(const SettingsFile& settings) {
    return ProjectDefs(settings.ReadSection(QStringLiteral("ProjectDefs")));
}

std::optional<ProjectDefEntry> ProjectDefs::EntryForKey(const QString& key) const {
    // Only the query is trimmed here, since stored keys were trimmed when split; with duplicate
    // keys the first one wins.
    for (const ProjectDefEntry& entry : entries_)
        if (entry.key == key.trimmed())
            return entry;
    return std::nullopt;
}

QString ProjectDefs::FileNameForKey(const QString& key) const {
    const auto entry = EntryForKey(key);
    // The fallback covers both a missing key and an entry whose FileName is empty.
    return entry && !entry->fileName.isEmpty() ? entry->fileName : FallbackDescriptionFile();
}

QString ProjectDefs::NameForKey(const QString& key) const {
    const auto entry = EntryForKey(key);
    return entry && !entry->name.isEmpty() ? entry->name : FallbackVersionName();
}

QString ProjectDefs::FileNameForCode(const QString& code, const QString& fallback) const {
    // Both sides are upper-cased, so "ab" matches Code=AB. An empty code returns the fallback at
    // once, so entries with an empty Code never match.
    const QString wanted = code.trimmed().toUpper();
    if (wanted.isEmpty())
        return fallback;
    for (const ProjectDefEntry& entry : entries_)
        if (entry.code.toUpper() == wanted)
            return entry.fileName.isEmpty() ? fallback : entry.fileName;
    return fallback;
}

QString ProjectDefs::NameForCode(const QString& code, const QString& fallback) const {
    const QString wanted = code.trimmed().toUpper();
    if (wanted.isEmpty())
        return fallback;
    for (const ProjectDefEntry& entry : entries_)
        if (entry.code.toUpper() == wanted)
            return entry.name.isEmpty() ? fallback : entry.name;
    return fallback;
}

int IndexById(const QStringList& list, const QString& id) {
    const QString wanted = id.trimmed();
    // Compares against each line's trimmed identifier and returns the first match.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (SplitDescriptionLine(list[i]).id == wanted)
            return static_cast<int>(i);
    return -1;
}

QString RecordById(const QStringList& list, const QString& id) {
    const int index = IndexById(list, id);
    return index < 0 ? QString() : SplitDescriptionLine(list[index]).record;
}

int IndexByField(const QStringList& list, const QString& field, const QString& value) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (FieldOf(SplitDescriptionLine(list[i]).record, field, kMissing) == value)
            return static_cast<int>(i);
    return -1;
}

int HexFieldOf(const QString& record, const QString& field) {
    const QString text = FieldOf(record, field);
    if (text.isEmpty())
        return -1;
    // Prepends "$" so parseInteger reads the field as hexadecimal, so "1F" becomes "$1F". An empty
    // field gives -1 without parsing.
    return parseInteger(QLatin1Char('$') + text).value_or(-1);
}

std::optional<QString> DescriptionPath(const QString& workDir, const QString& fileName) {
    const QString name = fileName.trimmed();
    // Names with a separator, "." or ".." could reach outside the work directory and are refused;
    // surrounding spaces are trimmed first.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    return QDir(workDir).filePath(name);
}

PhoneDescription::PhoneDescription() = default;
PhoneDescription::~PhoneDescription() = default;
PhoneDescription::PhoneDescription(PhoneDescription&&) noexcept = default;
PhoneDescription& PhoneDescription::operator=(PhoneDescription&&) noexcept = default;

void PhoneDescription::Release() {
    // Drops the open file and every cached list, so IsLoaded is false until the next load.
    file_.reset();
    fileName_.clear();
    versionName_.clear();
    lines_.clear();
    keys_.clear();
    devices_.clear();
    variables_.clear();
}

void PhoneDescription::LoadForVersion(const SettingsFile& zelIni, const QString& key,
                                      const QString& workDir) {
    const ProjectDefs defs = ProjectDefs::Read(zelIni);
    // The key is resolved once; a missing key or empty field falls back to the default file and
    // version name.
    load(workDir, defs.FileNameForKey(key), defs.NameForKey(key));
}

void PhoneDescription::LoadForProject(const SettingsFile& project, const QString& workDir) {
    QString fileName =
        project.ReadString(QStringLiteral("Project"), QStringLiteral("DefFile"), QString())
            .trimmed();
    QString versionName =
        project.ReadString(QStringLiteral("Project"), QStringLiteral("DefName"), QString());
    // Only a blank setting falls back; a non-blank DefName is kept untrimmed.
    if (fileName.isEmpty())
        fileName = FallbackDescriptionFile();
    if (versionName.trimmed().isEmpty())
        versionName = FallbackVersionName();
    load(workDir, fileName, versionName);
}

void PhoneDescription::load(const QString& workDir, const QString& fileName,
                            const QString& versionName) {
    // Releasing first keeps lists of the earlier description from surviving a load.
    Release();
    fileName_ = fileName;
    versionName_ = versionName;
    // A rejected name loads an empty in-memory file instead of leaving none open.
    if (const auto path = DescriptionPath(workDir, fileName))
        file_ = std::make_unique<TMyMemIniFile>(*path);
    else
        file_ = TMyMemIniFile::fromBytes(QByteArray());
    fillLists();
}

void PhoneDescription::Adopt(std::unique_ptr<TMyMemIniFile> file, const QString& fileName,
                             const QString& versionName) {
    Release();
    fileName_ = fileName;
    versionName_ = versionName;
    // A null file is replaced by an empty one, as in load.
    file_ = file ? std::move(file) : TMyMemIniFile::fromBytes(QByteArray());
    fillLists();
}

void PhoneDescription::fillLists() {
    // The DefaultValues section is what Variables() returns.
    variables_ = section(QStringLiteral("DefaultValues"));
    lines_ = section(QStringLiteral("Lines"));
    keys_ = section(QStringLiteral("Keys"));
    devices_ = section(QStringLiteral("Devices"));
}

QStringList PhoneDescription::section(const QString& name) const {
    // With no file open every section reads as empty.
    return file_ ? file_->ReadSection(name) : QStringList();
}

QString PhoneDescription::Ver() const {
    const QString def = QStringLiteral("2.0.0.0");
    return file_ ? file_->ReadString(QStringLiteral("Common"), QStringLiteral("Ver"), def) : def;
}

QString PhoneDescription::MelodySetName() const {
    return file_ ? file_->ReadString(QStringLiteral("MelodySet"), QStringLiteral("MelodySet"),
                                     QString())
                 : QString();
}

QStringList PhoneDescription::SetData() const {
    return section(QStringLiteral("SetData"));
}

QStringList PhoneDescription::MelodyList() const {
    return section(QStringLiteral("MelodyList"));
}

QStringList PhoneDescription::PhoneSetup() const {
    return section(QStringLiteral("PhoneSetup"));
}

QStringList PhoneDescription::AutoSetup() const {
    return section(QStringLiteral("AutoSetup"));
}

QList<ServiceAreaCell> PhoneDescription::ServiceArea() const {
    return ServiceAreaCells(section(QStringLiteral("ServiceArea")));
}

// Identifiers are ignored: a cell's number is its position in the list. A missing or non-numeric
// ImageIndex gives -1.
QList<ServiceAreaCell> ServiceAreaCells(const QStringList& sectionLines) {
    QList<ServiceAreaCell> cells;
    for (const QString& line : sectionLines) {
        const QString record = SplitDescriptionLine(line).record;
        cells.append({FieldOf(record, QStringLiteral("Name")),
                      parseInteger(FieldOf(record, QStringLiteral("ImageIndex"))).value_or(-1)});
    }
    return cells;
}

SetupSection ReadConnectedPhoneSection(SettingsFile& zelIni, const QString& workDir, bool linkUp,
                                       int reportedCode, const QString& section) {
    const ProjectDefs defs = ProjectDefs::Read(zelIni);
    const QString phoneSetup = QStringLiteral("PhoneSetup");
    const QString lastType = QStringLiteral("LastPhoneType");
    int code = reportedCode;
    // With the link up the reported code is stored before the lookup. With it down the stored code
    // is used, and 1 when none was ever stored.
    if (linkUp)
        zelIni.WriteInteger(phoneSetup, lastType, reportedCode);
    else
        code = zelIni.ReadInteger(phoneSetup, lastType, 1);
    const QString codeText = QString::number(code);

    SetupSection result;
    // An empty fallback makes a missing entry and an entry with an empty FileName both produce the
    // error below.
    const QString fileName = defs.FileNameForCode(codeText, QString());
    if (fileName.isEmpty()) {
        result.errorText =
            QStringLiteral("Отсутствует строка описания в разделе [ProjectDefs] для Code=") +
            codeText;
        return result;
    }
    const auto path = DescriptionPath(workDir, fileName);
    // When the name is refused, the message still shows the plain join of folder and name.
    result.filePath = path.value_or(QDir(workDir).filePath(fileName));
    if (!path || !QFileInfo(*path).isFile()) {
        result.errorText = QStringLiteral("Отсутствует файл описаний версии ") + result.filePath;
        return result;
    }
    // Reads the section straight from disk, not from a loaded PhoneDescription.
    const TMyIniFile file(*path);
    result.lines = file.ReadSection(section);
    // An empty section is an error, and the empty lines are still returned with it.
    if (result.lines.isEmpty())
        result.errorText = QStringLiteral("Отсутствует секция [") + section +
                           QStringLiteral("] в файле ") + result.filePath;
    return result;
}

} // namespace telmira
