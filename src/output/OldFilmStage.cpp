#include "output/OldFilmStage.h"

#include "output/EffectRandom.h"

#include "output/EffectThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace output {

namespace {

constexpr int kWeightBits = 15;
constexpr int kWeightOne = 1 << kWeightBits;

const std::array<uint8_t, 65536> &multiplyTable()
{
    static const auto table = [] {
        std::array<uint8_t, 65536> t{};
        for (int g = 0; g < 256; ++g)
            for (int r = 0; r < 256; ++r) {
                const int product = g * r / 255;
                // >> on a negative int is a floor division in C++20.
                t[size_t(g) << 8 | size_t(r)] = uint8_t(r + ((255 * (product - r)) >> 8));
            }
        return t;
    }();
    return table;
}

// Where destination pixel i samples a source of `srcSize` pixels: the left
// (upper) source index and the weight of the next one in 15-bit fixed point.
struct Tap {
    int index;
    int next;
    int weight;
};

std::vector<Tap> bilinearTaps(int srcSize, int dstSize)
{
    std::vector<Tap> taps(static_cast<size_t>(dstSize));
    const int64_t last = int64_t(srcSize - 1) << kWeightBits;
    for (int i = 0; i < dstSize; ++i) {
        // Centre-aligned: s = (i + 0.5) * src / dst - 0.5.
        int64_t pos =
            ((2 * int64_t(i) + 1) * srcSize << kWeightBits) / (2 * int64_t(dstSize)) - kWeightOne / 2;
        pos = std::clamp<int64_t>(pos, 0, last);
        const int index = int(pos >> kWeightBits);
        taps[size_t(i)] = {index, std::min(index + 1, srcSize - 1), int(pos & (kWeightOne - 1))};
    }
    return taps;
}

// Where every destination column and row samples the source.
struct BilinearTaps {
    BilinearTaps(const QImage &source, int width, int height)
        : x(bilinearTaps(source.width(), width)), y(bilinearTaps(source.height(), height))
    {
    }
    std::vector<Tap> x;
    std::vector<Tap> y;
};

// Produces the rows of a bilinear resize one after another. Horizontal
// results are kept per source row (eight bits of extra precision, four
// 16-bit lanes per pixel with the fourth unused) and reused while consecutive
// destination rows share them.
class BilinearRows {
public:
    BilinearRows(const QImage &source, const BilinearTaps &taps)
        : m_src(source), m_w(int(taps.x.size())), m_taps(taps)
    {
        for (auto &line : m_lines)
            line.resize(size_t(m_w) * 4);
    }

    // Destination row y as packed pixels (X byte 0xFF).
    void row(int y, uint32_t *out)
    {
        const Tap &t = m_taps.y[size_t(y)];
        const int slotA = horizontal(t.index, cachedSlot(t.next));
        const int slotB = horizontal(t.next, slotA);
        const uint16_t *a = m_lines[size_t(slotA)].data();
        const uint16_t *b = m_lines[size_t(slotB)].data();
        const uint32_t wb = uint32_t(t.weight), wa = uint32_t(kWeightOne) - wb;
        constexpr uint32_t round = 1u << (kWeightBits + 8 - 1);
        int x = 0;
#ifdef __SSE2__
        // (a wa + b wb + round) shr 23 in 32 bits: a and b stay below 2^16,
        // the weights add up to 2^15.
        const __m128i va = _mm_set1_epi16(short(wa)), vb = _mm_set1_epi16(short(wb));
        const __m128i vr = _mm_set1_epi32(int(round));
        const __m128i xByte = _mm_set1_epi32(int(0xFF000000u));
        const auto two = [&](const uint16_t *pa, const uint16_t *pb) {
            const __m128i la = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pa));
            const __m128i lb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pb));
            const __m128i aLo = _mm_mullo_epi16(la, va), aHi = _mm_mulhi_epu16(la, va);
            const __m128i bLo = _mm_mullo_epi16(lb, vb), bHi = _mm_mulhi_epu16(lb, vb);
            const __m128i first =
                _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(aLo, aHi), _mm_unpacklo_epi16(bLo, bHi)), vr);
            const __m128i second =
                _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(aLo, aHi), _mm_unpackhi_epi16(bLo, bHi)), vr);
            return _mm_packs_epi32(_mm_srli_epi32(first, kWeightBits + 8),
                                   _mm_srli_epi32(second, kWeightBits + 8));
        };
        for (; x + 4 <= m_w; x += 4) {
            const __m128i p01 = two(a + 4 * x, b + 4 * x);
            const __m128i p23 = two(a + 4 * x + 8, b + 4 * x + 8);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                             _mm_or_si128(_mm_packus_epi16(p01, p23), xByte));
        }
