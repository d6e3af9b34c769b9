/*
 * Turns library melodies and their settings records into a compile script in the temp folder, runs
 * the external compiler on it, and reads back compiled bytes and statistics. A Job names the form,
 * set, position and the records to compile from. The public calls build that job from the
 * compiler's current set, position and in-memory records, while refreshAutoVolumes and
 * AssignToProject build their own. compileScript takes the busy flag and the scratch lock, empties
 * the folder, writes the script and runs the compiler, then hands the exit code to a finish step
 * for the form, which stores compiled bytes, statistics or set figures. AssignToProject chains
 * auto-volume recompiles, a set compile or a script write, and 7-Zip packing into sections of the
 * project.
 */
#include "melodies/melodycompiler.h"

#include "base/cp1251.h"
#include "base/romcontrol.h"
#include "base/romimage.h"
#include "base/romreport.h"
#include "frame/scratchfolder.h"
#include "frame/settings.h"
#include "melodies/autovolume.h"
#include "project/exportdriver.h"
#include "project/setarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace telmira::melodies {

namespace {

// True only when the file opens, every byte is written and the flush succeeds; Truncate drops any
// longer old contents.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// Decodes Windows-1251 text and removes CR before splitting, so CR LF and LF files give the same
// lines. A trailing line end leaves an empty last element, and a file that cannot be opened gives
// an empty list.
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
    // Every line ends with CR LF, the last one too: {"a", "b"} becomes "a\r\nb\r\n" before the
    // Windows-1251 conversion.
    const std::string bytes =
        utf8ToCp1251((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Copies the blob's bytes into a vector, because LoadMelodySettings takes a byte pointer and a
// size.
std::vector<std::uint8_t> rawOf(const QByteArray& blob) {
    return {reinterpret_cast<const std::uint8_t*>(blob.constData()),
            reinterpret_cast<const std::uint8_t*>(blob.constData()) + blob.size()};
}

} // namespace

// The compare-exchange lets only one caller switch the flag from false to true. A caller that
// loses pumps, sleeps 1 ms and tries again, up to 1000 times, so the holder has roughly a second
// plus pump time to let go; after that the result is false.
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

// A readable ROM with melody space gives its capacity and byte sum and an empty error. Otherwise
// the error starts with the unreadable-structure text when that applies, then appends each report
// line, separated by CR; the no-space text is used only when nothing else was collected.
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

// The library and the busy flag are held by reference, so both must outlive the compiler.
MelodyCompiler::MelodyCompiler(QString workDir, MelodyLibrary& library, MelodyBusyFlag& busy)
    : workDir_(std::move(workDir)), library_(library), busy_(busy) {}

// The same script line is returned whether or not zel.dls exists; a missing file only produces a
// trace.
QString MelodyCompiler::DlsLine() const {
    if (!QFileInfo(workDir_ + QStringLiteral("zel.dls")).isFile() && trace)
        trace(QStringLiteral("Отсутствует zel.dls в каталоге ZEL"));
    return QStringLiteral("read_dls zel.dls");
}

// Collects every melody and pattern row of the set and skips rows whose full record cannot be
// read. The current melody uses the record in memory instead of its stored TclData, so unsaved
// edits are compiled. An empty position matches no row.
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
        if (set == this->set && row.position == position && !position.isEmpty()) {
            melody.settings = this->melody; // the record in memory is the newest
        } else {
            const std::vector<std::uint8_t> raw =
                rawOf(full->value(QStringLiteral("TclData")).toByteArray());
            LoadMelodySettings(raw.data(), raw.size(), melody.settings);
        }
        out.push_back(std::move(melody));
    }
    return out;
}

// Builds one melody from the given record and never reads stored TclData; returns nothing when the
// row or its full record is missing.
std::optional<ScriptMelody> MelodyCompiler::melodyOf(int set, const QString& position,
                                                     const MelodySettings& record) const {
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
    melody.settings = record;
    return melody;
}

std::optional<ScriptMelody> MelodyCompiler::CurrentMelody() const {
    return melodyOf(set, position, melody);
}

// Removes files, hidden ones included; subfolders are left in place.
void MelodyCompiler::EmptyTempFolder() const {
    QDir folder(TempFolder());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
}

