/*
 * Runs one ExportJob on a worker thread and hands its progress back to the window thread. Start
 * claims the process-wide active slot and starts the thread, which runs the driver. A report
 * listener queues each report snapshot to this object. A last queued call clears the running state
 * and the slot, then emits finished(ok), so every signal is emitted in the window thread.
 */
#include "project/exportrunner.h"

#include <QEventLoop>
#include <QThread>

namespace telmira {

namespace {
// Read and written in the window thread only.
ExportRunner* active = nullptr;
} // namespace

ExportRunner* ExportRunner::Active() {
    return active;
}

void ExportRunner::WaitForEnd() {
    if (!running_)
        return;
    // Queued report and end calls are delivered in this thread, so a nested loop is needed for
    // finished to arrive at all.
    QEventLoop loop;
    connect(this, &ExportRunner::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

ExportRunner::ExportRunner(ExportJob job, QObject* parent)
    : QObject(parent), job_(std::move(job)) {}

ExportRunner::~ExportRunner() {
    if (active == this)
        active = nullptr;
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

bool ExportRunner::Start() {
    if (running_ || thread_ || active)
        return false;
    active = this;
    running_ = true;
    // The destructor waits for the thread, so `this` outlives it; queued calls to an object
    // that is gone are dropped.
    thread_ = QThread::create([this] {
        rom::ExportReport report;
        report.setListener([this](const rom::ExportReport& current) {
            // Each change copies every line so far; the copy travels by value into the queued
            // call, so the worker never touches lines_.
            QStringList lines;
            for (const std::string& line : current.lines())
                lines << QString::fromStdString(line);
            QMetaObject::invokeMethod(
                this,
                [this, lines] {
                    lines_ = lines;
                    emit reportChanged(lines);
                },
                Qt::QueuedConnection);
        });
        const ExportControl control{[this] { return cancelled_.load(); }, {}};
        const bool ok = RunExportDriver(job_, report, control);
        QMetaObject::invokeMethod(
            this,
            [this, ok] {
                // Cleared here rather than in the worker, because running_ and active are only
                // used in the window thread.
                running_ = false;
                if (active == this)
                    active = nullptr;
                emit finished(ok);
            },
            Qt::QueuedConnection);
    });
    thread_->start();
    return true;
}

} // namespace telmira
