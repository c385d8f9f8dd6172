#include "layers/EffectBlend.h"

#include "layers/BlendMath.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstring>
#include <vector>

namespace layers {

namespace {

bool isXrgb32(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32
           || f == QImage::Format_ARGB32_Premultiplied;
}

// The picture or mask as 32-bit B,G,R,X bytes in rows without padding (the
// rotated blends address colour and mask with one offset); no copy when it
// already is.
QImage asXrgb32(const QImage &image)
{
    if (!isXrgb32(image.format()))
        return image.convertToFormat(QImage::Format_RGB32);
    if (image.bytesPerLine() != qsizetype(4) * image.width())
        return image.copy();
    return image;
}

// Runs `blend` on a 32-bit B,G,R,X view of `frame`, converting there and back
// only when the frame has another pixel format.
template <class Blend>
void onXrgb32Frame(QImage &frame, Blend &&blend)
{
    if (isXrgb32(frame.format())) {
        blend(frame);
        return;
    }
    const QImage::Format original = frame.format();
    QImage work = frame.convertToFormat(QImage::Format_RGB32);
    blend(work);
    frame = work.convertToFormat(original);
}

int clampOpacity(int opacity) { return std::clamp(opacity, 0, 255); }

// Blends the picture rectangle (srcX, srcY, w, h) with its top-left pixel on
// frame pixel (dstX, dstY); the caller has clipped everything to the images.
template <int E>
void blendRect(const QImage &picture, const QImage &mask, QImage &frame, int opacity, int dstX, int dstY,
               int srcX, int srcY, int w, int h)
{
    const int lower = 255 - opacity;
    for (int row = 0; row < h; ++row) {
        const uchar *s = picture.constScanLine(srcY + row) + 4 * srcX;
        const uchar *m = mask.constScanLine(srcY + row) + 4 * srcX;
        uchar *d = frame.scanLine(dstY + row) + 4 * dstX;
        for (int i = 0; i < w; ++i, s += 4, m += 4, d += 4) {
            for (int c = 0; c < 3; ++c) {
                const int alpha = m[c] - lower;
                if (alpha > 0)
                    d[c] = uchar(blendChannel(d[c], effectColour(E, s[c], d[c]), alpha));
            }
        }
    }
}

using RectBlendFn = void (*)(const QImage &, const QImage &, QImage &, int, int, int, int, int, int, int);

template <int... E>
constexpr auto makeRectTable(std::integer_sequence<int, E...>)
{
    return std::array<RectBlendFn, sizeof...(E)>{&blendRect<E>...};
}

RectBlendFn rectBlendFor(int effect)
{
    static constexpr auto table = makeRectTable(std::make_integer_sequence<int, EffectCount>{});
    return (effect >= 0 && effect < EffectCount) ? table[effect] : table[EffectNormal];
}

// Clips the picture rectangle (0, 0, pw, ph) placed at (x, y) to the region
// [clipX0, clipX1) x [clipY0, clipY1) of the frame and blends what is left.
void blendClipped(const QImage &picture, const QImage &mask, QImage &frame, int effect, int opacity, qint64 x,
                  qint64 y, int pw, int ph, qint64 clipX0, qint64 clipY0, qint64 clipX1, qint64 clipY1)
{
    const qint64 x0 = std::max(x, clipX0), y0 = std::max(y, clipY0);
    const qint64 x1 = std::min(x + pw, clipX1), y1 = std::min(y + ph, clipY1);
    if (x0 >= x1 || y0 >= y1)
        return;
    rectBlendFor(effect)(picture, mask, frame, opacity, int(x0), int(y0), int(x0 - x), int(y0 - y),
                         int(x1 - x0), int(y1 - y0));
}

// Pixel access of a rotated blend's source. Colour and mask are 32-bit
// images of one size, so one byte offset addresses a pixel in both:
// offset(x, y) = rowOffset(y) + columnOffset(x).

// A plain picture.
struct PlainSource {
    const uchar *colour;
    const uchar *mask;
    const uint8_t *flat; // see flatFlags (clamped neighbours)
    int w, h;
    qsizetype bytesPerLine;
    int width() const { return w; }
    int height() const { return h; }
    qsizetype rowOffset(int y) const { return y * bytesPerLine; }
    qsizetype columnOffset(int x) const { return qsizetype(4) * x; }
};

// The virtual tile canvas: picture and mask repeated with a period, black in
// the gaps. Offsets point into one period cell (the picture padded with
// black), so lookups need no branches.
struct TiledSource {
    QImage cellColour; // min(period, side) in each direction
    QImage cellMask;
    const uchar *colour = nullptr;
    const uchar *mask = nullptr;
    // See flatFlags, with neighbours wrapping around the cell. At the canvas's
    // last row and column the sampler clamps instead; a block that is flat
    // when wrapped is flat when clamped too, with the same value.
    std::vector<uint8_t> flatCells;
    const uint8_t *flat = nullptr;
    std::vector<qsizetype> rows;
    std::vector<qsizetype> columns;
    int side = 0;
    int width() const { return side; }
    int height() const { return side; }
    qsizetype rowOffset(int y) const { return rows[size_t(y)]; }
    qsizetype columnOffset(int x) const { return columns[size_t(x)]; }
};

// One flag per pixel: 1 when the pixel and its right, lower and lower-right
// neighbours are equal in colour and in mask, so a bilinear sample anywhere
// between them is that pixel. Neighbours past the last row or column are
// the pixel's own (clamped) or those of the first row or column (wrapped).
// Indexed like the pixels: byte offset / 4 (32-bit rows have no padding).
std::vector<uint8_t> flatFlags(const QImage &colour, const QImage &mask, bool wrap)
{
    const int w = colour.width(), h = colour.height();
    std::vector<uint8_t> flags(size_t(w) * size_t(h));
    auto rgb = [](const QImage &img, int x, int y) {
        return reinterpret_cast<const QRgb *>(img.constScanLine(y))[x] & 0xFFFFFFu;
    };
    for (int y = 0; y < h; ++y) {
        const int y1 = y + 1 < h ? y + 1 : (wrap ? 0 : y);
        for (int x = 0; x < w; ++x) {
            const int x1 = x + 1 < w ? x + 1 : (wrap ? 0 : x);
            bool same = true;
            for (const QImage *img : {&colour, &mask}) {
                const QRgb v = rgb(*img, x, y);
                same = same && v == rgb(*img, x1, y) && v == rgb(*img, x, y1) && v == rgb(*img, x1, y1);
            }
            flags[size_t(y) * size_t(w) + size_t(x)] = same;
        }
    }
    return flags;
}

// Frame rectangle [x0, x1) x [y0, y1) outside of which no frame pixel can
// map into the source (the source's corners mapped forward, widened by 2).
struct Box {
    int x0, y0, x1, y1;
};

Box reachableBox(double s, double k, double cx, double cy, double offX, double offY, int sw, int sh, int fw,
                 int fh)
{
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    const double xs[2] = {-0.5 - offX, sw - 0.5 - offX};
    const double ys[2] = {-0.5 - offY, sh - 0.5 - offY};
    for (double sx : xs) {
        for (double sy : ys) {
            const double a = 2 * sx + 1, b = 2 * sy + 1;
            const double v = k * a + s * b;
            const double u = -s * a + k * b;
            const double fx = cx + (v - 1) / 2, fy = cy + (u - 1) / 2;
            minX = std::min(minX, fx), maxX = std::max(maxX, fx);
            minY = std::min(minY, fy), maxY = std::max(maxY, fy);
        }
    }
    Box box;
    box.x0 = int(std::clamp(std::floor(minX) - 2, 0.0, double(fw)));
    box.x1 = int(std::clamp(std::ceil(maxX) + 3, 0.0, double(fw)));
    box.y0 = int(std::clamp(std::floor(minY) - 2, 0.0, double(fh)));
    box.y1 = int(std::clamp(std::ceil(maxY) + 3, 0.0, double(fh)));
    return box;
}

inline uint32_t rgbAt(const uchar *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v & 0xFFFFFFu; // B, G, R (little-endian)
}

// True when every pixel has B = G = R (masks made from an alpha channel are).
bool isGrey(const QImage &img)
{
    for (int y = 0; y < img.height(); ++y) {
        const uchar *p = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 4)
            if (p[0] != p[1] || p[1] != p[2])
                return false;
    }
    return true;
}

// The channels of the four neighbours at byte offsets o00.. of `base`,
// bilinearly. When all four pixels are equal the formula gives that value
// back (its rounding error is far below one half), so equal neighbours skip
// the arithmetic. With `channels` 1 the first channel is copied to the others.
inline void sampleBilinear(const uchar *base, qsizetype o00, qsizetype o10, qsizetype o01, qsizetype o11,
                           double wx, double wy, int channels, int out[3])
{
    const uchar *p00 = base + o00, *p10 = base + o10, *p01 = base + o01, *p11 = base + o11;
    const uint32_t v = rgbAt(p00);
    if (v == rgbAt(p10) && v == rgbAt(p01) && v == rgbAt(p11)) {
        out[0] = p00[0], out[1] = p00[1], out[2] = p00[2];
        return;
    }
    for (int c = 0; c < channels; ++c)
        out[c] = bilinearChannel(p00[c], p10[c], p01[c], p11[c], wx, wy);
    for (int c = channels; c < 3; ++c)
        out[c] = out[0];
}

// Columns [first, last) of a frame row whose source points lie safely inside
// the source, so the loop may skip the bounds test there. sx and sy are
// linear in fx: value = base + slope * fx.
std::pair<int, int> safeColumns(double baseX, double slopeX, double baseY, double slopeY, int sw, int sh,
                                int x0, int x1)
{
    double lo = x0, hi = x1;
    auto limit = [&](double base, double slope, double size) {
        // Inside for sure: -0.5 + m <= value <= size - 0.5 - m.
        const double m = 1e-3, a = -0.5 + m, b = size - 0.5 - m;
        if (std::fabs(slope) < 1e-9) {
            if (base < a || base > b)
                hi = lo; // nothing is safe
            return;
        }
        double f0 = (a - base) / slope, f1 = (b - base) / slope;
        if (f0 > f1)
            std::swap(f0, f1);
        lo = std::max(lo, f0);
        hi = std::min(hi, f1);
    };
    limit(baseX, slopeX, sw);
    limit(baseY, slopeY, sh);
    if (!(lo < hi))
        return {x0, x0};
    // One column of margin on each side for the rounding of fx.
    const int first = int(std::clamp(std::ceil(lo) + 1, double(x0), double(x1)));
    const int last = int(std::clamp(std::floor(hi) - 1, double(x0), double(x1)));
    return first < last ? std::pair{first, last} : std::pair{x0, x0};
}

template <int E, bool Grey, class Source>
void rotatedLoop(const Source &src, QImage &frame, double angle, int opacity, int cx, int cy, int offX,
                 int offY)
{
    const int sw = src.width(), sh = src.height();
    if (sw <= 0 || sh <= 0)
        return;
    const double theta = -angle * M_PI / 180.0;
    const double s = std::sin(theta), k = std::cos(theta);
    const int fw = frame.width(), fh = frame.height();
    const Box box = reachableBox(s, k, cx, cy, offX, offY, sw, sh, fw, fh);
    const int lower = 255 - opacity;

    if (box.x0 >= box.x1)
        return;
    // v k and v s depend on the column only.
    std::vector<double> vk(size_t(box.x1 - box.x0)), vs(vk.size());
    for (int fx = box.x0; fx < box.x1; ++fx) {
        const double v = 2.0 * (double(fx) - cx) + 1;
        vk[size_t(fx - box.x0)] = v * k;
        vs[size_t(fx - box.x0)] = v * s;
    }

    // One frame pixel; Checked: test that the source point is inside.
    auto pixel = [&]<bool Checked>(int fx, double us, double uk, uchar *d) {
        const double sx = (vk[size_t(fx - box.x0)] - us - 1) / 2 + offX;
        const double sy = (vs[size_t(fx - box.x0)] + uk - 1) / 2 + offY;
        const int ix = roundToInt(sx), iy = roundToInt(sy);
        if (Checked && (ix < 0 || iy < 0 || ix >= sw || iy >= sh))
            return;
        const qsizetype r0 = src.rowOffset(iy), c0 = src.columnOffset(ix);
        int alpha[3], colour[3];
        if (src.flat[(r0 + c0) >> 2]) {
            // Four equal neighbours: the sample is the pixel itself.
            const uchar *m = src.mask + r0 + c0;
            alpha[0] = m[0] - lower;
            if (Grey) {
                if (alpha[0] <= 0)
                    return;
            } else {
                alpha[1] = m[1] - lower, alpha[2] = m[2] - lower;
                if (alpha[0] <= 0 && alpha[1] <= 0 && alpha[2] <= 0)
                    return;
            }
            const uchar *p = src.colour + r0 + c0;
            colour[0] = p[0], colour[1] = p[1], colour[2] = p[2];
        } else {
            const int ix1 = std::min(ix + 1, sw - 1), iy1 = std::min(iy + 1, sh - 1);
            const double wx = sx - ix, wy = sy - iy;
            const qsizetype r1 = src.rowOffset(iy1), c1 = src.columnOffset(ix1);
            sampleBilinear(src.mask, r0 + c0, r0 + c1, r1 + c0, r1 + c1, wx, wy, Grey ? 1 : 3, alpha);
            alpha[0] -= lower;
            if (Grey) {
                if (alpha[0] <= 0)
                    return;
            } else {
                alpha[1] -= lower, alpha[2] -= lower;
                if (alpha[0] <= 0 && alpha[1] <= 0 && alpha[2] <= 0)
                    return;
            }
            sampleBilinear(src.colour, r0 + c0, r0 + c1, r1 + c0, r1 + c1, wx, wy, 3, colour);
        }
        if (Grey) { // one alpha, and it is above 0
            for (int c = 0; c < 3; ++c)
                d[c] = uchar(blendChannel(d[c], effectColour(E, colour[c], d[c]), alpha[0]));
        } else {
            for (int c = 0; c < 3; ++c)
                d[c] = uchar(blendChannel(d[c], effectColour(E, colour[c], d[c]), std::max(0, alpha[c])));
        }
    };

    for (int fy = box.y0; fy < box.y1; ++fy) {
        const double u = 2.0 * (double(fy) - cy) + 1;
        const double us = u * s, uk = u * k;
        // sx = (v k - u s - 1) / 2 + offX with v = 2 (fx - cx) + 1, likewise sy.
        const auto [safe0, safe1] =
            safeColumns((k * (1 - 2.0 * cx) - us - 1) / 2 + offX, k, (s * (1 - 2.0 * cx) + uk - 1) / 2 + offY,
                        s, sw, sh, box.x0, box.x1);
        uchar *row = frame.scanLine(fy);
        int fx = box.x0;
        for (; fx < safe0; ++fx)
            pixel.template operator()<true>(fx, us, uk, row + 4 * fx);
        for (; fx < safe1; ++fx)
            pixel.template operator()<false>(fx, us, uk, row + 4 * fx);
        for (; fx < box.x1; ++fx)
            pixel.template operator()<true>(fx, us, uk, row + 4 * fx);
    }
}

template <bool Grey, class Source>
void rotatedDispatchGrey(int effect, const Source &src, QImage &frame, double angle, int opacity, int cx,
                         int cy, int offX, int offY)
{
#define STAMPEL_ROTATED(E) return rotatedLoop<E, Grey>(src, frame, angle, opacity, cx, cy, offX, offY)
    switch (effect) {
    case EffectLinearDodge:
        STAMPEL_ROTATED(EffectLinearDodge);
    case EffectLinearBurn:
        STAMPEL_ROTATED(EffectLinearBurn);
    case EffectMultiply:
        STAMPEL_ROTATED(EffectMultiply);
    case EffectScreen:
        STAMPEL_ROTATED(EffectScreen);
    case EffectLighten:
        STAMPEL_ROTATED(EffectLighten);
    case EffectDarken:
        STAMPEL_ROTATED(EffectDarken);
    case EffectExclusion:
        STAMPEL_ROTATED(EffectExclusion);
    case EffectDifference:
        STAMPEL_ROTATED(EffectDifference);
    default:
        STAMPEL_ROTATED(EffectNormal);
    }
#undef STAMPEL_ROTATED
}

template <class Source>
void rotatedDispatch(int effect, const Source &src, bool greyMask, QImage &frame, double angle, int opacity,
                     int cx, int cy, int offX, int offY)
{
    if (greyMask)
        rotatedDispatchGrey<true>(effect, src, frame, angle, opacity, cx, cy, offX, offY);
    else
        rotatedDispatchGrey<false>(effect, src, frame, angle, opacity, cx, cy, offX, offY);
}

bool sameSize(const QImage &a, const QImage &b) { return !a.isNull() && a.size() == b.size(); }

} // namespace

