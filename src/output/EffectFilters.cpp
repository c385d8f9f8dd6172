#include "output/EffectFilters.h"

#include "output/EffectRandom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace output {

namespace {

constexpr uint32_t kColourMask = 0x00FFFFFFu;
constexpr uint32_t kXMask = 0xFF000000u;
constexpr uint32_t kLanes = 0x00FF00FFu; // blue and red (or green and X) in 16-bit lanes

struct Pixels {
    uchar *bits = nullptr;
    qsizetype stride = 0;
    int w = 0;
    int h = 0;

    explicit Pixels(QImage &picture)
        : bits(picture.bits()), stride(picture.bytesPerLine()), w(picture.width()), h(picture.height())
    {
    }
    bool empty() const { return bits == nullptr || w <= 0 || h <= 0; }
    uint32_t *row(int y) const { return reinterpret_cast<uint32_t *>(bits + stride * y); }
};

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline uint32_t keepX(uint32_t computed, uint32_t original)
{
    return (computed & kColourMask) | (original & kXMask);
}

} // namespace

ChannelTable brightnessTable(int v)
{
    ChannelTable t{};
    const unsigned a = unsigned(std::abs(v));
    for (int i = 0; i < 256; ++i) {
        if (v <= 0)
            t[i] = clampByte(i - int((unsigned(i) * a) >> 8));
        else
            t[i] = clampByte(i + int((unsigned(v) * unsigned(255 - i)) >> 8));
    }
    return t;
}

ChannelTable contrastTable(int v)
{
    ChannelTable t{};
    for (int i = 0; i < 256; ++i) {
        const int delta = (std::abs(128 - i) * v) / 256; // toward zero
        t[i] = clampByte(i <= 126 ? i - delta : i + delta);
    }
    return t;
}

void mirrorPicture(QImage &picture)
{
    Pixels px(picture);
    if (px.empty())
        return;
    for (int y = 0; y < px.h; ++y) {
        uint32_t *r = px.row(y);
        std::reverse(r, r + px.w);
    }
}

void flipPicture(QImage &picture)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const size_t bytes = size_t(px.w) * 4;
    std::vector<uchar> tmp(bytes);
    for (int y = 0, z = px.h - 1; y < z; ++y, --z) {
        std::memcpy(tmp.data(), px.row(y), bytes);
        std::memcpy(px.row(y), px.row(z), bytes);
        std::memcpy(px.row(z), tmp.data(), bytes);
    }
}

void applyChannelTable(QImage &picture, const ChannelTable &table)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const uint8_t *t = table.data();
    for (int y = 0; y < px.h; ++y) {
        uint32_t *r = px.row(y);
        for (int x = 0; x < px.w; ++x) {
            const uint32_t v = r[x];
            r[x] = (v & kXMask) | (uint32_t(t[(v >> 16) & 0xFF]) << 16) | (uint32_t(t[(v >> 8) & 0xFF]) << 8)
                   | t[v & 0xFF];
        }
    }
}

namespace {

#ifdef __SSE2__
// The brightness and contrast formulas on eight 16-bit lanes holding 0..255.
// (x << 8) * v >> 16 (mulhi) is (x * v) shr 8 for x, v below 256.
inline __m128i brightnessLanes(__m128i i, int v)
{
    if (v > 0) {
        const __m128i up = _mm_sub_epi16(_mm_set1_epi16(255), i);
        return _mm_add_epi16(i, _mm_mulhi_epu16(_mm_slli_epi16(up, 8), _mm_set1_epi16(short(v))));
    }
    return _mm_sub_epi16(i, _mm_mulhi_epu16(_mm_slli_epi16(i, 8), _mm_set1_epi16(short(-v))));
}

inline __m128i contrastLanes(__m128i i, int v)
{
    // d = (|128 - i| * |v|) shr 8 is |(|128 - i| * v) div 256|; it is taken
    // away below 127 and added from 127 on (the other way round for v < 0).
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i dist = _mm_max_epi16(_mm_sub_epi16(c128, i), _mm_sub_epi16(i, c128));
    const __m128i d = _mm_mulhi_epu16(_mm_slli_epi16(dist, 8), _mm_set1_epi16(short(std::abs(v))));
    __m128i minus = _mm_cmplt_epi16(i, _mm_set1_epi16(127));
    if (v < 0)
        minus = _mm_xor_si128(minus, _mm_set1_epi16(-1));
    return _mm_add_epi16(i, _mm_sub_epi16(_mm_xor_si128(d, minus), minus));
}

// Runs `lanes` on the colour bytes of four pixels at a time; the rest of a
// row goes through `table`, which must give the same results.
template <typename Lanes>
void applyLanes(QImage &picture, const ChannelTable &table, Lanes lanes)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const __m128i zero = _mm_setzero_si128();
    const __m128i xMask = _mm_set1_epi32(int(kXMask));
    const uint8_t *t = table.data();
    for (int y = 0; y < px.h; ++y) {
        uint32_t *r = px.row(y);
        int x = 0;
        for (; x + 4 <= px.w; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x));
            const __m128i lo = lanes(_mm_unpacklo_epi8(p, zero));
            const __m128i hi = lanes(_mm_unpackhi_epi8(p, zero));
            const __m128i out = _mm_packus_epi16(lo, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(r + x),
                             _mm_or_si128(_mm_andnot_si128(xMask, out), _mm_and_si128(xMask, p)));
        }
        for (; x < px.w; ++x) {
            const uint32_t v = r[x];
            r[x] = (v & kXMask) | (uint32_t(t[(v >> 16) & 0xFF]) << 16) | (uint32_t(t[(v >> 8) & 0xFF]) << 8)
                   | t[v & 0xFF];
        }
    }
}
#endif

} // namespace

