#pragma once
// A small helper process that forks the task children of a program which has
// threads of its own (the desktop program), so that each of its tasks costs
// a fork, as the headless program's do, and not a new start of
// `stampel-cli task` with its libraries and fonts.
//
// The helper is forked before the program starts its first thread (or
// started as `stampel-cli task-server`), sets up a GUI application of its
// own on the offscreen platform, and then only waits for requests. For each
// task the program hands it two descriptors, the child's standard input and
// output; the helper forks, and the child reads its order from standard
// input and speaks the lines of TaskOrder.h exactly as `stampel-cli task`
// does. So the program's side (TaskProcessRun) is the same for all three
// kinds of child. The helper reaps its children and tells the program how
// each ended; a kill goes through the helper too, which kills only a child
// it has not reaped yet, so a pid never names another process.
//
// Lifetimes: the helper dies with the program (and ends when the program
// closes its side), and every child dies with the helper. SIGINT and
// SIGTERM to the process group are for the program, which stops tasks by a
// line: the helper and its children ignore them.
//
// A TaskForkServer object and the children it forks belong to one thread.
#include "output/TaskChildProcess.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace output {

class ServedChild;

class TaskForkServer {
public:
    // Forks the helper from this process. Call it while the process has a
    // single thread (first thing in main()); `argc`/`argv` are handed to the
    // helper's GUI application. Null when it cannot be made.
    static std::shared_ptr<TaskForkServer> forkHelper(int argc, char **argv);
    // Starts `program task-server` as the helper, at any time.
    static std::shared_ptr<TaskForkServer> startProgram(const QString &program);
    // The helper of this process, kept by main() for the runs to find; null
    // where none was made (the tests' processes).
    static std::shared_ptr<TaskForkServer> processHelper();
    static void setProcessHelper(std::shared_ptr<TaskForkServer> helper);
    // The helper's side: serves requests on `controlFd` until the program
    // closes it. Returns the exit status. The caller has a GUI application.
    static int serve(int controlFd);

    ~TaskForkServer();
    TaskForkServer(const TaskForkServer &) = delete;
    TaskForkServer &operator=(const TaskForkServer &) = delete;

    // Whether the helper still answers.
    bool alive() const { return m_control >= 0; }
    qint64 helperPid() const { return m_helper; }
    // A new child, waiting for its order on standard input; check it with
    // waitForStarted(). A helper that has gone gives a child that did not start.
    std::unique_ptr<TaskChildProcess> forkChild();

private:
    friend class ServedChild;
    TaskForkServer(int control, qint64 helper);
    // Reads the helper's messages until none is waiting (or, with
    // `waitMs` >= 0, until one came or the time is up); dispatches ends.
    // Returns false when the helper has gone.
    bool pump(int waitMs);
    void handle(const QByteArray &message);
    void lost();
    void kill(qint64 pid);
    // Says the ends the helper reported, outside of any wait.
    void reportEnds();
    void watch();

    QObject m_context; // the notifier's parent, and the context of deferred reports
    int m_control = -1;
    qint64 m_helper = 0;
    QSocketNotifier *m_notifier = nullptr;
    QHash<qint64, ServedChild *> m_children;
    std::vector<QByteArray> m_replies; // fork answers not yet taken
};

} // namespace output
