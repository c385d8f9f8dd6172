#pragma once
// Picture conversions of the transcoder's hook path that the scaler library
// does slowly.
#include "media/AvHolders.h"

#include <QRect>

#include <cstdint>
#include <vector>

struct AVFrame;

namespace media {

// RGB32 (bytes B, G, R, X) to planar YUV 4:2:0, ITU-R BT.601 limited range
// (what the scaler assumes for the way in, so a picture the hook leaves alone
// comes back as it was, give or take rounding). Chroma is the mean of each
// 2x2 block. `width` and `height` must be even. Any thread.
void bgraToYuv420p(const uint8_t *src, int srcStride, uint8_t *y, int yStride, uint8_t *u, int uStride,
                   uint8_t *v, int vStride, int width, int height);

// The way of a part of a picture through RGB32 and back, for a hook that
// changes only that part: planar YUV 4:2:0 (limited range) pictures of even
// size, both ways, with the arithmetic of the whole-picture way (the
// scaler's unscaled conversion forward, bgraToYuv420p back), so a pixel in
// the part comes out as if the whole picture had taken the trip, and every
// pixel outside it stays as it was decoded. One object per thread.
class AreaConversion {
public:
    // `area` within a `frame`-sized picture, widened to whole 16-pixel
    // columns and to even rows (the chroma grid, and the scaler's SIMD
    // blocks), clipped to the picture; empty when `area` misses it.
    static QRect aligned(QRect area, QSize frame);
    // Each of `areas` aligned; rectangles that then overlap are joined (so
    // that no pixel is converted twice) and empty ones dropped.
    static std::vector<QRect> aligned(const std::vector<QRect> &areas, QSize frame);

    // Converts `area` (aligned) of the YUV 4:2:0 picture `yuv` into the same
    // place of the BGRA picture `rgb` of the same size; the rest of `rgb` is
    // not written. False when the scaler cannot be set up.
    bool toRgb(const AVFrame *yuv, AVFrame *rgb, QRect area);

    // Converts `area` (aligned) of `rgb` back into the same place of `yuv`
    // (which must be writable); the rest of `yuv` is not written.
    static void toYuv(const AVFrame *rgb, AVFrame *yuv, QRect area);

    // As toYuv, for the 2x2 blocks of `area` whose pixels differ from
    // `before` (the same rectangle of `rgb` as it was before the hook drew,
    // rows of `beforeStride` bytes, colour bytes compared): a block the hook
    // left alone keeps its decoded samples, a changed block gets the values
    // toYuv gives it.
    static void changedToYuv(const AVFrame *rgb, const uint8_t *before, int beforeStride, AVFrame *yuv,
                             QRect area);

private:
    // One scaler per rectangle size (a few layers alternate every picture).
    struct Scaler {
        QSize size;
        SwsContextPtr sws;
    };
    std::vector<Scaler> m_scalers;
};

} // namespace media
