#pragma once
// Picture watermark layer.
#include "layers/Layer.h"

namespace layers {

class TImageLayer : public TKeyedLayer<TMyIMAGE_LAYER> {
public:
    // `picture` and `mask` (same size; mask grey levels, white = opaque) are
    // the editor's current bitmaps; they are used when `fileName` cannot be
    // read. Main thread.
    TImageLayer(const QImage &picture, const QString &fileName, const QImage &mask);

    QString FileName;         // the picture file
    QImage Picture;           // current picture or animation frame
    QImage Mask;              // its transparency as grey levels, same size
    uint8_t Animated = 0;     // the file has two or more frames
    uint8_t Loop = 1;         // repeat the animation
    int32_t FrameDelay = 10;  // delay of one animation frame, hundredths of a second (>= 3)
    int32_t FrameIndex = 0;   // frame now held in Picture
    int32_t FrameCount = 1;   // frames in the file

    // Loads frame `index` of FileName into Picture and Mask; false (nothing
    // changed) when the file is missing or unreadable.
    bool LoadFrame(int index);

    void Render(QImage &Frame, bool Final, int64_t Time) override;
};

} // namespace layers
