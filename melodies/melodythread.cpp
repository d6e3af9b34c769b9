/*
 * Runs the melody tab's compiles off the window thread. Each thread sleeps on a wait condition
 * until Resume or RequestStop, then compiles its set or melody through the shared MelodyCompiler
 * and posts cursor and statistics messages to the receiver as events. resumed_ is guarded by
 * mutex_, while stop_ and working_ are atomics that are also read without it.
 */
#include "melodies/melodythread.h"

#include <QCoreApplication>

namespace telmira::melodies {

TMelodyThread::TMelodyThread(Kind kind, MelodyCompiler& compiler, QObject* receiver,
                             QObject* parent)
    : QThread(parent), kind_(kind), compiler_(compiler), receiver_(receiver) {}

TMelodyThread::~TMelodyThread() {
    // Joins the thread before its members, including the compiler reference, go out of use.
    RequestStop();
    wait();
}

void TMelodyThread::Resume() {
    QMutexLocker lock(&mutex_);
    resumed_ = true;
    wake_.wakeAll();
}

void TMelodyThread::RequestStop() {
    // Set before locking, so the loop, which checks stop_ under mutex_ before it waits, either
    // sees it or is already waiting and is woken by wakeAll.
    stop_.store(true);
    QMutexLocker lock(&mutex_);
    wake_.wakeAll();
}

void TMelodyThread::post(int message, int param) {
    // The receiver lives in the window thread; postEvent is safe from here.
    if (QObject* receiver = receiver_.data())
        QCoreApplication::postEvent(receiver, new MelodyMessage(message, param));
}

void TMelodyThread::run() {
    for (;;) {
        {
            QMutexLocker lock(&mutex_);
            while (!resumed_ && !stop_.load())
                wake_.wait(&mutex_);
            // Cleared under the lock, so one Resume gives one compile. A Resume that arrives
            // during a compile sets it again and causes one more pass.
            resumed_ = false;
        }
        // A stop takes precedence over a pending resume.
        if (stop_.load())
            return;
        working_.store(true);
        post(kMsgMelodyCursor, 5);
        if (kind_ == Kind::Set) {
            // A compile that ran reports its failure through the compiler; one that found the
            // flag taken is traced here.
            const int code = compiler_.CompileSet(ScriptForm::Set, true);
            if (code == kCompileBusy)
                emit traced(QStringLiteral("Ошибка ") + QString::number(code) +
                            QStringLiteral(" при компиляции набора мелодий"));
            post(kMsgMelodyStatistics, 2);
        } else {
            const int code = compiler_.CompileMelody(true);
            if (code == kCompileBusy)
                emit traced(QStringLiteral("Ошибка ") + QString::number(code) +
                            QStringLiteral(" при компиляции мелодии"));
            if (code != kCompileBusy)
                compiler_.Library().StoreMelodyRecord(compiler_.set, compiler_.position,
                                                      compiler_.melody);
            if (!compiler_.measuring)
                post(kMsgMelodyStatistics, 1);
        }
        post(kMsgMelodyCursor, 0);
        working_.store(false);
    }
}

} // namespace telmira::melodies
