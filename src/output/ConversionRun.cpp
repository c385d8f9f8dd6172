/*
 * Takes a list of videos through set-up, encoding and end. beginSetUp() copies the design and
 * settings, setUpVideo() adds an encoder task for a video and acceptSetUp() records it, in a plain
 * loop in start() or with a thread in startAsync(). launch() then hands the tasks to child
 * processes or, failing that, to the encoder in this process. Both report to the same slots, which
 * keep the progress, tray text and output names. A report with a negative task index ends the run,
 * and endRun() clears up.
 */
#include "output/ConversionRun.h"

#include "output/DesignVariables.h"

#include "workspace/TextHelpers.h"
#include "media/ExclusiveOutput.h"
#include "output/OutputName.h"
#include "output/RunFrame.h"
#include "output/WatermarkTemplate.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QDir>
#include <QMetaObject>
#include <QFileInfo>

#include <cmath>

namespace output {

// Everything the set-up of one run needs, copied when it begins so that the
// set-up thread reads nothing the main thread may change.
struct ConversionRun::SetUpJob {
    std::vector<workspace::TList_item> videos;
    OutputSettings settings;
    bool hook = false;
    QString work;         // where the silent tracks' folder was asked for
    QString silentFolder; // empty when it could not be made
    QString silentError;
    int processorCount = 0;
    bool skipFailed = false;
    QSet<QString> reserved; // output names taken by earlier tasks
    QDate runDate;          // the run's {date}
    // Set on the main thread and read by the set-up thread between two videos, hence atomic.
    std::atomic<bool> cancel{false};
};

// What setUpVideo() found out about one video. It is passed by value, so that the set-up thread
// can post a copy to the main thread and go on with the next video.
struct ConversionRun::TaskSetUp {
    QString failure; // empty: the task was added
    QString source, output, options;
    media::TInputOptions input;
    QString secondInput;
};

// Returns -1 where no percentage can be told, which onProgress() takes as a sign to leave the
// display as it is. 1.5 s of 6 s gives 25; more than the duration stays at 100.
int currentPercent(qint64 doneUs, qint64 durationUs)
{
    if (durationUs <= 0)
        return -1;
    const long long p = std::llrint(double(doneUs) / double(durationUs) * 100.0);
    if (p < 0)
        return -1;
    return int(std::min<long long>(p, 100));
}

// Each task counts for an equal share, however long its video is: 40 % of the third of 4 tasks
// (index 2) is 40 / 4 + 25 * 2 = 60.
int totalPercent(int percent, int taskCount, int taskIndex)
{
    if (taskCount <= 0)
        return 0;
    const double n = taskCount;
    const long long q = std::llrint(percent / n + (100.0 / n) * taskIndex);
    return int(std::clamp<long long>(q, 0, 100));
}

// Assumes the rest goes at the pace so far: 25 % after 30 s leaves 75 / 25 * 30 = 90 s. At 0 %
// there is no pace yet and -1 stands for unknown, which remainingText() shows as question marks;
// at 100 % the last estimate is kept.
qint64 remainingUs(int totalPercent, qint64 elapsedUs, qint64 previousUs)
{
    const int d = 100 - totalPercent;
    if (d <= 0)
        return previousUs;
    if (totalPercent <= 0)
        return -1;
    return std::llrint(double(d) / double(totalPercent) * double(elapsedUs));
}

QString failedNameText(const QString &outputFile)
{
    static const QString title = QStringLiteral("_Title");
    QString name = outputFile;
    // Cuts up to and including the last "_Title", one find at a time: "a_Title_b_Title05.mp4"
    // becomes "_b_Title05.mp4", then "05.mp4". A name without it comes back whole.
    for (int at = name.indexOf(title); at >= 0; at = name.indexOf(title))
        name.remove(0, at + title.size());
    return name;
}

QString withSilentTrack(const QString &options)
{
    QString text = options;
    // The audio now comes from a WAV file, so the option to copy it unchanged is taken out. The
    // maps added below read " -map 0:0 -map 1:0": the first stream of the video and the first of
    // the silent track.
    text.remove(QStringLiteral("-c:a copy"));
    return text + QStringLiteral(" -map 0:%1 -map 1:%2").arg(0).arg(0);
}

QStringList unfinishedOutputs(const OutputSettings &settings,
                              const std::vector<workspace::TList_item> &videos)
{
    QStringList folders;
    if (settings.originalFolders) {
        for (const auto &v : videos) {
            const QString folder = QFileInfo(v.FileName).absolutePath();
            // Several videos often share a folder; without this test its unfinished files would be
            // listed once per video.
            if (!folders.contains(folder))
                folders << folder;
        }
    } else {
        folders << settings.folder;
    }
    QStringList found;
    for (const QString &folder : folders)
        found += media::unfinishedOutputsIn(folder);
    return found;
}

// Tells whether frames have to be drawn on at all: one visible layer or any effect that is not
// zero is enough. The answer goes into the output options through BuildOutputOptions().
bool hookWanted(const layers::LayerList &layers, const TEffectSettings &effects)
{
    for (const auto &layer : layers) {
        if (layer->Visible)
            return true;
    }
    return !effects.isZero();
}

ConversionRun::ConversionRun(RunActions &actions, QObject *parent) : QObject(parent), m_actions(actions)
{
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &ConversionRun::tick);
    // The encoder and the child processes are tied to the same slots, so progress, names and ends
    // are handled alike whichever of them does the run.
    connect(&m_encoder, &media::Encoder::OnProgress, this, &ConversionRun::onProgress);
    connect(&m_encoder, &media::Encoder::OnTerminate, this, &ConversionRun::onTerminate);
    connect(&m_encoder, &media::Encoder::OnOutputCreated, this, &ConversionRun::onOutputCreated);
    connect(&m_children, &TaskProcessRun::OnProgress, this, &ConversionRun::onProgress);
    connect(&m_children, &TaskProcessRun::OnTerminate, this, &ConversionRun::onTerminate);
    connect(&m_children, &TaskProcessRun::OnOutputCreated, this, &ConversionRun::onOutputCreated);
    connect(&m_children, &TaskProcessRun::OnChildProcess, this, &ConversionRun::taskProcess);
    // Two runs into one folder: the one that loses a name takes the next.
    m_encoder.setOutputNamer([](const QString &taken) { return nextFreeOutputName(taken); });
    // Said once per run, however many children find the same.
    auto priorityRefused = [this] {
        if (!m_priorityRefusalSaid)
            emit message(QLatin1String(kPriorityRefused), false);
        m_priorityRefusalSaid = true;
    };
    connect(&m_encoder, &media::Encoder::OnPriorityRefused, this, priorityRefused);
    connect(&m_children, &TaskProcessRun::OnPriorityRefused, this, priorityRefused);
    // Worker thread, one frame at a time, on the copy start() made.
    // Each task's text shows its own video's variables.
    m_encoder.setVideoInputHook([this](int task, QImage &frame, qint64 timeUs) {
        if (m_runDesign && m_runEffects) {
            useTaskVariables(task);
            renderRunFrame(*m_runDesign, *m_runEffects, frame, timeUs);
        }
    });
    m_encoder.setVideoAreaHook([this](int task, QSize frameSize, qint64 timeUs) -> std::vector<QRect> {
        if (!m_runDesign || !m_runEffects)
            return {};
        useTaskVariables(task);
        return runFrameAreas(*m_runDesign, frameSize, timeUs);
    });
}

