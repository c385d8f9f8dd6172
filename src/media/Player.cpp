#include "media/Player.h"

#include "media/AvHolders.h"
#include "media/PanelScale.h"
#include "media/SafeOpen.h"
#include "media/TranscodeConvert.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/time.h>
}

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace media {

namespace {

int64_t nowUs() { return av_gettime_relative(); }

// The master clock: a time that runs with the system clock from the last
// time it was set, and stands still while paused. The audio callback sets it
// to the time of the sound being heard, which makes the sound the master.
class PlayClock {
public:
    int64_t get() const
    {
        std::lock_guard lock(m_mutex);
        return m_paused ? m_pts : m_pts + (nowUs() - m_ref);
    }
    void set(int64_t pts)
    {
        std::lock_guard lock(m_mutex);
        m_pts = pts;
        m_ref = nowUs();
    }
    void pause()
    {
        std::lock_guard lock(m_mutex);
        if (!m_paused)
            m_pts += nowUs() - m_ref;
        m_paused = true;
    }
    void resume()
    {
        std::lock_guard lock(m_mutex);
        m_ref = nowUs();
        m_paused = false;
    }

private:
    mutable std::mutex m_mutex;
    int64_t m_pts = 0;
    int64_t m_ref = 0;
    bool m_paused = false;
};

// One entry of a packet queue: a packet, the end of the file (no packet), or
// the mark that a seek happened (decoders flush and skip to `target`).
struct QueueItem {
    AVPacketPtr packet;
    bool end = false;
    bool flush = false;
    int64_t target = 0;
};

constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
constexpr size_t kEnoughPackets = 40;
constexpr int64_t kMaxBufferedAudioUs = 400000;
constexpr int64_t kMaxWaitStepUs = 20000;

// How a picture goes from the decoder to the hook and the panel.
enum class PictureWay {
    Whole,     // full size all the way (no panel, or one as large as the picture)
    Scaled,    // converted whole for the hook, then scaled to the panel
    Areas,     // scaled straight to the panel; only the hook's areas converted whole
    Untouched, // scaled straight to the panel; the hook draws nothing on it
};

// A picture converted before its time comes, waiting to be shown.
struct PreparedPicture {
    PictureWay way = PictureWay::Whole;
    int64_t pts = 0;
    QImage whole;               // Whole: the picture, for the hook and the panel
    QImage *canvas = nullptr;   // Scaled, Areas: the full-size picture the hook draws on
    QImage panel;               // Scaled, Areas, Untouched: the panel's picture
    AVFramePtr decoded;         // Areas, Untouched: the decoded picture
    std::vector<QRect> areas;   // Areas: the rectangles of *canvas converted
    std::vector<QImage> before; // Areas: those rectangles before the hook drew
};

// The picture shown last, as CurrentFrame puts it together at full size:
// `whole` when there is one, else `decoded` with the `areas` of `drawn`
// (what the hook drew) over it.
struct ShownPicture {
    QImage whole;
    AVFramePtr decoded;
    QImage drawn;
    std::vector<QRect> areas;
};

bool isPlanar420(const AVFrame *frame)
{
    return (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) && frame->width % 2 == 0
           && frame->height % 2 == 0;
}

// Converts the whole of `frame` into `picture` (RGB32 of the frame's size)
// with `sws` (made or reused here).
bool convertWhole(const AVFrame *frame, SwsContext *&sws, QImage &picture)
{
    sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws || picture.isNull())
        return false;
    uint8_t *dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    return sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
}

} // namespace

struct Player::Impl {
    Player *q = nullptr;

    // ---- set by the owner, read by the video thread; `hookMutex` guards them
    std::mutex hookMutex;
    VideoHook hook;
    FrameSink sink;
    AreaHook areaHook;
    QSize panelSize;

    // ---- everything below `mutex` guards, unless atomic
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> abort{false};
    std::atomic<bool> inputAbort{false};
    bool open = false; // a file is open or being opened
    bool paused = false;
    bool eof = false;
    bool endSent = false;
    bool videoDone = false;
    bool audioDone = false;
    std::atomic<bool> seekRequested{false};
    // The clock and the sound wait for the first picture, so that playback
    // does not start behind while the video decoder warms up.
    bool prerolling = false;
    int64_t seekTarget = 0;
    std::atomic<int> serial{0}; // grows with every seek (written under `mutex`)
    std::deque<QueueItem> videoQueue, audioQueue;
    size_t queuedBytes = 0;
    QString fileName;

    std::atomic<int> videoIndex{-1};
    std::atomic<int> audioIndex{-1};
    std::atomic<int> volume{240};
    std::atomic<bool> mute{false};
    std::atomic<bool> audioOut{false};
    bool noDeviceSaid = false;

