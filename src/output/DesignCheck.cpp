/*
 * Decodes one picture of a video, draws a copy of the design onto it and notes the layers that
 * leave the frame or do not show, then arranges such results as tiles on one image. checkVideo()
 * returns early with an error and a null picture when decoding fails; contactSheet() takes either
 * outcome and writes the error in place of the picture. Decoder, design copy and effect renderer
 * are locals of each check, so nothing carries over from one video to the next.
 */
#include "output/DesignCheck.h"

#include "output/DesignVariables.h"
#include "layers/ImageLayer.h"
#include "layers/TextLayer.h"
#include "output/EffectRenderer.h"
#include "media/Decoder.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace output {

namespace {

const char *kindName(int32_t kind)
{
    switch (kind) {
    case layers::TLayer::KindText:
        return "text";
    case layers::TLayer::KindImage:
        return "picture";
    default:
        return "shape";
    }
}

// What the layer covered on the picture just drawn, unclipped; empty when
// the layer keeps no such rectangle (shapes, tiles cover the frame anyway).
QRect coveredArea(const layers::TLayer &layer)
{
    layers::TBounds b;
    if (layer.Kind == layers::TLayer::KindText) {
        const auto &s = static_cast<const layers::TTextLayer &>(layer).Settings;
        if (s.Tile)
            return {};
        b = s.Bounds;
    } else if (layer.Kind == layers::TLayer::KindImage) {
        const auto &s = static_cast<const layers::TImageLayer &>(layer).Settings;
        if (s.Tile)
            return {};
        b = s.Bounds;
    } else {
        return {};
    }
    // Right and Bottom lie one past the last pixel, while this QRect constructor takes the last
    // pixel itself: Left 10 and Right 110 give a width of 100. Equal edges give width 0, which
    // isEmpty() reports.
    return QRect(QPoint(b.Left, b.Top), QPoint(b.Right - 1, b.Bottom - 1));
}

} // namespace

QString VideoCheck::problemText() const
{
    QStringList parts;
    if (!cut.isEmpty())
        parts << QStringLiteral("Cut by the edge: ") + cut.join(QStringLiteral(", "));
    if (!hidden.isEmpty())
        parts << QStringLiteral("Not shown at this time: ") + hidden.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("; "));
}

QString layerLabel(const Design &design, int index)
{
    const layers::TLayer *layer = design.layers.at(index);
    return QStringLiteral("Layer %1 (%2)").arg(index + 1).arg(QLatin1String(layer ? kindName(layer->Kind) : "?"));
}

VideoCheck checkVideo(const Design &design, const workspace::TList_item &video, int index, int count,
                      const QDate &runDate, int64_t atUs, bool quick)
{
    VideoCheck check;
    media::Decoder decoder;
    if (!decoder.LoadFile(video.FileName, video.InputFormat)) {
        check.error = QStringLiteral("cannot be opened as a video");
        return check;
    }
    // A time past the end shows the last picture (a tenth of a second before it).
    int64_t at = std::max<int64_t>(0, atUs);
    // With a duration of 5000000, a request for 9000000 becomes 4900000; a clip shorter than
    // 100000 gives 0. An unknown duration (0) leaves the time unlimited.
    if (video.Duration > 0)
        at = std::min(at, std::max<int64_t>(0, video.Duration - 100000));
    QImage frame;
    bool decoded = false;
    if (quick && at > 0) {
        // The first picture of a file is exact by itself; further on, the key
        // frame the exact picture would be decoded from.
        decoded = decoder.Seek(at, media::Decoder::SeekKeyFrame) && decoder.Decode() && decoder.CopyToBitmap(frame);
        // Without a key frame to land on, the exact way below.
        check.exact = !decoded || decoder.Position() == at;
    }
    // Also reached when the quick look failed. At time 0 no seek is needed, as the decoder has
    // just been opened and nothing was read from it.
    if (!decoded)
        decoded = (at == 0 || decoder.Seek(at)) && decoder.Decode() && decoder.CopyToBitmap(frame);
    if (!decoded && at > 0) {
        // A file that cannot seek shows its first picture.
        decoder.CloseFile();
        decoded = decoder.LoadFile(video.FileName, video.InputFormat) && decoder.Decode()
                  && decoder.CopyToBitmap(frame);
    }
    if (!decoded || frame.isNull()) {
        check.error = QStringLiteral("no picture at this time");
        return check;
    }
    if (frame.format() != QImage::Format_RGB32)
        frame = frame.convertToFormat(QImage::Format_RGB32);
    // Layers are timed by the picture really decoded, not by the time asked for: a key frame at 2
    // s found for a request at 3.5 s shows the layers of 2 s.
    check.timeUs = decoder.Position();

    // The run's way, layer by layer so that each one's place can be read.
    Design copy = design;
    const layers::TextVariables vars = videoVariables(video, index, count, runDate);
    setDesignVariables(copy, &vars);
    const QRect whole = frame.rect();
    // Index 0 is the top layer, so it must be painted last.
    for (int i = copy.layers.size() - 1; i >= 0; --i) {
        layers::TLayer *layer = copy.layers.at(i);
        if (!layer->Visible)
            continue;
        // Tested before drawing, so a layer is listed as hidden or as cut, never both. A layer
        // switched off by the user gets no mark.
        if (layer->paintBounds(frame.size(), check.timeUs).isEmpty()) {
            check.hidden << layerLabel(copy, i);
            continue;
        }
        layer->Render(frame, true, check.timeUs);
        // Must follow this layer's Render(), since the rectangle describes the drawing just made.
        // A text from x = -5 to 100 is not contained in the frame and counts as cut.
        const QRect covered = coveredArea(*layer);
        if (!covered.isEmpty() && !whole.contains(covered))
            check.cut << layerLabel(copy, i);
    }
    // Top layer first in the marks, as the editors list them.
    std::reverse(check.cut.begin(), check.cut.end());
    std::reverse(check.hidden.begin(), check.hidden.end());
    EffectRenderer effects;
    effects.ApplyEffects(frame, true, copy.effects.clamped());
    check.picture = frame;
    return check;
}

