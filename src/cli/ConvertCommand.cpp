// stampel-cli convert TEMPLATE FILE... [--out-dir DIR] [--results DIR]
//
// Probes the files, converts every recognised one with the template's layers,
// effects and output settings, shows progress on standard error and prints
// each written file on standard output. Exit status 0 when every file was
// converted, 1 when any failed, 2 for a usage or template error. Ctrl-C stops
// the run; the file being written is named as unfinished. Every video the run
// converts, fails or stops leaves a result file (output/RunResultFile.h)
// next to its output, which `summary` and `jobs` read.
#include "OutputCommands.h"
#include "TemplateArgs.h"

#include "workspace/ProbeVideoFile.h"
#include "workspace/Settings.h"
#include "workspace/VideoList.h"
#include "output/ConversionRun.h"
#include "output/EffectThreads.h"
#include "output/RunResultFile.h"
#include "media/ExclusiveOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cli {

namespace {

// The run's texts are the window's; the tool says the same in its own words.
QString toolWording(QString text)
{
    const struct {
        const char *window;
        const char *tool;
    } prefixes[] = {
        {output::kFileOpenError, "cannot open: "},
        {output::kCannotConvert, "cannot convert: "},
        {output::kCannotRun, "cannot start the conversion: "},
    };
    for (const auto &p : prefixes)
        if (text.startsWith(QLatin1String(p.window)))
            return QLatin1String(p.tool) + text.mid(qsizetype(std::strlen(p.window)));
    return text;
}

// "Current Clip [2/5]: /path/to/clip_(new).mp4" in at most 79 characters:
// the file's name stays whole, the folders between the first and the last
// give way to "…".
QString clipLine(int index, int count, const QString &file)
{
    const QString head = QStringLiteral("Current Clip [%1/%2]: ").arg(index + 1).arg(count);
    constexpr int kLimit = 79;
    const qsizetype room = kLimit - head.size();
    if (file.size() <= room)
        return head + file;
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QString name = file.mid(slash + 1);
    const QString ellipsis = QStringLiteral("\u2026");
    if (slash < 0 || name.size() + 2 >= room)
        return head + ellipsis + name.right(std::max<qsizetype>(1, room - 1));
    const qsizetype keep = room - name.size() - 2; // "…" and "/"
    return head + file.left(keep) + ellipsis + QLatin1Char('/') + name;
}

const char *const kConvertHelp =
    "usage: stampel-cli convert TEMPLATE FILE... [--out-dir DIR] [--results DIR]\n"
    "                                  [--threads N]\n"
    "\n"
    "Converts every FILE into a new, watermarked copy in the template's output\n"
    "format. A FILE that is a folder stands for the videos directly inside it\n"
    "(by extension, as the desktop program's Add Folder takes them). Outputs are named FILE_(new).EXT (or "
    "FILE_(new_N).EXT when that\n"
    "exists) and are never overwritten. They go to DIR, or else to the\n"
    "template's Destination (\"Original Folder(s)\": next to each FILE).\n"
    "Progress goes to standard error, each written file to standard output.\n"
    "Exit status: 0 all converted, 1 some failed, 2 usage or template error.\n"
    "Ctrl-C stops the run and names the unfinished file, kept as\n"
    "FILE_(new)-incomplete.EXT; a video converted only in part (a damaged or\n"
    "cut source) is kept under that name too, and counts as failed.\n"
    "Each video converted, failed or stopped leaves a small result file next\n"
    "to its output (.FILE.stampel-result), or in the --results DIR; see\n"
    "`stampel-cli summary` and `stampel-cli jobs`.\n"
    "--threads N gives the encoder and the effects N threads (default: one\n"
    "per core): with S conversions side by side on a machine, cores / S.\n"
    "\n"
    "example:\n"
    "  stampel-cli convert examples/first-watermark.json clips/*.mp4 --out-dir converted\n";

int g_signalPipe[2] = {-1, -1};

// What a second signal prints before the program ends at once: prepared by
// the main thread in the slot the handler is not reading. When the file to
// check is gone by then (a task process gave the stopped file its name in
// the meantime), the other words are printed.
struct LastWords {
    char text[2][4096];
    size_t size[2] = {0, 0};
    char check[2][4096]; // NUL-terminated; empty: always `text`
    char otherwise[2][4096];
    size_t otherwiseSize[2] = {0, 0};
    std::atomic<int> current{-1};
    std::atomic<bool> stopping{false};
};
LastWords g_lastWords;
// The current task's child process, 0 when there is none.
std::atomic<pid_t> g_taskChild{0};

size_t copyInto(char (&to)[4096], const QByteArray &from, bool terminate)
{
    const size_t n = std::min(size_t(from.size()), sizeof to - 1);
    memcpy(to, from.constData(), n);
    if (terminate)
        to[n] = 0;
    return n;
}

void setLastWords(const QString &text, const QString &check = QString(), const QString &otherwise = QString())
{
    const int next = g_lastWords.current.load() == 0 ? 1 : 0;
    g_lastWords.size[next] = copyInto(g_lastWords.text[next], text.toLocal8Bit(), false);
    copyInto(g_lastWords.check[next], QFile::encodeName(check), true);
    g_lastWords.otherwiseSize[next] = copyInto(g_lastWords.otherwise[next], otherwise.toLocal8Bit(), false);
    g_lastWords.current = next;
}

void onSigint(int)
{
    if (g_lastWords.stopping.exchange(true)) {
        // The task's child goes first, so that it cannot give the file its
        // final name while the words are chosen.
        if (const pid_t child = g_taskChild.load(); child > 0) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        const int at = g_lastWords.current.load();
        if (at >= 0) {
            const bool gone = g_lastWords.check[at][0] && ::access(g_lastWords.check[at], F_OK) != 0;
            [[maybe_unused]] const ssize_t n =
                gone ? ::write(2, g_lastWords.otherwise[at], g_lastWords.otherwiseSize[at])
                     : ::write(2, g_lastWords.text[at], g_lastWords.size[at]);
        }
        ::_exit(130);
    }
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

} // namespace

// What a convert works on: the template (its destination set from
// --out-dir) and the videos that probed as such.
struct ConvertJob {
    std::unique_ptr<output::Design> t;
    std::vector<workspace::TList_item> videos;
    int failures = 0;      // files that are no videos
    QString resultsFolder; // --results; empty: next to each output
    int threads = 0;       // --threads; 0: one per core
};

// Leaves the result file of one video: in the --results folder, else next
// to its output, else where its output would have gone. A result that
// cannot be written is said on standard error; the video's outcome stands.
void leaveResult(const ConvertJob &job, const output::RunRecord &record, const QDateTime &started,
                 double seconds, QTextStream &err)
{
    QString folder = job.resultsFolder;
    if (folder.isEmpty() && !record.output.isEmpty())
        folder = QFileInfo(record.output).absolutePath();
    if (folder.isEmpty())
        folder = job.t->output.originalFolders ? QFileInfo(record.source).absolutePath() : job.t->output.folder;
    output::RunResult result;
    result.record = record;
    result.started = started;
    result.seconds = seconds;
    result.host = QSysInfo::machineHostName();
    QString why;
    if (output::writeRunResult(folder, result, &why).isEmpty()) {
        err << "stampel-cli: " << record.source << ": " << why << "\n";
        err.flush();
    }
}

// Says which file a stop leaves (a stopped file is named as one:
// NAME_(new)-incomplete.EXT) and prepares the words of a second signal,
// which ends at once, before the file gets its name. Returns the name said.
QString announceStop(const QString &planned, QTextStream &err)
{
    const QString kept = planned.isEmpty() ? QString() : media::incompleteOutputPath(planned);
    err << "stampel-cli: stopped; " << (kept.isEmpty() ? QStringLiteral("no file") : kept)
        << " was left unfinished\n";
    err.flush();
    if (!planned.isEmpty()) {
        const QString partial = media::partialOutputPath(planned);
        setLastWords(QStringLiteral("stampel-cli: ended at once; %1 was left unfinished\n").arg(partial), partial,
                     QStringLiteral("stampel-cli: %1 was left unfinished\n").arg(kept));
    }
    return kept;
}

void closeSignalPipe()
{
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

// The run as stampel-cli runs it: the template's design, no desktop, failed
// set-ups skipped, each video in a child process of this program.
void configureRun(output::ConversionRun &run, const output::Design &design)
{
    run.setDesign(&design);
    run.setWorkFolder(workspace::WorkFolder());
    run.setPreferences(-1, workspace::Settings().threadMode(), false, QString());
    run.setSkipFailedSetUp(true);
    // Each video in a child process of this program, so that a crash in one
    // ends only its task; STAMPEL_TASKS_IN_PROCESS=1 keeps them in here.
    // This process has one thread when a task starts, so the child is a fork
    // of it, libraries loaded; STAMPEL_TASKS_STARTED=1 starts the program
    // for each instead.
    if (qEnvironmentVariableIntValue("STAMPEL_TASKS_IN_PROCESS") != 1) {
        run.setTaskProgram(QCoreApplication::applicationFilePath());
        run.setForkTasksWhenAlone(qEnvironmentVariableIntValue("STAMPEL_TASKS_STARTED") != 1);
        // STAMPEL_TASKS_ONE_AT_A_TIME=1: no task starts before the one
        // ahead of it has ended (for the benchmarks).
        run.setOverlapTasks(qEnvironmentVariableIntValue("STAMPEL_TASKS_ONE_AT_A_TIME") != 1);
    }
}

// Reads the arguments, the template and the files. -1 when the run may go
// on, else the exit status.
int prepareConvert(const QStringList &args, QTextStream &out, QTextStream &err, ConvertJob &job)
{
    if (wantsHelp(args)) {
        out << kConvertHelp;
        return 0;
    }
    QString templatePath, outDir;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out-dir")) {
            if (i + 1 >= args.size()) {
                err << kConvertHelp;
                return 2;
            }
            outDir = args[++i];
        } else if (args[i] == QLatin1String("--results")) {
            if (i + 1 >= args.size()) {
                err << kConvertHelp;
                return 2;
            }
            job.resultsFolder = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == QLatin1String("--threads")) {
            bool ok = false;
            job.threads = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
            if (!ok || job.threads < 1 || job.threads > 256) {
                err << "stampel-cli convert: --threads takes a number of threads from 1 to 256\n\n" << kConvertHelp;
                return 2;
            }
        } else if (args[i].startsWith(QLatin1String("--"))) {
            err << "stampel-cli convert: unknown option \"" << args[i] << "\"\n\n" << kConvertHelp;
            return 2;
        } else if (templatePath.isEmpty()) {
            templatePath = args[i];
        } else if (QFileInfo(args[i]).isDir()) {
            files += videosInFolder(args[i]);
        } else {
            files << args[i];
        }
    }
    if (templatePath.isEmpty() || files.isEmpty()) {
        err << kConvertHelp;
        return 2;
    }
    job.t = loadTemplate(templatePath, err);
    auto &t = job.t;
    if (!t)
        return 2;
    if (!outDir.isEmpty()) {
        t->output.originalFolders = false;
        t->output.folder = QFileInfo(outDir).absoluteFilePath();
    }
    if (!t->output.originalFolders && !QFileInfo(t->output.folder).isDir()) {
        err << "stampel-cli: " << t->output.folder << ": no such folder to write the outputs into\n";
        return 2;
    }
    if (!job.resultsFolder.isEmpty() && !QFileInfo(job.resultsFolder).isDir()) {
        err << "stampel-cli: " << job.resultsFolder << ": no such folder to write the results into\n";
        return 2;
    }