void brightnessPicture(QImage &picture, int v)
{
#ifdef __SSE2__
    applyLanes(picture, brightnessTable(v), [v](__m128i i) { return brightnessLanes(i, v); });
#else
    applyChannelTable(picture, brightnessTable(v));
#endif
}

void contrastPicture(QImage &picture, int v)
{
#ifdef __SSE2__
    applyLanes(picture, contrastTable(v), [v](__m128i i) { return contrastLanes(i, v); });
#else
    applyChannelTable(picture, contrastTable(v));
#endif
}

void brightnessContrastPicture(QImage &picture, int brightness, int contrast)
{
    const ChannelTable bt = brightnessTable(brightness);
    const ChannelTable ct = contrastTable(contrast);
    ChannelTable both;
    for (size_t i = 0; i < 256; ++i)
        both[i] = ct[bt[i]];
#ifdef __SSE2__
    // Brightness stays within 0..255, so no clamp is needed in between.
    applyLanes(picture, both, [brightness, contrast](__m128i i) {
        return contrastLanes(brightnessLanes(i, brightness), contrast);
    });
#else
    applyChannelTable(picture, both);
#endif
}

void saturationPicture(QImage &picture, int strength)
{
    Pixels px(picture);
    if (px.empty())
        return;
    // alpha[i] = (a * i) shr 8, kept in 16 bits as the filter has always done.
    int16_t alpha[256];
    for (int i = 0; i < 256; ++i)
        alpha[i] = int16_t(uint16_t((unsigned(strength) * unsigned(i)) >> 8));
    // The grey term: mean of the three channels for every possible sum.
    uint8_t mean[768];
    for (int i = 0; i < 768; ++i)
        mean[i] = uint8_t(i / 3);
    // clamp over k - alpha[k] + alpha[c]: -508..763 with the 16-bit alpha.
    constexpr int kOffset = 1024;
    static const auto clampTable = [] {
        std::array<uint8_t, 3072> t{};
        for (int i = 0; i < 3072; ++i)
            t[i] = clampByte(i - kOffset);
        return t;
    }();
    const uint8_t *ct = clampTable.data() + kOffset;
#ifdef __SSE2__
    // Four pixels at a time in 32-bit lanes whose upper halves stay 0:
    // (x << 8) mulhi a = (a * x) shr 8, and (s mulhi 43691) shr 1 = s div 3
    // for every sum s up to 765.
    const __m128i a16 = _mm_set1_epi16(short(uint16_t(strength)));
    const __m128i third = _mm_set1_epi32(43691);
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i xMask = _mm_set1_epi32(int(kXMask));
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(255);
    const auto channel = [&](__m128i base, __m128i c) {
        const __m128i v = _mm_add_epi16(base, _mm_mulhi_epu16(_mm_slli_epi32(c, 8), a16));
        return _mm_min_epi16(_mm_max_epi16(v, zero), top);
    };
#endif
    for (int y = 0; y < px.h; ++y) {
        uint32_t *r = px.row(y);
        int x = 0;
#ifdef __SSE2__
        for (; x + 4 <= px.w; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x));
            const __m128i b = _mm_and_si128(p, byteMask);
            const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byteMask);
            const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), byteMask);
            const __m128i sum = _mm_add_epi32(_mm_add_epi32(b, g), red);
            const __m128i k = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
            const __m128i base = _mm_sub_epi16(k, _mm_mulhi_epu16(_mm_slli_epi32(k, 8), a16));
            const __m128i out =
                _mm_or_si128(_mm_or_si128(channel(base, b), _mm_slli_epi32(channel(base, g), 8)),
                             _mm_slli_epi32(channel(base, red), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(r + x), _mm_or_si128(out, _mm_and_si128(p, xMask)));
        }