    PlayClock clock;

    // ---- owned by the demux thread while it runs
    UntrustedInput input;
    AVCodecContextPtr videoCodec, audioCodec;
    AVRational videoTimeBase{1, 1}, audioTimeBase{1, 1};
    int64_t startTimeUs = 0;
    int64_t frameDurationUs = 40000;

    // ---- sound: the buffer the callback plays
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    std::mutex audioMutex;
    std::condition_variable audioCv;  // the callback took sound, or the player stops or seeks
    std::vector<uint8_t> audioBuffer; // bytes waiting, from audioRead on
    size_t audioRead = 0;
    int64_t audioEndPts = 0; // time just after the last byte buffered
    int bytesPerSecond = 0;

    mutable std::mutex frameMutex; // guards `shown`
    ShownPicture shown;

    // ---- owned by the video thread
    SwsContext *wholeSws = nullptr;   // decoded picture to RGB32, full size
    SwsContext *panelSws = nullptr;   // decoded picture to RGB32 at the panel's size
    SwsContext *scaledSws = nullptr;  // RGB32 full size to the panel's size
    AreaConversion areaConversion;    // the hook's areas, full size
    PanelDownscale panelDownscale;    // the hook's drawing into the panel's picture
    // Full-size pictures for the hook, reused; the one shown last may be
    // held by `shown` (and by a CurrentFrame on its way), the other is free.
    QImage canvases[2];

    // ---- counters of the playback since Open (any thread)
    std::atomic<int64_t> picturesShown{0}, picturesDropped{0}, audioUnderruns{0};
    std::atomic<int64_t> syncSumUs{0}, syncCount{0}, syncMaxUs{0};
    // Sound has been heard since the last open or seek, and its end has not
    // come yet: a callback that finds too little sound now is an underrun.
    std::atomic<bool> audioFlowing{false}, audioInputEnded{false};

    std::thread demuxThread, videoThread, audioThread;

    // ------------------------------------------------------------ helpers
    int64_t toUs(int64_t ts, AVRational tb) const
    {
        if (ts == AV_NOPTS_VALUE)
            return AV_NOPTS_VALUE;
        return av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE}) - startTimeUs;
    }

    void emitState(TPlayState state) { emit q->OnState(state); }

    bool queuesFull() const
    {
        if (queuedBytes > kMaxQueuedBytes)
            return true;
        const bool videoEnough = videoIndex < 0 || videoQueue.size() >= kEnoughPackets;
        const bool audioEnough = !audioOut || audioQueue.size() >= kEnoughPackets;
        return videoEnough && audioEnough;
    }

    void clearQueues()
    {
        videoQueue.clear();
        audioQueue.clear();
        queuedBytes = 0;
    }

    // Takes the next item of `queue` and the seek serial it belongs to (read
    // under the same lock: a seek clears the queues and bumps the serial at
    // once); false when the player is stopping.
    bool pop(std::deque<QueueItem> &queue, QueueItem &item, int &itemSerial)
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return abort.load() || !queue.empty(); });
        if (abort)
            return false;
        item = std::move(queue.front());
        queue.pop_front();
        itemSerial = serial;
        if (item.packet)
            queuedBytes -= std::min<size_t>(queuedBytes, size_t(item.packet->size));
        cv.notify_all();
        return true;
    }

    void checkEnd()
    {
        bool send = false;
        {
            std::lock_guard lock(mutex);
            if (eof && !endSent && (videoIndex < 0 || videoDone) && (!audioOut || audioDone)) {
                endSent = true;
                send = true;
            }
        }
        if (send)
            emitState(psEnd);
    }

    // --------------------------------------------------------------- demux
    void demuxMain(QString path);
    bool openCodec(int index, AVCodecContextPtr &codec);
    void openAudioDevice();
    void videoMain();
    void audioMain();
    // The first picture is out (or none will come): the clock and the sound start.
    void endPreroll();
    // Converts a decoded picture (before its time comes): takes `frame`'s
    // data when the picture needs it later. False when it cannot be converted.
    bool preparePicture(AVFrame *frame, int64_t pts, PreparedPicture &out);
    // A full-size picture to convert into that nobody else holds.
    QImage *freeCanvas(QSize size);
    // At its time: the hook on the picture, then the frame sink.
    void showPicture(PreparedPicture &picture);
    void freeVideoWork();
    static void audioCallback(void *userdata, Uint8 *stream, int len);
};

