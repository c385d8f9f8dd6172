#include "layers/TextLayer.h"

#include "layers/TextRenderer.h"

#include <algorithm>

namespace layers {

TTextLayer::TTextLayer(const QStringList &lines)
    : TKeyedLayer(KindText), Lines(lines), m_renderer(std::make_unique<TextRenderer>())
{
}

TTextLayer::TTextLayer(const TTextLayer &other)
    : TKeyedLayer(other), Lines(other.Lines), m_renderer(std::make_unique<TextRenderer>())
{
    if (other.m_measured)
        m_measured = std::make_unique<MeasuredArea>(*other.m_measured);
}

TTextLayer::~TTextLayer() = default;

std::unique_ptr<TLayer> TTextLayer::clone() const { return std::unique_ptr<TLayer>(new TTextLayer(*this)); }

void TTextLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    if (Lines.isEmpty() || Frame.isNull())
        return;
    if (!evaluate(Time) || Settings.Opacity == 0)
        return;
    LastTime = Time;

    const QImage::Format format = Frame.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied) {
        m_renderer->render(*this, Frame, Final, Time);
        return;
    }
    // Other pixel formats are drawn on a 32-bit working copy.
    WorkBitmap = Frame.convertToFormat(QImage::Format_RGB32);
    m_renderer->render(*this, WorkBitmap, Final, Time);
    Frame = WorkBitmap.convertToFormat(format);
}

namespace {

// The settings as far as they decide what is drawn: without what Render
// writes back.
TMyTEXT_LAYER drawnLook(const TMyTEXT_LAYER &s)
{
    TMyTEXT_LAYER look = s;
    look.Bounds = {};
    look.TextWidth = look.TextHeight = look.LineHeight = 0;
    look.KeyIndex = -1;
    return look;
}

// Bounding box of the pixels of `frame` that are not `background`.
QRect changedPixels(const QImage &frame, QRgb background)
{
    const int width = frame.width();
    const int height = frame.height();
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        int first = 0;
        while (first < width && row[first] == background)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (row[last] == background)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

QRect TTextLayer::paintBounds(QSize frameSize, int64_t Time)
{
    const QRect whole(QPoint(0, 0), frameSize);
    if (Lines.isEmpty() || frameSize.isEmpty())
        return {};
    TMyTEXT_LAYER evaluated = Settings;
    if (!evaluateKeys(evaluated, Keys, Time) || evaluated.Opacity == 0)
        return {};
    if (!Keys.empty() || Settings.Scroll || Settings.Tile)
        return whole;
    const TMyTEXT_LAYER look = drawnLook(Settings);
    if (m_measured && m_measured->frameSize == frameSize && m_measured->lines == Lines
        && m_measured->settings == look)
        return m_measured->area;

    QRect area;
    // One picture for both backgrounds: a whole frame is megabytes to map.
    QImage probe(frameSize, QImage::Format_RGB32);
    if (probe.isNull())
        return whole;
    for (const QRgb background : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
        probe.fill(background);
        TTextLayer copy(*this);
        copy.Render(probe, true, Time);
        area |= changedPixels(probe, background);
    }
    if (!area.isEmpty())
        area = area.adjusted(-1, -1, 1, 1) & whole;
    m_measured = std::make_unique<MeasuredArea>(MeasuredArea{frameSize, look, Lines, area});
    return area;
}

} // namespace layers
