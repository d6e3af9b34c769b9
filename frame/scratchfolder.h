#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The scratch folder Media/Temp/ of the work directory. The ROM export and the melody compiles
// put their archives, scripts and compiler output there; whoever works in it holds the scratch
// lock for the whole time, and the folder is emptied only while nobody else holds it. The lock
// is a lock file beside the folder, so it also keeps another zel process on the same work
// directory out; a lock left by a process that has ended is taken over.
namespace telmira {

// work directory + "Media/Temp/".
QString scratchFolder(const QString& workDir);

class ScratchLock {
public:
    explicit ScratchLock(const QString& workDir);
    ~ScratchLock();
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

    // False when another user of the folder (in this process or another) holds it, or the lock
    // file cannot be made. Never waits.
    bool tryLock();
    // After a failed tryLock: true when someone holds the lock, false when the lock file could
    // not be made (no rights in Media/).
    bool heldByAnother() const;
    void unlock();
    bool isLocked() const;

private:
    std::unique_ptr<QLockFile> file_;
};

// Deletes every plain file of the scratch folder unless someone holds the scratch lock; false
// when it was left alone for that reason.
bool emptyScratchFolder(const QString& workDir);

} // namespace telmira
