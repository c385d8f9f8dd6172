#include "layers/TextLayer.h"

namespace layers {

class TextRenderer {
};

TTextLayer::TTextLayer(const QStringList &lines) : TKeyedLayer(KindText), Lines(lines) {}

TTextLayer::~TTextLayer() = default;

void TTextLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    if (Lines.isEmpty() || !evaluate(Time) || Settings.Opacity == 0)
        return;
    LastTime = Time;
}

} // namespace layers
