// The mask blends, checked to the byte against the per-channel formula.
#include "layers/MaskBlend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace layers;

namespace {

// Callers pass the colour with its top byte already 0xFF, because fill stores the 32-bit value as
// given.
QImage solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Random colours under a fixed seed: mt19937 gives the same sequence on every platform, so a
// failing pixel can be reproduced. The top byte is forced to 0xFF because whole pixels are
// compared later, and pixel() on an RGB32 image returns 0xFF there.
QImage noise(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    return img;
}

// One colour channel of a single blended pixel, all values 0 to 255. The table fills the fields by
// position, so their order matters.
struct ChannelCase {
    int frame, colour, mask, opacity, expected;
};

// alpha = max(0, mask - (255 - opacity)); frame + floor(alpha (colour - frame) / 256)
const ChannelCase kChannelCases[] = {
    {0, 255, 255, 255, 254},                        // full cover never reaches the colour
    {100, 200, 128, 128, 100},                      // opacity 128, mask 128: alpha 1, no colour
    {200, 0, 128, 128, 199},                        // ...but the floor takes one step down
    {100, 200, 127, 128, 100},                      // alpha 0
    {50, 250, 255, 200, 206},                       // 50 + floor(200 * 200 / 256)
    {250, 10, 255, 255, 10},                        // 250 + floor(255 * -240 / 256) = 250 - 240
    {77, 77, 255, 255, 77},    {0, 255, 0, 255, 0}, // no mask
    {30, 90, 255, 0, 30},                           // opacity 0
};

TEST(MaskBlend, ChannelArithmeticToTheByte)
{
    // Each case runs once per byte of the pixel. The channel under test carries the case's values
    // while the other two have mask 0, so a mix-up between channels shows as a changed neighbour.
    for (const ChannelCase &c : kChannelCases) {
        for (int channel = 0; channel < 3; ++channel) {
            const int shift = 8 * channel;
            QImage frame = solid(1, 1, 0xFF000000u | 0x404040u);
            const QRgb frameOther = 0x404040u;
            // The other channels of the colour are 0, unlike the frame's 0x40, so a mask leaking
            // into them would darken the frame visibly.
            QImage colour = solid(1, 1, 0xFF000000u | (uint32_t(c.colour) << shift));
            QImage mask = solid(1, 1, 0xFF000000u | (uint32_t(c.mask) << shift));
            // Clears the tested byte of 0x404040 and puts the case's frame value there. With shift
            // 8 and frame 200 the pixel becomes 0x40C840.
            frame.setPixel(0, 0,
                           0xFF000000u | (frameOther & ~(0xFFu << shift)) | (uint32_t(c.frame) << shift));
            MaskBlend(colour, mask, frame, c.opacity, 0, 0);
            const QRgb out = frame.pixel(0, 0);
            EXPECT_EQ(int((out >> shift) & 0xFF), c.expected)
                << "frame " << c.frame << " colour " << c.colour << " mask " << c.mask << " opacity "
                << c.opacity << " channel " << channel;
            // The other channels have mask 0 and stay.
            for (int other = 0; other < 3; ++other)
                if (other != channel)
                    EXPECT_EQ(int((out >> (8 * other)) & 0xFF), 0x40);
        }
    }
}

TEST(MaskBlend, PlacesTheTopLeftPixelAndClipsAtEveryEdge)
{
    const QImage colour = noise(5, 4, 1);
    const QImage mask = noise(5, 4, 2);
    const QImage base = noise(9, 7, 3);
    // The 5 x 4 source on the 9 x 7 frame: wholly inside at (0, 0) and (2, 1); cut at the top left
    // at (-2, -3), where 3 x 1 pixels remain; cut at the bottom right at (6, 5), where 3 x 2
    // remain; wholly outside at (-10, 0); and a single column at (8, -1).
    for (auto [x, y] : {std::pair{0, 0}, {-2, -3}, {6, 5}, {-10, 0}, {2, 1}, {8, -1}}) {
        QImage frame = base.copy();
        MaskBlend(colour, mask, frame, 200, x, y);
        for (int fy = 0; fy < frame.height(); ++fy) {
            for (int fx = 0; fx < frame.width(); ++fx) {
                // The source pixel that lands on this frame pixel. If it falls outside the source,
                // the expected value stays that of the base, so stray writes beyond the clipped
                // area fail too.
                const int sx = fx - x, sy = fy - y;
                QRgb expected = base.pixel(fx, fy);
                if (sx >= 0 && sy >= 0 && sx < colour.width() && sy < colour.height()) {
                    expected = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        const int f = (base.pixel(fx, fy) >> (8 * ch)) & 0xFF;
                        const int c = (colour.pixel(sx, sy) >> (8 * ch)) & 0xFF;
                        // 55 is 255 minus the opacity of 200 passed above, so mask values up to 55
                        // leave the pixel alone.
                        const int a = std::max(0, int((mask.pixel(sx, sy) >> (8 * ch)) & 0xFF) - 55);
                        // Dividing by 256.0 is exact in a double, so floor rounds negative steps
                        // down: a = 1 and c - f = -200 give -1, not 0.
                        expected |= uint32_t(f + int(std::floor(a * (c - f) / 256.0))) << (8 * ch);
                    }
                    expected |= 0xFF000000u;
                }
                ASSERT_EQ(frame.pixel(fx, fy), expected)
                    << "at " << fx << "," << fy << " offset " << x << "," << y;
            }
        }
    }
}

