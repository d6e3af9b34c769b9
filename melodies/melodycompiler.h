#pragma once

// The compile pipeline of the melody sets: writing the scripts with the melody sources into the
// working folder Media/Temp/, running midi2zavra on them, reading the statistics into the
// settings records, the set archive (7za) that a project carries to the ROM export, and the
// busy flag that lets one actor at a time use the library's rows and the working folder.

#include "melodies/instrumentlist.h"
#include "melodies/melodylibrary.h"
#include "melodies/melodyscript.h"
#include "melodies/melodystatistics.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace telmira {
class TMyMemIniFile;
}

namespace telmira::melodies {

// The busy flag of the melody grid: the main thread, the user's commands and the two compile
// threads take it before they move the library's cursor or use the working folder.
class MelodyBusyFlag {
public:
    // Up to 1000 tries 1 ms apart; `pump` (main thread) lets window messages run between tries,
    // without it the caller sleeps. False when the flag stayed set.
    bool Take(const std::function<void()>& pump = {});
    void Release() { flag_.store(false); }
    bool IsSet() const { return flag_.load(); }

private:
    std::atomic<bool> flag_{false};
};

// Holds the flag from construction to destruction when it could be taken.
class BusyHold {
public:
    BusyHold(MelodyBusyFlag& flag, const std::function<void()>& pump)
        : flag_(flag), held_(flag.Take(pump)) {}
    ~BusyHold() {
        if (held_)
            flag_.Release();
    }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;
    bool Held() const { return held_; }

private:
    MelodyBusyFlag& flag_;
    bool held_;
};

inline constexpr int kCompileBusy = 10;       // the busy flag could not be taken
inline constexpr int kCompileNotStarted = -1; // the compiler could not be started
inline constexpr int kCompileStopped = -2;    // stopped on request

// The ROM image chosen for the free-space figure.
struct RomFigure {
    std::uint32_t capacity = 0; // 0: none or unreadable
    std::uint16_t byteSum = 0;
    QString error; // the export report's lines when the image could not be summarised
};
RomFigure SummarizeRomFile(const QString& path);

class MelodyCompiler {
public:
    // `workDir` ends with '/'.
    MelodyCompiler(QString workDir, MelodyLibrary& library, MelodyBusyFlag& busy);

    // ---- state shared with the tab (read by the threads while they hold the flag)
    int set = 1;
    QString position; // the current melody's position
    MelodySettings melody;
    SetSettings setRecord;
    std::optional<int> soloChannel;
    // A trial compile of the instrument editor's choice: the results go to auditionResult, the
    // melody's record and compiled form stay as they are.
    std::optional<Audition> audition;
    MelodyStatistics auditionResult;
    std::atomic<bool> measuring{false};
    int resolution = 25;
    // Debug trace messages (any thread).
    std::function<void(const QString&)> trace;
    // Lets window messages run (main-thread forms only).
    std::function<void()> pump;
    // Asked between waits for the compiler; true kills it (the tab closes).
    std::function<bool()> stopRequested;
    // Told of every compile that ran (any thread): the set, the melody's position (empty for the
    // set) and the exit code or kCompileNotStarted. Trial compiles of the instrument editor and
    // compiles that never started for a busy flag or were stopped are not reported.
    std::function<void(int set, const QString& position, int code)> finished;

    const QString& WorkDir() const { return workDir_; }
    QString TempFolder() const { return workDir_ + QLatin1String(kMelodyTempFolder); }
    MelodyLibrary& Library() { return library_; }
    MelodyBusyFlag& Busy() { return busy_; }

    // The first line of every script: "read_dls zel.dls" (reported to the trace when missing).
    QString DlsLine() const;
    // The set's rows as the script needs them, each with its own record; only the melody in
    // memory (`position` of the current `set`) comes from `melody`.
    std::vector<ScriptMelody> SetMelodies(int set) const;
    std::optional<ScriptMelody> CurrentMelody() const;
    // Writes the script (and the sources) into the working folder; false with `error` set when
    // the files could not be written.
    bool WriteScript(ScriptForm form, QString* error = nullptr);
    void EmptyTempFolder() const;

    // Compiles the current melody into its record (and CompiledData); returns the exit code,
    // kCompileBusy, kCompileNotStarted or kCompileStopped. `background` sleeps between tries of
    // the flag and never lets messages run. With automatic volume on, the fresh compiled form is
    // measured and the master volume set from it (in the record and in the compiled form).
    int CompileMelody(bool background);
    // Compiles the set (set form, or project form for the assignment) into the set record.
    int CompileSet(ScriptForm form, bool background);

    // The set's size after its last compile.
    std::uint32_t SetSize() const { return setRecord.SetSize(); }

    // Assigns the set to a project: compiles the melodies whose automatic volume is not measured
    // on their present settings, compiles the set when its statistics are stale, packs the
    // project-form script with the sources into Media/Temp/set.7z with 7za and writes the
    // project's MelodySet, SetData and MelodyList sections. Returns the error message, empty
    // on success; on failure the project keeps everything but its erased SetData. The current
    // set and melody stay current; another set's record is read from and stored into its row.
    QString AssignToProject(TMyMemIniFile& project, int set, const QString& setName);

    // 7za a Media/Temp/set.7z of every file in the working folder; the error text, empty on
    // success.
    QString CreateSetArchive() const;

private:
    // What one script is written for: the set with its record and, for the melody form, the
    // melody with its record.
    struct Job {
        ScriptForm form = ScriptForm::Melody;
        int set = 0;
        QString position;
        MelodySettings* melody = nullptr;
        SetSettings* setRecord = nullptr;
    };
    Job currentJob(ScriptForm form);
    std::optional<ScriptMelody> melodyOf(int set, const QString& position,
                                         const MelodySettings& record) const;
    bool writeScript(const Job& job, QString* error);
    int runCompiler(const QString& script, bool background);
    // The opening every compile shares: the busy flag, the scratch folder's lock, an empty
    // working folder and the script of `job`; then the compiler, and `finish` with its exit
    // code while flag and lock are still held. Returns the exit code, kCompileBusy or
    // kCompileNotStarted (then `finish` is not called when the script could not be written).
    int compileScript(const Job& job, bool background, const std::function<void(int code)>& finish);
    int compileMelody(const Job& job, bool background);
    int compileSet(const Job& job, bool background);
    // Compiles and measures every MIDI melody of the set whose automatic volume is on and whose
    // compile is stale, storing each record; the error text, empty when all succeeded.
    QString refreshAutoVolumes(int set, SetSettings& record);
    // With automatic volume on: measures `compiled`, sets the record's master volume from it and
    // writes that volume into `compiled`.
    void applyAutoVolume(QByteArray& compiled, MelodySettings& record);
    QString archiverPath() const;

    QString workDir_;
    MelodyLibrary& library_;
    MelodyBusyFlag& busy_;
};

} // namespace telmira::melodies
