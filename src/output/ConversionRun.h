#pragma once
// The conversion run: one encoder task per listed video, run one after another,
// with the watermark layers and the effects drawn onto every frame.
//
// Design. The run lives on the main thread and owns a media::Encoder. Set-up
// makes one task per video (silent track for a video without audio, input
// options, the output options of BuildOutputOptions with a never-used output
// name, the encoder's probe and dry run) and refuses to start with the exact
// message of the step that failed. start() does all of it in one call (the
// command line); startAsync() does it on a set-up thread of the run's own,
// one video after another, and reports each video and the end with queued
// calls, so the window keeps painting (0.1 to 0.3 s per video at 1080p). While
// that thread works it is the only user of the encoder; the main thread
// touches the encoder again only after joining it, when the end arrives. A
// set-up can be cancelled: the thread stops before its next step, and the end
// removes the tasks and the silent tracks made so far (set-up writes nothing
// else to disk). The encoder's worker thread then calls the video hook once per frame: layers
// from the last index to 0 with Final true, then the effects. Progress and terminate events arrive
// queued on the main thread, where the run turns them into percentages, clip
// text, tray index and hint; a one-second timer advances the elapsed clock
// (stopped while paused) and the remaining-time estimate. A task that fails
// sets RunAborted, reports both messages and the run goes on with the next
// video. When the last task has ended the after-done action runs through
// RunActions unless the run was aborted.
//
//
// The design. start() takes a deep copy of the live design (setDesign) and
// the run renders only that copy, with an effect renderer of its own (old-film
// lines, overlay reader, random generator). The live design may change or go
// away while the run works without reaching the output; an edit shows in the
// next run. The copy and the renderer are created on the main thread when
// set-up begins and then used by the worker thread alone until the run ends;
// the set-up thread works on its own copy of the output settings.
//
// Child processes. With a task program set (setTaskProgram), set-up is the
// same, but each task then runs in a child process of that program (see
// TaskProcess.h), which renders its own copy of the run's design: a crash or
// a runaway in one video fails only that task ("The conversion of NAME
// stopped unexpectedly (signal 11).") and the run goes on with the next.
// Pause, resume and stop reach the child as lines on its standard input;
// every signal of the run means what it means in process.
#include "workspace/ListItem.h"
#include "layers/LayerList.h"
#include "layers/TextVariables.h"
#include "media/Encoder.h"
#include "output/Design.h"
#include "output/EffectRenderer.h"
#include "output/EffectSettings.h"
#include "output/OptionBuilder.h"
#include "output/OutputSettings.h"
#include "output/RunActions.h"
#include "output/TaskProcess.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace output {

// Progress arithmetic (halves to even).
// Percent of the current clip; -1 when it cannot be computed (no duration or
// a negative result), else capped at 100.
int currentPercent(qint64 doneUs, qint64 durationUs);
// Percent of the whole run for clip `taskIndex` of `taskCount` at `percent`.
int totalPercent(int percent, int taskCount, int taskIndex);
// Remaining time estimate; `previousUs` when the run is complete, -1 while
// nothing has been done yet.
qint64 remainingUs(int totalPercent, qint64 elapsedUs, qint64 previousUs);
// The output name as shown in the failure message: everything up to and
// including each "_Title" is dropped.
QString failedNameText(const QString &outputFile);

// The option text of a task whose second input is a silent track: every
// "-c:a copy" dropped (the track is always encoded) and the first stream of
// each input mapped.
QString withSilentTrack(const QString &options);

// True when the frames must pass through the hook.
bool hookWanted(const layers::LayerList &layers, const TEffectSettings &effects);

// Working files of outputs (see media/ExclusiveOutput.h) that a run which
// was killed left in the folders `videos` would be converted into with
// `settings`: never deleted, only named so that the user can decide.
QStringList unfinishedOutputs(const OutputSettings &settings,
                              const std::vector<workspace::TList_item> &videos);