// Called for each frame and each area query, so it returns at once while the task stays the same.
// The pointer passed on is into m_taskVariables, which is filled before launch(); nothing is
// appended there while frames are drawn.
void ConversionRun::useTaskVariables(int task)
{
    if (task == m_variablesTask || task < 0 || task >= int(m_taskVariables.size()))
        return;
    setDesignVariables(*m_runDesign, &m_taskVariables[size_t(task)]);
    m_variablesTask = task;
}

ConversionRun::~ConversionRun()
{
    // The set-up thread uses this object and its encoder, so it is told to end and joined before
    // anything else is taken down. The wait lasts until the video in hand is set up.
    if (m_setUp)
        m_setUp->cancel = true;
    if (m_setUpThread.joinable())
        m_setUpThread.join();
    m_encoder.Stop(true);
    // As the encoder: the child finishes its file (or is killed after the
    // grace time), with nobody left to tell.
    m_children.disconnect(this);
    m_children.waitForEnd();
}

// The after-done action and the sound are looked up when they are due, so a change reaches a run
// under way. The priority is taken over in launch() and so counts from the next run.
void ConversionRun::setPreferences(int afterDoneAction, int priority, bool sound, const QString &soundFile)
{
    m_afterDone = std::clamp(afterDoneAction, 0, 5);
    m_priority = std::clamp(priority, 0, 5);
    m_sound = sound;
    m_soundFile = soundFile;
}

