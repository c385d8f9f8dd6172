/*
 * Writes a constant, all but silent stereo track as an uncompressed WAV file, and makes and clears
 * the locked temporary folders of a run. MakeSilentTrack turns a length into sample frames, takes
 * the header from SilentTrackHeader and streams the samples through a QSaveFile, so the target
 * name appears only once everything is written. SilentFolder first sweeps leftovers with
 * ClearStaleSilentFolders, then creates its own folder and locks a file inside it. That lock is
 * what a later sweep tests to tell a live folder from an abandoned one.
 */
#include "media/Encoder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

namespace media {

namespace {
// Appends the lowest byte first, as RIFF wants: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
void putLe(QByteArray &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
} // namespace

QByteArray SilentTrackHeader(uint64_t sampleFrames)
{
    const uint64_t dataBytes = sampleFrames * kChannels * kBytesPerSample;
    // A plain RIFF header counts in 32 bits; longer tracks (about 6.8 hours
    // and up) are written as RF64, whose "ds64" chunk holds the real sizes.
    const bool rf64 = dataBytes > 0xffffffffull - 36;
    QByteArray header;
    header.append(rf64 ? "RF64" : "RIFF");
    // The RIFF size leaves out the tag and itself, so it is 36 header bytes plus the data: one
    // second has 44100 * 4 = 176400 data bytes and gives 176436. RF64 stores all ones here, which
    // sends the reader to "ds64".
    putLe(header, rf64 ? 0xffffffffull : 36 + dataBytes, 4);
    header.append("WAVE");
    if (rf64) {
        header.append("ds64");
        // Three 8-byte sizes and the 4-byte table count below make 28.
        putLe(header, 28, 4);
        putLe(header, 4 + (8 + 28) + (8 + 16) + 8 + dataBytes, 8); // RIFF size
        putLe(header, dataBytes, 8);
        putLe(header, sampleFrames, 8);
        putLe(header, 0, 4); // no table
    }
    header.append("fmt ");
    putLe(header, 16, 4); // fmt chunk size
    putLe(header, 1, 2);  // PCM
    putLe(header, kChannels, 2);
    putLe(header, kRate, 4);
    putLe(header, kRate * kChannels * kBytesPerSample, 4); // byte rate
    putLe(header, kChannels * kBytesPerSample, 2);         // block align
    putLe(header, 8 * kBytesPerSample, 2);                 // bits per sample
    header.append("data");
    putLe(header, rf64 ? 0xffffffffull : dataBytes, 4);
    return header;
}

bool MakeSilentTrack(const QString &path, double seconds, QString *error)
{
    // NaN and infinity have no meaningful llround() result, so they are refused before the
    // conversion. Zero is allowed and gives a file of just the 44 header bytes.
    if (!std::isfinite(seconds) || seconds < 0) {
        if (error)
            *error = QStringLiteral("Invalid silent track length %1 s").arg(seconds);
        return false;
    }
    const uint64_t frames = uint64_t(std::llround(seconds * kRate));
    const uint64_t dataBytes = frames * kChannels * kBytesPerSample;
    const QByteArray header = SilentTrackHeader(frames);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create '%1': %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(header) != header.size()) {
        if (error)
            *error = QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    // Every sample of every channel is the signed 16-bit value 1 (bytes 01 00).
    std::vector<char> block(64 * 1024);
    for (size_t i = 0; i < block.size(); i += 2) {
        block[i] = 1;
        block[i + 1] = 0;
    }
    uint64_t left = dataBytes;
    while (left > 0) {
        const qint64 n = qint64(std::min<uint64_t>(left, block.size()));
        if (file.write(block.data(), n) != n)
            break;
        left -= uint64_t(n);
    }
    // A short write leaves the loop with bytes left, so commit() is not reached and QSaveFile
    // drops its temporary file; an older file at the path stays as it was.
    if (left > 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

namespace {
const QLatin1String kLockName(".lock");
const QLatin1String kFolderPattern("silent-XXXXXX");
} // namespace

struct SilentFolder::Private {
    // Declared before the lock and so destroyed after it: the lock file is released before the
    // folder around it is removed.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QLockFile> lock;
};

SilentFolder::SilentFolder(const QString &workFolder) : d(std::make_unique<Private>())
{
    ClearStaleSilentFolders(workFolder);
    d->dir = std::make_unique<QTemporaryDir>(QDir(workFolder).filePath(kFolderPattern));
    if (d->dir->isValid()) {
        d->lock = std::make_unique<QLockFile>(QDir(d->dir->path()).filePath(kLockName));
        d->lock->setStaleLockTime(0); // held for as long as the run lasts
        d->lock->tryLock(0);
    }
}

SilentFolder::~SilentFolder()
{
    if (d->lock)
        d->lock->unlock();
}

bool SilentFolder::isValid() const { return d->dir->isValid(); }
QString SilentFolder::path() const { return d->dir->path(); }
QString SilentFolder::errorString() const { return d->dir->errorString(); }

int ClearStaleSilentFolders(const QString &workFolder)
{
    const QDir work(workFolder);
    if (workFolder.isEmpty() || !work.exists())
        return 0;
    int removed = 0;
    // The six wildcards stand for the six characters QTemporaryDir puts in place of the X's in
    // kFolderPattern.
    const QFileInfoList folders = work.entryInfoList({QStringLiteral("silent-??????")},
                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink())
            continue;
        const QString lockPath = QDir(folder.absoluteFilePath()).filePath(kLockName);
        bool stale = false;
        if (QFileInfo::exists(lockPath)) {
            // Taken only when the process that held it is gone.
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);
            if (lock.tryLock(0)) {
                stale = true;
                // The lock was only a test; unlocking also deletes the lock file, so nothing is
                // held open inside the folder when it is removed.
                lock.unlock();
            }
        } else {
            // A run makes its lock right after its folder; one without, and
            // not brand new, belongs to no run.
            stale = folder.lastModified().secsTo(QDateTime::currentDateTime()) > 60;
        }
        if (stale && QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace media