// RotatedMaskBlend written out plainly from its definition.
QImage referenceRotated(const QImage &colour, const QImage &mask, const QImage &base, double angle,
                        int opacity, int cx, int cy)
{
    QImage out = base.copy();
    // The angle is negated because the loop goes backwards, from a frame pixel to the source point
    // that lands on it. That way no frame pixel is missed or blended twice.
    const double theta = -angle * M_PI / 180;
    const double s = std::sin(theta), k = std::cos(theta);
    const int sw = colour.width(), sh = colour.height();
    // Offset that centres the source in the frame. It is negative when the source is larger: 30 in
    // a frame of 20 gives -5.
    const int g = (base.width() - sw) / 2, h = (base.height() - sh) / 2;
    for (int fy = 0; fy < base.height(); ++fy) {
        for (int fx = 0; fx < base.width(); ++fx) {
            // Twice the distance from the turning point, a pixel corner, to the centre of this
            // pixel. Doubling keeps the half pixel whole: fx = cx gives 1, fx = cx - 1 gives -1.
            // The lines below subtract 1 and halve to get back to pixel indices.
            const double u = 2.0 * (fy - cy) + 1, v = 2.0 * (fx - cx) + 1;
            const double sx = (v * k - u * s - 1) / 2 + cx - g;
            const double sy = (v * s + u * k - 1) / 2 + cy - h;
            // Nearest source pixel, not the one to the upper left. A point up to half a pixel
            // outside the first row or column therefore still counts as inside.
            const int ix = int(std::nearbyint(sx)), iy = int(std::nearbyint(sy));
            if (ix < 0 || iy < 0 || ix >= sw || iy >= sh)
                continue;
            // The right and lower neighbours stop at the last column and row, so sampling at the
            // edge repeats the edge pixel instead of reading past it.
            const int ix1 = std::min(ix + 1, sw - 1), iy1 = std::min(iy + 1, sh - 1);
            // Since ix and iy are rounded, the weights run from -0.5 to 0.5. A negative weight
            // extrapolates away from the neighbour: 255 beside 0 at wx = -0.5 gives 382.5, which
            // is why the sample is clamped to 0..255.
            const double wx = sx - ix, wy = sy - iy;
            auto sample = [&](const QImage &img, int ch) {
                auto p = [&](int x, int y) { return int((img.pixel(x, y) >> (8 * ch)) & 0xFF); };
                const double top = p(ix, iy) * (1 - wx) + p(ix1, iy) * wx;
                const double bottom = p(ix, iy1) * (1 - wx) + p(ix1, iy1) * wx;
                return std::clamp(int(std::nearbyint(top * (1 - wy) + bottom * wy)), 0, 255);
            };
            QRgb px = out.pixel(fx, fy);
            QRgb result = 0xFF000000u;
            for (int ch = 0; ch < 3; ++ch) {
                const int f = (px >> (8 * ch)) & 0xFF;
                // Mask and colour are interpolated separately, each rounded to a byte, before the
                // opacity is taken off. Another order would round differently and miss the
                // byte-exact match.
                const int a = std::max(0, sample(mask, ch) - (255 - opacity));
                const int c = sample(colour, ch);
                // The shift rounds negative products down, the same floor as in the unrotated
                // blend: -200 >> 8 is -1.
                result |= uint32_t(f + ((a * (c - f)) >> 8)) << (8 * ch);
            }
            out.setPixel(fx, fy, result);
        }
    }
    return out;
}

