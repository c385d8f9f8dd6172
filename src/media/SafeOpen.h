#pragma once
// The one way in for media files we did not make: the decoder (probing, the
// video information, the editors' sample pictures, the old-film overlay) and
// the transcoder's inputs all open through openUntrustedInput().
//
// What it guarantees, whoever the caller:
//  - regular local files only: a device, a FIFO, a socket or a folder is
//    refused before anything reads it, and a name that looks like a URL is
//    either a local file of that name or nothing ("file:" is put in front);
//  - the "file" protocol only, and no demuxer may open any file but the one
//    named (our io_open guard), so a playlist or reference file cannot make
//    us read other files or reach the network; demuxers that read lists of
//    other files through contexts of their own (concat, HLS, DASH, ...) are
//    left out of the format whitelist, and a file that looks like one is
//    refused with a plain message;
//  - bounded probing: at most kMaxProbeBytes read and kMaxAnalyzeUs analysed
//    (a caller may ask for less), at most kMaxStreams streams;
//  - no video stream larger than kMaxPictureSide on a side or kMaxPixels in
//    all;
//  - an interrupt callback on every blocking call: the caller's abort flag
//    ends it at once, and a call that runs longer than the caller's time
//    limit is ended too.
//
// Threads: opening runs on the caller's thread. An UntrustedInput belongs to
// one thread at a time; only its abort flag may be set from another.
#include "media/AvHolders.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace media {

inline constexpr int64_t kMaxProbeBytes = 10 * 1000 * 1000;
inline constexpr int64_t kMaxAnalyzeUs = 10 * 1000 * 1000;
inline constexpr int kMaxStreams = 100;
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPixels = int64_t(8192) * 8192;
// A single blocking call taking longer than this is interrupted, unless the
// caller asks for a shorter limit.
inline constexpr int64_t kMaxBlockingReadUs = 30 * 1000 * 1000;

// State behind an input's interrupt callback. The owner of the input calls
// begin() before a blocking call on it and end() after; `abort` may be set
// from any thread and ends the running call at once.
struct InterruptState {
    std::atomic<bool> *abort = nullptr;
    int64_t limitUs = kMaxBlockingReadUs;
    std::atomic<int64_t> opStartUs{0}; // av_gettime_relative() of the current call, 0: none

    void begin();
    void end() { opStartUs = 0; }
    // The running call has taken longer than limitUs.
    bool expired() const;
    // The callback's answer: abort set, or expired().
    bool shouldStop() const;
};

struct SafeOpenRequest {
    QString format; // forced demuxer short name; empty: detect from the content
    // Demuxer options; one the demuxer does not know is an error.
    std::vector<std::pair<QString, QString>> demuxerOptions;
    // Budgets of the first look, capped at kMaxProbeBytes and kMaxAnalyzeUs.
    int64_t probeBytes = kMaxProbeBytes;
    int64_t analyzeUs = kMaxAnalyzeUs;
    // Decode the analysis pictures on one thread (quicker for many short
    // looks, such as probing a folder of files).
    bool singleThreadAnalysis = false;
    std::atomic<bool> *abort = nullptr;       // may be set from any thread
    int64_t callLimitUs = kMaxBlockingReadUs; // capped at kMaxBlockingReadUs
};

// An opened input. `fmt` is the demuxer context; interrupt() is the state its
// callback reads (wrap each blocking call in begin()/end()).
struct InputGuard;
struct UntrustedInput {
    std::shared_ptr<InputGuard> guard; // declared first: outlives `fmt`
    AVFormatInputPtr fmt;

    UntrustedInput();
    ~UntrustedInput();
    UntrustedInput(UntrustedInput &&) noexcept;
    UntrustedInput &operator=(UntrustedInput &&) noexcept;

    bool isOpen() const { return fmt != nullptr; }
    // Only while open.
    InterruptState &interrupt() const;
    void reset();
};

// Opens `path` under the guarantees above. On failure returns false and sets
// `error` to a message such as "Cannot open 'x.avi': Invalid data found when
// processing input" (`out` is left closed).
bool openUntrustedInput(const QString &path, const SafeOpenRequest &request, UntrustedInput &out,
                        QString *error);

// Text of an FFmpeg error code.
QString avErrorText(int code);

} // namespace media
