#include "workspace/ProbeVideoFile.h"

#include "workspace/TextHelpers.h"
#include "media/Decoder.h"

#include <cmath>
#include <cstring>

namespace workspace {

namespace {
// A duration item reading this (a container duration of 35.000 to 35.999 ms)
// marks a file that is not taken as a video.
const QString kRefusedDurationText = QStringLiteral("00:00:00.040");

// Closes the decoder on every way out of the probe.
struct CloseOnExit {
    media::Decoder &decoder;
    ~CloseOnExit()
    {
        decoder.CloseFile();
        decoder.setFirstPictureOnly(false);
    }
};

QImage blackThumbnail()
{
    QImage image(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}
} // namespace

QString videoBitrateText(const QString &containerKbps, int64_t streamBitRate)
{
    QString text = containerKbps;
    if (streamBitRate > 1000 && streamBitRate < 5000000)
        text = QString::number(streamBitRate / 1000);
    text = text.trimmed();
    bool ok = false;
    int value = text.toInt(&ok);
    if (!ok)
        value = 0;
    if (value < 200 || value > 5000)
        text = QStringLiteral("1000");
    return text;
}

QString audioBitrateText(int64_t audioBitRate)
{
    const QString text = FloatToDotText(double(audioBitRate) / 1000.0);
    return text.contains(QLatin1Char('-')) ? QStringLiteral("128") : text;
}

QImage makeThumbnail(const QImage &picture)
{
    QImage box = blackThumbnail();
    if (picture.isNull())
        return box;
    const double scale = std::min(
        {1.0, double(kThumbnailWidth) / picture.width(), double(kThumbnailHeight) / picture.height()});
    const int w = std::clamp(int(std::lround(picture.width() * scale)), 1, kThumbnailWidth);
    const int h = std::clamp(int(std::lround(picture.height() * scale)), 1, kThumbnailHeight);
    QImage scaled = (w == picture.width() && h == picture.height())
                        ? picture
                        : picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.format() != QImage::Format_RGB32)
        scaled = scaled.convertToFormat(QImage::Format_RGB32);
    const int left = (kThumbnailWidth - w) / 2;
    const int top = (kThumbnailHeight - h) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(box.scanLine(top + y) + left * 4, scaled.constScanLine(y), size_t(w) * 4);
    return box;
}

std::optional<TList_item> ProbeVideoFile(const QString &path, media::Decoder &decoder, bool withThumbnail)
{
    CloseOnExit closer{decoder};
    // Without a thumbnail only the first picture is asked for: it need not
    // wait for the pictures a reordering codec decodes before showing it.
    decoder.setFirstPictureOnly(!withThumbnail);
    if (!decoder.LoadFile(path) || !decoder.Decode())
        return std::nullopt;

    media::TFileStreamInfo file;
    media::TVideoStreamInfo video;
    media::TAudioStreamInfo audio;
    decoder.GetFileInfo(file);
    decoder.GetVideoStreamInfo(video);
    decoder.GetAudioStreamInfo(audio);

    const QString durationItem = media::InfoDurationText(file.Duration);
    if (durationItem == kRefusedDurationText)
        return std::nullopt;

    TList_item item;
    item.Selected = false;
    item.FileName = path;
    item.InputFormat.clear();
    item.DisplayPath = ShortenPath(path, kDisplayPathLimit);
    item.DurationText = durationItem.left(8);
    item.FileSizeText = media::FileSizeText(file.FileSize).toUpper();
    item.VideoCodec = video.CodecName.section(QLatin1Char(' '), 0, 0);
    item.AudioCodec = audio.CodecName.section(QLatin1Char(' '), 0, 0);
    item.AudioChannels = audio.Channels;
    item.AspectRatio = video.DisplayAspectRatio;
    item.Width = video.Width;
    item.Height = video.Height;
    item.Duration = file.Duration;

    item.VideoBitrateText =
        videoBitrateText(file.BitRate > 0 ? QString::number(file.BitRate / 1000) : QString(), video.BitRate);
    item.AudioBitrateText = audioBitrateText(audio.BitRate);
    item.FrameRateText = FormatFloatDot(QStringLiteral("#.###"),
                                        double(video.FrameRateNum) / double(std::max(1, video.FrameRateDen)));

    if (!withThumbnail)
        return item;
    // The thumbnail shows the picture at 10 % of the duration; when the file
    // cannot seek, the next picture stands in. When no picture comes from
    // there (a single still with music, a file cut short), the last picture
    // the decoder gave stands in, and failing that the first one.
    decoder.setBitsPixel(32);
    QImage first;
    decoder.CopyToBitmap(first);
    decoder.Seek(std::max<int64_t>(0, std::llrint(double(file.Duration) * 0.1)));
    QImage picture;
    if (decoder.Decode() && decoder.CopyToBitmap(picture))
        item.Thumbnail = makeThumbnail(picture);
    else if (decoder.CopyToBitmap(picture))
        item.Thumbnail = makeThumbnail(picture);
    else
        item.Thumbnail = makeThumbnail(first); // black when there is none
    return item;
}

std::optional<TList_item> ProbeVideoFile(const QString &path, bool withThumbnail)
{
    media::Decoder decoder;
    return ProbeVideoFile(path, decoder, withThumbnail);
}

} // namespace workspace
