// The stage threads of the video pipeline, each between two bounded queues:
//   hook        decoded picture -> RGB32 -> the picture hook -> RGB queue;
//               with an area hook only the hook's rectangle takes the trip
//               (there and back here) and the picture stays in its format,
//               going straight to the encoding stage's queue when nothing
//               is on its way through the conversion stage
//   conversion  RGB32 -> the encoder's pixel format (others pass through)
//   encoding    -vf filters and frame rate -> video encoder -> muxer
// Without the hook only the encoding stage runs, fed by the task thread.
// Every stage ends when its input queue ends, then finishes its output queue
// so the next one drains and ends in turn; fail() aborts them all at once.
#include "media/TranscoderPrivate.h"

#include "media/TranscodeConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>

namespace media {

void FramePool::init(int w, int h, AVPixelFormat fmt)
{
    m_w = w;
    m_h = h;
    m_fmt = fmt;
    m_size = av_image_get_buffer_size(fmt, w, h, kAlign);
    m_pool.reset(av_buffer_pool_init(size_t(m_size) + 64, nullptr));
}

AVFramePtr FramePool::get()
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
    av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, m_fmt, m_w, m_h, kAlign);
    return f;
}

// A picture whose size or format differs from what the pipeline was set up
// for (a mid-stream change) is converted to it.
AVFramePtr Transcoder::Impl::normalize(AVFrame *frame)
{
    const AVPixelFormat want = AVPixelFormat(video->ist->codecpar->format);
    AVFramePtr f = makeFrame();
    if (frame->width == srcW && frame->height == srcH && frame->format == want) {
        av_frame_move_ref(f.get(), frame);
        return f;
    }
    normalizeSws.reset(sws_getCachedContext(normalizeSws.release(), frame->width, frame->height,
                                            AVPixelFormat(frame->format), srcW, srcH, want, SWS_BICUBIC,
                                            nullptr, nullptr, nullptr));
    f->width = srcW;
    f->height = srcH;
    f->format = want;
    if (!normalizeSws || av_frame_get_buffer(f.get(), 0) < 0)
        return {};
    sws_scale(normalizeSws.get(), frame->data, frame->linesize, 0, frame->height, f->data, f->linesize);
    av_frame_copy_props(f.get(), frame);
    return f;
}

