// The effect chain: filters against slow reference versions written straight
// from their formulas, the edge cases of every effect, the order of the chain,
// the old-film stage with a scripted overlay, and the shipped overlay file.
#include "output/EffectFilters.h"
#include "output/EffectRandom.h"
#include "output/EffectRenderer.h"
#include "output/EffectThreads.h"
#include "output/OldFilmStage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

using namespace output;

namespace {

// The same size and seed give the same picture again, so a failure can be repeated.
QImage randomPicture(int w, int h, uint64_t seed)
{
    EffectRandom rng(seed);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(int(rng.below(256)), int(rng.below(256)), int(rng.below(256))));
    return img;
}

QImage solidPicture(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// A picture as plain channel numbers (blue, green, red), for the references.
struct Ref {
    // Pixels lie row by row, pixel (x, y) at index y * w + x, with channel 0 blue, 1 green and 2
    // red, as in the bytes of a QImage::Format_RGB32 picture on a little-endian machine.
    int w = 0, h = 0;
    std::vector<std::array<int, 3>> p;

    explicit Ref(const QImage &img) : w(img.width()), h(img.height()), p(size_t(w * h))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = img.pixel(x, y);
                p[size_t(y * w + x)] = {qBlue(c), qGreen(c), qRed(c)};
            }
    }
    // Coordinates outside the picture are moved to the nearest edge, so at(-3, 0) is the pixel in
    // column 0. The reference filters get their edge rule from this and need no bounds checks. It
    // returns a reference, so they also write through it.
    std::array<int, 3> &at(int x, int y)
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return p[size_t(y * w + x)];
    }
    QImage image() const
    {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto &c = p[size_t(y * w + x)];
                img.setPixel(x, y, qRgb(c[2], c[1], c[0]));
            }
        return img;
    }
};

int clampByte(int v) { return std::clamp(v, 0, 255); }

// In-place passes exactly as described: rows top to bottom, pixels left to
// right, reading the picture as the pass has already changed it.
QImage refBlur(const QImage &img, int n)
{
    Ref r(img);
    // One full pass for each distance from n down to 1, every pass working on the result of the
    // one before. Within a pass the row above is already blurred and the row below is not, so
    // neither the loop order nor the single buffer may change. In a 1 x 1 picture all four corners
    // are the pixel itself, and it keeps its value.
    for (int s = n; s >= 1; --s)
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                for (int c = 0; c < 3; ++c)
                    r.at(x, y)[c] = (r.at(x + s, y + s)[c] + r.at(x + s, y - s)[c] + r.at(x - s, y + s)[c]
                                     + r.at(x - s, y - s)[c])
                                    >> 2;
    return r.image();
}

// Twice the pixel minus the mean of its eight neighbours at distance n. A flat area of 100 stays
// as it is: (256 * 100 - 16 * 800) / 128 = 100. Negative results clamp to 0. The neighbours above
// and to the left have already been sharpened in this pass.
QImage refSharpen(const QImage &img, int n)
{
    Ref r(img);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int u = y - n, d = y + n, l = x - n, rt = x + n;
                const int s = r.at(l, u)[c] + r.at(l, y)[c] + r.at(l, d)[c] + r.at(x, u)[c] + r.at(x, d)[c]
                              + r.at(rt, u)[c] + r.at(rt, y)[c] + r.at(rt, d)[c];
                r.at(x, y)[c] = clampByte((256 * r.at(x, y)[c] - 16 * s) / 128);
            }
    return r.image();
}

// Averages each pixel with the inverse of its lower right neighbour in the untouched picture. The
// last two rows take their neighbour from column 1 of the last row, and the last two columns take
// it from the last column, one row down. The row rule is tested first and so wins in the corner.
QImage refEmboss(const QImage &img)
{
    Ref before(img);
    Ref r(img);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            for (int c = 0; c < 3; ++c) {
                int q;
                if (y >= r.h - 2)
                    q = before.at(1, r.h - 1)[c];
                else if (x >= r.w - 2)
                    q = before.at(r.w - 1, y + 1)[c];
                else
                    q = before.at(x + 1, y + 1)[c];
                r.at(x, y)[c] = ((255 - q) + r.at(x, y)[c]) >> 1;
            }
    return r.image();
}

// The amount a is the saturation setting plus 255, from 0 for grey to 510. For channels 0, 0 and
// 90 with a = 510 the mean k is 30 and ak is 59: the 90 becomes 30 - 59 + 179 = 150, and the zeros
// fall to -29 and clamp to 0.
QImage refSaturation(const QImage &img, int a)
{
    Ref r(img);
    for (auto &px : r.p) {
        const int k = (px[0] + px[1] + px[2]) / 3;
        const int ak = (a * k) >> 8;
        for (int c = 0; c < 3; ++c)
            px[c] = clampByte(k - ak + ((a * px[c]) >> 8));
    }
    return r.image();
}

// Fills each n x n block with one pixel of the untouched picture, taken n / 2 rounded up from the
// block's corner. With n = 3, columns 3 to 5 show column 5. Near the right and lower edge the
// sample is limited to the last pixel. n must be at least 1, since it is a divisor.
QImage refMosaic(const QImage &img, int n)
{
    Ref before(img);
    Ref r(img);
    const int off = n / 2 + n % 2;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const int x0 = x / n * n, y0 = y / n * n;
            r.at(x, y) = before.at(std::min(x0 + off, r.w - 1), std::min(y0 + off, r.h - 1));
        }
    return r.image();
}

// Pixels compared as colours (the X byte is not part of the picture).
void expectSamePicture(const QImage &actual, const QImage &expected, const std::string &what)
{
    // The sizes are compared first, so that pixel() below stays inside both pictures. A failed
    // ASSERT leaves just this helper: one bad pixel is reported per picture, and the calling test
    // goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(actual.pixel(x, y) & 0xFFFFFF, expected.pixel(x, y) & 0xFFFFFF)
                << what << " at " << x << "," << y;
}

// Settings with one effect set and the others at their defaults. The index is one of the Field
// values.
TEffectSettings only(int index, int value)
{
    TEffectSettings s;
    setEffectValue(s, index, value);
    return s;
}

// Positions as setEffectValue() and effectValue() count them, so the order here is part of the
// tests and must follow theirs.
enum Field {
    kMirror,
    kFlip,
    kBrightness,
    kContrast,
    kSaturation,
    kMosaic,
    kBlur,
    kSharpen,
    kEmboss,
    kNoise,
    kOldFilm
};

// An overlay that hands out scripted solid pictures and then reports the end.
class ScriptedOverlay final : public OldFilmOverlay {
public:
    // A broken overlay fails from its first picture, whatever greys it was given.
    explicit ScriptedOverlay(std::vector<int> greys, bool broken = false)
        : m_greys(std::move(greys)), m_broken(broken)
    {
    }

    bool decodeNext(QImage &picture) override
    {
        // Counted before any return, so failed attempts show up too. That lets a test notice a
        // caller that keeps asking a dead stream.
        ++*decodeCalls;
        if (watched)
            busySeen->insert(watched->EffectBusy());
        if (m_broken || m_next >= m_greys.size())
            return false;
        const int g = m_greys[m_next++];
        // At 4 x 3 the picture is smaller than the frames in the tests, so the stage has to resize
        // it.
        picture = solidPicture(4, 3, qRgb(g, g, g));
        return true;
    }
    // A broken stream fails to decode without reporting its end, so a caller cannot tell the two
    // apart by decodeNext() alone.
    bool atEnd() const override { return !m_broken && m_next >= m_greys.size(); }
    bool rewind() override
    {
        m_next = 0;
        return true;
    }

