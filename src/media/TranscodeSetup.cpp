// Set-up of a task: the inputs, which of their streams go where, the options
// passed through to encoders and muxer, and the output with its header.
// Runs on the caller's thread (the Encoder's worker, or the caller of a dry
// run) before any stage thread exists.
#include "media/TranscoderPrivate.h"

#include "media/CodecRules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace media {

bool Transcoder::probeInput(const TInputOptions &input, QString *error, UntrustedInput *keep)
{
    InputSettings is;
    if (!parseInputOptionText(input.Options, is, error))
        return false;
    SafeOpenRequest request;
    request.format = is.format;
    request.demuxerOptions = is.demuxerOptions;
    UntrustedInput in;
    if (!openUntrustedInput(input.FileName, request, in, error))
        return false;
    if (keep)
        *keep = std::move(in);
    return true;
}

void Transcoder::adoptInput(int index, UntrustedInput input)
{
    if (index >= 0 && index < 2)
        d->adopted[index] = std::move(input);
}

bool Transcoder::Impl::openInputs(QString *err)
{
    for (int i = 0; i < plan.inputCount; ++i) {
        InputSettings is;
        if (!parseInputOptionText(plan.inputs[i].Options, is, err))
            return false;
        auto in = std::make_unique<Input>();
        in->path = plan.inputs[i].FileName;
        SafeOpenRequest request;
        request.format = is.format;
        request.demuxerOptions = is.demuxerOptions;
        request.abort = &control->stop;
        if (adopted[i].isOpen())
            in->file = std::move(adopted[i]); // opened by the probe just before
        else if (!openUntrustedInput(in->path, request, in->file, err))
            return false;
        const AVFormatContext *fmt = in->file.fmt.get();
        in->startUs = fmt->start_time == AV_NOPTS_VALUE ? 0 : fmt->start_time;
        inputs.push_back(std::move(in));
    }
    const AVFormatContext *first = inputs[0]->file.fmt.get();
    durationUs = first->duration > 0 ? first->duration : 0;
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
                const int idx = av_find_best_stream(inputs[i]->file.fmt.get(), type, -1, -1, nullptr, 0);
                if (idx >= 0) {
                    AVStream *st = inputs[i]->file.fmt->streams[idx];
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
            int nth = 0;
            bool any = false;
            for (unsigned i = 0; i < f->nb_streams; ++i) {
                const AVMediaType t = f->streams[i]->codecpar->codec_type;
                bool match = false;
                if (m.type == 0) {
                    match = m.index < 0 || int(i) == m.index;
                } else {
                    const AVMediaType want = m.type == 'v'   ? AVMEDIA_TYPE_VIDEO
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
                           .arg(m.type ? QString(QChar(m.type))
                                             + (m.index >= 0 ? QStringLiteral(":%1").arg(m.index) : QString())
                                       : QString::number(m.index));
                return false;
            }
        }
    }

    // A copy is made only when the muxer says it holds the codec, or when it
    // cannot say but the caller insists (the muxer refusing outright fails
    // set-up below). Muxers without a codec list (the MPEG program streams,
    // VCD, DVD, SWF) answer "not known" for all but their own defaults: such
    // a stream is encoded with the target's codec or the container's default.
    auto copyOrEncode = [&](QString &codec, const QString &targetCodec, const AVStream *st) {
        if (!isCopyCodec(codec))
            return false;
        if (avformat_query_codec(of, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) < 0) {
            codec = targetCodec;
            return false;
        }
        return true;
    };
    int nVideo = 0, nAudio = 0;
    for (auto [input, st] : chosen) {
        const AVMediaType t = st->codecpar->codec_type;
        if (t == AVMEDIA_TYPE_VIDEO && !opts.noVideo) {
            if (++nVideo > 1) {
                *err = QStringLiteral("Only one video stream can be written");
                return false;
            }
            const bool copy = copyOrEncode(opts.videoCodec, opts.targetVideoCodec, st);
            if (!addStream(copy ? Kind::VideoCopy : Kind::VideoEncode, input, st, err))
                return false;
        } else if (t == AVMEDIA_TYPE_AUDIO && !opts.noAudio) {
            if (++nAudio > 1) {
                *err = QStringLiteral("Only one audio stream can be written");
                return false;
            }
            const bool copy = copyOrEncode(opts.audioCodec, opts.targetAudioCodec, st);
            if (!addStream(copy ? Kind::AudioCopy : Kind::AudioEncode, input, st, err))
                return false;
        } else if (t == AVMEDIA_TYPE_SUBTITLE && !opts.noSubtitles) {
            // Kept as they are when the container takes the codec, converted
            // when both are text formats, else dropped (no place for them).
            const AVCodecDescriptor *from = avcodec_descriptor_get(st->codecpar->codec_id);
            if (avformat_query_codec(of, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1) {
                if (!addStream(Kind::SubtitleCopy, input, st, err))
                    return false;
            } else if (from && (from->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_decoder(from->id)) {
                subtitleTarget = AV_CODEC_ID_NONE;
                std::vector<AVCodecID> targets{of->subtitle_codec};
                for (AVCodecID id : textSubtitleTargets())
                    targets.push_back(id);
                for (AVCodecID id : targets) {
                    const AVCodecDescriptor *to = avcodec_descriptor_get(id);
                    if (id != AV_CODEC_ID_NONE && to && (to->props & AV_CODEC_PROP_TEXT_SUB)
                        && avcodec_find_encoder(id)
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

// Options we do not interpret go to whichever encoder or muxer knows them.
bool Transcoder::Impl::applyPassThrough(QString *err)
{
    for (const PassThroughOption &o : opts.passThrough) {
        const QByteArray name = o.name.toUtf8();
        const QByteArray value = o.value.toUtf8();
        bool known = false;
        for (auto &sp : streams) {
            if (!sp->enc || sp->enc->codec_type == AVMEDIA_TYPE_SUBTITLE)
                continue;
            const bool isVideo = sp->enc->codec_type == AVMEDIA_TYPE_VIDEO;
            if (o.streamType && o.streamType != (isVideo ? 'v' : 'a'))
                continue;
            const int flags =
                AV_OPT_FLAG_ENCODING_PARAM | (isVideo ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM);
            const AVOption *opt =
                av_opt_find(sp->enc.get(), name.constData(), nullptr, 0, AV_OPT_SEARCH_CHILDREN);
            if (!opt || (opt->flags & flags) != flags)
                continue;
            known = true;
            if (av_opt_set(sp->enc.get(), name.constData(), value.constData(), AV_OPT_SEARCH_CHILDREN) < 0) {
                *err = QStringLiteral("Invalid value '%1' for option '-%2'").arg(o.value, o.name);
                return false;
            }
        }
        if (!o.streamType) {
            const AVOption *opt = av_opt_find(out.get(), name.constData(), nullptr,
                                              AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SEARCH_CHILDREN);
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
        const bool fromTarget =
            !opts.target.isEmpty()
            && (o.name == u"packetsize" || o.name == u"muxrate" || o.name == u"preload" || o.name == u"g"
                || o.name == u"maxrate" || o.name == u"minrate" || o.name == u"bufsize");
        if (!known && !fromTarget) {
            *err = QStringLiteral("Invalid option '-%1'")
                       .arg(o.name + (o.streamType ? QStringLiteral(":") + QChar(o.streamType) : QString()));
            return false;
        }
    }
    return true;
}

// The output's name and folder, before anything is opened.
bool Transcoder::Impl::checkOutputTarget(QString *err)
{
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
    // With a namer a taken name only means the next one; the name is settled
    // when the file is created.
    if (!namer && (QFileInfo::exists(outPath) || QFileInfo(outPath).isSymLink())) {
        *err = QStringLiteral("The output file '%1' already exists").arg(outPath);
        return false;
    }
    const QFileInfo dirInfo(QFileInfo(outPath).absolutePath());
    if (!dirInfo.isDir()) {
        *err = QStringLiteral("The output folder '%1' does not exist").arg(dirInfo.filePath());
        return false;
    }
    return true;
}

// The output's format context, named after the file or the asked format.
bool Transcoder::Impl::openOutputContext(QString *err)
{
    AVFormatContext *oc = nullptr;
    const QByteArray fname = QFile::encodeName(outPath);
    const int rc = avformat_alloc_output_context2(
        &oc, nullptr, opts.format.isEmpty() ? nullptr : opts.format.toUtf8().constData(), fname.constData());
    if (rc < 0 || !oc) {
        *err = opts.format.isEmpty()
                   ? QStringLiteral("Cannot tell the output format from the file name '%1'").arg(outPath)
                   : QStringLiteral("Unknown output format '%1'").arg(opts.format);
        return false;
    }
    out.reset(oc);
    oc->protocol_whitelist = av_strdup("file");
    oc->max_delay = 700000; // as the FFmpeg tool: 0.7 s of muxing delay
    av_dict_copy(&oc->metadata, inputs[0]->file.fmt->metadata, 0);
    return true;
}

// Decoders for what is converted, and the encoders' settings.
bool Transcoder::Impl::prepareCodecs(QString *err)
{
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
            s.enc->time_base = AVRational{1, 1000};
            if (s.dec->subtitle_header && s.dec->subtitle_header_size > 0) {
                s.enc->subtitle_header =
                    static_cast<uint8_t *>(av_mallocz(size_t(s.dec->subtitle_header_size) + 1));
                if (s.enc->subtitle_header) {
                    memcpy(s.enc->subtitle_header, s.dec->subtitle_header,
                           size_t(s.dec->subtitle_header_size));
                    s.enc->subtitle_header_size = s.dec->subtitle_header_size;
                }
            }
        }
    }
    return true;
}

// Opens each encoder (and its audio filters) or sets up a stream copy.
bool Transcoder::Impl::openEncodersAndCopies(QString *err)
{
    for (auto &sp : streams) {
        Stream &s = *sp;
        if (s.enc) {
            const AVCodec *codec = s.enc->codec;
            const int rc = avcodec_open2(s.enc.get(), codec, nullptr);
            if (rc < 0) {
                *err = QStringLiteral("Cannot open the %1 encoder: %2")
                           .arg(QString::fromLatin1(codec->name), avErrorText(rc));
                return false;
            }
            avcodec_parameters_from_context(s.ost->codecpar, s.enc.get());
            // The encoder's buffer sizes and such (the MPEG muxers read them).
            for (int i = 0; i < s.enc->nb_coded_side_data; ++i) {
                const AVPacketSideData &sd = s.enc->coded_side_data[i];
                uint8_t *dst = av_stream_new_side_data(s.ost, sd.type, sd.size);
                if (dst)
                    memcpy(dst, sd.data, sd.size);
            }
            s.ost->time_base = s.enc->time_base;
            if (s.enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                // Converted subtitles need no filters.
            } else if (s.enc->codec_type == AVMEDIA_TYPE_VIDEO) {
                s.ost->avg_frame_rate = outRate;
                s.ost->r_frame_rate = outRate;
                s.ost->sample_aspect_ratio = s.enc->sample_aspect_ratio;
            } else if (!setupAudioGraph(s, codec, err)) {
                return false;
            }
        } else if (!setupStreamCopy(s, err)) {
            return false;
        }
        if (s.enc && s.enc->codec_type == AVMEDIA_TYPE_VIDEO && !opts.videoTag.isEmpty())
            s.ost->codecpar->codec_tag = s.enc->codec_tag;
    }
    return true;
}

// Audio filters: volume, the caller's chain, then the encoder's format, rate
// and layout (resampling as needed).
bool Transcoder::Impl::setupAudioGraph(Stream &s, const AVCodec *codec, QString *err)
{
    const AVCodecParameters *par = s.ist->codecpar;
    AVChannelLayout inLayout{};
    if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&inLayout, &par->ch_layout);
    else
        av_channel_layout_default(&inLayout, std::max(1, par->ch_layout.nb_channels));
    const QString srcArgs =
        QStringLiteral("time_base=1/%1:sample_rate=%1:sample_fmt=%2:channel_layout=%3")
            .arg(par->sample_rate)
            .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(par->format))))
            .arg(channelLayoutText(inLayout));
    s.graphRate = par->sample_rate;
    s.graphFmt = AVSampleFormat(par->format);
    av_channel_layout_uninit(&s.graphLayout);
    s.graphLayout = inLayout; // takes it over
    QStringList chain;
    if (opts.volume != 256)
        chain << QStringLiteral("volume=%1").arg(double(opts.volume) / 256.0, 0, 'g', 10);
    if (!opts.audioFilters.isEmpty())
        chain << opts.audioFilters;
    if (s.limitUs > 0)
        chain << QStringLiteral("atrim=end=%1us").arg(s.limitUs);
    chain << QStringLiteral("aformat=sample_fmts=%1:sample_rates=%2:channel_layouts=%3")
                 .arg(QString::fromLatin1(av_get_sample_fmt_name(s.enc->sample_fmt)))
                 .arg(s.enc->sample_rate)
                 .arg(channelLayoutText(s.enc->ch_layout));
    if (!buildGraph(s.graph, false, srcArgs, chain.join(u','), err))
        return false;
    if (!(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && s.enc->frame_size > 0)
        av_buffersink_set_frame_size(s.graph.sink, unsigned(s.enc->frame_size));
    return true;
}

// A stream copied as it is: its parameters, tag, time base and aspect.
bool Transcoder::Impl::setupStreamCopy(Stream &s, QString *err)
{
    const int rc = avcodec_parameters_copy(s.ost->codecpar, s.ist->codecpar);
    if (rc < 0) {
        *err = QStringLiteral("Cannot copy a stream: %1").arg(avErrorText(rc));
        return false;
    }
    if (avformat_query_codec(out->oformat, s.ist->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
        *err = QStringLiteral("The '%1' format cannot hold '%2' as it is")
                   .arg(QString::fromLatin1(out->oformat->name),
                        QString::fromLatin1(avcodec_get_name(s.ist->codecpar->codec_id)));
        return false;
    }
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
        AVRational sar = av_mul_q(AVRational{opts.aspectNum, opts.aspectDen},
                                  AVRational{s.ist->codecpar->height, s.ist->codecpar->width});
        s.ost->sample_aspect_ratio = s.ost->codecpar->sample_aspect_ratio = sar;
    }
    return true;
}

// The scalers and picture pools the hook's round trip needs (a hook on video).
bool Transcoder::Impl::prepareHookConversion(QString *err)
{
    rgbPool.init(srcW, srcH, AV_PIX_FMT_BGRA);
    backPool.init(srcW, srcH, encFmt);
    fastBack = encFmt == AV_PIX_FMT_YUV420P && srcW % 2 == 0 && srcH % 2 == 0;
    areaWay = areaHook && fastBack && video->ist->codecpar->format == AV_PIX_FMT_YUV420P;
    // The whole picture's scalers hold tens of megabytes at 1080p: made only
    // for the ways that may use them (the area way makes the forward one
    // when a picture first needs it).
    if (!areaWay)
        toRgbSws.reset(makeToRgbScaler());
    if (!fastBack)
        fromRgbSws.reset(sws_getContext(srcW, srcH, AV_PIX_FMT_BGR0, srcW, srcH, encFmt, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
    if ((!areaWay && !toRgbSws) || (!fastBack && !fromRgbSws)) {
        *err = QStringLiteral("Cannot convert the pictures for the hook");
        return false;
    }
    return true;
}

// The file itself: created exclusively, or in memory for a dry run.
bool Transcoder::Impl::createOutputFile(QString *err)
{
    if (dryRun) {
        const int rc = avio_open_dyn_buf(&out->pb);
        if (rc < 0) {
            *err = avErrorText(rc);
            return false;
        }
    } else {
        // Another run may take a name between the choice and now: go on with
        // the next free one.
        bool created = file.create(outPath, err);
        for (int attempt = 0; !created && file.nameTaken() && namer && attempt < 1000; ++attempt) {
            const QString next = namer(outPath);
            if (next.isEmpty() || next == outPath)
                break;
            outPath = next;
            created = file.create(outPath, err);
        }
        if (!created)
            return false;
        out->pb = file.io();
    }
    return true;
}

bool Transcoder::Impl::setup(bool dry, QString *err)
{
    dryRun = dry;
    if (!checkOutputTarget(err) || !openInputs(err) || !openOutputContext(err) || !selectStreams(err)
        || !prepareCodecs(err) || !applyPassThrough(err) || !openEncodersAndCopies(err))
        return false;
    for (auto &sp : streams)
        if (sp->kind == Kind::VideoEncode || sp->kind == Kind::VideoCopy)
            progressStream = sp.get();
    if (!progressStream)
        progressStream = streams.front().get();

    if ((hookOn && video && !prepareHookConversion(err)) || !createOutputFile(err))
        return false;
    AVDictionaryPtr muxOpts;
    const int rc = avformat_write_header(out.get(), DictionaryRef(muxOpts));
    if (rc < 0) {
        *err = QStringLiteral("Cannot write '%1': %2").arg(outPath, avErrorText(rc));
        if (!dryRun) {
            out->pb = nullptr;
            file.discard();
        }
        return false;
    }
    return true;
}

} // namespace media
