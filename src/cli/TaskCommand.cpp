// stampel-cli task: runs one conversion task for a run in another process
// (see output/TaskProcess.h for the lines it reads and writes). Not meant to
// be typed: the run starts it, one per video, and steers it.
#include "OutputCommands.h"

#include "output/ConversionRun.h"
#include "output/TaskProcess.h"
#include "output/WatermarkTemplate.h"
#include "media/Transcoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace cli {

namespace {

void writeLine(const QByteArray &text)
{
    const QByteArray bytes = text + '\n';
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(1, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nobody reads any more: the end of stdin says what to do
        at += n;
        left -= n;
    }
}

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

media::TTerminateInfo failure(const QString &message)
{
    media::TTerminateInfo info;
    info.TaskIndex = 0;
    info.Failed = true;
    info.Message = message;
    return info;
}

} // namespace

int runTask(const QStringList &args, QTextStream &, QTextStream &err)
{
    if (!args.isEmpty()) {
        err << "stampel-cli task: takes no arguments; it reads its task from standard input\n";
        return 2;
    }
    // Dies with the parent; a Ctrl-C in the terminal is for the parent,
    // which stops this task by a line.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGINT, SIG_IGN);

    QByteArray first, rest;
    if (!readFirstLine(first, rest))
        return 1; // the parent went away before saying anything
    output::TaskOrder order;
    QString why;
    if (!output::taskOrderFromJson(first, order, &why)) {
        writeLine(output::endLine(failure(why)));
        return 1;
    }
    output::Design design;
    if (!output::parseTemplate(order.design, order.designFolder, QString(), design, &why)) {
        writeLine(output::endLine(failure(QStringLiteral("The design cannot be read: ") + why)));
        return 1;
    }
    output::EffectRenderer effects;
    // The libraries' chatter stays off standard error, as in the encoder.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);

    // For the tests, while converting the named input: a crash in the
    // picture hook, or a task thread that never returns from its first
    // progress report.
    auto named = [&](const char *variable) {
        const QString name = qEnvironmentVariable(variable);
        return !name.isEmpty() && QFileInfo(order.input.FileName).fileName() == name;
    };
    const bool crash = named("STAMPEL_TEST_CRASH_AT");
    const bool hang = named("STAMPEL_TEST_HANG_AT");
    auto misbehave = [crash] {
        if (crash) {
            // The plain crash, even where a checker of the build would
            // catch the signal and exit with a status instead.
            ::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        }
    };

    // The task runs as on the encoder's worker thread, but without the
    // encoder's probe and dry run: the parent did both at set-up, and the
    // set-up below checks everything again as it opens it.
    media::TranscodeTaskPlan plan;
    plan.inputs[0] = order.input;
    plan.inputCount = 1;
    if (!order.secondInput.isEmpty()) {
        plan.inputs[1].FileName = order.secondInput;
        plan.inputCount = 2;
    }
    plan.output = order.output;
    media::TranscodeControl control;
    control.niceValue = media::Encoder::NiceValue(order.priority);

    std::thread worker([&] {
        // Before any set-up: the codecs' threads inherit the value.
        if (!control.applyPriority())
            writeLine(output::priorityRefusedLine());
        media::Transcoder job(0, plan, &control, [&](int, QImage &frame, qint64 timeUs) {
            misbehave();
            output::renderRunFrame(design, effects, frame, timeUs);
        });
        job.setVideoAreaHook([&](int, QSize size, qint64 timeUs) {
            misbehave();
            return output::runFrameAreas(design, size, timeUs);
        });
        job.setOutputNamer(&output::nextFreeOutputName);
        media::TTerminateInfo info;
        info.TaskIndex = 0;
        QString error;
        if (!job.setup(false, &error)) {
            // Stopped while opening is no error.
            info.Failed = !control.stop;
            info.Message = info.Failed ? error : QString();
        } else {
            writeLine(output::createdLine(job.outputPath()));
            const media::TranscodeResult r = job.run(
                [hang](int64_t done, int64_t duration) {
                    writeLine(output::progressLine(done, duration));
                    while (hang)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                },
                order.progressIntervalMs);
            info.Finished = r.finished;
            info.Failed = r.failed;
            info.Message = r.message;
            info.OutputFile = r.outputFile;
        }
        writeLine(output::endLine(info));
        QMetaObject::invokeMethod(
            qApp, [failed = info.Failed] { QCoreApplication::exit(failed ? 1 : 0); }, Qt::QueuedConnection);
    });

    auto command = [&](const QByteArray &line) {
        if (line == "pause") {
            control.setPaused(true);
        } else if (line == "resume") {
            control.setPaused(false);
        } else if (line == "stop") {
            control.requestStop();
            control.setPaused(false);
        }
    };
    auto takeLines = [&] {
        for (qsizetype at = rest.indexOf('\n'); at >= 0; at = rest.indexOf('\n')) {
            command(rest.left(at));
            rest.remove(0, at + 1);
        }
    };
    takeLines(); // lines that came with the order (a run paused before this task began)
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            // The parent is gone: end as the whole program would have, the
            // output left under its working name.
            ::_exit(1);
        }
        rest.append(chunk, n);
        takeLines();
    });
    const int status = QCoreApplication::exec();
    worker.join();
    return status;
}

} // namespace cli
