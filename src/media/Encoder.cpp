#include "media/Encoder.h"

#include <QFileInfo>

#include <thread>
#include <vector>

namespace media {

struct Encoder::Private {
    struct Task {
        TInputOptions input;
        TInputOptions second;
        bool hasSecond = false;
        TOutputOptions output;
        bool hasOutput = false;
    };
    std::vector<Task> tasks;
    QString lastError;
    VideoInputHook hook;
    std::thread worker;
    bool working = false;
};

Encoder::Encoder(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    qRegisterMetaType<media::TTerminateInfo>();
}

Encoder::~Encoder()
{
    Stop(true);
}

int Encoder::AddTask(const QString &fileName, const TInputOptions &options)
{
    if (!QFileInfo(fileName).isFile()) {
        d->lastError = QStringLiteral("Cannot open '%1': No such file").arg(fileName);
        return -1;
    }
    Private::Task t;
    t.input = options;
    t.input.FileName = fileName;
    d->tasks.push_back(t);
    return int(d->tasks.size()) - 1;
}

int Encoder::AddInput(int taskIndex, const QString &fileName, const TInputOptions &options)
{
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size())) {
        d->lastError = QStringLiteral("No task %1").arg(taskIndex);
        return -1;
    }
    d->tasks[size_t(taskIndex)].second = options;
    d->tasks[size_t(taskIndex)].second.FileName = fileName;
    d->tasks[size_t(taskIndex)].hasSecond = true;
    return 1;
}

int Encoder::SetOutput(int taskIndex, const QString &fileName, const TOutputOptions &options)
{
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size())) {
        d->lastError = QStringLiteral("No task %1").arg(taskIndex);
        return -1;
    }
    d->tasks[size_t(taskIndex)].output = options;
    d->tasks[size_t(taskIndex)].output.FileName = fileName;
    d->tasks[size_t(taskIndex)].hasOutput = true;
    return 0;
}

void Encoder::ClearTasks() { d->tasks.clear(); }

void Encoder::RemoveTask(int taskIndex)
{
    if (taskIndex >= 0 && taskIndex < int(d->tasks.size()))
        d->tasks.erase(d->tasks.begin() + taskIndex);
}

int Encoder::TaskCount() const { return int(d->tasks.size()); }

TOutputOptions Encoder::GetOutputOptions(int taskIndex, int) const
{
    if (taskIndex < 0 || taskIndex >= int(d->tasks.size()))
        return {};
    return d->tasks[size_t(taskIndex)].output;
}

bool Encoder::StartTask(int)
{
    d->lastError = QStringLiteral("The encoder is not ready yet");
    return false;
}

void Encoder::Pause() {}
void Encoder::Resume() {}
void Encoder::Stop(bool)
{
    if (d && d->worker.joinable())
        d->worker.join();
}
bool Encoder::IsWorking() const { return d->working; }
bool Encoder::IsPaused() const { return false; }
QString Encoder::LastErrorText() const { return d->lastError; }
void Encoder::setThreadPriority(int priority) { m_threadPriority = qBound(0, priority, 5); }
void Encoder::setVideoInputHook(VideoInputHook hook) { d->hook = std::move(hook); }

} // namespace media
