#pragma once
// Conversion tasks in child processes: a crash or a runaway while one video
// is converted ends only that video's task, and the run goes on with the next.
//
// The parent (ConversionRun, main thread) sets every task up as for a run in
// its own process and then hands each task to a child: the headless program's
// hidden `task` command, started with an argument list, or a fork (below). The child reads one
// line of JSON from its standard input (TaskOrder.h: the inputs, the output name
// and option text, the priority and the run's design as template JSON), runs
// that one task on a media::Transcoder of its own, as the encoder's worker
// would but without the encoder's probe and dry run (the parent did both at
// set-up), with the same picture hooks and output namer as the run in
// process (RunFrame.h, OutputName.h), and writes one line of JSON per event
// on its standard output (TaskOrder.h lists them).
//
// Further lines on its standard input steer it: "pause", "resume" and "stop"
// (drop the queued pictures and finish the file with what was written). When
// its standard input ends the parent is gone: the child ends at once and
// leaves its output under the working name, as a killed program does. It also
// asks the kernel to kill it when the parent dies, and ignores SIGINT and
// SIGTERM, which a terminal or a service manager sends to the whole group:
// the parent decides.
//
// TaskProcessRun is the parent's side: the run's tasks one after another, one
// child each (started ahead, so that loading the program overlaps the run's
// set-up or the task before), reported with the signals of media::Encoder (progress, output
// created, terminate per task and once with TaskIndex -1 at the end).
// When a child says it has read and decoded its input to the end
// ("inputDone"), the next task's child starts beside it: the first child
// only drains its encoder's look-ahead and writes its file's end, which
// leaves cores idle, most of all in a batch of short clips. The second
// child's lines wait in a buffer until the first has ended, so the reports
// keep the tasks' order. A stop ends the early child as well and removes
// what it wrote: the run converts no further video.
// With setForkWhenAlone, a run in a process that has a single thread when a
// task starts (the headless program) forks that process for the task
// instead: the child has every library loaded and the order at hand, so a
// task costs no program start. It runs the same child code (TaskChild.h),
// speaks the same lines and ends the same ways. A child
// that ends without its end line (a signal, an exit status) fails its task
// with childFailureMessage(); its working file is removed, as a failed task's
// is. A child that runs away (converts nothing more for the stall limit,
// 60 s, while not paused or stopped) is killed and fails its task the same
// way, with childStalledMessage(). A stopped child that has not ended 3 s after "stop" is killed, and its
// output stays under its working name.
//
// The files, each including only those below it: TaskProcess (this, the
// parent's run) -> TaskChildProcess (starting a child, by program or fork)
// -> TaskChild (the child's code) -> TaskOrder (the order and the lines),
// RunFrame (drawing the design) and OutputName (the namer).
#include "media/Encoder.h"
#include "output/TaskOrder.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

namespace output {

class TaskChildProcess;
class TaskForkServer;

// The message of a task whose child ended without saying how the task ended,
// e.g. "The conversion of clip.mp4 stopped unexpectedly (signal 11)."
// `signal` true: `code` is the signal that ended it, else its exit status.
QString childFailureMessage(const QString &sourceFile, bool signal, int code);
// "The conversion of clip.mp4 stopped responding (nothing converted for 60 s) and was ended."
QString childStalledMessage(const QString &sourceFile, int seconds);

class TaskProcessRun : public QObject {
    Q_OBJECT
public:
    explicit TaskProcessRun(QObject *parent = nullptr);
    ~TaskProcessRun() override; // kills a child still running and waits for it