QString ConversionRun::elapsedText() const { return workspace::FormatTimeText(m_elapsedUs); }

QString ConversionRun::remainingText() const
{
    return m_remainingUs < 0 ? QStringLiteral("??:??:??") : workspace::FormatTimeText(m_remainingUs);
}

// Adds one video to the encoder and returns the error text, empty when all went well. A task that
// fails half-way is removed again, so that the encoder's task indexes stay in step with the lists
// acceptSetUp() fills.
QString ConversionRun::setUpTask(const TCurrentSource &source, const media::TInputOptions &input,
                                 const media::TOutputOptions &output, const QString &secondInput)
{
    const int task = m_encoder.AddTask(source.FileName, input);
    if (task < 0)
        return QLatin1String(kFileOpenError) + m_encoder.LastErrorText();
    if (!secondInput.isEmpty()) {
        // The silent track is our own WAV file: no forced format for it.
        media::TInputOptions second;
        second.FileName = secondInput;
        if (m_encoder.AddInput(task, secondInput, second) < 0) {
            const QString text = QLatin1String(kCannotConvert) + m_encoder.LastErrorText();
            m_encoder.RemoveTask(task);
            return text;
        }
    }
    if (m_encoder.SetOutput(task, output.FileName, output) < 0) {
        const QString text = QLatin1String(kCannotRun) + m_encoder.LastErrorText();
        m_encoder.RemoveTask(task);
        return text;
    }
    return QString();
}

// Resets what the last run left and makes the copies this run works on. Returns null, with the
// message already sent, when the output folder does not exist; the callers then just return false.
std::shared_ptr<ConversionRun::SetUpJob>
ConversionRun::beginSetUp(const std::vector<workspace::TList_item> &videos)
{
    m_runAborted = false;
    m_elapsedUs = 0;
    m_remainingUs = -1;
    m_current = m_total = 0;
    m_trayIcon = 0;
    m_clipText = QStringLiteral("Current Clip [1/%1]: ").arg(videos.size());
    m_clipIndex = -1;
    // The tray starts afresh, not at the end of the run before.
    updateTray();
    m_outputFiles.clear();
    m_optionTexts.clear();
    m_sourceFiles.clear();
    m_taskInputs.clear();
    m_taskSecondInputs.clear();
    m_taskVariables.clear();
    // No task's variables are set in the new design yet. A value left from the last run could make
    // useTaskVariables() take task 0 as done and skip it.
    m_variablesTask = -1;

    // The run's own design: the live one may change from here on.
    auto design = std::make_unique<Design>(m_design ? *m_design : Design());
    design->effects = design->effects.clamped();
    // With original folders the outputs go beside their videos, so the chosen folder is not looked
    // at.
    if (!design->output.originalFolders && !QFileInfo(design->output.folder).isDir()) {
        emit message(QLatin1String(kNoFolderMessage), false);
        return nullptr;
    }
    m_encoder.ClearTasks();
    auto job = std::make_shared<SetUpJob>();
    job->videos = videos;
    job->hook = hookWanted(design->layers, design->effects);
    job->settings = design->output;
    job->processorCount = m_processorCount;
    job->skipFailed = m_skipFailedSetUp;
    job->runDate = QDate::currentDate();
    m_runDesign = std::move(design);
    m_runEffects = std::make_unique<EffectRenderer>();

    // Silent tracks go into a folder of this run, so two runs never share one.
    job->work = m_workFolder.isEmpty() ? QDir::tempPath() : m_workFolder;
    QDir().mkpath(job->work);
    // A failure here does not stop the run: the error text is kept in the job and fails just the
    // videos that need a silent track.
    m_silentDir = std::make_unique<media::SilentFolder>(job->work);
    if (m_silentDir->isValid())
        job->silentFolder = m_silentDir->path();
    else
        job->silentError = m_silentDir->errorString();
    // The first child loads while the tasks are set up.
    if (!m_taskProgram.isEmpty() && QFileInfo(m_taskProgram).isExecutable())
        m_children.prepare(m_taskProgram);
    return job;
}

