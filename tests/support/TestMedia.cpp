#include "TestMedia.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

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

// Clips are made once per build, not once per test: ctest runs every test in
// a process of its own, so a per-process folder alone would make the same
// clip dozens of times. The cache is keyed by the whole ffmpeg command; a clip
// is written under a temporary name and renamed into place, so parallel tests
// never see half a file. Each test gets its own copy in tempDir(), free to
// write beside it.
static QString clipCacheDir()
{
    QString dir = qEnvironmentVariable("STAMPEL_CLIP_CACHE");
#ifdef STAMPEL_CLIP_CACHE_DEFAULT
    if (dir.isEmpty()) // test programs with an entry point of their own
        dir = QStringLiteral(STAMPEL_CLIP_CACHE_DEFAULT);
#endif
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {};
    return dir;
}

QString makeClip(const QString &name, double seconds, int width, int height, bool withAudio,
                 const QStringList &codecArgs, int fps)
{
    const QString path = tempDir() + "/" + name;
    if (QFile::exists(path))
        return path;
    QStringList args{
        "-f", "lavfi", "-i",
        QString("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(seconds)};
    if (withAudio)
        args +=
            {"-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
    args += codecArgs;
    args += {"-t", QString::number(seconds)};

    const QString cache = clipCacheDir();
    if (cache.isEmpty()) {
        QString err;
        if (!runFfmpeg(args + QStringList{path}, &err)) {
            qWarning("makeClip %s failed: %s", qPrintable(name), qPrintable(err));
            return {};
        }
        return path;
    }

    const QByteArray key =
        QCryptographicHash::hash((name + '\x1f' + args.join('\x1f')).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    const QString cached = cache + "/" + QString::fromLatin1(key) + "-" + name;
    if (!QFile::exists(cached)) {
        // The extension stays last: it picks the container.
        const QString partial =
            cache + QString("/.part%1-").arg(getpid()) + QString::fromLatin1(key) + "-" + name;
        QString err;
        if (!runFfmpeg(args + QStringList{partial}, &err)) {
            QFile::remove(partial);
            qWarning("makeClip %s failed: %s", qPrintable(name), qPrintable(err));
            return {};
        }
        // rename(2) replaces atomically if another test won the race.
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(cached).constData()) != 0) {
            QFile::remove(partial);
            if (!QFile::exists(cached))
                return {};
        }
    }
    if (!QFile::copy(cached, path))
        return {};
    return path;
}

} // namespace testmedia
