/*
 * Builds a private environment for the zel binary and runs the binary in it. ZelEnvironment makes
 * run and config folders inside its temporary root. processEnvironment gives them to the child as
 * XDG_RUNTIME_DIR and XDG_CONFIG_HOME, along with the offscreen platform and a replaced session
 * bus address. setStoredWorkDir writes a settings file into that config folder, where the child
 * reads it. runZel starts the binary with this environment and collects its exit code and both
 * output streams.
 */
#include "tests/common/zelprocess.h"

#include "base/cp1251.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace telmira::test {

// runtime_ and config_ are built from root_, which works only because root_ is declared before
// them; after the folders are made, the runtime folder is limited to its owner.
ZelEnvironment::ZelEnvironment() : runtime_(root_ / "run"), config_(root_ / "config") {
    fs::create_directories(runtime_);
    fs::create_directories(config_);
    ::chmod(runtime_.c_str(), 0700);
}

QString ZelEnvironment::channelPath() const {
    return QString::fromStdString((runtime_ / "Telmira_ProjectOpen_FileCommand").string());
}

void ZelEnvironment::setStoredWorkDir(const std::string& value) const {
    fs::create_directories(config_ / "Korvel Zoridev");
    // The value is written as it stands into an INI-style file under an organisation folder in
    // config_, the place QSettings looks once XDG_CONFIG_HOME points there.
    writeFile(config_ / "Korvel Zoridev" / "Telmira.conf", "[General]\nWorkDir=" + value + "\n");
}

QProcessEnvironment ZelEnvironment::processEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config_.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // zel broadcasts the phone's numbers on the session bus: never on the desktop's.
    env.insert("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus);
    return env;
}

ZelResult runZel(const fs::path& program, const QStringList& arguments, const fs::path& currentDir,
                 const ZelEnvironment& environment) {
    ensureApplication();
    QProcess process;
    process.setProcessEnvironment(environment.processEnvironment());
    process.setWorkingDirectory(QString::fromStdString(currentDir.string()));
    process.start(QString::fromStdString(program.string()), arguments);
    ZelResult result;
    // False when the run takes longer than 60 s or never starts; the child is then killed and
    // reaped, and the result keeps exit code -1 and no output.
    result.finished = process.waitForFinished(60000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // A crash or a signal gives -1, the same value as an unfinished run.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardError = process.readAllStandardError();
    result.standardOutput = process.readAllStandardOutput();
    return result;
}

std::string cp1251(const std::string& utf8) {
    return utf8ToCp1251(utf8);
}

} // namespace telmira::test
