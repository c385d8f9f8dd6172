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
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace media {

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

bool Transcoder::Impl::filterAudio(Stream &s, AVFrame *frame)
{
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
    if (rc == AVERROR_EOF)
        return encodeAudio(s, nullptr);
    return true;
}

bool Transcoder::Impl::decodeAudio(Stream &s, const AVPacket *pkt)
{
    int rc = avcodec_send_packet(s.dec.get(), pkt);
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
        f->pts = ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts - s.startTs, s.ist->time_base, srcTb);
        const bool past = s.limitUs > 0 && f->pts != AV_NOPTS_VALUE && toUs(f->pts, srcTb) >= s.limitUs;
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
    const uint32_t lengthMs = sub.end_display_time > sub.start_display_time ? sub.end_display_time - sub.start_display_time : 0;
    if (startUs < 0 || (s.limitUs > 0 && startUs >= s.limitUs))
        return true;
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