// Prepares one video, on the set-up thread under startAsync() and on the caller's under start().
// It works on the job and the encoder and leaves the lists and signals to acceptSetUp(), which
// belongs to the main thread.
ConversionRun::TaskSetUp ConversionRun::setUpVideo(SetUpJob &job, int index)
{
    const workspace::TList_item &video = job.videos[size_t(index)];
    const TCurrentSource source = CurrentSourceFrom(video);
    TaskSetUp result;
    result.source = source.FileName;
    // A video without audio gets a silent track; one that cannot be made
    // fails the set-up of that video like an input that cannot be added.
    QString second;
    if (video.AudioChannels < 1) {
        QString why;
        if (job.silentFolder.isEmpty()) {
            why = QStringLiteral("Cannot create a folder for the silent track in '%1': %2")
                      .arg(job.work, job.silentError);
        } else {
            // The index in the name keeps the tracks of one run apart in their shared folder.
            second = QDir(job.silentFolder).filePath(QStringLiteral("temp%1.wav").arg(index));
            // Durations are in microseconds. The track is made two seconds longer than the video,
            // so a 10 s video gets 12 s of silence.
            const double seconds = double(video.Duration + 2000000) / 1000000.0;
            media::MakeSilentTrack(second, seconds, &why);
        }
        if (!why.isEmpty())
            result.failure = QLatin1String(kCannotConvert) + why;
    }
    BuildEnv env;
    env.processorCount = job.processorCount;
    env.reserved = &job.reserved;
    media::TOutputOptions out = BuildOutputOptions(job.settings, source, job.hook, env);
    if (!second.isEmpty())
        out.Options = withSilentTrack(out.Options);
    media::TInputOptions in;
    in.FileName = source.FileName;
    if (!source.InputFormat.isEmpty())
        in.Options = QStringLiteral(" -f ") + source.InputFormat;
    // A failed silent track skips this step, so no task is added for the video.
    if (result.failure.isEmpty())
        result.failure = setUpTask(source, in, out, second);
    if (result.failure.isEmpty()) {
        // The name is reserved for the later videos of the job, as the file itself does not exist
        // yet and could not be found on disk. A failed video reserves none.
        job.reserved.insert(out.FileName);
        result.output = out.FileName;
        result.options = out.Options;
        result.input = in;
        result.secondInput = second;
    }
    return result;
}

// Records one set-up result; false means that the whole run must be given up. With skipFailed a
// failed video is reported and leaves no entry, so from there on task indexes run behind video
// indexes: if video 1 of 0, 1, 2 fails, video 2 becomes task 1.
bool ConversionRun::acceptSetUp(SetUpJob &job, int index, const TaskSetUp &result)
{
    const int n = int(job.videos.size());
    if (!result.failure.isEmpty()) {
        if (!job.skipFailed)
            return false;
        emit setUpFailed(index, result.source, result.failure);
    } else {
        m_outputFiles << result.output;
        m_optionTexts << result.options;
        m_sourceFiles << result.source;
        m_taskInputs.push_back(result.input);
        m_taskSecondInputs << result.secondInput;
        // The variables take the video's place in the list, not its task index, so the numbering
        // does not close up over skipped videos.
        m_taskVariables.push_back(videoVariables(job.videos[size_t(index)], index + 1, n, job.runDate));
        // Whole-number steps: 3 videos give 0, 33 and 66. launch() sets the value back to 0 for
        // the encoding.
        m_current = n > 0 ? index * (100 / n) : 0;
        emit progressChanged();
    }
    emit setUpProgress(index + 1, n);
    return true;
}

bool ConversionRun::launch()
{
    m_current = 0;
    m_lastOutputFile.clear();
    m_encoder.setThreadPriority(m_priority);
    m_priorityRefusalSaid = false;
    // With skipFailed all the videos may have failed, so there can be no task here. Then no child
    // is started, and the test below ends the run with a message.
    m_inChildren = m_encoder.TaskCount() > 0 && startChildren();
    if (!m_inChildren)
        m_children.discardPrepared();
    if (!m_inChildren && (m_encoder.TaskCount() == 0 || !m_encoder.StartTask(1))) {
        const QString text = QLatin1String(kCannotRun) + m_encoder.LastErrorText();
        m_encoder.ClearTasks();
        emit message(text, false);
        return false;
    }
    m_paused = false;
    m_clock.start();
    emit progressChanged();
    emit clockChanged();
    return true;
}

