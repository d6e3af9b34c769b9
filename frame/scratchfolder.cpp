/*
 * Names the scratch folder and guards it with a lock file, Media/Temp.lock, that never blocks the
 * caller. emptyScratchFolder takes that lock before it deletes anything, so it deletes nothing
 * while someone else holds it.
 */
#include "frame/scratchfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace telmira {

QString scratchFolder(const QString& workDir) {
    return workDir + QStringLiteral("Media/Temp/");
}

ScratchLock::ScratchLock(const QString& workDir)
    : file_(std::make_unique<QLockFile>(workDir + QStringLiteral("Media/Temp.lock"))) {
    // An export may run for minutes: only a lock whose process has ended is stale.
    file_->setStaleLockTime(0);
}

ScratchLock::~ScratchLock() = default;

bool ScratchLock::tryLock() {
    // An object that already holds the lock reports success without trying again.
    if (file_->isLocked())
        return true;
    // The lock file cannot be created inside a missing Media/ folder, so the folder is made first.
    QDir().mkpath(QFileInfo(file_->fileName()).absolutePath());
    return file_->tryLock(0);
}

bool ScratchLock::heldByAnother() const {
    // Only meaningful after a failed tryLock: LockFailedError means a live holder, and any other
    // error means the file could not be made.
    return file_->error() == QLockFile::LockFailedError;
}

void ScratchLock::unlock() {
    file_->unlock();
}

bool ScratchLock::isLocked() const {
    return file_->isLocked();
}

bool emptyScratchFolder(const QString& workDir) {
    QDir temp(scratchFolder(workDir));
    if (!temp.exists())
        return true;
    // The local lock is released when it goes out of scope at return.
    ScratchLock lock(workDir);
    if (!lock.tryLock())
        return false;
    // Only files are removed, hidden and system ones included; subfolders stay.
    for (const QString& name : temp.entryList(QDir::Files | QDir::Hidden | QDir::System))
        temp.remove(name);
    return true;
}

} // namespace telmira
