// The picture layer's blends, checked to the byte against a plain
// pixel-by-pixel model that visits every frame pixel and builds the tile
// canvas for real.
#include "layers/EffectBlend.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <random>

using namespace layers;

namespace {

// Checks plain, rotated and tiled blending by running each on one copy of a frame and a slow
// reference model on another, then comparing the two copies pixel by pixel. The models share one
// arithmetic step, modelBlend, and differ only in how they find the picture and mask values for a
// frame pixel. That step calls the library's own effectColour, so a wrong effect formula would
// pass the comparisons; the table of literal results guards against that. Tiling has no model of
// its own: the tiles are painted onto a square canvas, which then goes through the plain or the
// rotated model.
QImage randomImage(int w, int h, unsigned seed, bool grey = false)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The standard fixes the output of mt19937 for a given seed, so a failure reported at some
    // pixel can be reproduced with the same pictures.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Separate declarators are evaluated left to right, which fixes the order of the
            // draws. Calling rng() inside the qRgb arguments would leave that order to the
            // compiler. A grey pixel takes one draw instead of three.
            const int r = int(rng() % 256), g = grey ? r : int(rng() % 256), b = grey ? r : int(rng() % 256);
            img.setPixel(x, y, qRgb(r, g, b));
        }
    return img;
}

QImage filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Channel numbers run 0 blue, 1 green, 2 red; withChannels reads its array in the same order, so
// the two must change together.
int channel(QRgb p, int c) { return c == 0 ? qBlue(p) : c == 1 ? qGreen(p) : qRed(p); }

QRgb withChannels(const int v[3]) { return qRgb(v[2], v[1], v[0]); }

// Blends one channel: d is the frame, s the picture, m the mask. Opacity is subtracted from the
// mask rather than multiplied in. With d = 10, an effect colour of 200, m = 128 and opacity 255,
// alpha is 128 and the result is 10 + floor(128 * 190 / 256) = 105. Opacity is not clamped here,
// so callers must keep it within 0..255.
int modelBlend(int d, int s, int m, int effect, int opacity)
{
    const int alpha = std::max(0, m - (255 - opacity));
    const int sc = effectColour(effect, s, d);
    // The floor matters when the result is darker than the frame: 255 * -10 / 256 is -9.96 and
    // must become -10, where a cast to int alone would give -9.
    return d + int(std::floor(alpha * double(sc - d) / 256.0));
}

// (x, y) is where the picture's top-left pixel lands and may be negative; pixels that fall outside
// the frame are skipped one by one. The mask is read at the picture's coordinates, so it must be
// at least as large as the picture.
void modelEffectBlend(const QImage &pic, const QImage &mask, QImage &frame, int effect, int opacity, int x,
                      int y)
{
    for (int py = 0; py < pic.height(); ++py)
        for (int px = 0; px < pic.width(); ++px) {
            const int fx = x + px, fy = y + py;
            if (fx < 0 || fy < 0 || fx >= frame.width() || fy >= frame.height())
                continue;
            const QRgb d = frame.pixel(fx, fy), s = pic.pixel(px, py), m = mask.pixel(px, py);
            int out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = modelBlend(channel(d, c), channel(s, c), channel(m, c), effect, opacity);
            frame.setPixel(fx, fy, withChannels(out));
        }
}

// Mixes the pixel (ix, iy) with its right and lower neighbours. The neighbours stop at the last
// column and row, so an edge pixel is mixed with itself.
int modelSample(const QImage &img, int ix, int iy, double wx, double wy, int c)
{
    const int x1 = std::min(ix + 1, img.width() - 1), y1 = std::min(iy + 1, img.height() - 1);
    const double top = channel(img.pixel(ix, iy), c) * (1 - wx) + channel(img.pixel(x1, iy), c) * wx;
    const double bottom = channel(img.pixel(ix, y1), c) * (1 - wx) + channel(img.pixel(x1, y1), c) * wx;
    // The caller rounds to the nearest pixel, so the weights run from -0.5 to 0.5 and the sum can
    // leave the byte range. At sx = 2.6, ix is 3 and wx is -0.4; values 255 and 0 then give 255 *
    // 1.4 = 357, which the clamp brings back to 255.
    return std::clamp(int(std::nearbyint(top * (1 - wy) + bottom * wy)), 0, 255);
}

