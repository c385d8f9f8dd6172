#pragma once
// File access of the transcoder: inputs are untrusted, outputs are created
// exclusively. Used on the encoder's threads.
#include "media/AvHolders.h"

#include <QString>

#include <atomic>
#include <memory>
#include <cstdint>
#include <vector>

namespace media {

struct InputSettings;

// Bounds on what one input may make us do.
inline constexpr int64_t kMaxProbeBytes = 10 * 1000 * 1000;
inline constexpr int64_t kMaxAnalyzeUs = 10 * 1000 * 1000;
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPixels = int64_t(8192) * 8192;
// A single blocking read taking longer than this is interrupted.
inline constexpr int64_t kMaxBlockingReadUs = 30 * 1000 * 1000;

// State behind an input's interrupt callback. `abort` ends any blocking call
// at once; a call that started longer than kMaxBlockingReadUs ago is ended too.
struct InterruptState {
    std::atomic<bool> *abort = nullptr;
    std::atomic<int64_t> opStartUs{0};   // av_gettime_relative() of the current call, 0: none
    void begin();
    void end() { opStartUs = 0; }
};

// Opens a local file as a demuxer input: only the "file" protocol, no demuxer
// may open any other file (playlists, references), bounded probing, the
// interrupt callback installed, picture sizes checked. On failure returns
// false with a message such as "Cannot open 'x.avi': Invalid data found when
// processing input".
struct InputGuard;
struct UntrustedInput {
    std::shared_ptr<InputGuard> guard;  // declared first: outlives `fmt`
    AVFormatInputPtr fmt;
    UntrustedInput();
    ~UntrustedInput();
    UntrustedInput(UntrustedInput &&) noexcept;
    UntrustedInput &operator=(UntrustedInput &&) noexcept;
};
bool openUntrustedInput(const QString &path, const InputSettings &settings,
                        InterruptState *interrupt, UntrustedInput &out, QString *error);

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

// Text of an FFmpeg error code.
QString avErrorText(int code);

} // namespace media
