/*
 * Exports a project into a ROM image. ZelPack writes a working copy of the image in the scratch
 * folder; MelodyStep then restores the project's melody archive, checks its listing and script,
 * unpacks it and runs the melody compiler, which patches that copy. RunExportDriver holds a
 * ScratchLock on the work directory for the whole run and empties the scratch folder before and
 * after. It copies the working copy over the chosen image only when every step succeeded.
 * ExportControl's callbacks let the caller stop the run and keep its interface responsive; in
 * batch mode the report is also written beside the image.
 */
#include "project/exportdriver.h"

#include "base/cp1251.h"
#include "base/romimage.h"
#include "frame/records.h"
#include "frame/scratchfolder.h"
#include "frame/zelsettings.h"
#include "project/projectfile.h"
#include "project/setarchive.h"
#include "project/zelpack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>

namespace telmira {

namespace {

QString temp(const ExportJob& job) {
    return scratchFolder(job.workDir);
}

// The working copy of the image in the scratch folder: ZelPack writes it, the compiler patches
// it, and it replaces the chosen image in one step only when the whole export succeeded, so a
// failed, stopped or interrupted export never leaves a changed or half-written image behind.
const QString kWorkImage = QStringLiteral("Media/Temp/zelpack.rom");

// The last line of every export that left the chosen image as it was.
const QString kImageKept = QStringLiteral("Файл ПЗУ не изменён");

void report(rom::ExportReport& out, int number, const QString& text) {
    // Report lines are stored as UTF-8 std::string.
    out.report(number, text.toStdString());
}

void emptyFolder(const QString& folder) {
    QDir dir(folder);
    // Only files directly inside the folder are removed, hidden and system ones included;
    // subfolders stay.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

std::string toCp1251(const QString& text) {
    return utf8ToCp1251(text.toStdString());
}

std::optional<QStringList> readScript(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The script is CP1251 on disk. CR is stripped from each line, and one trailing empty element
    // from the final newline is dropped.
    const QByteArray bytes = file.readAll();
    QStringList lines =
        QString::fromStdString(cp1251ToUtf8(std::string_view(bytes.constData(), bytes.size())))
            .split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool writeText(const QString& path, const QStringList& lines) {
    // QSaveFile replaces the target only on commit: after a failed or short write the function
    // returns before commit and the old file stays.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString& line : lines) {
        // Each line is written in CP1251 and ends in CRLF.
        const std::string bytes = toCp1251(line) + "\r\n";
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()))
            return false;
    }
    return file.commit();
}

// "Ошибка N" of a finished process: its exit code, or a note that it did not end normally.
QString exitText(const QProcess& process) {
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("(аварийное завершение)");
    // The code is shown as unsigned, so a Windows status of -1 reads 4294967295.
    return QString::number(static_cast<unsigned>(process.exitCode()));
}

bool succeeded(const QProcess& process) {
    // Success needs both a normal exit and exit code 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The commands of a set script zel writes and what each takes. The compiler matches names in
// any case; only the lower-case form zel writes is accepted here.
enum class Argument { None, Values, ScratchFile, Bank, Database };
struct ScriptCommand {
    const char* name;
    Argument argument;
};
// The complete list of accepted commands; any other first word fails vetting.
constexpr std::array<ScriptCommand, 19> kSetScriptCommands{{
    {"read_dls", Argument::Bank},
    {"precompiled_database", Argument::Database},
    {"set_egtiming", Argument::Values},
    {"set_max_drums", Argument::Values},
    {"set_max_melodic", Argument::Values},
    {"remap_region", Argument::Values},
    {"remap_program", Argument::Values},
    {"set_song_type", Argument::Values},
    {"set_resolution", Argument::Values},
    {"set_master_volume", Argument::Values},
    {"set_chn_volume_adjustment", Argument::Values},
    {"set_channel_prio", Argument::Values},
    {"set_instr_volume_adjustment", Argument::Values},
    {"set_channel_mask", Argument::Values},
    {"read_midi", Argument::ScratchFile},
    {"read_pt3", Argument::ScratchFile},
    {"read_fxm", Argument::ScratchFile},
    {"compile", Argument::None},
    {"write_stat", Argument::ScratchFile},
}};

bool isScriptSeparator(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// A number, "*", or a word such as "mel", "bell" or a remap name: never a path.
bool isValueToken(const QString& token) {
    // Letters, digits and "*-+._" only, which rules out separators and drive colons; ".." is
    // refused even though "." alone, as in "1.5", is allowed.
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '*' || u == '-' || u == '+' || u == '.' ||
                        u == '_';
        if (!ok)
            return false;
    }
    return !token.contains(QStringLiteral(".."));
}

// Set scripts made on Windows name the scratch folder "Media\Temp\": there a backslash
// separates the parts of a file argument, as "/" does here.
QString withForwardSlashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool isScratchFile(const QString& token) {
    // Accepts exactly one level below Media/Temp/: "Media/Temp/a.mid" passes,
    // "Media/Temp/sub/a.mid" and "Media/Temp/../x" do not. Callers convert backslashes first.
    const QString prefix = QStringLiteral("Media/Temp/");
    if (!token.startsWith(prefix))
        return false;
    const QString name = token.mid(prefix.size());
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QStringLiteral(".."));
}

QStringList scriptTokens(const QString& line) {
    // Splits on spaces, tabs and CR with no quoting; runs of separators collapse, so no token is
    // empty.
    QStringList tokens;
    QString current;
    for (const QChar c : line) {
        if (isScriptSeparator(c)) {
            if (!current.isEmpty())
                tokens << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

// The command a line starts with; none for a blank or comment line or an unknown command.
const ScriptCommand* scriptCommand(const QStringList& tokens) {
    // Matches the first token exactly and case-sensitively against the table.
    if (tokens.isEmpty())
        return nullptr;
    const auto command =
        std::find_if(kSetScriptCommands.begin(), kSetScriptCommands.end(),
                     [&](const ScriptCommand& c) { return tokens[0] == QLatin1String(c.name); });
    return command == kSetScriptCommands.end() ? nullptr : &*command;
}

bool takesFile(const ScriptCommand& command) {
    return command.argument == Argument::ScratchFile || command.argument == Argument::Bank ||
           command.argument == Argument::Database;
}

std::optional<QString> vetLine(const QString& line) {
    // NUL is refused before tokenizing. A line whose first token starts with ";" is a comment and
    // passes.
    if (line.contains(QChar(0)))
        return QStringLiteral("недопустимый символ");
    const QStringList tokens = scriptTokens(line);
    if (tokens.isEmpty() || tokens[0].startsWith(QLatin1Char(';')))
        return std::nullopt;
    const ScriptCommand* command = scriptCommand(tokens);
    if (!command)
        return QStringLiteral("недопустимая команда");
    const QStringList arguments = tokens.mid(1);
    switch (command->argument) {
    case Argument::None:
        if (!arguments.isEmpty())
            return QStringLiteral("лишние параметры");
        return std::nullopt;
    case Argument::Values:
        for (const QString& argument : arguments)
            if (!isValueToken(argument))
                return QStringLiteral("недопустимый параметр");
        return std::nullopt;
    case Argument::ScratchFile:
    case Argument::Bank:
    case Argument::Database:
        break;
    }
    if (arguments.size() != 1)
        return QStringLiteral("нужно одно имя файла");
    // Bank and database arguments must be exactly zel.dls and pdb.dat, relative to the compiler's
    // working directory; other file arguments must be scratch files.
    const QString file = withForwardSlashes(arguments[0]);
    const bool ok = command->argument == Argument::Bank       ? file == QStringLiteral("zel.dls")
                    : command->argument == Argument::Database ? file == QStringLiteral("pdb.dat")
                                                              : isScratchFile(file);
    if (!ok)
        return QStringLiteral("файл вне рабочего каталога набора");
    return std::nullopt;
}

class MelodyStep {
public:
    MelodyStep(const ExportJob& job, rom::ExportReport& out, const ExportControl& control)
        : job_(job), out_(out), control_(control), temp_(temp(job)) {}

    // Set when the run was stopped.
    bool stopped() const { return stopped_; }
    // The compiler ran to success: the set size line of the script for the final report.
    bool compiled() const { return compiled_; }
    const QString& sizeLine() const { return sizeLine_; }

    void run() {
        // The steps run in order and each failure reports and returns, so compiled() stays false.
        const QString archiver = FindArchiver(job_.workDir);
        if (archiver.isEmpty()) {
            report(out_, 207,
                   QStringLiteral("Ошибка: не найден архиватор 7za.exe в каталоге Telmira"));
            return;
        }
        // A filter database too short to be one is rebuilt by the compiler.
        const QFileInfo database(job_.workDir + QStringLiteral("pdb.dat"));
        // Files under 128 bytes are deleted before the compiler runs.
        if (database.isFile() && database.size() < 128)
            QFile::remove(database.filePath());
        const QStringList setData = job_.project->ReadSection(QStringLiteral("SetData"));
        if (setData.isEmpty()) {
            report(out_, 206,
                   QStringLiteral("В проекте нет мелодий, назначьте набор мелодий заново"));
            return;
        }
        report(out_, 0,
               QStringLiteral("Извлечение мелодий из проекта, набор: ") +
                   job_.project->ReadString(QStringLiteral("MelodySet"),
                                            QStringLiteral("MelodySet"), QString()) +
                   QStringLiteral(".."));
        // The archive is written from the SetData lines; unpackAndCompile then checks that the
        // file exists.
        RestoreSetArchive(setData, temp_ + QStringLiteral("set.7z"));
        pump();
        if (cancelled())
            stopped_ = true;
        else
            unpackAndCompile(archiver);
    }

private:
    // A stop counts only when the callback is set and returns true.
    bool cancelled() const { return control_.cancelled && control_.cancelled(); }

    // Waits for a child process; when the run is stopped meanwhile, ends the process. False when
    // it was stopped.
    bool waitOrStop(QProcess& process) {
        // Polls every 100 ms so a stop is noticed. The NotRunning check ends the loop when
        // waitForFinished fails because the process already stopped.
        while (!process.waitForFinished(100)) {
            if (process.state() == QProcess::NotRunning)
                break;
            if (cancelled()) {
                // After kill, an unbounded wait reaps the process before the step returns.
                process.kill();
                process.waitForFinished(-1);
                stopped_ = true;
                return false;
            }
        }
        return true;
    }
    void pump() const {
        if (control_.pump)
            control_.pump();
    }

    void unpackAndCompile(const QString& archiver) {
        const QString archive = temp_ + QStringLiteral("set.7z");
        if (!QFileInfo(archive).isFile()) {
            report(out_, 205,
                   QStringLiteral("Ошибка, не найден файл архива ") + archive +
                       QStringLiteral("\r Возможно проект не имеет назначенного списка мелодий"));
            return;
        }
        // The listing is checked before extraction, so a refused archive never writes into the
        // scratch folder.
        if (!vetArchive(archiver, archive))
            return;
        QProcess unpack;
        unpack.setProgram(archiver);
        unpack.setArguments({QStringLiteral("x"), QStringLiteral("-o") + temp_, archive});
        unpack.setWorkingDirectory(job_.workDir);
        // With all three streams on the null device, the archiver sees end of input at any prompt
        // and its output cannot fill a pipe.
        unpack.setStandardInputFile(QProcess::nullDevice());
        unpack.setStandardOutputFile(QProcess::nullDevice());
        unpack.setStandardErrorFile(QProcess::nullDevice());
        unpack.start();
        if (!unpack.waitForStarted(-1)) {
            report(out_, 204, QStringLiteral("Ошибка при создании процесса 7za.exe"));
            return;
        }
        if (!waitOrStop(unpack))
            return;
        if (!succeeded(unpack)) {
            report(out_, 203,
                   QStringLiteral("Ошибка ") + exitText(unpack) +
                       QStringLiteral(" архиватора 7za.exe при извлечении файлов из архива ") +
                       archive);
            return;
        }
        const QString scriptPath = temp_ + QStringLiteral("set.tcl");
        std::optional<QStringList> script = readScript(scriptPath);
        if (!script) {
            report(out_, 209, QStringLiteral("Ошибка, в архиве набора нет сценария ") + scriptPath);
            return;
        }
        if (const auto fault = VetSetScript(*script)) {
            // fault->line counts from 1, so line - 1 fetches the offending text for the message.
            report(out_, 213,
                   QStringLiteral("Ошибка в сценарии набора, строка ") +
                       QString::number(fault->line) + QStringLiteral(" (") + fault->reason +
                       QStringLiteral("): ") + script->value(fault->line - 1));
            return;
        }
        // A missing bank is reported, but the step still goes on to compile.
        if (!QFileInfo(job_.workDir + QStringLiteral("zel.dls")).isFile()) {
            // There is no system instrument bank to fall back on here.
            report(out_, 200, QStringLiteral("Отсутствует zel.dls в каталоге ZEL"));
        }
        // The compiler here reads "/" between the parts of a file name.
        for (QString& line : *script)
            if (const ScriptCommand* command = scriptCommand(scriptTokens(line));
                command && takesFile(*command))
                line = withForwardSlashes(line);
        // Padding to two lines makes index 1 exist for set_key and for the size line passed to
        // compile.
        while (script->size() < 2)
            script->append(QString());
        const QString key =
            job_.project->ReadString(QStringLiteral("Project"), QStringLiteral("Key"), QString())
                .trimmed();
        // Only a 32-character key replaces the second line. compile receives value(1) as it stands
        // after this replacement.
        if (key.size() == 32)
            (*script)[1] = QStringLiteral("set_key ") + key;
        const QString romPath = QDir(job_.startDir).absoluteFilePath(job_.romPath);
        // The compiler patches the working copy, whose path it can always carry.
        script->append(QStringLiteral("patch_zavra_rom ") + kWorkImage);
        report(out_, 0, QStringLiteral("Имя файла:") + romPath);
        // The rewritten script replaces set.tcl in place, which is what the compiler is given.
        if (!writeText(scriptPath, *script)) {
            report(out_, 209, QStringLiteral("Ошибка записи сценария ") + scriptPath);
            return;
        }
        pump();
        if (cancelled())
            stopped_ = true;
        else
            compile(scriptPath, script->value(1));
    }

    // Lists the archive and refuses it, before anything is unpacked, when an entry could land
    // outside the scratch folder, is not a plain file or folder, or the whole is too large.
    bool vetArchive(const QString& archiver, const QString& archive) {
        // Lists with technical output (-slt) so CheckSetListing can examine each entry.
        QProcess list;
        list.setProgram(archiver);
        list.setArguments({QStringLiteral("l"), QStringLiteral("-slt"), archive});
        list.setWorkingDirectory(temp_);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fixed C.UTF-8 locale keeps the listing's wording and encoding independent of the
        // user's locale.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        list.setProcessEnvironment(environment);
        list.setStandardInputFile(QProcess::nullDevice());
        list.setProcessChannelMode(QProcess::SeparateChannels);
        list.start();
        if (!list.waitForStarted(-1)) {
            report(out_, 204, QStringLiteral("Ошибка при создании процесса 7za.exe"));
            return false;
        }
        // The listing of an archive that fits the bound is small; read it as it comes.
        QByteArray listing;
        // Standard error is drained on every pass, so neither pipe can fill and block the archiver
        // while standard output is read.
        while (list.state() != QProcess::NotRunning) {
            // waitForReadyRead fails once output is closed; waiting for the exit then lets the
            // loop end.
            if (!list.waitForReadyRead(-1))
                list.waitForFinished(-1); // output closed: only the exit is left
            listing += list.readAllStandardOutput();
            list.readAllStandardError();
            // Past 16 MiB (16,777,216 bytes) of listing the archiver is killed and the archive
            // refused.
            if (listing.size() > 16 * 1024 * 1024) {
                list.kill();
                list.waitForFinished(-1);
                report(out_, 212,
                       QStringLiteral("Ошибка, оглавление архива набора слишком велико: ") +
                           archive);
                return false;
            }
        }
        // Picks up output that arrived between the last read and the exit.
        listing += list.readAllStandardOutput();
        if (!succeeded(list)) {
            report(out_, 203,
                   QStringLiteral("Ошибка ") + exitText(list) +
                       QStringLiteral(" архиватора 7za.exe при извлечении файлов из архива ") +
                       archive);
            return false;
        }
        // A listing fault carries its own report number and text.
        if (const auto fault = CheckSetListing(listing)) {
            report(out_, fault->number, fault->text);
            return false;
        }
        return true;
    }

    void compile(const QString& scriptPath, const QString& sizeLine) {
        const QString outputPath = temp_ + QStringLiteral("MyStdOut.txt");
        QProcess compiler;
        compiler.setProgram(job_.workDir + QStringLiteral("midi2zavra"));
        compiler.setArguments({scriptPath});
        compiler.setWorkingDirectory(job_.workDir);
        compiler.setStandardInputFile(QProcess::nullDevice());
        // Both streams are merged into MyStdOut.txt, truncated each run, so only this run's output
        // is read on failure.
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        compiler.setStandardOutputFile(outputPath, QIODevice::Truncate);
        compiler.start();
        if (!compiler.waitForStarted(-1)) {
            report(out_, 202, QStringLiteral("! Ошибка при создании процесса midi2zavra.exe"));
            return;
        }
        report(out_, 0, QStringLiteral("Компилирование набора мелодий.."));
        if (!waitOrStop(compiler))
            return;
        // Only a successful run sets compiled_ and keeps the size line for the final report.
        if (succeeded(compiler)) {
            compiled_ = true;
            sizeLine_ = sizeLine;
            return;
        }
        QFile output(outputPath);
        // An unreadable output file leaves empty bytes, so the error line just has no compiler
        // text.
        const QByteArray bytes = output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
        report(out_, 0, QString());
        report(out_, 201,
               QStringLiteral("Ошибка ") + exitText(compiler) +
                   QStringLiteral(" midi2zavra.exe при экспорте мелодий: \r\n") +
                   LastOutputLine(bytes));
    }

    const ExportJob& job_;
    rom::ExportReport& out_;
    const ExportControl& control_;
    QString temp_;
    bool stopped_ = false;
    bool compiled_ = false;
    QString sizeLine_;
};

// The working copy replaces the chosen image (through a temporary file beside it and a rename).
bool replaceImage(const QString& workImage, const QString& romPath, rom::ExportReport& out) {
    QFile copy(workImage);
    // The whole working copy is read. An unreadable or empty copy counts as a failed write and the
    // image is left untouched.
    const QByteArray bytes = copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    const bool written =
        !bytes.isEmpty() &&
        rom::writeRomFile(std::filesystem::path(QFile::encodeName(romPath).toStdString()),
                          std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size()))) ==
            rom::RomFileStatus::Ok;
    if (!written)
        report(out, 8, QStringLiteral("! Ошибка записи в файл ПЗУ ") + romPath);
    return written;
}

void writeReportFile(const ExportJob& job, const rom::ExportReport& out) {
    // The report file sits beside the image as "<image>.zl"; a failed write is not reported.
    QStringList lines;
    for (const std::string& line : out.lines())
        lines << QString::fromStdString(line);
    writeText(QDir(job.startDir).filePath(job.romPath + QStringLiteral(".zl")), lines);
}

} // namespace

ExportJob MakeExportJob(const TMyMemIniFile& project, const PhoneDescription& description,
                        const QString& workDir, const QString& romPath, bool batch) {
    // The project and description are rebuilt from their bytes, so the job owns copies independent
    // of the caller's objects.
    ExportJob job;
    job.workDir = workDir;
    job.romPath = romPath;
    job.startDir = QDir::currentPath();
    job.batch = batch;
    job.project = TMyMemIniFile::fromBytes(project.ToBytes(), project.FileName());
    job.projectFileName = project.FileName();
    job.description = std::make_unique<PhoneDescription>();
    job.description->Adopt(description.File()
                               ? TMyMemIniFile::fromBytes(description.File()->ToBytes(),
                                                          description.File()->FileName())
                               : nullptr,
                           description.FileName(), description.VersionName());
    return job;
}

QString FindArchiver(const QString& workDir) {
    // Looks in the work directory first, then on the search path; empty when neither has it.
    const QString inWorkDir = QStandardPaths::findExecutable(QStringLiteral("7za"), {workDir});
    if (!inWorkDir.isEmpty())
        return inWorkDir;
    return QStandardPaths::findExecutable(QStringLiteral("7za"));
}

std::optional<ScriptFault> VetSetScript(const QStringList& lines) {
    // Returns the first faulty line, numbered from 1.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (auto reason = vetLine(lines[i]))
            return ScriptFault{i + 1, std::move(*reason)};
    return std::nullopt;
}

QString LastOutputLine(const QByteArray& output) {
    // Walks the lines from the last. The empty element after a final newline is skipped by the
    // emptiness check.
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QByteArray& bytes = lines[i];
        // A fresh stateless decoder per line lets each line fall back to CP1251 on its own when it
        // is not valid UTF-8.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = utf8.decode(bytes);
        if (utf8.hasError())
            line = QString::fromStdString(
                cp1251ToUtf8(std::string_view(bytes.constData(), bytes.size())));
        // The bell of a script error and other control characters are not for the report.
        line.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
        // "+" characters are removed anywhere in the line, then spaces are trimmed.
        line = line.remove(QLatin1Char('+')).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

bool RunExportDriver(const ExportJob& job, rom::ExportReport& out, const ExportControl& control) {
    bool ok = false;
    // A stop requested before the start skips everything; a batch run still writes the report
    // below.
    if (!(control.cancelled && control.cancelled())) {
        ScratchLock lock(job.workDir);
        if (!lock.tryLock()) {
            // The report is cleared so the lock message stands alone, then names whether another
            // export holds the lock or the folder is inaccessible.
            out.clear();
            report(out, 214,
                   lock.heldByAnother()
                       ? QStringLiteral("Ошибка: в рабочем каталоге уже идёт экспорт или "
                                        "компиляция мелодий, дождитесь их окончания")
                       : QStringLiteral("Ошибка: нет доступа к рабочему каталогу ") + temp(job));
            report(out, 0, kImageKept);
        } else {
            const QString scratch = temp(job);
            QDir().mkpath(scratch);
            // The scratch folder is created and emptied so files of an earlier run cannot enter
            // this one.
            emptyFolder(scratch);
            const QString romPath = QDir(job.startDir).absoluteFilePath(job.romPath);
            const QString workImage = job.workDir + kWorkImage;
            // ZelPack reads the image as typed (its report names it so) and writes the copy.
            const ZelPackResult packed = ZelPack(*job.project, job.projectFileName,
                                                 *job.description, job.romPath, out, workImage);
            bool stopped = false;
            // The melody step runs only after ZelPack produced the working copy.
            if (packed.ok) {
                MelodyStep step(job, out, control);
                step.run();
                stopped = step.stopped();
                // Only a whole export changes the chosen image: after any error, a stop or a
                // compiler that did not finish, it stays as it was, byte for byte.
                if (!stopped && step.compiled() && !out.failed() &&
                    replaceImage(workImage, romPath, out)) {
                    ok = true;
                    report(out, 0,
                           QStringLiteral("Мелодии (") +
                               FieldOf(step.sizeLine(), QStringLiteral("MelodySetSize")) +
                               QStringLiteral(" байт)") +
                               QStringLiteral(" экспортированы в ПЗУ (") +
                               QString::number(packed.melodyCapacity) + QStringLiteral(" байт)"));
                    report(out, 0, QStringLiteral("Экспорт проекта завершен"));
                }
            }
            // Every outcome other than full success ends with a line saying the image was not
            // changed.
            if (!ok)
                report(out, 0,
                       stopped ? QStringLiteral("Экспорт прерван, файл ПЗУ не изменён")
                               : kImageKept);
            // Emptied again on both outcomes while the lock is still held.
            emptyFolder(scratch);
        }
    }
    if (job.batch)
        writeReportFile(job, out);
    return ok;
}

rom::ExportReport RunBatchExport(const QString& workDir, const QString& romFile,
                                 const QString& projectFile) {
    // A project that cannot be read returns before RunExportDriver, so no report file is written.
    rom::ExportReport out;
    auto project = std::make_unique<TMyMemIniFile>(projectFile);
    if (!project->LastError().isEmpty()) {
        report(out, 9, QStringLiteral("Ошибка чтения файла проекта ") + projectFile);
        return out;
    }
    PhoneDescription description;
    // The description comes from the project's own DefFile and DefName, with the usual fallbacks.
    description.LoadForProject(*project, workDir);
    ConvertAndUpgrade(*project, description);
    ExportJob job;
    job.workDir = workDir;
    job.romPath = romFile;
    job.startDir = QDir::currentPath();
    job.batch = true;
    job.projectFileName = projectFile;
    job.project = std::move(project);
    job.description = std::make_unique<PhoneDescription>(std::move(description));
    // No ExportControl is passed, so the run has no stop check or pump.
    RunExportDriver(job, out);
    return out;
}

QString RomFileFilter() {
    return QStringLiteral("Код ПЗУ версии Корвел (*.rom);;Все файлы (*)");
}

RomChoiceStart RomDialogStart(const SettingsFile& zelIni, const SettingsFile& project,
                              const QString& workDir, const QString& versionName) {
    // Prefers the project's last image if it still exists, then the remembered folder, then
    // RomData in the work directory.
    RomChoiceStart start;
    start.title = QStringLiteral(" Выберите код ПЗУ для версии ") + versionName;
    const QString last =
        project.ReadString(QStringLiteral("Project"), QStringLiteral("ROMFile"), QString());
    if (!last.isEmpty() && QFileInfo(last).isFile()) {
        start.folder = QFileInfo(last).absolutePath();
        start.selectedFile = last;
        return start;
    }
    const QString folder = readLastFolder(zelIni, LastFolder::RomImage);
    start.folder = !folder.isEmpty() && QFileInfo(folder).isDir()
                       ? folder
                       : workDir + QStringLiteral("RomData");
    return start;
}

bool RememberRomChoice(SettingsFile& zelIni, SettingsFile& project, bool projectHasFile,
                       const QString& romPath) {
    // A path storableText refuses leaves both settings untouched and returns false.
    if (!storableText(romPath))
        return false;
    writeLastFolder(zelIni, LastFolder::RomImage, QFileInfo(romPath).absolutePath());
    project.WriteString(QStringLiteral("Project"), QStringLiteral("ROMFile"), romPath);
    // An untitled project has no file yet: the choice stays in memory until it is saved.
    if (projectHasFile && QFileInfo(project.FileName()).isFile()) {
        // Only ROMFile is written to the project on disk; the project's other unsaved changes stay
        // in memory.
        TMyIniFile onDisk(project.FileName());
        onDisk.WriteString(QStringLiteral("Project"), QStringLiteral("ROMFile"), romPath);
    }
    return true;
}

} // namespace telmira
