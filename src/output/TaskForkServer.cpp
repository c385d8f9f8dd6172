#include "output/TaskForkServer.h"

#include "output/TaskChild.h"
#include "media/LibraryLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace output {

namespace {

// The messages, one per datagram of a sequenced-packet socket:
//   program -> helper  "F" with two descriptors attached (the child's
//                      standard input and output), then the program's own
//                      variables as "\nNAME=VALUE" lines: fork a child
//                      "K<pid>": kill that child if it has not been reaped
//   helper -> program  "P<pid>": the child forked; "E<why>": it did not
//                      "X<pid> <wait status>": the child ended and was reaped
constexpr qsizetype kMaxMessage = 4096;

bool sendMessage(int fd, const QByteArray &message, const int *fds = nullptr, int fdCount = 0)
{
    iovec iov{const_cast<char *>(message.constData()), size_t(message.size())};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fdCount > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(size_t(fdCount) * sizeof(int));
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(size_t(fdCount) * sizeof(int));
        std::memcpy(CMSG_DATA(c), fds, size_t(fdCount) * sizeof(int));
    }
    for (;;) {
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// One message; an empty array when the other side has closed (or failed).
// Descriptors that came with it go to `fds` (at most two are kept; any
// others are closed).
QByteArray receiveMessage(int fd, std::vector<int> *fds = nullptr)
{
    char buffer[kMaxMessage];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + size_t(i) * sizeof(int), sizeof(int));
            if (fds && fds->size() < 2)
                fds->push_back(received);
            else
                ::close(received);
        }
    }
    if (n <= 0)
        return {};
    return QByteArray(buffer, n);
}

// The program's own environment variables (STAMPEL_...), as they are now:
// a child it started itself would have them, so a forked one gets them too.
QByteArray ownVariables()
{
    QByteArray lines;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "STAMPEL_", 8) == 0 && std::strlen(*e) < 512) {
            lines += '\n';
            lines += *e;
        }
    return lines.left(kMaxMessage - 64);
}

// In the child: the program's variables in place of the helper's.
void takeVariables(const QByteArray &lines)
{
    QList<QByteArray> names;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "STAMPEL_", 8) == 0)
            names << QByteArray(*e).split('=').value(0);
    for (const QByteArray &name : names)
        ::unsetenv(name.constData());
    for (const QByteArray &line : lines.split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (line.startsWith("STAMPEL_") && at > 0)
            ::setenv(line.left(at).constData(), line.mid(at + 1).constData(), 1);
    }
}

// A forked child of the helper: takes its two descriptors as standard input
// and output and runs the task it is told, as `stampel-cli task` does.
[[noreturn]] void runServedChild(pid_t helper, int in, int out, const std::vector<int> &toClose,
                                 const QByteArray &variables)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != helper)
        ::_exit(1);
    for (int fd : toClose)
        ::close(fd);
    // SIGINT and SIGTERM stay ignored (the helper's): the program decides.
    for (int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0)
        ::_exit(1);
    ::close(in);
    ::close(out);
    takeVariables(variables);
    int status = 1;
    try {
        status = runTaskChildReadingOrder(0, 1);
    } catch (...) {
        status = 1;
    }
    ::_exit(status);
}

} // namespace

// ---- the program's side of one child ----

