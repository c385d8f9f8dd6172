/*
 * Blends a colour picture through an equally large mask onto a frame: upright, turned, or repeated
 * as tiles on a turned canvas. The turned variants visit the frame's pixels, rotate each position
 * back into the source, sample the mask first and the colour only where needed, and weight each
 * channel separately. Both tiled paths share sampleTiledRotated: TiledRotatedMaskBlend blends its
 * samples straight into the frame, while TiledRotatedOverlay::build stores them for apply to
 * replay. So build must run before apply, with the size of the frames that follow.
 */
#include "layers/MaskBlend.h"

#include "layers/BlendMath.h"
#include "layers/EffectBlend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace layers {

void MaskBlend(const QImage &colour, const QImage &mask, QImage &frame, int opacity, int x, int y)
{
    EffectBlend(colour, mask, frame, EffectNormal, opacity, x, y);
}

namespace {

// The sampling loops read a pixel as one uint32_t and step four bytes at a time, so pictures and
// frames in other formats are converted before they get there.
bool is32Bit(const QImage &image)
{
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32
           || f == QImage::Format_ARGB32_Premultiplied;
}

constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// Bilinear sample of the four pixels (B, G, R in the low three bytes) into
// `out`; equal pixels and grey pixels take short cuts with identical results.
[[gnu::always_inline]] inline void sample4(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, double wx,
                                           double wy, int out[3])
{
    // Drops the top byte so that pixels differing only there still count as equal, and so that a
    // plain shift by 16 leaves the third channel alone.
    p00 &= kRgbMask, p10 &= kRgbMask, p01 &= kRgbMask, p11 &= kRgbMask;
    if (p00 == p10 && p00 == p01 && p00 == p11) {
        out[0] = int(p00 & 0xFF), out[1] = int((p00 >> 8) & 0xFF), out[2] = int(p00 >> 16);
        return;
    }
    // With all four pixels grey, one interpolation serves all three channels.
    auto grey = [](uint32_t p) { return (p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == (p >> 16); };
    if (grey(p00) && grey(p10) && grey(p01) && grey(p11)) {
        out[0] = out[1] = out[2] =
            bilinearChannel(int(p00 & 0xFF), int(p10 & 0xFF), int(p01 & 0xFF), int(p11 & 0xFF), wx, wy);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        const int sh = 8 * c;
        out[c] = bilinearChannel(int((p00 >> sh) & 0xFF), int((p10 >> sh) & 0xFF), int((p01 >> sh) & 0xFF),
                                 int((p11 >> sh) & 0xFF), wx, wy);
    }
}

} // namespace

void RotatedMaskBlend(const QImage &colourIn, const QImage &maskIn, QImage &frameIn, double angle,
                      int opacity, int cx, int cy)
{
    // The mask is read at positions checked only against the colour picture, hence the equal
    // sizes. A bad argument leaves the frame untouched.
    if (colourIn.isNull() || colourIn.size() != maskIn.size() || frameIn.isNull() || !std::isfinite(angle))
        return;
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == 0)
        return;
    const QImage colour = is32Bit(colourIn) ? colourIn : colourIn.convertToFormat(QImage::Format_RGB32);
    const QImage mask = is32Bit(maskIn) ? maskIn : maskIn.convertToFormat(QImage::Format_RGB32);
    const QImage::Format original = frameIn.format();
    QImage converted;
    // `converted` stays null when the frame can be drawn in place; the end of the function uses
    // that to decide whether to write back.
    if (!is32Bit(frameIn))
        converted = frameIn.convertToFormat(QImage::Format_RGB32);
    QImage &frame = converted.isNull() ? frameIn : converted;