    const EffectRenderer *watched = nullptr; // its EffectBusy() is recorded per picture
    // Shared pointers, because the overlay itself is moved into a stage or renderer. A test copies
    // them beforehand and can still read the records afterwards.
    std::shared_ptr<int> decodeCalls = std::make_shared<int>(0);
    std::shared_ptr<std::set<bool>> busySeen = std::make_shared<std::set<bool>>();

private:
    std::vector<int> m_greys;
    size_t m_next = 0;
    bool m_broken;
};

class EffectsTest : public ::testing::Test {
protected:
    // Starts each test without an overlay; a test that needs one sets its own.
    void SetUp() override { effects.setOldFilmOverlay(nullptr); }

    // GoogleTest makes a new fixture for each test, so each one starts from the same seed.
    EffectRenderer effects{12345};
};

} // namespace

// --- settings -------------------------------------------------------------

TEST(EffectSettingsTest, FieldOrderRangesAndClamping)
{
    TEffectSettings s;
    EXPECT_TRUE(s.isZero());
    // 1000 lies above every maximum, so clamped() has to cut each field. It returns a copy, and s
    // keeps the raw values.
    for (int i = 0; i < EffectValueCount; ++i)
        setEffectValue(s, i, 1000);
    const TEffectSettings c = s.clamped();
    // Listed in the order of Field: mirror and flip up to 1, brightness, contrast and saturation
    // up to 255, mosaic up to 100, and so on to old film.
    const int maxima[] = {1, 1, 255, 255, 255, 100, 10, 10, 10, 255, 10};
    for (int i = 0; i < EffectValueCount; ++i) {
        EXPECT_EQ(effectValue(c, i), maxima[i]) << i;
        EXPECT_EQ(effectMaximum(i), maxima[i]) << i;
    }
    EXPECT_EQ(c.MirrorH, 1);
    EXPECT_EQ(c.OldFilm, 10);
    for (int i = 0; i < EffectValueCount; ++i)
        setEffectValue(s, i, -1000);
    // Brightness reaches as far below zero as above it, while mosaic has no negative side and
    // stops at 0.
    EXPECT_EQ(s.clamped().Brightness, -255);
    EXPECT_EQ(s.clamped().Mosaic, 0);
    EXPECT_FALSE(only(kNoise, 1).isZero());
}

// --- the edge cases, as one table ------------------------------------------

struct EdgeCase {
    // The expected picture is computed from the input when the case runs, so a case can describe a
    // rule instead of storing pixels.
    const char *name;
    TEffectSettings settings;
    QImage input;
    std::function<QImage(const QImage &)> expected;
};

TEST_F(EffectsTest, EdgeCasesOfEveryEffect)
{
    // Neither 11 nor 9 is a multiple of four, which leaves a remainder for filters that take
    // several pixels at once.
    const QImage varied = randomPicture(11, 9, 7);
    const QImage ten = randomPicture(10, 10, 8);
    const auto perChannel = [](const QImage &in, const std::function<int(int)> &f) {
        Ref r(in);
        for (auto &px : r.p)
            for (int &c : px)
                c = f(c);
        return r.image();
    };
    const std::vector<EdgeCase> cases = {
        {"all zero", {}, varied, [](const QImage &in) { return in; }},
        {"brightness -255 is black", only(kBrightness, -255), varied,
         [&](const QImage &in) { return perChannel(in, [](int c) { return c - ((c * 255) >> 8); }); }},
        {"brightness +255", only(kBrightness, 255), varied,
         [&](const QImage &in) {
             // Moves each channel towards 255 by 255/256 of the distance. Black becomes (255 *
             // 255) >> 8 = 254, not quite white.
             return perChannel(in, [](int c) { return clampByte(c + ((255 * (255 - c)) >> 8)); });
         }},
        {"contrast -255", only(kContrast, -255), varied,
         [&](const QImage &in) {
             return perChannel(in, [](int c) {
                 // Draws the values together around 128. For c = 28, d is 100 * -255 / 256 = -99
                 // and the result 127; for c = 228 it is 129. The division cuts towards zero,
                 // which a right shift of a negative number would not do.
                 const int d = (std::abs(128 - c) * -255) / 256;
                 return clampByte(c <= 126 ? c - d : c + d);
             });
         }},
        {"saturation -255 is the integer mean", only(kSaturation, -255), varied,
         [](const QImage &in) {
             Ref r(in);
             for (auto &px : r.p)
                 px[0] = px[1] = px[2] = (px[0] + px[1] + px[2]) / 3;
             return r.image();
         }},
        {"saturation +255", only(kSaturation, 255), varied,
         [](const QImage &in) { return refSaturation(in, 510); }},
        {"mosaic 1 shifts up and left", only(kMosaic, 1), varied,
         [](const QImage &in) {
             // A block size of 1 still gives an offset of 1, so each pixel shows its lower right
             // neighbour. at() repeats the last row and column at the edge.
             Ref before(in), r(in);
             for (int y = 0; y < r.h; ++y)
                 for (int x = 0; x < r.w; ++x)
                     r.at(x, y) = before.at(x + 1, y + 1);
             return r.image();
         }},
        {"mosaic 4 on ten pixels", only(kMosaic, 4), ten,
         [](const QImage &in) {
             // Blocks at 0, 4 and 8 (the last 2 wide), sampled 2 right and 2
             // down of the corner, limited to the picture: 2, 6 and 9.
             const int sample[10] = {2, 2, 2, 2, 6, 6, 6, 6, 9, 9};
             QImage out(in.size(), QImage::Format_RGB32);
             for (int y = 0; y < 10; ++y)
                 for (int x = 0; x < 10; ++x)
                     out.setPixel(x, y, in.pixel(sample[x], sample[y]));
             return out;
         }},
        {"mosaic 3 against its description", only(kMosaic, 3), varied,
         [](const QImage &in) { return refMosaic(in, 3); }},
        {"mosaic larger than the picture", only(kMosaic, 100), varied,
         [](const QImage &in) { return refMosaic(in, 100); }},
        {"noise 1 changes nothing", only(kNoise, 1), varied, [](const QImage &in) { return in; }},
        {"emboss of a flat picture is 127", only(kEmboss, 3), solidPicture(6, 5, qRgb(200, 10, 77)),
         [](const QImage &in) { return solidPicture(in.width(), in.height(), qRgb(127, 127, 127)); }},
        {"mirror", only(kMirror, 1), varied, [](const QImage &in) { return in.mirrored(true, false); }},
        {"flip", only(kFlip, 1), varied, [](const QImage &in) { return in.mirrored(false, true); }},
    };
    for (const EdgeCase &c : cases) {
        // ApplyEffects() writes into the frame when its second argument is true, so it works on a
        // copy and the expected picture is made from the untouched input.
        QImage frame = c.input.copy();
        effects.ApplyEffects(frame, true, c.settings);
        expectSamePicture(frame, c.expected(c.input), c.name);
    }
}

