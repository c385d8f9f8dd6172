/*
 * Writes one output through an AVIOContext whose callbacks go straight to a file descriptor, and
 * controls which name the file carries. The order is create, then writing through io(), then
 * either finish or discard; the destructor discards whatever was not finished. The working path
 * doubles as the mark of ownership: while it is set, discard deletes that file, and finish clears
 * it once the rename has succeeded. The free functions convert between final, working and
 * incomplete names and find working files without a lock.
 */
#include "media/ExclusiveOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

const QLatin1String kPartialSuffix(".stampel-partial");

QString errnoText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// Uses lstat so that a symbolic link counts as taken even when its target is gone. An lstat that
// fails for whatever reason counts as free; the exclusive open and the rename still decide.
bool pathTaken(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// "/v/clip.mp4" becomes "/v/.clip.mp4.stampel-partial". Staying in the same folder lets finish
// rename the file instead of copying it. finalOutputPath and the scan in unfinishedOutputsIn rely
// on this exact form.
QString partialOutputPath(const QString &finalPath)
{
    const QFileInfo info(finalPath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + kPartialSuffix);
}

QString incompleteOutputPath(const QString &finalPath, int attempt)
{
    const QFileInfo info(finalPath);
    const QString suffix = info.suffix();
    const QString name = info.fileName();
    // Only the last extension is split off, with its dot: "a.tar.gz" at attempt 2 gives
    // "a.tar-incomplete-2.gz", and "clip" without an extension gives "clip-incomplete".
    const QString base = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    QString incomplete = base + QStringLiteral("-incomplete");
    if (attempt > 1)
        incomplete += QLatin1Char('-') + QString::number(attempt);
    if (!suffix.isEmpty())
        incomplete += QLatin1Char('.') + suffix;
    return info.dir().filePath(incomplete);
}

QString finalOutputPath(const QString &partialPath)
{
    const QFileInfo info(partialPath);
    const QString name = info.fileName();
    // The length test demands at least one character between the leading dot and the suffix, so
    // "..stampel-partial" is refused and ".a.stampel-partial" yields "a".
    if (name.size() <= 1 + kPartialSuffix.size() || !name.startsWith(QLatin1Char('.'))
        || !name.endsWith(kPartialSuffix))
        return QString();
    return info.dir().filePath(name.mid(1, name.size() - 1 - kPartialSuffix.size()));
}

QStringList unfinishedOutputsIn(const QString &folder)
{
    QStringList found;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral(".*") + kPartialSuffix},
                                            QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (finalOutputPath(path).isEmpty())
            continue;
        // O_NONBLOCK keeps a FIFO of that name from blocking the scan, and O_NOFOLLOW makes a
        // symbolic link fail to open. The lock tried next is a shared one, so two scans at once do
        // not take each other for a running task; closing the descriptor releases it.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            found << path; // cannot tell: better named than hidden
            continue;
        }
        // A running task holds its file locked.
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (!held)
            found << path;
    }
    return found;
}

int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    // Only these three errors mean that the flag or the call is not supported. Others, EEXIST
    // among them, are real answers and go back to the caller.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    // A file system without the flag: a hard link never replaces either.
    if (::link(a.constData(), b.constData()) != 0)
        return errno;
    ::unlink(a.constData());
    return 0;
}

ExclusiveOutput::~ExclusiveOutput() { discard(); }

bool ExclusiveOutput::create(const QString &finalPath, QString *error)
{
    m_nameTaken = false;
    const QString partial = partialOutputPath(finalPath);
    // An early answer only: the name can still be taken while the task writes, which finish
    // handles when it renames.
    if (pathTaken(finalPath)) {
        m_nameTaken = true;
        if (error)
            *error = QStringLiteral("The output file '%1' already exists").arg(finalPath);
        return false;
    }
    const QByteArray native = QFile::encodeName(partial);
    // O_EXCL makes the check and the creation one step, so of two runs wanting the same working
    // name just one gets it.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int err = errno;
        m_nameTaken = err == EEXIST;
        if (error) {
            if (err == EEXIST)
                *error =
                    QStringLiteral("The output file '%1' is being written by another run").arg(finalPath);
            else
                *error = QStringLiteral("Cannot create '%1': %2").arg(finalPath, errnoText(err));
        }
        return false;
    }
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    // The paths are stored only after the open succeeded. Stored earlier, a failed create would
    // let discard delete the working file of another run.
    m_finalPath = finalPath;
    m_partialPath = partial;
    m_errno = 0;
    constexpr int bufferSize = 256 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    m_io = buffer ? avio_alloc_context(buffer, bufferSize, 1, this, nullptr, writePacket, seek) : nullptr;
    if (!m_io) {
        // No context took the buffer over, so it is freed here; av_free accepts null when the
        // buffer itself could not be allocated.
        av_free(buffer);
        if (error)
            *error = QStringLiteral("Cannot create '%1': out of memory").arg(finalPath);
        discard();
        return false;
    }
    return true;
}

