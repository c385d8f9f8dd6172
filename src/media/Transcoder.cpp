/*
 * Converts the inputs of one task into one output file with the FFmpeg libraries. setup() opens
 * the inputs, picks the streams, prepares decoders, filters and encoders and writes the header;
 * run() may follow only when that succeeded, and only once, since it closes the file. run() reads
 * packets on the calling thread and handles copied, audio and subtitle streams right there, while
 * pictures to encode pass through queues to stage threads. The two sides meet in writePacket(),
 * which locks the muxer. The first error goes through fail(), which aborts the queues, and pause
 * and stop arrive through the shared TranscodeControl.
 */
#include "media/Transcoder.h"

#include "media/AvHolders.h"
#include "media/OptionText.h"
#include "media/TranscodeConvert.h"
#include "media/TranscodeIo.h"
#include "media/TranscodeQueue.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <chrono>
#include <span>
#include <thread>
#include <unistd.h>

namespace media {

// ---------------------------------------------------------------- control

bool TranscodeControl::waitWhilePaused()
{
    // Fast path without the lock, as this is asked once per packet and per picture. The result is
    // true to carry on and false once a stop is requested.
    if (!paused.load())
        return !stop.load();
    std::unique_lock lock(mutex);
    // A stop request ends the wait too; otherwise a paused task that is told to stop would sleep
    // on until someone resumed it.
    cv.wait(lock, [&] { return !paused.load() || stop.load(); });
    return !stop.load();
}

void TranscodeControl::setPaused(bool p)
{
    {
        // The flag is atomic, yet it is changed under the mutex: a change made between a waiter's
        // test of the condition and its going to sleep would have its notification lost, and the
        // waiter would sleep on.
        std::lock_guard lock(mutex);
        paused = p;
    }
    cv.notify_all();
}

void TranscodeControl::requestStop()
{
    {
        // Locked for the same reason as in setPaused(). openInputs() also hands the address of
        // this flag to the input reading, so it is seen outside the wait as well.
        std::lock_guard lock(mutex);
        stop = true;
    }
    cv.notify_all();
}

// Acts on the calling thread alone, found by its kernel thread id, so run() and the stage
// functions each call it on entry. A later change of niceValue reaches a running thread only if
// that thread calls this again.
void TranscodeControl::applyPriority()
{
    // Linux keeps a nice value per thread; raising priority needs privileges
    // and silently stays at normal without them.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), niceValue.load());
}

// ---------------------------------------------------------------- helpers

namespace {

// Depth of the decoded queue when there is no hook. With the hook three queues of kHookQueueFrames
// are in use, so up to 6 pictures wait between the stages instead of 4.
constexpr size_t kQueueFrames = 4;
constexpr size_t kHookQueueFrames = 2;

// Uninit gives up the pool but not the buffers that are still out: the library frees the memory
// when the last of them comes back, so a picture may outlive its pool.
struct AVBufferPoolDeleter {
    void operator()(AVBufferPool *p) const { av_buffer_pool_uninit(&p); }
};

// Picture buffers of one format and size, recycled instead of allocated per
// frame. Thread-safe.
class FramePool {
public:
    // Must run before get(), which returns an empty holder until then. The size counts rows padded
    // to kAlign bytes: a BGRA picture 1918 wide needs 7672 bytes a row and gets 7680.
    void init(int w, int h, AVPixelFormat fmt)
    {
        m_w = w;
        m_h = h;
        m_fmt = fmt;
        m_size = av_image_get_buffer_size(fmt, w, h, kAlign);
        // Buffers have 64 bytes to spare past the picture. They are not cleared, and a recycled
        // one still holds an earlier picture, so whoever takes one has to overwrite the whole of
        // it.
        m_pool.reset(av_buffer_pool_init(size_t(m_size) + 64, nullptr));
    }
    // The frame owns its buffer through buf[0], so freeing the frame is what returns the buffer to
    // the pool. Timestamps are not set here; the stages copy them over with av_frame_copy_props().
    // An empty result means that no memory was to be had, or that init() has not made a pool.
    AVFramePtr get()
    {
        AVFramePtr f = makeFrame();
        if (!f || !m_pool)
            return {};
        f->buf[0] = av_buffer_pool_get(m_pool.get());
        if (!f->buf[0])
            return {};
        f->width = m_w;
        f->height = m_h;
        f->format = m_fmt;
        // Lays the planes out inside the one buffer. For yuv420p at 1920x1080 the rows are 1920,
        // 960 and 960 bytes, so the planes begin at 0, 2073600 and 2592000 and end at 3110400. The
        // alignment must be the one init() measured with, or the last plane would run past the
        // buffer.
        av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, m_fmt, m_w, m_h, kAlign);
        return f;
    }

private:
    static constexpr int kAlign = 64;
    std::unique_ptr<AVBufferPool, AVBufferPoolDeleter> m_pool;
    int m_w = 0, m_h = 0, m_size = 0;
    AVPixelFormat m_fmt = AV_PIX_FMT_NONE;
};

// With this word in place of an encoder name the packets are passed on without decoding. The match
// is exact: "Copy" would be looked up as an encoder's name by chooseEncoder().
bool isCopy(const QString &codec)
{
    return codec == u"copy";
}

// Encoders for the container's default codec when the default has none in
// this build, in order of preference.
const AVCodecID kVideoFallbacks[] = {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG2VIDEO,
                                     AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMV2,
                                     AV_CODEC_ID_FLV1, AV_CODEC_ID_H263, AV_CODEC_ID_RV20};
const AVCodecID kAudioFallbacks[] = {AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_AC3,
                                     AV_CODEC_ID_MP2, AV_CODEC_ID_VORBIS, AV_CODEC_ID_WMAV2,
                                     AV_CODEC_ID_PCM_S16LE};

const AVCodec *findEncoderFor(AVCodecID id)
{
    // The native aac/ac3 encoders, and for MP3 the lame one.
    return avcodec_find_encoder(id);
}

// The encoder named in the option text, or else the container's default for
// the output's extension, or else the first fallback the container accepts.
const AVCodec *chooseEncoder(const AVOutputFormat *of, const QString &name, AVMediaType type,
                             const QString &outPath, QString *err)
{
    const char *kind = type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    if (!name.isEmpty()) {
        // A named encoder is taken or refused, with no fallback to another. One that exists but is
        // for the other media type is refused like an unknown name, so an audio encoder cannot end
        // up on the video stream.
        const AVCodec *codec = avcodec_find_encoder_by_name(name.toUtf8().constData());
        if (!codec || codec->type != type) {
            *err = QStringLiteral("Unknown encoder '%1'").arg(name);
            return nullptr;
        }
        return codec;
    }
    // The guess may be AV_CODEC_ID_NONE, for instance for video in a sound-only format, and it may
    // name a codec this build cannot encode. Both cases leave codec null and lead to the
    // fallbacks.
    const AVCodecID id = av_guess_codec(of, nullptr, QFile::encodeName(outPath).constData(), nullptr, type);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? findEncoderFor(id) : nullptr;
    const std::span<const AVCodecID> fallbacks = type == AVMEDIA_TYPE_VIDEO
        ? std::span<const AVCodecID>(kVideoFallbacks) : std::span<const AVCodecID>(kAudioFallbacks);
    for (AVCodecID f : fallbacks) {
        if (codec)
            break;
        // Only a definite yes (1) counts, as the query gives a negative value when the container
        // cannot tell. If the container accepts a codec that has no encoder in this build, codec
        // stays null and the search moves to the next entry.
        if (avformat_query_codec(of, f, FF_COMPLIANCE_NORMAL) == 1)
            codec = findEncoderFor(f);
    }
    if (!codec)
        *err = QStringLiteral("No %1 encoder for the '%2' format").arg(QLatin1String(kind), QString::fromLatin1(of->name));
    return codec;
}

// The "no timestamp" mark is passed through, since scaling it like a number would turn it into an
// ordinary looking time. Example: 90000 in a time base of 1/90000 gives 1000000.
int64_t toUs(int64_t ts, AVRational tb)
{
    return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE});
}

