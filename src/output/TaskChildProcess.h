#pragma once
// The child processes of TaskProcessRun, started either way: `program task`
// (a new start of the headless program) or a fork of this process. The run
// sees only TaskChildProcess; both speak the lines of TaskOrder.h.
#include "output/TaskOrder.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace output {

class TaskChildProcess {
public:
    virtual ~TaskChildProcess() = default;
    virtual bool waitForStarted(QString *error) = 0;
    virtual bool running() const = 0;
    virtual void write(const QByteArray &bytes) = 0;
    virtual QByteArray readAll() = 0;
    virtual void kill() = 0;
    // Reports the end (finished) before it returns true.
    virtual bool waitForFinished(int ms) = 0;
    virtual qint64 pid() const = 0;

    std::function<void()> readyRead;
    std::function<void(int code, bool crashed)> finished; // crashed: `code` is the signal
};

// The parent's ends of a forked child's standard input (a socket: a line to
// a child that has ended is lost, not a SIGPIPE) and output (a pipe).
// Writes all of `bytes` to `fd`, or stops where the child has gone.
void sendToChild(int fd, const QByteArray &bytes);
// Appends what the child has written to `fd` (non-blocking) to `buffer`;
// true when something came. `open` turns false at the pipe's end.
bool drainChildOutput(int fd, QByteArray &buffer, bool &open);

// `program task`; waitForStarted says whether it started.
std::unique_ptr<TaskChildProcess> startTaskProgram(const QString &program);
// A fork of this process that runs `order` at once (see ForkedChild).
// Only when canForkTaskChild() said yes just before.
std::unique_ptr<TaskChildProcess> forkTaskChild(const TaskOrder &order);
// Whether this process can fork a task child now: the system can watch a
// forked child, and this process has a single thread. Qt's idle pooled
// threads are ended first; a busy one is not waited for long.
bool canForkTaskChild();

} // namespace output
