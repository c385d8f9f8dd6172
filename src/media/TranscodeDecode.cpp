// The task thread's share of the work once the run has started: decoding
// video (the pictures go down the video pipeline), and everything for audio
// (decode, filter, encode), subtitles (converted between text formats) and
// copied streams.
#include "media/TranscoderPrivate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace media {

// Sends one frame to the encoder and writes out the packets it then has ready; nullptr flushes it.
// Each call empties the encoder until it answers EAGAIN, so the next send finds room and EAGAIN
// from the send counts as a failure.
bool Transcoder::Impl::encodeAudio(Stream &s, AVFrame *frame)
{
    int rc = avcodec_send_frame(s.enc.get(), frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        fail(QStringLiteral("Audio encoding failed: %1").arg(avErrorText(rc)));
        return false;
    }
    AVPacketPtr pkt = makePacket();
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

// Pushes a frame through the graph and encodes whatever comes out; nullptr marks the end of the
// sound. Times are counted in samples, which is why pts and nb_samples can be added and compared
// directly.
bool Transcoder::Impl::filterAudio(Stream &s, AVFrame *frame)
{
    // Sound that overlaps what the graph already has (joined recordings,
    // the tail of a resampler) is cut at the start: the times the encoder
    // and the muxer see must grow.
    AVFramePtr rest;
    if (frame && frame->pts != AV_NOPTS_VALUE && s.graphNextPts != AV_NOPTS_VALUE
        && frame->pts < s.graphNextPts) {
        // With graphNextPts 1024, a frame of 1024 samples at pts 1000 overlaps by 24: its last
        // 1000 samples are kept, start at 1024, and the next expected time becomes 2024. A frame
        // wholly inside the overlap is dropped and graphNextPts stays.
        const int64_t overlap = s.graphNextPts - frame->pts;
        if (overlap >= frame->nb_samples)
            return true;
        rest = makeFrame();
        rest->format = frame->format;
        rest->sample_rate = frame->sample_rate;
        av_channel_layout_copy(&rest->ch_layout, &frame->ch_layout);
        rest->nb_samples = frame->nb_samples - int(overlap);
        if (av_frame_get_buffer(rest.get(), 0) < 0) {
            fail(QStringLiteral("Audio filtering failed: out of memory"));
            return false;
        }
        av_samples_copy(rest->extended_data, frame->extended_data, 0, int(overlap), rest->nb_samples,
                        frame->ch_layout.nb_channels, AVSampleFormat(frame->format));
        rest->pts = s.graphNextPts;
        frame = rest.get();
    }
    if (frame && frame->pts != AV_NOPTS_VALUE)
        s.graphNextPts = frame->pts + frame->nb_samples;
    // KEEP_REF makes the graph take its own reference, so the caller still owns the frame and
    // unrefs it. An error on the nullptr end marker is let pass, and the sink is still drained.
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
    // The sink reports the end once the nullptr has gone through the graph; that is the moment to
    // flush the encoder. With EAGAIN the graph merely wants more input.
    if (rc == AVERROR_EOF)
        return encodeAudio(s, nullptr);
    return true;
}

// A layout the resampler and the graph can name: a count of channels in no
// stated order becomes the default order for that count.
static void namedLayout(AVChannelLayout *dst, const AVChannelLayout &src)
{
    if (src.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(dst, &src);
    else
        av_channel_layout_default(dst, std::max(1, src.nb_channels));
}

// Converts `frame` (nullptr: what the resampler still holds) into the graph's
// format and filters it.
bool Transcoder::Impl::resampleAudio(Stream &s, const AVFrame *frame)
{
    // s.swr must be set. Without a usable time, as in a flush, the output continues where the last
    // one ended.
    SwrContext *swr = s.swr.get();
    const int inSamples = frame ? frame->nb_samples : 0;
    int64_t pts = s.swrNextPts;
    // Samples still inside the resampler come out first, so the output starts earlier than the
    // frame. From 44100 to 48000 Hz, a frame at pts 44100 maps to 48000; with 16 output samples
    // held, the output is stamped 47984.
    if (frame && frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0)
        pts = av_rescale(frame->pts, s.graphRate, frame->sample_rate) - swr_get_delay(swr, s.graphRate);
    const int room = swr_get_out_samples(swr, inSamples);
    if (room <= 0)
        return true;
    AVFramePtr out = makeFrame();
    out->format = s.graphFmt;
    out->sample_rate = s.graphRate;
    av_channel_layout_copy(&out->ch_layout, &s.graphLayout);
    out->nb_samples = room;
    int rc = av_frame_get_buffer(out.get(), 0);
    if (rc >= 0)
        rc = swr_convert(swr, out->extended_data, room,
                         frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inSamples);
    if (rc < 0) {
        fail(QStringLiteral("Audio resampling failed: %1").arg(avErrorText(rc)));
        return false;
    }
    if (rc == 0)
        return true;
    out->nb_samples = rc;
    out->pts = pts;
    s.swrNextPts = pts == AV_NOPTS_VALUE ? pts : pts + rc;
    return filterAudio(s, out.get());
}

// Hands a decoded frame to the graph, through the resampler when its format
// is not the one the graph was made for.
bool Transcoder::Impl::feedAudio(Stream &s, AVFrame *frame)
{
    AVChannelLayout layout{};
    // An unordered layout with the graph's channel count is taken as the graph's own, so a frame
    // that differs in nothing else needs no resampler.
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_NATIVE
        && frame->ch_layout.nb_channels == s.graphLayout.nb_channels)
        av_channel_layout_copy(&layout, &s.graphLayout); // the header's count, unnamed
    else
        namedLayout(&layout, frame->ch_layout);
    const bool graphFormat = frame->sample_rate == s.graphRate && frame->format == s.graphFmt
                             && av_channel_layout_compare(&layout, &s.graphLayout) == 0;
    const bool swrFormat = s.swr && frame->sample_rate == s.swrRate && frame->format == s.swrFmt
                           && av_channel_layout_compare(&layout, &s.swrLayout) == 0;
    bool ok = true;
    if (s.swr && !swrFormat) {
        // The format changed again: what the resampler holds comes first.
        ok = resampleAudio(s, nullptr);
        s.swr.reset();
    }
    if (ok && graphFormat) {
        av_channel_layout_uninit(&frame->ch_layout);
        av_channel_layout_copy(&frame->ch_layout, &s.graphLayout);
        ok = filterAudio(s, frame);
    } else if (ok) {
        if (!s.swr) {
            SwrContext *swr = nullptr;
            int rc = swr_alloc_set_opts2(&swr, &s.graphLayout, s.graphFmt, s.graphRate, &layout,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            if (rc >= 0)
                rc = swr_init(swr);
            if (rc < 0) {
                // The holder does not own swr yet and the uninit at the end is not reached, so
                // both are released by hand.
                swr_free(&swr);
                av_channel_layout_uninit(&layout);
                fail(QStringLiteral("Audio resampling failed: %1").arg(avErrorText(rc)));
                return false;
            }
            s.swr.reset(swr);
            s.swrRate = frame->sample_rate;
            s.swrFmt = AVSampleFormat(frame->format);
            av_channel_layout_uninit(&s.swrLayout);
            av_channel_layout_copy(&s.swrLayout, &layout);
            s.swrNextPts = AV_NOPTS_VALUE;
        }
        ok = resampleAudio(s, frame);
    }
    av_channel_layout_uninit(&layout);
    return ok;
}

// Decodes one packet, or drains the decoder when pkt is nullptr, and feeds the frames on. Decoding
// errors are counted and do not end the task. The draining call must come before filterAudio(s,
// nullptr), as a graph that got its end takes no more sound.
bool Transcoder::Impl::decodeAudio(Stream &s, const AVPacket *pkt)
{
    int rc = avcodec_send_packet(s.dec.get(), pkt);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        ++decodeErrors;
    AVFramePtr f = makeFrame();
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
        // Times in the frame's own rate, which may change mid-stream.
        const AVRational srcTb{1, f->sample_rate > 0 ? f->sample_rate : 1};
        int64_t ts = f->best_effort_timestamp;
        // From the stream's time base to samples since the start: ts 99000 with startTs 9000 at
        // 1/90000 is 1 second, or 48000 at 48 kHz.
        f->pts =
            ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts - s.startTs, s.ist->time_base, srcTb);
        // limitUs of 0 or less means no limit. A frame that starts before the limit is kept whole
        // even when it runs past it; `ended` keeps demux from passing this stream more packets.
        const bool past = s.limitUs > 0 && f->pts != AV_NOPTS_VALUE && toUs(f->pts, srcTb) >= s.limitUs;
        if (past)
            s.ended = true;
        bool ok = true;
        if (!past && f->sample_rate > 0 && f->ch_layout.nb_channels > 0)
            ok = feedAudio(s, f.get());
        av_frame_unref(f.get());
        if (!ok)
            return false;
    }
    // At the end, what the resampler still holds.
    if (!pkt && s.swr) {
        const bool ok = resampleAudio(s, nullptr);
        s.swr.reset();
        return ok;
    }
    return true;
}

