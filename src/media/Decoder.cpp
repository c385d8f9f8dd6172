#include "media/Decoder.h"

#include "media/AvHolders.h"
#include "media/SafeOpen.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <climits>
#include <vector>

namespace media {

static_assert(Decoder::kMaxPictureSide == kMaxPictureSide, "the decoder promises the opener's limit");

namespace {

// Budgets of the first look at a file, below the opener's ceilings: how much
// is read and how long a stretch of the streams is analysed before the
// streams must be known.
constexpr int64_t kProbeSizeBytes = 5000000;
constexpr int64_t kAnalyzeDurationUs = 5000000;
// A decoder that eats this many packets in a row without giving a picture
// (or refuses this many) is fed a file it cannot decode.
constexpr int kMaxPacketsWithoutPicture = 2000;
constexpr int kMaxRefusedPackets = 200;
constexpr int64_t kNoSeekTarget = INT64_MIN;
constexpr int kMaxAwaitedPackets = 1000;

// Demuxers whose seek searches packet times and lands on whatever packet has
// the time, key frame or not (they also mark their timestamps as
// discontinuous): MPEG transport and program streams.
bool seeksByPacketTime(const AVFormatContext *fmt)
{
    return fmt && fmt->iformat && (fmt->iformat->flags & AVFMT_TS_DISCONT);
}

QString fromAv(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

bool sizeAllowed(int width, int height)
{
    return width > 0 && height > 0 && width <= Decoder::kMaxPictureSide && height <= Decoder::kMaxPictureSide;
}

// The full-range "j" formats are deprecated aliases; swscale wants the plain
// format with the range given separately.
AVPixelFormat plainFormat(AVPixelFormat format, bool *fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

} // namespace

QString FileSizeText(int64_t bytes)
{
    const double b = double(bytes);
    if (bytes <= 1024)
        return QString::asprintf("%lld Byte", static_cast<long long>(bytes));
    if (bytes <= 1024LL * 1024)
        return QString::asprintf("%.2f KB", b / 1024.0);
    if (bytes <= 1024LL * 1024 * 1024)
        return QString::asprintf("%.2f MB", b / (1024.0 * 1024.0));
    return QString::asprintf("%.2f GB", b / (1024.0 * 1024.0 * 1024.0));
}

QString InfoDurationText(int64_t durationUs)
{
    if (durationUs < 0)
        return QStringLiteral("N/A");
    const int64_t ms = (durationUs + 5000) / 1000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(ms / 3600000),
                             static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                             static_cast<long long>(ms % 1000));
}

struct Decoder::Private {
    UntrustedInput input; // the file, opened through the guarded opener
    AVCodecContextPtr video;
    AVFramePtr picture; // the last decoded picture (what CopyToBitmap shows)
    AVFramePtr work;    // the frame being received
    AVPacketPtr packet;
    SwsContextPtr sws;
    QString fileName;
    int videoIndex = -1;
    int audioIndex = -1;
    int64_t startUs = 0;
    int64_t fileSize = 0;
    bool demuxEnded = false;
    bool flushSent = false;
    // Only the first picture is wanted: after the first packet the decoder
    // is drained at once instead of fed until it lets a picture go.
    bool drainFirst = false;
    bool drainingFirst = false;
    bool havePicture = false;
    bool pendingPicture = false; // Seek left the first picture in `work`
    int64_t pendingUs = -1;
    int64_t repeatUs = -1;   // Seek asked for the picture we have: Decode gives it again
    // The lowest target an exact seek lands on the picture we have from: the
    // target that found it, or just after the picture decoded before it.
    int64_t landFromUs = 0;
    bool fromStart = true; // no seek since the file opened: decoding began at its start
    int64_t lastTimeUs = -1; // time of the last picture decoded, shown or not
    int64_t seekTargetUs = kNoSeekTarget;
    // After a seek in a stream whose demuxer seeks by a search for packet
    // times (MPEG transport and program streams), the first packets may be
    // in the middle of a group of pictures: they are left out until the
    // first key packet, which the decoder can start from. Fed to the decoder,
    // the others would keep it from giving any picture until the next key
    // frame, seconds later. Bounded: a stream that marks no key packets is
    // decoded on after kMaxAwaitedPackets.
    bool awaitKey = false;
    int awaitedPackets = 0;

