#include "output/TaskChildProcess.h"

#include "output/TaskChild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace output {

namespace {

int openPidFd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether this kernel hands out descriptors that become readable when a
// process ends: how a forked child is watched from the event loop.
bool canWatchForkedChildren()
{
    static const bool can = [] {
        const int fd = openPidFd(::getpid());
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }();
    return can;
}

bool singleThreaded()
{
    // Every thread of the process is an entry of /proc/self/task.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1;
}

// `program task`, a new start of the headless program.
class StartedChild final : public TaskChildProcess {
public:
    explicit StartedChild(const QString &program)
    {
        // The libraries' error lines reach our standard error as they would in process.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            if (readyRead)
                readyRead();
        });
        QObject::connect(&m_process, &QProcess::finished, [this](int code, QProcess::ExitStatus status) {
            if (finished)
                finished(code, status == QProcess::CrashExit);
        });
        m_process.start(program, {QStringLiteral("task")});
    }
    ~StartedChild() override { m_process.disconnect(); }
    bool waitForStarted(QString *error) override
    {
        if (m_process.waitForStarted(5000))
            return true;
        *error = m_process.errorString();
        return false;
    }
    bool running() const override { return m_process.state() != QProcess::NotRunning; }
    void write(const QByteArray &bytes) override { m_process.write(bytes); }
    QByteArray readAll() override { return m_process.readAllStandardOutput(); }
    void kill() override { m_process.kill(); }
    bool waitForFinished(int ms) override { return m_process.waitForFinished(ms); }
    qint64 pid() const override { return m_process.processId(); }

private:
    QProcess m_process;
};

// A fork of this single-threaded process that runs the task at once. Its
// standard input is one end of a socket pair (a line to a child that has
// ended is lost, not a SIGPIPE here), its standard output a pipe, its
// standard error ours. The child is reaped only when its pidfd says it has
// ended, so until then its pid cannot name another process.
class ForkedChild final : public TaskChildProcess {
public:
    explicit ForkedChild(const TaskOrder &order)
    {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            m_error = qt_error_string(errno);
            closeAll(in, out);
            return;
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0)
            runChild(order, parent, in, out);
        if (pid < 0) {
            m_error = qt_error_string(errno);
            closeAll(in, out);
            return;
        }
        ::close(in[1]);
        ::close(out[1]);
        m_pid = pid;
        m_in = in[0];
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        m_pidFd = openPidFd(pid);
        if (m_pidFd < 0) {
            // Cannot be watched: it must not run unwatched.
            m_error = qt_error_string(errno);
            ::kill(pid, SIGKILL);
            reap();
            return;
        }
        m_outNotifier = std::make_unique<QSocketNotifier>(m_out, QSocketNotifier::Read);
        QObject::connect(m_outNotifier.get(), &QSocketNotifier::activated, [this] {
            if (drain() && readyRead)
                readyRead();
        });
        m_endNotifier = std::make_unique<QSocketNotifier>(m_pidFd, QSocketNotifier::Read);
        QObject::connect(m_endNotifier.get(), &QSocketNotifier::activated, [this] { ended(); });
    }
    ~ForkedChild() override
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap();
        }
        m_outNotifier.reset();
        m_endNotifier.reset();
        for (int fd : {m_in, m_out, m_pidFd})
            if (fd >= 0)
                ::close(fd);
    }
    bool waitForStarted(QString *error) override
    {
        if (m_pidFd >= 0)
            return true;
        *error = m_error;
        return false;
    }
    bool running() const override { return m_pidFd >= 0 && !m_reaped; }
    void write(const QByteArray &bytes) override
    {
        if (running())
            sendToChild(m_in, bytes);
    }
    QByteArray readAll() override { return std::exchange(m_buffer, QByteArray()); }
    qint64 pid() const override { return running() ? m_pid : 0; }
    void kill() override
    {
        if (running())
            ::kill(m_pid, SIGKILL);
    }
    bool waitForFinished(int ms) override
    {
        if (!running())
            return m_reaped;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int left = ms < 0 ? -1 : int(std::max<qint64>(0, ms - clock.elapsed()));
            // Its lines are read on the way, so that it never waits for us.
            pollfd fds[2] = {{m_pidFd, POLLIN, 0}, {m_out, POLLIN, 0}};
            const int n = ::poll(fds, m_outOpen ? 2 : 1, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0 && fds[0].revents != 0) {
                ended();
                return true;
            }
            if (n > 0 && fds[1].revents != 0) {
                if (drain() && readyRead)
                    readyRead();
                continue;
            }
            if (left == 0 || n < 0)
                return false;
        }
    }