TEST(EffectTablesTest, BrightnessAndContrast)
{
    const ChannelTable dark = brightnessTable(-255);
    // The full dark setting leaves 1 for inputs from 1 up, for example 255 - ((255 * 255) >> 8) =
    // 1, and 0 for input 0.
    for (int i = 0; i < 256; ++i)
        EXPECT_LE(dark[size_t(i)], 1) << i;
    const ChannelTable light = brightnessTable(255);
    EXPECT_EQ(light[0], 254);
    EXPECT_EQ(light[255], 255);

    const ChannelTable flat = contrastTable(-255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(flat[size_t(i)], 127) << i;
        EXPECT_LE(flat[size_t(i)], 129) << i;
    }
    const ChannelTable steep = contrastTable(255);
    EXPECT_EQ(steep[128], 128);
    EXPECT_EQ(steep[100], 73);  // 100 - (28 * 255) div 256
    EXPECT_EQ(steep[60], 0);    // clamps
    EXPECT_EQ(steep[200], 255); // clamps
    EXPECT_EQ(steep[127], 127); // |128 - 127| * 255 div 256 = 0

    // The pictures follow their tables for every byte value, alone and
    // brightness-then-contrast in one pass (a ramp wide enough for the
    // four-pixel steps and a rest).
    QImage ramp(259, 1, QImage::Format_RGB32);
    // 259 pixels are 64 groups of four and a rest of three. Red counts up and green counts down,
    // and blue steps by 7, which also reaches all 256 values because 7 is odd.
    for (int x = 0; x < 259; ++x)
        ramp.setPixel(x, 0, qRgb(x % 256, 255 - x % 256, (x * 7) % 256));
    for (int v : {-255, -128, -1, 1, 77, 200, 255}) {
        // The second contrast is -v / 2, so the combined pass gets settings of opposite sign: v =
        // 77 pairs with -38, and v = 1 with 0.
        const ChannelTable bt = brightnessTable(v), ct = contrastTable(v), ct2 = contrastTable(-v / 2);
        const auto viaTable = [&](const std::function<int(int)> &f) {
            QImage out = ramp.copy();
            for (int x = 0; x < 259; ++x) {
                const QRgb c = ramp.pixel(x, 0);
                out.setPixel(x, 0, qRgb(f(qRed(c)), f(qGreen(c)), f(qBlue(c))));
            }
            return out;
        };
        QImage b = ramp.copy(), c = ramp.copy(), bc = ramp.copy();
        brightnessPicture(b, v);
        contrastPicture(c, v);
        brightnessContrastPicture(bc, v, -v / 2);
        const std::string at = std::to_string(v);
        expectSamePicture(b, viaTable([&](int i) { return bt[size_t(i)]; }), "brightness " + at);
        expectSamePicture(c, viaTable([&](int i) { return ct[size_t(i)]; }), "contrast " + at);
        // Brightness is looked up first and its result goes through the contrast table. The other
        // way round gives different values wherever one of the steps clamps.
        expectSamePicture(bc, viaTable([&](int i) { return ct2[bt[size_t(i)]]; }), "both " + at);
    }
}

// --- the neighbourhood filters against their in-place descriptions -----------

TEST(EffectFiltersTest, NeighbourhoodFiltersMatchTheirDescriptions)
{
    // Odd sizes and pictures narrower than the distances reach every edge rule.
    const std::vector<QSize> sizes = {{13, 9}, {3, 17}, {1, 1}, {2, 2}, {1, 6}, {25, 2}};
    // In the 1 x 1 picture all neighbours fall on the pixel itself. The distance 10 is wider than
    // several of these pictures, so both sides of the edge rule meet in one pixel.
    for (const QSize &size : sizes) {
        const QImage in =
            randomPicture(size.width(), size.height(), uint64_t(size.width() * 100 + size.height()));
        const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height());
        for (int n : {1, 2, 3, 10}) {
            QImage blurred = in.copy();
            blurPicture(blurred, n);
            expectSamePicture(blurred, refBlur(in, n), "blur " + std::to_string(n) + " " + at);
            QImage sharp = in.copy();
            sharpenPicture(sharp, n);
            expectSamePicture(sharp, refSharpen(in, n), "sharpen " + std::to_string(n) + " " + at);
        }
        QImage embossed = in.copy();
        embossPicture(embossed);
        expectSamePicture(embossed, refEmboss(in), "emboss " + at);
        // 0 leaves the grey mean, 255 is the neutral setting and 510 is the strongest.
        for (int a : {0, 100, 255, 510}) {
            QImage sat = in.copy();
            saturationPicture(sat, a);
            expectSamePicture(sat, refSaturation(in, a), "saturation " + std::to_string(a) + " " + at);
        }
    }
}

TEST(EffectFiltersTest, RowPaddingAndTheFourthByteAreLeftAlone)
{
    // A picture over foreign memory with a wider stride than its rows, as a
    // decoder hands it out; the padding must survive every filter.
    const int w = 5, h = 4, stride = 32;
    // A row uses 5 * 4 = 20 of its 32 bytes. The other 12 keep the marker 0xAB, so a filter that
    // writes past a row is noticed.
    std::vector<uchar> memory(size_t(stride * h), 0xAB);
    QImage frame(memory.data(), w, h, stride, QImage::Format_RGB32);
    const QImage source = randomPicture(w, h, 3);
    // Copied row by row because the two pictures have different strides. This also brings in the
    // fourth bytes of the source, which qRgb() set to 0xFF.
    for (int y = 0; y < h; ++y)
        std::memcpy(frame.scanLine(y), source.constScanLine(y), size_t(w) * 4);
    TEffectSettings all{0, 0, 40, 50, 60, 2, 2, 2, 1, 30, 0};
    EffectRenderer effects(9);
    effects.ApplyEffects(frame, true, all);
    EXPECT_EQ(frame.constBits(), memory.data()); // written in place
    for (int y = 0; y < h; ++y) {
        for (int x = w * 4; x < stride; ++x)
            EXPECT_EQ(memory[size_t(y * stride + x)], 0xAB) << "padding row " << y;
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(memory[size_t(y * stride + x * 4 + 3)], 0xFF) << "X byte";
    }
}

// --- every filter, at any size, on one thread and on several ---------------

