// One conversion through media::Encoder, for bench_encoder.sh:
//   bench_encoder_run INPUT OUTPUT "OPTIONS" [hook]
// With "hook" the picture hook is on and does nothing. Prints the wall time
// in seconds; exit status 0 when the task finished.
#include "media/Encoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT \"OPTIONS\" [hook]\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    media::Encoder enc;
    enc.setVideoInputHook([](int, QImage &, qint64) {});
    QElapsedTimer timer;
    timer.start();
    media::TInputOptions in;
    in.FileName = input;
    media::TOutputOptions out;
    out.FileName = output;
    out.Options = QString::fromLocal8Bit(argv[3]);
    out.VideoInputHook = argc > 4 && QByteArray(argv[4]) == "hook";
    const int task = enc.AddTask(input, in);
    if (task < 0 || enc.SetOutput(task, output, out) < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(enc.LastErrorText()));
        return 1;
    }
    bool ok = false;
    QObject::connect(&enc, &media::Encoder::OnTerminate, &app, [&](const media::TTerminateInfo &info) {
        if (info.TaskIndex >= 0) {
            ok = info.Finished;
            if (!info.Message.isEmpty())
                std::fprintf(stderr, "%s\n", qPrintable(info.Message));
        } else {
            app.quit();
        }
    });
    if (!enc.StartTask(1))
        return 1;
    app.exec();
    std::printf("%.3f\n", timer.elapsed() / 1000.0);
    return ok ? 0 : 1;
}