    const int sw = colour.width(), sh = colour.height();
    const int fw = frame.width(), fh = frame.height();
    // At angle 0 these offsets reduce the mapping to sx = fx - (fw - sw) / 2, so the picture sits
    // centred in the frame and (cx, cy) is only the point it turns about. With a frame 100 wide
    // and a picture 20 wide, frame column 40 reads picture column 0.
    const int offX = cx - (fw - sw) / 2, offY = cy - (fh - sh) / 2;
    // The loop maps frame pixels back to the picture, so the angle is negated. A positive angle
    // turns the picture clockwise on screen: at 90, a pixel straight below the centre reads the
    // picture to the right of its centre.
    const double theta = -angle * M_PI / 180.0;
    const double s = std::sin(theta), k = std::cos(theta);
    // Opacity is subtracted from the mask, not multiplied into it. Opacity 155 gives 100 here, so
    // a mask value of 180 blends with weight 80 and one of 90 draws nothing.
    const int lower = 255 - opacity;
    auto at = [](const QImage &img, int x, int y) {
        return reinterpret_cast<const uint32_t *>(img.constScanLine(y))[x];
    };
    for (int fy = 0; fy < fh; ++fy) {
        // Coordinates are doubled so that the + 1 addresses the pixel's middle without fractions;
        // the - 1 and / 2 below undo this after the rotation.
        const double u = 2.0 * (double(fy) - cy) + 1;
        const double us = u * s, uk = u * k;
        uchar *d = frame.scanLine(fy);
        // `d` advances in the loop header so that every `continue` keeps it in step with fx.
        for (int fx = 0; fx < fw; ++fx, d += 4) {
            const double v = 2.0 * (double(fx) - cx) + 1;
            const double sx = (v * k - us - 1) / 2 + offX;
            const double sy = (v * s + uk - 1) / 2 + offY;
            const int ix = roundToInt(sx), iy = roundToInt(sy);
            if (ix < 0 || iy < 0 || ix >= sw || iy >= sh)
                continue;
            // At the right and bottom edges the last pixel serves as its own neighbour, which
            // keeps the reads inside the picture.
            const int ix1 = std::min(ix + 1, sw - 1), iy1 = std::min(iy + 1, sh - 1);
            const double wx = sx - ix, wy = sy - iy;
            int alpha[3];
            sample4(at(mask, ix, iy), at(mask, ix1, iy), at(mask, ix, iy1), at(mask, ix1, iy1), wx, wy,
                    alpha);
            // Tested before the colour is sampled, which saves the second interpolation wherever
            // the mask lets nothing through.
            if (alpha[0] <= lower && alpha[1] <= lower && alpha[2] <= lower)
                continue;
            int col[3];
            sample4(at(colour, ix, iy), at(colour, ix1, iy), at(colour, ix, iy1), at(colour, ix1, iy1), wx,
                    wy, col);
            for (int c = 0; c < 3; ++c) {
                const int a = alpha[c] - lower;
                if (a > 0)
                    d[c] = uchar(blendChannel(d[c], col[c], a));
            }
        }
    }
    // Writes the result back in the caller's format; a frame drawn in place needs nothing here.
    if (!converted.isNull())
        frameIn = converted.convertToFormat(original);
}

