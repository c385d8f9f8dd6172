// stampel-cli task: runs one conversion task for a run in another process
// (see output/TaskProcess.h for the lines it reads and writes). Not meant to
// be typed: the run starts it, one per video, and steers it.
#include "OutputCommands.h"

#include "output/ConversionRun.h"
#include "output/TaskProcess.h"
#include "output/WatermarkTemplate.h"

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

    // For the tests: a crash, or a hook that never returns, while
    // converting the named input.
    auto named = [&](const char *variable) {
        const QString name = qEnvironmentVariable(variable);
        return !name.isEmpty() && QFileInfo(order.input.FileName).fileName() == name;
    };
    const bool crash = named("STAMPEL_TEST_CRASH_AT");
    const bool hang = named("STAMPEL_TEST_HANG_AT");
    auto misbehave = [crash, hang] {
        if (crash)
            ::raise(SIGSEGV);
        while (hang)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    };

    media::Encoder encoder;
    encoder.setOutputNamer(&output::nextFreeOutputName);
    encoder.setVideoInputHook([&](int, QImage &frame, qint64 timeUs) {
        misbehave();
        output::renderRunFrame(design, effects, frame, timeUs);
    });
    encoder.setVideoAreaHook([&](int, QSize size, qint64 timeUs) {
        misbehave();
        return output::runFrameArea(design, size, timeUs);
    });
    encoder.setThreadPriority(order.priority);
    encoder.setProgressInterval(order.progressIntervalMs);

    if (encoder.AddTask(order.input.FileName, order.input) < 0) {
        writeLine(output::endLine(failure(QLatin1String(output::kFileOpenError) + encoder.LastErrorText())));
        return 1;
    }
    if (!order.secondInput.isEmpty()) {
        media::TInputOptions second;
        second.FileName = order.secondInput;
        if (encoder.AddInput(0, order.secondInput, second) < 0) {
            writeLine(
                output::endLine(failure(QLatin1String(output::kCannotConvert) + encoder.LastErrorText())));
            return 1;
        }
    }
    if (encoder.SetOutput(0, order.output.FileName, order.output) < 0) {
        writeLine(output::endLine(failure(QLatin1String(output::kCannotRun) + encoder.LastErrorText())));
        return 1;
    }

    int status = 0;
    QObject::connect(&encoder, &media::Encoder::OnProgress, [](int, qint64 done, qint64 duration) {
        writeLine(output::progressLine(done, duration));
    });
    QObject::connect(&encoder, &media::Encoder::OnOutputCreated,
                     [](int, const QString &name) { writeLine(output::createdLine(name)); });
    QObject::connect(&encoder, &media::Encoder::OnPriorityRefused,
                     [] { writeLine(output::priorityRefusedLine()); });
    QObject::connect(&encoder, &media::Encoder::OnTerminate, [&](const media::TTerminateInfo &info) {
        if (info.TaskIndex >= 0) {
            writeLine(output::endLine(info));
            status = info.Failed ? 1 : 0;
        } else {
            QCoreApplication::exit(status);
        }
    });

    auto command = [&](const QByteArray &line) {
        if (line == "pause")
            encoder.Pause();
        else if (line == "resume")
            encoder.Resume();
        else if (line == "stop")
            encoder.Stop(false);
    };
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
        for (qsizetype at = rest.indexOf('\n'); at >= 0; at = rest.indexOf('\n')) {
            command(rest.left(at));
            rest.remove(0, at + 1);
        }
    });
    if (!encoder.StartTask(1)) {
        writeLine(output::endLine(failure(QLatin1String(output::kCannotRun) + encoder.LastErrorText())));
        return 1;
    }
    // Lines that came with the order (a run paused before this task began).
    for (qsizetype at = rest.indexOf('\n'); at >= 0; at = rest.indexOf('\n')) {
        command(rest.left(at));
        rest.remove(0, at + 1);
    }
    return QCoreApplication::exec();
}

} // namespace cli
