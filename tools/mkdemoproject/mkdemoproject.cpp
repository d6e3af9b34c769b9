// mkdemoproject: builds the demo project Projects/demo.zel from its UTF-8 source and two MIDI
// files. The melody set "Демо-набор" is made the way a user makes one in the melody tab: a new
// set in a fresh database, the two melodies added, the set compiled by midi2zavra and assigned
// to the project, which packs the project-form script and the sources into the set archive
// (SetData) and writes the set's true size (MelodySet/MelodySetSize) and its MelodyList.
//
//   mkdemoproject <source folder> <work folder> <staging folder> <out.zel>
//
// The work folder is the laid-out work directory (midi2zavra, libayvex.so, zel.dls, the code
// tables); the compile runs in the staging folder, which gets links to them.
#include "base/cp1251.h"
#include "frame/settings.h"
#include "melodies/melodycompiler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

using namespace telmira;

int fail(const QString& text) {
    std::fprintf(stderr, "mkdemoproject: %s\n", text.toLocal8Bit().constData());
    return 1;
}

QByteArray readAll(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// UTF-8 text with LF line ends as Windows-1251 with CR LF.
QByteArray windowsText(const QByteArray& utf8) {
    QByteArray text = utf8;
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    const std::string bytes = utf8ToCp1251(text.toStdString());
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return fail(QStringLiteral(
            "usage: mkdemoproject <source folder> <work folder> <staging folder> <out.zel>"));
    const QDir source(args[1]);
    const QDir work(args[2]);
    QDir stage(args[3]);
    const QString out = args[4];
    if (stage.exists() && !stage.removeRecursively())
        return fail(QStringLiteral("cannot empty ") + stage.path());
    if (!QDir().mkpath(stage.path()))
        return fail(QStringLiteral("cannot create ") + stage.path());
    for (const QString& name : work.entryList(
             {QStringLiteral("midi2zavra"), QStringLiteral("libayvex.so"),
              QStringLiteral("zel.dls"), QStringLiteral("pdata*.bin"), QStringLiteral("7za")},
             QDir::Files))
        if (!QFile::link(work.absoluteFilePath(name), stage.filePath(name)))
            return fail(QStringLiteral("cannot link ") + name);
    const QString stageDir = stage.absolutePath() + QLatin1Char('/');

    contacts::DbError dbError;
    std::unique_ptr<contacts::TDataModule1> db = contacts::TDataModule1::Open(stageDir, dbError);
    if (!db)
        return fail(dbError.message);
    melodies::MelodyLibrary library(*db);
    if (const auto r = library.EnsureTrash(); !r.ok())
        return fail(r.error);
    const QString setName = QStringLiteral("Демо-набор");
    const melodies::LibraryResult made = library.NewSet(setName, 0, nullptr);
    if (!made.ok())
        return fail(made.error);
    // Each melody goes to the start of the melodies: the second first.
    const QStringList melodies = {QStringLiteral("002.mid"), QStringLiteral("001.mid")};
    const QStringList names = {QStringLiteral("Демо-мелодия 2"), QStringLiteral("Демо-мелодия 1")};
    for (qsizetype i = 0; i < melodies.size(); ++i) {
        const melodies::LibraryResult added = library.AddMelody(
            made.set, QString(), melodies::kRowMelody, source.filePath(melodies[i]), names[i]);
        if (!added.ok())
            return fail(added.error);
    }

    bool ok = false;
    const QByteArray text = readAll(source.filePath(QStringLiteral("demo.zel.txt")), &ok);
    if (!ok)
        return fail(QStringLiteral("cannot read demo.zel.txt"));
    auto project = TMyMemIniFile::fromBytes(windowsText(text), out);

    melodies::MelodyBusyFlag busy;
    melodies::MelodyCompiler compiler(stageDir, library, busy);
    compiler.set = made.set;
    compiler.setRecord = melodies::NewSetSettings();
    compiler.trace = [](const QString& line) { fail(line); };
    const QString error = compiler.AssignToProject(*project, made.set, setName);
    if (!error.isEmpty())
        return fail(error);
    if (project->ReadString(QStringLiteral("MelodySet"), QStringLiteral("MelodySetSize"), QString())
            .toUInt() == 0)
        return fail(QStringLiteral("the compiled set has no size"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!project->UpdateFile())
        return fail(project->LastError());
    db.reset();
    stage.removeRecursively();
    return 0;
}
