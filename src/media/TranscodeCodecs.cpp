// Decoders, encoders and filter graphs of a task, chosen and set up within
// what the encoders and containers accept (CodecRules.h). Called by
// setup() on the caller's thread.
#include "media/TranscoderPrivate.h"

#include "media/CodecRules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <QFile>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <span>

namespace media {

namespace {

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
    // An encoder named by the user is checked for its media type but not against the container.
    // Each path that returns null also fills *err, so callers must pass a valid pointer even when
    // they ignore the text.
    const char *kind = type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    if (!name.isEmpty()) {
        const AVCodec *codec = avcodec_find_encoder_by_name(name.toUtf8().constData());
        if (!codec || codec->type != type) {
            *err = QStringLiteral("Unknown encoder '%1'").arg(name);
            return nullptr;
        }
        return codec;
    }
    const AVCodecID id = av_guess_codec(of, nullptr, QFile::encodeName(outPath).constData(), nullptr, type);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? findEncoderFor(id) : nullptr;
    const std::span<const AVCodecID> fallbacks =
        type == AVMEDIA_TYPE_VIDEO ? videoFallbackCodecs() : audioFallbackCodecs();
    for (AVCodecID f : fallbacks) {
        if (codec)
            break;
        // Only a plain yes (1) counts; 0 and the negative "unknown" are passed over. A fallback
        // that the container takes but this FFmpeg build cannot encode leaves codec null, and the
        // search goes on.
        if (avformat_query_codec(of, f, FF_COMPLIANCE_NORMAL) == 1)
            codec = findEncoderFor(f);
    }
    if (!codec)
        *err = QStringLiteral("No %1 encoder for the '%2' format")
                   .arg(QLatin1String(kind), QString::fromLatin1(of->name));
    return codec;
}

} // namespace