namespace {

// Brightness and contrast straight from their formulas.
int refBrightness(int i, int v)
{
    // Darkening takes away a share of the value, and brightening adds a share of the distance to
    // 255. For example 200 with v = -40 loses 8000 >> 8 = 31 and gives 169, and 100 with v = 60
    // gains 9300 >> 8 = 36 and gives 136.
    return v <= 0 ? clampByte(i - int((unsigned(i) * unsigned(-v)) >> 8))
                  : clampByte(i + int((unsigned(v) * unsigned(255 - i)) >> 8));
}

// Values up to 126 move down and the rest move up, by their distance from 128 times v / 256. With
// v = 60, 60 becomes 45 and 200 becomes 216. A negative v makes d negative and pulls both sides
// inwards.
int refContrast(int i, int v)
{
    const int d = (std::abs(128 - i) * v) / 256;
    return clampByte(i <= 126 ? i - d : i + d);
}

QImage perChannelRef(const QImage &in, const std::function<int(int)> &f)
{
    Ref r(in);
    for (auto &px : r.p)
        for (int &c : px)
            c = f(c);
    return r.image();
}

// A filter under test beside its slow reference. run works in place on the frame, while expected
// builds a new picture from the untouched input.
struct FilterCase {
    std::string name;
    std::function<void(QImage &)> run;
    std::function<QImage(const QImage &)> expected;
    bool movesPixels = false; // the fourth byte goes with its pixel, else it stays in place
};

// For a big picture the value lists shrink to one or two entries, because the references go pixel
// by pixel and would take long over the full lists.
std::vector<FilterCase> filterCases(bool big)
{
    std::vector<FilterCase> cases = {
        {"mirror", mirrorPicture, [](const QImage &in) { return in.mirrored(true, false); }, true},
        {"flip", flipPicture, [](const QImage &in) { return in.mirrored(false, true); }, true},
        {"emboss", embossPicture, refEmboss},
    };
    // Marks a case as moving pixels by comparing the name with "mosaic". Another filter that moves
    // whole pixels has to be added to that test, or the fourth-byte check will fail for it.
    const auto add = [&](const std::string &name, int v, std::function<void(QImage &)> run,
                         std::function<QImage(const QImage &)> expected) {
        cases.push_back(
            {name + " " + std::to_string(v), std::move(run), std::move(expected), name == "mosaic"});
    };
    for (int v : big ? std::vector<int>{-90, 200} : std::vector<int>{-255, -40, 1, 60, 255}) {
        add(
            "brightness", v, [v](QImage &p) { brightnessPicture(p, v); },
            [v](const QImage &in) { return perChannelRef(in, [v](int c) { return refBrightness(c, v); }); });
        add(
            "contrast", v, [v](QImage &p) { contrastPicture(p, v); },
            [v](const QImage &in) { return perChannelRef(in, [v](int c) { return refContrast(c, v); }); });
        // The contrast 100 - v runs from 355 at v = -255 down to -155 at v = 255. The first is
        // beyond what the settings allow, so the combined filter is also tried outside that range.
        add(
            "brightness and contrast", v, [v](QImage &p) { brightnessContrastPicture(p, v, 100 - v); },
            [v](const QImage &in) {
                return perChannelRef(in, [v](int c) { return refContrast(refBrightness(c, v), 100 - v); });
            });
    }
    for (int a : big ? std::vector<int>{130} : std::vector<int>{0, 130, 255, 510})
        add(
            "saturation", a, [a](QImage &p) { saturationPicture(p, a); },
            [a](const QImage &in) { return refSaturation(in, a); });
    for (int a : big ? std::vector<int>{300} : std::vector<int>{0, 300, 510}) {
        // Derived from the amount so that tone and saturation vary together: a = 0 gives
        // brightness -80 and contrast 60, a = 300 gives 20 and -15, and a = 510 gives 90 and -67.
        const int b = a / 3 - 80, c = 60 - a / 4;
        add(
            "brightness, contrast and saturation", a, [=](QImage &p) { toneSaturationPicture(p, b, c, a); },
            [=](const QImage &in) {
                // Read from the inside out: brightness, then contrast, then saturation. Each step
                // rounds and clamps, so the order shows in the result.
                return refSaturation(
                    perChannelRef(in, [=](int v) { return refContrast(refBrightness(v, b), c); }), a);
            });
    }
    for (int n : big ? std::vector<int>{4} : std::vector<int>{1, 2, 4, 10})
        add(
            "mosaic", n, [n](QImage &p) { mosaicPicture(p, n); },
            [n](const QImage &in) { return refMosaic(in, n); });
    for (int n : big ? std::vector<int>{3} : std::vector<int>{1, 2, 3, 10})
        add(
            "blur", n, [n](QImage &p) { blurPicture(p, n); },
            [n](const QImage &in) { return refBlur(in, n); });
    for (int n : big ? std::vector<int>{2, 5} : std::vector<int>{1, 2, 3, 4, 5, 10})
        add(
            "sharpen", n, [n](QImage &p) { sharpenPicture(p, n); },
            [n](const QImage &in) { return refSharpen(in, n); });
    return cases;
}

struct PictureShape {
    int w, h;
    int padding; // bytes after each row
};

// The parameter is the number of threads the filters are told to use.
class EffectThreadsTest : public ::testing::TestWithParam<int> {
protected:
    // The thread count is set through a free function and not through a renderer, so without this
    // reset it would carry over into later tests.
    void TearDown() override { setEffectThreads(0); }
};

} // namespace

TEST_P(EffectThreadsTest, EveryFilterMatchesItsDescription)
{
    // Threads are forced even for the tiny pictures; the widths past 64
    // split rows into several column chunks for the in-place filters.
    setEffectThreads(GetParam());
    const std::vector<PictureShape> shapes = {{1, 1, 0},   {2, 3, 0},      {3, 2, 0},   {7, 5, 0},
                                              {13, 9, 12}, {1, 40, 4},     {67, 41, 0}, {201, 33, 36},
                                              {300, 3, 0}, {1920, 1080, 0}};
    for (const PictureShape &shape : shapes) {
        // Of these shapes just the 1920 x 1080 one is above the limit.
        const bool big = shape.w * shape.h > 100000;
        const QImage in = randomPicture(shape.w, shape.h, uint64_t(shape.w * 1000 + shape.h));
        // The paddings are multiples of four, because QImage wants the rows of foreign memory
        // aligned to 32 bits.
        const int stride = shape.w * 4 + shape.padding;
        std::vector<uchar> memory(size_t(stride) * size_t(shape.h));
        for (const FilterCase &c : filterCases(big)) {
            const std::string what = c.name + " on " + std::to_string(shape.w) + "x" + std::to_string(shape.h)
                                     + " stride " + std::to_string(stride);
            // The filters work in place, so the whole buffer is set up again for each one: marker
            // bytes first, then the picture, then the fourth bytes.
            std::fill(memory.begin(), memory.end(), uchar(0xAB));
            QImage frame(memory.data(), shape.w, shape.h, stride, QImage::Format_RGB32);
            for (int y = 0; y < shape.h; ++y)
                std::memcpy(frame.scanLine(y), in.constScanLine(y), size_t(shape.w) * 4);
            // Fourth bytes that differ from pixel to pixel.
            const auto fourth = [&](int x, int y) { return uchar(x * 37 + y * 11); };
            // Has to come after the rows are copied, because the copy also overwrites the fourth
            // bytes. The values wrap at 256, and neighbours in a row differ by 37.
            for (int y = 0; y < shape.h; ++y)
                for (int x = 0; x < shape.w; ++x)
                    memory[size_t(y * stride + x * 4 + 3)] = fourth(x, y);
            c.run(frame);
            // Skipped for mirror, flip and mosaic, which carry the fourth byte along with its
            // pixel. The other filters must leave it in place.
            for (int y = 0; y < shape.h && !c.movesPixels; ++y)
                for (int x = 0; x < shape.w; ++x)
                    ASSERT_EQ(memory[size_t(y * stride + x * 4 + 3)], fourth(x, y)) << what << " fourth byte";
            // The filter must have written into the given memory. If QImage had detached to a
            // buffer of its own, the checks on memory would say nothing about the result.
            ASSERT_EQ(frame.constBits(), memory.data()) << what;
            expectSamePicture(frame, c.expected(in), what);
            for (int y = 0; y < shape.h; ++y)
                for (int x = shape.w * 4; x < stride; ++x)
                    ASSERT_EQ(memory[size_t(y * stride + x)], 0xAB) << what << " padding of row " << y;
        }
    }
}