bool Player::Impl::openCodec(int index, AVCodecContextPtr &codec)
{
    AVStream *stream = input.fmt->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return false;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return false;
    codec->pkt_timebase = stream->time_base;
    // As many decoding threads as cores, and for video pictures decoded side
    // by side (frame threads) where the codec can: a 4K picture takes longer
    // than its frame time on one core.
    codec->thread_count = 0;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO)
        codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        codec.reset();
        return false;
    }
    return true;
}

void Player::Impl::openAudioDevice()
{
    audioOut = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!noDeviceSaid) {
            noDeviceSaid = true;
            emit q->OnNoAudioDevice(QStringLiteral("No sound device: the video plays without sound (%1).")
                                        .arg(QString::fromUtf8(SDL_GetError())));
        }
        return;
    }
    SDL_AudioSpec want{};
    want.freq = audioCodec->sample_rate > 0 ? audioCodec->sample_rate : 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Impl::audioCallback;
    want.userdata = this;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device == 0) {
        if (!noDeviceSaid) {
            noDeviceSaid = true;
            emit q->OnNoAudioDevice(QStringLiteral("No sound device: the video plays without sound (%1).")
                                        .arg(QString::fromUtf8(SDL_GetError())));
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    bytesPerSecond = have.freq * have.channels * 2;
    audioOut = true;
}

void Player::Impl::demuxMain(QString path)
{
    SafeOpenRequest request;
    request.abort = &inputAbort;
    QString error;
    if (!openUntrustedInput(path, request, input, &error)) {
        {
            std::lock_guard lock(mutex);
            open = false;
        }
        if (!abort) {
            emit q->OnError(error);
            emitState(psStop);
        }
        return;
    }
    AVFormatContext *fmt = input.fmt.get();
    startTimeUs = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;

    int vIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vIndex >= 0 && (fmt->streams[vIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        vIndex = -1;
    int aIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    vIndex = std::max(vIndex, -1);
    aIndex = std::max(aIndex, -1);
    if (vIndex >= 0 && !openCodec(vIndex, videoCodec))
        vIndex = -1;
    if (aIndex >= 0 && !openCodec(aIndex, audioCodec))
        aIndex = -1;
    if (vIndex < 0 && aIndex < 0) {
        {
            std::lock_guard lock(mutex);
            open = false;
        }
        input.reset();
        if (!abort) {
            emit q->OnError(
                QStringLiteral("Cannot play '%1': it holds no picture or sound we can decode.").arg(path));
            emitState(psStop);
        }
        return;
    }
    if (vIndex >= 0) {
        AVStream *stream = fmt->streams[vIndex];
        videoTimeBase = stream->time_base;
        const AVRational rate = av_guess_frame_rate(fmt, stream, nullptr);
        if (rate.num > 0 && rate.den > 0)
            frameDurationUs = av_rescale(AV_TIME_BASE, rate.den, rate.num);
    }
    if (aIndex >= 0) {
        audioTimeBase = fmt->streams[aIndex]->time_base;
        openAudioDevice();
    }
    videoIndex = vIndex;
    audioIndex = aIndex;

    const int64_t duration = fmt->duration != AV_NOPTS_VALUE ? fmt->duration : 0;
    emit q->OnFileOpen(duration, vIndex >= 0 ? videoCodec->width : 0, vIndex >= 0 ? videoCodec->height : 0);

    bool holdSound;
    {
        std::lock_guard lock(mutex);
        prerolling = vIndex >= 0;
        if (paused || prerolling)
            clock.pause();
        holdSound = paused || prerolling;
    }
    clock.set(0);
    videoThread = std::thread([this] { videoMain(); });
    if (audioOut) {
        audioThread = std::thread([this] { audioMain(); });
        SDL_PauseAudioDevice(device, holdSound ? 1 : 0);
    }
    emitState(psPlay);

    AVPacketPtr packet(av_packet_alloc());
    while (!abort) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return abort || seekRequested || (!eof && !queuesFull()); });
        if (abort)
            break;
        if (seekRequested) {
            const int64_t target = seekTarget;
            seekRequested = false;
            lock.unlock();
            const int64_t ts = target + startTimeUs;
            input.interrupt().begin();
            avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0);
            input.interrupt().end();
            lock.lock();
            ++serial;
            clearQueues();
            eof = false;
            endSent = false;
            videoDone = false;
            audioDone = false;
            audioFlowing = false;
            audioInputEnded = false;
            for (auto *queue : {&videoQueue, &audioQueue}) {
                QueueItem item;
                item.flush = true;
                item.target = target;
                queue->push_back(std::move(item));
            }
            lock.unlock();
            {
                std::lock_guard audioLock(audioMutex);
                audioBuffer.clear();
                audioRead = 0;
                audioEndPts = target;
            }
            clock.set(target);
            cv.notify_all();
            audioCv.notify_all();
            continue;
        }
        lock.unlock();

        input.interrupt().begin();
        const int result = av_read_frame(fmt, packet.get());
        input.interrupt().end();
        if (result < 0) {
            if (abort)
                break;
            if (result != AVERROR_EOF && !(fmt->pb && avio_feof(fmt->pb)))
                emit q->OnError(QStringLiteral("Playback stopped: %1").arg(avErrorText(result)));
            lock.lock();
            eof = true;
            QueueItem videoEnd, audioEnd;
            videoEnd.end = audioEnd.end = true;
            videoQueue.push_back(std::move(videoEnd));
            audioQueue.push_back(std::move(audioEnd));
            lock.unlock();
            cv.notify_all();
            continue;
        }
        const bool toVideo = packet->stream_index == videoIndex;
        const bool toAudio = packet->stream_index == audioIndex && audioOut;
        if (!toVideo && !toAudio) {
            av_packet_unref(packet.get());
            continue;
        }
        QueueItem item;
        item.packet.reset(av_packet_alloc());
        av_packet_move_ref(item.packet.get(), packet.get());
        lock.lock();
        queuedBytes += size_t(item.packet->size);
        (toVideo ? videoQueue : audioQueue).push_back(std::move(item));
        lock.unlock();
        cv.notify_all();
    }
}