    auto &videos = job.videos;
    for (const QString &f : files) {
        auto item = workspace::ProbeVideoFile(QFileInfo(f).absoluteFilePath(), false);
        if (!item) {
            err << "stampel-cli: " << f << ": not recognised as a video\n";
            ++job.failures;
            output::RunRecord r;
            r.source = QFileInfo(f).absoluteFilePath();
            r.outcome = output::RunRecord::Outcome::Failed;
            r.message = QStringLiteral("not recognised as a video");
            leaveResult(job, r, QDateTime::currentDateTimeUtc(), 0, err);
            continue;
        }
        videos.push_back(std::move(*item));
    }
    // Working files a killed run left behind are named, never deleted.
    for (const QString &leftover : output::unfinishedOutputs(t->output, videos))
        err << "stampel-cli: " << leftover << ": an unfinished output left by a run that was killed; "
            << "it was not touched\n";
    err.flush();
    return videos.empty() ? 1 : -1;
}


int runConvert(const QStringList &args, QTextStream &out, QTextStream &err)
{
    ConvertJob job;
    if (const int status = prepareConvert(args, out, err, job); status >= 0)
        return status;
    const auto &t = job.t;
    const auto &videos = job.videos;
    int failures = job.failures;

    // Each video's result, kept as it happens: the clock of a task starts
    // when the one before it ends.
    const QDateTime runStarted = QDateTime::currentDateTimeUtc();
    QDateTime taskStarted = runStarted;
    QElapsedTimer taskClock;
    taskClock.start();
    QSet<int> partialTasks;

    output::NoRunActions actions;
    output::ConversionRun run(actions);
    configureRun(run, *t);
    if (job.threads > 0) {
        // The encoder's "-threads" comes with each task's options; the
        // effects' pool is set here, and inherited by a forked task or read
        // by a started one from the environment.
        run.setProcessorCount(job.threads);
        output::setEffectThreads(job.threads);
        qputenv("STAMPEL_EFFECT_THREADS", QByteArray::number(job.threads));
    }

    const bool tty = ::isatty(2);
    QString lastLine;
    int currentTask = 0;
    bool interrupted = false;
    QSet<int> failedTasks;
    QString announcedStop; // the stopped file's name as said at the stop
    auto showProgress = [&] {
        // After a stop the gauges may still move to their end; the stop
        // line is the last word on the unfinished task, as the failure is
        // on a failed one.
        const int clip = std::max(0, run.clipIndex());
        if (interrupted || failedTasks.contains(clip))
            return;
        const QString line = QStringLiteral("%1  %2 %  total %3 %  elapsed %4  remaining %5")
                                 .arg(clipLine(clip, int(run.sourceFiles().size()),
                                               // named once the task converts
                                               run.clipIndex() >= 0 ? run.outputFiles().value(clip) : QString()))
                                 .arg(run.currentGauge())
                                 .arg(run.totalGauge())
                                 .arg(run.elapsedText(), run.remainingText());
        if (tty) {
            err << "\r" << line << "\x1b[K";
        } else if (line.section(QLatin1String("elapsed"), 0, 0)
                   != lastLine.section(QLatin1String("elapsed"), 0, 0)) {
            err << line << "\n";
        }
        lastLine = line;
        err.flush();
    };
    auto endLine = [&] {
        if (tty && !lastLine.isEmpty())
            err << "\n";
        lastLine.clear();
    };
    QObject::connect(&run, &output::ConversionRun::progressChanged, showProgress);
    QObject::connect(&run, &output::ConversionRun::clockChanged, showProgress);
    auto leaveTaskResult = [&](const QString &source, output::RunRecord::Outcome outcome, const QString &file,
                               const QString &message) {
        output::RunRecord r;
        r.source = source;
        r.output = file;
        r.outcome = outcome;
        r.message = message;
        if (outcome == output::RunRecord::Outcome::Converted)
            r.decodingErrors = output::decodingErrorsIn(message);
        leaveResult(job, r, taskStarted, double(taskClock.nsecsElapsed()) / 1e9, err);
        taskStarted = QDateTime::currentDateTimeUtc();
        taskClock.restart();
    };
    QObject::connect(&run, &output::ConversionRun::setUpFailed,
                     [&](int, const QString &file, const QString &why) {
                         err << "stampel-cli: " << file << ": " << toolWording(why) << "\n";
                         ++failures;
                         leaveTaskResult(file, output::RunRecord::Outcome::Failed, QString(), toolWording(why));
                     });
    // Converted only in part: the file is kept under its incomplete name,
    // the note (printed below) says how far it got, and the run fails.
    QObject::connect(&run, &output::ConversionRun::taskPartial, [&](int task, const QString &, const QString &) {
        ++failures;
        partialTasks.insert(task);
    });
    QObject::connect(&run, &output::ConversionRun::taskFinished,
                     [&](int task, const QString &file, const QString &note) {
                         leaveTaskResult(run.sourceFiles().value(task),
                                         partialTasks.contains(task) ? output::RunRecord::Outcome::Partial
                                                                     : output::RunRecord::Outcome::Converted,
                                         file, note);
                     });
    QObject::connect(&run, &output::ConversionRun::taskFailed,
                     [&](int task, const QString &file, const QString &why) {
                         // A failed task keeps no file.
                         leaveTaskResult(run.sourceFiles().value(task), output::RunRecord::Outcome::Failed,
                                         QFileInfo::exists(file) ? file : QString(), why);
                     });
    QObject::connect(&run, &output::ConversionRun::taskStopped, [&](int task, const QString &file) {
        leaveTaskResult(run.sourceFiles().value(task), output::RunRecord::Outcome::Stopped, file, QString());
    });
    QObject::connect(&run, &output::ConversionRun::taskFinished,
                     [&](int task, const QString &file, const QString &note) {
                         endLine();
                         if (!note.isEmpty())
                             err << "stampel-cli: " << run.sourceFiles().value(task) << ": " << note << "\n";
                         out << file << "\n";
                         out.flush();
                         currentTask = task + 1;
                     });
    QObject::connect(&run, &output::ConversionRun::taskFailed,
                     [&](int task, const QString &, const QString &why) {
                         endLine();
                         err << "stampel-cli: " << run.sourceFiles().value(task) << ": " << why << "\n";
                         failedTasks.insert(task);
                         ++failures;
                         currentTask = task + 1;
                     });
    QObject::connect(&run, &output::ConversionRun::message, [&](const QString &text, bool) {
        // Set-up refusals and a refused priority; task failures are reported above.
        if ((!run.isWorking() && text != QLatin1String(output::kFinishedMessage))
            || text == QLatin1String(output::kPriorityRefused))
            err << "stampel-cli: " << toolWording(text) << "\n";
    });

    QEventLoop loop;
    QObject::connect(&run, &output::ConversionRun::runEnded, &loop, [&] { loop.quit(); });

    // Ctrl-C: stop cleanly; a second Ctrl-C ends the program at once.
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous {};
    struct sigaction previousTerm {};
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char c;
            while (::read(g_signalPipe[0], &c, 1) > 0) {
            }
            if (interrupted || !run.isWorking())
                return;
            interrupted = true;
            endLine();
            const QString planned = run.outputFiles().value(currentTask);
            run.stop();
            announcedStop = announceStop(planned, err);
        });
        QObject::connect(&run, &output::ConversionRun::taskProcess, [](qint64 pid) { g_taskChild = pid_t(pid); });
        QObject::connect(&run, &output::ConversionRun::taskStopped, [&](int, const QString &file) {
            if (!file.isEmpty())
                setLastWords(QStringLiteral("stampel-cli: %1 was left unfinished\n").arg(file));
            if (file.isEmpty() && !announcedStop.isEmpty()) {
                err << "stampel-cli: the stop came before the first picture was written; no file was kept\n";
                err.flush();
            }
            // The name said at the stop was taken meanwhile: say the one it got.
            if (!file.isEmpty() && file != announcedStop) {
                err << "stampel-cli: " << file << " was left unfinished\n";
                err.flush();
            }
        });
        g_lastWords.current = -1;
        g_lastWords.stopping = false;
        struct sigaction sa {};
        sa.sa_handler = onSigint;
        sa.sa_flags = 0;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &previous);
        ::sigaction(SIGTERM, &sa, &previousTerm);
    }

    int status = 0;
    if (!run.start(videos)) {
        status = 1;
    } else {
        showProgress();
        loop.exec();
        endLine();
        if (interrupted || run.RunAborted() || failures > 0)
            status = 1;
    }
    if (failures > 0 && status == 0)
        status = 1;
    // After a stop the handler stays: a second signal while the program
    // winds down still ends it at once, by exit 130 and with the file named,
    // never by the signal's default.
    if (!interrupted) {
        ::sigaction(SIGINT, &previous, nullptr);
        ::sigaction(SIGTERM, &previousTerm, nullptr);
    }
    notifier.reset();
    closeSignalPipe();
    return status;
}

} // namespace cli
