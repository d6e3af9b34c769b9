/*
 * Pulls one melody's files out of the project's SetData archive by running the external archiver
 * twice in a scratch folder. The first run lists the archive so CheckSetListing can vet it. The
 * second extracts only the entries named after the zero-padded position. runArchiver collects
 * standard output under a fixed locale, with time and size limits. Every failure ends as a
 * user-readable text in SetMelodyFile::error rather than an exception.
 */
#include "project/setmelody.h"

#include "project/setarchive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

namespace telmira {

namespace {

// Runs the archiver to its end; its standard output, or no value when it failed.
std::optional<QByteArray> runArchiver(const QString& archiver, const QStringList& arguments,
                                      const QString& folder) {
    QProcess process;
    process.setProgram(archiver);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL is forced so the archiver's output does not depend on the user's locale settings.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    // Standard input is the null device, so the archiver never waits on input from this process.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return std::nullopt;
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        // A silent archiver gets 30 s to produce output and then 30 s more to finish; only when
        // both run out is it killed, so it is killed after about a minute without output.
        if (!process.waitForReadyRead(30000) && process.state() != QProcess::NotRunning &&
            !process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(-1);
            return std::nullopt;
        }
        output += process.readAllStandardOutput();
        // Standard error is read and discarded so its buffer cannot keep growing.
        process.readAllStandardError();
        // Output is capped at 16 MiB (16,777,216 bytes); a larger listing counts as a failure.
        if (output.size() > 16 * 1024 * 1024) {
            process.kill();
            process.waitForFinished(-1);
            return std::nullopt;
        }
    }
    // Picks up output that arrived between the last read and the process ending.
    output += process.readAllStandardOutput();
    // A crash or a nonzero exit code fails the run even when output was gathered.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return output;
}

// Accepts one to three digits ("7", "07", "007"); an empty or longer key means no melody is
// chosen.
bool plainKey(const QString& key) {
    if (key.isEmpty() || key.size() > 3)
        return false;
    for (const QChar c : key)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

SetMelodyFile UnpackSetMelody(const SettingsFile& project, const QString& key,
                              const QString& archiver, const QString& folder) {
    SetMelodyFile out;
    // "7" becomes "007"; keys longer than three characters are rejected by plainKey just below.
    const QString position = key.rightJustified(3, QLatin1Char('0'));
    if (!plainKey(key)) {
        out.error = QStringLiteral("Мелодия не выбрана.");
        return out;
    }
    const QByteArray archive = DecodeSetData(project.ReadSection(QStringLiteral("SetData")));
    if (archive.isEmpty()) {
        out.error = QStringLiteral("Проекту не назначен набор мелодий.");
        return out;
    }
    if (archiver.isEmpty()) {
        out.error = QStringLiteral("Не найден архиватор 7za.exe в каталоге ZEL");
        return out;
    }
    // The scratch folder is emptied first so files left from an earlier melody are never picked up
    // by the entryList below.
    QDir dir(folder);
    if (dir.exists())
        dir.removeRecursively();
    if (!QDir().mkpath(folder)) {
        out.error = QStringLiteral("Не удается создать каталог ") + folder;
        return out;
    }
    const QString archivePath = dir.filePath(QStringLiteral("set.7z"));
    {
        // The file has its own block so it is closed and flushed before the archiver opens it.
        QFile file(archivePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size()) {
            out.error = QStringLiteral("Не удается записать ") + archivePath;
            return out;
        }
    }
    const std::optional<QByteArray> listing =
        runArchiver(archiver, {QStringLiteral("l"), QStringLiteral("-slt"), archivePath}, folder);
    if (!listing) {
        out.error = QStringLiteral("Ошибка архиватора 7za.exe при чтении набора мелодий проекта");
        return out;
    }
    if (const auto fault = CheckSetListing(*listing)) {
        out.error = fault->text;
        return out;
    }
    const QString unpacked = dir.filePath(QStringLiteral("melody"));
    // "e" extracts without folder paths into "melody"; the pattern "007.*" limits the extraction
    // to that position's files.
    if (!runArchiver(archiver,
                     {QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-o") + unpacked,
                      archivePath, position + QStringLiteral(".*")},
                     folder)) {
        out.error = QStringLiteral("Ошибка архиватора 7za.exe при чтении набора мелодий проекта");
        return out;
    }
    const QStringList found =
        QDir(unpacked).entryList({position + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    if (found.isEmpty()) {
        out.error = QStringLiteral("В наборе мелодий проекта нет мелодии ") + position +
                    QStringLiteral(" (встроенные мелодии телефона прослушиваются в телефоне).");
        return out;
    }
    for (const QString& name : found)
        out.paths << QDir(unpacked).filePath(name);
    return out;
}

} // namespace telmira