    // Forks this process for a task when it has a single thread at that
    // moment (and the system can watch a forked child); otherwise starts the
    // program as below.
    void setForkWhenAlone(bool fork) { m_forkWhenAlone = fork; }
    bool forkWhenAlone() const { return m_forkWhenAlone; }
    // Whether the last task's child was forked (for the tests).
    bool lastChildForked() const { return m_lastForked; }
    // A helper that forks the children (TaskForkServer.h): while it lives,
    // each task is a fork of the helper and no program is started or
    // prepared. The program serves when the helper has gone.
    void setTaskServer(std::shared_ptr<TaskForkServer> server) { m_server = std::move(server); }
    // Whether the last task's child came from the helper (for the tests).
    bool lastChildServed() const { return m_lastServed; }
    // Whether the next task's child may start while the current one drains
    // its encoder (on by default).
    void setOverlap(bool overlap) { m_overlap = overlap; }
    // Whether the next task's child is running beside the current one (for
    // the tests).
    bool hasChildAhead() const { return m_ahead != nullptr; }
    // How long a child may go without converting anything (no first line,
    // no progress) before it counts as run away; the tests shorten it.
    void setStallLimitMs(int ms) { m_stallTimer.setInterval(ms); }

    // Starts a child of `program` that waits for its order, so that its
    // start-up (loading the libraries) overlaps the run's set-up. The next
    // start() with the same program uses it.
    void prepare(const QString &program);
    // Ends a prepared child that no run took.
    void discardPrepared();
    // Runs `orders` one after another, each by `program task`; each child
    // is started while the task before it still converts. False when a run
    // is going on or there is nothing to run.
    bool start(const QString &program, std::vector<TaskOrder> orders);
    void pause();
    void resume();
    // Sends "stop" to the child and runs no further task; returns at once.
    void stop();
    // Main thread: waits (at most about 3 s after a stop) until the run has
    // ended, reporting as it goes. For a run that was stopped.
    void waitForEnd();
    bool isWorking() const { return m_working; }
    bool isPaused() const { return m_paused; }

signals:
    void OnProgress(int taskIndex, qint64 doneUs, qint64 durationUs);
    void OnTerminate(const media::TTerminateInfo &info);
    void OnOutputCreated(int taskIndex, const QString &fileName);
    void OnPriorityRefused();
    // The process id of the task's child when it starts, 0 once it has ended
    // (and been reaped). For a last-moment kill from a signal handler.
    void OnChildProcess(qint64 pid);

private:
    // The child of task `task`, started and given its order (and "pause"
    // while the run is paused); null with `why` when it could not start.
    std::unique_ptr<TaskChildProcess> launch(int task, bool &forked, bool &served, QString *why);
    void startAhead();
    // Stops the early child, waits for it and removes what it wrote.
    void dropAhead();
    void startNext();
    bool forkNow() const;
    bool served() const;
    std::unique_ptr<TaskChildProcess> spawn(const QString &program);
    void readLines();
    void handleLine(const QByteArray &line);
    void onFinished(int exitCode, bool crashed);
    void send(const QByteArray &line);
    void endRun();

    QString m_program;
    std::vector<TaskOrder> m_orders;
    std::unique_ptr<TaskChildProcess> m_child;
    std::unique_ptr<TaskChildProcess> m_spare;   // started, waiting for its order
    std::unique_ptr<TaskChildProcess> m_retired; // ended in its own callback; deleted later
    QString m_spareProgram;
    QTimer m_killTimer;
    QTimer m_stallTimer;
    qint64 m_lastDoneUs = -1;
    bool m_stalled = false;
    QByteArray m_buffer;
    int m_task = -1;
    QString m_created; // the final name the current task's output will get
    bool m_endSeen = false;
    media::TTerminateInfo m_end;
    bool m_working = false;
    bool m_paused = false;
    bool m_stopping = false;
    bool m_killed = false;
    bool m_forkWhenAlone = false;
    bool m_lastForked = false;
    bool m_lastServed = false;
    std::shared_ptr<TaskForkServer> m_server;

    // The next task's child, started early (see above), with what it has
    // written so far and how it ended if it has.
    bool m_overlap = true;
    std::unique_ptr<TaskChildProcess> m_ahead;
    QByteArray m_aheadLines;
    bool m_aheadForked = false;
    bool m_aheadServed = false;
    bool m_aheadEnded = false;
    int m_aheadCode = 0;
    bool m_aheadCrashed = false;
    QTimer m_aheadKillTimer; // a stopped early child that does not end
};

} // namespace output