// write may accept fewer bytes than asked, so the loop goes on from where it ended: 4096 of 10000
// written leaves 5904 for the next pass. An interrupted call is repeated. Other errors are kept in
// m_errno so that flush can report the system's own reason.
int ExclusiveOutput::writePacket(void *opaque, uint8_t *buf, int size)
{
    auto *self = static_cast<ExclusiveOutput *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->m_fd, buf + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            self->m_errno = errno;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return size;
}

int64_t ExclusiveOutput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<ExclusiveOutput *>(opaque);
    // AVSEEK_SIZE asks for the file's size and must not move the write position. AVSEEK_FORCE is
    // masked out below because lseek does not know it.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (fstat(self->m_fd, &st) < 0)
            return AVERROR(errno);
        return st.st_size;
    }
    const off_t r = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

bool ExclusiveOutput::flush(QString *error)
{
    if (!m_io)
        return m_fd >= 0;
    // Pushes the buffered bytes through writePacket, so m_errno has to be looked at after this
    // call. An EINVAL from the sync is let pass, as it means the file does not support syncing.
    avio_flush(m_io);
    // On disk before it gets its final name, so that a final name never
    // stands for a file the power cut short.
    if (!m_errno && m_io->error >= 0 && ::fdatasync(m_fd) != 0 && errno != EINVAL)
        m_errno = errno;
    if (m_io->error < 0 || m_errno) {
        if (error)
            *error = QStringLiteral("Cannot write '%1': %2")
                         .arg(m_finalPath, m_errno ? errnoText(m_errno) : avErrorText(m_io->error));
        return false;
    }
    return true;
}

void ExclusiveOutput::closeFile()
{
    if (m_io) {
        // avio_context_free does not free the buffer. It is taken from the context because the
        // library may have replaced the one allocated in create.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ExclusiveOutput::finish(const Namer &namer, QString *error, bool incomplete)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("No output file is open");
        return false;
    }
    if (!flush(error)) {
        discard();
        return false;
    }
    // Renamed while still open and locked: a scan for leftovers never takes
    // it for one. A few hundred names at most, then give up.
    QString name = incomplete ? incompleteOutputPath(m_finalPath) : m_finalPath;
    // Starts as "taken", so an empty name that ends the loop before a rename succeeds is treated
    // as a failure.
    int err = EEXIST;
    for (int attempt = 1; attempt <= 1000 && !name.isEmpty(); ++attempt) {
        err = renameNoReplace(m_partialPath, name);
        // Only a taken name is worth another try, and only if there is a source of further names:
        // the namer, or the counter for incomplete files. "clip-incomplete.mp4" is followed by
        // "clip-incomplete-2.mp4".
        if (err != EEXIST || (!namer && !incomplete))
            break;
        name = incomplete ? incompleteOutputPath(m_finalPath, attempt + 1) : namer(name);
    }
    if (err != 0) {
        if (error)
            *error = err == EEXIST ? QStringLiteral("The output file '%1' already exists").arg(name)
                                   : QStringLiteral("Cannot name '%1': %2").arg(name, errnoText(err));
        discard();
        return false;
    }
    m_finalPath = name;
    // From here on discard and the destructor have nothing to delete, so the finished file stays.
    m_partialPath.clear();
    // close can report a write error that came late. EINTR is not counted as one, since on Linux
    // the descriptor is closed by then anyway.
    if (::close(m_fd) != 0 && errno != EINTR) {
        const int e = errno;
        // Cleared before closeFile, which would otherwise close the same number again, possibly
        // one that another thread has been given since.
        m_fd = -1;
        if (error)
            *error = QStringLiteral("Cannot write '%1': %2").arg(m_finalPath, errnoText(e));
        // The name was given to a file whose last write failed: take it back.
        ::unlink(QFile::encodeName(m_finalPath).constData());
        closeFile();
        return false;
    }
    m_fd = -1;
    closeFile();
    return true;
}

// Can be called repeatedly: closeFile resets what it releases, and the empty path stops a second
// unlink.
void ExclusiveOutput::discard()
{
    closeFile();
    if (!m_partialPath.isEmpty())
        ::unlink(QFile::encodeName(m_partialPath).constData());
    m_partialPath.clear();
}

} // namespace media
