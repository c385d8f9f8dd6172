#include "layers/ImageLayer.h"

namespace layers {

TImageLayer::TImageLayer(const QImage &picture, const QString &fileName, const QImage &mask)
    : TKeyedLayer(KindImage), FileName(fileName)
{
    if (!LoadFrame(0)) {
        Picture = picture;
        Mask = mask;
    }
}

bool TImageLayer::LoadFrame(int index)
{
    // Picture loading comes with the picture renderer.
    return false;
}

void TImageLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    if (!evaluate(Time) || Settings.Opacity == 0)
        return;
    // Drawing comes with the picture renderer.
}

} // namespace layers