#endif
        for (; x < m_w; ++x) {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = (a[4 * x + k] * wa + b[4 * x + k] * wb + round) >> (kWeightBits + 8);
            out[x] = 0xFF000000u | c[2] << 16 | c[1] << 8 | c[0];
        }
    }

private:
    int cachedSlot(int srcY) const { return m_lineOf[0] == srcY ? 0 : (m_lineOf[1] == srcY ? 1 : -1); }

    // The cache slot holding source row srcY, filled when needed without
    // touching slot `keep`.
    int horizontal(int srcY, int keep)
    {
        for (int i = 0; i < 2; ++i)
            if (m_lineOf[i] == srcY)
                return i;
        const int slot = keep == 0 ? 1 : 0;
        m_lineOf[slot] = srcY;
        uint16_t *out = m_lines[slot].data();
        const auto *src = reinterpret_cast<const uint32_t *>(m_src.constScanLine(srcY));
        for (int x = 0; x < m_w; ++x) {
            const Tap &t = m_taps.x[size_t(x)];
            const uint32_t pa = src[t.index], pb = src[t.next];
            const uint32_t wb = uint32_t(t.weight), wa = uint32_t(kWeightOne) - wb;
            for (int k = 0; k < 3; ++k) {
                const uint32_t ca = (pa >> (8 * k)) & 0xFF, cb = (pb >> (8 * k)) & 0xFF;
                out[4 * x + k] = uint16_t((ca * wa + cb * wb) >> (kWeightBits - 8));
            }
            out[4 * x + 3] = 0;
        }
        return slot;
    }

    const QImage &m_src;
    int m_w;
    const BilinearTaps &m_taps;
    std::array<std::vector<uint16_t>, 2> m_lines;
    int m_lineOf[2] = {-1, -1};
};

// The multiply blend of a row: g := g r div 255 per channel, which is also
// what r + floor(255 (g - r) / 256) gives, as g r div 255 never exceeds r.
// The X bytes of g stay.
void multiplyRow(uint32_t *g, const uint32_t *r, int w)
{
    int x = 0;
#ifdef __SSE2__
    // x div 255 = (x + 1 + x shr 8) shr 8 for every product x of two bytes.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i xByte = _mm_set1_epi32(int(0xFF000000u));
    const auto div255 = [&](__m128i p) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, one), _mm_srli_epi16(p, 8)), 8);
    };
    for (; x + 4 <= w; x += 4) {
        const __m128i gp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + x));
        const __m128i rp = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + x));
        const __m128i lo = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(gp, zero), _mm_unpacklo_epi8(rp, zero)));
        const __m128i hi = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(gp, zero), _mm_unpackhi_epi8(rp, zero)));
        const __m128i m = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g + x),
                         _mm_or_si128(_mm_andnot_si128(xByte, m), _mm_and_si128(xByte, gp)));
    }
#endif
    const uint8_t *mul = multiplyTable().data();
    for (; x < w; ++x) {
        const uint32_t gp = g[x], rp = r[x];
        g[x] = (gp & 0xFF000000u) | uint32_t(mul[(gp >> 8 & 0xFF00u) | (rp >> 16 & 0xFF)]) << 16
               | uint32_t(mul[(gp & 0xFF00u) | (rp >> 8 & 0xFF)]) << 8
               | mul[(gp << 8 & 0xFF00u) | (rp & 0xFF)];
    }
}

