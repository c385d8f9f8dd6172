#pragma once
// Inside one transcoding task; private to the Transcode*.cpp files.
//
// Where each piece is done:
//   TranscodeSetup.cpp    inputs, stream mapping, pass-through options, the
//                         output and its header
//   TranscodeCodecs.cpp   decoders, encoders and their filter graphs
//   CodecRules.cpp        the quirks of particular encoders and containers
//   TranscodeDecode.cpp   task thread: decoding, audio, subtitles, stream copy
//   TranscodeStages.cpp   hook, conversion and encoding threads
//   TranscodeRun.cpp      the run: demuxing, the stage threads, flushing, the
//                         muxer and the trailer
//
// Who owns what (see also Transcoder.h). "Set-up" fields are written by
// setup() and only read once run() has started, so every thread may read
// them without a lock.
#include "media/ExclusiveOutput.h"
#include "media/OptionText.h"
#include "media/SafeOpen.h"
#include "media/TranscodeConvert.h"
#include "media/TranscodeQueue.h"
#include "media/Transcoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace media {

inline int64_t toUs(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE});
}

inline bool isCopyCodec(const QString &codec) { return codec == u"copy"; }

struct AVBufferPoolDeleter {
    void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
};

// Picture buffers of one format and size, recycled instead of allocated per
// frame. init() during set-up; get() from any thread.
class FramePool {
public:
    void init(int w, int h, AVPixelFormat fmt);
    AVFramePtr get();

private:
    static constexpr int kAlign = 64;
    std::unique_ptr<AVBufferPool, AVBufferPoolDeleter> m_pool;
    int m_w = 0, m_h = 0, m_size = 0;
    AVPixelFormat m_fmt = AV_PIX_FMT_NONE;
};

struct Filtergraph {
    AVFilterGraphPtr graph;
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
};

// A filter graph from a buffer source to a sink ("buffer"/"abuffer").
bool buildGraph(Filtergraph &g, bool video, const QString &srcArgs, const QString &chain, QString *error);
QString channelLayoutText(const AVChannelLayout &l);

struct Transcoder::Impl {
    enum class Kind { VideoEncode, VideoCopy, AudioEncode, AudioCopy, SubtitleCopy, SubtitleConvert };

    // One input file. Set-up, then the task thread's alone (it demuxes).
    struct Input {
        UntrustedInput file;
        QString path;
        int64_t startUs = 0;        // subtracted from every time of this input
        int64_t lastUs = INT64_MIN; // task thread: time of the last packet read
        bool eof = false;           // task thread
    };

    // One output stream. Set-up; while running, `dec` and `ended` belong to
    // the task thread, the video `enc` to the encoding thread, every other
    // `enc` and `graph` to the task thread. `ost` is written by the muxer
    // under muxMutex.
    struct Stream {
        Kind kind;
        int input = 0;
        AVStream *ist = nullptr;
        AVStream *ost = nullptr;
        AVCodecContextPtr dec;
        AVCodecContextPtr enc;
        Filtergraph graph;    // audio only (video has its own below)
        int64_t startTs = 0;  // input start in the input stream's time base
        bool ended = false;   // -t reached
        int64_t limitUs = -1; // end of this stream in the output, -1: none

        // Encoded audio: the graph's input format, fixed at set-up from the
        // stream's header. Frames in another format (a broadcast switching
        // between 5.1 and stereo, another sample rate) go through `swr`,
        // made for the format in swrRate/swrFmt/swrLayout, into this one.
        int graphRate = 0;
        AVSampleFormat graphFmt = AV_SAMPLE_FMT_NONE;
        AVChannelLayout graphLayout{};
        SwrContextPtr swr; // task thread, like the other audio fields
        int swrRate = 0;
        AVSampleFormat swrFmt = AV_SAMPLE_FMT_NONE;
        AVChannelLayout swrLayout{};
        int64_t swrNextPts = AV_NOPTS_VALUE;   // in 1/graphRate
        int64_t graphNextPts = AV_NOPTS_VALUE; // end of what the graph was given

        Stream() = default;
        Stream(const Stream &) = delete;
        Stream &operator=(const Stream &) = delete;
        ~Stream()
        {
            av_channel_layout_uninit(&graphLayout);
            av_channel_layout_uninit(&swrLayout);
        }
    };

    // Set-up (read-only while running).
    int taskIndex = 0;
    TranscodeTaskPlan plan;
    TranscodeControl *control = nullptr; // shared with the Encoder; thread-safe
    VideoInputHook hook;                 // called on the hook thread only
    VideoAreaHook areaHook;              // the same; may be empty
    OutputSettings opts;
    bool hookOn = false;
    bool dryRun = false;
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<std::unique_ptr<Stream>> streams;
    Stream *video = nullptr; // the encoded video stream, if any
    Stream *progressStream = nullptr;
    AVCodecID subtitleTarget = AV_CODEC_ID_NONE; // text format for converted subtitles
    QString outPath;                             // the final name (the namer may change it while creating)
    OutputNamer namer;
    std::function<void()> inputEnd; // see Transcoder::setInputEndHook
    UntrustedInput adopted[2]; // opened before set-up (see adoptInput)
    int64_t durationUs = 0;

