#include "layers/SignLayer.h"

namespace layers {

TSignLayer::TSignLayer(int32_t shapeKind) : TKeyedLayer(KindSign), ShapeKind(shapeKind)
{
    Settings.Points.assign(1, TFixedPoint{});
    Settings.DrawColor = -1;
}

void TSignLayer::AddKey()
{
    auto key = std::make_unique<TMySign_LAYER>(Settings);
    if (key->Rotation != 0 && !key->Points.empty())
        rotateFixedPoints(key->Points, key->Points.front(), -double(key->Rotation));
    Keys.push_back(std::move(key));
    LastKey = Keys.back().get();
}

void TSignLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    if (!evaluate(Time) || Settings.Opacity == 0)
        return;
    // Drawing comes with the shape renderer.
}

} // namespace layers