QImage asRgb32(const QImage &image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

uint8_t oldFilmMultiply(uint8_t g, uint8_t r) { return multiplyTable()[size_t(g) << 8 | r]; }

QImage resizeBilinear(const QImage &source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    const QImage src = asRgb32(source);
    QImage out(width, height, QImage::Format_RGB32);
    const BilinearTaps taps(src, width, height);
    BilinearRows rows(src, taps);
    for (int y = 0; y < height; ++y)
        rows.row(y, reinterpret_cast<uint32_t *>(out.scanLine(y)));
    return out;
}

OldFilmStage::OldFilmStage() = default;
OldFilmStage::~OldFilmStage() = default;

void OldFilmStage::rebuildLines(int count, int width, EffectRandom &random)
{
    ScratchLines.clear();
    for (int i = 0; i < count; ++i)
        ScratchLines.push_back(newScratchLine(width, random));
}

void OldFilmStage::setOverlay(std::unique_ptr<OldFilmOverlay> overlay)
{
    m_overlay = std::move(overlay);
    m_overlayDead = false;
    m_defaultTried = true; // a deliberate choice, also when it is "none"
}

bool OldFilmStage::openOverlay(const QString &path)
{
    setOverlay(openOldFilmOverlayFile(path));
    if (m_overlay)
        m_overlay->rewind();
    return m_overlay != nullptr;
}

void OldFilmStage::closeOverlay() { setOverlay(nullptr); }

void OldFilmStage::rewindOverlay()
{
    if (m_overlay) {
        m_overlay->rewind();
        m_overlayDead = false;
    }
}

bool OldFilmStage::pullOverlayPicture(QImage &picture)
{
    // A few tries for a damaged spot in the stream; the end of the stream
    // loops back to the start.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (m_overlay->decodeNext(picture))
            return true;
        if (m_overlay->atEnd()) {
            if (m_overlay->rewind() && m_overlay->decodeNext(picture))
                return true;
            // Nothing even at the start: the stream holds no usable picture.
            m_overlayDead = true;
            return false;
        }
    }
    return false;
}

bool OldFilmStage::nextOverlayPicture(QImage &picture)
{
    if (!m_overlay && !m_defaultTried) {
        m_defaultTried = true;
        m_overlay = openOldFilmOverlayFile(defaultOldFilmOverlayPath());
    }
    if (!m_overlay || m_overlayDead)
        return false;
    // Two pictures further on each call: the first one is skipped.
    bool got = pullOverlayPicture(picture);
    if (!m_overlayDead)
        got = pullOverlayPicture(picture) || got;
    return got;
}

void OldFilmStage::drawLines(QImage &picture, EffectRandom &random)
{
    const int w = picture.width(), h = picture.height();
    m_savedSlot.assign(size_t(w), -1);
    m_savedColumns.clear();
    m_scratchedColumns.clear();

    // Draw every line; the clean pixels of each column are kept first, for
    // the grain. A line that dies is replaced by a fresh one at the end of the
    // list; the line that moves up into its place waits for the next frame,
    // while the fresh one is drawn when the scan reaches it.
    const size_t n = ScratchLines.size();
    for (size_t k = 0; k < n && k < ScratchLines.size(); ++k) {
        TOLDLine &line = ScratchLines[k];
        const int col = line.column();
        if (col >= 0 && col < w && m_savedSlot[size_t(col)] < 0) {
            m_savedSlot[size_t(col)] = int(m_scratchedColumns.size());
            m_scratchedColumns.push_back(col);
            for (int y = 0; y < h; ++y)
                m_savedColumns.push_back(reinterpret_cast<const uint32_t *>(picture.constScanLine(y))[col]);
        }
        line.Draw(picture);
        if (line.Dead) {
            ScratchLines.erase(ScratchLines.begin() + qsizetype(k));
            ScratchLines.push_back(newScratchLine(w, random));
        }
    }
    // The scratched columns as drawn, for the grain to work on.
    m_grainColumns.resize(m_savedColumns.size());
    for (size_t slot = 0; slot < m_scratchedColumns.size(); ++slot)
        for (int y = 0; y < h; ++y)
            m_grainColumns[slot * size_t(h) + size_t(y)] =
                reinterpret_cast<const uint32_t *>(picture.constScanLine(y))[m_scratchedColumns[slot]];
}