class ServedChild final : public TaskChildProcess {
public:
    explicit ServedChild(TaskForkServer *server) : m_server(server)
    {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if (!server->alive()) {
            m_error = QStringLiteral("the task helper has ended");
            return;
        }
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            m_error = qt_error_string(errno);
            for (int fd : {in[0], in[1], out[0], out[1]})
                if (fd >= 0)
                    ::close(fd);
            return;
        }
        const int theirs[2] = {in[1], out[1]};
        const bool sent = sendMessage(server->m_control, QByteArrayLiteral("F") + ownVariables(), theirs, 2);
        ::close(in[1]);
        ::close(out[1]);
        m_in = in[0];
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        while (sent && server->alive() && server->m_replies.empty() && clock.elapsed() < 5000)
            server->pump(int(5000 - clock.elapsed()));
        if (!server->m_replies.empty()) {
            reply = server->m_replies.front();
            server->m_replies.erase(server->m_replies.begin());
        }
        if (reply.startsWith('P')) {
            m_pid = reply.mid(1).toLongLong();
            server->m_children.insert(m_pid, this);
        } else {
            m_error = reply.startsWith('E') ? QString::fromUtf8(reply.mid(1))
                                            : QStringLiteral("the task helper did not answer");
            return;
        }
        m_outNotifier = std::make_unique<QSocketNotifier>(m_out, QSocketNotifier::Read);
        QObject::connect(m_outNotifier.get(), &QSocketNotifier::activated, [this] {
            if (drain() && readyRead)
                readyRead();
        });
    }
    ~ServedChild() override
    {
        if (m_pid > 0 && !m_ended && m_server) {
            m_server->kill(m_pid);
            QElapsedTimer clock;
            clock.start();
            while (!m_ended && m_server && m_server->alive() && clock.elapsed() < 5000)
                m_server->pump(int(5000 - clock.elapsed()));
        }
        if (m_server)
            m_server->m_children.remove(m_pid);
        m_outNotifier.reset();
        for (int fd : {m_in, m_out})
            if (fd >= 0)
                ::close(fd);
    }
    bool waitForStarted(QString *error) override
    {
        if (m_pid > 0)
            return true;
        *error = m_error;
        return false;
    }
    bool running() const override { return m_pid > 0 && !m_reported; }
    void write(const QByteArray &bytes) override
    {
        if (running())
            sendToChild(m_in, bytes);
    }
    QByteArray readAll() override { return std::exchange(m_buffer, QByteArray()); }
    qint64 pid() const override { return running() ? m_pid : 0; }
    void kill() override
    {
        if (running() && !m_ended && m_server)
            m_server->kill(m_pid);
    }
    bool waitForFinished(int ms) override
    {
        if (m_pid <= 0)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!m_ended) {
            const int left = ms < 0 ? -1 : int(std::max<qint64>(0, ms - clock.elapsed()));
            if (!m_server || !m_server->alive())
                break;
            // Its lines are read on the way, so that it never waits for us.
            pollfd fds[2] = {{m_server->m_control, POLLIN, 0}, {m_out, POLLIN, 0}};
            const int n = ::poll(fds, m_outOpen ? 2 : 1, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0 && fds[0].revents != 0)
                m_server->pump(0);
            if (n > 0 && m_outOpen && fds[1].revents != 0 && drain() && readyRead)
                readyRead();
            if (left == 0 || n < 0)
                break;
        }
        if (!m_ended)
            return false;
        report();
        return true;
    }

    // The helper reaped it (or the helper itself has gone).
    void ended(int status)
    {
        m_ended = true;
        m_status = status;
    }
    bool endedUnreported() const { return m_ended && !m_reported; }
    // Says the end once: its last lines first, then finished.
    void report()
    {
        if (m_reported)
            return;
        m_reported = true;
        if (m_outNotifier)
            m_outNotifier->setEnabled(false);
        if (drain() && readyRead)
            readyRead();
        if (finished) {
            if (WIFSIGNALED(m_status))
                finished(WTERMSIG(m_status), true);
            else
                finished(WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 1, false);
        }
    }
    void serverGone() { m_server = nullptr; }

private:
    bool drain()
    {
        const bool got = drainChildOutput(m_out, m_buffer, m_outOpen);
        if (!m_outOpen && m_outNotifier)
            m_outNotifier->setEnabled(false);
        return got;
    }

    TaskForkServer *m_server;
    qint64 m_pid = 0;
    int m_in = -1;
    int m_out = -1;
    bool m_outOpen = true;
    bool m_ended = false;
    bool m_reported = false;
    int m_status = 0;
    QString m_error;
    QByteArray m_buffer;
    std::unique_ptr<QSocketNotifier> m_outNotifier;
};

// ---- the program's side of the helper ----

TaskForkServer::TaskForkServer(int control, qint64 helper) : m_control(control), m_helper(helper) {}

void TaskForkServer::watch()
{
    // Made at the first fork, not with the helper: main() makes the helper
    // before there is an event loop to watch it with.
    if (m_notifier || m_control < 0)
        return;
    m_notifier = new QSocketNotifier(m_control, QSocketNotifier::Read, &m_context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, &m_context, [this] {
        pump(0);
        reportEnds();
    });
}

void TaskForkServer::reportEnds()
{
    // Said here, outside of any wait; a report may delete children or fork
    // new ones, so each is looked up again.
    const QList<qint64> pids = m_children.keys();
    for (qint64 pid : pids) {
        ServedChild *child = m_children.value(pid);
        if (child && child->endedUnreported())
            child->report();
    }
}

TaskForkServer::~TaskForkServer()
{
    for (ServedChild *child : std::as_const(m_children))
        child->serverGone();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_control >= 0)
        ::close(m_control); // the helper ends, and its children with it
    if (m_helper > 0) {
        int status = 0;
        ::waitpid(pid_t(m_helper), &status, 0);
    }
}

std::shared_ptr<TaskForkServer> TaskForkServer::forkHelper(int argc, char **argv)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return nullptr;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(sv[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        // Fonts without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int status = 1;
        {
            int count = argc;
            QGuiApplication app(count, argv);
            media::routeLibraryLog();
            status = serve(sv[1]);
        }
        ::_exit(status);
    }
    ::close(sv[1]);
    return std::shared_ptr<TaskForkServer>(new TaskForkServer(sv[0], pid));
}