#endif
        for (; x < px.w; ++x) {
            const uint32_t v = r[x];
            const int b = v & 0xFF, g = (v >> 8) & 0xFF, red = (v >> 16) & 0xFF;
            const int k = mean[b + g + red];
            const int base = k - alpha[k];
            r[x] = (v & kXMask) | (uint32_t(ct[base + alpha[red]]) << 16)
                   | (uint32_t(ct[base + alpha[g]]) << 8) | ct[base + alpha[b]];
        }
    }
}

void mosaicPicture(QImage &picture, int n)
{
    Pixels px(picture);
    if (px.empty() || n < 1)
        return;
    const int offset = n / 2 + n % 2;
    std::vector<uint32_t> line(size_t(px.w));
    for (int y0 = 0; y0 < px.h; y0 += n) {
        // Build the block row's one line from its sample row, then copy it to
        // every row of the block. The sample row is read before any write:
        // it lies in this block row (n >= 2) or in the next one (n = 1).
        const uint32_t *sample = px.row(std::min(y0 + offset, px.h - 1));
        for (int x0 = 0; x0 < px.w; x0 += n) {
            const uint32_t colour = sample[std::min(x0 + offset, px.w - 1)];
            const int x1 = std::min(x0 + n, px.w);
            std::fill(line.begin() + x0, line.begin() + x1, colour);
        }
        const int y1 = std::min(y0 + n, px.h);
        for (int y = y0; y < y1; ++y)
            std::memcpy(px.row(y), line.data(), size_t(px.w) * 4);
    }
}

namespace {

// Mean (shr 2) of four pixels per channel; the X byte of `keep` is kept.
inline uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t keep)
{
    const uint32_t lo = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes);
    const uint32_t hi = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes);
    return keepX(((lo >> 2) & kLanes) | (((hi >> 2) & kLanes) << 8), keep);
}

void blurPass(const Pixels &px, int s)
{
    const int w = px.w;
    for (int y = 0; y < px.h; ++y) {
        // Rows above are already blurred by this pass, rows below not yet;
        // reading through the same memory keeps that order.
        const uint32_t *up = px.row(std::max(y - s, 0));
        const uint32_t *down = px.row(std::min(y + s, px.h - 1));
        uint32_t *cur = px.row(y);
        const int innerBegin = std::min(s, w);
        const int innerEnd = std::max(innerBegin, w - s);
        for (int x = 0; x < innerBegin; ++x) {
            const int l = std::max(x - s, 0), r = std::min(x + s, w - 1);
            cur[x] = mean4(down[r], up[r], down[l], up[l], cur[x]);
        }
        for (int x = innerBegin; x < innerEnd; ++x)
            cur[x] = mean4(down[x + s], up[x + s], down[x - s], up[x - s], cur[x]);
        for (int x = innerEnd; x < w; ++x) {
            const int l = std::max(x - s, 0), r = std::min(x + s, w - 1);
            cur[x] = mean4(down[r], up[r], down[l], up[l], cur[x]);
        }
    }
}

} // namespace

void blurPicture(QImage &picture, int n)
{
    Pixels px(picture);
    if (px.empty())
        return;
    for (int s = n; s >= 1; --s)
        blurPass(px, s);
}

namespace {

inline uint32_t sharpenPixel(uint32_t c, uint32_t loSum, uint32_t hiSum)
{
    const int sb = int(loSum & 0xFFFF), sr = int(loSum >> 16), sg = int(hiSum & 0xFFFF);
    const int b = int(c & 0xFF), g = int((c >> 8) & 0xFF), r = int((c >> 16) & 0xFF);
    // (256 c - 16 S) div 128 = (16 c - S) / 8 toward zero; every negative
    // value clamps to 0 either way, so the floor of the shift is the same.
    return (c & kXMask) | (uint32_t(clampByte((16 * r - sr) >> 3)) << 16)
           | (uint32_t(clampByte((16 * g - sg) >> 3)) << 8) | clampByte((16 * b - sb) >> 3);
}

inline void addLanes(uint32_t p, uint32_t &lo, uint32_t &hi)
{
    lo += p & kLanes;
    hi += (p >> 8) & kLanes;
}

} // namespace

