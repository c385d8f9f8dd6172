// The run of a task after set-up: the stage threads are started, the task
// thread demuxes both inputs (the one furthest behind first) and hands each
// packet to its stream, then flushes the decoders and the pipeline, waits
// for the stages, and writes the trailer. Also the muxer, shared by every
// thread under one lock, and the pause/stop control.
#include "media/TranscoderPrivate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace media {

namespace {

constexpr size_t kQueueFrames = 4;
constexpr size_t kHookQueueFrames = 2;

} // namespace

// ---------------------------------------------------------------- control

bool TranscodeControl::waitWhilePaused()
{
    if (!paused.load())
        return !stop.load();
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return !paused.load() || stop.load(); });
    return !stop.load();
}

void TranscodeControl::setPaused(bool p)
{
    {
        std::lock_guard lock(mutex);
        paused = p;
    }
    cv.notify_all();
}

void TranscodeControl::requestStop()
{
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    cv.notify_all();
}

bool TranscodeControl::applyPriority()
{
    // Linux keeps a nice value per thread, and a thread takes its creator's
    // when it is made: threads started after this call carry it too.
    return setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), niceValue.load()) == 0;
}

// ---------------------------------------------------------------- task

Transcoder::Impl::~Impl()
{
    vgraph = Filtergraph{};
    streams.clear();
    if (out) {
        if (dryRun && out->pb) {
            uint8_t *buf = nullptr;
            avio_close_dyn_buf(out->pb, &buf);
            av_free(buf);
        }
        out->pb = nullptr; // ours, not the deleter's
        out.reset();
    }
}

void Transcoder::Impl::fail(const QString &text)
{
    {
        std::lock_guard lock(errorMutex);
        if (error.isEmpty())
            error = text;
    }
    failed = true;
    for (auto *q : queues)
        q->abort();
}

bool Transcoder::Impl::stopping()
{
    if (!control->stop.load())
        return false;
    for (auto *q : queues)
        q->abort();
    return true;
}

bool Transcoder::Impl::ending()
{
    // Both are asked: a thread that leaves on a stop must release the
    // others, which may wait on a full or empty queue for it.
    const bool go = control->waitWhilePaused();
    return stopping() || !go;
}

void Transcoder::Impl::markStagesDone()
{
    {
        std::lock_guard lock(stagesMutex);
        stagesDone = true;
    }
    stagesDoneCv.notify_all();
}

