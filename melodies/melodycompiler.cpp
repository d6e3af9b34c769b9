#include "melodies/melodycompiler.h"

#include "base/cp1251.h"
#include "base/romcontrol.h"
#include "base/romimage.h"
#include "base/romreport.h"
#include "frame/scratchfolder.h"
#include "frame/settings.h"
#include "project/exportdriver.h"
#include "project/setarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace telmira::melodies {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const std::string utf8 = cp1251ToUtf8(std::string_view(bytes.constData(), bytes.size()));
    QString text = QString::fromStdString(utf8);
    text.remove(QLatin1Char('\r'));
    return text.split(QLatin1Char('\n'));
}

// The script in Windows-1251 with CR LF line ends, the way the compiler reads it.
QByteArray scriptBytes(const QStringList& lines) {
    const std::string bytes =
        utf8ToCp1251((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::vector<std::uint8_t> rawOf(const QByteArray& blob) {
    return {reinterpret_cast<const std::uint8_t*>(blob.constData()),
            reinterpret_cast<const std::uint8_t*>(blob.constData()) + blob.size()};
}

} // namespace

bool MelodyBusyFlag::Take(const std::function<void()>& pump) {
    for (int i = 0; i < 1000; ++i) {
        bool expected = false;
        if (flag_.compare_exchange_strong(expected, true))
            return true;
        if (pump)
            pump();
        QThread::msleep(1);
    }
    return false;
}

RomFigure SummarizeRomFile(const QString& path) {
    RomFigure figure;
    rom::ExportReport report;
    const auto loaded = rom::readRomImage(std::filesystem::path(path.toStdString()), report);
    if (loaded) {
        const rom::RomSummary summary = rom::summarizeRom(loaded->image, {});
        if (summary.structureRead && summary.melodyCapacity > 0) {
            figure.capacity = summary.melodyCapacity;
            figure.byteSum = summary.byteSum;
            return figure;
        }
        if (!summary.structureRead)
            figure.error = QStringLiteral("Не удается прочитать управляющую структуру ПЗУ");
    }
    for (const std::string& line : report.lines())
        figure.error += (figure.error.isEmpty() ? QString() : QStringLiteral("\r")) +
                        QString::fromStdString(line);
    if (figure.error.isEmpty())
        figure.error = QStringLiteral("В ПЗУ нет места для мелодий");
    return figure;
}

MelodyCompiler::MelodyCompiler(QString workDir, MelodyLibrary& library, MelodyBusyFlag& busy)
    : workDir_(std::move(workDir)), library_(library), busy_(busy) {}

QString MelodyCompiler::DlsLine() const {
    if (!QFileInfo(workDir_ + QStringLiteral("zel.dls")).isFile() && trace)
        trace(QStringLiteral("Отсутствует zel.dls в каталоге ZEL"));
    return QStringLiteral("read_dls zel.dls");
}

std::vector<ScriptMelody> MelodyCompiler::SetMelodies(int set) const {
    std::vector<ScriptMelody> out;
    for (const MelodyRow& row : library_.Rows(set, {kRowMelody, kRowPattern})) {
        const std::optional<contacts::Record> full = library_.ReadRecord(row.key);
        if (!full)
            continue;
        ScriptMelody melody;
        melody.position = row.position;
        melody.melodyType = row.melodyType;
        melody.fileName = row.fileName;
        melody.data = full->value(QStringLiteral("Data")).toByteArray();
        const std::vector<std::uint8_t> raw =
            rawOf(full->value(QStringLiteral("TclData")).toByteArray());
        LoadMelodySettings(raw.data(), raw.size(), melody.settings);
        if (row.set == this->set && row.position == position)
            melody.settings = this->melody; // the record in memory is the newest
        out.push_back(std::move(melody));
    }
    return out;
}

std::optional<ScriptMelody> MelodyCompiler::CurrentMelody() const {
    const std::optional<MelodyRow> row = library_.Row(set, position);
    if (!row)
        return std::nullopt;
    const std::optional<contacts::Record> full = library_.ReadRecord(row->key);
    if (!full)
        return std::nullopt;
    ScriptMelody melody;
    melody.position = row->position;
    melody.melodyType = row->melodyType;
    melody.fileName = row->fileName;
    melody.data = full->value(QStringLiteral("Data")).toByteArray();
    melody.settings = this->melody;
    return melody;
}

void MelodyCompiler::EmptyTempFolder() const {
    QDir folder(TempFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
}

bool MelodyCompiler::WriteScript(ScriptForm form, QString* error) {
    QDir().mkpath(TempFolder());
    ScriptOptions options;
    options.form = form;
    options.dlsLine = DlsLine();
    options.setSize = SetSize();
    options.resolution = resolution;
    options.soloChannel = soloChannel;
    std::vector<ScriptMelody> melodies;
    if (form == ScriptForm::Melody) {
        if (std::optional<ScriptMelody> current = CurrentMelody())
            melodies.push_back(std::move(*current));
    } else {
        melodies = SetMelodies(set);
    }
    SetSettings set = setRecord;
    if (audition && form == ScriptForm::Melody && !melodies.empty())
        ApplyAudition(*audition, melodies.front().settings, set.dropFlags);
    const Script script = BuildScript(set, melodies, options);
    for (const auto& [name, bytes] : script.sources)
        if (!writeFile(TempFolder() + name, bytes)) {
            if (error)
                *error = QStringLiteral("Не удается записать ") + TempFolder() + name;
            return false;
        }
    const QString name =
        form == ScriptForm::Melody ? QStringLiteral("song.tcl") : QStringLiteral("set.tcl");
    if (!writeFile(TempFolder() + name, scriptBytes(script.lines))) {
        if (error)
            *error = QStringLiteral("Не удается записать ") + TempFolder() + name;
        return false;
    }
    return true;
}

int MelodyCompiler::runCompiler(const QString& script, bool background) {
    QProcess compiler;
    compiler.setProgram(workDir_ + QStringLiteral("midi2zavra"));
    compiler.setArguments({script});
    compiler.setWorkingDirectory(workDir_);
    compiler.setStandardInputFile(QProcess::nullDevice());
    compiler.setStandardOutputFile(QProcess::nullDevice());
    compiler.setStandardErrorFile(QProcess::nullDevice());
    compiler.start();
    if (!compiler.waitForStarted(-1))
        return kCompileNotStarted;
    // The window keeps running while the compiler works; a stop request ends the compiler.
    while (!compiler.waitForFinished(background ? 50 : 20)) {
        if (compiler.state() == QProcess::NotRunning)
            break;
        if (stopRequested && stopRequested()) {
            compiler.kill();
            compiler.waitForFinished(-1);
            return kCompileStopped;
        }
        if (!background && pump)
            pump();
    }
    if (compiler.exitStatus() != QProcess::NormalExit)
        return kCompileStopped;
    return compiler.exitCode();
}

int MelodyCompiler::compileScript(ScriptForm form, bool background,
                                  const std::function<void(int code)>& finish) {
    BusyHold hold(busy_, background ? std::function<void()>() : pump);
    if (!hold.Held())
        return kCompileBusy;
    // A running export works in the same scratch folder: the compile waits for its next turn.
    ScratchLock scratch(workDir_);
    if (!scratch.tryLock()) {
        if (trace)
            trace(QStringLiteral("Папка Media/Temp занята экспортом проекта, компиляция отложена"));
        return kCompileBusy;
    }
    EmptyTempFolder();
    QString error;
    if (!WriteScript(form, &error)) {
        if (trace)
            trace(error);
        EmptyTempFolder();
        return kCompileNotStarted;
    }
    const bool melodyForm = form == ScriptForm::Melody;
    const int code = runCompiler(melodyForm ? QStringLiteral("Media/Temp/song.tcl")
                                            : QStringLiteral("Media/Temp/set.tcl"),
                                 background);
    if (code == kCompileNotStarted && trace)
        trace(melodyForm ? QStringLiteral("Ошибка создания процесса компиляции мелодии")
                         : QStringLiteral("Ошибка создания процесса компиляции набора мелодий"));
    finish(code);
    return code;
}

int MelodyCompiler::CompileMelody(bool background) {
    return compileScript(ScriptForm::Melody, background, [this](int code) {
        if (audition) {
            // A trial compile: its figures only; the melody's record and compiled form stay.
            auditionResult =
                code == 0
                    ? ReadMelodyStatistics(readLines(TempFolder() + QStringLiteral("song.stt")))
                    : MelodyStatistics{};
            if (!soloChannel)
                EmptyTempFolder();
            return;
        }
        if (code != 0 && !measuring && !soloChannel)
            melody.statisticsValid = false;
        if (code == 0) {
            if (!soloChannel) {
                QFile compiled(TempFolder() + QStringLiteral("song.zmid"));
                if (compiled.open(QIODevice::ReadOnly))
                    library_.StoreCompiled(set, position, compiled.readAll());
            }
            if (!measuring && !soloChannel) {
                melody.statisticsValid = true;
                const MelodyStatistics stats =
                    ReadMelodyStatistics(readLines(TempFolder() + QStringLiteral("song.stt")));
                StoreMelodyStatistics(stats, melody);
            }
        }
        if (!soloChannel)
            EmptyTempFolder();
    });
}

int MelodyCompiler::CompileSet(ScriptForm form, bool background) {
    return compileScript(form, background, [this, form](int code) {
        setRecord.statisticsValid = code == 0;
        if (code == 0) {
            const SetStatistics stats =
                ReadSetStatistics(readLines(TempFolder() + QStringLiteral("set.stt")));
            StoreSetStatistics(stats, library_.MelodyCount(set), setRecord);
        }
        if (form == ScriptForm::Project) {
            // The project form leaves the script, now with the new set size, and the sources
            // for the archive.
            QFile::remove(TempFolder() + QStringLiteral("set.stt"));
            if (code == 0)
                WriteScript(ScriptForm::Project);
        } else if (!soloChannel) {
            EmptyTempFolder();
        }
        library_.StoreSetRecord(set, setRecord);
    });
}

QString MelodyCompiler::archiverPath() const {
    return FindArchiver(workDir_);
}

QString MelodyCompiler::CreateSetArchive() const {
    const QString archiver = archiverPath();
    if (archiver.isEmpty())
        return QStringLiteral("Не найден архиватор 7za.exe в каталоге ZEL");
    QStringList files = QDir(TempFolder()).entryList(QDir::Files, QDir::Name);
    files.removeAll(QStringLiteral("set.7z"));
    QFile::remove(TempFolder() + QStringLiteral("set.7z"));
    QProcess pack;
    pack.setProgram(archiver);
    // No time stamps: the same set gives the same archive.
    pack.setArguments(QStringList{QStringLiteral("a"), QStringLiteral("-t7z"),
                                  QStringLiteral("-mtm=off"), QStringLiteral("-mtc=off"),
                                  QStringLiteral("-mta=off"), QStringLiteral("-mmt=1"),
                                  QStringLiteral("set.7z")} +
                      files);
    pack.setWorkingDirectory(TempFolder());
    pack.setStandardInputFile(QProcess::nullDevice());
    pack.setStandardOutputFile(QProcess::nullDevice());
    pack.setStandardErrorFile(QProcess::nullDevice());
    pack.start();
    if (!pack.waitForStarted(-1))
        return QStringLiteral("Ошибка создания процесса 7za.exe");
    while (!pack.waitForFinished(20)) {
        if (pack.state() == QProcess::NotRunning)
            break;
        if (pump)
            pump();
    }
    if (pack.exitStatus() != QProcess::NormalExit || pack.exitCode() != 0)
        return QStringLiteral("Ошибка ") + QString::number(pack.exitCode()) +
               QStringLiteral(" запуска архиватора 7za.exe");
    return QString();
}

QString MelodyCompiler::AssignToProject(TMyMemIniFile& project, int set, const QString& setName) {
    if (archiverPath().isEmpty())
        return QStringLiteral("Не найден архиватор 7za.exe в каталоге ZEL");
    const int oldSet = this->set;
    const SetSettings oldRecord = setRecord;
    this->set = set;
    QString loadError;
    if (set != oldSet && !library_.LoadSetRecord(set, setRecord, &loadError))
        setRecord = NewSetSettings();
    QString error;
    {
        if (setRecord.statisticsValid) {
            BusyHold hold(busy_, pump);
            if (!hold.Held()) {
                error = QStringLiteral("Набор мелодий занят компиляцией, повторите позже");
            } else {
                EmptyTempFolder();
                if (!WriteScript(ScriptForm::Project, &error) && error.isEmpty())
                    error = QStringLiteral("Ошибка записи сценария набора");
            }
        } else {
            const int code = CompileSet(ScriptForm::Project, false);
            if (code != 0)
                error = code == kCompileBusy
                            ? QStringLiteral("Набор мелодий занят компиляцией, повторите позже")
                        : code == kCompileNotStarted
                            ? QStringLiteral("Ошибка создания процесса компиляции набора мелодий")
                            : QStringLiteral("Ошибка ") + QString::number(code) +
                                  QStringLiteral(" при компиляции набора мелодий");
        }
    }
    project.ReplaceSection(QStringLiteral("SetData"), {});
    if (error.isEmpty())
        error = CreateSetArchive();
    if (error.isEmpty()) {
        QFile archive(TempFolder() + QStringLiteral("set.7z"));
        if (!archive.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Не найден файл архива ") + archive.fileName();
        } else {
            project.WriteString(QStringLiteral("MelodySet"), QStringLiteral("MelodySet"), setName);
            project.WriteString(QStringLiteral("MelodySet"), QStringLiteral("MelodySetSize"),
                                QString::number(SetSize()));
            project.ReplaceSection(QStringLiteral("SetData"), EncodeSetData(archive.readAll()));
            project.ReplaceSection(QStringLiteral("MelodyList"), library_.ProjectMelodyList(set));
        }
    }
    EmptyTempFolder();
    if (set != oldSet) {
        this->set = oldSet;
        setRecord = oldRecord;
    }
    return error;
}

} // namespace telmira::melodies