TEST_P(EffectThreadsTest, NoiseFollowsTheSeedWhateverTheThreads)
{
    // The same seed gives the same picture with one thread and with several,
    // every row gets noise of its own, and the values stay in
    // c + [0, v) - v shr 1 with every value of that range drawn.
    const QImage grey = solidPicture(203, 61, qRgb(128, 128, 128));
    // From the grey 128 even the widest spread, -127 to 127 for v = 255, ends between 1 and 255.
    // Nothing clamps, so the drawn number can be worked back from the pixel below.
    for (int v : {2, 7, 30, 255}) {
        const std::string at = "noise " + std::to_string(v);
        // One thread gives the yardstick. Both generators start from 99, so a difference can come
        // from nothing but the split of the work.
        setEffectThreads(1);
        QImage one = grey.copy();
        EffectRandom a(99);
        noisePicture(one, v, a);
        setEffectThreads(GetParam());
        QImage many = grey.copy();
        EffectRandom b(99);
        noisePicture(many, v, b);
        expectSamePicture(many, one, at);
        // Noise must take the same amount from the generator however many threads run, or the
        // frames after this one would differ.
        EXPECT_EQ(a.next(), b.next()) << at << ": the generator moves on alike";

        std::vector<int> seen(size_t(v), 0);
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                const QRgb p = one.pixel(x, y);
                for (int c : {qRed(p), qGreen(p), qBlue(p)}) {
                    // Undoes the offset of the noise: with v = 7, a channel of 125 means that 0
                    // was drawn and 131 means 6.
                    const int drawn = c - 128 + (v >> 1);
                    ASSERT_GE(drawn, 0) << at;
                    ASSERT_LT(drawn, v) << at;
                    ++seen[size_t(drawn)];
                }
            }
        }
        // 203 * 61 pixels with 3 channels make 37149 draws. For v = 255 that is about 146 per
        // value, with some 73 allowed either way, so a value that is not drawn at all fails. The
        // allowance is about six standard deviations.
        const double expected = 203.0 * 61 * 3 / v;
        for (int i = 0; i < v; ++i)
            EXPECT_NEAR(seen[size_t(i)], expected, 6 * std::sqrt(expected) + 1) << at << " value " << i;
        EXPECT_NE(std::memcmp(one.constScanLine(0), one.constScanLine(1), size_t(one.width()) * 4), 0) << at;
    }
}

namespace {

// An overlay that hands out the same picture for ever.
class StillOverlay final : public OldFilmOverlay {
public:
    explicit StillOverlay(QImage picture) : m_picture(std::move(picture)) {}
    bool decodeNext(QImage &picture) override
    {
        // Hands out a QImage that shares its pixels with m_picture; a write to either one detaches
        // it.
        picture = m_picture;
        return true;
    }
    bool atEnd() const override { return false; }
    bool rewind() override { return true; }

private:
    QImage m_picture;
};

// The old-film stage step by step: lines drawn in list order (a dead line
// replaced at the end of the list), w x h grain picks drawn as column, then
// row and channel for a scratched column, each copying a byte of the clean
// frame, and the multiply with the resized overlay as first g := g r div 255,
// then r + floor(255 (g - r) / 256).
QImage refOldFilm(const QImage &clean, std::vector<TOLDLine> lines, const QImage &overlay, EffectRandom &rng)
{
    // The lines come in by value, so this works out the result without touching the list of the
    // stage. The generator is a reference and moves on exactly as the stage's own must.
    const int w = clean.width(), h = clean.height();
    QImage g = clean.copy();
    const size_t n = lines.size();
    std::set<int> scratched;
    // Erasing a dead line moves the next one into its place, and k then steps past it, so that
    // line is not drawn in this frame. With lines A, B, C and A dying, the list becomes B, C, new:
    // C and the new line are drawn and B waits.
    for (size_t k = 0; k < n && k < lines.size(); ++k) {
        // Noted before drawing, because Draw() moves the line on.
        scratched.insert(lines[k].column());
        lines[k].Draw(g);
        if (lines[k].Dead) {
            lines.erase(lines.begin() + qsizetype(k));
            lines.push_back(newScratchLine(w, rng));
        }
    }
    // As many picks as there are pixels. The column is drawn for every pick, the row and channel
    // just for a scratched column. This pattern decides how many numbers are used up, so a
    // shortcut here would put the generators out of step.
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
        const int col = int(rng.below(uint32_t(w)));
        if (!scratched.count(col))
            continue;
        const int y = int(rng.below(uint32_t(h)));
        const int channel = int(rng.below(3));
        // Puts back a single colour byte. The channel runs from 0 to 2, so the fourth byte is left
        // out.
        g.scanLine(y)[col * 4 + channel] = clean.constScanLine(y)[col * 4 + channel];
    }
    if (overlay.isNull())
        return g;
    Ref gr(g), rr(resizeBilinear(overlay, w, h));
    for (size_t i = 0; i < gr.p.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int r = rr.p[i][c];
            const int product = gr.p[i][c] * r / 255;
            // floor rounds negative numbers down where an integer division would cut towards zero.
            // For g = 128 and r = 200 the product is 100, and 255 * -100 / 256 = -99.6 goes to
            // -100, which gives 100 and not 101.
            gr.p[i][c] = r + int(std::floor(255.0 * (product - r) / 256.0));
        }
    return gr.image();
}

} // namespace

