#include "output/EffectFilters.h"

#include "output/EffectRandom.h"
#include "output/EffectThreads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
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

#ifdef __SSE2__
inline __m128i load4(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
#endif

int threadsFor(const Pixels &px) { return effectThreads((long long)px.w * px.h); }

// Calls body(y0, y1) for bands of rows 0 .. rows - 1, shared out among
// `threads` threads. The bands are small enough for every thread to get
// several, so a thread that starts late still finds work.
template <typename Body>
void forRowBands(int rows, int threads, Body body)
{
    if (threads <= 1 || rows <= 1) {
        body(0, rows);
        return;
    }
    const int band = std::clamp(rows / (threads * 8), 1, 32);
    std::atomic<int> next{0};
    runJob(threads, [&] {
        for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) * band < rows;)
            body(b * band, std::min(rows, (b + 1) * band));
    });
}

// A pass that changes rows top to bottom in place, where row y reads what the
// pass left in the rows above, at most `reach` columns to the right of the
// pixel it changes, and the unchanged pixels of rows below that nobody writes
// before row y has passed them. Threads take whole rows in order and go
// through each in chunks of columns; a chunk starts once the row above has
// got `reach` columns past its end. As every row waits for the one above,
// all rows above are at least as far, so the result is the one of the plain
// top-to-bottom pass. rowPart(y, x0, x1) does columns x0 .. x1 - 1 of row y
// and is called for the chunks of a row from left to right.
template <typename RowPart>
void wavefront(int w, int h, int reach, int threads, RowPart rowPart)
{
    if (threads <= 1 || h <= 1) {
        for (int y = 0; y < h; ++y)
            rowPart(y, 0, w);
        return;
    }
    const int chunk = std::max(64, w / 16);
    const std::unique_ptr<std::atomic<int>[]> progress(new std::atomic<int>[size_t(h)]);
    for (int y = 0; y < h; ++y)
        progress[size_t(y)].store(0, std::memory_order_relaxed);
    std::atomic<int> nextRow{0};
    runJob(threads, [&] {
        for (int y; (y = nextRow.fetch_add(1, std::memory_order_relaxed)) < h;) {
            for (int x0 = 0; x0 < w; x0 += chunk) {
                const int x1 = std::min(w, x0 + chunk);
                if (y > 0) {
                    // The row above is normally a chunk or so ahead: spin a
                    // little, then give the core away between looks (its
                    // thread may be waiting for one). Sleeping on the counter
                    // instead costs a wake-up call per chunk.
                    const int need = std::min(w, x1 + reach);
                    const std::atomic<int> &above = progress[size_t(y - 1)];
                    for (int spins = 0; above.load(std::memory_order_acquire) < need; ++spins) {
                        if (spins < 256) {
#ifdef __SSE2__
                            _mm_pause();
#endif
                        } else {
                            std::this_thread::yield();
                        }
                    }
                }
                rowPart(y, x0, x1);
                progress[size_t(y)].store(x1, std::memory_order_release);
            }
        }
    });
}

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
    forRowBands(px.h, threadsFor(px), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint32_t *r = px.row(y);
            int i = 0, j = px.w; // r[i .. j - 1] is still to be reversed
#ifdef __SSE2__
            for (; j - i >= 8; i += 4, j -= 4) {
                const __m128i a = load4(r + i), b = load4(r + j - 4);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(r + i),
                                 _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(r + j - 4),
                                 _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)));
            }
#endif
            std::reverse(r + i, r + j);
        }
    });
}

void flipPicture(QImage &picture)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const size_t bytes = size_t(px.w) * 4;
    forRowBands(px.h / 2, threadsFor(px), [&](int y0, int y1) {
        std::vector<uchar> tmp(bytes);
        for (int y = y0; y < y1; ++y) {
            const int z = px.h - 1 - y;
            std::memcpy(tmp.data(), px.row(y), bytes);
            std::memcpy(px.row(y), px.row(z), bytes);
            std::memcpy(px.row(z), tmp.data(), bytes);
        }
    });
}

