#include "output/TaskProcess.h"

#include "output/TaskChildProcess.h"
#include "output/TaskForkServer.h"
#include "media/ExclusiveOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace output {

namespace {
// How long a stopped child may take to finish its file before it is killed.
constexpr int kStopGraceMs = 3000;
// How long a child may convert nothing before it counts as run away: far
// beyond the slowest picture the template limits allow.
constexpr int kStallLimitMs = 60000;
} // namespace

QString childStalledMessage(const QString &sourceFile, int seconds)
{
    return QStringLiteral("The conversion of %1 stopped responding (nothing converted for %2 s) and was ended.")
        .arg(QFileInfo(sourceFile).fileName())
        .arg(seconds);
}

QString childFailureMessage(const QString &sourceFile, bool signal, int code)
{
    const QString name = QFileInfo(sourceFile).fileName();
    return signal
               ? QStringLiteral("The conversion of %1 stopped unexpectedly (signal %2).").arg(name).arg(code)
               : QStringLiteral("The conversion of %1 stopped unexpectedly (exit status %2).")
                     .arg(name)
                     .arg(code);
}

TaskProcessRun::TaskProcessRun(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<media::TTerminateInfo>();
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(kStopGraceMs);
    m_aheadKillTimer.setSingleShot(true);
    m_aheadKillTimer.setInterval(kStopGraceMs);
    connect(&m_aheadKillTimer, &QTimer::timeout, this, [this] {
        if (m_ahead && !m_aheadEnded)
            m_ahead->kill();
    });
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kStallLimitMs);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        if (m_child && m_child->running() && !m_paused && !m_stopping) {
            m_stalled = true;
            m_child->kill();
        }
    });
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_child && m_child->running()) {
            m_killed = true;
            m_child->kill();
        }
    });
}

TaskProcessRun::~TaskProcessRun()
{
    discardPrepared();
    dropAhead();
    if (m_child) {
        m_child->readyRead = nullptr;
        m_child->finished = nullptr;
        m_child->kill();
        m_child->waitForFinished(5000);
    }
}

std::unique_ptr<TaskChildProcess> TaskProcessRun::spawn(const QString &program)
{
    return startTaskProgram(program);
}

bool TaskProcessRun::forkNow() const { return m_forkWhenAlone && canForkTaskChild(); }

bool TaskProcessRun::served() const { return m_server && m_server->alive(); }

void TaskProcessRun::prepare(const QString &program)
{
    if (m_spare && m_spareProgram == program)
        return;
    if (served() || forkNow())
        return; // a fork costs nothing to start
    discardPrepared();
    m_spare = spawn(program);
    m_spareProgram = program;
}

void TaskProcessRun::discardPrepared()
{
    if (!m_spare)
        return;
    // It has no order and no file yet: nothing is lost by killing it, and
    // nobody waits for its start-up to end.
    m_spare->kill();
    m_spare->waitForFinished(1000);
    m_spare.reset();
}

bool TaskProcessRun::start(const QString &program, std::vector<TaskOrder> orders)
{
    if (m_working || orders.empty())
        return false;
    m_program = program;
    m_orders = std::move(orders);
    m_task = -1;
    m_working = true;
    m_paused = false;
    m_stopping = false;
    startNext();
    return true;
}

std::unique_ptr<TaskChildProcess> TaskProcessRun::launch(int task, bool &forked, bool &served, QString *why)
{
    forked = false;
    served = false;
    std::unique_ptr<TaskChildProcess> child;
    if (m_spare && m_spareProgram == m_program && m_spare->running()) {
        child = std::move(m_spare);
    } else if (this->served()) {
        // Forked by the helper; it reads its order as a started child does.
        child = m_server->forkChild();
        served = true;
    } else if (forkNow()) {
        // The order goes with the fork: nothing to send.
        child = forkTaskChild(m_orders[size_t(task)]);
        forked = true;
    } else {
        child = spawn(m_program);
    }
    discardPrepared();
    if (!child->waitForStarted(why))
        return nullptr;
    if (!forked)
        child->write(taskOrderToJson(m_orders[size_t(task)]) + '\n');
    if (m_paused)
        child->write("pause\n");
    return child;
}