namespace {

// The tiled rotated blend's sampling: calls `blend(fx, fy, col, weight)` for
// every frame pixel of a fw x fh frame the text reaches, with the sampled
// colour and the weight of each channel (0 where it leaves the channel).
template <class Blend>
void sampleTiledRotated(const QImage &colourIn, const QImage &maskIn, int fw, int fh, int canvasSide,
                        int periodX, int periodY, double angle, int opacity, Blend blend)
{
    const QImage colour = is32Bit(colourIn) ? colourIn : colourIn.convertToFormat(QImage::Format_RGB32);
    const QImage mask = is32Bit(maskIn) ? maskIn : maskIn.convertToFormat(QImage::Format_RGB32);

    const int tw = colour.width(), th = colour.height();
    // Tile copies one pixel wider and higher, the extra column and row black,
    // so that gaps read black without a test.
    const int pw = tw + 1;
    std::vector<uint32_t> colourPad(size_t(pw) * size_t(th + 1), 0u), maskPad(colourPad.size(), 0u);
    for (int y = 0; y < th; ++y) {
        const auto *cs = reinterpret_cast<const uint32_t *>(colour.constScanLine(y));
        const auto *ms = reinterpret_cast<const uint32_t *>(mask.constScanLine(y));
        std::copy(cs, cs + tw, colourPad.begin() + ptrdiff_t(y) * pw);
        std::copy(ms, ms + tw, maskPad.begin() + ptrdiff_t(y) * pw);
    }
    // Canvas column -> tile column (tw in a gap), for the column and its right
    // neighbour (clamped to the canvas); canvas row -> offset of the tile row.
    const size_t n = size_t(canvasSide);
    std::vector<int> col0(n), col1(n), row0(n), row1(n);
    // With a tile 20 wide and a period of 25, canvas column 47 has remainder 22 and so reads the
    // black column 20, while column 50 starts the third copy at 0.
    auto tileCol = [&](int i) {
        const int t = i % periodX;
        return t < tw ? t : tw;
    };
    // Returns the row already multiplied by the padded width, so that adding a column gives the
    // index; the row tables are divided by pw where a row number is needed.
    auto tileRow = [&](int i) {
        const int t = i % periodY;
        return (t < th ? t : th) * pw;
    };
    for (int i = 0; i < canvasSide; ++i) {
        // The neighbour is taken on the canvas before the modulo, so without a gap a tile's last
        // column blends into the first column of the next copy.
        const int next = std::min(i + 1, canvasSide - 1);
        col0[size_t(i)] = tileCol(i), col1[size_t(i)] = tileCol(next);
        row0[size_t(i)] = tileRow(i), row1[size_t(i)] = tileRow(next);
    }
    const uint32_t *cp = colourPad.data(), *mp = maskPad.data();
    // Canvas rows (and columns) whose tile row and next row (column and next
    // column) are black in the mask: no sample there can show the text.
    std::vector<uint8_t> tileRowInk(size_t(th + 1), 0), tileColInk(size_t(pw), 0);
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x)
            if (mp[size_t(y) * pw + x] & kRgbMask)
                tileRowInk[size_t(y)] = 1, tileColInk[size_t(x)] = 1;
    std::vector<uint8_t> rowSkip(n), colSkip(n);
    for (size_t i = 0; i < n; ++i) {
        // A sample mixes two rows and two columns, so a row or column may be skipped only if its
        // neighbour is empty too. The padding entries are never marked, which makes gaps count as
        // empty.
        rowSkip[i] = !tileRowInk[size_t(row0[i] / pw)] && !tileRowInk[size_t(row1[i] / pw)];
        colSkip[i] = !tileColInk[size_t(col0[i])] && !tileColInk[size_t(col1[i])];
    }
    // Whether the 2 x 2 samples starting at a canvas pixel can hold ink
    // depends only on its place within the period (away from the canvas's
    // last row and column): one byte per place says so, far cheaper to read
    // than the four mask pixels. Skipped for very large periods.
    const int64_t phases = int64_t(periodX) * periodY;
    // The table takes one byte per place, so this caps it at 4 MiB; the product is formed in 64
    // bits because two int periods can exceed 32.
    const bool usePhases = phases <= 4 * 1024 * 1024;
    std::vector<uint8_t> ink2;
    if (usePhases) {
        ink2.assign(size_t(phases), 0);
        // Places beyond the canvas never occur, so a canvas smaller than the period fills only
        // part of the table.
        for (int py = 0; py < periodY && py < canvasSide; ++py) {
            const int ry0 = tileRow(py), ry1 = tileRow(std::min(py + 1, canvasSide - 1));
            for (int px = 0; px < periodX && px < canvasSide; ++px) {
                const int cx0 = tileCol(px), cx1 = tileCol(std::min(px + 1, canvasSide - 1));
                ink2[size_t(py) * size_t(periodX) + size_t(px)] =
                    ((mp[ry0 + cx0] | mp[ry0 + cx1] | mp[ry1 + cx0] | mp[ry1 + cx1]) & kRgbMask) != 0;
            }
        }
    }
    std::vector<int> phaseX(n), phaseY(n);
    for (int i = 0; i < canvasSide; ++i)
        phaseX[size_t(i)] = i % periodX, phaseY[size_t(i)] = (i % periodY) * periodX;