// Returns false when the tasks cannot go to child processes, and launch() then encodes in this
// process. The encoder keeps its tasks either way: the orders take their output options from it,
// and onProgress() their number.
bool ConversionRun::startChildren()
{
    if (m_taskProgram.isEmpty() || !QFileInfo(m_taskProgram).isExecutable())
        return false;
    // The children read the design as a template: one that does not come
    // back the same way (a picture gone since it was loaded) runs here.
    const QString base = QStringLiteral("/");
    const QByteArray design = templateToJson(*m_runDesign, base);
    Design check;
    if (!parseTemplate(design, base, QString(), check, nullptr))
        return false;
    // A task's child may be a fork of this process, and has then what this
    // process has loaded: the font database the text layers look their faces
    // up in is loaded here once, not read anew from the font configuration
    // by every child.
    for (int i = 0; i < m_runDesign->layers.size(); ++i)
        if (m_runDesign->layers.at(i)->Kind == layers::TLayer::KindText) {
            QFontDatabase::families();
            break;
        }
    std::vector<TaskOrder> orders;
    // The encoder's tasks and the m_task lists share one index, as acceptSetUp() adds to all the
    // lists in the order the tasks were made.
    for (int i = 0; i < m_encoder.TaskCount() && i < int(m_taskInputs.size()); ++i) {
        TaskOrder order;
        order.input = m_taskInputs[size_t(i)];
        order.secondInput = m_taskSecondInputs.value(i);
        order.output = m_encoder.GetOutputOptions(i);
        order.priority = m_priority;
        order.progressIntervalMs = m_encoder.ProgressInterval();
        order.design = design;
        order.designFolder = base;
        if (i < int(m_taskVariables.size()))
            order.variables = m_taskVariables[size_t(i)];
        orders.push_back(std::move(order));
    }
    return m_children.start(m_taskProgram, std::move(orders));
}

// Sets up and launches in one go, blocking the caller meanwhile. Called while a run is going, it
// resumes a paused one and returns true without looking at the videos given. During an
// asynchronous set-up it refuses.
bool ConversionRun::start(const std::vector<workspace::TList_item> &videos)
{
    waitForStop();
    if (busy()) {
        if (m_paused)
            resume();
        return m_paused == false;
    }
    if (m_setUp)
        return false;
    const std::shared_ptr<SetUpJob> job = beginSetUp(videos);
    if (!job)
        return false;
    for (int i = 0; i < int(job->videos.size()); ++i) {
        const TaskSetUp result = setUpVideo(*job, i);
        if (!acceptSetUp(*job, i, result)) {
            m_children.discardPrepared();
            m_encoder.ClearTasks();
            m_silentDir.reset();
            emit message(result.failure, false);
            return false;
        }
    }
    return launch();
}

// Returns true once the set-up is under way; how it went comes later with setUpFinished(). After
// false no such signal follows.
bool ConversionRun::startAsync(const std::vector<workspace::TList_item> &videos)
{
    if (!m_setUp)
        waitForStop();
    if (m_setUp || busy())
        return false;
    const std::shared_ptr<SetUpJob> job = beginSetUp(videos);
    if (!job)
        return false;
    // Set before the thread starts, since the posted calls compare their job with it and would be
    // ignored if it were still empty.
    m_setUp = job;
    // From here until onSetUpEnded() has joined it, this thread alone uses
    // the encoder; the main thread only takes the results it posts.
    m_setUpThread = std::thread([this, job] {
        const int n = int(job->videos.size());
        QString failure;
        for (int i = 0; i < n && !job->cancel; ++i) {
            const TaskSetUp result = setUpVideo(*job, i);
            if (!result.failure.isEmpty() && !job->skipFailed)
                failure = result.failure;
            else
                QMetaObject::invokeMethod(
                    this,
                    [this, job, i, result] {
                        // Runs on the main thread, perhaps after a cancel: results of a cancelled
                        // or earlier job are dropped.
                        if (job == m_setUp && !job->cancel)
                            acceptSetUp(*job, i, result);
                    },
                    Qt::QueuedConnection);
            if (!failure.isEmpty())
                break;
        }
        // Posted after the results and to the same object, so it arrives when they have all been
        // taken and the lists are complete for launch().
        QMetaObject::invokeMethod(
            this, [this, job, failure] { onSetUpEnded(job, failure); }, Qt::QueuedConnection);
    });
    return true;
}