    // The input's interrupt state bounds each call in time (kOperationTimeoutMs).
    bool timedOut() const { return input.isOpen() && input.interrupt().expired(); }
    void arm()
    {
        if (input.isOpen())
            input.interrupt().begin();
    }
    void disarm()
    {
        if (input.isOpen())
            input.interrupt().end();
    }

    AVStream *stream(int index) const
    {
        const AVFormatContext *format = input.fmt.get();
        if (!format || index < 0 || index >= int(format->nb_streams))
            return nullptr;
        return format->streams[index];
    }

    // Time of a decoded picture, microseconds from the start of the file.
    int64_t pictureTimeUs(const AVFrame *frame, int64_t previousUs) const
    {
        const AVStream *st = stream(videoIndex);
        int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = frame->pts;
        if (ts == AV_NOPTS_VALUE || !st) {
            if (previousUs < 0)
                return 0;
            AVRational rate = st ? st->avg_frame_rate : AVRational{0, 1};
            if (rate.num <= 0 || rate.den <= 0)
                rate = AVRational{25, 1};
            return previousUs + av_rescale(AV_TIME_BASE, rate.den, rate.num);
        }
        return std::max<int64_t>(0, av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) - startUs);
    }
};

Decoder::Decoder() : d(std::make_unique<Private>()) {}

Decoder::~Decoder() = default;

bool Decoder::isOpen() const { return d->input.fmt != nullptr; }

QString Decoder::fileName() const { return d->fileName; }

void Decoder::CloseFile()
{
    d->sws.reset();
    d->video.reset();
    d->input.reset();
    d->picture.reset();
    d->work.reset();
    d->packet.reset();
    d->fileName.clear();
    d->videoIndex = d->audioIndex = -1;
    d->startUs = 0;
    d->fileSize = 0;
    d->demuxEnded = d->flushSent = d->havePicture = d->pendingPicture = false;
    d->drainFirst = d->drainingFirst = false;
    d->seekTargetUs = kNoSeekTarget;
    d->lastTimeUs = -1;
    d->repeatUs = -1;
    d->fromStart = true;
    d->disarm();
    m_positionUs = -1;
    m_endOfFile = false;
}

void Decoder::setBitsPixel(int bits)
{
    if (bits == 24 || bits == 32)
        m_bitsPixel = bits;
}

bool Decoder::LoadFile(const QString &fileName, const QString &forcedFormat)
{
    CloseFile();
    SafeOpenRequest request;
    request.format = forcedFormat;
    request.probeBytes = kProbeSizeBytes;
    request.analyzeUs = kAnalyzeDurationUs;
    // The stream analysis decodes a few pictures; one thread does that
    // faster than setting up a pool for every file.
    request.singleThreadAnalysis = true;
    request.callLimitUs = int64_t(kOperationTimeoutMs) * 1000;
    if (!openUntrustedInput(fileName, request, d->input, nullptr)) {
        CloseFile();
        return false;
    }
    d->arm();

    AVFormatContext *fmt = d->input.fmt.get();
    d->fileName = fileName;
    d->startUs = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    // MPEG program streams stamp only some pictures; the library fills in the
    // others from the last stamp it saw, which after a seek belongs to another
    // picture. Taking only the stamps the file holds, the pictures between are
    // counted on from the last stamped one (see pictureTimeUs), and a seek
    // waits for a stamped picture.
    if (fmt->iformat && std::strcmp(fmt->iformat->name, "mpeg") == 0)
        fmt->flags |= AVFMT_FLAG_NOFILLIN;
    d->fileSize = fmt->pb ? avio_size(fmt->pb) : -1;
    if (d->fileSize < 0)
        d->fileSize = QFileInfo(fileName).size();

    int videoIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex >= 0 && (fmt->streams[videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        // Cover art is not the video.
        videoIndex = -1;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream *st = fmt->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                videoIndex = int(i);
                break;
            }
        }
    }
    d->videoIndex = videoIndex >= 0 ? videoIndex : -1;
    const int audioIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, d->videoIndex, nullptr, 0);
    d->audioIndex = audioIndex >= 0 ? audioIndex : -1;

    if (d->videoIndex >= 0) {
        AVStream *st = fmt->streams[d->videoIndex];
        if (!sizeAllowed(st->codecpar->width, st->codecpar->height)) {
            CloseFile();
            return false;
        }
        // A missing or failing video decoder leaves the file open without
        // video: Decode then fails, the facts stay readable.
        if (const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id)) {
            AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
            AVDictionaryPtr codecOptions;
            av_dict_set_int(DictionaryRef(codecOptions), "max_pixels",
                            int64_t(kMaxPictureSide) * kMaxPictureSide, 0);
            if (ctx && avcodec_parameters_to_context(ctx.get(), st->codecpar) >= 0) {
                ctx->pkt_timebase = st->time_base;
                ctx->thread_count = m_threads;
                if (avcodec_open2(ctx.get(), codec, DictionaryRef(codecOptions)) >= 0)
                    d->video = std::move(ctx);
            }
        }
    }
    d->drainFirst = m_firstPictureOnly && d->video;
    d->picture = makeFrame();
    d->work = makeFrame();
    d->packet = makePacket();
    d->disarm();
    if (!d->picture || !d->work || !d->packet) {
        CloseFile();
        return false;
    }
    return true;
}