// Walks the frame and maps each pixel back into the picture, so the turned picture has no holes
// and no pixel is blended twice. Without centred, (cx, cy) is both the pivot and the place of the
// picture's top-left corner. With it, (cx, cy) is only the pivot, and the picture lies in the
// middle of the frame before the turn.
void modelRotated(const QImage &pic, const QImage &mask, QImage &frame, int effect, bool centred,
                  double angle, int opacity, int cx, int cy)
{
    const double theta = -angle * M_PI / 180.0, s = std::sin(theta), k = std::cos(theta);
    for (int fy = 0; fy < frame.height(); ++fy)
        for (int fx = 0; fx < frame.width(); ++fx) {
            // Twice the distance from the pivot to the pixel's centre, which keeps the half pixel
            // whole. At angle 0 the next line gives sx = (2 * (fx - cx) + 1 - 1) / 2 = fx - cx,
            // exactly on a picture pixel.
            const double u = 2.0 * (fy - cy) + 1, v = 2.0 * (fx - cx) + 1;
            double sx = (v * k - u * s - 1) / 2, sy = (v * s + u * k - 1) / 2;
            if (centred) {
                // Integer division, so an odd difference drops its half: a 19 wide canvas in a 40
                // wide frame starts at column 10. A canvas larger than the frame gives a negative
                // start.
                sx += cx - (frame.width() - pic.width()) / 2;
                sy += cy - (frame.height() - pic.height()) / 2;
            }
            // Ties round to even, which decides the border pixels: -0.5 becomes 0 and is drawn,
            // while 29.5 in a picture 30 wide becomes 30 and is skipped.
            const int ix = int(std::nearbyint(sx)), iy = int(std::nearbyint(sy));
            if (ix < 0 || iy < 0 || ix >= pic.width() || iy >= pic.height())
                continue;
            const QRgb d = frame.pixel(fx, fy);
            int out[3];
            for (int c = 0; c < 3; ++c)
                out[c] = modelBlend(channel(d, c), modelSample(pic, ix, iy, sx - ix, sy - iy, c),
                                    modelSample(mask, ix, iy, sx - ix, sy - iy, c), effect, opacity);
            frame.setPixel(fx, fy, withChannels(out));
        }
}

// Repeats the image from the canvas's top-left corner and cuts the tiles at its right and lower
// edges. Gaps stay black; in a mask canvas black means alpha 0, so the frame shows through them.
// Both periods must be above 0 or the loops never end.
QImage tileCanvas(const QImage &img, int side, int periodX, int periodY)
{
    QImage canvas = filled(side, side, qRgb(0, 0, 0));
    for (int y = 0; y < side; y += periodY)
        for (int x = 0; x < side; x += periodX)
            for (int py = 0; py < img.height() && y + py < side; ++py)
                for (int px = 0; px < img.width() && x + px < side; ++px)
                    canvas.setPixel(x + px, y + py, img.pixel(px, py));
    return canvas;
}

// Compares colours without the top byte, which carries no colour in RGB32. The size assertion
// leaves only this helper, so the calling test goes on after it fails.
void expectSameImage(const QImage &got, const QImage &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    int differing = 0;
    QPoint first;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if ((got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) && differing++ == 0)
                first = QPoint(x, y);
    EXPECT_EQ(differing, 0) << what << ": first difference at " << first.x() << "," << first.y() << " got "
                            << std::hex << got.pixel(first) << " want " << want.pixel(first);
}

} // namespace

TEST(EffectColour, TableOfEffects)
{
    struct Case {
        int effect, s, d, want;
    };
    // Some rows pin the rounding. Multiply by 255 must return d itself (77 stays 77), which the
    // "multiply white" check further down depends on, while Exclusion of 255 with 255 gives 2 and
    // not 0.
    const Case cases[] = {
        {EffectNormal, 200, 10, 200},
        {EffectLinearDodge, 200, 100, 255},
        {EffectLinearDodge, 20, 30, 50},
        {EffectLinearBurn, 127, 128, 0},
        {EffectLinearBurn, 200, 100, 45},
        {EffectLinearBurn, 100, 100, 0},
        {EffectMultiply, 255, 77, 77},
        {EffectMultiply, 128, 128, 64},
        {EffectMultiply, 0, 200, 0},
        {EffectScreen, 128, 128, 192},
        {EffectScreen, 255, 3, 255},
        {EffectScreen, 0, 90, 90},
        {EffectLighten, 10, 200, 200},
        {EffectDarken, 10, 200, 10},
        {EffectExclusion, 255, 255, 2},
        {EffectExclusion, 128, 128, 128},
        {EffectExclusion, 0, 99, 99},
        {EffectDifference, 10, 200, 190},
        {EffectDifference, 200, 10, 190},
        {42, 200, 10, 200},
        {-1, 7, 10, 7}, // unknown effects act as Normal
    };
    for (const Case &c : cases)
        EXPECT_EQ(effectColour(c.effect, c.s, c.d), c.want)
            << "effect " << c.effect << " s " << c.s << " d " << c.d;
    // Every effect stays a byte for every input, so the blend never leaves 0..255.
    for (int e = 0; e < EffectCount; ++e)
        for (int s = 0; s < 256; ++s)
            for (int d = 0; d < 256; ++d) {
                const int v = effectColour(e, s, d);
                // An assertion rather than an expectation, so a broken effect stops at its first
                // bad triple instead of reporting up to 65536 of them.
                ASSERT_TRUE(v >= 0 && v <= 255) << e << " " << s << " " << d;
            }
}