private:
    [[noreturn]] static void runChild(const TaskOrder &order, pid_t parent, int in[2], int out[2])
    {
        // Dies with the parent; a Ctrl-C in the terminal, or a SIGTERM to
        // the whole group (a service manager's stop), is for the parent,
        // which stops this task by a line and keeps its file. The parent's
        // handlers write to its own descriptors: none of them runs here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
        for (int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close(in[0]);
        ::close(out[0]);
        if (::dup2(in[1], 0) < 0 || ::dup2(out[1], 1) < 0)
            ::_exit(1);
        ::close(in[1]);
        ::close(out[1]);
        int status = 1;
        try {
            status = runTaskChild(order, 0, 1);
        } catch (...) {
            status = 1;
        }
        // Nothing of the parent's is flushed or destroyed here.
        ::_exit(status);
    }
    static void closeAll(int in[2], int out[2])
    {
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                ::close(fd);
    }
    // Reads what the child wrote; true when something came.
    bool drain()
    {
        const bool got = drainChildOutput(m_out, m_buffer, m_outOpen);
        if (!m_outOpen && m_outNotifier)
            m_outNotifier->setEnabled(false);
        return got;
    }
    void reap()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        m_status = status;
    }
    void ended()
    {
        if (m_reaped)
            return;
        if (m_endNotifier)
            m_endNotifier->setEnabled(false);
        reap();
        // Its last lines are in the pipe already: it has ended.
        if (drain() && readyRead)
            readyRead();
        if (finished) {
            if (WIFSIGNALED(m_status))
                finished(WTERMSIG(m_status), true);
            else
                finished(WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 1, false);
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_pidFd = -1;
    bool m_outOpen = true;
    bool m_reaped = false;
    int m_status = 0;
    QString m_error;
    QByteArray m_buffer;
    std::unique_ptr<QSocketNotifier> m_outNotifier;
    std::unique_ptr<QSocketNotifier> m_endNotifier;
};

} // namespace

void sendToChild(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, at, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // it has ended: its end is on the way
        at += n;
        left -= n;
    }
}

bool drainChildOutput(int fd, QByteArray &buffer, bool &open)
{
    bool got = false;
    char chunk[65536];
    while (open) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, n);
            got = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0)
                open = false;
            break;
        }
    }
    return got;
}

std::unique_ptr<TaskChildProcess> startTaskProgram(const QString &program)
{
    return std::make_unique<StartedChild>(program);
}

std::unique_ptr<TaskChildProcess> forkTaskChild(const TaskOrder &order)
{
    return std::make_unique<ForkedChild>(order);
}

bool canForkTaskChild()
{
    if (!canWatchForkedChildren())
        return false;
    if (singleThreaded())
        return true;
    // Qt's picture conversions leave idle pooled threads behind for a while;
    // they end here (a busy one is not waited for long). A joined thread
    // may take a moment more to leave the process.
    QThreadPool::globalInstance()->waitForDone(50);
    QElapsedTimer clock;
    clock.start();
    while (!singleThreaded()) {
        if (clock.elapsed() > 50)
            return false;
        QThread::usleep(500);
    }
    return true;
}

} // namespace output