TEST(RotatedMaskBlend, MatchesItsDefinitionToTheByte)
{
    struct Case {
        int sw, sh, fw, fh;
        double angle;
        int opacity;
    };
    // Covers quarter and half turns, a negative angle, a turn of half a degree, odd and even
    // sizes, and a source larger than its frame.
    const Case cases[] = {
        {7, 5, 16, 12, 30, 255},   {8, 6, 15, 11, 90, 200}, {9, 9, 20, 14, -45, 255},
        {6, 10, 13, 13, 180, 128}, {5, 3, 12, 9, 0.5, 255}, {30, 30, 20, 20, 12, 240},
    };
    for (const Case &c : cases) {
        const QImage colour = noise(c.sw, c.sh, 11);
        const QImage mask = noise(c.sw, c.sh, 12);
        const QImage base = noise(c.fw, c.fh, 13);
        QImage frame = base.copy();
        RotatedMaskBlend(colour, mask, frame, c.angle, c.opacity, c.fw / 2, c.fh / 2);
        const QImage expected = referenceRotated(colour, mask, base, c.angle, c.opacity, c.fw / 2, c.fh / 2);
        // Differing pixels are counted rather than asserted one by one, so a failure gives one
        // line that tells a rounding slip from a wrong picture.
        int differences = 0;
        for (int y = 0; y < c.fh; ++y)
            for (int x = 0; x < c.fw; ++x)
                differences += frame.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differences, 0) << "angle " << c.angle << " source " << c.sw << "x" << c.sh;
    }
}

TEST(RotatedMaskBlend, PositiveAngleTurnsClockwiseAboutTheCentre)
{
    // A white source with one marked pixel right of its centre; a quarter
    // turn clockwise on screen moves it below the centre.
    QImage colour = solid(9, 9, 0xFF000000u);
    colour.setPixel(7, 4, 0xFFFFFFFFu);
    // A white mask at opacity 255 gives alpha 255 everywhere, so the black source pixels blend too
    // and pull the grey frame down to 0.
    const QImage mask = solid(9, 9, 0xFFFFFFFFu);
    QImage frame = solid(21, 21, 0xFF808080u);
    RotatedMaskBlend(colour, mask, frame, 90, 255, 10, 10);
    // The turn is about the frame point (10, 10), a pixel corner, onto which
    // the source point (4, 4) falls: pixel (7, 4), centred 3.5 right of and
    // 0.5 below it, ends up 0.5 left of and 3.5 below, in pixel (9, 13).
    EXPECT_EQ(qRed(frame.pixel(9, 13)), 128 + ((255 * 127) >> 8));
    // Without a turn the marked pixel would lie here, (7, 4) plus the centring offset of 6. After
    // the turn a black source pixel covers the spot: 32640 / 256 is 127.5, floored to a step of
    // -128, which leaves 0.
    EXPECT_EQ(qRed(frame.pixel(13, 10)), 128 + ((255 * -128) >> 8));
    // Outside the turned source the frame stays.
    EXPECT_EQ(frame.pixel(1, 1), 0xFF808080u);
}