void ConversionRun::onSetUpEnded(const std::shared_ptr<SetUpJob> &job, const QString &failure)
{
    if (job != m_setUp)
        return;
    // After the join the encoder belongs to the main thread again, which the clearing below and
    // launch() need.
    if (m_setUpThread.joinable())
        m_setUpThread.join();
    m_setUp.reset();
    if (job->cancel || !failure.isEmpty()) {
        // Nothing was written but the silent tracks, which go with their folder.
        m_children.discardPrepared();
        m_encoder.ClearTasks();
        m_silentDir.reset();
        m_current = 0;
        // A cancel was asked for, so it gets no message, just the progress set back to 0.
        if (job->cancel) {
            emit progressChanged();
        } else {
            emit message(failure, false);
        }
        emit setUpFinished(false);
        return;
    }
    const bool ok = launch();
    emit setUpFinished(ok);
}

// Only asks for the end: the thread stops before its next video, and onSetUpEnded() then clears up
// and reports.
void ConversionRun::cancelSetUp()
{
    if (!m_setUp)
        return;
    m_setUp->cancel = true;
    m_runAborted = true;
}

void ConversionRun::pause()
{
    if (!busy() || m_paused)
        return;
    if (m_inChildren)
        m_children.pause();
    else
        m_encoder.Pause();
    m_paused = true;
    // The elapsed time is a count of clock ticks, so stopping the clock keeps the pause out of it
    // and out of the estimate of what remains.
    m_clock.stop();
}

void ConversionRun::resume()
{
    if (!busy() || !m_paused)
        return;
    if (m_inChildren)
        m_children.resume();
    else
        m_encoder.Resume();
    m_paused = false;
    m_clock.start();
}

// Cancels a set-up or ends a run, and returns before either is over. m_stopping marks the time
// until the end has arrived; a start() in that time waits in waitForStop() first.
void ConversionRun::stop()
{
    if (m_setUp) {
        cancelSetUp();
        return;
    }
    m_runAborted = true;
    m_clock.stop();
    if (m_paused && !m_inChildren)
        m_encoder.Resume();
    m_paused = false;
    m_stopping = busy();
    // Not waiting: the worker (or the child) drops what is queued and ends
    // by itself; its end arrives as for a run that finished.
    if (m_inChildren)
        m_children.stop();
    else
        m_encoder.Stop(false);
}

void ConversionRun::tick()
{
    m_elapsedUs += 1000000;
    m_remainingUs = remainingUs(m_total, m_elapsedUs, m_remainingUs);
    updateTray();
    emit clockChanged();
}

void ConversionRun::updateTray()
{
    // Ten percent to an icon, 0 to 10: 47 % shows icon 4.
    m_trayIcon = m_total / 10;
    m_trayHint = m_clipText + QStringLiteral("\nElapsed time:") + elapsedText()
                 + QStringLiteral("\nRemaining time:") + remainingText()
                 + QStringLiteral("\n%1 % Processed").arg(m_total);
}

void ConversionRun::onProgress(int taskIndex, qint64 doneUs, qint64 durationUs)
{
    const int n = m_encoder.TaskCount();
    // A report may be queued and come when the tasks are already cleared; the bounds keep it away
    // from the lists.
    if (n <= 0 || taskIndex < 0 || taskIndex >= m_outputFiles.size())
        return;
    const int p = currentPercent(doneUs, durationUs);
    if (p < 0)
        return;
    const QString clip =
        QStringLiteral("Current Clip [%1/%2]: ").arg(taskIndex + 1).arg(n) + m_outputFiles[taskIndex];
    m_clipText = workspace::ShortenPath(clip, 63);
    m_clipIndex = taskIndex;
    m_current = p;
    m_total = totalPercent(p, n, taskIndex);
    updateTray();
    emit progressChanged();
}

// The file may get another name than planned when the first one was taken meanwhile. The list
// follows, so that messages and the opening of the folder use the name on disk.
void ConversionRun::onOutputCreated(int taskIndex, const QString &fileName)
{
    if (taskIndex >= 0 && taskIndex < m_outputFiles.size() && m_outputFiles[taskIndex] != fileName) {
        m_outputFiles[taskIndex] = fileName;
        emit progressChanged();
    }
}