bool Decoder::GetFileInfo(TFileStreamInfo &info) const
{
    info = TFileStreamInfo();
    const AVFormatContext *fmt = d->input.fmt.get();
    if (!fmt)
        return false;
    info.Duration = fmt->duration != AV_NOPTS_VALUE && fmt->duration >= 0 ? fmt->duration : -1;
    info.StartTime = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    info.FileSize = d->fileSize;
    info.BitRate = fmt->bit_rate > 0 ? fmt->bit_rate : 0;
    info.FormatName = fromAv(fmt->iformat->name);
    info.FormatLongName = fromAv(fmt->iformat->long_name);
    info.StreamCount = int(fmt->nb_streams);
    info.VideoStreamIndex = d->videoIndex;
    info.AudioStreamIndex = d->audioIndex;
    return true;
}

bool Decoder::GetVideoStreamInfo(TVideoStreamInfo &info, int streamIndex) const
{
    info = TVideoStreamInfo();
    AVStream *st = d->stream(streamIndex < 0 ? d->videoIndex : streamIndex);
    if (!st || st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    const AVCodecParameters *par = st->codecpar;
    info.BitRate = par->bit_rate > 0 ? par->bit_rate : 0;
    info.Width = par->width;
    info.Height = par->height;
    AVRational sar = av_guess_sample_aspect_ratio(d->input.fmt.get(), st, nullptr);
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{1, 1};
    if (par->width > 0 && par->height > 0)
        info.DisplayAspectRatio = float(double(par->width) * sar.num / (double(par->height) * sar.den));
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        info.FrameRateNum = rate.num;
        info.FrameRateDen = rate.den;
    }
    info.Duration = st->duration != AV_NOPTS_VALUE && st->duration >= 0
                        ? av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q)
                        : -1;
    info.CodecName = fromAv(avcodec_get_name(par->codec_id));
    info.PixelFormat = fromAv(av_get_pix_fmt_name(AVPixelFormat(par->format)));
    return true;
}