// Message texts.
// Asked (OK / Cancel, caption "Tips") when the run is started with no layer
// and every effect value 0.
inline const char *const kNoChangesQuestion =
    "No any changes, if you just would like to convert video format, please click \"Ok\".\n"
    "If you would like to add watermark to your video, please click \"Cancel\" to back to main interface.";
inline const char *const kNoFolderMessage =
    "Can not find the output folder, please reselect an output folder.";
inline const char *const kFileOpenError = "File open error: ";
inline const char *const kCannotConvert = "Cannot do convert, Error: ";
inline const char *const kCannotRun = "Cannot do Run, error: ";
inline const char *const kCannotBeConverted = " can not be convert, click 'Ok' button continue.";
inline const char *const kPriorityRefused =
    "The conversion runs at normal priority: a higher priority needs privileges this user does not have.";
inline const char *const kFinishedMessage = "Watermarking process has finished!";
// After "Open Destination Folder" when no file manager opened it; the
// folder's path follows.
inline const char *const kDestinationNotOpened = "The destination folder could not be opened. It is:\n";
inline const char *const kStopQuestion = "   Are you sure to stop converting?    \n   Unfinished-conversion "
                                         "file in some formats cannot be played properly.   ";
inline const char *const kCloseQuestion =
    "Are you sure to stop converting?\nUnfinished-conversion file in some formats cannot be played properly.";

class ConversionRun : public QObject {
    Q_OBJECT
public:
    // `actions` must outlive the run.
    explicit ConversionRun(RunActions &actions, QObject *parent = nullptr);
    ~ConversionRun() override;

    // The live design. Each start() copies it (layers, effects, output
    // settings) and the run uses only that copy; the design is read nowhere
    // else and only needs to be alive when start() is called. Null: an empty
    // design with the output window's first settings.
    void setDesign(const Design *design) { m_design = design; }
    // Folder for the silent tracks (a private sub-folder is made inside).
    void setWorkFolder(const QString &folder) { m_workFolder = folder; }
    // The folder opened after the run when no written file can be shown.
    void setOutputDir(const QString &folder) { m_outputDir = folder; }
    // After-done action 0..5, priority 0..5, completion sound.
    void setPreferences(int afterDoneAction, int priority, bool sound, const QString &soundFile);
    // 0: the system's processor count (the option builder's "-threads").
    void setProcessorCount(int count) { m_processorCount = count; }
    // Off (the window): a video whose task cannot be set up stops start().
    // On (the command line): it is reported by setUpFailed() and left out.
    void setSkipFailedSetUp(bool skip) { m_skipFailedSetUp = skip; }
    // The program whose hidden `task` command runs each task in a child
    // process (stampel-cli). Empty, missing, or a design that cannot be
    // handed over as template JSON: the tasks run in this process.
    void setTaskProgram(const QString &program) { m_taskProgram = program; }
    QString taskProgram() const { return m_taskProgram; }
    // With a task program: a task that starts while this process has a
    // single thread runs in a fork of this process instead (see
    // TaskProcessRun::setForkWhenAlone), the program serving otherwise.
    void setForkTasksWhenAlone(bool fork) { m_children.setForkWhenAlone(fork); }
    // A helper that forks the tasks' children (see TaskProcessRun::setTaskServer).
    void setTaskServer(std::shared_ptr<TaskForkServer> server) { m_children.setTaskServer(std::move(server)); }
    bool lastTaskServed() const { return m_children.lastChildServed(); }
    // The last task that ran in a child ran in a fork (for the tests).
    bool lastTaskForked() const { return m_children.lastChildForked(); }
    // How long a task's child may convert nothing before it is ended as run
    // away (60 s; the tests shorten it).
    void setTaskStallLimitMs(int ms) { m_children.setStallLimitMs(ms); }
    // Whether a task's child may start while the one before drains its
    // encoder (see TaskProcessRun; on by default).
    void setOverlapTasks(bool overlap) { m_children.setOverlap(overlap); }
    // The next task's child runs beside the current one (for the tests).
    bool taskChildAhead() const { return m_children.hasChildAhead(); }