// The job points at this compiler's own melody and set records, so the finish steps write their
// results into them.
MelodyCompiler::Job MelodyCompiler::currentJob(ScriptForm form) {
    return Job{form, set, position, &melody, &setRecord};
}

bool MelodyCompiler::WriteScript(ScriptForm form, QString* error) {
    return writeScript(currentJob(form), error);
}

// Writes the sources first and the script last; the error names the first file that fails. In the
// melody form a missing row still yields a script with no melody. The set record is copied, so an
// audition's drop flags reach only this script and not the stored set.
bool MelodyCompiler::writeScript(const Job& job, QString* error) {
    QDir().mkpath(TempFolder());
    ScriptOptions options;
    options.form = job.form;
    options.dlsLine = DlsLine();
    options.setSize = job.setRecord->SetSize();
    options.resolution = resolution;
    options.soloChannel = soloChannel;
    std::vector<ScriptMelody> melodies;
    if (job.form == ScriptForm::Melody) {
        if (std::optional<ScriptMelody> one = melodyOf(job.set, job.position, *job.melody))
            melodies.push_back(std::move(*one));
    } else {
        melodies = SetMelodies(job.set);
    }
    SetSettings set = *job.setRecord;
    // The audition changes only the copies: the first, and only, melody's settings and the copied
    // drop flags.
    if (audition && job.form == ScriptForm::Melody && !melodies.empty())
        ApplyAudition(*audition, melodies.front().settings, set.dropFlags);
    const Script script = BuildScript(set, melodies, options);
    for (const auto& [name, bytes] : script.sources)
        if (!writeFile(TempFolder() + name, bytes)) {
            if (error)
                *error = QStringLiteral("Не удается записать ") + TempFolder() + name;
            return false;
        }
    const QString name =
        job.form == ScriptForm::Melody ? QStringLiteral("song.tcl") : QStringLiteral("set.tcl");
    if (!writeFile(TempFolder() + name, scriptBytes(script.lines))) {
        if (error)
            *error = QStringLiteral("Не удается записать ") + TempFolder() + name;
        return false;
    }
    return true;
}

// Runs midi2zavra from the work directory with a script path relative to it and every standard
// stream bound to the null device. The result is the exit code, kCompileNotStarted when the
// process never starts, or kCompileStopped when it is killed or crashes. The foreground polls
// every 20 ms and pumps; the background polls every 50 ms and does not pump.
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
        // The process can end between two waits, and waitForFinished then returns false for a
        // process that is no longer running, so the state check ends the loop.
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

// The order matters: the busy flag comes first (pumping only in the foreground), then the scratch
// lock, then the folder is emptied so that stale files cannot feed the compile. A busy or locked
// result returns kCompileBusy without calling finish or finished. A write failure reaches finished
// but never finish. finish runs while both locks are still held, so it reads the folder
// undisturbed.
int MelodyCompiler::compileScript(const Job& job, bool background,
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
    if (!writeScript(job, &error)) {
        if (trace)
            trace(error);
        EmptyTempFolder();
        // Auditions are never announced through finished, whatever their outcome.
        if (finished && !(job.form == ScriptForm::Melody && audition))
            finished(job.set, job.form == ScriptForm::Melody ? job.position : QString(),
                     kCompileNotStarted);
        return kCompileNotStarted;
    }
    const bool melodyForm = job.form == ScriptForm::Melody;
    const int code = runCompiler(melodyForm ? QStringLiteral("Media/Temp/song.tcl")
                                            : QStringLiteral("Media/Temp/set.tcl"),
                                 background);
    if (code == kCompileNotStarted && trace)
        trace(melodyForm ? QStringLiteral("Ошибка создания процесса компиляции мелодии")
                         : QStringLiteral("Ошибка создания процесса компиляции набора мелодий"));
    finish(code);
    // A stopped compile is passed to finish but not to finished.
    if (finished && code != kCompileStopped && !(melodyForm && audition))
        finished(job.set, melodyForm ? job.position : QString(), code);
    return code;
}