bool Decoder::GetAudioStreamInfo(TAudioStreamInfo &info, int streamIndex) const
{
    info = TAudioStreamInfo();
    const AVStream *st = d->stream(streamIndex < 0 ? d->audioIndex : streamIndex);
    if (!st || st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    const AVCodecParameters *par = st->codecpar;
    info.BitRate = par->bit_rate > 0 ? par->bit_rate : -1;
    info.Channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : -1;
    info.SampleRate = par->sample_rate > 0 ? par->sample_rate : -1;
    info.CodecName = fromAv(avcodec_get_name(par->codec_id));
    return true;
}

QString Decoder::GetFileInfoText() const
{
    const AVFormatContext *fmt = d->input.fmt.get();
    if (!fmt)
        return {};
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    text += QStringLiteral("File Name: ") + d->fileName + crlf;
    text += QStringLiteral("File Size: ") + FileSizeText(d->fileSize) + crlf;
    text += QStringLiteral("Format: ") + fromAv(fmt->iformat->name) + QStringLiteral(" (")
            + fromAv(fmt->iformat->long_name) + QLatin1Char(')') + crlf;

    TFileStreamInfo file;
    GetFileInfo(file);
    text += QStringLiteral("Duration: ") + InfoDurationText(file.Duration);
    text += QString::asprintf(", start: %lld.%06lld", static_cast<long long>(file.StartTime / 1000000),
                              static_cast<long long>(std::abs(file.StartTime % 1000000)));
    text += file.BitRate > 0
                ? QString::asprintf(", bitrate: %lld kb/s", static_cast<long long>(file.BitRate / 1000))
                : QStringLiteral(", bitrate: N/A");
    text += crlf;

    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        QStringList items;
        QString codec = fromAv(avcodec_get_name(par->codec_id));
        if (const char *profile = avcodec_profile_name(par->codec_id, par->profile))
            codec += QStringLiteral(" (") + fromAv(profile) + QLatin1Char(')');
        items << codec;
        QString kind;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            kind = QStringLiteral("Video");
            if (const char *pix = av_get_pix_fmt_name(AVPixelFormat(par->format)))
                items << fromAv(pix);
            TVideoStreamInfo v;
            GetVideoStreamInfo(v, int(i));
            QString size = QStringLiteral("%1x%2").arg(par->width).arg(par->height);
            if (par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0) {
                AVRational dar;
                av_reduce(&dar.num, &dar.den, int64_t(par->width) * par->sample_aspect_ratio.num,
                          int64_t(par->height) * par->sample_aspect_ratio.den, 1024 * 1024);
                size += QStringLiteral(" [SAR %1:%2 DAR %3:%4]")
                            .arg(par->sample_aspect_ratio.num)
                            .arg(par->sample_aspect_ratio.den)
                            .arg(dar.num)
                            .arg(dar.den);
            }
            items << size;
            if (par->bit_rate > 0)
                items << QStringLiteral("%1 kb/s").arg(par->bit_rate / 1000);
            if (v.FrameRateNum > 0)
                items << QString::asprintf("%.4g fps", double(v.FrameRateNum) / v.FrameRateDen);
            break;
        }
        case AVMEDIA_TYPE_AUDIO: {
            kind = QStringLiteral("Audio");
            if (par->sample_rate > 0)
                items << QStringLiteral("%1 Hz").arg(par->sample_rate);
            char layout[128] = {0};
            if (par->ch_layout.nb_channels > 0
                && av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0)
                items << fromAv(layout);
            if (const char *sf = av_get_sample_fmt_name(AVSampleFormat(par->format)))
                items << fromAv(sf);
            if (par->bit_rate > 0)
                items << QStringLiteral("%1 kb/s").arg(par->bit_rate / 1000);
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            kind = QStringLiteral("Subtitle");
            break;
        case AVMEDIA_TYPE_ATTACHMENT:
            kind = QStringLiteral("Attachment");
            break;
        default:
            kind = QStringLiteral("Data");
            break;
        }
        text +=
            QStringLiteral("Stream #0:%1: %2: ").arg(i).arg(kind) + items.join(QStringLiteral(", ")) + crlf;
    }
    return text;
}

namespace {
enum class Next { Picture, End, Failed };
}