void applyChannelTable(QImage &picture, const ChannelTable &table)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const uint8_t *t = table.data();
    forRowBands(px.h, threadsFor(px), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint32_t *r = px.row(y);
            for (int x = 0; x < px.w; ++x) {
                const uint32_t v = r[x];
                r[x] = (v & kXMask) | (uint32_t(t[(v >> 16) & 0xFF]) << 16)
                       | (uint32_t(t[(v >> 8) & 0xFF]) << 8) | t[v & 0xFF];
            }
        }
    });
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
    forRowBands(px.h, threadsFor(px), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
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
                r[x] = (v & kXMask) | (uint32_t(t[(v >> 16) & 0xFF]) << 16)
                       | (uint32_t(t[(v >> 8) & 0xFF]) << 8) | t[v & 0xFF];
            }
        }
    });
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

// Brightness, then contrast, as one table.
static ChannelTable toneTable(int brightness, int contrast)
{
    const ChannelTable bt = brightnessTable(brightness);
    const ChannelTable ct = contrastTable(contrast);
    ChannelTable both;
    for (size_t i = 0; i < 256; ++i)
        both[i] = ct[bt[i]];
    return both;
}

void brightnessContrastPicture(QImage &picture, int brightness, int contrast)
{
    const ChannelTable both = toneTable(brightness, contrast);
#ifdef __SSE2__
    // Brightness stays within 0..255, so no clamp is needed in between.
    applyLanes(picture, both, [brightness, contrast](__m128i i) {
        return contrastLanes(brightnessLanes(i, brightness), contrast);
    });
#else
    applyChannelTable(picture, both);
#endif
}

namespace {

// Saturation with strength a, after a per-channel tone change given as a
// table (null: none) and as the same function on 16-bit lanes.
template <typename ToneLanes>
void saturationPass(const Pixels &px, int strength, const uint8_t *tone, ToneLanes toneLanes)
{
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
    forRowBands(px.h, threadsFor(px), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uint32_t *r = px.row(y);
            int x = 0;
#ifdef __SSE2__
            for (; x + 4 <= px.w; x += 4) {
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x));
                const __m128i p = tone ? _mm_packus_epi16(toneLanes(_mm_unpacklo_epi8(raw, zero)),
                                                          toneLanes(_mm_unpackhi_epi8(raw, zero)))
                                       : raw;
                const __m128i b = _mm_and_si128(p, byteMask);
                const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byteMask);
                const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 16), byteMask);
                const __m128i sum = _mm_add_epi32(_mm_add_epi32(b, g), red);
                const __m128i k = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
                const __m128i base = _mm_sub_epi16(k, _mm_mulhi_epu16(_mm_slli_epi32(k, 8), a16));
                const __m128i out =
                    _mm_or_si128(_mm_or_si128(channel(base, b), _mm_slli_epi32(channel(base, g), 8)),
                                 _mm_slli_epi32(channel(base, red), 16));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(r + x),
                                 _mm_or_si128(out, _mm_and_si128(raw, xMask)));
            }
#endif
            for (; x < px.w; ++x) {
                uint32_t v = r[x];
                if (tone)
                    v = (v & kXMask) | uint32_t(tone[(v >> 16) & 0xFF]) << 16
                        | uint32_t(tone[(v >> 8) & 0xFF]) << 8 | tone[v & 0xFF];
                const int b = v & 0xFF, g = (v >> 8) & 0xFF, red = (v >> 16) & 0xFF;
                const int k = mean[b + g + red];
                const int base = k - alpha[k];
                r[x] = (v & kXMask) | (uint32_t(ct[base + alpha[red]]) << 16)
                       | (uint32_t(ct[base + alpha[g]]) << 8) | ct[base + alpha[b]];
            }
        }
    });
}

} // namespace

void saturationPicture(QImage &picture, int strength)
{
    Pixels px(picture);
    if (px.empty())
        return;
#ifdef __SSE2__
    saturationPass(px, strength, nullptr, [](__m128i i) { return i; });
#else
    saturationPass(px, strength, nullptr, 0);
#endif
}