std::shared_ptr<TaskForkServer> TaskForkServer::startProgram(const QString &program)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return nullptr;
    const QByteArray path = QFile::encodeName(program);
    const char *args[] = {path.constData(), "task-server", nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return nullptr;
    }
    if (pid == 0) {
        // Only calls that are safe after a fork of a threaded process.
        if (sv[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else if (::dup2(sv[1], 3) < 0)
            ::_exit(127);
        ::execv(args[0], const_cast<char *const *>(args));
        ::_exit(127);
    }
    ::close(sv[1]);
    return std::shared_ptr<TaskForkServer>(new TaskForkServer(sv[0], pid));
}

namespace {
std::shared_ptr<TaskForkServer> &helperSlot()
{
    static std::shared_ptr<TaskForkServer> helper;
    return helper;
}
} // namespace

std::shared_ptr<TaskForkServer> TaskForkServer::processHelper() { return helperSlot(); }

void TaskForkServer::setProcessHelper(std::shared_ptr<TaskForkServer> helper) { helperSlot() = std::move(helper); }

std::unique_ptr<TaskChildProcess> TaskForkServer::forkChild()
{
    watch();
    return std::make_unique<ServedChild>(this);
}

bool TaskForkServer::pump(int waitMs)
{
    bool first = true;
    while (m_control >= 0) {
        pollfd fd{m_control, POLLIN, 0};
        const int n = ::poll(&fd, 1, first ? waitMs : 0);
        first = false;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        const QByteArray message = receiveMessage(m_control);
        if (message.isEmpty()) {
            lost();
            return false;
        }
        handle(message);
    }
    return false;
}

void TaskForkServer::handle(const QByteArray &message)
{
    if (message.startsWith('X')) {
        const QList<QByteArray> parts = message.mid(1).split(' ');
        const qint64 pid = parts.value(0).toLongLong();
        if (ServedChild *child = m_children.value(pid))
            child->ended(parts.value(1).toInt());
        // Said by the notifier's handler, by the wait that waits for it, or
        // else once the event loop is back.
        QTimer::singleShot(0, &m_context, [this] { reportEnds(); });
    } else {
        m_replies.push_back(message);
    }
}

void TaskForkServer::lost()
{
    // The helper has gone, and its children with it (they die with it).
    // (This may run inside the notifier's own signal.)
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    ::close(m_control);
    m_control = -1;
    if (m_helper > 0) {
        int status = 0;
        ::waitpid(pid_t(m_helper), &status, 0);
        m_helper = 0;
    }
    for (ServedChild *child : std::as_const(m_children))
        child->ended(SIGKILL); // a wait status that says: killed
    QTimer::singleShot(0, &m_context, [this] { reportEnds(); });
}

void TaskForkServer::kill(qint64 pid)
{
    if (m_control >= 0)
        sendMessage(m_control, QByteArrayLiteral("K") + QByteArray::number(pid));
}

// ---- the helper ----

int TaskForkServer::serve(int controlFd)
{
    const pid_t self = ::getpid();
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &chld, nullptr);
    const int ends = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
    if (ends < 0)
        return 1;
    QSet<pid_t> living;
    bool warm = false;
    for (;;) {
        pollfd fds[2] = {{controlFd, POLLIN, 0}, {ends, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(ends, &info, sizeof info) > 0) {
            }
            int status = 0;
            pid_t pid;
            while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
                living.remove(pid);
                sendMessage(controlFd, QByteArrayLiteral("X") + QByteArray::number(pid) + ' '
                                           + QByteArray::number(status));
            }
        }
        if (fds[0].revents == 0)
            continue;
        std::vector<int> given;
        const QByteArray message = receiveMessage(controlFd, &given);
        if (message.isEmpty()) {
            for (int fd : given)
                ::close(fd);
            break; // the program has closed its side
        }
        if (message.startsWith('K')) {
            const pid_t pid = pid_t(message.mid(1).toLongLong());
            if (living.contains(pid))
                ::kill(pid, SIGKILL);
        } else if (message.startsWith('F') && given.size() == 2) {
            if (!warm) {
                // Every child would read the font configuration anew.
                QFontDatabase::families();
                warm = true;
            }
            const pid_t pid = ::fork();
            if (pid == 0)
                runServedChild(self, given[0], given[1], {controlFd, ends}, message.mid(1));
            const int error = errno;
            ::close(given[0]);
            ::close(given[1]);
            if (pid < 0) {
                sendMessage(controlFd, QByteArrayLiteral("E") + qt_error_string(error).toUtf8());
            } else {
                living.insert(pid);
                sendMessage(controlFd, QByteArrayLiteral("P") + QByteArray::number(pid));
            }
        } else {
            for (int fd : given)
                ::close(fd);
            sendMessage(controlFd, QByteArrayLiteral("Eunknown request"));
        }
    }
    for (pid_t pid : std::as_const(living))
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
    ::close(ends);
    return 0;
}

} // namespace output