// Reads packets and decodes until the next picture is in d->work. Packets of
// pictures before d->seekTargetUs that nothing refers to are not decoded.
// Bounded by the interrupt deadline and packet counts.
static Next nextPicture(Decoder::Private *d, int64_t previousUs, int64_t *timeUs, bool *endOfFile,
                        bool *stamped = nullptr)
{
    AVCodecContext *ctx = d->video.get();
    const AVStream *st = d->stream(d->videoIndex);
    int packetsSincePicture = 0;
    int refused = 0;
    for (;;) {
        if (d->timedOut())
            return Next::Failed;
        int r = avcodec_receive_frame(ctx, d->work.get());
        if (r == 0) {
            packetsSincePicture = 0;
            AVFrame *frame = d->work.get();
            if (!sizeAllowed(frame->width, frame->height)) {
                av_frame_unref(frame);
                return Next::Failed;
            }
            *timeUs = d->pictureTimeUs(frame, previousUs);
            if (stamped)
                *stamped = frame->best_effort_timestamp != AV_NOPTS_VALUE || frame->pts != AV_NOPTS_VALUE;
            return Next::Picture;
        }
        if (r == AVERROR_EOF && d->drainingFirst) {
            // That packet alone gave no picture: go on as usual from the
            // next packet.
            d->drainingFirst = d->drainFirst = false;
            d->demuxEnded = d->flushSent = false;
            avcodec_flush_buffers(ctx);
            continue;
        }
        if (r == AVERROR_EOF) {
            *endOfFile = true;
            return Next::End;
        }
        if (r != AVERROR(EAGAIN))
            return Next::Failed;

        // The decoder wants input.
        if (d->demuxEnded) {
            if (d->flushSent) {
                *endOfFile = true;
                return Next::End;
            }
            d->flushSent = true;
            avcodec_send_packet(ctx, nullptr);
            continue;
        }
        r = av_read_frame(d->input.fmt.get(), d->packet.get());
        if (r < 0) {
            if (r == AVERROR(EAGAIN) && ++packetsSincePicture < kMaxPacketsWithoutPicture)
                continue;
            if (d->timedOut())
                return Next::Failed;
            d->demuxEnded = true; // the end, or a read error: drain what is buffered
            continue;
        }
        if (d->packet->stream_index != d->videoIndex) {
            av_packet_unref(d->packet.get());
            continue;
        }
        if (++packetsSincePicture > kMaxPacketsWithoutPicture) {
            av_packet_unref(d->packet.get());
            return Next::Failed;
        }
        if (d->awaitKey) {
            if (!(d->packet->flags & AV_PKT_FLAG_KEY) && ++d->awaitedPackets <= kMaxAwaitedPackets) {
                av_packet_unref(d->packet.get());
                continue;
            }
            d->awaitKey = false;
        }
        // While seeking forward, pictures before the target that no other
        // picture refers to need not be decoded at all.
        ctx->skip_frame = AVDISCARD_DEFAULT;
        if (d->seekTargetUs != kNoSeekTarget && d->packet->pts != AV_NOPTS_VALUE
            && av_rescale_q(d->packet->pts, st->time_base, AV_TIME_BASE_Q) - d->startUs < d->seekTargetUs)
            ctx->skip_frame = AVDISCARD_NONREF;
        r = avcodec_send_packet(ctx, d->packet.get());
        av_packet_unref(d->packet.get());
        if (r < 0 && r != AVERROR(EAGAIN) && ++refused > kMaxRefusedPackets)
            return Next::Failed;
        if (r >= 0 && d->drainFirst && !d->drainingFirst) {
            d->drainingFirst = true;
            d->demuxEnded = true;
        }
    }
}

bool Decoder::reachesForward(int64_t timeUs) const
{
    // Going on from the picture we have is never slower than going back to
    // the key frame before the target when that key frame is not after the
    // picture we have: the decoder would pass through here anyway. The
    // file's index says where the key frames are; without one, only a short
    // step forward is taken this way.
    if (!d->havePicture || m_positionUs < 0 || d->seekTargetUs != kNoSeekTarget || d->pendingPicture)
        return false;
    if (timeUs <= m_positionUs)
        return timeUs >= d->landFromUs; // the picture we have
    if (m_endOfFile || d->demuxEnded)
        return false;
    AVStream *st = d->stream(d->videoIndex);
    const int64_t ts = av_rescale_q(timeUs + d->startUs, AV_TIME_BASE_Q, st->time_base);
    const int index = av_index_search_timestamp(st, ts, AVSEEK_FLAG_BACKWARD);
    if (index >= 0) {
        const AVIndexEntry *key = avformat_index_get_entry(st, index);
        return key && key->timestamp != AV_NOPTS_VALUE
               && av_rescale_q(key->timestamp, st->time_base, AV_TIME_BASE_Q) - d->startUs <= m_positionUs;
    }
    return timeUs - m_positionUs <= kShortStepUs;
}