TEST(EffectBlend, EdgeCasesOfTheArithmetic)
{
    const QImage white = filled(4, 4, qRgb(255, 255, 255));

    // "Normal" 255 over 0 with a white mask gives 254: the blend divides by 256.
    QImage frame = filled(8, 8, qRgb(0, 0, 0));
    EffectBlend(white, white, frame, EffectNormal, 255, 2, 2);
    EXPECT_EQ(frame.pixel(3, 3) & 0xFFFFFF, 0xFEFEFEu);
    EXPECT_EQ(frame.pixel(1, 1) & 0xFFFFFF, 0u); // outside the picture

    // "Multiply" with white leaves the frame exactly as it was.
    const QImage busy = randomImage(8, 8, 1);
    frame = busy;
    EffectBlend(white, white, frame, EffectMultiply, 255, 1, 3);
    expectSameImage(frame, busy, "multiply white");

    // Opacity lowers the mask: a soft edge of 100 vanishes at opacity 128...
    const QImage soft = filled(4, 4, qRgb(100, 100, 100));
    frame = busy;
    // 100 - (255 - 128) is -27, which has to stop at 0; a negative alpha would push the frame away
    // from the picture's colour.
    EffectBlend(white, soft, frame, EffectNormal, 128, 0, 0);
    expectSameImage(frame, busy, "soft edge at 128");
    // ...and a full mask at opacity 128 gives alpha 128: 0 + floor(128 * 255 / 256) = 127.
    frame = filled(8, 8, qRgb(0, 0, 0));
    EffectBlend(white, white, frame, EffectNormal, 128, 0, 0);
    EXPECT_EQ(frame.pixel(0, 0) & 0xFFFFFF, 0x7F7F7Fu);
    // Darkening floors towards minus infinity: 255 + floor(254 * -255 / 256) = 1.
    frame = filled(8, 8, qRgb(255, 255, 255));
    // 254 * -255 / 256 is -253.008, so cutting towards zero would give 2 instead of 1.
    EffectBlend(filled(4, 4, qRgb(0, 0, 0)), filled(4, 4, qRgb(254, 254, 254)), frame, EffectNormal, 255, 0,
                0);
    EXPECT_EQ(frame.pixel(0, 0) & 0xFFFFFF, 0x010101u);

    // Opacity 0 and out-of-range opacity: nothing, and no byte overflow.
    frame = busy;
    EffectBlend(white, white, frame, EffectNormal, 0, 0, 0);
    expectSameImage(frame, busy, "opacity 0");
    frame = filled(8, 8, qRgb(0, 0, 0));
    // Checked against a literal because the model does not limit opacity: it would compute alpha
    // 255 + 745 = 1000. The expected result is the one for opacity 255.
    EffectBlend(white, white, frame, EffectNormal, 1000, 0, 0);
    EXPECT_EQ(frame.pixel(0, 0) & 0xFFFFFF, 0xFEFEFEu);
}

TEST(EffectBlend, EveryEffectMatchesThePixelModelWithClipping)
{
    const QImage pic = randomImage(23, 17, 2);
    const QImage mask = randomImage(23, 17, 3); // per-channel mask
    const QImage base = randomImage(40, 30, 4);
    // In order: wholly inside, cut at the left and top, cut at the right and bottom, wholly
    // outside (columns -30 to -8), and a single row left at the bottom edge.
    const QPoint places[] = {{5, 4}, {-7, -3}, {30, 20}, {-30, 0}, {0, 29}};
    for (int effect = 0; effect < EffectCount; ++effect)
        for (int opacity : {255, 200, 1})
            for (QPoint at : places) {
                QImage got = base, want = base;
                EffectBlend(pic, mask, got, effect, opacity, at.x(), at.y());
                modelEffectBlend(pic, mask, want, effect, opacity, at.x(), at.y());
                expectSameImage(got, want, "effect blend");
            }
}

