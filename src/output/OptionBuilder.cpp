#include "output/OptionBuilder.h"

#include "output/OutputName.h"
#include "layers/Rounding.h"
#include "workspace/ListItem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace output {

QString FormatCodecName(const QString &fileName, StreamKind kind)
{
    const QByteArray name = fileName.toUtf8();
    const AVOutputFormat *format = av_guess_format(nullptr, name.constData(), nullptr);
    if (!format)
        return QString();
    const AVMediaType type = kind == StreamKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const AVCodecID id = av_guess_codec(format, nullptr, name.constData(), nullptr, type);
    if (id == AV_CODEC_ID_NONE)
        return QString();
    const AVCodec *codec = avcodec_find_encoder(id);
    return codec ? QString::fromLatin1(codec->name) : QString();
}

QString AacEncoderName()
{
    return avcodec_find_encoder_by_name("libfaac") ? QStringLiteral("libfaac") : QStringLiteral("aac");
}

QString PadFilter(int w, int h, int top, int bottom, int left, int right)
{
    top -= top % 2;
    bottom -= bottom % 2;
    left -= left % 2;
    right -= right % 2;
    if (top <= 0 && bottom <= 0 && left <= 0 && right <= 0)
        return QString();
    return QStringLiteral("pad=%1:%2:%3:%4:black")
        .arg(w + left + right)
        .arg(h + top + bottom)
        .arg(left)
        .arg(top);
}

QString dotText(double value)
{
    QString s = QString::number(value, 'g', 15);
    for (int i = 1; i < s.size(); ++i) {
        if (!s[i].isDigit())
            s[i] = QLatin1Char('.');
    }
    return s;
}

namespace {

// Integer value of a text, `fallback` when it is not an integer.
int intOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

double numberOr(const QString &text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

QString upToParen(const QString &s)
{
    const int p = s.indexOf(QLatin1Char('('));
    return p < 0 ? s : s.left(p);
}

// A source codec matches the container's default when its name, or the
// encoder the library picks for a file named after it, is that default. An
// empty name (no such container, no encoder) matches nothing: "" against ""
// would copy a stream into a container that was never asked about it.
bool sameCodec(const QString &sourceCodec, const QString &defaultCodec, StreamKind kind)
{
    if (sourceCodec.isEmpty() || defaultCodec.isEmpty())
        return false;
    if (sourceCodec == defaultCodec)
        return true;
    const QString viaFile = FormatCodecName(QStringLiteral("aaa.") + sourceCodec, kind);
    return !viaFile.isEmpty() && viaFile == defaultCodec;
}

struct OptionText {
    QString text;
    void add(const QString &fragment) { text += QLatin1Char(' ') + fragment; }
};

} // namespace

TCurrentSource CurrentSourceFrom(const workspace::TList_item &item)
{
    TCurrentSource s;
    s.FileName = item.FileName;
    s.InputFormat = item.InputFormat;
    s.VideoBitrateText = item.VideoBitrateText;
    s.AudioBitrateText = item.AudioBitrateText;
    s.FrameRateText = item.FrameRateText;
    s.Width = item.Width;
    s.Height = item.Height;
    s.AudioChannels = item.AudioChannels;
    const QString suffix = QFileInfo(item.FileName).suffix();
    s.SourceExt = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
    s.AudioCodec = item.AudioCodec.toLower();
    s.VideoCodec = item.VideoCodec.toLower();
    s.AspectRatio = item.AspectRatio;
    s.DurationUs = item.Duration;
    return s;
}

namespace {

// One video's options as the steps below decide them. The steps run in the
// order BuildOutputOptions calls them; each appends its fragments to `opt`
// as it goes, so that order is also the order of the option text.
struct OptionPlan {
    OptionPlan(const OutputSettings &s, const TCurrentSource &source, bool hookWanted);

    void chooseAudio();
    void chooseVideo();
    void audioBitRate();
    void chooseVideoEncoder();
    void containerOverrides();
    void streamOptions();
    void letterbox();
    QString outputName(const BuildEnv &env) const;
    void filtersAndThreads(const BuildEnv &env);

    using L = OutputList;

    const OutputSettings &settings;
    const TCurrentSource &src;
    const bool hookOn;
    OptionText opt;