TEST_P(EffectThreadsTest, OldFilmStageFollowsItsSteps)
{
    setEffectThreads(GetParam());
    const QImage overlay = randomPicture(32, 24, 5);
    // The 1 x 1 picture forces all lines and picks onto one column, while 640 x 360 gives the
    // threads real work to share.
    for (const QSize size : {QSize(1, 1), QSize(7, 5), QSize(201, 33), QSize(640, 360)}) {
        for (int count : {1, 4, 10}) {
            for (bool withOverlay : {true, false}) {
                const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height())
                                         + " lines " + std::to_string(count)
                                         + (withOverlay ? " overlay" : " no overlay");
                OldFilmStage stage;
                stage.setOverlay(withOverlay ? std::make_unique<StillOverlay>(overlay) : nullptr);
                EffectRandom rng(uint64_t(count * 31 + size.width()));
                stage.rebuildLines(count, size.width(), rng);
                // Some lines near their end, so lines die and are replaced.
                for (size_t k = 0; k < stage.ScratchLines.size(); k += 2)
                    stage.ScratchLines[k].Life = 1;
                const QImage clean = randomPicture(size.width(), size.height(), uint64_t(count));
                for (int frame = 0; frame < 3; ++frame) {
                    // A copy of the generator taken before the stage runs, so that the reference
                    // and the stage draw the same numbers.
                    EffectRandom expectedRng = rng;
                    // Has to be worked out before apply(), which moves, ages and replaces the
                    // lines in the list it reads.
                    const QImage expected =
                        refOldFilm(clean, stage.ScratchLines, withOverlay ? overlay : QImage(), expectedRng);
                    QImage picture = clean.copy();
                    stage.apply(picture, count, rng);
                    expectSamePicture(picture, expected, what + " frame " + std::to_string(frame));
                    // Equal next numbers show that both sides took the same amount, even where the
                    // pictures would not reveal it.
                    EXPECT_EQ(rng.next(), expectedRng.next()) << what;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, EffectThreadsTest, ::testing::Values(1, 2, 5));

// --- the chain ---------------------------------------------------------------

TEST_F(EffectsTest, ChainRunsInItsOrder)
{
    const QImage in = randomPicture(9, 8, 21);
    TEffectSettings s;
    s.MirrorH = 1;
    s.FlipV = 1;
    s.Brightness = 30;
    s.Contrast = -70;
    s.Saturation = 90;
    s.Mosaic = 2;
    s.Blur = 1;
    s.Sharpen = 1;
    s.Emboss = 1;
    QImage frame = in.copy();
    effects.ApplyEffects(frame, true, s);

    // The expected picture goes through the steps one at a time. Several of them do not commute,
    // so a swapped pair in the chain would show up as a different picture.
    QImage expected = in.mirrored(true, true);
    brightnessPicture(expected, 30);
    contrastPicture(expected, -70);
    // The setting 90 becomes the amount 90 + 255 = 345 that the saturation formula works with.
    expected = refSaturation(expected, 90 + 255);
    expected = refMosaic(expected, 2);
    expected = refBlur(expected, 1);
    expected = refSharpen(expected, 1);
    expected = refEmboss(expected);
    expectSamePicture(frame, expected, "chain");
}

TEST_F(EffectsTest, AllZeroLeavesTheFrameUntouched)
{
    QImage frame = randomPicture(8, 6, 5);
    const QImage shared = frame; // a second reference: any write would detach
    effects.ApplyEffects(frame, true, {});
    EXPECT_EQ(frame.constBits(), shared.constBits());
    EXPECT_FALSE(effects.EffectBusy());
}

TEST_F(EffectsTest, PreviewKeepsTheFrame)
{
    const QImage in = randomPicture(8, 6, 6);
    QImage frame = in.copy();
    TEffectSettings s;
    s.Brightness = -255;
    // With false as the second argument the result goes to previewImage() and the frame must stay
    // as it was.
    effects.ApplyEffects(frame, false, s);
    expectSamePicture(frame, in, "frame after preview");
    const QImage preview = effects.previewImage();
    ASSERT_EQ(preview.size(), in.size());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_LE(qRed(preview.pixel(x, y)), 1);

    // With all values 0 the preview shows the frame as it is.
    effects.ApplyEffects(frame, false, {});
    expectSamePicture(effects.previewImage(), in, "preview with no effect");

    // Another pixel format is taken too.
    QImage rgb = in.convertToFormat(QImage::Format_RGB888);
    // The result has to end up in the caller's frame, whatever format the filters work in. The
    // comparison reads colours with pixel(), so it does not depend on the format.
    effects.ApplyEffects(rgb, true, only(kMirror, 1));
    expectSamePicture(rgb, in.mirrored(true, false), "RGB888 frame");
}

TEST_F(EffectsTest, NoiseIsSeededAndStaysInItsSpread)
{
    const QImage grey = solidPicture(64, 32, qRgb(128, 128, 128));
    QImage a = grey.copy(), b = grey.copy(), c = grey.copy();
    // Seeding again starts the noise from the beginning. Without it b would continue the sequence
    // and differ from a.
    effects.seed(1);
    effects.ApplyEffects(a, true, only(kNoise, 255));
    effects.seed(1);
    effects.ApplyEffects(b, true, only(kNoise, 255));
    effects.seed(2);
    effects.ApplyEffects(c, true, only(kNoise, 255));
    expectSamePicture(a, b, "same seed");
    EXPECT_NE(a, c);

    // Over 64 * 32 * 3 = 6144 draws both ends of the spread have to turn up, not merely stay
    // within it.
    int lowest = 0, highest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int v : {qRed(a.pixel(x, y)), qGreen(a.pixel(x, y)), qBlue(a.pixel(x, y))}) {
                lowest = std::min(lowest, v - 128);
                highest = std::max(highest, v - 128);
            }
    EXPECT_EQ(lowest, -127); // random[0, 255) - 127
    EXPECT_EQ(highest, 127);
}

TEST(EffectRandomTest, BelowIsInRangeAndEven)
{
    EffectRandom rng(77);
    std::array<int, 7> counts{};
    for (int i = 0; i < 70000; ++i) {
        const uint32_t v = rng.below(7);
        ASSERT_LT(v, 7u);
        ++counts[v];
    }
    // 70000 draws over 7 values make 10000 each. The standard deviation is about 93, so 500 leaves
    // more than five of them.
    for (int c : counts)
        EXPECT_NEAR(c, 10000, 500);
    // below(1) has a single possible result, and below(0), an empty range, must return 0 as well.
    EXPECT_EQ(rng.below(1), 0u);
    EXPECT_EQ(rng.below(0), 0u);
}

// --- scratch lines ---------------------------------------------------------

TEST(OldLineTest, DrawPaintsOneColumnAndAges)
{
    QImage img = solidPicture(6, 4, qRgb(255, 255, 255));
    // Starts in column 2, moves half a column per frame and lives for two draws.
    TOLDLine line(2, 0xFF000000u, 0.5, 2);
    line.Draw(img); // column 2, then X = 2.5
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(img.pixel(x, y) & 0xFFFFFF, x == 2 ? 0u : 0xFFFFFFu) << x << "," << y;
    EXPECT_DOUBLE_EQ(line.X, 2.5);
    EXPECT_FALSE(line.Dead);
    EXPECT_EQ(line.column(), 2); // half to even
    line.Draw(img);
    // The second draw takes Life from 1 to 0 and marks the line dead. It still moves on, to X = 3.
    EXPECT_TRUE(line.Dead);
    EXPECT_EQ(line.Life, 0);
    EXPECT_EQ(line.column(), 3);

    // A picture 6 wide ends at column 5, so the line starts just outside. It must paint nothing
    // there, yet still move by its speed of -1 into the picture.
    TOLDLine outside(6, 0xFF000000u, -1.0, 5);
    QImage clean = solidPicture(6, 4, qRgb(255, 255, 255));
    outside.Draw(clean); // column 6 lies beyond the picture
    EXPECT_EQ(clean, solidPicture(6, 4, qRgb(255, 255, 255)));
    EXPECT_EQ(outside.column(), 5);
}

TEST(OldLineTest, FreshLinesCoverTheirRanges)
{
    EffectRandom rng(5);
    std::set<int> speeds, xs;
    int minLife = 1000, maxLife = 0;
    for (int i = 0; i < 3000; ++i) {
        const TOLDLine l = newScratchLine(20, rng);
        xs.insert(int(l.X));
        // Speeds come in steps of 0.2 from -1.0 to 0.8; times 5 they are whole numbers that a set
        // can compare.
        speeds.insert(int(std::lround(l.Speed * 5)));
        minLife = std::min(minLife, l.Life);
        maxLife = std::max(maxLife, l.Life);
        EXPECT_EQ(l.Color & 0xFFFFFF, 0u);
        EXPECT_FALSE(l.Dead);
    }
    // 3000 lines are enough for all 20 columns and for both ends of the life range, 10 and 99, to
    // turn up.
    EXPECT_EQ(xs.size(), 20u);
    EXPECT_EQ(*xs.begin(), 0);
    EXPECT_EQ(*xs.rbegin(), 19);
    EXPECT_EQ(speeds, (std::set<int>{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(minLife, 10);
    EXPECT_EQ(maxLife, 99);
}

// --- the old-film stage ------------------------------------------------------

TEST(OldFilmStageTest, ScanSkipsTheLineThatMovesUpAndKeepsTheCount)
{
    OldFilmStage stage;
    stage.setOverlay(nullptr);
    EffectRandom rng(3);
    const int w = 40, h = 300;
    QImage img = solidPicture(w, h, qRgb(200, 150, 100));
    // The first line has one draw left and dies in this frame. The count passed to apply() below
    // equals the length of this list, and the checks after it expect these lines to have been
    // kept.
    stage.ScratchLines = {TOLDLine(1, 0xFF000000u, 0, 1), TOLDLine(3, 0xFF000000u, 0, 5),
                          TOLDLine(5, 0xFF000000u, 0, 5)};
    stage.apply(img, 3, rng);

    ASSERT_EQ(stage.ScratchLines.size(), 3u);
    // The second line moved up into the dead line's place and waits a frame.
    EXPECT_DOUBLE_EQ(stage.ScratchLines[0].X, 3);
    EXPECT_EQ(stage.ScratchLines[0].Life, 5);
    // This line was the third and has been drawn once, so its life fell from 5 to 4.
    EXPECT_EQ(stage.ScratchLines[1].Life, 4);
    // The fresh line at the end was drawn once already.
    EXPECT_LT(stage.ScratchLines[2].Life, 99);

    // Counts scratched bytes of a column, up to 3 * 300 = 900. None of the clean channels is 0, so
    // a zero byte can come from nothing but a black line.
    const auto blackBytes = [&](int col) {
        int n = 0;
        for (int y = 0; y < h; ++y) {
            const QRgb c = img.pixel(col, y);
            n += (qBlue(c) == 0) + (qGreen(c) == 0) + (qRed(c) == 0);
            // Each byte is either scratched or the clean one back.
            EXPECT_TRUE(qBlue(c) == 0 || qBlue(c) == 100);
            EXPECT_TRUE(qGreen(c) == 0 || qGreen(c) == 150);
            EXPECT_TRUE(qRed(c) == 0 || qRed(c) == 200);
        }
        return n;
    };
    // The line in column 3 was passed over. The place of the fresh line depends on the seed, so
    // another seed could put it here and upset this check.
    EXPECT_EQ(blackBytes(3), 0);
    // Grain restores about 1 - e^(-1/3) = 28% of a scratched column.
    for (int col : {1, 5}) {
        const double restored = 1.0 - blackBytes(col) / double(3 * h);
        EXPECT_GT(restored, 0.18) << col;
        EXPECT_LT(restored, 0.40) << col;
    }
}

TEST(OldFilmStageTest, OverlayAdvancesTwoPicturesAndLoops)
{
    OldFilmStage stage;
    // Each frame takes two pictures and shows the second: 10 and 20 give 20, then 30 and 40 give
    // 40. The third frame takes 50, starts over and shows 10. Five is odd, so the next round shows
    // the pictures the first one skipped.
    auto overlay = std::make_unique<ScriptedOverlay>(std::vector<int>{10, 20, 30, 40, 50});
    auto calls = overlay->decodeCalls;
    stage.setOverlay(std::move(overlay));
    EffectRandom rng(1);
    // A white frame times the overlay is the overlay itself.
    for (int expected : {20, 40, 10, 30, 50, 20}) {
        QImage img = solidPicture(7, 5, qRgb(255, 255, 255));
        stage.apply(img, 0, rng);
        EXPECT_EQ(img, solidPicture(7, 5, qRgb(expected, expected, expected))) << expected;
    }
    EXPECT_TRUE(stage.hasOverlay());
    // Back at the start the next frame takes 10 and 20 and shows 20. Without the rewind it would
    // go on to 30 and 40.
    stage.rewindOverlay();
    QImage img = solidPicture(7, 5, qRgb(255, 255, 255));
    stage.apply(img, 0, rng);
    EXPECT_EQ(qRed(img.pixel(0, 0)), 20);
    // Seven frames at two pictures each need 14 decoded pictures, and attempts at the end of the
    // stream come on top.
    EXPECT_GT(*calls, 12);
}

TEST(OldFilmStageTest, UnusableOverlaySkipsOnlyTheMultiply)
{
    struct Case {
        const char *name;
        std::unique_ptr<OldFilmOverlay> overlay;
    };
    Case cases[] = {
        {"none", nullptr},
        {"empty stream", std::make_unique<ScriptedOverlay>(std::vector<int>{})},
        {"broken stream", std::make_unique<ScriptedOverlay>(std::vector<int>{10}, true)},
    };
    for (Case &c : cases) {
        OldFilmStage stage;
        std::shared_ptr<int> calls;
        // The counter is fetched before the overlay is moved away. The case without an overlay
        // gives a null pointer here, and calls stays empty.
        if (auto *s = dynamic_cast<ScriptedOverlay *>(c.overlay.get()))
            calls = s->decodeCalls;
        stage.setOverlay(std::move(c.overlay));
        EffectRandom rng(4);
        for (int frame = 0; frame < 3; ++frame) {
            QImage img = solidPicture(30, 20, qRgb(90, 90, 90));
            stage.apply(img, 2, rng);
            // Scratched, but otherwise the frame's own colour.
            int black = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x) {
                    const int v = qGreen(img.pixel(x, y));
                    // The frame is a flat 90, so a channel is either untouched or black from a
                    // line. Anything else would mean that a multiply took place.
                    EXPECT_TRUE(v == 90 || v == 0) << c.name;
                    black += v == 0;
                }
            EXPECT_GT(black, 0) << c.name;
        }
        EXPECT_EQ(stage.ScratchLines.size(), 2u);
        if (calls) {
            // The empty stream reports its end and rewinds without ever giving a picture, so a
            // stage that simply rewinds and tries again would never return. Eight attempts per
            // frame are allowed.
            EXPECT_LE(*calls, 3 * 8) << c.name << ": the overlay step must end";
        }
    }
}

TEST(OldFilmStageTest, MultiplyBlend)
{
    for (int r = 0; r < 256; ++r) {
        // A white frame byte takes on the overlay's value and a black one stays black, for all 256
        // overlay values.
        EXPECT_EQ(oldFilmMultiply(255, uint8_t(r)), r);
        EXPECT_EQ(oldFilmMultiply(0, uint8_t(r)), 0);
    }
    EXPECT_EQ(oldFilmMultiply(128, 200), 100); // g = 128 * 200 div 255 = 100; 200 - 100
    for (int g = 0; g < 256; g += 5)
        for (int r = 0; r < 256; r += 3) {
            const int product = g * r / 255;
            const int m = oldFilmMultiply(uint8_t(g), uint8_t(r));
            // g is at most 255, so the product is not above r. The bounds therefore let the result
            // lie from one below the product up to r.
            EXPECT_GE(m, std::min(product, r) - 1);
            EXPECT_LE(m, std::max(product, r));
        }
}

TEST(OldFilmStageTest, BilinearResize)
{
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(255, 255, 255));
    const QImage four = resizeBilinear(two, 4, 3);
    // Column x samples the source at (x + 0.5) * 2 / 4 - 0.5. At 0.25 that gives 63.75, rounded to
    // 64, and at 0.75 it gives 191.25, rounded to 191. The outer two lie beyond the pixel centres
    // and take the edge value.
    const int expected[4] = {0, 64, 191, 255}; // centres at -0.25, 0.25, 0.75, 1.25
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qGreen(four.pixel(x, y)), expected[x]) << x << "," << y;

    const QImage in = randomPicture(13, 7, 11);
    // With equal sizes each centre falls on a source pixel, so the resize must give back the same
    // values.
    expectSamePicture(resizeBilinear(in, 13, 7), in, "same size");
    const QImage solid = resizeBilinear(solidPicture(3, 2, qRgb(12, 34, 56)), 50, 41);
    EXPECT_EQ(solid, solidPicture(50, 41, qRgb(12, 34, 56)));
    // A width of 0 gives a null picture.
    EXPECT_TRUE(resizeBilinear(in, 0, 5).isNull());
}

TEST_F(EffectsTest, OldFilmThroughTheChain)
{
    auto overlay = std::make_unique<ScriptedOverlay>(std::vector<int>{255, 255});
    auto busy = overlay->busySeen;
    // Set before the overlay is moved into the renderer, as the pointer to it is gone afterwards.
    overlay->watched = &effects;
    effects.setOldFilmOverlay(std::move(overlay));
    QImage frame = randomPicture(120, 80, 31);
    effects.ApplyEffects(frame, true, only(kOldFilm, 10));
    // The set holds each distinct state seen while decoding. Exactly {true} means that the overlay
    // was asked, and that the renderer was busy whenever it was.
    EXPECT_EQ(*busy, std::set<bool>{true});
    EXPECT_FALSE(effects.EffectBusy());
    EXPECT_EQ(effects.scratchLines().size(), 10u);
    // Strength 5: every channel within alpha[255] = 4 of the others.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            // With an amount of 5, the formula in refSaturation() leaves at most (5 * 255) >> 8 =
            // 4 between two channels, which is the bound used here.
            const QRgb c = frame.pixel(x, y);
            EXPECT_LE(std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}), 4);
        }

    effects.rebuildScratchLines(3, 120);
    EXPECT_EQ(effects.scratchLines().size(), 3u);
}