// Sends and receives like decodeAudio, but hands each picture to the queue. Its push blocks while
// the queue is full, which holds back the demuxing thread when later stages are slower. False
// means the queue was aborted.
bool Transcoder::Impl::decodeVideo(Stream &s, const AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded)
{
    int rc = avcodec_send_packet(s.dec.get(), pkt);
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        ++decodeErrors;
    for (;;) {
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
        if (ts == AV_NOPTS_VALUE) {
            // A picture without a time follows the last by one output frame: at 25 fps and 1/90000
            // that is 3600 ticks. In a coarse base such as 1/10 it would round to 0, so at least 1
            // tick is added.
            const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(outRate), s.ist->time_base));
            ts = lastVideoPts == AV_NOPTS_VALUE ? s.startTs : lastVideoPts + step;
        }
        lastVideoPts = ts;
        f->pts = ts - s.startTs;
        if (s.limitUs > 0 && toUs(f->pts, s.ist->time_base) >= s.limitUs) {
            s.ended = true;
            continue;
        }
        if (!decoded.push(std::move(f)))
            return false;
    }
    return true;
}

// Decodes one subtitle and encodes it in the output's format. A packet that fails to decode or has
// nothing to show is skipped with true; a failed write gives false.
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
    struct Free {
        AVSubtitle *p;
        ~Free() { avsubtitle_free(p); }
    } freeLater{&sub};
    if (sub.pts == AV_NOPTS_VALUE || sub.num_rects == 0)
        return true;
    // Shown from pts + start for end - start milliseconds.
    int64_t startUs = sub.pts - inputs[size_t(s.input)]->startUs + int64_t(sub.start_display_time) * 1000;
    const uint32_t lengthMs =
        sub.end_display_time > sub.start_display_time ? sub.end_display_time - sub.start_display_time : 0;
    if (startUs < 0 || (s.limitUs > 0 && startUs >= s.limitUs))
        return true;
    // The start offset is already part of startUs, and libavcodec refuses to encode a subtitle
    // whose start_display_time is not 0.
    sub.end_display_time = lengthMs;
    sub.start_display_time = 0;
    std::vector<uint8_t> buf(64 * 1024);
    const int size = avcodec_encode_subtitle(s.enc.get(), buf.data(), int(buf.size()), &sub);
    if (size <= 0)
        return true; // nothing this format can show
    AVPacketPtr out = makePacket();
    if (av_new_packet(out.get(), size) < 0)
        return true;
    memcpy(out->data, buf.data(), size_t(size));
    const AVRational ms{1, 1000};
    // With sub.pts at 12 s, the input starting at 2 s and an offset of 500 ms, startUs is 10500000
    // and the packet gets pts 10500.
    out->pts = out->dts = av_rescale_q(startUs, AVRational{1, AV_TIME_BASE}, ms);
    out->duration = lengthMs;
    return writePacket(s, out.get(), ms);
}

// Routes a packet by the stream's kind. False makes demux stop reading; a packet that is merely
// skipped gives true. The flush at the end calls the decoders directly and does not come through
// here.
bool Transcoder::Impl::handlePacket(Stream &s, AVPacket *pkt, TranscodeQueue<AVFramePtr> &decoded)
{
    switch (s.kind) {
    case Kind::VideoEncode:
        return decodeVideo(s, pkt, decoded);
    case Kind::AudioEncode:
        return decodeAudio(s, pkt);
    case Kind::SubtitleConvert:
        return convertSubtitle(s, pkt);
    default:
        return copyPacket(s, pkt);
    }
}

// Copied streams: times moved to the output's start, rescaled.
bool Transcoder::Impl::copyPacket(Stream &s, AVPacket *pkt)
{
    // Both times move by the same amount, so the distance between them stays. The packet is
    // changed in place; demux has taken its own clock from it before the call.
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts -= s.startTs;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts -= s.startTs;
    const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (s.limitUs > 0 && t != AV_NOPTS_VALUE && toUs(t, s.ist->time_base) >= s.limitUs) {
        s.ended = true;
        return true;
    }
    pkt->pos = -1;
    return writePacket(s, pkt, s.ist->time_base);
}

} // namespace media