void sharpenPicture(QImage &picture, int n)
{
    Pixels px(picture);
    if (px.empty() || n < 1)
        return;
    const int w = px.w;
    for (int y = 0; y < px.h; ++y) {
        const uint32_t *up = px.row(std::max(y - n, 0));
        const uint32_t *down = px.row(std::min(y + n, px.h - 1));
        uint32_t *cur = px.row(y);
        for (int x = 0; x < w; ++x) {
            const int l = std::max(x - n, 0), r = std::min(x + n, w - 1);
            // Eight samples, read as the pass has left them (rows above and
            // the pixels to the left already sharpened).
            uint32_t lo = 0, hi = 0;
            addLanes(up[l], lo, hi);
            addLanes(cur[l], lo, hi);
            addLanes(down[l], lo, hi);
            addLanes(up[x], lo, hi);
            addLanes(down[x], lo, hi);
            addLanes(up[r], lo, hi);
            addLanes(cur[r], lo, hi);
            addLanes(down[r], lo, hi);
            cur[x] = sharpenPixel(cur[x], lo, hi);
        }
    }
}

namespace {

// ((255 - q) + c) shr 1 per colour byte, as a byte-wise floor average of ~q and c.
inline uint32_t embossPixel(uint32_t c, uint32_t q)
{
    const uint32_t a = ~q;
    const uint32_t avg = (a & c) + (((a ^ c) >> 1) & 0x7F7F7F7Fu);
    return keepX(avg, c);
}

} // namespace

void embossPicture(QImage &picture)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const int w = px.w, h = px.h;
    // The last two rows all take the unchanged p(1, h - 1).
    const uint32_t corner = px.row(h - 1)[std::min(1, w - 1)];
    for (int y = 0; y < h; ++y) {
        uint32_t *cur = px.row(y);
        if (y >= h - 2) {
            for (int x = 0; x < w; ++x)
                cur[x] = embossPixel(cur[x], corner);
            continue;
        }
        // Row y + 1 is not processed yet, so it still holds its old pixels.
        const uint32_t *below = px.row(y + 1);
        for (int x = 0; x < w - 1; ++x)
            cur[x] = embossPixel(cur[x], below[x + 1]);
        cur[w - 1] = embossPixel(cur[w - 1], below[w - 1]);
    }
}

void noisePicture(QImage &picture, int v, EffectRandom &random)
{
    Pixels px(picture);
    if (px.empty() || v <= 1) // v = 1: the random part is always 0
        return;
    const uint32_t n = uint32_t(std::min(v, 65535));
    const int half = v >> 1;
    // Uniform draws in [0, n) from 16 random bits each, three from one 64-bit
    // number (multiply-shift; the rare biased draw is redrawn, so exact).
    const uint32_t threshold = (65536u - n) % n;
    EffectRandom rng = random; // a local copy stays in registers
    const auto redraw = [&rng, n, threshold]() {
        for (;;) {
            const uint32_t m = uint32_t(rng.next() >> 48) * n;
            if ((m & 0xFFFF) >= threshold)
                return m >> 16;
        }
    };
    // c + random - v shr 1 lies in -32767..65790; clamp through a table.
    static const auto clampTable = [] {
        std::vector<uint8_t> t(65536 + 32768 + 256);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = clampByte(int(i) - 32768);
        return t;
    }();
    const uint8_t *ct = clampTable.data() + 32768 - half;
    for (int y = 0; y < px.h; ++y) {
        uint32_t *r = px.row(y);
        for (int x = 0; x < px.w; ++x) {
            const uint64_t bits = rng.next();
            uint32_t mb = uint32_t(bits & 0xFFFF) * n;
            uint32_t mg = uint32_t((bits >> 16) & 0xFFFF) * n;
            uint32_t mr = uint32_t((bits >> 32) & 0xFFFF) * n;
            mb = (mb & 0xFFFF) >= threshold ? mb >> 16 : redraw();
            mg = (mg & 0xFFFF) >= threshold ? mg >> 16 : redraw();
            mr = (mr & 0xFFFF) >= threshold ? mr >> 16 : redraw();
            const uint32_t p = r[x];
            r[x] = (p & kXMask) | uint32_t(ct[((p >> 16) & 0xFF) + mr]) << 16
                   | uint32_t(ct[((p >> 8) & 0xFF) + mg]) << 8 | ct[(p & 0xFF) + mb];
        }
    }
    random = rng;
}

} // namespace output
