#include "output/TaskChild.h"

#include "output/DesignVariables.h"
#include "output/EffectThreads.h"
#include "output/OutputName.h"
#include "output/RunFrame.h"
#include "output/WatermarkTemplate.h"
#include "media/Transcoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace output {

namespace {

void writeLine(int fd, const QByteArray &text)
{
    const QByteArray bytes = text + '\n';
    const char *at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // nobody reads any more: the end of the input says what to do
        at += n;
        left -= n;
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

int runTaskChild(const TaskOrder &order, int inFd, int outFd, QByteArray pending)
{
    Design design;
    QString why;
    if (!parseTemplate(order.design, order.designFolder, QString(), design, &why)) {
        writeLine(outFd, endLine(failure(QStringLiteral("The design cannot be read: ") + why)));
        return 1;
    }
    if (order.variables)
        setDesignVariables(design, &*order.variables);
    EffectRenderer effects;
    // The libraries' chatter stays off standard error, as in the encoder.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);

    // For the tests, while converting the named input: a crash in the
    // picture hook, or a task thread that never returns from its first
    // progress report or from saying that its input is read. Only in a test's process (STAMPEL_TESTING=1), so that
    // a stray variable in a user's environment cannot break a run.
    const bool testing = qEnvironmentVariable("STAMPEL_TESTING") == QLatin1String("1");
    auto named = [&](const char *variable) {
        const QString name = qEnvironmentVariable(variable);
        return testing && !name.isEmpty() && QFileInfo(order.input.FileName).fileName() == name;
    };
    const bool crash = named("STAMPEL_TEST_CRASH_AT");
    const bool hang = named("STAMPEL_TEST_HANG_AT");
    const bool hangAtInputEnd = named("STAMPEL_TEST_HANG_AT_INPUT_END");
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

    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) {
        writeLine(outFd, endLine(failure(QStringLiteral("Cannot start the task: ") + qt_error_string(errno))));
        return 1;
    }
    std::atomic<bool> failed = false;
    std::thread worker([&] {
        // Before any set-up: the codecs' threads inherit the value.
        if (!control.applyPriority())
            writeLine(outFd, priorityRefusedLine());
        media::Transcoder job(0, plan, &control, [&](int, QImage &frame, qint64 timeUs) {
            misbehave();
            renderRunFrame(design, effects, frame, timeUs);
        });
        job.setVideoAreaHook([&](int, QSize size, qint64 timeUs) {
            misbehave();
            return runFrameAreas(design, size, timeUs);
        });
        job.setOutputNamer([](const QString &taken) { return nextFreeOutputName(taken); });
        job.setInputEndHook([&] {
            writeLine(outFd, inputDoneLine());
            while (hangAtInputEnd)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        });
        media::TTerminateInfo info;
        info.TaskIndex = 0;
        QString error;
        if (!job.setup(false, &error)) {
            // Stopped while opening is no error.
            info.Failed = !control.stop;
            info.Message = info.Failed ? error : QString();
        } else {
            writeLine(outFd, createdLine(job.outputPath()));
            const media::TranscodeResult r = job.run(
                [&](int64_t doneUs, int64_t duration) {
                    writeLine(outFd, progressLine(doneUs, duration));
                    while (hang)
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                },
                order.progressIntervalMs);
            info.Finished = r.finished;
            info.Failed = r.failed;
            info.Partial = r.partial;
            info.Message = r.message;
            info.OutputFile = r.outputFile;
        }
        writeLine(outFd, endLine(info));
        failed = info.Failed;
        const char end = 1;
        while (::write(done[1], &end, 1) < 0 && errno == EINTR) {
        }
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
        for (qsizetype at = pending.indexOf('\n'); at >= 0; at = pending.indexOf('\n')) {
            command(pending.left(at));
            pending.remove(0, at + 1);
        }
    };
    takeLines(); // lines that came with the order (a run paused before this task began)
    for (;;) {
        pollfd fds[2] = {{inFd, POLLIN, 0}, {done[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0) {
            // The end line is out and the output closed under its name: the
            // process ends here. Tearing the codecs down (an encoder joins
            // its threads, which finish the pictures they hold) would only
            // keep the parent waiting, a second and more at 4K on a busy
            // machine, for memory the system frees anyway.
            ::_exit(failed.load() ? 1 : 0);
        }
        if (fds[0].revents == 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(inFd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // The parent is gone: end as the whole program would have, the
            // output left under its working name.
            ::_exit(1);
        }
        pending.append(chunk, n);
        takeLines();
    }
    worker.join();
    ::close(done[0]);
    ::close(done[1]);
    return failed ? 1 : 0;
}

int runTaskChildReadingOrder(int inFd, int outFd)
{
    // `convert --threads N` of the program whose run this task is: a
    // started or helper-forked child has only the variable.
    if (const int threads = qEnvironmentVariableIntValue("STAMPEL_EFFECT_THREADS"); threads > 0)
        setEffectThreads(threads);
    // The order comes first; what follows its line end is steering input.
    QByteArray rest;
    char chunk[65536];
    for (;;) {
        const qsizetype at = rest.indexOf('\n');
        if (at >= 0) {
            const QByteArray line = rest.left(at);
            rest.remove(0, at + 1);
            return runTaskChild(line, inFd, outFd, std::move(rest));
        }
        const ssize_t n = ::read(inFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        rest.append(chunk, n);
    }
}

int runTaskChild(const QByteArray &orderLine, int inFd, int outFd, QByteArray pending)
{
    TaskOrder order;
    QString why;
    if (!taskOrderFromJson(orderLine, order, &why)) {
        writeLine(outFd, endLine(failure(why)));
        return 1;
    }
    return runTaskChild(order, inFd, outFd, std::move(pending));
}

} // namespace output