void toneSaturationPicture(QImage &picture, int brightness, int contrast, int strength)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const ChannelTable both = toneTable(brightness, contrast);
#ifdef __SSE2__
    // A value 0 leaves the channel as it is in both lane functions too.
    saturationPass(px, strength, both.data(), [brightness, contrast](__m128i i) {
        return contrastLanes(brightnessLanes(i, brightness), contrast);
    });
#else
    saturationPass(px, strength, both.data(), 0);
#endif
}

void mosaicPicture(QImage &picture, int n)
{
    Pixels px(picture);
    if (px.empty() || n < 1)
        return;
    const int offset = n / 2 + n % 2;
    // Each block row reads its sample row before writing; that row lies in
    // the block row itself (n >= 2), so block rows are independent. With n = 1
    // it is the next row, so the rows go top to bottom on one thread.
    const int blockRows = (px.h + n - 1) / n;
    forRowBands(blockRows, n >= 2 ? threadsFor(px) : 1, [&](int b0, int b1) {
        std::vector<uint32_t> line(size_t(px.w));
        for (int y0 = b0 * n; y0 < px.h && y0 < b1 * n; y0 += n) {
            // Build the block row's one line from its sample row, then copy
            // it to every row of the block.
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
    });
}

namespace {

// Mean (shr 2) of four pixels per channel; the X byte of `keep` is kept.
inline uint32_t mean4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t keep)
{
    const uint32_t lo = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes);
    const uint32_t hi = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes);
    return keepX(((lo >> 2) & kLanes) | (((hi >> 2) & kLanes) << 8), keep);
}

#ifdef __SSE2__
// The colour bytes of `computed` with the X bytes of `original`, four pixels.
inline __m128i keepX4(__m128i computed, __m128i original)
{
    const __m128i xMask = _mm_set1_epi32(int(kXMask));
    return _mm_or_si128(_mm_andnot_si128(xMask, computed), _mm_and_si128(xMask, original));
}

#endif

// An in-place pass over the rows where row y reads only rows y - step and
// y + step (limited to the picture, so also rows 0 and h - 1) besides
// itself. With step >= 2 the rows fall into `step` chains y mod step that
// never read each other, except through the first and the last row: the
// first row goes before all others and the last one after them, as in the
// top-to-bottom pass, and the chains run on their own threads without
// waiting for each other. With step 1 it is a wave-front.
template <typename RowPart>
void stepRows(int w, int h, int step, int threads, RowPart rowPart)
{
    if (threads <= 1 || step < 2 || h < 3) {
        wavefront(w, h, step, threads, rowPart);
        return;
    }
    rowPart(0, 0, w);
    std::atomic<int> nextChain{0};
    runJob(std::min(threads, step), [&] {
        for (int c; (c = nextChain.fetch_add(1, std::memory_order_relaxed)) < step;)
            for (int y = c == 0 ? step : c; y < h - 1; y += step)
                rowPart(y, 0, w);
    });
    rowPart(h - 1, 0, w);
}

// Columns x0 .. x1 - 1 of row y of one blur pass with the step s.
void blurRowPart(const Pixels &px, int s, int y, int x0, int x1)
{
    const int w = px.w;
    // Rows above are already blurred by this pass, rows below not yet. Row 0
    // reads itself as its upper row and the last row as its lower one; those
    // go pixel by pixel so each pixel sees its left neighbours changed.
    const uint32_t *up = px.row(std::max(y - s, 0));
    const uint32_t *down = px.row(std::min(y + s, px.h - 1));
    uint32_t *cur = px.row(y);
    const auto clamped = [&](int x) {
        const int l = std::max(x - s, 0), r = std::min(x + s, w - 1);
        cur[x] = mean4(down[r], up[r], down[l], up[l], cur[x]);
    };
    const int innerBegin = std::clamp(s, x0, x1);
    const int innerEnd = std::clamp(w - s, innerBegin, x1);
    int x = x0;
    for (; x < innerBegin; ++x)
        clamped(x);
    if (up != cur && down != cur) {
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= innerEnd; x += 4) {
            const __m128i a = load4(down + x + s), b = load4(up + x + s);
            const __m128i c = load4(down + x - s), d = load4(up + x - s);
            const __m128i lo =
                _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                              _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
            const __m128i hi =
                _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                              _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
            const __m128i mean = _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(cur + x), keepX4(mean, load4(cur + x)));
        }