    // Sets up one task per video and starts. False (nothing started, a
    // message() sent) when the output folder is missing or a task cannot be
    // set up. While paused, start() resumes.
    bool start(const std::vector<workspace::TList_item> &videos);
    // The same set-up without blocking: false (nothing begun) when a run is
    // setting up or working, or when the output folder is missing (message()
    // sent). Otherwise true, setUpProgress() after each video and
    // setUpFinished() at the end: true when the run has started, false when a
    // task could not be set up (message() sent before) or the set-up was
    // cancelled. Not while paused (use resume()).
    bool startAsync(const std::vector<workspace::TList_item> &videos);
    bool isSettingUp() const { return m_setUp != nullptr; }
    // Asks a set-up to stop before its next step; returns at once, and
    // setUpFinished(false) follows. No output is written and the silent
    // tracks made so far are removed. Sets RunAborted.
    void cancelSetUp();
    void pause();
    void resume();
    // Stops the run without waiting: the queued pictures are dropped, the
    // current file is finished with what was written and kept (taskStopped()
    // and runEnded() follow, within about a second). Sets RunAborted. During
    // an asynchronous set-up: as cancelSetUp().
    void stop();

    // False from stop() on, while the worker may still be finishing the file
    // (encoder().IsWorking() tells that); a start() then waits for it.
    bool isWorking() const { return busy() && !m_stopping; }
    // From stop() until the stopped task's file is finished and the run ends.
    bool isStopping() const { return m_stopping && busy(); }
    // The current or last run has its tasks in child processes.
    bool tasksInChildProcesses() const { return m_inChildren; }
    bool isPaused() const { return m_paused; }
    bool RunAborted() const { return m_runAborted; }
    QString LastOutputFile() const { return m_lastOutputFile; }
    // Output names of the tasks of the current or last run, in task order,
    // and the source file of each task. A name another run took first while
    // this one was setting up is replaced by the one the task took instead
    // when the task creates its file.
    QStringList outputFiles() const { return m_outputFiles; }
    QStringList sourceFiles() const { return m_sourceFiles; }
    // Option text of each task as handed to the encoder.
    QStringList optionTexts() const { return m_optionTexts; }

    // Displays.
    int currentGauge() const { return m_current; }
    int totalGauge() const { return m_total; }
    QString clipText() const { return m_clipText; }
    // The task the gauges and clipText() are about: -1 until the first
    // progress report.
    int clipIndex() const { return m_clipIndex; }
    qint64 ElapsedTime() const { return m_elapsedUs; }
    qint64 RemainingTime() const { return m_remainingUs; }
    QString elapsedText() const;
    QString remainingText() const; // "??:??:??" without an estimate
    int trayIconIndex() const { return m_trayIcon; }
    QString trayHint() const { return m_trayHint; }

    // One tick of the elapsed clock (the run's own timer calls it every
    // second while working and not paused).
    void tick();