namespace {
// hh:mm:ss of a time in microseconds, rounded down.
QString clockText(int64_t us)
{
    const int64_t s = std::max<int64_t>(0, us) / 1000000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

bool Transcoder::Impl::writePacket(Stream &s, AVPacket *pkt, AVRational tb)
{
    pkt->stream_index = s.ost->index;
    av_packet_rescale_ts(pkt, tb, s.ost->time_base);
    if (&s == progressStream && &s != video && pkt->pts != AV_NOPTS_VALUE) {
        const int64_t us = toUs(pkt->pts + std::max<int64_t>(pkt->duration, 0), s.ost->time_base);
        if (us > doneUs.load())
            doneUs = us;
    }
    std::lock_guard lock(muxMutex);
    if (failed.load())
        return false;
    if (video && &s != video && s.ost->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        // A packet without a time keeps its place behind the held ones.
        const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const int64_t startUs = t != AV_NOPTS_VALUE  ? toUs(t, s.ost->time_base)
                                : heldSound.empty() ? INT64_MIN
                                                    : heldSound.back().startUs;
        if (!heldSound.empty() || (t != AV_NOPTS_VALUE && startUs >= picturesWrittenUs)) {
            AVPacketPtr held = makePacket();
            av_packet_move_ref(held.get(), pkt);
            heldSound.push_back({&s, std::move(held), startUs});
            return true;
        }
    }
    return muxPacket(pkt);
}

bool Transcoder::Impl::muxPacket(AVPacket *pkt)
{
    const bool picture = video && pkt->stream_index == video->ost->index && pkt->pts != AV_NOPTS_VALUE;
    const int64_t endUs =
        picture ? toUs(pkt->pts + std::max<int64_t>(pkt->duration, 0), video->ost->time_base) : INT64_MIN;
    const int rc = av_interleaved_write_frame(out.get(), pkt);
    if (rc < 0) {
        fail(QStringLiteral("Cannot write '%1': %2").arg(outPath, avErrorText(rc)));
        return false;
    }
    if (picture && endUs > picturesWrittenUs) {
        picturesWrittenUs = endUs;
        releaseHeldSound(false);
    }
    return true;
}

void Transcoder::Impl::releaseHeldSound(bool all)
{
    while (!heldSound.empty() && !failed.load() && (all || heldSound.front().startUs < picturesWrittenUs)) {
        HeldPacket h = std::move(heldSound.front());
        heldSound.pop_front();
        muxPacket(h.packet.get());
    }
}

// Reads packets, always from the input that is furthest behind, and hands
// them to their streams until every input has ended, a stop is asked or a
// stage failed. True when it ended for a stop.
bool Transcoder::Impl::demux(const std::vector<std::vector<Stream *>> &route, TranscodeQueue<AVFramePtr> &decoded,
                             const std::function<void()> &reportIfDue)
{
    AVPacketPtr pkt = makePacket();
    while (!failed.load()) {
        if (ending())
            return true;
        // Read from the input that is furthest behind.
        Input *next = nullptr;
        size_t nextIdx = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            Input *in = inputs[i].get();
            bool needed = false;
            for (Stream *s : route[i])
                needed = needed || (s && !s->ended);
            if (in->eof || !needed)
                continue;
            if (!next || in->lastUs < next->lastUs) {
                next = in;
                nextIdx = i;
            }
        }
        if (!next)
            break;
        InterruptState &interrupt = next->file.interrupt();
        interrupt.begin();
        const int rc = av_read_frame(next->file.fmt.get(), pkt.get());
        interrupt.end();
        if (rc < 0) {
            if (control->stop.load())
                return true;
            if (rc != AVERROR_EOF && !(next->file.fmt->pb && avio_feof(next->file.fmt->pb)))
                ++decodeErrors; // a read error ends this input like its end would
            next->eof = true;
            continue;
        }
        Stream *s = pkt->stream_index < int(route[nextIdx].size()) ? route[nextIdx][size_t(pkt->stream_index)]
                                                                   : nullptr;
        const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        if (t != AV_NOPTS_VALUE)
            next->lastUs = toUs(t, next->file.fmt->streams[pkt->stream_index]->time_base) - next->startUs;
        bool ok = true;
        if (s && !s->ended)
            ok = handlePacket(*s, pkt.get(), decoded);
        av_packet_unref(pkt.get());
        if (!ok)
            break;
        reportIfDue();
    }
    return false;
}

// After the stages have ended: the trailer, the file's name (final, or
// incomplete for a stop or a conversion that ended short of the source), and
// what the task tells its caller.
TranscodeResult Transcoder::Impl::closeOutput(bool stopped, const Progress &progress)
{
    TranscodeResult result;
    if (!failed.load() && video && videoFramesEncoded == 0 && !stopped)
        fail(QStringLiteral("No picture could be decoded from '%1'").arg(inputs[size_t(video->input)]->path));
    {
        // The sound still held: all of it after a full conversion; after a
        // stop, what runs past the last picture is dropped.
        std::lock_guard lock(muxMutex);
        if (!failed.load() && !stopped)
            releaseHeldSound(true);
        heldSound.clear();
    }
    if (stopped && !failed.load() && video && picturesWrittenUs == INT64_MIN) {
        // Stopped before the first picture reached the file: what is there
        // would be a file no player opens. Nothing is kept.
        out->pb = nullptr;
        file.discard();
        if (progress)
            progress(doneUs.load(), durationUs);
        result.stopped = true;
        return result;
    }
    if (!failed.load()) {
        const int rc = av_write_trailer(out.get());
        if (rc < 0)
            fail(QStringLiteral("Cannot write '%1': %2").arg(outPath, avErrorText(rc)));
    }
    out->pb = nullptr;
    const int64_t convertedUs = doneUs.load();
    const bool partial = !stopped && !failed.load() && durationUs > 0
                         && durationUs - convertedUs > std::max<int64_t>(1000000, durationUs / 20);
    if (!failed.load()) {
        QString closeError;
        if (file.finish(namer, &closeError, stopped || partial))
            outPath = file.finalPath();
        else
            fail(closeError);
    }
    if (progress)
        progress(doneUs.load(), durationUs);

    if (failed.load()) {
        file.discard();
        result.failed = true;
        std::lock_guard lock(errorMutex);
        result.message = error;
        return result;
    }
    result.stopped = stopped;
    result.finished = !stopped;
    result.partial = partial;
    result.outputFile = outPath;
    if (partial)
        result.message = QStringLiteral("'%1' was converted only in part: converted %2 of %3")
                             .arg(inputs[0]->path, clockText(convertedUs), clockText(durationUs));
    else if (decodeErrors.load() > 0)
        result.message =
            QStringLiteral("'%1' was converted, but %2 decoding error(s) in the source were skipped")
                .arg(inputs[0]->path)
                .arg(decodeErrors.load());
    return result;
}

TranscodeResult Transcoder::Impl::run(const Progress &progress, int intervalMs)
{
    control->applyPriority();
    // Short queues: enough for the stages to overlap, and at 1080p each RGB
    // picture is 8 MB.
    TranscodeQueue<AVFramePtr> decoded(hookOn ? kHookQueueFrames : kQueueFrames);
    // On the area way the conversion stage mostly passes pictures on: one
    // waiting picture per hop is enough there and keeps fewer in memory.
    const size_t hop = areaWay ? 1 : kHookQueueFrames;
    TranscodeQueue<AVFramePtr> rgbQ(hop);
    TranscodeQueue<AVFramePtr> backQ(hop);
    queues = {&decoded, &rgbQ, &backQ};
    std::vector<std::thread> threads;
    stagesDone = !video; // no thread runs yet
    if (video) {
        if (hookOn) {
            threads.emplace_back([&] { hookStage(decoded, rgbQ, areaWay ? &backQ : nullptr); });
            threads.emplace_back([&] { backStage(rgbQ, backQ); });
            threads.emplace_back([&] {
                encodeStage(backQ);
                markStagesDone();
            });
        } else {
            threads.emplace_back([&] {
                encodeStage(decoded);
                markStagesDone();
            });
        }
    }
    auto abortAll = [&] {
        decoded.abort();
        rgbQ.abort();
        backQ.abort();
    };

    // Which stream of which input goes where.
    std::vector<std::vector<Stream *>> route(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        route[i].assign(inputs[i]->file.fmt->nb_streams, nullptr);
    for (auto &sp : streams)
        route[size_t(sp->input)][size_t(sp->ist->index)] = sp.get();

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(std::max(1, intervalMs));
    auto lastReport = Clock::now();
    auto reportIfDue = [&] {
        const auto now = Clock::now();
        if (progress && now - lastReport >= interval) {
            lastReport = now;
            progress(doneUs.load(), durationUs);
        }
    };

    bool stopped = demux(route, decoded, reportIfDue);
    if (stopping())
        stopped = true;

    // Flush: decoders, then the pipeline and the encoders. A stop skips it:
    // what is queued or in the encoders' look-ahead is dropped, so the stop
    // ends after the pictures in hand.
    if (!failed.load() && !stopped) {
        for (auto &sp : streams) {
            Stream &s = *sp;
            if (s.kind == Kind::VideoEncode)
                decodeVideo(s, nullptr, decoded);
            else if (s.kind == Kind::AudioEncode && !failed.load()) {
                decodeAudio(s, nullptr);
                if (!failed.load())
                    filterAudio(s, nullptr);
            }
        }
    }
    if (failed.load() || stopped) {
        abortAll();
    } else {
        decoded.finish();
        if (inputEnd)
            inputEnd();
    }
    // The encoder may take a while to drain its look-ahead: keep reporting
    // at the progress interval until the encoding thread says it has ended.
    {
        std::unique_lock lock(stagesMutex);
        while (!stagesDone) {
            if (!progress) {
                stagesDoneCv.wait(lock, [&] { return stagesDone; });
                break;
            }
            if (stagesDoneCv.wait_until(lock, lastReport + interval, [&] { return stagesDone; }))
                break;
            lock.unlock();
            reportIfDue();
            lock.lock();
        }
    }
    for (auto &t : threads)
        t.join();
    queues.clear();

    return closeOutput(stopped, progress);
}

// ---------------------------------------------------------------- facade

Transcoder::Transcoder(int taskIndex, const TranscodeTaskPlan &plan, TranscodeControl *control,
                       VideoInputHook hook)
    : d(std::make_unique<Impl>())
{
    d->taskIndex = taskIndex;
    d->plan = plan;
    d->control = control;
    d->hook = std::move(hook);
}

Transcoder::~Transcoder() = default;

void Transcoder::setVideoAreaHook(VideoAreaHook hook) { d->areaHook = std::move(hook); }

bool Transcoder::setup(bool dryRun, QString *error)
{
    if (!d->hook)
        d->hook = [](int, QImage &, qint64) {};
    return d->setup(dryRun, error);
}

void Transcoder::setOutputNamer(OutputNamer namer) { d->namer = std::move(namer); }

void Transcoder::setInputEndHook(std::function<void()> hook) { d->inputEnd = std::move(hook); }

QString Transcoder::outputPath() const { return d->outPath; }

TranscodeResult Transcoder::run(const Progress &progress, int progressIntervalMs)
{
    return d->run(progress, progressIntervalMs);
}

} // namespace media
