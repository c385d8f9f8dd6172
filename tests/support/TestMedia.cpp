#include "TestMedia.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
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
    // No time limit: making a clip on a loaded machine takes what it takes,
    // and CTest's own time-out catches a hang.
    if (!p.waitForFinished(-1))
        return false;
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString runFfprobe(const QStringList &args)
{
    QProcess p;
    p.start("ffprobe", QStringList{"-hide_banner", "-loglevel", "error"} + args);
    p.waitForFinished(-1);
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

// Made straight into tempDir(): their arguments differ from makeClip's.
static QString makeFiltered(const QString &name, const QString &filter, const QStringList &codecArgs)
{
    const QString path = tempDir() + "/" + name;
    if (QFile::exists(path))
        return path;
    QString errors;
    if (!runFfmpeg(QStringList{"-f", "lavfi", "-i", filter} + codecArgs + QStringList{path}, &errors)) {
        qWarning("%s failed: %s", qPrintable(name), qPrintable(errors));
        return {};
    }
    return path;
}

QString numberedClip(const QString &name, const QStringList &extra, int width, int height)
{
    return makeFiltered(
        name,
        QString("nullsrc=s=%1x%2:r=25:d=3,format=yuv420p,geq=lum='N*3':cb=128:cr=128").arg(width).arg(height),
        QStringList{"-c:v", "mpeg4", "-q:v", "1", "-g", "25"} + extra);
}

int shownNumber(const QImage &picture)
{
    const int grey = qGray(picture.pixel(picture.width() / 2, picture.height() / 2));
    return int(std::lround((grey * 219.0 / 255.0 + 16.0) / 3.0));
}

QString blackToWhiteClip(const QString &name, const QStringList &extra)
{
    return makeFiltered(name, "color=c=black:s=160x120:r=25:d=5,geq=lum='if(gte(T\\,0.5)\\,235\\,16)':cb=128:cr=128",
                        QStringList{"-c:v", "libx264", "-g", "250"} + extra);
}

bool spoilMiddle(const QString &clean, const QString &damaged)
{
    QFile::remove(damaged);
    if (!QFile::copy(clean, damaged))
        return false;
    QFile f(damaged);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    for (qint64 at = size / 4; at < size * 3 / 4; at += 9000) {
        f.seek(at + 4); // keep the packet's sync byte, spoil its payload
        f.write(QByteArray(180, char(0x5a)));
    }
    return true;
}

double meanGrey(const QImage &picture)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4, ++n)
            sum += qGray(picture.pixel(x, y));
    return n ? sum / n : 0;
}

} // namespace testmedia
