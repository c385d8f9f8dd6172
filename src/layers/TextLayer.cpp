#include "layers/TextLayer.h"

#include "layers/TextRenderer.h"

#include <algorithm>
#include <cstdlib>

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

    // The text is drawn once on a picture of the frame's size that starts
    // as zero pages and is never read back: only the pages the sprites land
    // on are touched, and the renderer says where that was. Our own renderer
    // draws it, so the first frame reuses the sprites; a copy of the layer
    // takes what drawing writes back.
    const qsizetype bytesPerLine = qsizetype(frameSize.width()) * 4;
    void *pixels = std::calloc(size_t(bytesPerLine) * size_t(frameSize.height()), 1);
    if (!pixels)
        return whole;
    QImage target(static_cast<uchar *>(pixels), frameSize.width(), frameSize.height(), bytesPerLine,
                  QImage::Format_RGB32, [](void *p) { std::free(p); }, pixels);
    TTextLayer copy(*this);
    m_renderer->render(copy, target, true, Time);
    QRect area = m_renderer->drawnArea();
    if (!area.isEmpty())
        area = area.adjusted(-1, -1, 1, 1) & whole;
    m_measured = std::make_unique<MeasuredArea>(MeasuredArea{frameSize, look, Lines, area});
    return area;
}

} // namespace layers