void TaskProcessRun::startAhead()
{
    if (!m_overlap || m_ahead || m_stopping || !m_working || m_task + 1 >= int(m_orders.size()))
        return;
    QString why;
    m_ahead = launch(m_task + 1, m_aheadForked, m_aheadServed, &why);
    if (!m_ahead)
        return; // tried again, and reported, when its turn comes
    m_aheadLines.clear();
    m_aheadEnded = false;
    m_ahead->readyRead = [this] { m_aheadLines += m_ahead->readAll(); };
    m_ahead->finished = [this](int code, bool crashed) {
        m_aheadLines += m_ahead->readAll();
        m_aheadEnded = true;
        m_aheadCode = code;
        m_aheadCrashed = crashed;
    };
}

void TaskProcessRun::dropAhead()
{
    m_aheadKillTimer.stop();
    if (!m_ahead)
        return;
    if (!m_aheadEnded) {
        m_ahead->write("stop\n");
        if (!m_ahead->waitForFinished(kStopGraceMs)) {
            m_ahead->kill();
            m_ahead->waitForFinished(-1);
        }
    }
    // What it wrote is removed: its final file if it got that far, else its
    // working file. A stop before its first picture left none.
    QString created, output;
    for (const QByteArray &text : m_aheadLines.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(text).object();
        if (o.contains(QLatin1String("created")))
            created = o.value(QLatin1String("created")).toString();
        else if (o.contains(QLatin1String("end")))
            output = o.value(QLatin1String("end")).toObject().value(QLatin1String("output")).toString();
    }
    if (!output.isEmpty())
        QFile::remove(output);
    if (!created.isEmpty())
        QFile::remove(media::partialOutputPath(created));
    m_ahead->readyRead = nullptr;
    m_ahead->finished = nullptr;
    m_ahead.reset();
    m_aheadLines.clear();
}

void TaskProcessRun::startNext()
{
    if (!m_working)
        return;
    if (m_stopping || m_task + 1 >= int(m_orders.size())) {
        endRun();
        return;
    }
    ++m_task;
    m_buffer.clear();
    m_created.clear();
    m_endSeen = false;
    m_killed = false;
    m_stalled = false;
    m_lastDoneUs = -1;
    m_end = media::TTerminateInfo();
    m_retired.reset();
    bool ended = false;
    if (m_ahead) {
        // Started while the task before drained its encoder.
        m_child = std::move(m_ahead);
        m_lastForked = m_aheadForked;
        m_lastServed = m_aheadServed;
        m_buffer = std::exchange(m_aheadLines, QByteArray());
        ended = m_aheadEnded;
    } else {
        QString why;
        m_child = launch(m_task, m_lastForked, m_lastServed, &why);
        if (!m_child) {
            // No child, no finished(): the task fails here.
            media::TTerminateInfo info;
            info.TaskIndex = m_task;
            info.Failed = true;
            info.Message = QStringLiteral("Cannot start %1: %2").arg(m_program, why);
            QTimer::singleShot(0, this, [this, info] {
                emit OnTerminate(info);
                startNext();
            });
            return;
        }
    }
    emit OnChildProcess(m_child->pid());
    m_child->readyRead = [this] { readLines(); };
    m_child->finished = [this](int code, bool crashed) { onFinished(code, crashed); };
    if (!m_paused)
        m_stallTimer.start();
    // The next task's child starts up while this one converts.
    if (m_task + 1 < int(m_orders.size()))
        prepare(m_program);
    // What the early child said while it waited its turn.
    readLines();
    if (ended)
        onFinished(m_aheadCode, m_aheadCrashed);
}

void TaskProcessRun::send(const QByteArray &text)
{
    if (m_child && m_child->running())
        m_child->write(text + '\n');
}

void TaskProcessRun::pause()
{
    if (!m_working || m_paused)
        return;
    m_paused = true;
    m_stallTimer.stop();
    send("pause");
    if (m_ahead && m_ahead->running())
        m_ahead->write("pause\n");
}

void TaskProcessRun::resume()
{
    if (!m_working || !m_paused)
        return;
    m_paused = false;
    if (m_child)
        m_stallTimer.start();
    send("resume");
    if (m_ahead && m_ahead->running())
        m_ahead->write("resume\n");
}

void TaskProcessRun::stop()
{
    if (!m_working || m_stopping)
        return;
    m_stopping = true;
    m_paused = false;
    m_stallTimer.stop();
    send("stop");
    if (m_ahead && m_ahead->running())
        m_ahead->write("stop\n"); // its file is removed when the run ends
    if (m_child)
        m_killTimer.start();
}

