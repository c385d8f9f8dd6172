#include "output/OldFilmStage.h"

#include "output/EffectRandom.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Produces the rows of a bilinear resize one after another. Horizontal
// results are kept per source row (eight bits of extra precision) and reused
// while consecutive destination rows share them.
class BilinearRows {
public:
    BilinearRows(const QImage &source, int width, int height)
        : m_src(source), m_w(width), m_xTaps(bilinearTaps(source.width(), width)),
          m_yTaps(bilinearTaps(source.height(), height))
    {
        for (auto &line : m_lines)
            line.resize(size_t(width) * 3);
    }

    // Destination row y as packed pixels (X byte 0xFF).
    void row(int y, uint32_t *out)
    {
        const Tap &t = m_yTaps[size_t(y)];
        const int slotA = horizontal(t.index, cachedSlot(t.next));
        const int slotB = horizontal(t.next, slotA);
        const uint16_t *a = m_lines[size_t(slotA)].data();
        const uint16_t *b = m_lines[size_t(slotB)].data();
        const uint32_t wb = uint32_t(t.weight), wa = uint32_t(kWeightOne) - wb;
        constexpr uint32_t round = 1u << (kWeightBits + 8 - 1);
        for (int x = 0; x < m_w; ++x) {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = (a[3 * x + k] * wa + b[3 * x + k] * wb + round) >> (kWeightBits + 8);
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
            const Tap &t = m_xTaps[size_t(x)];
            const uint32_t pa = src[t.index], pb = src[t.next];
            const uint32_t wb = uint32_t(t.weight), wa = uint32_t(kWeightOne) - wb;
            for (int k = 0; k < 3; ++k) {
                const uint32_t ca = (pa >> (8 * k)) & 0xFF, cb = (pb >> (8 * k)) & 0xFF;
                out[3 * x + k] = uint16_t((ca * wa + cb * wb) >> (kWeightBits - 8));
            }
        }
        return slot;
    }

    const QImage &m_src;
    int m_w;
    std::vector<Tap> m_xTaps;
    std::vector<Tap> m_yTaps;
    std::array<std::vector<uint16_t>, 2> m_lines;
    int m_lineOf[2] = {-1, -1};
};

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
    BilinearRows rows(src, width, height);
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

void OldFilmStage::drawLinesAndGrain(QImage &picture, EffectRandom &random)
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

    // Grain: w x h picks of a random byte of the picture, each copied from the
    // clean frame. Outside the scratched columns a pick copies a byte onto
    // itself, so only picks that land in a scratched column are carried out;
    // the picks are drawn as column, row and channel, which is the same as a
    // uniform byte offset.
    if (m_scratchedColumns.empty())
        return;
    uchar *bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    const int64_t picks = int64_t(w) * h;
    EffectRandom rng = random;
    for (int64_t i = 0; i < picks; ++i) {
        const int col = int(rng.below(uint32_t(w)));
        const int slot = m_savedSlot[size_t(col)];
        if (slot < 0)
            continue;
        const int y = int(rng.below(uint32_t(h)));
        const int channel = int(rng.below(3));
        const uint32_t clean = m_savedColumns[size_t(slot) * size_t(h) + size_t(y)];
        bits[stride * y + qsizetype(col) * 4 + channel] = uchar(clean >> (8 * channel));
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

    drawLinesAndGrain(picture, random);

    if (!nextOverlayPicture(m_overlayPicture))
        return; // no overlay: the scratched frame goes on unblended
    const QImage overlay = asRgb32(m_overlayPicture);
    if (overlay.isNull() || overlay.width() <= 0 || overlay.height() <= 0)
        return;

    const uint8_t *mul = multiplyTable().data();
    BilinearRows rows(overlay, w, h);
    std::vector<uint32_t> r(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        rows.row(y, r.data());
        auto *g = reinterpret_cast<uint32_t *>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t gp = g[x], rp = r[x];
            g[x] = (gp & 0xFF000000u) | uint32_t(mul[(gp >> 8 & 0xFF00u) | (rp >> 16 & 0xFF)]) << 16
                   | uint32_t(mul[(gp & 0xFF00u) | (rp >> 8 & 0xFF)]) << 8
                   | mul[(gp << 8 & 0xFF00u) | (rp & 0xFF)];
        }
    }
}

} // namespace output