// Picture and mask repeated over a black square canvas, as tiled text lays them out.
QImage tiledCanvas(const QImage &tile, int side, int periodX, int periodY)
{
    QImage canvas = solid(side, side, 0xFF000000u);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Position within the repeat. Where the period is larger than the tile, the rest stays
            // black, which in the mask canvas means no cover; where they are equal, the tiles
            // touch.
            const int tx = x % periodX, ty = y % periodY;
            if (tx < tile.width() && ty < tile.height())
                canvas.setPixel(x, y, tile.pixel(tx, ty));
        }
    return canvas;
}

TEST(TiledRotatedMaskBlend, EqualsTheRotatedBlendOfTheBuiltCanvas)
{
    struct Case {
        int tw, th, periodX, periodY, fw, fh;
        double angle;
        int opacity;
    };
    const Case cases[] = {
        {5, 3, 7, 4, 24, 17, 30, 255},
        {4, 4, 4, 6, 19, 25, 90, 200},
        {6, 2, 9, 5, 30, 12, 211, 255},
        {3, 5, 3, 5, 16, 16, 1, 128},
    };
    for (const Case &c : cases) {
        // Text masks are mostly black: make half the tile's mask black.
        const QImage colour = noise(c.tw, c.th, 21);
        QImage mask = noise(c.tw, c.th, 22);
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; x += 2)
                mask.setPixel(x, y, 0xFF000000u);
        // Twice the frame width is enough here for the canvas to cover the frame at any angle. In
        // the 19 x 25 case the frame's corners lie under 17 pixels from the turning point and the
        // canvas edges at least 18.
        const int side = 2 * c.fw;
        const QImage base = noise(c.fw, c.fh, 23);
        QImage expected = base.copy();
        // The slow way: build the whole canvas, then turn it with the blend that the test above
        // checks against its definition. The tiled blend takes no centre, so this also pins its
        // turning point to half the frame size.
        RotatedMaskBlend(tiledCanvas(colour, side, c.periodX, c.periodY),
                         tiledCanvas(mask, side, c.periodX, c.periodY), expected, c.angle, c.opacity,
                         c.fw / 2, c.fh / 2);
        QImage frame = base.copy();
        TiledRotatedMaskBlend(colour, mask, frame, side, c.periodX, c.periodY, c.angle, c.opacity);
        EXPECT_EQ(frame, expected) << "angle " << c.angle << " frame " << c.fw << "x" << c.fh;
        // Guards against both blends agreeing because neither drew anything.
        EXPECT_NE(frame, base);

        // The same blend kept as an overlay: built once, it blends as the
        // blend itself onto this frame and onto another one.
        TiledRotatedOverlay overlay;
        // The overlay is given the frame's size but none of its pixels, so it cannot depend on the
        // picture it is later applied to.
        overlay.build(colour, mask, base.size(), side, c.periodX, c.periodY, c.angle, c.opacity);
        // Seed 23 repeats the base picture, 24 is a new one. Using one overlay for both shows that
        // apply leaves it fit for reuse.
        for (const unsigned seed : {23u, 24u}) {
            const QImage other = noise(c.fw, c.fh, seed);
            QImage blended = other.copy(), kept = other.copy();
            TiledRotatedMaskBlend(colour, mask, blended, side, c.periodX, c.periodY, c.angle, c.opacity);
            overlay.apply(kept);
            EXPECT_EQ(kept, blended) << "overlay, angle " << c.angle << " frame seed " << seed;
        }
    }
}

} // namespace