// Does nothing when auto volume is off or the bytes are empty. The measuring flag is raised only
// while the measurement runs. A failed measurement is traced and leaves the record and the bytes
// unchanged. On success the measured level becomes a master volume written into both the record
// and the compiled bytes, so they agree.
void MelodyCompiler::applyAutoVolume(QByteArray& compiled, MelodySettings& record) {
    if (!record.autoVolume || compiled.isEmpty())
        return;
    measuring = true;
    QString error;
    const std::optional<int> measured = MeasureMelodyVolume(compiled, &error);
    measuring = false;
    if (!measured) {
        if (trace)
            trace(error);
        return;
    }
    record.masterVolume = static_cast<std::uint8_t>(AutoVolumeSetting(*measured));
    SetCompiledMasterVolume(compiled, record.masterVolume);
}

int MelodyCompiler::CompileMelody(bool background) {
    return compileMelody(currentJob(ScriptForm::Melody), background);
}

// The lambda captures job by reference; compileScript calls it before returning, while job still
// exists.
int MelodyCompiler::compileMelody(const Job& job, bool background) {
    return compileScript(job, background, [this, &job](int code) {
        MelodySettings& record = *job.melody;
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
        // A failed solo compile keeps statisticsValid as it was, because the solo form never
        // replaces the stored compile.
        if (code != 0 && !soloChannel)
            record.statisticsValid = false;
        if (code == 0) {
            // Compile, measure, store: the master volume belongs to this compile.
            QFile file(TempFolder() + QStringLiteral("song.zmid"));
            QByteArray compiled;
            if (file.open(QIODevice::ReadOnly))
                compiled = file.readAll();
            // The file is closed before writeFile reopens the same path for writing.
            file.close();
            applyAutoVolume(compiled, record);
            if (soloChannel) {
                // The solo form is played from the working folder, at its own volume.
                if (!compiled.isEmpty())
                    writeFile(file.fileName(), compiled);
            } else {
                if (!compiled.isEmpty())
                    library_.StoreCompiled(job.set, job.position, compiled);
                record.statisticsValid = true;
                const MelodyStatistics stats =
                    ReadMelodyStatistics(readLines(TempFolder() + QStringLiteral("song.stt")));
                StoreMelodyStatistics(stats, record);
            }
        }
        if (!soloChannel)
            EmptyTempFolder();
    });
}

int MelodyCompiler::CompileSet(ScriptForm form, bool background) {
    return compileSet(currentJob(form), background);
}

// statisticsValid follows the exit code, so a stopped or failed compile clears it. The set record
// goes back to the library in every case, with the statistics from set.stt stored first when the
// compile succeeds.
int MelodyCompiler::compileSet(const Job& job, bool background) {
    return compileScript(job, background, [this, &job](int code) {
        SetSettings& record = *job.setRecord;
        record.statisticsValid = code == 0;
        if (code == 0) {
            const SetStatistics stats =
                ReadSetStatistics(readLines(TempFolder() + QStringLiteral("set.stt")));
            StoreSetStatistics(stats, library_.MelodyCount(job.set), record);
        }
        if (job.form == ScriptForm::Project) {
            // The project form leaves the script, now with the new set size, and the sources
            // for the archive.
            QFile::remove(TempFolder() + QStringLiteral("set.stt"));
            // Rewrites the sources and the script from the record that now holds the new
            // statistics; a write error here is ignored.
            if (code == 0)
                writeScript(job, nullptr);
        } else if (!soloChannel) {
            EmptyTempFolder();
        }
        library_.StoreSetRecord(job.set, record);
    });
}

