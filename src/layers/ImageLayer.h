#pragma once
// Picture watermark layer: a picture file (or the editor's bitmaps), drawn
// at a position, size, rotation and opacity with one of nine blend effects,
// optionally tiled over the frame; animated pictures play from the first key.
#include "layers/Layer.h"

namespace layers {

class TImageLayer : public TKeyedLayer<TMyIMAGE_LAYER> {
public:
    // Loads the first frame of `fileName`; when that fails, `picture` and
    // `mask` (the editor's current bitmaps; mask grey, white = opaque) are
    // used instead and loadError() says why. A null or mis-sized `mask`
    // counts as fully opaque. Main thread.
    TImageLayer(const QImage &picture, const QString &fileName, const QImage &mask);

    // Settings, keys, file name, the current picture and mask (shared pixels,
    // never written in place) and the animation state.
    std::unique_ptr<TLayer> clone() const override;

    QString FileName;        // the picture file
    QImage Picture;          // current picture or animation frame, Format_RGB32, over white
    QImage Mask;             // its transparency as grey levels, same size
    uint8_t Animated = 0;    // the file has two or more frames
    uint8_t Loop = 1;        // repeat the animation
    int32_t FrameDelay = 10; // delay of one animation frame, hundredths of a second (>= 3)
    int32_t FrameIndex = 0;  // frame now held in Picture
    int32_t FrameCount = 1;  // frames in the file

    // Loads frame `index` of FileName (the first frame unless Animated) into
    // Picture and Mask and updates FrameCount, FrameDelay and Animated.
    // Returns false and changes nothing but loadError() when the file is
    // missing, unreadable, too large or has too many frames. Decoded frames
    // are cached process-wide (PictureSource), so going back to a frame reads
    // nothing from disk.
    bool LoadFrame(int index);

    // Why the last LoadFrame failed (empty after a success), for the user.
    QString loadError() const { return m_loadError; }

    // Draws the layer onto `Frame` (see Layer.h); writes Bounds, DrawWidth,
    // DrawHeight and, for animations, FrameIndex. Tiled layers get the
    // unreachable Bounds (-100, -100, -10, -10). `Final` is not used.
    void Render(QImage &Frame, bool Final, int64_t Time) override;

    // The drawn picture's rectangle (turned: its bounding box); tiled and
    // animated pictures count as the whole frame.
    QRect paintBounds(QSize frameSize, int64_t Time) override;

private:
    TImageLayer(const TImageLayer &other) = default;

    // Picture and mask resized for the last size drawn, reused while the
    // picture and the size stay the same.
    QImage m_scaledPicture;
    QImage m_scaledMask;
    qint64 m_scaledFromPicture = 0;
    qint64 m_scaledFromMask = 0;
    QString m_loadError;
};

} // namespace layers