    media::Encoder &encoder() { return m_encoder; }

signals:
    // A message for a box: `warning` false: caption "Tips"; true: a warning
    // titled with the application's name.
    void message(const QString &text, bool warning);
    void progressChanged(); // gauges, clip text, tray
    void clockChanged();    // elapsed and remaining time
    // `note`: what the encoder said about a task that ran to its end, such as
    // the count of decoding errors it skipped; empty when it said nothing.
    void taskFinished(int taskIndex, const QString &outputFile, const QString &note);
    // With setSkipFailedSetUp: video `videoIndex` was left out; `error` is the message.
    void setUpFailed(int videoIndex, const QString &sourceFile, const QString &error);
    void taskFailed(int taskIndex, const QString &outputFile, const QString &error);
    // A task the run did not finish because it was stopped (its file is kept
    // as far as it was written).
    void taskStopped(int taskIndex, const QString &outputFile);
    // Just before taskFinished() of a task that converted only part of its
    // source (a damaged or cut file): `outputFile` is kept under its
    // incomplete name and `note` says how far it got.
    void taskPartial(int taskIndex, const QString &outputFile, const QString &note);
    // Asynchronous set-up: `done` of `count` videos have been set up (or left
    // out with setSkipFailedSetUp), and its end (see startAsync()).
    void setUpProgress(int done, int count);
    void setUpFinished(bool ok);
    // The last task has ended (after the after-done action, if any).
    void runEnded(bool aborted);
    // Tasks in child processes: the current child's process id, 0 once it
    // has ended.
    void taskProcess(qint64 pid);

private:
    bool busy() const { return m_encoder.IsWorking() || m_children.isWorking(); }
    void onProgress(int taskIndex, qint64 doneUs, qint64 durationUs);
    void onTerminate(const media::TTerminateInfo &info);
    void onOutputCreated(int taskIndex, const QString &fileName);
    struct SetUpJob;
    struct TaskSetUp;
    // Resets the displays, copies the design and checks the output folder;
    // null (message() sent) when the folder is missing.
    std::shared_ptr<SetUpJob> beginSetUp(const std::vector<workspace::TList_item> &videos);
    // One video; any thread, touches the encoder and the job only.
    TaskSetUp setUpVideo(SetUpJob &job, int index);
    // Empty on success, else the message. Any thread (as setUpVideo).
    QString setUpTask(const TCurrentSource &source, const media::TInputOptions &input,
                      const media::TOutputOptions &output, const QString &secondInput);
    // Main thread: takes one video's result; false when the set-up must end.
    bool acceptSetUp(SetUpJob &job, int index, const TaskSetUp &result);
    // Main thread: starts the encoder; false (message() sent) when it cannot.
    bool launch();
    // Main thread, from launch(): hands the tasks to child processes; false
    // when they are to run in this process.
    bool startChildren();
    // The worker's hook: the run's design shows task `task`'s variables.
    void useTaskVariables(int task);
    void onSetUpEnded(const std::shared_ptr<SetUpJob> &job, const QString &failure);
    void afterDone();
    void updateTray();
    // Main thread, once per run: joins the worker, clears the tasks, the end
    // message and runEnded().
    void endRun();
    // A stopped run whose worker is still ending: waits for it and ends the
    // run now, so that a new one can start.
    void waitForStop();

    RunActions &m_actions;
    media::Encoder m_encoder;
    TaskProcessRun m_children;
    QString m_taskProgram;
    bool m_inChildren = false;
    bool m_priorityRefusalSaid = false;
    // Per task (encoder order): the first input and the silent track, for a child.
    std::vector<media::TInputOptions> m_taskInputs;
    QStringList m_taskSecondInputs;
    // Per task: its video's text variables; the task whose the run's design
    // now shows (the worker's hook switches them when a task begins).
    std::vector<layers::TextVariables> m_taskVariables;
    int m_variablesTask = -1;
    QTimer m_clock;
    const Design *m_design = nullptr; // the live design (main thread)
    // The run's own copy and effect renderer: replaced by start() while no
    // task runs, then read and written by the worker's hook alone.
    std::unique_ptr<Design> m_runDesign;
    std::unique_ptr<EffectRenderer> m_runEffects;
    QString m_workFolder;
    QString m_outputDir;
    std::unique_ptr<media::SilentFolder> m_silentDir;
    int m_afterDone = 2;
    int m_priority = 3;
    bool m_sound = false;
    QString m_soundFile;
    int m_processorCount = 0;
    bool m_skipFailedSetUp = false;
    std::shared_ptr<SetUpJob> m_setUp; // the asynchronous set-up going on
    std::thread m_setUpThread;

    bool m_paused = false;
    bool m_stopping = false;   // stop() was called; the worker may still be ending
    bool m_endPending = false; // the worker has ended; endRun() is due
    bool m_runAborted = false;
    QString m_lastOutputFile;
    QStringList m_outputFiles;
    QStringList m_sourceFiles;
    QStringList m_optionTexts;
    int m_current = 0;
    int m_total = 0;
    QString m_clipText;
    int m_clipIndex = -1;
    qint64 m_elapsedUs = 0;
    qint64 m_remainingUs = -1;
    int m_trayIcon = 0;
    QString m_trayHint;
};

} // namespace output
