#include "media/ExclusiveOutput.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

ExclusiveOutput::~ExclusiveOutput()
{
    QString ignored;
    close(&ignored);
}

bool ExclusiveOutput::create(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int err = errno;
        if (error) {
            if (err == EEXIST)
                *error = QStringLiteral("The output file '%1' already exists").arg(path);
            else
                *error =
                    QStringLiteral("Cannot create '%1': %2").arg(path, QString::fromLocal8Bit(strerror(err)));
        }
        return false;
    }
    m_createdPath = path;
    constexpr int bufferSize = 256 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    m_io = buffer ? avio_alloc_context(buffer, bufferSize, 1, this, nullptr, writePacket, seek) : nullptr;
    if (!m_io) {
        av_free(buffer);
        if (error)
            *error = QStringLiteral("Cannot create '%1': out of memory").arg(path);
        discard();
        return false;
    }
    return true;
}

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
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (fstat(self->m_fd, &st) < 0)
            return AVERROR(errno);
        return st.st_size;
    }
    const off_t r = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

bool ExclusiveOutput::close(QString *error)
{
    bool ok = true;
    if (m_io) {
        avio_flush(m_io);
        if (m_io->error < 0 || m_errno) {
            ok = false;
            if (error)
                *error = QStringLiteral("Cannot write '%1': %2")
                             .arg(m_createdPath, m_errno ? QString::fromLocal8Bit(strerror(m_errno))
                                                         : avErrorText(m_io->error));
        }
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) {
        if (::close(m_fd) < 0 && ok) {
            ok = false;
            if (error)
                *error = QStringLiteral("Cannot write '%1': %2")
                             .arg(m_createdPath, QString::fromLocal8Bit(strerror(errno)));
        }
        m_fd = -1;
    }
    return ok;
}

void ExclusiveOutput::discard()
{
    QString ignored;
    close(&ignored);
    if (!m_createdPath.isEmpty())
        ::unlink(QFile::encodeName(m_createdPath).constData());
    m_createdPath.clear();
}

} // namespace media