// For each MIDI-source row with auto volume on whose statistics are invalid or whose compiled data
// is empty, recompiles in the foreground so the master volume is set, then stores the record. The
// current melody is updated in memory; other melodies are loaded, and rows whose record cannot be
// loaded are skipped. The first failure stops the loop and returns its message; an empty string
// means every row was brought up to date.
QString MelodyCompiler::refreshAutoVolumes(int set, SetSettings& record) {
    for (const MelodyRow& row : library_.Rows(set, {kRowMelody, kRowPattern})) {
        if (row.melodyType != kSourceMidi)
            continue;
        const bool inMemory = set == this->set && row.position == position && !position.isEmpty();
        MelodySettings stored;
        if (!inMemory && !library_.LoadMelodyRecord(set, row.position, stored))
            continue;
        MelodySettings& settings = inMemory ? melody : stored;
        if (!settings.autoVolume)
            continue;
        const std::optional<contacts::Record> full = library_.ReadRecord(row.key);
        const bool compiled =
            full && !full->value(QStringLiteral("CompiledData")).toByteArray().isEmpty();
        if (settings.statisticsValid && compiled)
            continue;
        const int code =
            compileMelody(Job{ScriptForm::Melody, set, row.position, &settings, &record}, false);
        if (code == kCompileBusy)
            return QStringLiteral("Набор мелодий занят компиляцией, повторите позже");
        if (code == kCompileNotStarted)
            return QStringLiteral("Ошибка создания процесса компиляции мелодии");
        if (code != 0)
            return QStringLiteral("Ошибка ") + QString::number(code) +
                   QStringLiteral(" при компиляции мелодии ") + row.position;
        library_.StoreMelodyRecord(set, row.position, settings);
    }
    return QString();
}

QString MelodyCompiler::archiverPath() const {
    return FindArchiver(workDir_);
}

// Packs every file in the temp folder, sorted by name, into set.7z. The old set.7z is deleted
// first and left out of the list, so it is never packed into itself. The window is pumped while
// the archiver runs. A nonzero exit code or a crash gives an error text; success gives an empty
// string.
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

// The current set works on setRecord in memory; any other set works on its loaded record, or on a
// new one when loading fails. Auto volumes are refreshed first. Valid set statistics need only a
// script write under the busy flag; otherwise a project-form set compile leaves the script and the
// sources behind. The archive then goes into the SetData, MelodySet and MelodyList entries.
QString MelodyCompiler::AssignToProject(TMyMemIniFile& project, int set, const QString& setName) {
    if (archiverPath().isEmpty())
        return QStringLiteral("Не найден архиватор 7za.exe в каталоге ZEL");
    // Another set than the current one works on its own record; the current set and melody,
    // their records in memory, stay as they are.
    const bool current = set == this->set;
    SetSettings other = NewSetSettings();
    if (!current && !library_.LoadSetRecord(set, other))
        other = NewSetSettings();
    SetSettings& record = current ? setRecord : other;
    const Job job{ScriptForm::Project, set, QString(), nullptr, &record};
    const QString busyText = QStringLiteral("Набор мелодий занят компиляцией, повторите позже");
    QString error = refreshAutoVolumes(set, record);
    // A compile that ran or failed to start has reported its failure already.
    bool reported = !error.isEmpty() && error != busyText;
    if (error.isEmpty()) {
        if (record.statisticsValid) {
            BusyHold hold(busy_, pump);
            if (!hold.Held()) {
                error = busyText;
            } else {
                EmptyTempFolder();
                if (!writeScript(job, &error) && error.isEmpty())
                    error = QStringLiteral("Ошибка записи сценария набора");
            }
        } else {
            const int code = compileSet(job, false);
            // A set compile that ran or could not start has already been reported through trace or
            // finished. A busy result has not, so it is traced at the end.
            reported = code != 0 && code != kCompileBusy;
            if (code != 0)
                error = code == kCompileBusy ? busyText
                        : code == kCompileNotStarted
                            ? QStringLiteral("Ошибка создания процесса компиляции набора мелодий")
                            : QStringLiteral("Ошибка ") + QString::number(code) +
                                  QStringLiteral(" при компиляции набора мелодий");
        }
    }
    // SetData is cleared before packing, so any failure below leaves the project without set data
    // instead of keeping the previous set's data.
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
                                QString::number(record.SetSize()));
            project.ReplaceSection(QStringLiteral("SetData"), EncodeSetData(archive.readAll()));
            project.ReplaceSection(QStringLiteral("MelodyList"), library_.ProjectMelodyList(set));
        }
    }
    // The folder is emptied whether the archive was made or not, after its bytes have been copied
    // into the project.
    EmptyTempFolder();
    if (!error.isEmpty() && !reported && trace)
        trace(error);
    return error;
}

} // namespace telmira::melodies
