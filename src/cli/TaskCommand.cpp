// stampel-cli task: runs one conversion task for a run in another process
// (see output/TaskOrder.h for the lines it reads and writes). Not meant to
// be typed: the run starts it, one per video, and steers it.
// stampel-cli task-server: the helper that forks those tasks for a program
// with threads (see output/TaskForkServer.h), on descriptor 3.
#include "OutputCommands.h"

#include "output/TaskChild.h"
#include "output/TaskForkServer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cli {

int runTask(const QStringList &args, QTextStream &, QTextStream &err)
{
    if (!args.isEmpty()) {
        err << "stampel-cli task: takes no arguments; it reads its task from standard input\n";
        return 2;
    }
    // Dies with the parent; a Ctrl-C in the terminal, or a SIGTERM to the
    // whole group, is for the parent, which stops this task by a line and
    // keeps its file.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);

    return output::runTaskChildReadingOrder(0, 1);
}

int runTaskServer(const QStringList &args, QTextStream &, QTextStream &err)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (!args.isEmpty() || ::getsockopt(3, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        err << "stampel-cli task-server: not meant to be typed; the desktop program starts it\n";
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    return output::TaskForkServer::serve(3);
}

} // namespace cli