void EffectBlend(const QImage &picture, const QImage &mask, QImage &frame, int effect, int opacity, int x,
                 int y)
{
    if (!sameSize(picture, mask) || frame.isNull())
        return;
    opacity = clampOpacity(opacity);
    if (opacity == 0)
        return;
    const QImage pic = asXrgb32(picture), msk = asXrgb32(mask);
    onXrgb32Frame(frame, [&](QImage &f) {
        blendClipped(pic, msk, f, effect, opacity, x, y, pic.width(), pic.height(), 0, 0, f.width(),
                     f.height());
    });
}

void RotatedEffectBlend(const QImage &picture, const QImage &mask, QImage &frame, int effect, bool centred,
                        double angle, int opacity, int cx, int cy)
{
    if (!sameSize(picture, mask) || frame.isNull() || !std::isfinite(angle))
        return;
    opacity = clampOpacity(opacity);
    if (opacity == 0)
        return;
    const QImage pic = asXrgb32(picture), msk = asXrgb32(mask);
    onXrgb32Frame(frame, [&](QImage &f) {
        int offX = 0, offY = 0;
        if (centred) {
            offX = cx - (f.width() - pic.width()) / 2;
            offY = cy - (f.height() - pic.height()) / 2;
        }
        const std::vector<uint8_t> flat = flatFlags(pic, msk, false);
        const PlainSource src{pic.constBits(), msk.constBits(), flat.data(),
                              pic.width(),     pic.height(),    pic.bytesPerLine()};
        rotatedDispatch(effect, src, isGrey(msk), f, angle, opacity, cx, cy, offX, offY);
    });
}