#endif
    }
    for (; x < innerEnd; ++x)
        cur[x] = mean4(down[x + s], up[x + s], down[x - s], up[x - s], cur[x]);
    for (; x < x1; ++x)
        clamped(x);
}

} // namespace

void blurPicture(QImage &picture, int n)
{
    Pixels px(picture);
    if (px.empty())
        return;
    const int threads = threadsFor(px);
    for (int s = n; s >= 1; --s)
        stepRows(px.w, px.h, s, threads, [&](int y, int x0, int x1) { blurRowPart(px, s, y, x0, x1); });
}

namespace {

inline uint32_t sharpenPixel(uint32_t c, int sb, int sg, int sr)
{
    const int b = int(c & 0xFF), g = int((c >> 8) & 0xFF), r = int((c >> 16) & 0xFF);
    // (256 c - 16 S) div 128 = (16 c - S) / 8 toward zero; every negative
    // value clamps to 0 either way, so the floor of the shift is the same.
    return (c & kXMask) | (uint32_t(clampByte((16 * r - sr) >> 3)) << 16)
           | (uint32_t(clampByte((16 * g - sg) >> 3)) << 8) | clampByte((16 * b - sb) >> 3);
}

inline void addChannels(uint32_t p, int &b, int &g, int &r)
{
    b += int(p & 0xFF);
    g += int((p >> 8) & 0xFF);
    r += int((p >> 16) & 0xFF);
}

// Columns x0 .. x1 - 1 of row y of the sharpen pass, pixel by pixel.
void sharpenPlain(const Pixels &px, int n, int y, int x0, int x1)
{
    const int w = px.w;
    const uint32_t *up = px.row(std::max(y - n, 0));
    const uint32_t *down = px.row(std::min(y + n, px.h - 1));
    uint32_t *cur = px.row(y);
    for (int x = x0; x < x1; ++x) {
        const int l = std::max(x - n, 0), r = std::min(x + n, w - 1);
        // Eight samples, read as the pass has left them (rows above and the
        // pixels to the left already sharpened).
        int sb = 0, sg = 0, sr = 0;
        for (uint32_t p : {up[l], cur[l], down[l], up[x], down[x], up[r], cur[r], down[r]})
            addChannels(p, sb, sg, sr);
        cur[x] = sharpenPixel(cur[x], sb, sg, sr);
    }
}

#ifdef __SSE2__
// k = 1 to 4 pixels into the low lanes of a register, and back.
inline __m128i loadPixels(const uint32_t *p, int k)
{
    switch (k) {
    case 1:
        return _mm_cvtsi32_si128(int(p[0]));
    case 2:
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    case 3:
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                  _mm_cvtsi32_si128(int(p[2])));
    default:
        return load4(p);
    }
}

inline void storePixels(uint32_t *p, __m128i v, int k)
{
    switch (k) {
    case 1:
        p[0] = uint32_t(_mm_cvtsi128_si32(v));
        break;
    case 2:
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        break;
    case 3:
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        p[2] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
        break;
    default:
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
}

// k = 1 to 4 sharpened pixels from their left samples, themselves and the
// sums of their other seven samples (four 16-bit lanes per pixel):
// (16 c - S) shr 3 per channel, the pack clamping to 0..255.
inline __m128i sharpenStep(__m128i left, __m128i self, const uint16_t *sums, int k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sumLo = k == 1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(sums))
                                 : _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums));
    const __m128i lo = _mm_srai_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(self, zero), 4),
                                                    _mm_add_epi16(sumLo, _mm_unpacklo_epi8(left, zero))),
                                      3);
    __m128i hi = zero;
    if (k > 2) {
        const __m128i sumHi = k == 3 ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(sums + 8))
                                     : _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + 8));
        hi = _mm_srai_epi16(_mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(self, zero), 4),
                                          _mm_add_epi16(sumHi, _mm_unpackhi_epi8(left, zero))),
                            3);
    }
    return keepX4(_mm_packus_epi16(lo, hi), self);
}

