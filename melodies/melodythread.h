#pragma once

// The two background compile threads of the melody tab: the set thread compiles the current set,
// the melody thread the current melody, each when resumed, then suspends itself again. They
// never touch windows: they post the messages 1120 (cursor) and 1121 (refresh a statistics
// pane) to a receiver and send failures to the debug trace.

#include "melodies/melodycompiler.h"

#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

namespace telmira::melodies {

inline constexpr int kMsgMelodyCursor = 1120;     // param 5: busy arrow, 0: default cursor
inline constexpr int kMsgMelodyStatistics = 1121; // param 1 melody, 2 set, 0 both panes

// A posted message with its parameter.
class MelodyMessage : public QEvent {
public:
    MelodyMessage(int message, int param)
        : QEvent(TypeOf(message)), message_(message), param_(param) {}
    static QEvent::Type TypeOf(int message) {
        return static_cast<QEvent::Type>(QEvent::User + message);
    }
    int Message() const { return message_; }
    int Param() const { return param_; }

private:
    int message_;
    int param_;
};

class TMelodyThread : public QThread {
    Q_OBJECT
public:
    enum class Kind { Set, Melody };
    // Created suspended. `receiver` gets the messages (may go away before the thread).
    TMelodyThread(Kind kind, MelodyCompiler& compiler, QObject* receiver,
                  QObject* parent = nullptr);
    ~TMelodyThread() override;

    Kind ThreadKind() const { return kind_; }
    // Runs one compile, then suspends again.
    void Resume();
    // Asks the thread to stop (a running compile is ended) and resumes it when suspended.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // Whether a compile runs now.
    bool Working() const { return working_.load(); }

signals:
    // A compile failed: the debug trace message.
    void traced(const QString& text);

protected:
    void run() override;

private:
    void post(int message, int param);

    Kind kind_;
    MelodyCompiler& compiler_;
    QPointer<QObject> receiver_;
    QMutex mutex_;
    QWaitCondition wake_;
    bool resumed_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> working_{false};
};

} // namespace telmira::melodies