    // The muxer: set-up, then written under muxMutex by whichever thread has
    // a packet; the trailer is written by the task thread after the joins.
    AVFormatOutputPtr out;
    ExclusiveOutput file;
    std::mutex muxMutex;
    // Sound packets that start after the last picture written wait here
    // (under muxMutex) until the pictures have been written as far: the
    // video encoder's look-ahead keeps the pictures a second or two behind
    // the sound, and a stop drops what is queued, so without the wait a
    // stopped file's sound would run on past its last picture.
    struct HeldPacket {
        Stream *stream;
        AVPacketPtr packet;
        int64_t startUs;
    };
    std::deque<HeldPacket> heldSound;
    int64_t picturesWrittenUs = INT64_MIN; // end of the last picture packet written
    bool muxPacket(AVPacket *pkt); // under muxMutex
    void releaseHeldSound(bool all); // under muxMutex

    // Video pipeline. Set-up fields first.
    AVPixelFormat decFmt = AV_PIX_FMT_NONE; // what the graph's source expects
    int srcW = 0, srcH = 0;
    AVPixelFormat encFmt = AV_PIX_FMT_NONE;
    AVRational outRate{25, 1};
    FramePool rgbPool, backPool; // get() on the hook / conversion threads
    SwsContextPtr toRgbSws;      // hook thread
    SwsContext *makeToRgbScaler() const;
    SwsContextPtr fromRgbSws; // conversion thread
    bool fastBack = false;    // our own RGB32 -> yuv420p instead of the scaler's
    // Only the hook's rectangle goes through RGB32 (areaHook set, yuv420p in
    // and out, even size); the hook thread's converter for it.
    bool areaWay = false;
    AreaConversion areaConversion;
    std::vector<uint8_t> areaBefore; // the rectangles' RGB32 before the hook drew
    // Pictures the hook stage handed to the conversion stage that have not
    // reached the encoding stage's queue yet.
    std::atomic<int> throughBack{0};
    // Task thread: the last decoded picture time (fills missing ones).
    int64_t lastVideoPts = AV_NOPTS_VALUE;
    // The first thread that sees a picture of another size: the hook thread
    // with the hook on, else the encoding thread.
    SwsContextPtr normalizeSws;
    // Encoding thread.
    Filtergraph vgraph;
    int64_t videoFramesEncoded = 0;                        // read by the task thread after the joins
    std::chrono::steady_clock::duration lastEncodeTime{0}; // of the last picture

    // Shared while running.
    std::vector<TranscodeQueue<AVFramePtr> *> queues; // set before the stages start
    std::mutex errorMutex;
    QString error; // guarded by errorMutex
    std::atomic<bool> failed{false};
    std::atomic<int64_t> doneUs{0};
    std::atomic<int64_t> decodeErrors{0};
    // The stage threads have ended: guarded by stagesMutex, signalled on
    // stagesDoneCv; the task thread waits on it while reporting progress.
    std::mutex stagesMutex;
    std::condition_variable stagesDoneCv;
    bool stagesDone = false;

    ~Impl();

    // Any thread: records the first error and ends every stage at once.
    void fail(const QString &text);
    // Any thread: true when a stop was asked; then ends every stage at once,
    // dropping what is queued.
    bool stopping();

    // TranscodeSetup.cpp (the caller's thread).
    bool setup(bool dry, QString *err);
    bool checkOutputTarget(QString *err);
    bool openOutputContext(QString *err);
    bool prepareCodecs(QString *err);
    bool openEncodersAndCopies(QString *err);
    bool setupAudioGraph(Stream &s, const AVCodec *codec, QString *err);
    bool setupStreamCopy(Stream &s, QString *err);
    bool prepareHookConversion(QString *err);
    bool createOutputFile(QString *err);
    bool openInputs(QString *err);
    bool selectStreams(QString *err);
    bool addStream(Kind kind, int input, AVStream *ist, QString *err);
    bool applyPassThrough(QString *err);
    // TranscodeCodecs.cpp (the caller's thread, during set-up).
    bool openDecoder(Stream &s, QString *err);
    int videoDecoderThreads() const;
    bool setupVideoEncoder(Stream &s, QString *err);
    bool setupAudioEncoder(Stream &s, QString *err);
    bool buildVideoGraph(const QString &extra, QString *err);

    // TranscodeDecode.cpp (the task thread).
    bool handlePacket(Stream &s, AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded);
    bool decodeVideo(Stream &s, const AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded);
    bool decodeAudio(Stream &s, const AVPacket *pkt);
    bool convertSubtitle(Stream &s, const AVPacket *pkt);
    bool copyPacket(Stream &s, AVPacket *pkt);
    bool feedAudio(Stream &s, AVFrame *frame);
    bool resampleAudio(Stream &s, const AVFrame *frame);
    bool filterAudio(Stream &s, AVFrame *frame);
    bool encodeAudio(Stream &s, AVFrame *frame);

    // TranscodeStages.cpp (their own threads).
    // `past`: the encoding stage's queue, for pictures the conversion stage
    // would only pass on (the area way).
    void hookStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &out,
                   TranscodeQueue<AVFramePtr> *past);
    void backStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &out);
    void encodeStage(TranscodeQueue<AVFramePtr> &in);
    bool encodeVideoFrame(AVFrame *frame);
    void flushAfterStop(); // encoding thread, after a stop
    AVFramePtr normalize(AVFrame *frame);

    // TranscodeRun.cpp.
    TranscodeResult run(const Progress &progress, int intervalMs);
    bool demux(const std::vector<std::vector<Stream *>> &route, TranscodeQueue<AVFramePtr> &decoded,
               const std::function<void()> &reportIfDue);
    TranscodeResult closeOutput(bool stopped, const Progress &progress);
    bool writePacket(Stream &s, AVPacket *pkt, AVRational tb); // any thread
    void markStagesDone();
    // Waits while paused; true when the thread must leave (stopped). A
    // stop aborts every queue, so no other stage stays blocked on one.
    bool ending();
};

} // namespace media