void TaskProcessRun::waitForEnd()
{
    if (!m_working)
        return;
    if (!m_stopping)
        stop();
    if (m_child && !m_child->waitForFinished(kStopGraceMs)) {
        m_killed = true;
        m_child->kill();
        m_child->waitForFinished(-1);
    }
    dropAhead();
    // finished() came during the wait (or the task had ended before).
    if (m_working)
        startNext();
}

void TaskProcessRun::readLines()
{
    if (!m_child)
        return;
    m_buffer += m_child->readAll();
    for (qsizetype at = m_buffer.indexOf('\n'); at >= 0; at = m_buffer.indexOf('\n')) {
        const QByteArray text = m_buffer.left(at);
        m_buffer.remove(0, at + 1);
        handleLine(text);
    }
}

void TaskProcessRun::handleLine(const QByteArray &text)
{
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    if (o.contains(QLatin1String("progress"))) {
        const QJsonArray p = o.value(QLatin1String("progress")).toArray();
        const qint64 doneUs = qint64(p.at(0).toDouble());
        if (doneUs > m_lastDoneUs) {
            // Something more was converted: not run away.
            m_lastDoneUs = doneUs;
            if (!m_paused && !m_stopping)
                m_stallTimer.start();
        }
        emit OnProgress(m_task, doneUs, qint64(p.at(1).toDouble()));
    } else if (o.contains(QLatin1String("created"))) {
        m_created = o.value(QLatin1String("created")).toString();
        if (!m_paused && !m_stopping)
            m_stallTimer.start(); // set up: the conversion begins
        emit OnOutputCreated(m_task, m_created);
    } else if (o.contains(QLatin1String("priorityRefused"))) {
        emit OnPriorityRefused();
    } else if (o.contains(QLatin1String("inputDone"))) {
        if (!m_paused)
            startAhead();
    } else if (o.contains(QLatin1String("end"))) {
        const QJsonObject e = o.value(QLatin1String("end")).toObject();
        m_endSeen = true;
        m_end.Finished = e.value(QLatin1String("finished")).toBool();
        m_end.Failed = e.value(QLatin1String("failed")).toBool();
        m_end.Partial = e.value(QLatin1String("partial")).toBool();
        m_end.Message = e.value(QLatin1String("message")).toString();
        m_end.OutputFile = e.value(QLatin1String("output")).toString();
    }
}

void TaskProcessRun::onFinished(int exitCode, bool crashed)
{
    emit OnChildProcess(0);
    readLines();
    m_killTimer.stop();
    m_stallTimer.stop();
    media::TTerminateInfo info = m_end;
    info.TaskIndex = m_task;
    const QString partial = m_created.isEmpty() ? QString() : media::partialOutputPath(m_created);
    if (m_endSeen) {
        // Said how the task ended; the exit itself does not matter.
    } else if (m_killed) {
        // Stopped, and killed when it did not end in time: the file keeps its
        // working name, as after a killed run.
        info = media::TTerminateInfo();
        info.TaskIndex = m_task;
        if (QFileInfo::exists(partial))
            info.OutputFile = partial;
    } else {
        info.Failed = true;
        const QString source = m_orders[size_t(m_task)].input.FileName;
        info.Message = m_stalled ? childStalledMessage(source, m_stallTimer.interval() / 1000)
                                 : childFailureMessage(source, crashed, exitCode);
        // What a failed task leaves is removed; the working name was ours.
        if (!partial.isEmpty())
            QFile::remove(partial);
    }
    // This runs in the child's own report: it goes when the next starts.
    m_retired = std::move(m_child);
    emit OnTerminate(info);
    if (m_stopping)
        endRun();
    else
        QTimer::singleShot(0, this, &TaskProcessRun::startNext);
}

void TaskProcessRun::endRun()
{
    if (!m_working)
        return;
    if (m_ahead && !m_aheadEnded) {
        // The run ends when the early child has ended too, without keeping
        // the window waiting for it; its file is removed then.
        m_ahead->write("stop\n");
        m_ahead->finished = [this](int, bool) {
            m_aheadLines += m_ahead->readAll();
            m_aheadEnded = true;
            QTimer::singleShot(0, this, &TaskProcessRun::endRun);
        };
        m_aheadKillTimer.start();
        return;
    }
    const bool stopped = m_stopping;
    discardPrepared();
    dropAhead();
    m_working = false;
    m_paused = false;
    m_stopping = false;
    m_orders.clear();
    media::TTerminateInfo end;
    end.TaskIndex = -1;
    end.Finished = !stopped;
    emit OnTerminate(end);
}

} // namespace output