TEST(EffectBlend, OtherFrameFormatsKeepTheirFormat)
{
    const QImage pic = randomImage(6, 5, 5), mask = randomImage(6, 5, 6, true);
    QImage want = randomImage(12, 9, 7);
    // RGB888 holds the same 8 bits per channel, so both frames start from equal colours and the
    // model can work on the RGB32 one.
    QImage frame = want.convertToFormat(QImage::Format_RGB888);
    EffectBlend(pic, mask, frame, EffectScreen, 230, 3, 2);
    modelEffectBlend(pic, mask, want, EffectScreen, 230, 3, 2);
    EXPECT_EQ(frame.format(), QImage::Format_RGB888);
    expectSameImage(frame.convertToFormat(QImage::Format_RGB32), want, "RGB888 frame");
}

TEST(RotatedEffectBlend, MatchesThePixelModelOverTheWholeFrame)
{
    const QImage pic = randomImage(21, 13, 8);
    // Grey masks (from alpha channels) and masks with their own channels.
    const QImage masks[2] = {randomImage(21, 13, 9, true), randomImage(21, 13, 17)};
    const QImage base = randomImage(48, 40, 10);
    struct Case {
        bool centred;
        double angle;
        int cx, cy;
    };
    // The anchors include a frame corner (47, 0), a point outside the frame (-5, -5) and a pivot
    // away from the frame's middle (10, 35). Half a degree gives source positions that drift
    // slowly between pixels.
    const Case cases[] = {
        {false, 30, 20, 15},  {false, -45, 5, 30},  {false, 90, 47, 0},
        {false, 180, 10, 10}, {false, 333, -5, -5}, {true, 30, 24, 20},
        {true, -120, 24, 20}, {true, 45, 10, 35},   {false, 0.5, 3, 3},
    };
    for (const QImage &mask : masks)
        for (const Case &c : cases)
            for (int effect : {int(EffectNormal), int(EffectExclusion), int(EffectDifference)}) {
                QImage got = base, want = base;
                RotatedEffectBlend(pic, mask, got, effect, c.centred, c.angle, 220, c.cx, c.cy);
                modelRotated(pic, mask, want, effect, c.centred, c.angle, 220, c.cx, c.cy);
                expectSameImage(got, want, "rotated blend");
            }
}

TEST(RotatedEffectBlend, FlatAreasAndHardEdgesMatchTheModel)
{
    // Large single-colour blocks and a mask with hard steps: the sampler's
    // shortcut for four equal neighbours must give what the formula gives.
    QImage pic(30, 20, QImage::Format_RGB32), mask(30, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // Blocks of 7 x 5 pixels. The four weights add up to 1 even when some are negative, so
            // equal neighbours give their own value; only samples across a block edge are really
            // mixed.
            pic.setPixel(x, y, (x / 7 + y / 5) % 2 ? qRgb(250, 3, 128) : qRgb(0, 255, 77));
            const int m = x < 4 ? 0 : x < 25 ? 255 : 128;
            mask.setPixel(x, y, qRgb(m, m, m));
        }
    const QImage base = randomImage(64, 50, 18);
    for (double angle : {17.0, 90.0, -63.0, 200.0}) {
        QImage got = base, want = base;
        RotatedEffectBlend(pic, mask, got, EffectScreen, true, angle, 255, 32, 25);
        modelRotated(pic, mask, want, EffectScreen, true, angle, 255, 32, 25);
        expectSameImage(got, want, "flat areas");
    }
}