bool Decoder::seekForwardInPlace(int64_t timeUs)
{
    if (!reachesForward(timeUs))
        return false;
    if (timeUs <= m_positionUs)
        d->repeatUs = m_positionUs; // Decode gives this picture again
    else
        d->seekTargetUs = timeUs;
    m_positionUs = -1; // no picture since the seek, as after any seek
    return true;
}

bool Decoder::Seek(int64_t timeUs, int flags)
{
    AVStream *st = d->stream(d->videoIndex);
    if (!st || !d->video)
        return false;
    timeUs = std::max<int64_t>(0, timeUs);
    d->repeatUs = -1;
    if (!(flags & SeekKeyFrame) && seekForwardInPlace(timeUs))
        return true;
    d->arm();
    // Some demuxers (MPEG-TS, MPEG-PS) land after the target; then start
    // again further back until the first picture is not after the target.
    int64_t backUs = 0;
    bool seeked = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int64_t tryUs = std::max<int64_t>(0, timeUs - backUs);
        const int64_t ts = av_rescale_q(tryUs + d->startUs, AV_TIME_BASE_Q, st->time_base);
        const bool byPacketTime = seeksByPacketTime(d->input.fmt.get());
        int r = -1;
        // The file's start by its first byte: a search for the first
        // picture's time would land after the packets decoded before it
        // (their decoding times are earlier), the key frame among them.
        if (tryUs == 0 && byPacketTime)
            r = av_seek_frame(d->input.fmt.get(), -1, 0, AVSEEK_FLAG_BYTE);
        if (r < 0)
            r = avformat_seek_file(d->input.fmt.get(), d->videoIndex, INT64_MIN, ts, ts, 0);
        if (r < 0)
            r = av_seek_frame(d->input.fmt.get(), d->videoIndex, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0 && tryUs == 0)
            r = av_seek_frame(d->input.fmt.get(), -1, 0, AVSEEK_FLAG_BYTE);
        if (r < 0)
            break;
        seeked = true;
        avcodec_flush_buffers(d->video.get());
        d->video->skip_frame = AVDISCARD_DEFAULT;
        d->demuxEnded = d->flushSent = false;
        d->drainFirst = d->drainingFirst = false;
        d->pendingPicture = false;
        d->seekTargetUs = kNoSeekTarget;
        d->awaitKey = byPacketTime;
        d->awaitedPackets = 0;
        d->lastTimeUs = -1;
        d->fromStart = false;
        m_positionUs = -1;
        m_endOfFile = false;
        if (flags & SeekKeyFrame)
            break;

        // Look at the first picture from here.
        // The first picture whose time the file states: pictures before it
        // have no time to go by yet.
        int64_t firstUs = -1;
        bool endOfFile = false;
        bool stamped = false;
        Next next = nextPicture(d.get(), -1, &firstUs, &endOfFile, &stamped);
        for (int skipped = 0; next == Next::Picture && !stamped && skipped < kMaxPacketsWithoutPicture;
             ++skipped) {
            av_frame_unref(d->work.get());
            next = nextPicture(d.get(), -1, &firstUs, &endOfFile, &stamped);
        }
        if (next == Next::Failed) {
            d->disarm();
            return false;
        }
        if ((next == Next::Picture && firstUs <= timeUs) || tryUs == 0) {
            d->seekTargetUs = timeUs;
            d->pendingPicture = next == Next::Picture;
            d->pendingUs = firstUs;
            m_endOfFile = endOfFile;
            break;
        }
        backUs = backUs == 0 ? 1000000 : backUs * 2;
    }
    d->disarm();
    return seeked;
}

