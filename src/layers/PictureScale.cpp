/*
 * Scales in two passes, with integer weights worked out beforehand for each destination column and
 * row. Each needed source row is filtered horizontally into an int buffer, then two such buffers
 * are mixed vertically into one output row. The two buffers carry over from one output row to the
 * next, so a source row still in use is not filtered again.
 */
#include "layers/PictureScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace layers {

namespace {

struct Tap {
    int i0, i1; // source indices (clamped)
    int w1;     // weight of i1 in 1/256, weight of i0 = 256 - w1
};

std::vector<Tap> taps(int sourceSize, int destSize)
{
    // Halving 4 pixels to 2 gives scale 2: d = 0 lands at 0.5 and mixes pixels 0 and 1 with 128
    // each. Doubling 2 to 4 puts d = 0 at -0.25, which the clamp moves to 0, so borders repeat the
    // edge pixel instead of reading outside.
    std::vector<Tap> out(static_cast<size_t>(destSize));
    const double scale = double(sourceSize) / destSize;
    for (int d = 0; d < destSize; ++d) {
        const double pos = std::clamp((d + 0.5) * scale - 0.5, 0.0, double(sourceSize - 1));
        const int i0 = int(pos);
        Tap &t = out[size_t(d)];
        t.i0 = i0;
        t.i1 = std::min(i0 + 1, sourceSize - 1);
        t.w1 = int(std::lround((pos - i0) * 256));
        if (t.w1 == 256) { // rounding reached the next pixel
            t.i0 = t.i1;
            t.w1 = 0;
        }
    }
    return out;
}

} // namespace

QImage resizeBilinear(const QImage &source, int width, int height)
{
    if (source.isNull() || width < 1 || height < 1)
        return {};
    const QImage src = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                           ? source
                           : source.convertToFormat(QImage::Format_RGB32);
    QImage dst(width, height, QImage::Format_RGB32);
    if (dst.isNull())
        return {};
    const std::vector<Tap> xs = taps(src.width(), width), ys = taps(src.height(), height);
    std::vector<int> rowA(size_t(width) * 3), rowB(size_t(width) * 3);

    // Horizontal pass of one source row into `out` (values x 256).
    auto horizontal = [&](int sy, std::vector<int> &out) {
        const uchar *s = src.constScanLine(sy);
        for (int x = 0; x < width; ++x) {
            const Tap &t = xs[size_t(x)];
            const uchar *a = s + 4 * t.i0, *b = s + 4 * t.i1;
            for (int c = 0; c < 3; ++c)
                out[size_t(x) * 3 + c] = a[c] * (256 - t.w1) + b[c] * t.w1;
        }
    };
    int haveA = -1, haveB = -1;
    for (int y = 0; y < height; ++y) {
        const Tap &t = ys[size_t(y)];
        // Source rows only move downwards as y grows, so the old lower row often becomes the new
        // upper one; swapping the buffers saves filtering it again.
        if (haveA != t.i0) {
            if (haveB == t.i0) {
                std::swap(rowA, rowB);
                std::swap(haveA, haveB);
            } else {
                horizontal(t.i0, rowA);
                haveA = t.i0;
            }
        }
        if (haveB != t.i1) {
            horizontal(t.i1, rowB);
            haveB = t.i1;
        }
        uchar *d = dst.scanLine(y);
        for (int x = 0; x < width; ++x, d += 4) {
            for (int c = 0; c < 3; ++c) {
                // Both weight pairs sum to 256, so v is the channel times 65536. Adding 32768
                // rounds to nearest, and 255 * 65536 + 32768 still fits an int and shifts down to
                // 255.
                const int v = rowA[size_t(x) * 3 + c] * (256 - t.w1) + rowB[size_t(x) * 3 + c] * t.w1;
                d[c] = uchar((v + 32768) >> 16);
            }
            d[3] = 0xFF;
        }
    }
    return dst;
}

} // namespace layers