TEST(RotatedEffectBlend, GeometryOfTheTurn)
{
    // At angle 0 the anchored blend is the plain blend at (cx, cy).
    const QImage pic = randomImage(9, 7, 11), mask = randomImage(9, 7, 12);
    const QImage base = randomImage(30, 20, 13);
    QImage turned = base, plain = base;
    // At angle 0 the source positions are whole numbers and the weights are 0, so sampling returns
    // the picture's own pixels and the two results can be compared exactly.
    RotatedEffectBlend(pic, mask, turned, EffectLighten, false, 0, 255, 4, 6);
    EffectBlend(pic, mask, plain, EffectLighten, 255, 4, 6);
    expectSameImage(turned, plain, "angle 0");

    // A positive angle turns clockwise on screen: at 90 degrees the picture's
    // first row runs downwards from the anchor.
    QImage line = filled(5, 1, qRgb(255, 255, 255));
    QImage frame = filled(20, 20, qRgb(0, 0, 0));
    RotatedEffectBlend(line, line, frame, EffectNormal, false, 90, 255, 10, 5);
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (qRed(frame.pixel(x, y)) > 0) {
                ++lit;
                // Column 9, not 10, because the turn is about the corner of pixel (10, 5), not its
                // centre. At 90 degrees the source row is -(fx - 10) - 1, which is 0 only for fx =
                // 9; the source column is fy - 5, which gives rows 5 to 9.
                EXPECT_EQ(x, 9);
                EXPECT_TRUE(y >= 5 && y < 10) << y;
            }
    EXPECT_EQ(lit, 5);
}

TEST(TiledEffectBlend, EqualsTheBlendOfABuiltCanvas)
{
    const QImage pic = randomImage(7, 5, 14);
    const QImage mask = randomImage(7, 5, 15, true);
    const QImage base = randomImage(40, 26, 16);
    // The frame's diagonal, 47.7 rounded to 48, so the canvas still covers the frame when turned
    // about its middle.
    const int side = int(std::nearbyint(std::hypot(40.0, 26.0)));
    // With spacing 0 a sample at a tile's edge mixes in the next tile; with 3 it mixes in the
    // black gap.
    for (int spacing : {0, 3})
        for (double angle : {0.0, 45.0, -30.0, 90.0}) {
            const int px = 7 + spacing, py = 5 + spacing;
            const QImage canvas = tileCanvas(pic, side, px, py);
            const QImage canvasMask = tileCanvas(mask, side, px, py);
            QImage got = base, want = base;
            TiledEffectBlend(pic, mask, got, EffectMultiply, side, px, py, angle, 240);
            if (angle == 0)
                modelEffectBlend(canvas, canvasMask, want, EffectMultiply, 240, 40 / 2 - side / 2,
                                 26 / 2 - side / 2);
            else
                modelRotated(canvas, canvasMask, want, EffectMultiply, true, angle, 240, 20, 13);
            expectSameImage(got, want, "tiled");
        }
    // A canvas smaller than the frame shows its edges, where neighbours are
    // clamped rather than repeated; flat blocks take the sampler's shortcut.
    QImage blocks(6, 4, QImage::Format_RGB32), blockMask(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            blocks.setPixel(x, y, x < 3 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
            blockMask.setPixel(x, y, y < 2 ? qRgb(255, 255, 255) : qRgb(90, 90, 90));
        }
    for (double angle : {30.0, 90.0, 180.0}) {
        QImage got = base, want = base;
        // Side 19 is no multiple of the 6 x 4 tile, so the last column of tiles keeps one pixel
        // and the last row three.
        TiledEffectBlend(blocks, blockMask, got, EffectNormal, 19, 6, 4, angle, 255);
        modelRotated(tileCanvas(blocks, 19, 6, 4), tileCanvas(blockMask, 19, 6, 4), want, EffectNormal, true,
                     angle, 255, 20, 13);
        expectSameImage(got, want, "small canvas");
    }
    // Tiny tiles (repeated into blocks first) and large ones (blended one by one).
    struct Size {
        int w, h, spacing;
    };
    // The large tile has a period of 265 on a canvas of side 410 that starts at column -55, so its
    // gap at columns 205 to 209 and part of a second tile fall inside the frame.
    for (const Size &t : {Size{1, 1, 0}, Size{2, 3, 1}, Size{260, 258, 5}}) {
        const QImage tp = randomImage(t.w, t.h, 19), tm = randomImage(t.w, t.h, 20, true);
        const QImage frame = randomImage(300, 280, 21);
        const int d = int(std::nearbyint(std::hypot(300.0, 280.0)));
        const int px = t.w + t.spacing, py = t.h + t.spacing;
        QImage got = frame, want = frame;
        TiledEffectBlend(tp, tm, got, EffectDarken, d, px, py, 0, 255);
        modelEffectBlend(tileCanvas(tp, d, px, py), tileCanvas(tm, d, px, py), want, EffectDarken, 255,
                         150 - d / 2, 140 - d / 2);
        expectSameImage(got, want, "tile sizes");
    }
}