// Takes the end of one task or, with a negative index, of the whole run. A task ends in one of
// three ways: finished, stopped early, or failed. One failure marks the run as aborted, so the
// after-done action is left out even if the other tasks finish.
void ConversionRun::onTerminate(const media::TTerminateInfo &info)
{
    const int task = info.TaskIndex;
    if (!info.OutputFile.isEmpty())
        onOutputCreated(task, info.OutputFile);
    const QString output = task >= 0 && task < m_outputFiles.size() ? m_outputFiles[task] : QString();
    if (info.Failed) {
        m_runAborted = true;
        emit message(info.Message, true);
    }
    if (task < 0) {
        m_current = m_total = 100;
        m_clock.stop();
        m_paused = false;
        m_trayIcon = 10;
        m_trayHint = QStringLiteral("100 % Processed");
        emit progressChanged();
        if (!m_runAborted)
            afterDone();
        // As the window's end timer: stop, clear, the end message, close.
        m_endPending = true;
        // endRun() waits for the encoder and the children, so it runs from the event loop and not
        // inside their own report. waitForStop() may run it sooner; m_endPending is then false and
        // the timer does nothing.
        QTimer::singleShot(1, this, [this] {
            if (m_endPending)
                endRun();
        });
    } else if (info.Finished && !info.Failed) {
        m_current = 100;
        m_lastOutputFile = output;
        emit progressChanged();
        if (m_sound)
            m_actions.playSound(m_soundFile);
        if (info.Partial)
            emit taskPartial(task, output, info.Message);
        emit taskFinished(task, output, info.Message);
    } else if (task >= 0 && !info.Finished && !info.Failed) {
        // Stopped before its first picture reached the file: none was kept.
        emit taskStopped(task, QFileInfo::exists(output) ? output : QString());
    }
    if (info.Failed && task >= 0) {
        emit message(failedNameText(output) + QLatin1String(kCannotBeConverted), true);
        emit taskFailed(task, output, info.Message);
    }
}

void ConversionRun::endRun()
{
    m_endPending = false;
    m_stopping = false;
    // The order matters: encoder and children must have ended before the tasks are cleared and the
    // folder with the silent tracks, which are their inputs, is removed.
    m_encoder.Stop(true);
    m_children.waitForEnd();
    m_encoder.ClearTasks();
    m_silentDir.reset();
    if (m_afterDone == 0)
        emit message(QLatin1String(kFinishedMessage), false);
    emit runEnded(m_runAborted);
}

// Brings a stopped run to its full end, so that a new one does not meet its leftovers. Does
// nothing unless stop() found a run going.
void ConversionRun::waitForStop()
{
    if (!m_stopping)
        return;
    if (m_inChildren)
        m_children.waitForEnd();
    else
        m_encoder.Stop(true);
    // The worker's last reports are queued for this object: take them now.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The reports just taken may have held the end of the run, which sets m_endPending. It is
    // finished here at once, or the timer would later clear the tasks of the run about to start.
    if (m_endPending)
        endRun();
    m_stopping = false;
}

void ConversionRun::afterDone()
{
    // Where no file manager answers, the folder's path is told instead.
    auto openDestination = [this] {
        // The last finished file is shown in its folder if it still exists; otherwise the output
        // folder itself is opened.
        const bool withFile = !m_lastOutputFile.isEmpty() && QFileInfo::exists(m_lastOutputFile);
        const bool opened =
            withFile ? m_actions.showFileInFolder(m_lastOutputFile) : m_actions.openFolder(m_outputDir);
        if (!opened) {
            const QString folder = withFile ? QFileInfo(m_lastOutputFile).absolutePath() : m_outputDir;
            emit message(QLatin1String(kDestinationNotOpened) + QDir::toNativeSeparators(folder), false);
        }
    };
    switch (m_afterDone) {
    case 1:
        m_actions.quitApplication();
        break;
    case 2:
        openDestination();
        break;
    case 3:
        // The folder is opened first, as the application may be gone after the next call.
        openDestination();
        m_actions.quitApplication();
        break;
    case 4:
        m_actions.restartOrPowerOff(true);
        break;
    case 5:
        m_actions.restartOrPowerOff(false);
        break;
    // Action 0 does nothing here; endRun() shows the finished message for it.
    default:
        break;
    }
}

} // namespace output