    const int cx = fw / 2, cy = fh / 2;
    // Centres the square canvas on the frame. For a frame 640 wide and a canvas of 1000, offX is
    // 320 + 180 = 500, the canvas's middle column.
    const int offX = cx - (fw - canvasSide) / 2, offY = cy - (fh - canvasSide) / 2;
    const double theta = -angle * M_PI / 180.0;
    const double s = std::sin(theta), k = std::cos(theta);
    const int lower = 255 - opacity;
    const unsigned last = unsigned(canvasSide - 1);

    // v k and v s of every frame column, as the formula computes them.
    std::vector<double> vk(static_cast<size_t>(fw)), vs(static_cast<size_t>(fw));
    for (int fx = 0; fx < fw; ++fx) {
        const double v = 2.0 * (double(fx) - cx) + 1;
        vk[size_t(fx)] = v * k, vs[size_t(fx)] = v * s;
    }
    for (int fy = 0; fy < fh; ++fy) {
        const double u = 2.0 * (double(fy) - cy) + 1;
        const double us = u * s, uk = u * k;
        for (int fx = 0; fx < fw; ++fx) {
            const double sx = (vk[size_t(fx)] - us - 1) / 2 + offX;
            const double sy = (vs[size_t(fx)] + uk - 1) / 2 + offY;
            const int ix = roundToInt(sx), iy = roundToInt(sy);
            // As unsigned, a negative position becomes a huge number, so one comparison per axis
            // rejects both ends before the tables are indexed.
            if (unsigned(ix) > last || unsigned(iy) > last || rowSkip[size_t(iy)] || colSkip[size_t(ix)])
                continue;
            // In the last row or column the neighbour is clamped to the canvas instead of
            // following the period, so ink2 does not describe it and the four mask pixels decide.
            if (usePhases && unsigned(ix) < last && unsigned(iy) < last
                && !ink2[size_t(phaseY[size_t(iy)] + phaseX[size_t(ix)])])
                continue;
            const int c0 = col0[size_t(ix)], c1 = col1[size_t(ix)];
            const int r0 = row0[size_t(iy)], r1 = row1[size_t(iy)];
            const uint32_t m00 = mp[r0 + c0], m10 = mp[r0 + c1], m01 = mp[r1 + c0], m11 = mp[r1 + c1];
            if (((m00 | m10 | m01 | m11) & kRgbMask) == 0)
                continue; // black mask all round: nothing of the text reaches here
            const double wx = sx - ix, wy = sy - iy;
            int alpha[3];
            sample4(m00, m10, m01, m11, wx, wy, alpha);
            if (alpha[0] <= lower && alpha[1] <= lower && alpha[2] <= lower)
                continue;
            int col[3];
            sample4(cp[r0 + c0], cp[r0 + c1], cp[r1 + c0], cp[r1 + c1], wx, wy, col);
            // Channels at or below the threshold get weight 0, so a receiver need not know the
            // opacity.
            const int weight[3] = {std::max(0, alpha[0] - lower), std::max(0, alpha[1] - lower),
                                   std::max(0, alpha[2] - lower)};
            blend(fx, fy, col, weight);
        }
    }
}

// Since a non-null picture is at least one pixel wide and high, requiring periods no smaller than
// the tile also rules out a modulo by zero, besides keeping copies from overlapping.
bool tiledArgumentsValid(const QImage &colour, const QImage &mask, int canvasSide, int periodX, int periodY,
                         double angle)
{
    return !colour.isNull() && colour.size() == mask.size() && canvasSide > 0 && periodX >= colour.width()
           && periodY >= colour.height() && std::isfinite(angle);
}

} // namespace