// Columns x0 .. x1 - 1 of a row whose upper and lower rows are other rows.
// Seven of the eight samples do not depend on this row's new pixels (the
// right one of this row is still unchanged), so their sums are taken first
// for the whole part, four pixels at a time; only the left sample of this
// row, n pixels back, has to wait for the pixels before it.
void sharpenRowPart(const Pixels &px, int n, int y, int x0, int x1, std::vector<uint16_t> &sums)
{
    const int w = px.w;
    const uint32_t *up = px.row(std::max(y - n, 0));
    const uint32_t *down = px.row(std::min(y + n, px.h - 1));
    uint32_t *cur = px.row(y);
    // Four 16-bit sums (blue, green, red, X) per pixel.
    sums.resize(size_t(x1 - x0) * 4);
    uint16_t *const sumBase = sums.data();
    const auto sumAt = [sumBase, x0](int x) { return sumBase + size_t(x - x0) * 4; };
    const __m128i zero = _mm_setzero_si128();
    const auto widen = [&](__m128i p, __m128i &lo, __m128i &hi) {
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(p, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(p, zero));
    };
    const int innerBegin = std::clamp(n, x0, x1);
    const int innerEnd = std::clamp(w - n, innerBegin, x1);
    const auto clampedSums = [&](int x) {
        const int l = std::max(x - n, 0), r = std::min(x + n, w - 1);
        int b = 0, g = 0, rd = 0;
        for (uint32_t p : {up[l], down[l], up[x], down[x], up[r], cur[r], down[r]})
            addChannels(p, b, g, rd);
        uint16_t *o = sumAt(x);
        o[0] = uint16_t(b), o[1] = uint16_t(g), o[2] = uint16_t(rd), o[3] = 0;
    };
    int x = x0;
    for (; x < innerBegin; ++x)
        clampedSums(x);
    for (; x + 4 <= innerEnd; x += 4) {
        __m128i lo = zero, hi = zero;
        widen(load4(up + x - n), lo, hi);
        widen(load4(down + x - n), lo, hi);
        widen(load4(up + x), lo, hi);
        widen(load4(down + x), lo, hi);
        widen(load4(up + x + n), lo, hi);
        widen(load4(cur + x + n), lo, hi);
        widen(load4(down + x + n), lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sumAt(x)), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sumAt(x) + 8), hi);
    }
    for (; x < x1; ++x)
        clampedSums(x);

    // Now in order, adding the left sample of this row.
    const auto one = [&](int at) {
        const uint16_t *o = sumAt(at);
        int b = o[0], g = o[1], r = o[2];
        addChannels(cur[std::max(at - n, 0)], b, g, r);
        cur[at] = sharpenPixel(cur[at], b, g, r);
    };
    x = x0;
    for (; x < std::min(n, x1); ++x)
        one(x);
    // Then k = min(n, 4) pixels at a time. With n <= 4 the left samples of a
    // step are the pixels the step before has just made, taken from the
    // register rather than through memory; further back they are read one
    // pixel at a time, each within one earlier store.
    if (n <= 4) {
        if (x + n <= x1) {
            __m128i left = loadPixels(cur + x - n, n);
            for (; x + n <= x1; x += n) {
                left = sharpenStep(left, loadPixels(cur + x, n), sumAt(x), n);
                storePixels(cur + x, left, n);
            }
        }
    } else {
        for (; x + 4 <= x1; x += 4) {
            const uint32_t *l = cur + x - n;
            const __m128i left = _mm_unpacklo_epi64(
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(l[0])), _mm_cvtsi32_si128(int(l[1]))),
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(l[2])), _mm_cvtsi32_si128(int(l[3]))));
            storePixels(cur + x, sharpenStep(left, load4(cur + x), sumAt(x), 4), 4);
        }
    }
    for (; x < x1; ++x)
        one(x);
}
#endif

} // namespace

