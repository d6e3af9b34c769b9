// mkdemoproject: builds the demo project Projects/demo.zel from its UTF-8 source and a melody
// set of real melodies from the shipped library (data/melodies). The set "Демо-набор" is made
// the way a user makes one in the melody tab: a new set in a fresh database, the melodies listed
// in demo-set.tsv added (MIDI melodies with automatic volume on, as a new melody starts), each
// compiled and measured, the set compiled by midi2zavra and assigned to the project, which packs
// the project-form script and the sources into the set archive (SetData) and writes the set's
// true size (MelodySet/MelodySetSize) and its MelodyList.
//
//   mkdemoproject <source folder> <melody folder> <work folder> <staging folder> <out.zel>
//
// The source folder holds demo.zel.txt and demo-set.tsv; the melody folder the melody files it
// names. The work folder is the laid-out work directory (midi2zavra, libayvex.so, zel.dls, the
// code tables); the compile runs in the staging folder, which gets links to them.
#include "base/cp1251.h"
#include "frame/settings.h"
#include "melodies/melodycompiler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <vector>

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

// One melody of demo-set.tsv: the section ("melody" or "pattern"), the file and its name.
struct DemoMelody {
    int kind = melodies::kRowMelody;
    QString file;
    QString name;
};

// demo-set.tsv: "#" comment lines, then one melody a line in set order.
std::optional<std::vector<DemoMelody>> readSetList(const QString& path, QString* error) {
    bool ok = false;
    const QByteArray text = readAll(path, &ok);
    if (!ok) {
        *error = QStringLiteral("cannot read ") + path;
        return std::nullopt;
    }
    std::vector<DemoMelody> list;
    int number = 0;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        ++number;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = trimmed.split(QLatin1Char('\t'));
        if (fields.size() != 3 ||
            (fields[0] != QLatin1String("melody") && fields[0] != QLatin1String("pattern"))) {
            *error =
                path +
                QStringLiteral(":%1: expected \"melody|pattern<TAB>file<TAB>name\"").arg(number);
            return std::nullopt;
        }
        list.push_back({fields[0] == QLatin1String("melody") ? int(melodies::kRowMelody)
                                                             : int(melodies::kRowPattern),
                        fields[1], fields[2]});
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return fail(QStringLiteral("usage: mkdemoproject <source folder> <melody folder> "
                                   "<work folder> <staging folder> <out.zel>"));
    const QDir source(args[1]);
    const QDir melodyFolder(args[2]);
    const QDir work(args[3]);
    QDir stage(args[4]);
    const QString out = args[5];
    QString listError;
    const std::optional<std::vector<DemoMelody>> list =
        readSetList(source.filePath(QStringLiteral("demo-set.tsv")), &listError);
    if (!list)
        return fail(listError);
    if (list->empty())
        return fail(QStringLiteral("demo-set.tsv lists no melodies"));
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
    // Each melody goes to the start of its section: the list is added from its end.
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
        const QString path = melodyFolder.filePath(it->file);
        const melodies::LibraryResult added =
            library.AddMelody(made.set, QString(), it->kind, path, it->name);
        if (!added.ok())
            return fail(added.error);
        const std::optional<melodies::MelodyRow> row = library.Row(made.set, added.position);
        if (row && row->melodyType == melodies::kSourceMidi) {
            melodies::MelodySettings record;
            record.autoVolume = true;
            library.StoreMelodyRecord(made.set, added.position, record);
        }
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
    const uint size =
        project->ReadString(QStringLiteral("MelodySet"), QStringLiteral("MelodySetSize"), QString())
            .toUInt();
    if (size == 0)
        return fail(QStringLiteral("the compiled set has no size"));
    std::printf("mkdemoproject: %s, %d melodies, %u bytes\n", setName.toUtf8().constData(),
                int(list->size()), size);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!project->UpdateFile())
        return fail(project->LastError());
    db.reset();
    stage.removeRecursively();
    return 0;
}