SwsContext *Transcoder::Impl::makeToRgbScaler() const
{
    return sws_getContext(srcW, srcH, AVPixelFormat(video->ist->codecpar->format), srcW, srcH,
                          AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
}

void Transcoder::Impl::hookStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &outQ,
                                 TranscodeQueue<AVFramePtr> *past)
{
    control->applyPriority();
    const QRect whole(0, 0, srcW, srcH);
    // Hands `rgb` to the hook as RGB32 and takes back what it drew within
    // `area`; false when the task failed.
    auto callHook = [&](AVFrame *rgb, int64_t timeUs, const std::vector<QRect> &areas) {
        QImage image(rgb->data[0], srcW, srcH, rgb->linesize[0], QImage::Format_RGB32);
        try {
            hook(taskIndex, image, timeUs);
        } catch (const std::exception &e) {
            fail(QStringLiteral("The picture hook failed: %1").arg(QString::fromLocal8Bit(e.what())));
            return false;
        } catch (...) {
            fail(QStringLiteral("The picture hook failed"));
            return false;
        }
        if (image.constBits() != rgb->data[0]) {
            // The hook handed back another picture: use it.
            if (image.size() != QSize(srcW, srcH)) {
                fail(QStringLiteral("The picture hook changed the picture size"));
                return false;
            }
            if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
                && image.format() != QImage::Format_ARGB32_Premultiplied)
                image = image.convertToFormat(QImage::Format_RGB32);
            for (const QRect &area : areas)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    memcpy(rgb->data[0] + y * rgb->linesize[0] + 4 * area.x(),
                           image.constScanLine(y) + 4 * area.x(), size_t(area.width()) * 4);
        }
        return true;
    };
    AVFramePtr frame;
    while (in.pop(frame)) {
        if (ending())
            break;
        AVFramePtr src = normalize(frame.get());
        if (!src) {
            fail(QStringLiteral("Out of memory for the pictures"));
            break;
        }
        const int64_t timeUs = toUs(src->pts, video->ist->time_base);
        std::vector<QRect> areas;
        if (areaWay)
            areas = AreaConversion::aligned(areaHook(taskIndex, QSize(srcW, srcH), timeUs), whole.size());
        else
            areas = {whole};
        if (areas.size() != 1 || areas[0] != whole) {
            // Only the hook's rectangles take the trip, and only what the
            // hook changed in them comes back; the picture goes on to the
            // encoder in its own format (the conversion stage passes it
            // through).
            if (!areas.empty()) {
                // A picture the decoder still refers to is drawn on a copy.
                AVFramePtr rgb = rgbPool.get();
                if (!rgb) {
                    fail(QStringLiteral("Out of memory for the pictures"));
                    break;
                }
                if (!av_frame_is_writable(src.get())) {
                    AVFramePtr yuv = backPool.get();
                    if (!yuv || av_frame_copy(yuv.get(), src.get()) < 0) {
                        fail(QStringLiteral("Out of memory for the pictures"));
                        break;
                    }
                    av_frame_copy_props(yuv.get(), src.get());
                    src = std::move(yuv);
                }
                bool converted = true;
                size_t bytes = 0;
                for (const QRect &area : areas) {
                    converted = converted && areaConversion.toRgb(src.get(), rgb.get(), area);
                    bytes += size_t(area.width()) * 4 * size_t(area.height());
                }
                if (!converted) {
                    fail(QStringLiteral("Cannot convert the pictures for the hook"));
                    break;
                }
                areaBefore.resize(bytes);
                uint8_t *keep = areaBefore.data();
                for (const QRect &area : areas)
                    for (int y = area.top(); y <= area.bottom(); ++y, keep += area.width() * 4)
                        memcpy(keep, rgb->data[0] + ptrdiff_t(y) * rgb->linesize[0] + 4 * area.x(),
                               size_t(area.width()) * 4);
                if (!callHook(rgb.get(), timeUs, areas))
                    break;
                const uint8_t *was = areaBefore.data();
                for (const QRect &area : areas) {
                    AreaConversion::changedToYuv(rgb.get(), was, area.width() * 4, src.get(), area);
                    was += size_t(area.width()) * 4 * size_t(area.height());
                }
            }
            // Nothing to convert back: it skips the conversion stage when no
            // earlier picture is still on its way through there, so that
            // the order holds and no picture waits in a stage for nothing.
            if (past && throughBack.load() == 0) {
                if (!past->push(std::move(src)))
                    break;
                continue;
            }
            ++throughBack;
            if (!outQ.push(std::move(src)))
                break;
            continue;
        }
        AVFramePtr rgb = rgbPool.get();
        if (!rgb) {
            fail(QStringLiteral("Out of memory for the pictures"));
            break;
        }
        if (!toRgbSws)
            toRgbSws.reset(makeToRgbScaler());
        if (!toRgbSws) {
            fail(QStringLiteral("Cannot convert the pictures for the hook"));
            break;
        }
        sws_scale(toRgbSws.get(), src->data, src->linesize, 0, srcH, rgb->data, rgb->linesize);
        av_frame_copy_props(rgb.get(), src.get());
        src.reset();
        if (!callHook(rgb.get(), timeUs, {whole}))
            break;
        ++throughBack;
        if (!outQ.push(std::move(rgb)))
            break;
    }
    outQ.finish();
}

void Transcoder::Impl::backStage(TranscodeQueue<AVFramePtr> &in, TranscodeQueue<AVFramePtr> &outQ)
{
    control->applyPriority();
    AVFramePtr rgb;
    while (in.pop(rgb)) {
        if (stopping())
            break;
        if (rgb->format != AV_PIX_FMT_BGRA) {
            // Already in the encoder's format (only a part went through RGB).
            if (!outQ.push(std::move(rgb)))
                break;
            --throughBack;
            continue;
        }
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
        av_frame_copy_props(yuv.get(), rgb.get());
        rgb.reset();
        if (!outQ.push(std::move(yuv)))
            break;
        --throughBack;
    }
    outQ.finish();
}