// --- renderers are independent ----------------------------------------------

TEST(EffectRendererTest, EachRendererKeepsItsOwnState)
{
    // The same seed gives the same noise sequence, however the calls of two
    // renderers interleave: neither draws from the other's generator.
    const QImage grey = solidPicture(32, 16, qRgb(128, 128, 128));
    // Returns a new noisy picture and moves the generator of the given renderer on, so two calls
    // in a row give different pictures.
    auto noisy = [&](EffectRenderer &r) {
        QImage frame = grey.copy();
        r.ApplyEffects(frame, true, only(kNoise, 200));
        return frame;
    };
    EffectRenderer reference(7);
    const QImage r1 = noisy(reference), r2 = noisy(reference);
    ASSERT_NE(r1, r2);
    // Both start from the reference's seed and are called in the order a, b, b, a. With a
    // generator in common, the second call would already differ from r1.
    EffectRenderer a(7), b(7);
    EXPECT_EQ(noisy(a), r1);
    EXPECT_EQ(noisy(b), r1);
    EXPECT_EQ(noisy(b), r2);
    EXPECT_EQ(noisy(a), r2);

    // Scratch lines, overlay and the busy flag are per renderer too.
    a.rebuildScratchLines(3, 120);
    b.rebuildScratchLines(7, 120);
    EXPECT_EQ(a.scratchLines().size(), 3u);
    EXPECT_EQ(b.scratchLines().size(), 7u);
    auto overlay = std::make_unique<ScriptedOverlay>(std::vector<int>{200, 200});
    auto busy = overlay->busySeen;
    // The overlay goes to a but watches b, so the busy flag of the idle renderer is recorded while
    // the other one works.
    overlay->watched = &b;
    a.setOldFilmOverlay(std::move(overlay));
    b.setOldFilmOverlay(nullptr);
    EXPECT_TRUE(a.oldFilmOverlayOpen());
    EXPECT_FALSE(b.oldFilmOverlayOpen());
    QImage frame = randomPicture(120, 80, 3);
    // The strength 3 equals the number of lines that a already has.
    a.ApplyEffects(frame, true, only(kOldFilm, 3));
    EXPECT_EQ(*busy, std::set<bool>{false}); // b was idle while a ran
    EXPECT_EQ(a.scratchLines().size(), 3u);
    EXPECT_EQ(b.scratchLines().size(), 7u);
}