// mp2 only takes the bit rates of its table; the nearest one is used.
int64_t nearestMp2BitRate(int64_t bitRate, int sampleRate)
{
    // Both tables are in kbit/s and have 14 entries, the count used below. The first serves sample
    // rates under 32000 Hz, the second those from 32000 Hz up.
    static const int lsf[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int mpeg1[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    const bool low = sampleRate < 32000;
    const int *table = low ? lsf : mpeg1;
    const int n = 14;
    int64_t best = table[0] * 1000;
    // The comparison is strict, so the lower rate wins a tie. At 44100 Hz, 200000 becomes 192000
    // (8000 away, against 24000 for 224000), and 144000, midway between 128000 and 160000, becomes
    // 128000.
    for (int i = 0; i < n; ++i)
        if (std::llabs(int64_t(table[i]) * 1000 - bitRate) < std::llabs(best - bitRate))
            best = int64_t(table[i]) * 1000;
    return best;
}

// src and sink belong to the graph and are freed with it. They are plain pointers into it and are
// worthless as soon as graph is reset or replaced.
struct Filtergraph {
    AVFilterGraphPtr graph;
    AVFilterContext *src = nullptr;
    AVFilterContext *sink = nullptr;
};

bool buildGraph(Filtergraph &g, bool video, const QString &srcArgs, const QString &chain, QString *error)
{
    // Drops an earlier graph first, which lets setupVideoEncoder() build again with other
    // settings. Pointers and sizes taken from the old sink have to be read anew afterwards.
    g = Filtergraph{};
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph)
        return false;
    // Default scaler flags for the scale filters in the chain, including those the library inserts
    // itself. The graph frees this string, hence the av_strdup().
    if (video)
        g.graph->scale_sws_opts = av_strdup("flags=bicubic");
    const AVFilter *srcF = avfilter_get_by_name(video ? "buffer" : "abuffer");
    const AVFilter *sinkF = avfilter_get_by_name(video ? "buffersink" : "abuffersink");
    int rc = avfilter_graph_create_filter(&g.src, srcF, "in", srcArgs.toUtf8().constData(), nullptr, g.graph.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&g.sink, sinkF, "out", nullptr, nullptr, g.graph.get());
    if (rc < 0) {
        *error = QStringLiteral("Cannot set up the filters: %1").arg(avErrorText(rc));
        return false;
    }
    // The two lists are named from the outside of the chain: "outputs" is the open end of the
    // source, which feeds the chain's start, and "inputs" is the open end of the sink, where the
    // chain's result arrives.
    AVFilterInOutPtr outputs(avfilter_inout_alloc());
    AVFilterInOutPtr inputs(avfilter_inout_alloc());
    outputs->name = av_strdup("in");
    outputs->filter_ctx = g.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g.sink;
    // The parser takes the lists by address, uses them up and may change the pointers. The holders
    // therefore let go first and whatever is left is freed by hand; otherwise the same list would
    // be freed twice.
    AVFilterInOut *in = inputs.release();
    AVFilterInOut *out = outputs.release();
    rc = avfilter_graph_parse_ptr(g.graph.get(), chain.toUtf8().constData(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    // Formats, sizes and time bases are settled between the filters here, so what is asked of the
    // sink means something only after this call.
    if (rc >= 0)
        rc = avfilter_graph_config(g.graph.get(), nullptr);
    if (rc < 0) {
        *error = QStringLiteral("Invalid filter '%1': %2").arg(chain, avErrorText(rc));
        return false;
    }
    return true;
}

// The layout's name in the form the filter arguments take, such as "stereo".
QString channelLayoutText(const AVChannelLayout &l)
{
    char buf[128] = {};
    av_channel_layout_describe(&l, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace

// ---------------------------------------------------------------- impl

struct Transcoder::Impl {
    // The kind decides a stream's whole course. The Encode and Convert kinds get a decoder and an
    // encoder in setup(); the Copy kinds have neither, so enc is null for them, which setup() and
    // applyPassThrough() test.
    enum class Kind { VideoEncode, VideoCopy, AudioEncode, AudioCopy, SubtitleCopy, SubtitleConvert };

    struct Input {
        UntrustedInput file;
        QString path;
        int64_t startUs = 0;       // subtracted from every time of this input
        // Time of the last packet read, counted from the input's start. INT64_MIN stands for
        // nothing read yet and makes such an input the one furthest behind, so run() turns to it
        // first.
        int64_t lastUs = INT64_MIN;
        bool eof = false;
    };

    // Ties one input stream to one output stream. ist belongs to the input's context and ost to
    // the output's, so neither is freed from here; the decoder, encoder and audio graph are owned.
    struct Stream {
        Kind kind;
        int input = 0;
        AVStream *ist = nullptr;
        AVStream *ost = nullptr;
        AVCodecContextPtr dec;
        AVCodecContextPtr enc;
        Filtergraph graph;         // audio only (video has its own below)
        int64_t startTs = 0;       // input start in the input stream's time base
        bool ended = false;        // -t reached
        int64_t limitUs = -1;      // end of this stream in the output, -1: none
    };

    int taskIndex;
    TranscodeTaskPlan plan;
    // Not owned. The stage threads and the input reading look at it while they work, so it has to
    // outlive this object.
    TranscodeControl *control;
    Encoder::VideoInputHook hook;

    OutputSettings opts;
    bool hookOn = false;
    bool dryRun = false;
    // Declared ahead of inputs on purpose to keep: members are destroyed in reverse order, so the
    // inputs, which were opened with its address, go first.
    InterruptState interrupt;
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<std::unique_ptr<Stream>> streams;
    Stream *video = nullptr;       // the encoded video stream, if any
    AVFormatOutputPtr out;
    ExclusiveOutput file;
    QString outPath;
    int64_t durationUs = 0;

    // Video pipeline.
    Filtergraph vgraph;
    AVPixelFormat decFmt = AV_PIX_FMT_NONE;   // what the graph's source expects
    int srcW = 0, srcH = 0;
    AVPixelFormat encFmt = AV_PIX_FMT_NONE;
    AVRational outRate{25, 1};
    FramePool rgbPool, backPool;
    // While running, each scaler is used by a single thread and needs no lock: toRgbSws by the
    // hook stage, fromRgbSws by the conversion stage, and normalizeSws by the hook stage or,
    // without the hook, by the encoding stage.
    SwsContextPtr normalizeSws, toRgbSws, fromRgbSws;
    bool fastBack = false;   // our own RGB32 -> yuv420p instead of the scaler's
    AVFramePtr normalizePrev;
    // Kept in the input stream's time base, before the start time is taken off. decodeVideo()
    // continues from it when a picture comes without a time.
    int64_t lastVideoPts = AV_NOPTS_VALUE;
    // Counted on the encoding thread and read by run() after that thread is joined, so it needs no
    // atomic.
    int64_t videoFramesEncoded = 0;

    // Shared state while running.
    std::vector<TranscodeQueue<AVFramePtr> *> queues;  // set before the stages start
    // Guards the muxer, which the encoding thread and the reading thread both write to.
    std::mutex muxMutex;
    std::mutex errorMutex;
    QString error;
    std::atomic<bool> failed{false};
    // Furthest output time reached, for the progress report. It has a single writer:
    // encodeVideoFrame() if video is encoded, else writePacket() for the progress stream. That is
    // why testing and then storing it in two steps loses nothing.
    std::atomic<int64_t> doneUs{0};
    std::atomic<int64_t> decodeErrors{0};
    Stream *progressStream = nullptr;
    AVCodecID subtitleTarget = AV_CODEC_ID_NONE;  // text format for converted subtitles

    ~Impl()
    {
        // Graphs and codec contexts are let go before the output context whose streams the entries
        // point to.
        vgraph = Filtergraph{};
        streams.clear();
        if (out) {
            // In a dry run the output is a memory buffer. Closing it hands the buffer to the
            // caller, who has to free it. run() sets pb to null, so this happens only if it is
            // still open.
            if (dryRun && out->pb) {
                uint8_t *buf = nullptr;
                avio_close_dyn_buf(out->pb, &buf);
                av_free(buf);
            }
            out->pb = nullptr;  // ours, not the deleter's
            out.reset();
        }
    }

    // Any thread: records the first error and ends every stage at once.
    void fail(const QString &text)
    {
        {
            // This lock must stay apart from muxMutex: writePacket() calls fail() while it holds
            // muxMutex, and taking the same mutex twice would block for good. Only the first text
            // is kept, as later errors tend to be consequences of it.
            std::lock_guard lock(errorMutex);
            if (error.isEmpty())
                error = text;
        }
        // Set after the text is stored, so a thread that sees the flag finds the message in place.
        failed = true;
        // Wakes stages that wait on a full or empty queue. The list is empty before run() fills it
        // and after run() clears it, so a failure outside that span touches no queue.
        for (auto *q : queues)
            q->abort();
    }

    bool setup(bool dry, QString *err);
    bool openInputs(QString *err);
    bool selectStreams(QString *err);
    bool addStream(Kind kind, int input, AVStream *ist, QString *err);
    bool openDecoder(Stream &s, QString *err);
    bool setupVideoEncoder(Stream &s, QString *err);
    bool setupAudioEncoder(Stream &s, QString *err);
    bool applyPassThrough(QString *err);
    bool buildVideoGraph(const QString &extra, QString *err);

    TranscodeResult run(const Progress &progress, int intervalMs);
    bool writePacket(Stream &s, AVPacket *pkt, AVRational tb);
    bool handlePacket(Stream &s, AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded);
    bool decodeVideo(Stream &s, const AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded);
    bool decodeAudio(Stream &s, const AVPacket *pkt);
    bool convertSubtitle(Stream &s, const AVPacket *pkt);
    bool filterAudio(Stream &s, AVFrame *frame);
    bool encodeAudio(Stream &s, AVFrame *frame);
    bool encodeVideoFrame(AVFrame *frame);
    AVFramePtr normalize(AVFrame *frame);

    void hookStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &out);
    void backStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &out);
    void encodeStage(TranscodeQueue<AVFramePtr> &in);
};

// ---------------------------------------------------------------- set-up

bool Transcoder::probeInput(const TInputOptions &input, QString *error)
{
    // Opens the input just to learn whether that works; it is closed again on return. The
    // interrupt state is declared before the input so that it is still there while the input
    // closes.
    InputSettings is;
    if (!parseInputOptionText(input.Options, is, error))
        return false;
    InterruptState interrupt;
    UntrustedInput in;
    return openUntrustedInput(input.FileName, is, &interrupt, in, error);
}

bool Transcoder::Impl::openInputs(QString *err)
{
    // The address of the live flag is stored, not its present value, so that a stop requested
    // later can be noticed during reading. Set before the first input is opened with &interrupt.
    interrupt.abort = &control->stop;
    for (int i = 0; i < plan.inputCount; ++i) {
        InputSettings is;
        if (!parseInputOptionText(plan.inputs[i].Options, is, err))
            return false;
        auto in = std::make_unique<Input>();
        in->path = plan.inputs[i].FileName;
        if (!openUntrustedInput(in->path, is, &interrupt, in->file, err))
            return false;
        const AVFormatContext *fmt = in->file.fmt.get();
        // start_time is already in microseconds, and an unknown one counts as 0. Taking it off
        // makes the times of each input begin near zero, so inputs with different starts line up.
        in->startUs = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
        inputs.push_back(std::move(in));
    }
    // At least one input is required, as inputs[0] is used here and in later steps. Its length is
    // the one progress is measured against.
    const AVFormatContext *first = inputs[0]->file.fmt.get();
    durationUs = first->duration > 0 ? first->duration : 0;
    // A limit from the options replaces the length only if it is shorter or the length is unknown.
    // With a limit of 10 s, a 60 s file gives 10 s, a 5 s file stays at 5 s, and a file of unknown
    // length gives 10 s.
    if (opts.durationUs > 0 && (durationUs <= 0 || opts.durationUs < durationUs))
        durationUs = opts.durationUs;
    return true;
}

bool Transcoder::Impl::addStream(Kind kind, int input, AVStream *ist, QString *err)
{
    auto s = std::make_unique<Stream>();
    s->kind = kind;
    s->input = input;
    s->ist = ist;
    // The same start in the stream's own units, so that it can be taken directly from packet
    // times. A start of 1.4 s is 126000 in a time base of 1/90000.
    s->startTs = av_rescale_q(inputs[size_t(input)]->startUs, AVRational{1, AV_TIME_BASE}, ist->time_base);
    s->ost = avformat_new_stream(out.get(), nullptr);
    if (!s->ost) {
        *err = QStringLiteral("Cannot add a stream to the output");
        return false;
    }
    av_dict_copy(&s->ost->metadata, ist->metadata, 0);
    // A second input adds to the first: what it has beyond the first
    // input's length (a silent track made a little longer) is cut.
    s->limitUs = opts.durationUs;
    // Example: with a first input of 10 s, a stream of the second input is limited to 10 s, or to
    // 4 s if the options ask for 4 s. An unknown length is not positive and sets no limit, and a
    // limit of zero or less is treated as none wherever it is tested.
    const int64_t firstUs = inputs[0]->file.fmt->duration;
    if (input > 0 && firstUs > 0 && (s->limitUs <= 0 || firstUs < s->limitUs))
        s->limitUs = firstUs;
    streams.push_back(std::move(s));
    return true;
}

bool Transcoder::Impl::selectStreams(QString *err)
{
    const AVOutputFormat *of = out->oformat;
    std::vector<std::pair<int, AVStream *>> chosen;
    if (opts.maps.empty()) {
        // One video (the best of the first input that has one), one audio,
        // and the first input's subtitle streams.
        for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                // The best stream is sought within one input at a time, so an earlier input that
                // has the type wins over a better stream in a later one.
                const int idx = av_find_best_stream(inputs[i]->file.fmt.get(), type, -1, -1, nullptr, 0);
                if (idx >= 0) {
                    AVStream *st = inputs[i]->file.fmt->streams[idx];
                    // Cover art is stored as a video stream of one picture. It does not count as
                    // video, and the search goes on with the next input.
                    if (type == AVMEDIA_TYPE_VIDEO && (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
                        continue;
                    chosen.emplace_back(int(i), st);
                    break;
                }
            }
        }
        AVFormatContext *f0 = inputs[0]->file.fmt.get();
        for (unsigned i = 0; i < f0->nb_streams; ++i)
            if (f0->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
                chosen.emplace_back(0, f0->streams[i]);
    } else {
        for (const StreamMap &m : opts.maps) {
            if (m.input >= int(inputs.size())) {
                *err = QStringLiteral("Stream map refers to input %1, which does not exist").arg(m.input);
                return false;
            }
            AVFormatContext *f = inputs[size_t(m.input)]->file.fmt.get();
            // Counts the streams of the wanted type only. In a file with video, audio, audio and
            // subtitles, a map of type 'a' with index 1 picks the third stream, while index 1
            // without a type picks the second. A negative index matches them all.
            int nth = 0;
            bool any = false;
            for (unsigned i = 0; i < f->nb_streams; ++i) {
                const AVMediaType t = f->streams[i]->codecpar->codec_type;
                bool match = false;
                if (m.type == 0) {
                    match = m.index < 0 || int(i) == m.index;
                } else {
                    const AVMediaType want = m.type == 'v' ? AVMEDIA_TYPE_VIDEO
                                           : m.type == 'a' ? AVMEDIA_TYPE_AUDIO
                                                           : AVMEDIA_TYPE_SUBTITLE;
                    if (t == want) {
                        match = m.index < 0 || nth == m.index;
                        ++nth;
                    }
                }
                if (match) {
                    chosen.emplace_back(m.input, f->streams[i]);
                    any = true;
                }
            }
            if (!any) {
                *err = QStringLiteral("Stream map '%1:%2' matches no streams")
                           .arg(m.input)
                           .arg(m.type ? QString(QChar(m.type)) + (m.index >= 0 ? QStringLiteral(":%1").arg(m.index) : QString())
                                       : QString::number(m.index));
                return false;
            }
        }
    }

    int nVideo = 0, nAudio = 0;
    for (auto [input, st] : chosen) {
        const AVMediaType t = st->codecpar->codec_type;
        // A stream whose type is switched off fails this test and the ones below it, and is
        // dropped without an error even if a map named it; data streams go the same way. The
        // counters therefore count only streams that are really written.
        if (t == AVMEDIA_TYPE_VIDEO && !opts.noVideo) {
            if (++nVideo > 1) {
                *err = QStringLiteral("Only one video stream can be written");
                return false;
            }
            if (!addStream(isCopy(opts.videoCodec) ? Kind::VideoCopy : Kind::VideoEncode, input, st, err))
                return false;
        } else if (t == AVMEDIA_TYPE_AUDIO && !opts.noAudio) {
            if (++nAudio > 1) {
                *err = QStringLiteral("Only one audio stream can be written");
                return false;
            }
            if (!addStream(isCopy(opts.audioCodec) ? Kind::AudioCopy : Kind::AudioEncode, input, st, err))
                return false;
        } else if (t == AVMEDIA_TYPE_SUBTITLE && !opts.noSubtitles) {
            // Kept as they are when the container takes the codec, converted
            // when both are text formats, else dropped (no place for them).
            const AVCodecDescriptor *from = avcodec_descriptor_get(st->codecpar->codec_id);
            // Only a clear yes leads to copying. A container that cannot tell is treated as
            // refusing, and conversion is tried instead.
            if (avformat_query_codec(of, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1) {
                if (!addStream(Kind::SubtitleCopy, input, st, err))
                    return false;
            } else if (from && (from->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_decoder(from->id)) {
                subtitleTarget = AV_CODEC_ID_NONE;
                // The container's own preferred subtitle codec is tried first. The outcome depends
                // on the container and the build, not on the stream, so one subtitleTarget can
                // serve all converted streams. If nothing fits, the stream is dropped without an
                // error.
                for (AVCodecID id : {of->subtitle_codec, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_ASS,
                                     AV_CODEC_ID_WEBVTT}) {
                    const AVCodecDescriptor *to = avcodec_descriptor_get(id);
                    if (id != AV_CODEC_ID_NONE && to && (to->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_encoder(id)
                        && avformat_query_codec(of, id, FF_COMPLIANCE_NORMAL) == 1) {
                        subtitleTarget = id;
                        break;
                    }
                }
                if (subtitleTarget != AV_CODEC_ID_NONE && !addStream(Kind::SubtitleConvert, input, st, err))
                    return false;
            }
        }
    }
    if (streams.empty()) {
        *err = QStringLiteral("Nothing to convert: the input has no stream to write");
        return false;
    }
    return true;
}

bool Transcoder::Impl::openDecoder(Stream &s, QString *err)
{
    const AVCodec *codec = avcodec_find_decoder(s.ist->codecpar->codec_id);
    if (!codec) {
        *err = QStringLiteral("No decoder for '%1'").arg(QString::fromLatin1(avcodec_get_name(s.ist->codecpar->codec_id)));
        return false;
    }
    s.dec.reset(avcodec_alloc_context3(codec));
    int rc = avcodec_parameters_to_context(s.dec.get(), s.ist->codecpar);
    if (rc < 0) {
        *err = QStringLiteral("Cannot decode: %1").arg(avErrorText(rc));
        return false;
    }
    // Lets the decoder turn packet times into real time. Subtitles depend on it: without it their
    // pts stays unset and convertSubtitle() would skip them.
    s.dec->pkt_timebase = s.ist->time_base;
    // The decoder refuses pictures of more pixels than this, which bounds the memory that a
    // damaged or odd header can ask for.
    s.dec->max_pixels = kMaxPixels;
    // 0 lets the library choose the number of threads. With frame threads the decoder holds
    // several pictures back, and they come out only when run() sends it a null packet at the end.
    s.dec->thread_count = 0;
    s.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = avcodec_open2(s.dec.get(), codec, nullptr);
    if (rc < 0) {
        *err = QStringLiteral("Cannot open the %1 decoder: %2").arg(QString::fromLatin1(codec->name), avErrorText(rc));
        return false;
    }
    return true;
}

// Needs srcW, srcH, decFmt, encFmt and outRate to be set, and must be called again after a change
// to one of them. `extra` is a filter to place behind the caller's own filters and size.
bool Transcoder::Impl::buildVideoGraph(const QString &extra, QString *err)
{
    const AVRational tb = video->ist->time_base;
    AVRational sar = video->ist->codecpar->sample_aspect_ratio;
    // 0/1 is the library's way of saying that the pixel shape is unknown.
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{0, 1};
    const QString srcArgs = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                .arg(srcW).arg(srcH).arg(int(decFmt)).arg(tb.num).arg(tb.den)
                                .arg(sar.num).arg(std::max(1, sar.den));
    // Order of the chain: the caller's filters, the asked size, `extra`, the frame rate, the pixel
    // format. With "hflip", 640x360, 25/1 and yuv420p it reads
    // hflip,scale=640:360,fps=fps=25/1,format=pix_fmts=yuv420p. Since `extra` comes after the
    // asked size, its size is the one that counts.
    QStringList chain;
    if (!opts.videoFilters.isEmpty())
        chain << opts.videoFilters;
    if (opts.width > 0 && opts.height > 0)
        chain << QStringLiteral("scale=%1:%2").arg(opts.width).arg(opts.height);
    if (!extra.isEmpty())
        chain << extra;
    chain << QStringLiteral("fps=fps=%1/%2").arg(outRate.num).arg(outRate.den);
    chain << QStringLiteral("format=pix_fmts=%1").arg(QString::fromLatin1(av_get_pix_fmt_name(encFmt)));
    return buildGraph(vgraph, true, srcArgs, chain.join(u','), err);
}

bool Transcoder::Impl::setupVideoEncoder(Stream &s, QString *err)
{
    const AVOutputFormat *of = out->oformat;
    const AVCodec *codec = chooseEncoder(of, opts.videoCodec, AVMEDIA_TYPE_VIDEO, outPath, err);
    if (!codec)
        return false;

    // Taken from the stream's header, as no picture has been decoded yet. Pictures that turn out
    // different are brought to this size and format by normalize().
    decFmt = AVPixelFormat(s.ist->codecpar->format);
    srcW = s.ist->codecpar->width;
    srcH = s.ist->codecpar->height;
    if (decFmt == AV_PIX_FMT_NONE || srcW <= 0 || srcH <= 0) {
        *err = QStringLiteral("The video stream of '%1' has no known picture format").arg(inputs[size_t(s.input)]->path);
        return false;
    }

    // Frame rate: as asked or the source's, then the nearest one the encoder
    // supports (MPEG-1/2 only take the standard rates); RealMedia stores
    // whole numbers only.
    if (opts.frameRateNum > 0) {
        outRate = AVRational{opts.frameRateNum, opts.frameRateDen};
    } else {
        outRate = s.ist->avg_frame_rate;
        // Some files state an average rate that is missing or absurdly high. Beyond 240 the
        // stream's other rate is tried, and if that is no better, 25.
        if (outRate.num <= 0 || outRate.den <= 0 || av_q2d(outRate) > 240)
            outRate = s.ist->r_frame_rate;
        if (outRate.num <= 0 || outRate.den <= 0 || av_q2d(outRate) > 240)
            outRate = AVRational{25, 1};
    }
    // Fits rate and pixel format to an encoder. It is a lambda because it runs a second time if
    // H.263 has to give way to MPEG-4. It overwrites outRate and encFmt, so the graph must be
    // built again after it.
    auto pickCodec = [&](const AVCodec *c) {
        codec = c;
        if (codec->supported_framerates) {
            // With a list of 24, 25 and 30, for example, an asked rate of 26 becomes 25.
            const int idx = av_find_nearest_q_idx(outRate, codec->supported_framerates);
            outRate = codec->supported_framerates[idx];
        }
        // 29.97 becomes 30, and a rate that rounds to 0 is raised to 1.
        if (QByteArray(of->name) == "rm")
            outRate = AVRational{std::max(1, int(std::lround(av_q2d(outRate)))), 1};
        // The pixel format: as asked, else the encoder's closest to the source.
        if (!opts.pixelFormat.isEmpty()) {
            encFmt = av_get_pix_fmt(opts.pixelFormat.toUtf8().constData());
        } else if (codec->pix_fmts) {
            // Picks the supported format that loses least against the source's. An encoder that
            // publishes no list is given the source's format as it is.
            encFmt = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, decFmt, 0, nullptr);
        } else {
            encFmt = decFmt;
        }
    };
    pickCodec(codec);
    if (encFmt == AV_PIX_FMT_NONE) {
        *err = QStringLiteral("Invalid pixel format '%1'").arg(opts.pixelFormat);
        return false;
    }
    // With the hook the graph is fed with pictures converted back from RGB,
    // straight into the encoder's format.
    if (hookOn)
        decFmt = encFmt;
    if (!buildVideoGraph({}, err))
        return false;
    // The first graph is built to learn what size comes out of the caller's filters; the checks
    // below need that figure and may call for another graph.
    int w = av_buffersink_get_w(vgraph.sink);
    int h = av_buffersink_get_h(vgraph.sink);

    // Size limits of some encoders.
    if (codec->id == AV_CODEC_ID_H263) {
        static const int sizes[][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
        bool ok = false;
        for (auto &sz : sizes)
            ok = ok || (sz[0] == w && sz[1] == h);
        // Switches only if the container accepts MPEG-4. If it does not, H.263 is kept and the
        // size is left alone.
        if (!ok && avformat_query_codec(of, AV_CODEC_ID_MPEG4, FF_COMPLIANCE_NORMAL) == 1) {
            pickCodec(avcodec_find_encoder(AV_CODEC_ID_MPEG4));  // H.263 takes only its five sizes
            if (hookOn)
                decFmt = encFmt;
            if (!buildVideoGraph({}, err))
                return false;
        }
    }
    // The step that width and height have to be multiples of: 16 for RV10, 4 for RV20, else 2. The
    // step of 2 is enforced only for formats with halved chroma.
    const int align = codec->id == AV_CODEC_ID_RV10 ? 16 : codec->id == AV_CODEC_ID_RV20 ? 4 : 2;
    const bool subsampled = encFmt == AV_PIX_FMT_YUV420P || encFmt == AV_PIX_FMT_YUVJ420P || encFmt == AV_PIX_FMT_NV12;
    if ((align > 2 || subsampled) && (w % align || h % align)) {
        // Rounds to the nearest multiple, halves upwards, and not below one step. 853 with a step
        // of 2 becomes 854 (426.5 rounds to 427), and 854 with a step of 16 becomes 848 (53.375
        // rounds to 53).
        const int nw = std::max(align, int(std::lround(double(w) / align)) * align);
        const int nh = std::max(align, int(std::lround(double(h) / align)) * align);
        if (!buildVideoGraph(QStringLiteral("scale=%1:%2").arg(nw).arg(nh), err))
            return false;
    }
    // Read again, because another graph may have taken the place of the first one and its size may
    // differ.
    w = av_buffersink_get_w(vgraph.sink);
    h = av_buffersink_get_h(vgraph.sink);

    // Allocated and filled here but not opened: setup() opens it after applyPassThrough() has set
    // the remaining options, as an encoder reads its options on opening.
    s.enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext *enc = s.enc.get();
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = encFmt;
    // One tick is one picture. encodeVideoFrame() relies on this when it takes pts + 1 as the end
    // of a picture.
    enc->time_base = av_inv_q(outRate);
    enc->framerate = outRate;
    AVRational sar = av_buffersink_get_sample_aspect_ratio(vgraph.sink);
    if (opts.aspectNum > 0) {
        // The option gives the shape of the whole picture, the encoder wants that of one pixel.
        // 16:9 at 720x576 is 16/9 * 576/720 = 64/45. The reduction then keeps both terms at 255 or
        // less, approximating if it has to.
        sar = av_mul_q(AVRational{opts.aspectNum, opts.aspectDen}, AVRational{h, w});
        av_reduce(&sar.num, &sar.den, sar.num, sar.den, 255);
    }
    if (sar.num > 0 && sar.den > 0)
        enc->sample_aspect_ratio = sar;
    if (opts.videoBitRate > 0)
        enc->bit_rate = opts.videoBitRate;
    // 0 is a valid value here, and a negative one means not given. The library counts quality in
    // finer units, 118 per step, so 5 becomes 590. encodeStage() sees the flag and copies the
    // value to each picture.
    if (opts.qscale >= 0) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = int(std::lround(opts.qscale * FF_QP2LAMBDA));
    }
    if (!opts.videoTag.isEmpty()) {
        // Padded with spaces so that four characters are there to read: "abc" becomes "abc ".
        // Characters beyond the fourth are ignored.
        const QByteArray t = opts.videoTag.toLatin1().leftJustified(4, ' ');
        enc->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
    }
    if (!opts.videoStrict.isEmpty() && av_opt_set(enc, "strict", opts.videoStrict.toUtf8().constData(), 0) < 0) {
        *err = QStringLiteral("Invalid value '%1' for option '-vstrict'").arg(opts.videoStrict);
        return false;
    }
    enc->thread_count = opts.threads >= 0 ? opts.threads : 0;
    // Such containers keep the codec's headers once in the file instead of in the stream. The
    // encoder has to know before it is opened, since it prepares them then.
    if (of->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool Transcoder::Impl::setupAudioEncoder(Stream &s, QString *err)
{
    const AVOutputFormat *of = out->oformat;
    const QByteArray muxer = of->name;
    const AVCodec *codec = chooseEncoder(of, opts.audioCodec, AVMEDIA_TYPE_AUDIO, outPath, err);
    if (!codec)
        return false;
    const AVCodecParameters *par = s.ist->codecpar;
    AVSampleFormat fmt = AVSampleFormat(par->format);
    if (!opts.sampleFormat.isEmpty())
        fmt = av_get_sample_fmt(opts.sampleFormat.toUtf8().constData());
    if (codec->sample_fmts) {
        bool ok = false;
        for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            ok = ok || *p == fmt;
        // Falls back to the first format on the encoder's list; the aformat filter set up later
        // converts the samples to it.
        if (!ok)
            fmt = codec->sample_fmts[0];
    }
    if (fmt == AV_SAMPLE_FMT_NONE) {
        *err = QStringLiteral("Invalid sample format '%1'").arg(opts.sampleFormat);
        return false;
    }

    int rate = opts.sampleRate > 0 ? opts.sampleRate : par->sample_rate;
    const bool mp3InFlash = (muxer == "flv" || muxer == "swf") && codec->id == AV_CODEC_ID_MP3;
    // Ends with 0 like the library's own lists, so the loop below can walk either of them.
    static const int flashRates[] = {44100, 22050, 11025, 0};
    const int *rates = mp3InFlash ? flashRates : codec->supported_samplerates;
    if (rates) {
        // Nearest supported rate, the earlier entry winning a tie. For MP3 in flv, a source at
        // 48000 goes to 44100.
        int best = rates[0];
        for (const int *r = rates; *r; ++r)
            if (std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        rate = best;
    }
    if (codec->id == AV_CODEC_ID_WMAV1 || codec->id == AV_CODEC_ID_WMAV2)
        rate = std::min(rate, 48000);

    int channels = opts.channels > 0 ? opts.channels : par->ch_layout.nb_channels;
    if (codec->id == AV_CODEC_ID_WMAV1 || codec->id == AV_CODEC_ID_WMAV2 || codec->id == AV_CODEC_ID_MP2
        || codec->id == AV_CODEC_ID_MP3)
        channels = std::min(channels, 2);
    AVChannelLayout layout{};
    // The source's layout is kept if no channel count was asked for, the count was not cut above,
    // and the layout is an ordinary one. Otherwise the default for the count is used: six channels
    // going to MP3 are cut to 2 and become stereo.
    if (opts.channels <= 0 && par->ch_layout.nb_channels == channels && par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&layout, &par->ch_layout);
    else
        av_channel_layout_default(&layout, channels);
    if (codec->ch_layouts) {
        bool ok = false;
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
            ok = ok || av_channel_layout_compare(l, &layout) == 0;
        if (!ok) {
            // The supported layout with the same count, else the nearest count.
            const AVChannelLayout *best = &codec->ch_layouts[0];
            // An exact channel count ends the search at once; until one turns up, the closest
            // count so far is remembered.
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
                if (l->nb_channels == channels) {
                    best = l;
                    break;
                }
                if (std::abs(l->nb_channels - channels) < std::abs(best->nb_channels - channels))
                    best = l;
            }
            av_channel_layout_uninit(&layout);
            av_channel_layout_copy(&layout, best);
        }
    }

    s.enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext *enc = s.enc.get();
    enc->sample_fmt = fmt;
    enc->sample_rate = rate;
    av_channel_layout_copy(&enc->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    // One tick per sample, which is the unit filterAudio() scales the times to.
    enc->time_base = AVRational{1, rate};
    int64_t bitRate = opts.audioBitRate;
    if (codec->id == AV_CODEC_ID_MP2 && bitRate > 0)
        bitRate = nearestMp2BitRate(bitRate, rate);
    // Lower requests for these two encoders are raised to 24000.
    if ((codec->id == AV_CODEC_ID_WMAV1 || codec->id == AV_CODEC_ID_WMAV2) && bitRate > 0)
        bitRate = std::max<int64_t>(bitRate, 24000);
    if (bitRate > 0)
        enc->bit_rate = bitRate;
    if (!opts.audioStrict.isEmpty() && av_opt_set(enc, "strict", opts.audioStrict.toUtf8().constData(), 0) < 0) {
        *err = QStringLiteral("Invalid value '%1' for option '-astrict'").arg(opts.audioStrict);
        return false;
    }
    if (opts.threads >= 0)
        enc->thread_count = opts.threads;
    if (of->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

// Options we do not interpret go to whichever encoder or muxer knows them.
bool Transcoder::Impl::applyPassThrough(QString *err)
{
    for (const PassThroughOption &o : opts.passThrough) {
        const QByteArray name = o.name.toUtf8();
        const QByteArray value = o.value.toUtf8();
        // Stays false until an encoder or the muxer recognises the name. An option is not used up
        // by its first taker: it is set on each encoder it fits and, if it carries no stream type,
        // on the muxer too.
        bool known = false;
        for (auto &sp : streams) {
            // Copied streams have no encoder, and the subtitle encoder takes no part in this.
            if (!sp->enc || sp->enc->codec_type == AVMEDIA_TYPE_SUBTITLE)
                continue;
            const bool isVideo = sp->enc->codec_type == AVMEDIA_TYPE_VIDEO;
            if (o.streamType && o.streamType != (isVideo ? 'v' : 'a'))
                continue;
            // Both bits must be present on the option, so one that is meant for decoding or for
            // the other media type does not count as known. The search includes children to reach
            // the encoder's private options.
            const int flags = AV_OPT_FLAG_ENCODING_PARAM | (isVideo ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM);
            const AVOption *opt = av_opt_find(sp->enc.get(), name.constData(), nullptr, 0, AV_OPT_SEARCH_CHILDREN);
            if (!opt || (opt->flags & flags) != flags)
                continue;
            known = true;
            if (av_opt_set(sp->enc.get(), name.constData(), value.constData(), AV_OPT_SEARCH_CHILDREN) < 0) {
                *err = QStringLiteral("Invalid value '%1' for option '-%2'").arg(o.value, o.name);
                return false;
            }
        }
        // An option bound to a type, such as one for audio only, is not offered to the muxer.
        if (!o.streamType) {
            const AVOption *opt = av_opt_find(out.get(), name.constData(), nullptr, AV_OPT_FLAG_ENCODING_PARAM,
                                              AV_OPT_SEARCH_CHILDREN);
            if (opt) {
                known = true;
                if (av_opt_set(out.get(), name.constData(), value.constData(), AV_OPT_SEARCH_CHILDREN) < 0) {
                    *err = QStringLiteral("Invalid value '%1' for option '-%2'").arg(o.value, o.name);
                    return false;
                }
            }
        }
        // What -target sets for a muxer or codec that is not in use (the
        // DVD muxer rates with another -f, say) is not the caller's doing.
        const bool fromTarget = !opts.target.isEmpty()
            && (o.name == u"packetsize" || o.name == u"muxrate" || o.name == u"preload" || o.name == u"g"
                || o.name == u"maxrate" || o.name == u"minrate" || o.name == u"bufsize");
        if (!known && !fromTarget) {
            *err = QStringLiteral("Invalid option '-%1'").arg(o.name + (o.streamType ? QStringLiteral(":") + QChar(o.streamType) : QString()));
            return false;
        }
    }
    return true;
}

// The order of the steps matters. Inputs come before the output context, which takes over their
// metadata. Encoders are created, then given the pass-through options, then opened. The output
// file is created only after all that has worked, so a mistake in the options leaves no file
// behind. A dry run takes the same path but writes its header to memory.
bool Transcoder::Impl::setup(bool dry, QString *err)
{
    dryRun = dry;
    outPath = plan.output.FileName;
    if (!parseOutputOptionText(plan.output.Options, opts, err))
        return false;
    hookOn = plan.output.VideoInputHook || opts.videoInputHook;
    if (plan.output.BitsPixel != 32 && plan.output.BitsPixel != 0) {
        *err = QStringLiteral("Only 32-bit pictures can be handed to the hook");
        return false;
    }
    if (outPath.isEmpty()) {
        *err = QStringLiteral("No output file name");
        return false;
    }
    // exists() follows links and says no for a link whose target is missing, so links are asked
    // about separately.
    if (QFileInfo::exists(outPath) || QFileInfo(outPath).isSymLink()) {
        *err = QStringLiteral("The output file '%1' already exists").arg(outPath);
        return false;
    }
    const QFileInfo dirInfo(QFileInfo(outPath).absolutePath());
    if (!dirInfo.isDir()) {
        *err = QStringLiteral("The output folder '%1' does not exist").arg(dirInfo.filePath());
        return false;
    }
    if (!openInputs(err))
        return false;

    AVFormatContext *oc = nullptr;
    const QByteArray fname = QFile::encodeName(outPath);
    int rc = avformat_alloc_output_context2(&oc, nullptr, opts.format.isEmpty() ? nullptr : opts.format.toUtf8().constData(),
                                            fname.constData());
    if (rc < 0 || !oc) {
        *err = opts.format.isEmpty()
            ? QStringLiteral("Cannot tell the output format from the file name '%1'").arg(outPath)
            : QStringLiteral("Unknown output format '%1'").arg(opts.format);
        return false;
    }
    // Owned from here on, so the early returns below release it.
    out.reset(oc);
    // Restricts what the muxer may open by itself to plain files. The context frees this string,
    // hence the copy.
    oc->protocol_whitelist = av_strdup("file");
    oc->max_delay = 700000;  // as the FFmpeg tool: 0.7 s of muxing delay
    av_dict_copy(&oc->metadata, inputs[0]->file.fmt->metadata, 0);

    if (!selectStreams(err))
        return false;

    // First pass: decoders are opened and encoders prepared, but not yet opened, so that the
    // pass-through options can still be set on them.
    for (auto &sp : streams) {
        Stream &s = *sp;
        if (s.kind == Kind::VideoEncode) {
            video = &s;
            if (!openDecoder(s, err) || !setupVideoEncoder(s, err))
                return false;
        } else if (s.kind == Kind::AudioEncode) {
            if (!openDecoder(s, err) || !setupAudioEncoder(s, err))
                return false;
        } else if (s.kind == Kind::SubtitleConvert) {
            if (!openDecoder(s, err))
                return false;
            const AVCodec *codec = avcodec_find_encoder(subtitleTarget);
            s.enc.reset(avcodec_alloc_context3(codec));
            // Milliseconds, matching the packets that convertSubtitle() writes.
            s.enc->time_base = AVRational{1, 1000};
            // Text subtitle encoders read the styles from this header on opening. The extra zero
            // byte ends it as a string but is not counted in the size. The codec context frees the
            // copy, so it must come from the library's allocator.
            if (s.dec->subtitle_header && s.dec->subtitle_header_size > 0) {
                s.enc->subtitle_header = static_cast<uint8_t *>(av_mallocz(size_t(s.dec->subtitle_header_size) + 1));
                if (s.enc->subtitle_header) {
                    memcpy(s.enc->subtitle_header, s.dec->subtitle_header, size_t(s.dec->subtitle_header_size));
                    s.enc->subtitle_header_size = s.dec->subtitle_header_size;
                }
            }
        }
    }
    if (!applyPassThrough(err))
        return false;

    // Second pass: encoders are opened and the output streams described, which the muxer needs
    // before it can write its header.
    for (auto &sp : streams) {
        Stream &s = *sp;
        if (s.enc) {
            const AVCodec *codec = s.enc->codec;
            rc = avcodec_open2(s.enc.get(), codec, nullptr);
            if (rc < 0) {
                *err = QStringLiteral("Cannot open the %1 encoder: %2").arg(QString::fromLatin1(codec->name), avErrorText(rc));
                return false;
            }
            // Done after opening, because the codec headers and the audio frame size are known
            // only then.
            avcodec_parameters_from_context(s.ost->codecpar, s.enc.get());
            // The encoder's buffer sizes and such (the MPEG muxers read them).
            for (int i = 0; i < s.enc->nb_coded_side_data; ++i) {
                const AVPacketSideData &sd = s.enc->coded_side_data[i];
                uint8_t *dst = av_stream_new_side_data(s.ost, sd.type, sd.size);
                if (dst)
                    memcpy(dst, sd.data, sd.size);
            }
            // A suggestion to the muxer, which may choose another when the header is written.
            // writePacket() therefore scales to the value found in the stream at that moment.
            s.ost->time_base = s.enc->time_base;
            if (s.enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                // Converted subtitles need no filters.
            } else if (s.enc->codec_type == AVMEDIA_TYPE_VIDEO) {
                s.ost->avg_frame_rate = outRate;
                s.ost->r_frame_rate = outRate;
                s.ost->sample_aspect_ratio = s.enc->sample_aspect_ratio;
            } else {
                // Audio filters: volume, the caller's chain, then the
                // encoder's format, rate and layout (resampling as needed).
                const AVCodecParameters *par = s.ist->codecpar;
                AVChannelLayout inLayout{};
                if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
                    av_channel_layout_copy(&inLayout, &par->ch_layout);
                else
                    av_channel_layout_default(&inLayout, std::max(1, par->ch_layout.nb_channels));
                // The rate fills both places marked %1. The time base of one tick per sample is
                // what decodeAudio() gives its frames.
                const QString srcArgs = QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=%2:channel_layout=%3")
                                            .arg(par->sample_rate)
                                            .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(par->format))))
                                            .arg(channelLayoutText(inLayout));
                av_channel_layout_uninit(&inLayout);
                QStringList chain;
                // 256 is unchanged loudness, so the filter is left out then; 128 gives a factor of
                // 0.5.
                if (opts.volume != 256)
                    chain << QStringLiteral("volume=%1").arg(double(opts.volume) / 256.0, 0, 'g', 10);
                if (!opts.audioFilters.isEmpty())
                    chain << opts.audioFilters;
                // Cuts inside a frame, at the very sample. decodeAudio() drops frames that begin
                // at or after the limit, and the one that straddles it is trimmed here.
                if (s.limitUs > 0)
                    chain << QStringLiteral("atrim=end=%1us").arg(s.limitUs);
                chain << QStringLiteral("aformat=sample_fmts=%1:sample_rates=%2:channel_layouts=%3")
                             .arg(QString::fromLatin1(av_get_sample_fmt_name(s.enc->sample_fmt)))
                             .arg(s.enc->sample_rate)
                             .arg(channelLayoutText(s.enc->ch_layout));
                if (!buildGraph(s.graph, false, srcArgs, chain.join(u','), err))
                    return false;
                // Encoders with a fixed frame size must get exactly that many samples at a time,
                // so the sink regroups them; only the last frame may be shorter.
                if (!(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && s.enc->frame_size > 0)
                    av_buffersink_set_frame_size(s.graph.sink, unsigned(s.enc->frame_size));
            }
        } else {
            // Stream copy.
            rc = avcodec_parameters_copy(s.ost->codecpar, s.ist->codecpar);
            if (rc < 0) {
                *err = QStringLiteral("Cannot copy a stream: %1").arg(avErrorText(rc));
                return false;
            }
            // Only a definite no is refused here. If the container cannot tell, the attempt goes
            // on and writing the header decides.
            if (avformat_query_codec(out->oformat, s.ist->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                *err = QStringLiteral("The '%1' format cannot hold '%2' as it is")
                           .arg(QString::fromLatin1(out->oformat->name),
                                QString::fromLatin1(avcodec_get_name(s.ist->codecpar->codec_id)));
                return false;
            }
            // The tag in the source belongs to its container and may mean nothing in this one. 0
            // leaves the choice to the muxer, unless a tag was asked for.
            s.ost->codecpar->codec_tag = 0;
            if (s.kind == Kind::VideoCopy && !opts.videoTag.isEmpty()) {
                const QByteArray t = opts.videoTag.toLatin1().leftJustified(4, ' ');
                s.ost->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
            }
            s.ost->time_base = s.ist->time_base;
            s.ost->avg_frame_rate = s.ist->avg_frame_rate;
            s.ost->r_frame_rate = s.ist->r_frame_rate;
            s.ost->sample_aspect_ratio = s.ist->sample_aspect_ratio;
            if (s.kind == Kind::VideoCopy && opts.aspectNum > 0 && s.ist->codecpar->width > 0) {
                // A copied picture cannot be changed, so only the pixel shape stated in the file
                // is. It is worked out as in setupVideoEncoder(), from the source's size, and
                // stored in both places a muxer may read.
                AVRational sar = av_mul_q(AVRational{opts.aspectNum, opts.aspectDen},
                                          AVRational{s.ist->codecpar->height, s.ist->codecpar->width});
                s.ost->sample_aspect_ratio = s.ost->codecpar->sample_aspect_ratio = sar;
            }
        }
        if (s.enc && s.enc->codec_type == AVMEDIA_TYPE_VIDEO && !opts.videoTag.isEmpty())
            s.ost->codecpar->codec_tag = s.enc->codec_tag;
    }
    for (auto &sp : streams)
        if (sp->kind == Kind::VideoEncode || sp->kind == Kind::VideoCopy)
            progressStream = sp.get();
    // There is at least one stream, as selectStreams() fails otherwise.
    if (!progressStream)
        progressStream = streams.front().get();

    // video is set only for an encoded stream. With copied video there are no decoded pictures, so
    // the hook is not called.
    if (hookOn && video) {
        rgbPool.init(srcW, srcH, AV_PIX_FMT_BGRA);
        backPool.init(srcW, srcH, encFmt);
        toRgbSws.reset(sws_getContext(srcW, srcH, AVPixelFormat(video->ist->codecpar->format), srcW, srcH,
                                      AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        // Declared as BGR0 although the pool's frames say BGRA: the memory is the same, but the
        // fourth byte is then ignored, so whatever the hook leaves in it has no effect.
        fromRgbSws.reset(sws_getContext(srcW, srcH, AV_PIX_FMT_BGR0, srcW, srcH, encFmt, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
        // Used only if width and height are even, so that each chroma sample covers a full block
        // of 2x2 pixels. A picture 853 wide goes through the scaler.
        fastBack = encFmt == AV_PIX_FMT_YUV420P && srcW % 2 == 0 && srcH % 2 == 0;
        if (!toRgbSws || !fromRgbSws) {
            *err = QStringLiteral("Cannot convert the pictures for the hook");
            return false;
        }
    }

    // The file itself: created exclusively, or in memory for a dry run.
    if (dryRun) {
        rc = avio_open_dyn_buf(&out->pb);
        if (rc < 0) {
            *err = avErrorText(rc);
            return false;
        }
    } else {
        if (!file.create(outPath, err))
            return false;
        out->pb = file.io();
    }
    AVDictionaryPtr muxOpts;
    // Last step of the set-up. The muxer may change the time bases of the output streams here, so
    // none should be remembered from before.
    rc = avformat_write_header(out.get(), DictionaryRef(muxOpts));
    if (rc < 0) {
        *err = QStringLiteral("Cannot write '%1': %2").arg(outPath, avErrorText(rc));
        if (!dryRun) {
            // The context lets go of the file's I/O before the file itself is given up, so it is
            // not left pointing at something that is gone.
            out->pb = nullptr;
            file.discard();
        }
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- running

bool Transcoder::Impl::writePacket(Stream &s, AVPacket *pkt, AVRational tb)
{
    pkt->stream_index = s.ost->index;
    // The caller names the time base its times are in: the encoder's, the input stream's for
    // copies, or milliseconds for subtitles.
    av_packet_rescale_ts(pkt, tb, s.ost->time_base);
    // Progress for everything but encoded video, which encodeVideoFrame() counts itself. Read
    // before the packet is handed over, because the muxer takes its contents and leaves it blank.
    if (&s == progressStream && &s != video && pkt->pts != AV_NOPTS_VALUE) {
        const int64_t us = toUs(pkt->pts + std::max<int64_t>(pkt->duration, 0), s.ost->time_base);
        if (us > doneUs.load())
            doneUs = us;
    }
    // Packets come from two threads. The failure flag is tested inside the lock, so a thread that
    // waited here while the other one failed writes nothing more.
    std::lock_guard lock(muxMutex);
    if (failed.load())
        return false;
    const int rc = av_interleaved_write_frame(out.get(), pkt);
    if (rc < 0) {
        fail(QStringLiteral("Cannot write '%1': %2").arg(outPath, avErrorText(rc)));
        return false;
    }
    return true;
}

bool Transcoder::Impl::encodeAudio(Stream &s, AVFrame *frame)
{
    int rc = avcodec_send_frame(s.enc.get(), frame);
    // A null frame tells the encoder to finish. AVERROR_EOF means it was told so before, which
    // happens if the graph reports its end more than once, and is no error.
    if (rc < 0 && rc != AVERROR_EOF) {
        fail(QStringLiteral("Audio encoding failed: %1").arg(avErrorText(rc)));
        return false;
    }
    AVPacketPtr pkt = makePacket();
    // One frame may yield no packet or several, so packets are taken until the encoder wants more
    // input (EAGAIN) or has ended (EOF).
    while ((rc = avcodec_receive_packet(s.enc.get(), pkt.get())) >= 0) {
        if (!writePacket(s, pkt.get(), s.enc->time_base))
            return false;
        av_packet_unref(pkt.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        fail(QStringLiteral("Audio encoding failed: %1").arg(avErrorText(rc)));
        return false;
    }
    return true;
}

bool Transcoder::Impl::filterAudio(Stream &s, AVFrame *frame)
{
    // The reference is kept because decodeAudio() releases the frame itself. A null frame closes
    // the graph, and an error from that is ignored below.
    int rc = av_buffersrc_add_frame_flags(s.graph.src, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0 && frame) {
        fail(QStringLiteral("Audio filtering failed: %1").arg(avErrorText(rc)));
        return false;
    }
    AVFramePtr f = makeFrame();
    const AVRational tb = av_buffersink_get_time_base(s.graph.sink);
    while ((rc = av_buffersink_get_frame(s.graph.sink, f.get())) >= 0) {
        if (f->pts != AV_NOPTS_VALUE)
            f->pts = av_rescale_q(f->pts, tb, s.enc->time_base);
        const bool ok = encodeAudio(s, f.get());
        av_frame_unref(f.get());
        if (!ok)
            return false;
    }
    // The graph has ended and given out all it held, so the encoder is flushed in turn.
    if (rc == AVERROR_EOF)
        return encodeAudio(s, nullptr);
    return true;
}

bool Transcoder::Impl::decodeAudio(Stream &s, const AVPacket *pkt)
{
    int rc = avcodec_send_packet(s.dec.get(), pkt);
    // A damaged packet is counted and passed over; the conversion goes on and run() mentions the
    // number in its message.
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        ++decodeErrors;
    AVFramePtr f = makeFrame();
    const AVRational srcTb{1, s.dec->sample_rate > 0 ? s.dec->sample_rate : 1};
    for (;;) {
        rc = avcodec_receive_frame(s.dec.get(), f.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ++decodeErrors;
            break;
        }
        if (f->decode_error_flags || (f->flags & AV_FRAME_FLAG_CORRUPT))
            ++decodeErrors;
        int64_t ts = f->best_effort_timestamp;
        // Counted from the input's start, in samples. With a start of 126000, a time of 130500 in
        // 1/90000 is 4500 ticks or 0.05 s, which at 48000 Hz is sample 2400.
        f->pts = ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts - s.startTs, s.ist->time_base, srcTb);
        const bool past = s.limitUs > 0 && f->pts != AV_NOPTS_VALUE && toUs(f->pts, srcTb) >= s.limitUs;
        // Tells run() to send this stream no more packets. The loop still empties the decoder, and
        // frames past the limit are dropped. A frame without a time is not held against the limit.
        if (past)
            s.ended = true;
        // A mid-stream change of the sample format or layout: the frame is
        // dropped rather than fed to a graph set up for other samples.
        const bool sameFormat = f->sample_rate == s.dec->sample_rate
            && f->ch_layout.nb_channels == s.ist->codecpar->ch_layout.nb_channels
            && f->format == s.ist->codecpar->format;
        bool ok = true;
        if (!past && sameFormat)
            ok = filterAudio(s, f.get());
        av_frame_unref(f.get());
        if (!ok)
            return false;
    }
    return true;
}

bool Transcoder::Impl::decodeVideo(Stream &s, const AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded)
{
    int rc = avcodec_send_packet(s.dec.get(), pkt);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        ++decodeErrors;
    for (;;) {
        // A new frame for each picture, as ownership moves into the queue with it.
        AVFramePtr f = makeFrame();
        rc = avcodec_receive_frame(s.dec.get(), f.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ++decodeErrors;
            break;
        }
        if (f->decode_error_flags || (f->flags & AV_FRAME_FLAG_CORRUPT))
            ++decodeErrors;
        int64_t ts = f->best_effort_timestamp;
        // A picture without a time is put one frame after the last one, and the very first at the
        // start of the input. At 25 fps and 1/90000 the step is 3600; in a coarse time base such
        // as 1/10 it would round to 0, so it is at least 1 and the times keep rising.
        if (ts == AV_NOPTS_VALUE) {
            const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(outRate), s.ist->time_base));
            ts = lastVideoPts == AV_NOPTS_VALUE ? s.startTs : lastVideoPts + step;
        }
        lastVideoPts = ts;
        f->pts = ts - s.startTs;
        if (s.limitUs > 0 && toUs(f->pts, s.ist->time_base) >= s.limitUs) {
            s.ended = true;
            // Goes on rather than leaving, so that the pictures still held by the decoder are
            // taken out and dropped as well.
            continue;
        }
        // Waits while the queue is full, which holds the reading back to the speed of the stages.
        // False means the queue was aborted, and reading should end.
        if (!decoded.push(std::move(f)))
            return false;
    }
    return true;
}

bool Transcoder::Impl::convertSubtitle(Stream &s, const AVPacket *pkt)
{
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(s.dec.get(), &sub, &got, const_cast<AVPacket *>(pkt)) < 0) {
        ++decodeErrors;
        return true;
    }
    if (!got)
        return true;
    // Frees the decoded subtitle on whichever return comes next. It is set up only after the
    // decoder reported a result.
    struct Free {
        AVSubtitle *p;
        ~Free() { avsubtitle_free(p); }
    } freeLater{&sub};
    if (sub.pts == AV_NOPTS_VALUE || sub.num_rects == 0)
        return true;
    // Shown from pts + start for end - start milliseconds.
    int64_t startUs = sub.pts - inputs[size_t(s.input)]->startUs + int64_t(sub.start_display_time) * 1000;
    // Example: pts 5000000, input start 1000000, shown from 200 ms to 2200 ms gives startUs
    // 4200000 and a length of 2000. The values are unsigned, so an end before the start is made 0
    // instead of wrapping round to a huge length.
    const uint32_t lengthMs = sub.end_display_time > sub.start_display_time ? sub.end_display_time - sub.start_display_time : 0;
    if (startUs < 0 || (s.limitUs > 0 && startUs >= s.limitUs))
        return true;
    // The delay is already part of startUs. It must be 0 here, because the encoding call refuses a
    // subtitle with any other start.
    sub.end_display_time = lengthMs;
    sub.start_display_time = 0;
    std::vector<uint8_t> buf(64 * 1024);
    const int size = avcodec_encode_subtitle(s.enc.get(), buf.data(), int(buf.size()), &sub);
    if (size <= 0)
        return true;  // nothing this format can show
    AVPacketPtr out = makePacket();
    if (av_new_packet(out.get(), size) < 0)
        return true;
    memcpy(out->data, buf.data(), size_t(size));
    const AVRational ms{1, 1000};
    out->pts = out->dts = av_rescale_q(startUs, AVRational{1, AV_TIME_BASE}, ms);
    out->duration = lengthMs;
    return writePacket(s, out.get(), ms);
}

bool Transcoder::Impl::handlePacket(Stream &s, AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded)
{
    // False from here makes run() stop reading. A stream that reaches its limit returns true with
    // ended set, so the other streams go on.
    switch (s.kind) {
    case Kind::VideoEncode:
        return decodeVideo(s, pkt, decoded);
    case Kind::AudioEncode:
        return decodeAudio(s, pkt);
    case Kind::SubtitleConvert:
        return convertSubtitle(s, pkt);
    default: {
        // Copied streams: times moved to the output's start, rescaled.
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts -= s.startTs;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts -= s.startTs;
        // The time shown decides about the limit, or the decoding time if there is none; a packet
        // without either is written without that check.
        const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (s.limitUs > 0 && t != AV_NOPTS_VALUE && toUs(t, s.ist->time_base) >= s.limitUs) {
            s.ended = true;
            return true;
        }
        // The byte position refers to the source file and would be wrong in the output, so it is
        // marked unknown.
        pkt->pos = -1;
        return writePacket(s, pkt, s.ist->time_base);
    }
    }
}

// A picture whose size or format differs from what the pipeline was set up
// for (a mid-stream change) is converted to it.
AVFramePtr Transcoder::Impl::normalize(AVFrame *frame)
{
    const AVPixelFormat want = AVPixelFormat(video->ist->codecpar->format);
    AVFramePtr f = makeFrame();
    if (frame->width == srcW && frame->height == srcH && frame->format == want) {
        // Moves the picture without copying it and leaves the caller's frame empty, so callers go
        // on with the result alone.
        av_frame_move_ref(f.get(), frame);
        return f;
    }
    // The library either reuses the scaler it is given or frees it and makes a new one. The holder
    // has to let go first, or it would free the same scaler again.
    normalizeSws.reset(sws_getCachedContext(normalizeSws.release(), frame->width, frame->height,
                                            AVPixelFormat(frame->format), srcW, srcH, want, SWS_BICUBIC,
                                            nullptr, nullptr, nullptr));
    f->width = srcW;
    f->height = srcH;
    f->format = want;
    if (!normalizeSws || av_frame_get_buffer(f.get(), 0) < 0)
        return {};
    sws_scale(normalizeSws.get(), frame->data, frame->linesize, 0, frame->height, f->data, f->linesize);
    // Carries the time over, without which the hook and the filters would not know where the
    // picture belongs.
    av_frame_copy_props(f.get(), frame);
    return f;
}

void Transcoder::Impl::hookStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &outQ)
{
    control->applyPriority();
    AVFramePtr frame;
    while (in.pop(frame)) {
        // Keeps the stage still during a pause. The result is not used: after a stop request the
        // pictures already queued go on through, so the output ends cleanly behind them.
        control->waitWhilePaused();
        AVFramePtr src = normalize(frame.get());
        AVFramePtr rgb = rgbPool.get();
        if (!src || !rgb) {
            fail(QStringLiteral("Out of memory for the pictures"));
            break;
        }
        sws_scale(toRgbSws.get(), src->data, src->linesize, 0, srcH, rgb->data, rgb->linesize);
        av_frame_copy_props(rgb.get(), src.get());
        // Taken before src is released, and counted from the start of the output.
        const int64_t timeUs = toUs(src->pts, video->ist->time_base);
        src.reset();
        {
            // The image is a view of the frame's own memory, so what the hook paints lands in the
            // frame without a copy. It lives in its own block so that it is gone before the frame
            // moves on to the next stage.
            QImage image(rgb->data[0], srcW, srcH, rgb->linesize[0], QImage::Format_RGB32);
            // An exception that left this thread's function would end the whole program, so it is
            // turned into a failure of the task.
            try {
                hook(taskIndex, image, timeUs);
            } catch (const std::exception &e) {
                fail(QStringLiteral("The picture hook failed: %1").arg(QString::fromLocal8Bit(e.what())));
                break;
            } catch (...) {
                fail(QStringLiteral("The picture hook failed"));
                break;
            }
            // Other memory means the hook assigned a new image, or kept a copy so that painting
            // made the image split off. In both cases the result is not in the frame yet and is
            // copied back row by row, as the two may pad their rows differently.
            if (image.constBits() != rgb->data[0]) {
                // The hook handed back another picture: use it.
                if (image.size() != QSize(srcW, srcH)) {
                    fail(QStringLiteral("The picture hook changed the picture size"));
                    break;
                }
                // These three formats have four bytes per pixel in the order the frame uses and
                // are copied as they are. Others are converted first, or the row copy below would
                // read the wrong number of bytes.
                if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
                    && image.format() != QImage::Format_ARGB32_Premultiplied)
                    image = image.convertToFormat(QImage::Format_RGB32);
                for (int y = 0; y < srcH; ++y)
                    memcpy(rgb->data[0] + y * rgb->linesize[0], image.constScanLine(y), size_t(srcW) * 4);
            }
        }
        if (!outQ.push(std::move(rgb)))
            break;
    }
    // Reached on every way out of the loop, because the next stage waits on this queue until it is
    // finished or aborted.
    outQ.finish();
}

void Transcoder::Impl::backStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &outQ)
{
    control->applyPriority();
    AVFramePtr rgb;
    while (in.pop(rgb)) {
        AVFramePtr yuv = backPool.get();
        if (!yuv) {
            fail(QStringLiteral("Out of memory for the pictures"));
            break;
        }
        if (fastBack)
            bgraToYuv420p(rgb->data[0], rgb->linesize[0], yuv->data[0], yuv->linesize[0], yuv->data[1],
                          yuv->linesize[1], yuv->data[2], yuv->linesize[2], srcW, srcH);
        else
            sws_scale(fromRgbSws.get(), rgb->data, rgb->linesize, 0, srcH, yuv->data, yuv->linesize);
        // The pooled picture comes without a time; this gives it the one the source picture had.
        av_frame_copy_props(yuv.get(), rgb.get());
        // Gives the RGB buffer back to its pool before the push, which may wait, so that the hook
        // stage can use it again meanwhile.
        rgb.reset();
        if (!outQ.push(std::move(yuv)))
            break;
    }
    outQ.finish();
}

bool Transcoder::Impl::encodeVideoFrame(AVFrame *frame)
{
    AVCodecContext *enc = video->enc.get();
    int rc = avcodec_send_frame(enc, frame);
    // A null frame flushes, and AVERROR_EOF from a second flush is accepted, as in encodeAudio().
    if (rc < 0 && rc != AVERROR_EOF) {
        fail(QStringLiteral("Video encoding failed: %1").arg(avErrorText(rc)));
        return false;
    }
    if (frame) {
        ++videoFramesEncoded;
        // Progress counts pictures handed to the encoder (its packets come
        // out a look-ahead later).
        const int64_t us = toUs(frame->pts + 1, enc->time_base);
        // With one tick per picture, pts 49 at 25 fps counts as 50/25 = 2 s done. The value is
        // only ever raised, so the reported progress does not jump back.
        if (us > doneUs.load())
            doneUs = us;
    }
    AVPacketPtr pkt = makePacket();
    while ((rc = avcodec_receive_packet(enc, pkt.get())) >= 0) {
        if (!writePacket(*video, pkt.get(), enc->time_base))
            return false;
        av_packet_unref(pkt.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        fail(QStringLiteral("Video encoding failed: %1").arg(avErrorText(rc)));
        return false;
    }
    return true;
}

void Transcoder::Impl::encodeStage(TranscodeQueue<AVFramePtr> &in)
{
    control->applyPriority();
    AVFramePtr frame;
    AVFramePtr filtered = makeFrame();
    const AVRational sinkTb = av_buffersink_get_time_base(vgraph.sink);
    // Takes out what the graph has ready. The frame rate filter may turn one picture into none,
    // one or several, so this runs after each picture put in.
    auto drain = [&]() {
        int rc;
        while ((rc = av_buffersink_get_frame(vgraph.sink, filtered.get())) >= 0) {
            filtered->pts = av_rescale_q(filtered->pts, sinkTb, video->enc->time_base);
            // Clears the type the picture had in the source, so that the encoder decides for
            // itself where key frames go.
            filtered->pict_type = AV_PICTURE_TYPE_NONE;
            // The MPEG-family encoders take the constant quantiser per picture.
            if (video->enc->flags & AV_CODEC_FLAG_QSCALE)
                filtered->quality = video->enc->global_quality;
            const bool ok = encodeVideoFrame(filtered.get());
            av_frame_unref(filtered.get());
            if (!ok)
                return false;
        }
        // Comes once the graph's source has been closed: nothing more will follow, so the encoder
        // gives out its look-ahead.
        if (rc == AVERROR_EOF)
            return encodeVideoFrame(nullptr);
        return true;
    };
    bool ok = true;
    while (ok && in.pop(frame)) {
        control->waitWhilePaused();
        // With the hook the pictures are already in the encoder's format, and normalize() would
        // turn them back into the source's.
        AVFramePtr f = hookOn ? std::move(frame) : normalize(frame.get());
        if (!f) {
            fail(QStringLiteral("Out of memory for the pictures"));
            ok = false;
            break;
        }
        const int rc = av_buffersrc_add_frame_flags(vgraph.src, f.get(), 0);
        if (rc < 0) {
            fail(QStringLiteral("Video filtering failed: %1").arg(avErrorText(rc)));
            ok = false;
            break;
        }
        ok = drain();
    }
    // Leaving the loop without a failure means that the queue ran out. Closing the source then
    // frees the pictures the filters held back, and drain() flushes the encoder behind them.
    if (ok && !failed.load()) {
        if (av_buffersrc_add_frame_flags(vgraph.src, nullptr, 0) >= 0)
            drain();
    }
}

TranscodeResult Transcoder::Impl::run(const Progress &progress, int intervalMs)
{
    control->applyPriority();
    // Short queues: enough for the stages to overlap, and at 1080p each RGB
    // picture is 8 MB.
    TranscodeQueue<AVFramePtr> decoded(hookOn ? kHookQueueFrames : kQueueFrames);
    TranscodeQueue<AVFramePtr> rgbQ(kHookQueueFrames);
    TranscodeQueue<AVFramePtr> backQ(kHookQueueFrames);
    // Must be filled before the first thread starts, since fail() walks this list without a lock.
    queues = {&decoded, &rgbQ, &backQ};
    std::vector<std::thread> threads;
    std::atomic<bool> stagesDone{false};
    if (video) {
        if (hookOn) {
            threads.emplace_back([&] { hookStage(decoded, rgbQ); });
            threads.emplace_back([&] { backStage(rgbQ, backQ); });
            // The encoding stage is the last to end, so its end stands for the whole pipeline.
            threads.emplace_back([&] { encodeStage(backQ); stagesDone = true; });
        } else {
            threads.emplace_back([&] { encodeStage(decoded); stagesDone = true; });
        }
    } else {
        stagesDone = true;
    }
    auto abortAll = [&] {
        decoded.abort();
        rgbQ.abort();
        backQ.abort();
    };

    // Which stream of which input goes where.
    std::vector<std::vector<Stream *>> route(inputs.size());
    // One slot per input stream; those left null are read and thrown away.
    for (size_t i = 0; i < inputs.size(); ++i)
        route[i].assign(inputs[i]->file.fmt->nb_streams, nullptr);
    for (auto &sp : streams)
        route[size_t(sp->input)][size_t(sp->ist->index)] = sp.get();

    AVPacketPtr pkt = makePacket();
    int64_t lastReportUs = av_gettime_relative();
    bool stopped = false;
    while (!failed.load()) {
        if (!control->waitWhilePaused()) {
            stopped = true;
            break;
        }
        // Read from the input that is furthest behind.
        Input *next = nullptr;
        size_t nextIdx = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            Input *in = inputs[i].get();
            bool needed = false;
            // An input is read on only while one of its chosen streams still wants data, so the
            // loop ends by itself once every stream has reached its limit.
            for (Stream *s : route[i])
                needed = needed || (s && !s->ended);
            if (in->eof || !needed)
                continue;
            // Keeps the inputs close together in time, so the muxer need not hold many packets for
            // its interleaving. With one input at 2.0 s and another at 1.6 s the second is read;
            // on a tie the first is.
            if (!next || in->lastUs < next->lastUs) {
                next = in;
                nextIdx = i;
            }
        }
        if (!next)
            break;
        interrupt.begin();
        const int rc = av_read_frame(next->file.fmt.get(), pkt.get());
        interrupt.end();
        if (rc < 0) {
            // A read may fail just because a stop was requested, which is neither a decoding error
            // nor the end of the input.
            if (control->stop.load()) {
                stopped = true;
                break;
            }
            if (rc != AVERROR_EOF && !(next->file.fmt->pb && avio_feof(next->file.fmt->pb)))
                ++decodeErrors;  // a read error ends this input like its end would
            next->eof = true;
            continue;
        }
        // Some formats reveal streams only while being read, so an index may lie beyond the slots
        // laid out above. Such packets are ignored.
        Stream *s = pkt->stream_index < int(route[nextIdx].size()) ? route[nextIdx][size_t(pkt->stream_index)] : nullptr;
        const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        // Updated for packets of unused streams too, so an input counts as having moved on even
        // when nothing from it was kept.
        if (t != AV_NOPTS_VALUE)
            next->lastUs = toUs(t, next->file.fmt->streams[pkt->stream_index]->time_base) - next->startUs;
        bool ok = true;
        if (s && !s->ended)
            ok = handlePacket(*s, pkt.get(), decoded);
        av_packet_unref(pkt.get());
        if (!ok)
            break;
        const int64_t now = av_gettime_relative();
        // Throttled to one call per interval and made from this thread. The length passed along is
        // 0 when it is unknown, so the callback must not divide by it unchecked.
        if (progress && now - lastReportUs >= int64_t(intervalMs) * 1000) {
            lastReportUs = now;
            progress(doneUs.load(), durationUs);
        }
    }
    if (control->stop.load())
        stopped = true;

    // Flush: decoders, then the pipeline and the encoders.
    if (!failed.load()) {
        // Also done after a stop, so that what was read up to then is written. A null packet makes
        // a decoder give out the pictures or samples it still holds.
        for (auto &sp : streams) {
            Stream &s = *sp;
            if (s.kind == Kind::VideoEncode)
                decodeVideo(s, nullptr, decoded);
            else if (s.kind == Kind::AudioEncode && !failed.load()) {
                decodeAudio(s, nullptr);
                // The graph is closed only after the decoder is empty, since it takes nothing more
                // after that; its end then flushes the encoder.
                if (!failed.load())
                    filterAudio(s, nullptr);
            }
        }
    }
    // After a failure the waiting stages are broken off. Otherwise the queue is marked as ended,
    // and the stages work through what is left in it and end one after another.
    if (failed.load())
        abortAll();
    else
        decoded.finish();
    // The encoder may take a while to drain its look-ahead: keep reporting.
    while (!stagesDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int64_t now = av_gettime_relative();
        if (progress && now - lastReportUs >= int64_t(intervalMs) * 1000) {
            lastReportUs = now;
            progress(doneUs.load(), durationUs);
        }
    }
    // The threads use the queues and flags that live in this function, so they must have ended
    // before it goes on or returns.
    for (auto &t : threads)
        t.join();
    queues.clear();

    TranscodeResult result;
    // Audio alone is not accepted when a picture was expected. A stop before the first picture is
    // no error.
    if (!failed.load() && video && videoFramesEncoded == 0 && !stopped)
        fail(QStringLiteral("No picture could be decoded from '%1'").arg(inputs[size_t(video->input)]->path));
    if (!failed.load()) {
        // Writes the packets still held for interleaving and the index, without which many formats
        // cannot be played. Pointless after a failure, as the file is given up then.
        const int rc = av_write_trailer(out.get());
        if (rc < 0)
            fail(QStringLiteral("Cannot write '%1': %2").arg(outPath, avErrorText(rc)));
    }
    out->pb = nullptr;
    QString closeError;
    // Counts as a failure because data may reach the disk only on closing, so a full disk can show
    // up this late. An earlier error keeps its place.
    if (!file.close(&closeError) && !failed.load())
        fail(closeError);
    if (progress)
        progress(doneUs.load(), durationUs);

    if (failed.load()) {
        // A failed task gives up its file, whereas a stopped one keeps what was written, closed
        // with a proper trailer.
        file.discard();
        result.failed = true;
        std::lock_guard lock(errorMutex);
        result.message = error;
        return result;
    }
    result.stopped = stopped;
    result.finished = !stopped;
    // A message without `failed` set is a warning: the file is there, but parts of the source
    // could not be decoded.
    if (decodeErrors.load() > 0)
        result.message = QStringLiteral("'%1' was converted, but %2 decoding error(s) in the source were skipped")
                             .arg(inputs[0]->path)
                             .arg(decodeErrors.load());
    return result;
}

// ---------------------------------------------------------------- facade

Transcoder::Transcoder(int taskIndex, const TranscodeTaskPlan &plan, TranscodeControl *control,
                       Encoder::VideoInputHook hook)
    : d(std::make_unique<Impl>())
{
    d->taskIndex = taskIndex;
    d->plan = plan;
    // Only the pointer is stored; the caller keeps the object alive until the transcoder is gone.
    d->control = control;
    d->hook = std::move(hook);
}

// Defined here because destroying the held Impl needs its full definition, which this source file
// provides.
Transcoder::~Transcoder() = default;

bool Transcoder::setup(bool dryRun, QString *error)
{
    if (!d->hook)
        d->hook = [](int, QImage &, qint64) {};
    return d->setup(dryRun, error);
}

TranscodeResult Transcoder::run(const Progress &progress, int progressIntervalMs)
{
    return d->run(progress, progressIntervalMs);
}

} // namespace media