void OldFilmStage::grain(int w, int h, EffectRandom &random)
{
    // w x h picks of a random byte of the picture, each copied from the clean
    // frame. Outside the scratched columns a pick copies a byte onto itself,
    // so only picks that land in a scratched column are carried out; the
    // picks are drawn as column, row and channel, which is the same as a
    // uniform byte offset. They go to the copies of the scratched columns.
    if (m_scratchedColumns.empty())
        return;
    const int64_t picks = int64_t(w) * h;
    EffectRandom rng = random;
    for (int64_t i = 0; i < picks; ++i) {
        const int col = int(rng.below(uint32_t(w)));
        const int slot = m_savedSlot[size_t(col)];
        if (slot < 0)
            continue;
        const int y = int(rng.below(uint32_t(h)));
        const int channel = int(rng.below(3));
        const size_t at = size_t(slot) * size_t(h) + size_t(y);
        const uint32_t mask = 0xFFu << (8 * channel);
        m_grainColumns[at] = (m_grainColumns[at] & ~mask) | (m_savedColumns[at] & mask);
    }
    random = rng;
}

void OldFilmStage::apply(QImage &picture, int lineCount, EffectRandom &random)
{
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0 || picture.depth() != 32)
        return;
    if (int(ScratchLines.size()) != lineCount)
        rebuildLines(lineCount, w, random);

    drawLines(picture, random);
    // Raw rows from here on: the threads below must not call into the QImage.
    uchar *const bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    const auto row = [bits, stride](int y) { return reinterpret_cast<uint32_t *>(bits + stride * y); };
    const auto column = [&](size_t slot, int y) -> uint32_t & { return row(y)[m_scratchedColumns[slot]]; };

    QImage overlay;
    if (nextOverlayPicture(m_overlayPicture))
        overlay = asRgb32(m_overlayPicture);
    if (overlay.isNull() || overlay.width() <= 0 || overlay.height() <= 0) {
        // No overlay: the scratched frame goes on unblended.
        grain(w, h, random);
        for (size_t slot = 0; slot < m_scratchedColumns.size(); ++slot)
            for (int y = 0; y < h; ++y)
                column(slot, y) = m_grainColumns[slot * size_t(h) + size_t(y)];
        return;
    }

    // The grain touches only the scratched columns, and it works on copies of
    // them; so it runs on one thread while the others resize the overlay and
    // multiply it into the whole picture in bands of rows, keeping the
    // overlay's pixels of the scratched columns. Those columns are then
    // multiplied again from the grained copies.
    const BilinearTaps taps(overlay, w, h);
    const size_t columns = m_scratchedColumns.size();
    m_overlayColumns.resize(columns * size_t(h));
    const int threads = effectThreads(int64_t(w) * h);
    const int band = std::clamp(h / (threads * 8), 8, 64);
    const int bands = (h + band - 1) / band;
    std::atomic<int> next{0};
    runJob(threads, [&] {
        std::vector<uint32_t> r;
        for (int task; (task = next.fetch_add(1, std::memory_order_relaxed)) <= bands;) {
            if (task == 0) {
                grain(w, h, random);
                continue;
            }
            r.resize(size_t(w));
            BilinearRows rows(overlay, taps);
            const int y1 = std::min(h, task * band);
            for (int y = (task - 1) * band; y < y1; ++y) {
                rows.row(y, r.data());
                for (size_t slot = 0; slot < columns; ++slot)
                    m_overlayColumns[slot * size_t(h) + size_t(y)] = r[size_t(m_scratchedColumns[slot])];
                multiplyRow(row(y), r.data(), w);
            }
        }
    });
    for (size_t slot = 0; slot < columns; ++slot)
        for (int y = 0; y < h; ++y) {
            const size_t at = slot * size_t(h) + size_t(y);
            uint32_t g = m_grainColumns[at];
            multiplyRow(&g, &m_overlayColumns[at], 1);
            column(slot, y) = g;
        }
}

} // namespace output