void sharpenPicture(QImage &picture, int n)
{
    Pixels px(picture);
    if (px.empty() || n < 1)
        return;
    const int threads = threadsFor(px);
#ifdef __SSE2__
    // One scratch line of sums per thread that joins.
    stepRows(px.w, px.h, n, threads, [&](int y, int x0, int x1) {
        thread_local std::vector<uint16_t> sums;
        if (y > 0 && y < px.h - 1)
            sharpenRowPart(px, n, y, x0, x1, sums);
        else
            sharpenPlain(px, n, y, x0, x1);
    });
#else
    stepRows(px.w, px.h, n, threads, [&](int y, int x0, int x1) { sharpenPlain(px, n, y, x0, x1); });
#endif
}

namespace {

// ((255 - q) + c) shr 1 per colour byte, as a byte-wise floor average of ~q and c.
inline uint32_t embossPixel(uint32_t c, uint32_t q)
{
    const uint32_t a = ~q;
    const uint32_t avg = (a & c) + (((a ^ c) >> 1) & 0x7F7F7F7Fu);
    return keepX(avg, c);
}

// One row of the emboss: cur[x] against below[x + 1] (below[w - 1] for the
// last column), or against `corner` for every pixel when below is null.
void embossRow(uint32_t *cur, const uint32_t *below, uint32_t corner, int w)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i ones = _mm_set1_epi8(char(0xFF)), one = _mm_set1_epi8(1);
    const auto four = [&](__m128i c, __m128i q) {
        // floor((a + c) / 2) = avg_epu8 (which rounds up) less the odd bit.
        const __m128i a = _mm_xor_si128(q, ones);
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), one));
        return keepX4(avg, c);
    };
    const __m128i cornerQ = _mm_set1_epi32(int(corner));
    for (; x + 4 <= w - 1; x += 4) {
        const __m128i c = load4(cur + x);
        const __m128i q = below ? load4(below + x + 1) : cornerQ;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cur + x), four(c, q));
    }
#endif
    for (; x < w - 1; ++x)
        cur[x] = embossPixel(cur[x], below ? below[x + 1] : corner);
    cur[w - 1] = embossPixel(cur[w - 1], below ? below[w - 1] : corner);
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
    const int threads = threadsFor(px);
    if (threads <= 1) {
        for (int y = 0; y < h; ++y)
            embossRow(px.row(y), y >= h - 2 ? nullptr : px.row(y + 1), corner, w);
        return;
    }
    // Bands of rows at once. A band's last row reads the first row of the next
    // band unchanged, so those rows are copied before any band starts.
    const int band = std::clamp(h / (threads * 8), 1, 32);
    const int bands = (h + band - 1) / band;
    std::vector<uint32_t> firstRows(size_t(bands) * size_t(w));
    for (int b = 1; b < bands; ++b)
        std::memcpy(firstRows.data() + size_t(b) * size_t(w), px.row(b * band), size_t(w) * 4);
    std::atomic<int> next{0};
    runJob(threads, [&] {
        for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            const int y1 = std::min(h, (b + 1) * band);
            for (int y = b * band; y < y1; ++y) {
                const uint32_t *below = nullptr;
                if (y < h - 2)
                    below = y + 1 < y1 ? px.row(y + 1) : firstRows.data() + size_t(b + 1) * size_t(w);
                embossRow(px.row(y), below, corner, w);
            }
        }
    });
}

