#include "TestMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace testmedia {

QString tempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + "/stampel-test-XXXXXX");
    return dir.path();
}

bool runFfmpeg(const QStringList &args, QString *errors)
{
    QProcess p;
    QStringList all{"-y", "-hide_banner", "-loglevel", "error", "-nostdin"};
    all += args;
    p.start("ffmpeg", all);
    if (!p.waitForFinished(120000))
        return false;
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString runFfprobe(const QStringList &args)
{
    QProcess p;
    p.start("ffprobe", QStringList{"-hide_banner", "-loglevel", "error"} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString makeClip(const QString &name, double seconds, int width, int height,
                 bool withAudio, const QStringList &codecArgs, int fps)
{
    const QString path = tempDir() + "/" + name;
    if (QFile::exists(path))
        return path;
    QStringList args{"-f", "lavfi", "-i",
                     QString("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(width).arg(height).arg(fps).arg(seconds)};
    if (withAudio)
        args += {"-f", "lavfi", "-i",
                 QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
    args += codecArgs;
    args += {"-t", QString::number(seconds), path};
    QString err;
    if (!runFfmpeg(args, &err)) {
        qWarning("makeClip %s failed: %s", qPrintable(name), qPrintable(err));
        return {};
    }
    return path;
}

} // namespace testmedia