void TiledEffectBlend(const QImage &picture, const QImage &mask, QImage &frame, int effect, int canvasSide,
                      int periodX, int periodY, double angle, int opacity)
{
    if (!sameSize(picture, mask) || frame.isNull() || canvasSide <= 0 || periodX < picture.width()
        || periodY < picture.height() || !std::isfinite(angle))
        return;
    opacity = clampOpacity(opacity);
    if (opacity == 0)
        return;
    const QImage pic = asXrgb32(picture), msk = asXrgb32(mask);
    const int pw = pic.width(), ph = pic.height();
    onXrgb32Frame(frame, [&](QImage &f) {
        const int fw = f.width(), fh = f.height();
        if (angle == 0) {
            // Small pictures are first repeated into a block of about 256 x 256
            // pixels (gaps black, so they change nothing), which keeps the
            // number of blended blocks small.
            QImage blockColour = pic, blockMask = msk;
            int blockW = pw, blockH = ph, stepX = periodX, stepY = periodY;
            const int copiesX = periodX < 256 ? (256 + periodX - 1) / periodX : 1;
            const int copiesY = periodY < 256 ? (256 + periodY - 1) / periodY : 1;
            if (copiesX > 1 || copiesY > 1) {
                stepX = periodX * copiesX;
                stepY = periodY * copiesY;
                blockW = stepX - (periodX - pw);
                blockH = stepY - (periodY - ph);
                blockColour = QImage(blockW, blockH, QImage::Format_RGB32);
                blockMask = QImage(blockW, blockH, QImage::Format_RGB32);
                if (blockColour.isNull() || blockMask.isNull())
                    return;
                blockColour.fill(0u);
                blockMask.fill(0u);
                for (int j = 0; j < copiesY; ++j)
                    for (int i = 0; i < copiesX; ++i)
                        for (int y = 0; y < ph; ++y) {
                            const qsizetype at = qsizetype(4) * i * periodX;
                            std::memcpy(blockColour.scanLine(j * periodY + y) + at, pic.constScanLine(y),
                                        size_t(pw) * 4);
                            std::memcpy(blockMask.scanLine(j * periodY + y) + at, msk.constScanLine(y),
                                        size_t(pw) * 4);
                        }
            }
            // The canvas at (ox, oy): blend each block, clipped to canvas and frame.
            const qint64 ox = fw / 2 - canvasSide / 2, oy = fh / 2 - canvasSide / 2;
            const qint64 clipX0 = std::max<qint64>(0, ox), clipY0 = std::max<qint64>(0, oy);
            const qint64 clipX1 = std::min<qint64>(fw, ox + canvasSide);
            const qint64 clipY1 = std::min<qint64>(fh, oy + canvasSide);
            // First block that reaches the clip region.
            const qint64 i0 = std::max<qint64>(0, (clipX0 - ox - blockW) / stepX);
            const qint64 j0 = std::max<qint64>(0, (clipY0 - oy - blockH) / stepY);
            for (qint64 ty = oy + j0 * stepY; ty < clipY1; ty += stepY)
                for (qint64 tx = ox + i0 * stepX; tx < clipX1; tx += stepX)
                    blendClipped(blockColour, blockMask, f, effect, opacity, tx, ty, blockW, blockH, clipX0,
                                 clipY0, clipX1, clipY1);
            return;
        }
        TiledSource src;
        src.side = canvasSide;
        const int cellW = std::min(periodX, canvasSide), cellH = std::min(periodY, canvasSide);
        if (cellW == pw && cellH == ph) {
            src.cellColour = pic;
            src.cellMask = msk;
        } else {
            src.cellColour = QImage(cellW, cellH, QImage::Format_RGB32);
            src.cellMask = QImage(cellW, cellH, QImage::Format_RGB32);
            if (src.cellColour.isNull() || src.cellMask.isNull())
                return;
            src.cellColour.fill(0u);
            src.cellMask.fill(0u);
            const int cw = std::min(pw, cellW), ch = std::min(ph, cellH);
            for (int y = 0; y < ch; ++y) {
                std::memcpy(src.cellColour.scanLine(y), pic.constScanLine(y), size_t(cw) * 4);
                std::memcpy(src.cellMask.scanLine(y), msk.constScanLine(y), size_t(cw) * 4);
            }
        }
        src.colour = src.cellColour.constBits();
        src.mask = src.cellMask.constBits();
        src.flatCells = flatFlags(src.cellColour, src.cellMask, true);
        src.flat = src.flatCells.data();
        src.rows.resize(size_t(canvasSide));
        src.columns.resize(size_t(canvasSide));
        for (int i = 0; i < canvasSide; ++i) {
            src.columns[size_t(i)] = qsizetype(4) * (i % periodX);
            src.rows[size_t(i)] = (i % periodY) * src.cellColour.bytesPerLine();
        }
        const int cx = fw / 2, cy = fh / 2;
        const int offX = cx - (fw - canvasSide) / 2, offY = cy - (fh - canvasSide) / 2;
        rotatedDispatch(effect, src, isGrey(msk), f, angle, opacity, cx, cy, offX, offY);
    });
}

} // namespace layers
