#pragma once
// Decoder: reads the pictures of one media file, one after another, and
// describes the file (container and stream facts, an information text).
//
// Used by probing (the video list), the video information window, the
// watermark editors (sample pictures) and the old-film effect (overlay
// video). One instance holds at most one file; it is not thread-safe, but
// separate instances may be used on separate threads.
//
// Untrusted input: the file is opened through the one guarded opener of the
// engine (SafeOpen.h, shared with the transcoder): regular local files only,
// the "file" protocol only and no other file opened on the input's behalf,
// demuxers that read lists of other files left out, bounded probing, and
// pictures larger than kMaxPictureSide (or kMaxPixels in all) refused; this
// decoder also refuses a default video stream of zero size. Every operation
// that meets a corrupt, truncated or non-media file returns false instead of
// crashing or hanging, and every blocking call is bounded in time by the
// input's interrupt callback (kOperationTimeoutMs).
//
// Times are signed 64-bit microseconds counted from the start of the file:
// the container's start time is subtracted, so the first picture of an
// MPEG-TS file is near 0.
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace media {

// Container facts (GetFileInfo).
struct TFileStreamInfo {
    int64_t Duration = -1;  // microseconds; -1 when the container gives none
    int64_t StartTime = 0;  // container start time, microseconds (0 when none)
    int64_t FileSize = 0;   // bytes
    int64_t BitRate = 0;    // container bit rate, bit/s; 0 when unknown
    QString FormatName;     // demuxer short name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    QString FormatLongName; // e.g. "QuickTime / MOV"
    int StreamCount = 0;
    int VideoStreamIndex = -1; // default video stream, -1 when none
    int AudioStreamIndex = -1; // default audio stream, -1 when none
};

// Facts of one video stream (GetVideoStreamInfo).
struct TVideoStreamInfo {
    int64_t BitRate = 0;            // bit/s; 0 when the stream gives none
    int Height = 0;                 // pixels
    int Width = 0;                  // pixels
    float DisplayAspectRatio = 0.f; // width/height as displayed (sample aspect applied)
    int FrameRateNum = 0;           // frame rate numerator / denominator;
    int FrameRateDen = 1;           //   0/1 when the stream gives none
    int64_t Duration = -1;          // stream duration, microseconds; -1 unknown
    QString CodecName;              // short name, e.g. "h264"
    QString PixelFormat;            // e.g. "yuv420p"; empty when unknown
};

// Facts of one audio stream (GetAudioStreamInfo). The integers are -1 when
// there is no audio stream; BitRate is also -1 when the stream gives none.
struct TAudioStreamInfo {
    int64_t BitRate = -1; // bit/s
    int Channels = -1;
    int SampleRate = -1; // Hz
    QString CodecName;   // short name, e.g. "aac"; empty without audio
};

// "%d Byte" up to 1024 bytes, else "%.2f KB" up to 1 MiB, "%.2f MB" up to
// 1 GiB, "%.2f GB" beyond (units of 1024, always a full stop).
QString FileSizeText(int64_t bytes);
// "HH:MM:SS.mmm" of the duration plus 5 ms (hours not wrapped), "N/A" for a
// negative (unknown) duration. The "Duration: " item of the information text.
QString InfoDurationText(int64_t durationUs);

class Decoder {
public:
    static constexpr int kMaxPictureSide = 16384;
    static constexpr int kOperationTimeoutMs = 20000;

    // Seek flags. 0 (the default): land on the first picture at or after the
    // target. SeekKeyFrame: land on the key frame at or before the target
    // as the container finds it (fast, inexact).
    enum SeekFlag { SeekExact = 0, SeekKeyFrame = 1 };

    Decoder();
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Opens a file (closing any previous one). forcedFormat: short name of an
    // input format to use instead of detection; empty detects. False when the
    // file cannot be opened as media, or its default video stream has a
    // refused picture size. A file without video opens; Decode then fails.
    bool LoadFile(const QString &fileName, const QString &forcedFormat = {});
    // Releases the file and every decoder resource. Safe to call any time.
    void CloseFile();
    bool isOpen() const;
    QString fileName() const;

    // False when no file is open. streamIndex -1 means the default stream of
    // that kind; another index must name a stream of that kind.
    bool GetFileInfo(TFileStreamInfo &info) const;
    bool GetVideoStreamInfo(TVideoStreamInfo &info, int streamIndex = -1) const;
    bool GetAudioStreamInfo(TAudioStreamInfo &info, int streamIndex = -1) const;

    // A multi-line description (lines end with "\r\n") with these labelled
    // items: "File Name: ", "File Size: ", "Format: ", "Duration: " (with
    // ", start: " and ", bitrate: N kb/s" on the same line), one
    // "Stream #0:N: Video: ..." or "... Audio: ..." line per stream, codec
    // name first, items separated by ", ". Empty when no file is open.
    QString GetFileInfoText() const;

    // Moves to timeUs (microseconds from the start). With SeekExact the next
    // Decode gives the first picture at or after timeUs (decoding forward
    // from the previous key frame, or on from the current picture when the
    // target is ahead and no key frame lies between: what is decoded is
    // reused; a target that lands on the current picture gives it again). False when the file cannot seek there.
    bool Seek(int64_t timeUs, int flags = SeekExact);
    // True when an exact Seek(timeUs) would not go back to a key frame: the
    // target lands on the picture we have, or lies ahead of it with no key
    // frame between.
    bool reachesForward(int64_t timeUs) const;

    // Decodes the next picture of the default video stream (streamIndex -1
    // or that stream's index). False at the end of the file, on an error, or
    // when the file has no decodable video; EndOfFile() tells the first case.
    bool Decode(int streamIndex = -1);

    // Bits per pixel of CopyToBitmap: 32 (QImage::Format_RGB32, the default)
    // or 24 (QImage::Format_RGB888). Other values are ignored.
    int BitsPixel() const { return m_bitsPixel; }
    void setBitsPixel(int bits);

    // Converts the last decoded picture into image, which takes the
    // picture's size (reusing its buffer when size and format already fit).
    // False when no picture has been decoded.
    bool CopyToBitmap(QImage &image);

    // Time of the last decoded picture, microseconds from the start of the
    // file; negative until a picture has been decoded, and again after a Seek
    // until the next Decode succeeds.
    int64_t Position() const { return m_positionUs; }
    // True when the last Decode ran into the end of the input.
    bool EndOfFile() const { return m_endOfFile; }

    int VideoStreamIndex() const;
    int AudioStreamIndex() const;

    // Threads of the video decoder for files opened after this call
    // (default 1; 0 lets FFmpeg choose).
    void setDecoderThreads(int threads) { m_threads = threads; }
    // For files opened after this call: the first Decode drains the decoder
    // after the first packet that gives a picture, instead of feeding it
    // until it lets one go (a codec that reorders holds pictures back). For
    // a check that the first picture decodes; no second picture follows.
    void setFirstPictureOnly(bool first) { m_firstPictureOnly = first; }

    struct Private;

private:
    std::unique_ptr<Private> d;
    int m_bitsPixel = 32;
    int m_threads = 1;
    bool m_firstPictureOnly = false;
    // A seek forward that decodes on from the current picture (see Seek).
    bool seekForwardInPlace(int64_t timeUs);
    static constexpr int64_t kShortStepUs = 1000000;
    int64_t m_positionUs = -1;
    bool m_endOfFile = false;
};

} // namespace media