void TiledRotatedMaskBlend(const QImage &colour, const QImage &mask, QImage &frameIn, int canvasSide,
                           int periodX, int periodY, double angle, int opacity)
{
    if (frameIn.isNull() || !tiledArgumentsValid(colour, mask, canvasSide, periodX, periodY, angle))
        return;
    opacity = std::clamp(opacity, 0, 255);
    if (opacity == 0)
        return;
    const QImage::Format original = frameIn.format();
    QImage converted;
    if (!is32Bit(frameIn))
        converted = frameIn.convertToFormat(QImage::Format_RGB32);
    QImage &frame = converted.isNull() ? frameIn : converted;
    // Fetched once before sampling: bits() detaches pixels shared with another QImage, and the
    // pointer then holds for the whole loop.
    uchar *const bits = frame.bits();
    const qsizetype bytesPerLine = frame.bytesPerLine();
    sampleTiledRotated(colour, mask, frame.width(), frame.height(), canvasSide, periodX, periodY, angle,
                       opacity, [&](int fx, int fy, const int col[3], const int weight[3]) {
                           uchar *d = bits + fy * bytesPerLine + 4 * fx;
                           for (int c = 0; c < 3; ++c)
                               if (weight[c] > 0)
                                   d[c] = uchar(blendChannel(d[c], col[c], weight[c]));
                       });
    if (!converted.isNull())
        frameIn = converted.convertToFormat(original);
}

void TiledRotatedOverlay::build(const QImage &colour, const QImage &mask, QSize frameSize, int canvasSide,
                                int periodX, int periodY, double angle, int opacity)
{
    // The size is stored and the old samples are cleared before the arguments are checked, so a
    // rejected build leaves an empty overlay that draws nothing.
    m_size = frameSize;
    m_runs.clear();
    m_pixels.clear();
    opacity = std::clamp(opacity, 0, 255);
    if (frameSize.isEmpty() || opacity == 0
        || !tiledArgumentsValid(colour, mask, canvasSide, periodX, periodY, angle))
        return;
    sampleTiledRotated(
        colour, mask, frameSize.width(), frameSize.height(), canvasSide, periodX, periodY, angle, opacity,
        [&](int fx, int fy, const int col[3], const int weight[3]) {
            if ((weight[0] | weight[1] | weight[2]) == 0)
                return;
            // Relies on samples arriving row by row and left to right. Columns 5, 6 and 9 of row 3
            // become two runs: one at x 5 of length 2 and one at x 9 of length 1.
            if (m_runs.empty() || m_runs.back().y != fy || m_runs.back().x + m_runs.back().length != fx)
                m_runs.push_back(Run{fy, fx, 0});
            ++m_runs.back().length;
            m_pixels.push_back(Pixel{{uint8_t(col[0]), uint8_t(col[1]), uint8_t(col[2])},
                                     {uint8_t(weight[0]), uint8_t(weight[1]), uint8_t(weight[2])}});
        });
    // Returns the spare capacity left by push_back, as the vectors do not grow again until the
    // next build.
    m_runs.shrink_to_fit();
    m_pixels.shrink_to_fit();
}

void TiledRotatedOverlay::apply(QImage &frame) const
{
    // Runs hold absolute positions within the built size, so another size would misplace them or
    // write outside the frame. Unlike the direct blends, this does not convert other formats but
    // leaves such a frame unchanged.
    if (frame.size() != m_size || !is32Bit(frame))
        return;
    uchar *const bits = frame.bits();
    const qsizetype bytesPerLine = frame.bytesPerLine();
    // `px` is never reset between runs: m_pixels holds the samples of all runs end to end, in run
    // order, so the two vectors must always change together.
    const Pixel *px = m_pixels.data();
    for (const Run &run : m_runs) {
        uchar *d = bits + run.y * bytesPerLine + 4 * run.x;
        for (int i = 0; i < run.length; ++i, ++px, d += 4)
            for (int c = 0; c < 3; ++c)
                if (px->weight[c])
                    d[c] = uchar(blendChannel(d[c], px->colour[c], px->weight[c]));
    }
}

} // namespace layers