// Builds source, chain and sink into g and configures them, so that the sink can be asked for its
// final size afterwards. Whatever g held is dropped first, which lets a caller build again with
// another chain. The graph owns both end filters; g.src and g.sink are valid only as long as it
// lives.
bool buildGraph(Filtergraph &g, bool video, const QString &srcArgs, const QString &chain, QString *error)
{
    g = Filtergraph{};
    g.graph.reset(avfilter_graph_alloc());
    if (!g.graph)
        return false;
    // Also reaches the scalers that FFmpeg inserts by itself for format changes. The graph frees
    // this string, hence the copy by av_strdup().
    if (video)
        g.graph->scale_sws_opts = av_strdup("flags=bicubic");
    const AVFilter *srcF = avfilter_get_by_name(video ? "buffer" : "abuffer");
    const AVFilter *sinkF = avfilter_get_by_name(video ? "buffersink" : "abuffersink");
    int rc = avfilter_graph_create_filter(&g.src, srcF, "in", srcArgs.toUtf8().constData(), nullptr,
                                          g.graph.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&g.sink, sinkF, "out", nullptr, nullptr, g.graph.get());
    if (rc < 0) {
        *error = QStringLiteral("Cannot set up the filters: %1").arg(avErrorText(rc));
        return false;
    }
    // The names are seen from the chain's side: its open input connects to the output of the
    // source, labelled "in", and its open output to the input of the sink, labelled "out".
    AVFilterInOutPtr outputs(avfilter_inout_alloc());
    AVFilterInOutPtr inputs(avfilter_inout_alloc());
    outputs->name = av_strdup("in");
    outputs->filter_ctx = g.src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g.sink;
    // The parser takes over both lists and hands back what it did not connect, so the smart
    // pointers must let go first; the leftovers are freed below whether or not parsing worked.
    AVFilterInOut *in = inputs.release();
    AVFilterInOut *out = outputs.release();
    rc = avfilter_graph_parse_ptr(g.graph.get(), chain.toUtf8().constData(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    // Parsing only links the filters. This step negotiates formats and sizes, and so it also
    // catches chains that parse but cannot work together.
    if (rc >= 0)
        rc = avfilter_graph_config(g.graph.get(), nullptr);
    if (rc < 0) {
        *error = QStringLiteral("Invalid filter '%1': %2").arg(chain, avErrorText(rc));
        return false;
    }
    return true;
}

QString channelLayoutText(const AVChannelLayout &l)
{
    // A description longer than the buffer is cut off, still with its closing zero. Stereo gives
    // "stereo".
    char buf[128] = {};
    av_channel_layout_describe(&l, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// A video encoder that keeps the cores busy with threads of its own (x264,
// x265, vpx, aom) spends several times what decoding costs on every picture,
// so frame threads of the decoder only add their switching and a picture pool
// each: one decoder thread keeps up with it, one more for every eight cores.
// A light encoder (MPEG-4, WMV, FLV) leaves the decoder its own count.
int Transcoder::Impl::videoDecoderThreads() const
{
    QString ignored;
    // Made with the same arguments as the first choice in setupVideoEncoder(), as the decoder's
    // threads depend on the encoder to come. A failed choice counts as a light encoder here; the
    // message is dropped.
    const AVCodec *encoder =
        chooseEncoder(out->oformat, opts.videoCodec, AVMEDIA_TYPE_VIDEO, outPath, &ignored);
    const bool busyEncoder =
        encoder && (encoder->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS))
        && opts.threads != 1;
    if (!busyEncoder)
        return 0; // as many as the decoder likes
    // Whole steps of eight: 4 cores give 1 thread, 8 give 2 and 16 give 3. The max() covers a
    // negative core count.
    return 1 + std::max(0, QThread::idealThreadCount()) / 8;
}

// Fills s.dec from the stream's parameters and opens it. The fields set between the copy of the
// parameters and avcodec_open2() have to be in place by then, as the decoder sets up its threads
// while opening.
bool Transcoder::Impl::openDecoder(Stream &s, QString *err)
{
    const AVCodec *codec = avcodec_find_decoder(s.ist->codecpar->codec_id);
    if (!codec) {
        *err = QStringLiteral("No decoder for '%1'")
                   .arg(QString::fromLatin1(avcodec_get_name(s.ist->codecpar->codec_id)));
        return false;
    }
    s.dec.reset(avcodec_alloc_context3(codec));
    int rc = avcodec_parameters_to_context(s.dec.get(), s.ist->codecpar);
    if (rc < 0) {
        *err = QStringLiteral("Cannot decode: %1").arg(avErrorText(rc));
        return false;
    }
    // Tells the decoder in which unit the packets' timestamps count.
    s.dec->pkt_timebase = s.ist->time_base;
    // Pictures with more pixels than this are refused by the decoder, which bounds the memory a
    // damaged or odd header can ask for.
    s.dec->max_pixels = kMaxPixels;
    // A dry set-up only checks that the decoder opens: one thread, so that
    // it does not set up (and fill the memory of) a pool of frame threads.
    s.dec->thread_count = dryRun ? 1 : s.kind == Kind::VideoEncode ? videoDecoderThreads() : 0;
    s.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = avcodec_open2(s.dec.get(), codec, nullptr);
    if (rc < 0) {
        *err = QStringLiteral("Cannot open the %1 decoder: %2")
                   .arg(QString::fromLatin1(codec->name), avErrorText(rc));
        return false;
    }
    return true;
}

// Describes the decoded pictures by decFmt, srcW and srcH and the encoder's side by outRate and
// encFmt, so setupVideoEncoder() has to settle all of these before each call. The `extra` text is
// one more filter, placed behind the user's own and the requested size.
bool Transcoder::Impl::buildVideoGraph(const QString &extra, QString *err)
{
    const AVRational tb = video->ist->time_base;
    AVRational sar = video->ist->codecpar->sample_aspect_ratio;
    // 0/1 is FFmpeg's way to say that the pixel shape is unknown.
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{0, 1};
    const QString srcArgs = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                .arg(srcW)
                                .arg(srcH)
                                .arg(int(decFmt))
                                .arg(tb.num)
                                .arg(tb.den)
                                .arg(sar.num)
                                .arg(std::max(1, sar.den));
    // The order matters: the user's filters see the source size, the requested size follows,
    // `extra` has the last word on the size, and fps and format come last so that the encoder gets
    // a constant rate and its own pixel format. With "yadif", 1280x720 and 25 pictures a second
    // this reads "yadif,scale=1280:720,fps=fps=25/1,format=pix_fmts=yuv420p".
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

// Settles codec, rate and pixel format, then builds the filter graph and takes the encoder's size
// from its sink. The graph may be built up to three times: for the first encoder, for another one
// that accepts the size, and with a final scale to an allowed multiple. The context is filled in
// but not opened here.
bool Transcoder::Impl::setupVideoEncoder(Stream &s, QString *err)
{
    const AVOutputFormat *of = out->oformat;
    const AVCodec *codec = chooseEncoder(of, opts.videoCodec, AVMEDIA_TYPE_VIDEO, outPath, err);
    if (!codec)
        return false;

    decFmt = AVPixelFormat(s.ist->codecpar->format);
    srcW = s.ist->codecpar->width;
    srcH = s.ist->codecpar->height;
    if (decFmt == AV_PIX_FMT_NONE || srcW <= 0 || srcH <= 0) {
        *err = QStringLiteral("The video stream of '%1' has no known picture format")
                   .arg(inputs[size_t(s.input)]->path);
        return false;
    }

    // Frame rate: as asked or the source's, then the nearest one the encoder
    // supports (MPEG-1/2 only take the standard rates); RealMedia stores
    // whole numbers only.
    if (opts.frameRateNum > 0) {
        outRate = AVRational{opts.frameRateNum, opts.frameRateDen};
    } else {
        // The average rate comes first, then the stream's base rate, then 25. Missing values and
        // those above 240 are not believed, since some files carry a clock tick such as 1000
        // there.
        outRate = s.ist->avg_frame_rate;
        if (outRate.num <= 0 || outRate.den <= 0 || av_q2d(outRate) > 240)
            outRate = s.ist->r_frame_rate;
        if (outRate.num <= 0 || outRate.den <= 0 || av_q2d(outRate) > 240)
            outRate = AVRational{25, 1};
    }
    // Sets codec, outRate and encFmt together, as each depends on the encoder. It may run a second
    // time for a replacement encoder, and then starts from the outRate the first run left.
    auto pickCodec = [&](const AVCodec *c) {
        codec = c;
        if (codec->supported_framerates) {
            const int idx = av_find_nearest_q_idx(outRate, codec->supported_framerates);
            outRate = codec->supported_framerates[idx];
        }
        // Rounds to the nearest whole rate, 30000/1001 to 30/1, and never below 1.
        if (codecLimits(codec->id, of->name).wholeFrameRate)
            outRate = AVRational{std::max(1, int(std::lround(av_q2d(outRate)))), 1};
        // The pixel format: as asked, else the encoder's closest to the source.
        if (!opts.pixelFormat.isEmpty()) {
            // An unknown name gives AV_PIX_FMT_NONE, which is reported after the first pick.
            encFmt = av_get_pix_fmt(opts.pixelFormat.toUtf8().constData());
        } else if (codec->pix_fmts) {
            // Picks the listed format that loses least from decFmt; the 0 says that transparency
            // need not be kept.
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
    // Read from the sink and not from the options, since the user's filters may crop, pad or turn
    // the picture.
    int w = av_buffersink_get_w(vgraph.sink);
    int h = av_buffersink_get_h(vgraph.sink);

    // Encoders that take only some sizes: another encoder for the others,
    // when the container takes it.
    CodecLimits limits = codecLimits(codec->id, of->name);
    if (!sizeAllowed(limits, PictureSize{w, h}) && limits.otherSizesCodec != AV_CODEC_ID_NONE
        && avformat_query_codec(of, limits.otherSizesCodec, FF_COMPLIANCE_NORMAL) == 1) {
        if (const AVCodec *other = avcodec_find_encoder(limits.otherSizesCodec)) {
            pickCodec(other);
            limits = codecLimits(codec->id, of->name);
            if (hookOn)
                decFmt = encFmt;
            // The format and the rate may have changed with the encoder, and both are part of the
            // chain.
            if (!buildVideoGraph({}, err))
                return false;
        }
    }
    // Sizes in multiples of what the encoder needs (2 for subsampled chroma).
    const int align = std::max(2, limits.sizeMultiple);
    const bool subsampled =
        encFmt == AV_PIX_FMT_YUV420P || encFmt == AV_PIX_FMT_YUVJ420P || encFmt == AV_PIX_FMT_NV12;
    // A format outside the three listed, such as 4:4:4, may keep an odd size as long as the
    // encoder asks for no multiple above 2.
    if ((align > 2 || subsampled) && (w % align || h % align)) {
        // Rounds to the nearest multiple, halves upward: with 2, a width of 853 becomes 854; with
        // 16, it becomes 848 and a height of 1080 becomes 1088. The max() keeps tiny pictures from
        // rounding to zero.
        const int nw = std::max(align, int(std::lround(double(w) / align)) * align);
        const int nh = std::max(align, int(std::lround(double(h) / align)) * align);
        if (!buildVideoGraph(QStringLiteral("scale=%1:%2").arg(nw).arg(nh), err))
            return false;
    }
    // Read again, as the graph may be a new one with a new size.
    w = av_buffersink_get_w(vgraph.sink);
    h = av_buffersink_get_h(vgraph.sink);

    s.enc.reset(avcodec_alloc_context3(codec));
    AVCodecContext *enc = s.enc.get();
    enc->width = w;
    enc->height = h;
    enc->pix_fmt = encFmt;
    // One tick is one picture, which fits the constant rate of the fps filter: 25/1 gives 1/25.
    enc->time_base = av_inv_q(outRate);
    enc->framerate = outRate;
    AVRational sar = av_buffersink_get_sample_aspect_ratio(vgraph.sink);
    if (opts.aspectNum > 0) {
        // The option gives the shape of the whole picture, the encoder wants that of one pixel, so
        // it is multiplied by height over width: 16:9 at 720x576 gives 64:45. Both terms are then
        // held to at most 255, by approximation where needed.
        sar = av_mul_q(AVRational{opts.aspectNum, opts.aspectDen}, AVRational{h, w});
        av_reduce(&sar.num, &sar.den, sar.num, sar.den, 255);
    }
    if (sar.num > 0 && sar.den > 0)
        enc->sample_aspect_ratio = sar;
    if (opts.videoBitRate > 0)
        enc->bit_rate = opts.videoBitRate;
    if (opts.qscale >= 0) {
        // The flag selects constant quality; FFmpeg counts it in lambda units of 118 per quantizer
        // step, so 5 becomes 590. Zero is a valid request, only negative values mean none.
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = int(std::lround(opts.qscale * FF_QP2LAMBDA));
    }
    if (!opts.videoTag.isEmpty()) {
        // A code shorter than four characters is padded with spaces, so that all four can be read
        // below: "DX5" becomes "DX5 ".
        const QByteArray t = opts.videoTag.toLatin1().leftJustified(4, ' ');
        enc->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
    }
    if (!opts.videoStrict.isEmpty()
        && av_opt_set(enc, "strict", opts.videoStrict.toUtf8().constData(), 0) < 0) {
        *err = QStringLiteral("Invalid value '%1' for option '-vstrict'").arg(opts.videoStrict);
        return false;
    }
    // The same for the encoder of a dry set-up: the options are checked
    // alike whatever the thread count.
    enc->thread_count = dryRun ? 1 : opts.threads >= 0 ? opts.threads : 0;
    // Such containers (MP4, Matroska) keep the codec headers once in their own header. The encoder
    // must know before it is opened, so that it puts them into its extradata.
    if (of->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

// Takes each setting from the options or else from the source, then bends it to what the encoder
// and the container accept. Unlike for video, no filter graph is built here, and the context is
// again left unopened.
bool Transcoder::Impl::setupAudioEncoder(Stream &s, QString *err)
{
    const AVOutputFormat *of = out->oformat;
    const AVCodec *codec = chooseEncoder(of, opts.audioCodec, AVMEDIA_TYPE_AUDIO, outPath, err);
    if (!codec)
        return false;
    const AVCodecParameters *par = s.ist->codecpar;
    AVSampleFormat fmt = AVSampleFormat(par->format);
    if (!opts.sampleFormat.isEmpty())
        fmt = av_get_sample_fmt(opts.sampleFormat.toUtf8().constData());
    // A format missing from the encoder's list gives way to its first entry: 16-bit source sound
    // for the AAC encoder becomes planar float. This covers an unknown name as well, so the error
    // below needs an encoder without a list.
    if (codec->sample_fmts) {
        bool ok = false;
        for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
            ok = ok || *p == fmt;
        if (!ok)
            fmt = codec->sample_fmts[0];
    }
    if (fmt == AV_SAMPLE_FMT_NONE) {
        *err = QStringLiteral("Invalid sample format '%1'").arg(opts.sampleFormat);
        return false;
    }

    const CodecLimits limits = codecLimits(codec->id, of->name);
    const int rate = allowedSampleRate(limits, codec->supported_samplerates,
                                       opts.sampleRate > 0 ? opts.sampleRate : par->sample_rate);
    const int channels =
        allowedChannels(limits, opts.channels > 0 ? opts.channels : par->ch_layout.nb_channels);
    // The source's layout is kept only when its channel count stays, so that for example side and
    // back speakers are not mixed up. With a requested or changed count, or an unordered layout,
    // the standard layout for the count is used.
    AVChannelLayout layout{};
    if (opts.channels <= 0 && par->ch_layout.nb_channels == channels
        && par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&layout, &par->ch_layout);
    else
        av_channel_layout_default(&layout, channels);
    if (codec->ch_layouts) {
        bool ok = false;
        // The list ends with an entry of zero channels.
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
            ok = ok || av_channel_layout_compare(l, &layout) == 0;
        if (!ok) {
            // The supported layout with the same count, else the nearest count.
            const AVChannelLayout *best = &codec->ch_layouts[0];
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
                if (l->nb_channels == channels) {
                    best = l;
                    break;
                }
                // The strict comparison keeps the earlier entry on a tie. For 7 channels and a
                // list of 1, 2 and 6, the 6 wins.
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
    // The encoder gets a copy of its own, so the local layout is released right after.
    av_channel_layout_copy(&enc->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    // One tick is one sample, so timestamps are plain sample counts.
    enc->time_base = AVRational{1, rate};
    // Needs the final sample rate, not the requested one. A result of zero or less leaves the
    // encoder's default bit rate.
    const int64_t bitRate = allowedBitRate(limits, opts.audioBitRate, rate);
    if (bitRate > 0)
        enc->bit_rate = bitRate;
    if (!opts.audioStrict.isEmpty()
        && av_opt_set(enc, "strict", opts.audioStrict.toUtf8().constData(), 0) < 0) {
        *err = QStringLiteral("Invalid value '%1' for option '-astrict'").arg(opts.audioStrict);
        return false;
    }
    if (opts.threads >= 0)
        enc->thread_count = opts.threads;
    if (of->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

} // namespace media
