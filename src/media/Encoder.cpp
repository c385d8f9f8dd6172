/*
 * Queues conversion tasks and runs them in order on one worker thread. Each task is probed when
 * its inputs are added, then checked by a dry Transcoder set-up in SetOutput, and StartTask
 * accepts the queue only when each task has passed that check. The worker gets copies of the plans
 * and hooks, so after the start it shares just the working flag and the TranscodeControl with the
 * caller, and reports back through signals. Pause, Resume and Stop act on the running task through
 * that control object.
 */
#include "media/Encoder.h"

#include "media/Transcoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <thread>
#include <vector>

namespace media {

struct Encoder::Private {
    struct Task {
        TranscodeTaskPlan plan;
        bool hasOutput = false;
        // What AddTask and AddInput opened, for SetOutput's dry set-up to
        // use instead of opening the files again.
        UntrustedInput opened[2];
    };
    std::vector<Task> tasks;
    QString lastError;
    VideoInputHook hook;
    OutputNamer namer;
    VideoAreaHook areaHook;
    std::thread worker;
    // Atomic because the worker clears it at the end of a run while the owner's thread reads it.
    std::atomic<bool> working{false};
    // Created up front so that Resume has an object to act on before the first run; StartTask
    // replaces it for each run.
    std::shared_ptr<TranscodeControl> control = std::make_shared<TranscodeControl>();
};

// Values outside 0..5 are clamped to the nearest end: 3 gives 0, and 9 is treated as 5 and gives
// -10.
int Encoder::NiceValue(int priority)
{
    static const int table[] = {19, 10, 5, 0, -5, -10};
    return table[qBound(0, priority, 5)];
}

Encoder::Encoder(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Queued delivery of OnTerminate copies its argument through the meta-type system, which needs
    // the type registered.
    qRegisterMetaType<media::TTerminateInfo>();
    // The libraries' progress chatter stays off stderr unless someone asked
    // for it; errors are still printed.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);
}

// The wait is required: the worker emits through this object, and destroying a std::thread that is
// still joinable ends the program.
Encoder::~Encoder() { Stop(true); }

int Encoder::AddTask(const QString &fileName, const TInputOptions &options)
{
    // Built aside and queued only after the probe succeeds, so a failed call leaves the queue and
    // its indexes as they were.
    Private::Task t;
    t.plan.inputs[0] = options;
    t.plan.inputs[0].FileName = fileName;
    t.plan.inputCount = 1;
    if (!Transcoder::probeInput(t.plan.inputs[0], &d->lastError, &t.opened[0]))
        return -1;
    d->tasks.push_back(std::move(t));
    return int(d->tasks.size()) - 1;
}

int Encoder::AddInput(int taskIndex, const QString &fileName, const TInputOptions &options)
{
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size())) {
        d->lastError = QStringLiteral("There is no task %1").arg(taskIndex);
        return -1;
    }
    TInputOptions in = options;
    in.FileName = fileName;
    // Probed into locals first, so a failure keeps the second input the task may already have. A
    // later successful call replaces that input, since the slot is always number 1.
    UntrustedInput opened;
    if (!Transcoder::probeInput(in, &d->lastError, &opened))
        return -1;
    d->tasks[size_t(taskIndex)].opened[1] = std::move(opened);
    TranscodeTaskPlan &plan = d->tasks[size_t(taskIndex)].plan;
    plan.inputs[1] = in;
    plan.inputCount = 2;
    return 1;
}

int Encoder::SetOutput(int taskIndex, const QString &fileName, const TOutputOptions &options)
{
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size())) {
        d->lastError = QStringLiteral("There is no task %1").arg(taskIndex);
        return -1;
    }
    // Works on a copy that is stored only after the dry set-up succeeds; a rejected output leaves
    // the task's earlier plan and hasOutput unchanged.
    TranscodeTaskPlan plan = d->tasks[size_t(taskIndex)].plan;
    plan.output = options;
    plan.output.FileName = fileName;
    // A dry set-up of the whole task: everything but the file on disk.
    TranscodeControl dryControl;
    Transcoder check(taskIndex, plan, &dryControl, {});
    check.setOutputNamer(d->namer);
    // The inputs the probes opened serve this one set-up, and are closed
    // with it.
    for (int i = 0; i < 2; ++i) {
        UntrustedInput &opened = d->tasks[size_t(taskIndex)].opened[i];
        if (opened.isOpen() && i < plan.inputCount)
            check.adoptInput(i, std::move(opened));
        // Runs on failure too, so a repeated SetOutput finds nothing to adopt and its set-up has
        // to do without the probes' handles.
        opened.reset();
    }
    if (!check.setup(true, &d->lastError))
        return -1;
    d->tasks[size_t(taskIndex)].plan = plan;
    d->tasks[size_t(taskIndex)].hasOutput = true;
    return 0;
}

void Encoder::ClearTasks() { d->tasks.clear(); }

