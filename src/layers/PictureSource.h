#pragma once
// Reading picture watermarks: one frame of a picture file as the picture
// over white plus its alpha as a grey mask, with a process-wide cache of
// decoded frames.
//
// Every frame of a file is decoded once and kept while the file's size and
// modification time stay the same, so a looping animation reads nothing from
// disk per video frame. The cache holds at most kCacheBytes of frames over
// all files; a file whose frames do not fit is read on demand (an open reader
// is kept for it, so playing it forward decodes each frame once per loop).
//
// Pictures come from users and the gallery and are not trusted: a picture
// larger than kMaxSide in either direction, larger than kAllocationLimitMb
// once decoded, or with more than kMaxFrames frames, is refused with an error
// text, and Qt's image reader is held to the same allocation limit (set
// process-wide), so a hostile file cannot take the machine's memory.
//
// Threads: any; the cache is guarded by one mutex (decoding happens under it).
#include <QImage>
#include <QString>

#include <cstdint>

namespace layers {

struct PictureFrame {
    QImage picture;     // Format_RGB32: the frame composed over white
    QImage mask;        // Format_RGB32, same size: alpha as grey (white = opaque)
    int frameCount = 0; // images in the file (>= 1)
    int delayCs = 3;    // delay of this frame in hundredths of a second (>= 3)
};

class PictureSource {
public:
    enum class Result {
        Ok,
        Missing,       // no file name, or no such file
        Unreadable,    // not a picture Qt can read, or the frame does not decode
        TooLarge,      // wider or higher than kMaxSide
        TooManyFrames, // more than kMaxFrames images
    };

    static constexpr int kMaxSide = 16384;
    static constexpr int kMaxFrames = 1000;
    static constexpr qint64 kCacheBytes = qint64(256) << 20;
    static constexpr int kAllocationLimitMb = 256; // one decoded 32-bit image at most

    // Frame `index` (0-based) of the picture file `fileName`. On anything but
    // Ok, `out` is unchanged and `errorText` (optional) says why in words
    // meant for the user.
    static Result loadFrame(const QString &fileName, int index, PictureFrame *out,
                            QString *errorText = nullptr);

    // Forgets every cached frame. Any thread.
    static void clearCache();
    // Changes the cache's bound (kCacheBytes by default) for what is cached
    // from now on; for tests and tuning.
    static void setCacheLimit(qint64 bytes);
    // Bytes of decoded frames the cache holds now.
    static qint64 cachedBytes();
    // Frames decoded from disk since the program started (for checks that a
    // looping animation is not decoded again).
    static int64_t decodeCount();
};

} // namespace layers