void noisePicture(QImage &picture, int v, EffectRandom &random)
{
    Pixels px(picture);
    if (px.empty() || v <= 1) // v = 1: the random part is always 0
        return;
    const uint32_t n = uint32_t(std::min(v, 65535));
    const int half = v >> 1;
    // Uniform draws in [0, n) from 16 random bits each, three from one 64-bit
    // number (multiply-shift; the rare ok draw is redrawn, so exact).
    const uint32_t threshold = (65536u - n) % n;
    // c + random - v shr 1 lies in -32767..65790; clamp through a table.
    static const auto clampTable = [] {
        std::vector<uint8_t> t(65536 + 32768 + 256);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = clampByte(int(i) - 32768);
        return t;
    }();
    const uint8_t *ct = clampTable.data() + 32768 - half;
    // One number of the renderer's generator per picture; row y draws from
    // the same sequence 2^32 y numbers further on, so the rows can be done in
    // any order and on any thread and the picture still follows the seed.
    const EffectRandom start(random.next());
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i vn = _mm_set1_epi16(short(uint16_t(n)));
    const __m128i vThreshold = _mm_set1_epi16(short(uint16_t(threshold)));
    const __m128i vHalf = _mm_set1_epi16(short(half));
    // Blue, green and red lanes of two pixels; the X lanes draw nothing.
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    constexpr int kAllColourLanes = 0x3F3F;
    const bool wideOk = n <= 256; // c + draw - v shr 1 fits the 16-bit lanes
#endif
    forRowBands(px.h, threadsFor(px), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            EffectRandom rng = start;
            rng.skip(uint64_t(y) << 32);
            const auto redraw = [&rng, n, threshold]() {
                for (;;) {
                    const uint32_t m = uint32_t(rng.next() >> 48) * n;
                    if ((m & 0xFFFF) >= threshold)
                        return m >> 16;
                }
            };
            uint32_t *r = px.row(y);
            // One number per pixel: 16 bits for each of blue, green and red.
            const auto scalar = [&](int x, uint64_t bits) {
                uint32_t mb = uint32_t(bits & 0xFFFF) * n;
                uint32_t mg = uint32_t((bits >> 16) & 0xFFFF) * n;
                uint32_t mr = uint32_t((bits >> 32) & 0xFFFF) * n;
                mb = (mb & 0xFFFF) >= threshold ? mb >> 16 : redraw();
                mg = (mg & 0xFFFF) >= threshold ? mg >> 16 : redraw();
                mr = (mr & 0xFFFF) >= threshold ? mr >> 16 : redraw();
                const uint32_t p = r[x];
                r[x] = (p & kXMask) | uint32_t(ct[((p >> 16) & 0xFF) + mr]) << 16
                       | uint32_t(ct[((p >> 8) & 0xFF) + mg]) << 8 | ct[(p & 0xFF) + mb];
            };
            int x = 0;
#ifdef __SSE2__
            // Two pixels at a time in 16-bit lanes: the draw is the high half
            // of bits * n, a biased one shows in the low half, and then those
            // two pixels go the scalar way with the same numbers. The pack
            // clamps c + draw - v shr 1 to 0..255.
            for (; wideOk && x + 2 <= px.w; x += 2) {
                const uint64_t b0 = rng.next(), b1 = rng.next();
                const __m128i bits =
                    _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(b0)), _mm_cvtsi64_si128(int64_t(b1)));
                const __m128i low = _mm_mullo_epi16(bits, vn);
                const __m128i ok =
                    _mm_and_si128(_mm_cmpeq_epi16(_mm_subs_epu16(vThreshold, low), zero), colourLanes);
                if (_mm_movemask_epi8(ok) != kAllColourLanes) {
                    scalar(x, b0);
                    scalar(x + 1, b1);
                    continue;
                }
                const __m128i draw = _mm_mulhi_epu16(bits, vn);
                const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(r + x));
                const __m128i v = _mm_sub_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p, zero), draw), vHalf);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(r + x), keepX4(_mm_packus_epi16(v, zero), p));
            }
#endif
            for (; x < px.w; ++x)
                scalar(x, rng.next());
        }
    });
}

} // namespace output
