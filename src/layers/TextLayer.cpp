#include "layers/TextLayer.h"

#include "layers/TextRenderer.h"

namespace layers {

TTextLayer::TTextLayer(const QStringList &lines)
    : TKeyedLayer(KindText), Lines(lines), m_renderer(std::make_unique<TextRenderer>())
{
}

TTextLayer::TTextLayer(const TTextLayer &other)
    : TKeyedLayer(other), Lines(other.Lines), m_renderer(std::make_unique<TextRenderer>())
{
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

} // namespace layers