QImage contactSheet(const std::vector<VideoCheck> &checks, const QStringList &names, int tileWidth, int columns)
{
    const int n = int(checks.size());
    // The inner max keeps the upper limit from falling below 1 when there are no checks. Two
    // checks with 4 columns asked for give 2 columns.
    columns = std::clamp(columns, 1, std::max(1, n));
    tileWidth = std::clamp(tileWidth, 64, 2048);
    const int pictureHeight = tileWidth * 9 / 16;
    const int gap = 12;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const int textLine = metrics.height();
    // Room for the name and the problem is kept in every tile, flagged or not, so that the rows
    // stay aligned.
    const int tileHeight = pictureHeight + 6 + 2 * textLine;
    // Rounds up: 5 checks in 4 columns make (5 + 3) / 4 = 2 rows. Without checks one empty row
    // remains.
    const int rows = std::max(1, (n + columns - 1) / columns);
    QImage sheet(gap + columns * (tileWidth + gap), gap + rows * (tileHeight + gap), QImage::Format_RGB32);
    sheet.fill(qRgb(40, 40, 40));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(font);
    for (int i = 0; i < n; ++i) {
        const VideoCheck &c = checks[size_t(i)];
        const QRect tile(gap + (i % columns) * (tileWidth + gap), gap + (i / columns) * (tileHeight + gap),
                         tileWidth, tileHeight);
        const QRect box(tile.topLeft(), QSize(tileWidth, pictureHeight));
        p.fillRect(box, Qt::black);
        if (!c.picture.isNull()) {
            // A 640 x 480 picture in a 320 x 180 box becomes 240 x 180, with 40 black pixels on
            // either side.
            const QSize fitted = c.picture.size().scaled(box.size(), Qt::KeepAspectRatio);
            const QRect target(box.x() + (box.width() - fitted.width()) / 2,
                               box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
            p.drawImage(target, c.picture);
        } else {
            p.setPen(qRgb(230, 230, 230));
            p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, c.error);
        }
        const QRect nameLine(tile.x(), box.bottom() + 6, tileWidth, textLine);
        p.setPen(qRgb(240, 240, 240));
        // value() yields an empty name when the list is shorter than the checks.
        p.drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(names.value(i), Qt::ElideMiddle, tileWidth));
        if (c.flagged() || !c.error.isEmpty()) {
            p.setPen(QPen(QColor(255, 60, 60), 4));
            p.setBrush(Qt::NoBrush);
            // The pen is 4 wide and centred on the rectangle's edge, so the inset of 2 keeps the
            // frame inside the box.
            p.drawRect(box.adjusted(2, 2, -2, -2));
            p.setPen(QColor(255, 110, 110));
            const QString problem = c.error.isEmpty() ? c.problemText() : c.error;
            p.drawText(nameLine.translated(0, textLine), Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(QStringLiteral("\u26A0 ") + problem, Qt::ElideRight, tileWidth));
        }
    }
    p.end();
    return sheet;
}

} // namespace output