bool Decoder::Decode(int streamIndex)
{
    if (!d->input.fmt || !d->video || (streamIndex != -1 && streamIndex != d->videoIndex))
        return false;
    if (d->repeatUs >= 0) {
        m_positionUs = d->repeatUs;
        d->repeatUs = -1;
        return true;
    }
    d->arm();
    for (;;) {
        int64_t timeUs = -1;
        if (d->pendingPicture) {
            // The picture Seek looked at is still in d->work.
            d->pendingPicture = false;
            timeUs = d->pendingUs;
        } else {
            if (m_endOfFile && d->demuxEnded && d->flushSent) {
                d->disarm();
                return false;
            }
            const Next next = nextPicture(d.get(), d->lastTimeUs, &timeUs, &m_endOfFile);
            if (next != Next::Picture) {
                d->disarm();
                return false;
            }
        }
        const int64_t previousUs = d->lastTimeUs;
        d->lastTimeUs = timeUs; // the base of the estimate for pictures without time
        if (d->seekTargetUs != kNoSeekTarget && timeUs < d->seekTargetUs) {
            av_frame_unref(d->work.get());
            continue;
        }
        av_frame_unref(d->picture.get());
        std::swap(d->picture, d->work);
        d->havePicture = true;
        // Pictures skipped on the way here were all before the target; a
        // plain step skips none. After a key frame seek only this time is sure.
        d->landFromUs = d->seekTargetUs != kNoSeekTarget ? d->seekTargetUs
                        : previousUs >= 0                ? previousUs + 1
                        : d->fromStart                   ? 0
                                                         : timeUs;
        d->seekTargetUs = kNoSeekTarget;
        d->video->skip_frame = AVDISCARD_DEFAULT;
        m_positionUs = timeUs;
        m_endOfFile = false;
        d->disarm();
        return true;
    }
}

namespace {

// The scaler's vector code may write up to a few dozen bytes past the last
// pixel of the last row: the picture it writes into gets a tail of spare
// bytes beyond its rows.
QImage paddedImage(int width, int height, QImage::Format format)
{
    const int depth = format == QImage::Format_RGB32 ? 4 : 3;
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 3) & ~qsizetype(3); // as QImage lays rows out
    const size_t bytes = size_t(bytesPerLine) * size_t(height) + 256;
    void *buffer = std::malloc(bytes);
    if (!buffer)
        return QImage();
    return QImage(static_cast<uchar *>(buffer), width, height, bytesPerLine, format,
                  [](void *p) { std::free(p); }, buffer);
}

} // namespace

bool Decoder::CopyToBitmap(QImage &image)
{
    if (!d->havePicture)
        return false;
    const AVFrame *frame = d->picture.get();
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = plainFormat(AVPixelFormat(frame->format), &fullRange);
    if (!sws_isSupportedInput(source))
        return false;
    const bool rgb32 = m_bitsPixel == 32;
    const QImage::Format qtFormat = rgb32 ? QImage::Format_RGB32 : QImage::Format_RGB888;
    // AV_PIX_FMT_RGB32 is native-endian 0xAARRGGBB, which is QImage's RGB32.
    const AVPixelFormat target = rgb32 ? AV_PIX_FMT_RGB32 : AV_PIX_FMT_RGB24;
    // A new picture every time: one the caller still shares would be copied
    // without the tail as the scaler writes into it.
    image = paddedImage(frame->width, frame->height, qtFormat);
    if (image.isNull())
        return false;

    SwsContext *sws =
        sws_getCachedContext(d->sws.release(), frame->width, frame->height, source, frame->width,
                             frame->height, target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    d->sws.reset(sws);
    if (!sws)
        return false;
    int colorspace = frame->colorspace;
    if (colorspace == AVCOL_SPC_UNSPECIFIED || colorspace == AVCOL_SPC_RESERVED)
        colorspace = frame->height >= 720 ? AVCOL_SPC_BT709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(sws, sws_getCoefficients(colorspace), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
        return false;

    // RGB32 promises an opaque fourth byte; a source with transparency would
    // leave its alpha there.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(source);
    if (rgb32 && desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) {
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] |= 0xff000000u;
        }
    }
    return true;
}

int Decoder::VideoStreamIndex() const { return d->videoIndex; }

int Decoder::AudioStreamIndex() const { return d->audioIndex; }

} // namespace media