// --- the shipped overlay ---------------------------------------------------

TEST_F(EffectsTest, ShippedOverlayDecodesAndLoops)
{
    // The build puts it beside the programs; test programs live in a sibling
    // folder of theirs.
    QString binDir = qEnvironmentVariable("STAMPEL_BIN_DIR");
    // The environment variable wins; without it the folder is looked up relative to the test
    // program.
    if (binDir.isEmpty())
        binDir = QCoreApplication::applicationDirPath() + "/../bin";
    const QString path = binDir + "/data/oldfilm.dat";
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    auto overlay = openOldFilmOverlayFile(path);
    ASSERT_NE(overlay, nullptr);
    int pictures = 0;
    QImage picture;
    // The limit ends the loop for an overlay that never stops, and the check below then reports
    // it.
    while (pictures < 2000 && overlay->decodeNext(picture))
        ++pictures;
    // Tells a film that has run out from one that failed to decode in the middle.
    EXPECT_TRUE(overlay->atEnd());
    EXPECT_GE(pictures, 25);
    EXPECT_LT(pictures, 2000);
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);

    // Through the chain for longer than the film: a warm, darkened picture.
    ASSERT_TRUE(effects.openOldFilmOverlay(path));
    // The stage takes two pictures per frame, so this many frames go through the film about twice
    // and pass its end.
    for (int i = 0; i < pictures; ++i) {
        QImage frame = solidPicture(64, 48, qRgb(255, 255, 255));
        effects.ApplyEffects(frame, true, only(kOldFilm, 1));
        // Means over the picture, so that a scratch line does not count.
        double red = 0, blue = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                red += qRed(frame.pixel(x, y));
                blue += qBlue(frame.pixel(x, y));
            }
        // The frame was pure white, so a mean red below 250 comes from the overlay's darkening,
        // and more red than blue from its warm tone.
        ASSERT_LT(red / (64 * 48), 250) << i;
        ASSERT_GT(red, blue) << i;
    }
}

TEST_F(EffectsTest, MissingOrDamagedOverlayFile)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath("oldfilm.dat");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    // Closing writes the buffered bytes to disk before the file is opened for reading below.
    f.close();
    // A file that is absent and one that is no film have to end alike: no overlay, false from
    // openOldFilmOverlay(), and a renderer that still applies the old-film effect.
    for (const QString &path : {dir.filePath("missing.dat"), junk}) {
        EXPECT_EQ(openOldFilmOverlayFile(path), nullptr);
        EXPECT_FALSE(effects.openOldFilmOverlay(path));
        EXPECT_FALSE(effects.oldFilmOverlayOpen());
        QImage frame = solidPicture(20, 10, qRgb(255, 255, 255));
        effects.ApplyEffects(frame, true, only(kOldFilm, 2));
        EXPECT_EQ(frame.size(), QSize(20, 10));
    }
}