    QString videoEncText, audioEncText;
    bool videoEncAuto = false, audioEncAuto = false;
    // The container the output's name selects, and its default encoders.
    QString key, defVideo, defAudio;
    bool disc = false; // .vcd and .dvd: their target fixes most settings
    bool mpg = false;
    bool hasAudioInfo = false;

    QString channels, sampleRate, sizeText, frameRate, aspect, audioCodec, videoCodec;
    QStringList filters;
    int outW = 0, outH = 0;
};

OptionPlan::OptionPlan(const OutputSettings &s, const TCurrentSource &source, bool hookWanted)
    : settings(s), src(source), hookOn(hookWanted)
{
    videoEncText = settings.selectedText(L::VideoEncoder);
    audioEncText = settings.selectedText(L::AudioEncoder);
    videoEncAuto = settings.selected(L::VideoEncoder) == 0 || videoEncText == QLatin1String("Auto");
    audioEncAuto = settings.selected(L::AudioEncoder) == 0 || audioEncText == QLatin1String("Auto");

    key = settings.formatKey();
    defVideo = FormatCodecName(key, StreamKind::Video);
    defAudio = FormatCodecName(key, StreamKind::Audio);
    disc = key == QLatin1String(".vcd") || key == QLatin1String(".dvd");
    mpg = key == QLatin1String(".mpg");
}

// Channels, the audio encoder, stream copy, sample rate and volume.
void OptionPlan::chooseAudio()
{
    // Channels: more than two in the source (or asked for) means 5.1 where
    // the encoder can write it.
    auto surround = [&] {
        QString n = audioEncAuto ? defAudio : audioEncText;
        n = n.toLower();
        if (n.contains(QLatin1String("ac3")))
            n = QStringLiteral("ac3");
        if (n.contains(QLatin1String("aac")))
            n = QStringLiteral("aac");
        channels = (n == QLatin1String("ac3") || n == QLatin1String("aac")) ? QStringLiteral("6")
                                                                            : QStringLiteral("2");
        if (channels == QLatin1String("6"))
            audioCodec = n;
    };
    const int c = std::max(src.AudioChannels, 2);
    switch (settings.selected(L::AudioChannels)) {
    case 0:
        if (c > 2)
            surround();
        else
            channels = QString::number(c);
        break;
    case 3:
        surround();
        break;
    default:
        channels = QString::number(settings.selected(L::AudioChannels));
        break;
    }

    // The audio encoder.
    if (!audioEncAuto) {
        audioCodec = audioEncText.toLower();
        defAudio = audioCodec;
    } else if (key == QLatin1String(".mkv")) {
        audioCodec = QStringLiteral("ac3");
        defAudio = audioCodec;
    }

    // Stream copy when nothing about the audio is asked for. The disc
    // formats never copy: their target fixes codec, rate and bit rate.
    if (!disc && settings.selected(L::AudioBitrate) == 0 && settings.selected(L::AudioChannels) == 0
        && settings.selected(L::SampleRate) == 0) {
        const QString s = upToParen(src.AudioCodec);
        if (s == QLatin1String("ac3") && audioCodec.isEmpty() && key == QLatin1String(".mp4"))
            defAudio = QStringLiteral("ac3");
        if (sameCodec(s, defAudio, StreamKind::Audio))
            audioCodec = QStringLiteral("copy");
        if (src.SourceExt == key && audioEncAuto)
            audioCodec = QStringLiteral("copy");
    }

    if (settings.selected(L::SampleRate) != 0)
        sampleRate = settings.selectedText(L::SampleRate);

    // Volume: "0" drops the sound; a copied stream keeps its own.
    if (audioCodec != QLatin1String("copy")) {
        const int vol = settings.selected(L::Volume);
        if (settings.selectedText(L::Volume) == QLatin1String("0"))
            opt.add(QStringLiteral("-an"));
        else if (vol != 0)
            opt.add(QStringLiteral("-vol ") + settings.selectedText(L::Volume));
    }
}

// Frame size, frame rate, aspect and the video bit rate.
void OptionPlan::chooseVideo()
{
    if (settings.selected(L::FrameSize) != 0) {
        sizeText = settings.selectedText(L::FrameSize);
        const int blank = sizeText.indexOf(QLatin1Char(' '));
        if (blank > 0)
            sizeText = sizeText.left(blank);
        const int x = sizeText.indexOf(QLatin1Char('x'));
        if (x >= 0) {
            outW = intOr(sizeText.left(x), 0);
            outH = intOr(sizeText.mid(x + 1), 0);
        }
    }

    // Frame rate: MPEG-1/2 files stay within 23.97..29.97. 3GP's H.263 and
    // RealMedia keep to the rates of their tables: sources outside 12..30
    // become 23.976 there. Every other format keeps the source's rate (a
    // 30 or 60 fps phone clip keeps all of its pictures); a source whose
    // rate is unknown gets 23.976.
    const double srcRate = numberOr(src.FrameRateText, 0);
    if (settings.selected(L::FrameRate) != 0) {
        frameRate = settings.selectedText(L::FrameRate);
        if (mpg) {
            const double r = numberOr(frameRate, 0);
            if (r > 29.97)
                frameRate = QStringLiteral("29.97");
            else if (r < 23.97)
                frameRate = QStringLiteral("23.97");
        }
    } else if (mpg) {
        if (srcRate > 29.97)
            frameRate = QStringLiteral("29.97");
        else if (srcRate < 23.97)
            frameRate = QStringLiteral("23.97");
        else
            frameRate = src.FrameRateText;
    } else if (srcRate <= 0
               || ((key == QLatin1String(".3gp") || key == QLatin1String(".rm")) && (srcRate < 12 || srcRate >= 30))) {
        frameRate = dotText(23.976);
    } else {
        frameRate = src.FrameRateText;
    }
    if (disc)
        frameRate.clear();

    if (settings.selected(L::AspectRatio) != 0)
        aspect = settings.selectedText(L::AspectRatio);

    // Video bit rate: the one asked for, else the source's by codec family.
    const QString b = src.VideoBitrateText.trimmed();
    const int n = intOr(b, 1000);
    auto asIs = [&] { opt.add(QStringLiteral("-b:v ") + b + QLatin1Char('k')); };
    auto times = [&](int k) { opt.add(QStringLiteral("-b:v %1k").arg(qint64(n) * k)); };
    const bool encH264 = videoEncText == QLatin1String("H264") || videoEncText == QLatin1String("AVC1");
    const bool h264Like = encH264 || key == QLatin1String(".mkv")
                          || ((key == QLatin1String(".mp4") || key == QLatin1String(".mov")) && videoEncAuto);
    if (settings.vbr) {
        opt.add(QStringLiteral("-qscale 6 "));
    } else if (settings.selected(L::VideoBitrate) != 0) {
        opt.add(QStringLiteral("-b:v ") + settings.selectedText(L::VideoBitrate) + QLatin1Char('k'));
    } else if (src.VideoCodec.contains(QLatin1String("h264"))
               || src.VideoCodec.contains(QLatin1String("avc"))) {
        const bool oldContainer =
            key == QLatin1String(".mpg") || key == QLatin1String(".wmv") || key == QLatin1String(".avi");
        if (((videoEncAuto || encH264) && !oldContainer)
            || (key == QLatin1String(".avi") && videoEncText == QLatin1String("H264")))
            asIs();
        else
            times(2);
    } else if (src.SourceExt == QLatin1String(".rmvb") || src.SourceExt == QLatin1String(".rm")) {
        times(h264Like ? 2 : 4);
    } else if (h264Like) {
        opt.add(QStringLiteral("-b:v %1k").arg(n / 2));
    } else {
        asIs();
    }
}

// The audio bit rate. A source rate that is not a number means no audio
// information; a fractional one ("127.5") still counts as audio.
void OptionPlan::audioBitRate()
{
    bool audioRateOk = false;
    const double srcAudioRate = src.AudioBitrateText.trimmed().toDouble(&audioRateOk);
    hasAudioInfo = audioRateOk && srcAudioRate != -1;
    if (!hasAudioInfo)
        return;
    const bool smart = settings.selected(L::AudioBitrate) == 0;
    const int v = intOr(settings.selectedText(L::AudioBitrate), 0);
    auto clamped = [&](int lo, int hi, int smartValue) {
        const int r = smart ? smartValue : std::clamp(v, lo, hi);
        opt.add(QStringLiteral("-b:a %1k").arg(r));
    };
    if (mpg) {
        clamped(128, 192, 128);
    } else if (key == QLatin1String(".mkv")) {
        clamped(128, 256, 256);
    } else if (key == QLatin1String(".3gp") || disc) {
        // the container's own settings (containerOverrides)
    } else {
        clamped(64, 256, std::clamp(int(std::trunc(srcAudioRate)), 64, 256));
    }
}

// The video encoder, and stream copy when the frames would not change (never
// for the disc formats, whose target fixes size, rate and codec).
void OptionPlan::chooseVideoEncoder()
{
    if (!videoEncAuto) {
        videoCodec = videoEncText.toLower();
        defVideo = videoCodec;
    }
    if (!disc && !hookOn && settings.selected(L::VideoBitrate) == 0 && settings.selected(L::FrameRate) == 0
        && ((outW == src.Width && outH == src.Height) || (outW == 0 && outH == 0))) {
        const QString s = upToParen(src.VideoCodec);
        if (sameCodec(s, defVideo, StreamKind::Video))
            videoCodec = QStringLiteral("copy");
        if (src.SourceExt == key && videoEncAuto)
            videoCodec = QStringLiteral("copy");
    }
}

// What a few containers force, whatever was chosen before.
void OptionPlan::containerOverrides()
{
    if (key == QLatin1String(".flv") || key == QLatin1String(".swf")) {
        if (sampleRate != QLatin1String("11025") && sampleRate != QLatin1String("22050")
            && sampleRate != QLatin1String("44100"))
            sampleRate = QStringLiteral("44100");
    } else if (key == QLatin1String(".mp4")) {
        if (audioCodec != QLatin1String("copy"))
            audioCodec = AacEncoderName();
    } else if (key == QLatin1String(".mov")) {
        if (audioEncAuto && audioCodec != QLatin1String("copy"))
            audioCodec = AacEncoderName();
    } else if (key == QLatin1String(".wmv")) {
        if (videoCodec.isEmpty())
            videoCodec = QStringLiteral("wmv2");
        if (audioCodec.isEmpty())
            audioCodec = QStringLiteral("wmav2");
    } else if (key == QLatin1String(".mkv")) {
        videoCodec = QStringLiteral("libx264");
    } else if (key == QLatin1String(".3gp")) {
        channels = QStringLiteral("1");
        sampleRate = QStringLiteral("8000");
        if (hasAudioInfo)
            opt.add(QStringLiteral("-b:a 12.2k"));
    } else if (disc) {
        QString target = key.mid(1);
        target =
            (settings.selected(L::Norm) == 0 ? QStringLiteral("pal-") : QStringLiteral("ntsc-")) + target;
        sizeText.clear();
        opt.add(QStringLiteral("-target ") + target);
        if (aspect.isEmpty()) {
            if (src.AspectRatio > 0)
                opt.add(QStringLiteral("-aspect ") + dotText(double(src.AspectRatio)));
            else if (src.Height > 0)
                opt.add(QStringLiteral("-aspect ") + dotText(double(src.Width) / src.Height));
        }
    }
}

// Channels, sample rate and frame rate, then the codecs, by the library's
// encoder names.
void OptionPlan::streamOptions()
{
    // Nothing about audio without audio information.
    if (!hasAudioInfo) {
        audioCodec.clear();
        channels.clear();
        sampleRate.clear();
    }

    if (!channels.isEmpty())
        opt.add(QStringLiteral("-ac ") + channels);
    if (!sampleRate.isEmpty())
        opt.add(QStringLiteral("-ar ") + sampleRate);
    if (!frameRate.isEmpty())
        opt.add(QStringLiteral("-r ") + frameRate);

    if (audioCodec == QLatin1String("mp3"))
        audioCodec = QStringLiteral("libmp3lame");
    if (!audioCodec.isEmpty())
        opt.add(QStringLiteral("-c:a ") + audioCodec);
    if (audioCodec == QLatin1String("aac"))
        opt.add(QStringLiteral("-astrict experimental"));

    if (videoCodec == QLatin1String("xvid"))
        videoCodec = QStringLiteral("libxvid");
    else if (videoCodec == QLatin1String("x264") || videoCodec == QLatin1String("h264"))
        videoCodec = QStringLiteral("libx264");
    else if (videoCodec == QLatin1String("divx")) {
        videoCodec.clear();
        opt.add(QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial"));
        if (frameRate.isEmpty())
            opt.add(QStringLiteral("-r 15000/1001"));
    }
    if (!videoCodec.isEmpty())
        opt.add(QStringLiteral("-c:v ") + videoCodec);
}

// A new frame size keeps the picture's proportions: black bars (a pad
// filter, even margins) on the sides that need them, then the scale.
void OptionPlan::letterbox()
{
    const int w = src.Width, h = src.Height;
    if (settings.selected(L::FrameSize) != 0 && outW > 0 && outH > 0 && w > 0 && h > 0) {
        const double srcRatio = double(w) / h;
        const double out = double(outW) / outH;
        aspect = dotText(out);
        bool leftRight;
        if (w > h)
            leftRight = layers::roundHalfEven(outW / srcRatio) > outH;
        else
            leftRight = !(layers::roundHalfEven(outH * srcRatio) > outW);
        QString pad;
        if (leftRight) {
            int m = int((layers::roundHalfEven(out * h) - w) / 2);
            m -= m % 2;
            pad = PadFilter(w, h, 0, 0, m, m);
        } else {
            int m = int((layers::roundHalfEven(w / out) - h) / 2);
            m -= m % 2;
            pad = PadFilter(w, h, m, m, 0, 0);
        }
        if (!pad.isEmpty())
            filters << pad;
        sizeText = QStringLiteral("%1x%2").arg(outW).arg(outH);
    }

    if (!aspect.isEmpty())
        opt.add(QStringLiteral("-aspect ") + aspect);
    if (!sizeText.isEmpty())
        filters << QStringLiteral("scale=") + QString(sizeText).replace(QLatin1Char('x'), QLatin1Char(':'));
}

// The output's name: beside the source or in the chosen folder, never an
// existing file (OutputName.h). Disc formats are written as .mpg named after
// the norm.
QString OptionPlan::outputName(const BuildEnv &env) const
{
    QString ending = key;
    if (disc)
        ending = QLatin1Char('_') + settings.selectedText(L::Norm).toLower() + QLatin1Char('_') + key.mid(1)
                 + QStringLiteral(".mpg");

    QString base;
    const QFileInfo srcInfo(src.FileName);
    if (settings.originalFolders) {
        const QString suffix = srcInfo.suffix();
        base = suffix.isEmpty() ? src.FileName : src.FileName.left(src.FileName.size() - suffix.size() - 1);
    } else {
        QString folder = settings.folder;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        base = folder + srcInfo.completeBaseName();
    }
    static const QSet<QString> none;
    return freeOutputName(base, ending, env.reserved ? *env.reserved : none);
}

// The filter chain, the encoder's threads and subtitles.
void OptionPlan::filtersAndThreads(const BuildEnv &env)
{
    // A copied stream cannot be filtered; copying happens only when the size
    // stays, so the chain could only hold a scale to the same size.
    if (!filters.isEmpty() && videoCodec != QLatin1String("copy"))
        opt.add(QStringLiteral("-vf \"") + filters.join(QLatin1Char(',')) + QLatin1Char('"'));
    const int cpus = env.processorCount > 0 ? env.processorCount : QThread::idealThreadCount();
    if (videoCodec == QLatin1String("libx264") && cpus > 1)
        opt.add(QStringLiteral("-threads %1").arg(cpus));
    if (!settings.subtitles)
        opt.add(QStringLiteral("-sn"));
}

} // namespace

media::TOutputOptions BuildOutputOptions(const OutputSettings &settings, const TCurrentSource &src,
                                         bool hookWanted, const BuildEnv &env)
{
    OptionPlan plan(settings, src, hookWanted);
    plan.chooseAudio();
    plan.chooseVideo();
    plan.audioBitRate();
    plan.chooseVideoEncoder();
    plan.containerOverrides();
    plan.streamOptions();
    plan.letterbox();
    plan.filtersAndThreads(env);

    media::TOutputOptions result;
    result.FileName = plan.outputName(env);
    result.Options = plan.opt.text;
    result.VideoInputHook = plan.hookOn;
    result.BitsPixel = 32;
    return result;
}

} // namespace output