// ---------------------------------------------------------------- video

QImage *Player::Impl::freeCanvas(QSize size)
{
    for (QImage &canvas : canvases)
        if (canvas.size() == size && canvas.isDetached())
            return &canvas;
    for (QImage &canvas : canvases)
        if (canvas.size() != size || canvas.isDetached()) {
            canvas = QImage(size, QImage::Format_RGB32);
            return &canvas;
        }
    canvases[0] = QImage(size, QImage::Format_RGB32);
    return &canvases[0];
}

bool Player::Impl::preparePicture(AVFrame *frame, int64_t pts, PreparedPicture &out)
{
    out = PreparedPicture();
    out.pts = pts;
    const QSize frameSize(frame->width, frame->height);
    QSize panel;
    AreaHook areasOf;
    bool drawn;
    {
        std::lock_guard lock(hookMutex);
        panel = panelSize;
        areasOf = areaHook;
        drawn = bool(hook);
    }
    const QSize shownSize = panelPictureSize(frameSize, panel);
    if (shownSize == frameSize) {
        // A picture of its own: the sink and CurrentFrame may keep it.
        out.way = PictureWay::Whole;
        out.whole = QImage(frameSize, QImage::Format_RGB32);
        return convertWhole(frame, wholeSws, out.whole);
    }
    out.panel = QImage(shownSize, QImage::Format_RGB32);
    if (out.panel.isNull())
        return false;
    std::vector<QRect> areas;
    bool whole = drawn && (!areasOf || !isPlanar420(frame));
    if (drawn && !whole) {
        panelDownscale.setSizes(frameSize, shownSize);
        for (const QRect &area : areasOf(frameSize, pts)) {
            if (area.contains(QRect(QPoint(0, 0), frameSize)))
                whole = true;
            else if (!area.isEmpty())
                areas.push_back(panelDownscale.footprintArea(area));
        }
    }
    if (whole) {
        // The hook may change anything (or the picture's format leaves no
        // other way): the whole picture at full size, scaled after the hook.
        out.way = PictureWay::Scaled;
        out.canvas = freeCanvas(frameSize);
        return convertWhole(frame, wholeSws, *out.canvas);
    }
    panelSws = sws_getCachedContext(panelSws, frame->width, frame->height, AVPixelFormat(frame->format),
                                    shownSize.width(), shownSize.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
    if (!panelSws)
        return false;
    uint8_t *dst[4] = {out.panel.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.panel.bytesPerLine()), 0, 0, 0};
    if (sws_scale(panelSws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return false;
    out.decoded.reset(av_frame_alloc());
    if (!out.decoded)
        return false;
    out.areas = AreaConversion::aligned(areas, frameSize);
    out.way = out.areas.empty() ? PictureWay::Untouched : PictureWay::Areas;
    if (out.way == PictureWay::Areas) {
        out.canvas = freeCanvas(frameSize);
        if (out.canvas->isNull())
            return false;
        AVFramePtr rgb(av_frame_alloc());
        if (!rgb)
            return false;
        rgb->data[0] = out.canvas->bits();
        rgb->linesize[0] = int(out.canvas->bytesPerLine());
        for (const QRect &area : out.areas) {
            if (!areaConversion.toRgb(frame, rgb.get(), area))
                return false;
            out.before.push_back(out.canvas->copy(area));
        }
    }
    av_frame_move_ref(out.decoded.get(), frame);
    return true;
}

void Player::Impl::showPicture(PreparedPicture &p)
{
    VideoHook hookCopy;
    FrameSink sinkCopy;
    {
        std::lock_guard lock(hookMutex);
        hookCopy = hook;
        sinkCopy = sink;
    }
    ShownPicture now;
    QImage *shownPicture = &p.panel;
    switch (p.way) {
    case PictureWay::Whole:
        if (hookCopy)
            hookCopy(p.whole, p.pts);
        now.whole = p.whole;
        shownPicture = &p.whole;
        break;
    case PictureWay::Scaled: {
        QImage &canvas = *p.canvas;
        if (hookCopy)
            hookCopy(canvas, p.pts);
        if (canvas.format() != QImage::Format_RGB32)
            canvas = canvas.convertToFormat(QImage::Format_RGB32);
        scaledSws = sws_getCachedContext(scaledSws, canvas.width(), canvas.height(), AV_PIX_FMT_RGB32,
                                         p.panel.width(), p.panel.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
        if (scaledSws) {
            const uint8_t *src[4] = {canvas.constBits(), nullptr, nullptr, nullptr};
            const int srcStride[4] = {int(canvas.bytesPerLine()), 0, 0, 0};
            uint8_t *dst[4] = {p.panel.bits(), nullptr, nullptr, nullptr};
            const int dstStride[4] = {int(p.panel.bytesPerLine()), 0, 0, 0};
            sws_scale(scaledSws, src, srcStride, 0, canvas.height(), dst, dstStride);
        }
        now.whole = canvas;
        break;
    }
    case PictureWay::Areas: {
        QImage &canvas = *p.canvas;
        if (hookCopy)
            hookCopy(canvas, p.pts);
        if (canvas.size() == QSize(p.decoded->width, p.decoded->height)
            && canvas.format() == QImage::Format_RGB32) {
            for (size_t i = 0; i < p.areas.size(); ++i)
                panelDownscale.redrawChanged(canvas, p.before[i], p.areas[i], p.panel);
            now.drawn = canvas;
            now.areas = std::move(p.areas);
        }
        now.decoded = std::move(p.decoded);
        break;
    }
    case PictureWay::Untouched:
        now.decoded = std::move(p.decoded);
        break;
    }
    {
        std::lock_guard lock(frameMutex);
        std::swap(shown, now);
    }
    now = ShownPicture(); // the picture shown before goes, outside the lock
    if (sinkCopy)
        sinkCopy(*shownPicture, p.pts);
    emit q->OnPosition(p.pts);
}

void Player::Impl::freeVideoWork()
{
    for (SwsContext **sws : {&wholeSws, &panelSws, &scaledSws}) {
        sws_freeContext(*sws);
        *sws = nullptr;
    }
    areaConversion = AreaConversion();
    for (QImage &canvas : canvases)
        canvas = QImage();
}

void Player::Impl::endPreroll()
{
    bool start = false;
    {
        std::lock_guard lock(mutex);
        if (!prerolling)
            return;
        prerolling = false;
        start = !paused;
        if (start)
            clock.resume();
    }
    if (start && audioOut && device)
        SDL_PauseAudioDevice(device, 0);
}

void Player::Impl::videoMain()
{
    if (videoIndex < 0) {
        // Sound only: report the position of the sound, and the end.
        while (!abort) {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::milliseconds(100));
            const bool report = !paused && !endSent && !abort;
            lock.unlock();
            if (report)
                emit q->OnPosition(std::max<int64_t>(0, clock.get()));
        }
        return;
    }

    AVFramePtr frame(av_frame_alloc());
    int64_t skipUntil = INT64_MIN;
    bool showNow = false;
    int64_t lastShownWall = 0;
    int64_t lastPts = AV_NOPTS_VALUE;
    QueueItem item;
    int mySerial = 0;
    while (pop(videoQueue, item, mySerial)) {
        if (item.flush) {
            avcodec_flush_buffers(videoCodec.get());
            videoCodec->skip_frame = AVDISCARD_DEFAULT; // every picture, to land on the target
            skipUntil = item.target;
            showNow = true;
            lastPts = AV_NOPTS_VALUE;
            continue;
        }
        avcodec_send_packet(videoCodec.get(), item.end ? nullptr : item.packet.get());
        while (!abort) {
            const int got = avcodec_receive_frame(videoCodec.get(), frame.get());
            if (got < 0)
                break;
            int64_t pts = toUs(frame->best_effort_timestamp, videoTimeBase);
            if (pts == AV_NOPTS_VALUE)
                pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + frameDurationUs;
            lastPts = pts;
            if (pts < skipUntil) {
                av_frame_unref(frame.get());
                continue;
            }
            skipUntil = INT64_MIN;
            // A picture already late by more than a frame is dropped before
            // any work is spent on it (but one is shown at least every half
            // second). While pictures are being dropped the decoder leaves
            // out the pictures nothing refers to, so that it catches up.
            const int64_t lateBefore = clock.get() - pts;
            const int64_t wallBefore = nowUs();
            if (!showNow && lateBefore > std::max<int64_t>(frameDurationUs, 40000)
                && wallBefore - lastShownWall < 500000) {
                ++picturesDropped;
                videoCodec->skip_frame = AVDISCARD_NONREF;
                av_frame_unref(frame.get());
                continue;
            }
            if (lateBefore <= 0)
                videoCodec->skip_frame = AVDISCARD_DEFAULT;
            // The picture is converted while its time comes, then drawn on
            // by the hook and shown at its time; a seek abandons it.
            PreparedPicture picture;
            const bool prepared = preparePicture(frame.get(), pts, picture);
            av_frame_unref(frame.get());
            bool stale = false;
            while (!abort) {
                std::unique_lock lock(mutex);
                if (serial != mySerial || seekRequested) {
                    stale = true;
                    break;
                }
                if (showNow || prerolling)
                    break;
                if (paused) {
                    cv.wait(lock);
                    continue;
                }
                // The sound may move the clock meanwhile: look again at least
                // every kMaxWaitStepUs.
                const int64_t ahead = pts - clock.get();
                if (ahead <= 0)
                    break;
                cv.wait_for(lock, std::chrono::microseconds(std::min<int64_t>(ahead, kMaxWaitStepUs)));
            }
            if (abort || stale)
                continue;
            // A picture shown on its own time (not at once after a seek or
            // as the first): how far from the sound it reached the panel.
            bool onTime;
            {
                std::lock_guard lock(mutex);
                onTime = !showNow && !prerolling && !paused;
            }
            showNow = false;
            if (prepared) {
                showPicture(picture);
                if (onTime) {
                    const int64_t offset = std::abs(clock.get() - pts);
                    syncSumUs += offset;
                    ++syncCount;
                    if (offset > syncMaxUs)
                        syncMaxUs = offset;
                }
                lastShownWall = nowUs();
                ++picturesShown;
            }
            endPreroll();
        }
        if (item.end) {
            endPreroll();
            {
                std::lock_guard lock(mutex);
                if (serial == mySerial)
                    videoDone = true;
            }
            checkEnd();
        }
    }
    endPreroll();
    freeVideoWork();
}

// ---------------------------------------------------------------- audio

void Player::Impl::audioMain()
{
    AVFramePtr frame(av_frame_alloc());
    SwrContext *swr = nullptr;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, have.channels);
    int64_t skipUntil = INT64_MIN;
    std::vector<uint8_t> converted;
    QueueItem item;
    int mySerial = 0;
    while (pop(audioQueue, item, mySerial)) {
        if (item.flush) {
            avcodec_flush_buffers(audioCodec.get());
            skipUntil = item.target;
            continue;
        }
        avcodec_send_packet(audioCodec.get(), item.end ? nullptr : item.packet.get());
        while (!abort && avcodec_receive_frame(audioCodec.get(), frame.get()) >= 0) {
            int64_t pts = toUs(frame->best_effort_timestamp, audioTimeBase);
            const int64_t length =
                frame->sample_rate > 0 ? av_rescale(frame->nb_samples, AV_TIME_BASE, frame->sample_rate) : 0;
            if (pts != AV_NOPTS_VALUE && pts + length < skipUntil) {
                av_frame_unref(frame.get());
                continue;
            }
            if (!swr) {
                if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, have.freq, &frame->ch_layout,
                                        AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                        < 0
                    || swr_init(swr) < 0) {
                    swr_free(&swr);
                    av_frame_unref(frame.get());
                    continue;
                }
            }
            const int outSamples = swr_get_out_samples(swr, frame->nb_samples) + 32;
            converted.resize(size_t(outSamples) * have.channels * 2);
            uint8_t *out[1] = {converted.data()};
            const int made = swr_convert(
                swr, out, outSamples, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
            if (made <= 0)
                continue;
            const size_t bytes = size_t(made) * have.channels * 2;
            // Wait for room: at most kMaxBufferedAudioUs waits for the device.
            {
                std::unique_lock lock(audioMutex);
                const auto buffered = [&] {
                    return int64_t(audioBuffer.size() - audioRead) * AV_TIME_BASE
                           / std::max(1, bytesPerSecond);
                };
                audioCv.wait(lock, [&] {
                    return abort || serial != mySerial || seekRequested || buffered() < kMaxBufferedAudioUs;
                });
                if (!abort && serial == mySerial && !seekRequested) {
                    if (audioRead > 0 && audioRead * 2 > audioBuffer.size()) {
                        audioBuffer.erase(audioBuffer.begin(), audioBuffer.begin() + ptrdiff_t(audioRead));
                        audioRead = 0;
                    }
                    audioBuffer.insert(audioBuffer.end(), converted.begin(),
                                       converted.begin() + ptrdiff_t(bytes));
                    if (pts != AV_NOPTS_VALUE)
                        audioEndPts = pts;
                    audioEndPts += int64_t(bytes) * AV_TIME_BASE / std::max(1, bytesPerSecond);
                }
            }
        }
        if (item.end) {
            audioInputEnded = true;
            // The end: wait until the device has played what is buffered.
            bool drained;
            {
                std::unique_lock lock(audioMutex);
                audioCv.wait(lock,
                             [&] { return abort || serial != mySerial || audioRead >= audioBuffer.size(); });
                drained = !abort && serial == mySerial;
            }
            if (drained) {
                std::lock_guard lock(mutex);
                if (serial == mySerial)
                    audioDone = true;
            }
            checkEnd();
        }
    }
    swr_free(&swr);
    av_channel_layout_uninit(&outLayout);
}

void Player::Impl::audioCallback(void *userdata, Uint8 *stream, int len)
{
    auto *d = static_cast<Impl *>(userdata);
    std::memset(stream, d->have.silence, size_t(len));
    std::lock_guard lock(d->audioMutex);
    const size_t available = d->audioBuffer.size() - d->audioRead;
    const size_t n = std::min(available, size_t(len));
    if (n < size_t(len) && d->audioFlowing && !d->audioInputEnded)
        ++d->audioUnderruns;
    if (n == 0)
        return;
    d->audioFlowing = true;
    const int volume = d->mute ? 0 : d->volume.load() * SDL_MIX_MAXVOLUME / 240;
    if (volume > 0)
        SDL_MixAudioFormat(stream, d->audioBuffer.data() + d->audioRead, AUDIO_S16SYS, Uint32(n), volume);
    d->audioRead += n;
    d->audioCv.notify_all();
    // What is heard now: the end of the buffer, less what is still buffered
    // here and in the device.
    const int64_t left = int64_t(d->audioBuffer.size() - d->audioRead) + len;
    d->clock.set(d->audioEndPts - left * AV_TIME_BASE / std::max(1, d->bytesPerSecond));
}

// ---------------------------------------------------------------- Player

Player::Player(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    qRegisterMetaType<media::TPlayState>("media::TPlayState");
}

Player::~Player() { Stop(true); }

void Player::setVideoHook(VideoHook hook)
{
    std::lock_guard lock(d->hookMutex);
    d->hook = std::move(hook);
}

void Player::setFrameSink(FrameSink sink)
{
    std::lock_guard lock(d->hookMutex);
    d->sink = std::move(sink);
}

void Player::setAreaHook(AreaHook hook)
{
    std::lock_guard lock(d->hookMutex);
    d->areaHook = std::move(hook);
}

void Player::setPanelSize(QSize size)
{
    std::lock_guard lock(d->hookMutex);
    d->panelSize = size;
}

Player::PlayStatistics Player::Statistics() const
{
    const int64_t count = d->syncCount.load();
    return {d->picturesShown.load(), d->picturesDropped.load(), d->audioUnderruns.load(),
            count > 0 ? d->syncSumUs.load() / count : 0, d->syncMaxUs.load()};
}

bool Player::Open(const QString &path)
{
    Stop(true);
    if (path.isEmpty())
        return false;
    {
        std::lock_guard lock(d->mutex);
        d->open = true;
        d->paused = false;
        d->fileName = path;
    }
    d->abort = false;
    d->inputAbort = false;
    d->picturesShown = 0;
    d->picturesDropped = 0;
    d->syncSumUs = 0;
    d->syncCount = 0;
    d->syncMaxUs = 0;
    d->audioUnderruns = 0;
    d->audioFlowing = false;
    d->audioInputEnded = false;
    d->demuxThread = std::thread([this, path] { d->demuxMain(path); });
    return true;
}

void Player::Stop(bool)
{
    if (!d->demuxThread.joinable())
        return;
    bool wasOpen;
    {
        std::lock_guard lock(d->mutex);
        wasOpen = d->open;
        d->abort = true;
        d->inputAbort = true;
    }
    d->cv.notify_all();
    {
        std::lock_guard lock(d->audioMutex); // no wait may miss the wake-up
    }
    d->audioCv.notify_all();
    if (d->device)
        SDL_PauseAudioDevice(d->device, 1);
    for (std::thread *t : {&d->demuxThread, &d->videoThread, &d->audioThread})
        if (t->joinable())
            t->join();
    if (d->device) {
        SDL_CloseAudioDevice(d->device);
        d->device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    d->audioOut = false;
    d->videoCodec.reset();
    d->audioCodec.reset();
    d->input.reset();
    {
        std::lock_guard lock(d->mutex);
        d->clearQueues();
        d->open = false;
        d->paused = false;
        d->prerolling = false;
        d->eof = d->endSent = d->videoDone = d->audioDone = d->seekRequested = false;
        d->fileName.clear();
        d->serial = 0;
    }
    {
        std::lock_guard lock(d->audioMutex);
        d->audioBuffer.clear();
        d->audioRead = 0;
        d->audioEndPts = 0;
    }
    {
        ShownPicture gone;
        std::lock_guard lock(d->frameMutex);
        std::swap(d->shown, gone);
    }
    d->videoIndex = -1;
    d->audioIndex = -1;
    d->frameDurationUs = 40000;
    d->clock.set(0);
    d->clock.resume();
    if (wasOpen)
        emit OnState(psStop);
}

void Player::Pause()
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->open || d->paused)
            return;
        d->paused = true;
        d->clock.pause();
    }
    if (d->device)
        SDL_PauseAudioDevice(d->device, 1);
    d->cv.notify_all();
    emit OnState(psPause);
}