bool Transcoder::Impl::encodeVideoFrame(AVFrame *frame)
{
    AVCodecContext *enc = video->enc.get();
    const auto began = std::chrono::steady_clock::now();
    int rc = avcodec_send_frame(enc, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        fail(QStringLiteral("Video encoding failed: %1").arg(avErrorText(rc)));
        return false;
    }
    if (frame) {
        ++videoFramesEncoded;
        // Progress counts pictures handed to the encoder (its packets come
        // out a look-ahead later).
        const int64_t us = toUs(frame->pts + 1, enc->time_base);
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
    if (frame)
        lastEncodeTime = std::chrono::steady_clock::now() - began;
    return true;
}

void Transcoder::Impl::encodeStage(TranscodeQueue<AVFramePtr> &in)
{
    control->applyPriority();
    AVFramePtr frame;
    AVFramePtr filtered = makeFrame();
    const AVRational sinkTb = av_buffersink_get_time_base(vgraph.sink);
    auto drain = [&]() {
        int rc;
        while ((rc = av_buffersink_get_frame(vgraph.sink, filtered.get())) >= 0) {
            filtered->pts = av_rescale_q(filtered->pts, sinkTb, video->enc->time_base);
            filtered->pict_type = AV_PICTURE_TYPE_NONE;
            // The MPEG-family encoders take the constant quantiser per picture.
            if (video->enc->flags & AV_CODEC_FLAG_QSCALE)
                filtered->quality = video->enc->global_quality;
            const bool ok = encodeVideoFrame(filtered.get());
            av_frame_unref(filtered.get());
            if (!ok)
                return false;
        }
        if (rc == AVERROR_EOF)
            return encodeVideoFrame(nullptr);
        return true;
    };
    // Where the last picture ends, so that the frame rate filter keeps it:
    // the stream ends there, not where that picture begins.
    const AVRational tb = video->ist->time_base;
    const AVRational rate = video->ist->avg_frame_rate.num > 0 && video->ist->avg_frame_rate.den > 0
                                ? video->ist->avg_frame_rate
                                : outRate;
    const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), tb));
    int64_t endPts = AV_NOPTS_VALUE;
    bool ok = true;
    while (ok && in.pop(frame)) {
        if (ending()) {
            ok = false;
            break;
        }
        AVFramePtr f = hookOn ? std::move(frame) : normalize(frame.get());
        if (!f) {
            fail(QStringLiteral("Out of memory for the pictures"));
            ok = false;
            break;
        }
        if (f->pts != AV_NOPTS_VALUE) {
            const int64_t end = f->pts + (f->pkt_duration > 0 ? f->pkt_duration : step);
            endPts = endPts == AV_NOPTS_VALUE ? end : std::max(endPts, end);
        }
        const int rc = av_buffersrc_add_frame_flags(vgraph.src, f.get(), 0);
        if (rc < 0) {
            fail(QStringLiteral("Video filtering failed: %1").arg(avErrorText(rc)));
            ok = false;
            break;
        }
        ok = drain();
    }
    if (ok && !failed.load() && !stopping()) {
        if (endPts != AV_NOPTS_VALUE && video->limitUs > 0)
            endPts = std::min(endPts, av_rescale_q(video->limitUs, AV_TIME_BASE_Q, tb));
        const int rc = endPts == AV_NOPTS_VALUE ? av_buffersrc_add_frame_flags(vgraph.src, nullptr, 0)
                                                : av_buffersrc_close(vgraph.src, endPts, 0);
        if (rc >= 0)
            drain();
    } else if (control->stop.load() && !failed.load()) {
        flushAfterStop();
    }
}

void Transcoder::Impl::flushAfterStop()
{
    // The pictures in the encoder's look-ahead are encoded for a short while
    // (small pictures: all of them); what is left then is dropped, so a stop
    // ends promptly even at 4K with a slow preset.
    // A call may encode a whole picture, so none is begun that would end
    // past the budget by the time the last picture took.
    constexpr auto kBudget = std::chrono::milliseconds(250);
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    const auto perPicture = std::max(lastEncodeTime, std::chrono::steady_clock::duration(0));
    AVCodecContext *enc = video->enc.get();
    if (perPicture * 2 > kBudget || avcodec_send_frame(enc, nullptr) < 0)
        return;
    AVPacketPtr pkt = makePacket();
    while (std::chrono::steady_clock::now() + perPicture < deadline && !failed.load()) {
        if (avcodec_receive_packet(enc, pkt.get()) < 0)
            break;
        const bool written = writePacket(*video, pkt.get(), enc->time_base);
        av_packet_unref(pkt.get());
        if (!written)
            break;
    }
}

} // namespace media
