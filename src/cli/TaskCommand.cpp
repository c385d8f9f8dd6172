// stampel-cli task: runs one conversion task for a run in another process
// (see output/TaskOrder.h for the lines it reads and writes). Not meant to
// be typed: the run starts it, one per video, and steers it.
#include "OutputCommands.h"

#include "output/EffectThreads.h"
#include "output/TaskChild.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace cli {

namespace {

// Reads standard input up to the first line end, blocking (the order comes
// first). What follows the line stays in `rest`.
bool readFirstLine(QByteArray &line, QByteArray &rest)
{
    char chunk[65536];
    for (;;) {
        const qsizetype at = rest.indexOf('\n');
        if (at >= 0) {
            line = rest.left(at);
            rest.remove(0, at + 1);
            return true;
        }
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        rest.append(chunk, n);
    }
}

} // namespace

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

    // `convert --threads N` of the program that started this task.
    if (const int threads = qEnvironmentVariableIntValue("STAMPEL_EFFECT_THREADS"); threads > 0)
        output::setEffectThreads(threads);

    QByteArray first, rest;
    if (!readFirstLine(first, rest))
        return 1; // the parent went away before saying anything
    return output::runTaskChild(first, 0, 1, rest);
}

} // namespace cli
