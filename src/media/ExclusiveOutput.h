#pragma once
// The transcoder's output file, created exclusively. Inputs are opened
// through SafeOpen.h. Used on the encoder's threads.
#include "media/AvHolders.h"
#include "media/SafeOpen.h"

#include <QString>

#include <cstdint>

namespace media {

// An output file created with O_EXCL and written through our own AVIOContext,
// so an existing file is never opened for writing.
class ExclusiveOutput {
public:
    ExclusiveOutput() = default;
    ~ExclusiveOutput();
    ExclusiveOutput(const ExclusiveOutput &) = delete;
    ExclusiveOutput &operator=(const ExclusiveOutput &) = delete;

    // Creates the file; fails when it exists or cannot be created.
    bool create(const QString &path, QString *error);
    AVIOContext *io() const { return m_io; }
    // Flushes and closes; false when a write failed (message in `error`).
    bool close(QString *error);
    // Closes (if open) and deletes the file we created.
    void discard();

private:
    static int writePacket(void *opaque, uint8_t *buf, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    int m_fd = -1;
    AVIOContext *m_io = nullptr;
    QString m_createdPath;
    int m_errno = 0;
};

} // namespace media