void Player::Resume()
{
    bool startNow = false;
    {
        std::lock_guard lock(d->mutex);
        if (!d->open || !d->paused)
            return;
        d->paused = false;
        // Before the first picture the clock and the sound wait for it.
        startNow = !d->prerolling;
        if (startNow)
            d->clock.resume();
    }
    if (d->device && startNow)
        SDL_PauseAudioDevice(d->device, 0);
    d->cv.notify_all();
    emit OnState(psResume);
}

void Player::Seek(int64_t timeUs)
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->open)
            return;
        d->seekRequested = true;
        d->seekTarget = std::max<int64_t>(0, timeUs);
    }
    d->cv.notify_all();
    {
        std::lock_guard lock(d->audioMutex);
    }
    d->audioCv.notify_all();
}

bool Player::Paused() const
{
    std::lock_guard lock(d->mutex);
    return !d->open || d->paused;
}

int Player::VideoStreamIndex() const { return d->videoIndex; }
int Player::AudioStreamIndex() const { return d->audioIndex; }

QImage Player::CurrentFrame() const
{
    AVFramePtr decoded;
    QImage drawn;
    std::vector<QRect> areas;
    {
        std::lock_guard lock(d->frameMutex);
        if (!d->shown.decoded)
            return d->shown.whole;
        decoded.reset(av_frame_alloc());
        if (!decoded || av_frame_ref(decoded.get(), d->shown.decoded.get()) < 0)
            return {};
        drawn = d->shown.drawn;
        areas = d->shown.areas;
    }
    // The panel showed it scaled: the full-size picture is the decoded one
    // with what the hook drew in its areas (converted there the same way).
    QImage picture(decoded->width, decoded->height, QImage::Format_RGB32);
    SwsContext *sws = nullptr;
    const bool converted = convertWhole(decoded.get(), sws, picture);
    sws_freeContext(sws);
    if (!converted)
        return {};
    for (const QRect &area : areas) {
        const QRect r = area & drawn.rect() & picture.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(picture.scanLine(y) + 4 * r.left(), drawn.constScanLine(y) + 4 * r.left(),
                        size_t(r.width()) * 4);
    }
    return picture;
}

QString Player::FileName() const
{
    std::lock_guard lock(d->mutex);
    return d->fileName;
}

bool Player::HasAudioOutput() const { return d->audioOut; }

void Player::setAudioVolume(int volume) { d->volume = std::clamp(volume, 0, 240); }
int Player::AudioVolume() const { return d->volume; }
void Player::setMute(bool mute) { d->mute = mute; }
bool Player::Mute() const { return d->mute; }

} // namespace media

// The player's meta-object code lives with the player, so that a program that
// never plays (the command-line tool) does not link it and SDL with it.
#include "moc_Player.cpp"