// Tasks behind the removed one move down by one: after removing task 0 of three, the former task 2
// is task 1. Indexes outside the queue are ignored.
void Encoder::RemoveTask(int taskIndex)
{
    if (taskIndex >= 0 && taskIndex < int(d->tasks.size()))
        d->tasks.erase(d->tasks.begin() + taskIndex);
}

int Encoder::TaskCount() const { return int(d->tasks.size()); }

TOutputOptions Encoder::GetOutputOptions(int taskIndex, int outputIndex) const
{
    if (outputIndex != 0 || taskIndex < 0 || taskIndex >= int(d->tasks.size()))
        return {};
    return d->tasks[size_t(taskIndex)].plan.output;
}

bool Encoder::StartTask(int maxParallel)
{
    Q_UNUSED(maxParallel); // tasks always run one after another
    if (d->working) {
        d->lastError = QStringLiteral("The encoder is already working");
        return false;
    }
    if (d->tasks.empty()) {
        d->lastError = QStringLiteral("There is no task to run");
        return false;
    }
    for (size_t i = 0; i < d->tasks.size(); ++i) {
        if (!d->tasks[i].hasOutput) {
            d->lastError = QStringLiteral("Task %1 has no output").arg(i);
            return false;
        }
    }
    // A finished run leaves its thread joinable, and assigning a new thread over a joinable one
    // would end the program.
    if (d->worker.joinable())
        d->worker.join();

    // A fresh object per run, so a stop or pause requested in the last run does not carry over.
    d->control = std::make_shared<TranscodeControl>();
    d->control->niceValue = NiceValue(m_threadPriority);
    std::vector<TranscodeTaskPlan> plans;
    for (const auto &t : d->tasks)
        plans.push_back(t.plan);
    // Set before the thread exists; set afterwards, it could overwrite the false of a very short
    // run and leave the encoder working for good.
    d->working = true;
    d->worker = std::thread([this, plans = std::move(plans), control = d->control, hook = d->hook,
                             namer = d->namer, areaHook = d->areaHook, interval = m_progressIntervalMs]() {
        // Before any set-up: the codecs' own threads are created while the
        // decoders and encoders are opened and inherit this thread's value.
        if (!control->applyPriority())
            emit OnPriorityRefused();
        bool stopped = false;
        for (size_t i = 0; i < plans.size() && !stopped; ++i) {
            const int index = int(i);
            TTerminateInfo info;
            info.TaskIndex = index;
            // A stop seen here ends the run without an OnTerminate for this task or the ones after
            // it.
            if (control->stop) {
                stopped = true;
                break;
            }
            Transcoder job(index, plans[i], control.get(), hook);
            job.setOutputNamer(namer);
            job.setVideoAreaHook(areaHook);
            QString error;
            if (!job.setup(false, &error)) {
                if (control->stop) {
                    // The task's OnTerminate still goes out, with both Finished and Failed false.
                    stopped = true; // interrupted while opening: not an error
                } else {
                    // Does not set stopped, so the next task still runs after a failed one.
                    info.Failed = true;
                    info.Message = error;
                }
            } else {
                emit OnOutputCreated(index, job.outputPath());
                const TranscodeResult r = job.run(
                    [this, index](int64_t doneUs, int64_t durationUs) {
                        emit OnProgress(index, qint64(doneUs), qint64(durationUs));
                    },
                    interval);
                info.Finished = r.finished;
                info.Failed = r.failed;
                info.Partial = r.partial;
                info.Message = r.message;
                info.OutputFile = r.outputFile;
                stopped = r.stopped;
            }
            emit OnTerminate(info);
        }
        TTerminateInfo end;
        end.TaskIndex = -1;
        // Tells only that the run was not stopped: with one of three tasks failed it is still
        // true.
        end.Finished = !stopped;
        // Cleared before the last signal, so a slot that reacts to TaskIndex -1 can start the next
        // run.
        d->working = false;
        emit OnTerminate(end);
    });
    return true;
}

void Encoder::Pause()
{
    if (d->working)
        d->control->setPaused(true);
}

void Encoder::Resume() { d->control->setPaused(false); }

void Encoder::Stop(bool wait)
{
    if (!d)
        return;
    if (d->working) {
        // Stop is requested before the pause is lifted, so that a paused worker wakes with the
        // request already in place instead of carrying on converting.
        d->control->requestStop();
        d->control->setPaused(false);
    }
    if (wait && d->worker.joinable())
        d->worker.join();
}

bool Encoder::IsWorking() const { return d->working; }

bool Encoder::IsPaused() const { return d->working && d->control->paused; }

QString Encoder::LastErrorText() const { return d->lastError; }

// Read only by StartTask, so a change during a run counts from the next one.
void Encoder::setThreadPriority(int priority) { m_threadPriority = qBound(0, priority, 5); }

void Encoder::setVideoInputHook(VideoInputHook hook) { d->hook = std::move(hook); }

// Used in two places: SetOutput hands it to the dry set-up, and StartTask copies it for the run.
void Encoder::setOutputNamer(OutputNamer namer) { d->namer = std::move(namer); }
void Encoder::setVideoAreaHook(VideoAreaHook hook) { d->areaHook = std::move(hook); }

} // namespace media
