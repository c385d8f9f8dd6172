// Text rendering: glyph outlines from Qt's font engine, placement, and the
// plain, scrolling and tiled modes of the text layer.
//
// Normal mode draws straight onto the frame, which gives the same pixels as
// drawing onto a full copy and copying it back, and touches only the pixels
// the glyphs cover. Scrolling text is drawn into a box-sized colour bitmap and
// mask and blended; tiled text into one tile, which the tiled blend repeats
// without building the full canvas. The tile is rebuilt only when something
// that shows in it changes.
#include "layers/TextRenderer.h"

#include "layers/AnchorRotation.h"
#include "layers/EffectBlend.h"
#include "layers/FramePlacement.h"
#include "layers/MaskBlend.h"
#include "layers/Rounding.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace layers {
namespace {

constexpr int kMaxBitmapSide = 8192;                   // scroll box and tile, pixels
constexpr int64_t kMaxBitmapPixels = 16 * 1024 * 1024; // per bitmap
constexpr int kMaxFontPx = 4096;

QColor qc(QRgb rgba) { return QColor::fromRgba(rgba); }

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kHalfWhite = 0x80FFFFFFu;

// Angle as the text object keeps it: whole degrees normalised to -180..180.
double normalisedAngle(int64_t degrees)
{
    int64_t a = degrees % 360;
    if (a > 180)
        a -= 360;
    else if (a < -180)
        a += 360;
    return double(a);
}

void rotatePath(std::vector<QPointF> &pts, QPointF origin, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    for (QPointF &p : pts) {
        const double dx = p.x() - origin.x(), dy = p.y() - origin.y();
        p = QPointF(origin.x() + dx * c + dy * s, origin.y() - dx * s + dy * c);
    }
}

void offsetPath(std::vector<QPointF> &pts, double dx, double dy)
{
    for (QPointF &p : pts)
        p += QPointF(dx, dy);
}

void preparePainter(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
}

// Makes `image` a w x h RGB32 bitmap, reusing its buffer when the size fits.
void ensureBitmap(QImage &image, int w, int h)
{
    if (image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32)
        image = QImage(w, h, QImage::Format_RGB32);
}

// Subtracts `amount` (saturating) from B, G and R of one mask row or column.
void darkenRow(QImage &mask, int y, int amount)
{
    uchar *d = mask.scanLine(y);
    for (int x = 0; x < mask.width(); ++x, d += 4)
        for (int c = 0; c < 3; ++c)
            d[c] = uchar(std::max(0, d[c] - amount));
}

void darkenColumn(QImage &mask, int x, int amount)
{
    for (int y = 0; y < mask.height(); ++y) {
        uchar *d = mask.scanLine(y) + 4 * x;
        for (int c = 0; c < 3; ++c)
            d[c] = uchar(std::max(0, d[c] - amount));
    }
}

// The fade ramps of the scroll box. `n` is the box length along the scroll
// direction; rows or columns are numbered from 1.
void applyFades(QImage &mask, bool vertical, bool fadeIn, bool fadeOut)
{
    const int n = vertical ? mask.height() : mask.width();
    const int q = roundHalfEvenClamped(n * 0.25);
    if (q <= 0)
        return;
    const double step = 255.0 / q;
    auto darken = [&](int number, double amount) {
        const int idx = number - 1;
        if (idx < 0 || idx >= n)
            return;
        const int a = std::clamp(roundHalfEvenClamped(amount), 0, 255);
        if (a == 0)
            return;
        vertical ? darkenRow(mask, idx, a) : darkenColumn(mask, idx, a);
    };
    if (fadeIn) {
        double amount = step;
        for (int number = n - q; number <= n; ++number, amount += step)
            darken(number, amount);
    }
    if (fadeOut) {
        double amount = 255.0;
        for (int number = 1; number <= q - 1; ++number, amount = std::max(0.0, amount - step))
            darken(number, amount);
    }
}

// Draws the first copy at `pos` when `firstOk(pos)`; with `loop`, steps on by
// `period` while `keepGoing(pos)` and draws each copy for which
// `repeatOk(pos)`. Copies that lie wholly before the box are skipped in one
// jump (both conditions are monotone in pos), so the work does not grow with
// the elapsed time.
template <class First, class Keep, class Repeat, class Draw>
void drawCopies(double pos, double period, bool loop, double repeatThreshold, First firstOk, Keep keepGoing,
                Repeat repeatOk, Draw draw)
{
    if (firstOk(pos))
        draw(pos);
    if (!loop || !(period > 0))
        return;
    int guard = 0;
    while (keepGoing(pos) && guard++ < 100000) {
        if (!repeatOk(pos + period) && pos + period < repeatThreshold) {
            const double k = std::floor((repeatThreshold - pos) / period) - 1;
            if (k >= 1) {
                const double landing = pos + k * period;
                if (!repeatOk(landing) && keepGoing(landing)) {
                    pos = landing;
                    continue;
                }
            }
        }
        pos += period;
        if (repeatOk(pos))
            draw(pos);
    }
}

} // namespace

struct TextRenderer::TileKey {
    uint64_t generation = 0;
    uint64_t textGeneration = 0;
    int spacing = 0;
    uint8_t alignLeft = 0, alignCenter = 0, alignRight = 0;
    uint8_t circle = 0;
    int32_t rx = 0, ry = 0, start = 0, end = 0;
    uint8_t shadow = 0;
    TColor shadowColor = 0;
    int32_t distance = 0;
    uint8_t stroke = 0;
    int32_t strokeWidth = 0;
    uint8_t strokeFill = 0;
    TColor strokeFillColor = 0;
    TColor color = 0;
    int opacity = 0;
    bool operator==(const TileKey &) const = default;
};

struct TextRenderer::TurnedTiles {
    uint64_t tileSerial = 0;
    QSize frameSize;
    int gap = 0;
    double angle = 0;
    int opacity = 0;
    bool operator==(const TurnedTiles &) const = default;
};

TextRenderer::TextRenderer() = default;
TextRenderer::~TextRenderer() = default;

namespace {
std::atomic<bool> g_reuse{true};
} // namespace

void TextRenderer::setReuseAcrossPictures(bool on) { g_reuse.store(on, std::memory_order_relaxed); }

bool TextRenderer::reuseAcrossPictures() { return g_reuse.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- glyph cache

void TextRenderer::setFont(const QString &name, int pixelSize, bool bold, bool italic)
{
    pixelSize = std::clamp(pixelSize, 1, kMaxFontPx);
    if (m_fontValid && name == m_fontName && pixelSize == m_pixelSize && bold == m_bold && italic == m_italic)
        return;
    m_fontName = name;
    m_pixelSize = pixelSize;
    m_bold = bold;
    m_italic = italic;
    m_fontValid = true;

    // A face that is not installed or has no outlines is drawn as "Arial".
    QString family = name;
    if (family.isEmpty() || !QFontDatabase::hasFamily(family) || !QFontDatabase::isScalable(family))
        family = QStringLiteral("Arial");
    m_font = QFont(family);
    m_font.setPixelSize(pixelSize);
    m_font.setBold(bold);
    m_font.setItalic(italic);
    m_font.setKerning(true);
    m_font.setHintingPreference(QFont::PreferNoHinting);
    m_font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferAntialias));

    m_outlines.clear();
    m_outlineIndex.clear();
    m_faces.clear();
    for (Line &l : m_lines)
        shape(l);
    m_space.text = QStringLiteral(" ");
    shape(m_space);
    ++m_generation;
}

void TextRenderer::setLines(const QStringList &lines)
{
    // Another number of lines starts the sprites afresh; a line whose text
    // changed (a time code, every picture) drops only its own sprites, and
    // the other lines keep theirs.
    const bool recount = int(m_lines.size()) != lines.size();
    bool changed = recount;
    m_lines.resize(size_t(lines.size()));
    for (int i = 0; i < lines.size(); ++i) {
        Line &l = m_lines[size_t(i)];
        if (l.text == lines[i] && !l.glyphs.empty() == !l.text.isEmpty()
            && (l.ascent > 0 || l.text.isEmpty()))
            continue;
        l.text = lines[i];
        shape(l);
        changed = true;
        if (!recount) {
            dropLineSprites(i);
            l.changing = true;
        }
    }
    if (recount)
        ++m_generation;
    if (changed)
        ++m_textGeneration;
}

void TextRenderer::dropLineSprites(int index)
{
    for (auto it = m_sprites.begin(); it != m_sprites.end();) {
        int keyIndex = -1;
        if (it.key().size() >= qsizetype(1 + sizeof keyIndex))
            memcpy(&keyIndex, it.key().constData() + 1, sizeof keyIndex);
        // Sprites of glyph groups name their glyphs and serve any text.
        if (keyIndex == index && it.key().front() != 'G') {
            m_spriteBytes -= it->image.sizeInBytes();
            it = m_sprites.erase(it);
        } else {
            ++it;
        }
    }
}

void TextRenderer::setStyle(double spacing, double scaleX, double scaleY)
{
    if (spacing == m_spacing && scaleX == m_scaleX && scaleY == m_scaleY)
        return;
    m_spacing = spacing;
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    for (Line &l : m_lines) {
        l.metricsValid = false;
        l.strokes.clear();
        l.stroked.clear();
    }
    ++m_generation;
}

void TextRenderer::shape(Line &l)
{
    l.glyphs.clear();
    l.glyphs.shrink_to_fit();
    l.strokes.clear();
    l.strokes.shrink_to_fit();
    l.stroked.clear();
    l.metricsValid = false;
    l.ascent = l.descent = 0;

    QTextLayout layout(l.text.isEmpty() ? QStringLiteral(" ") : l.text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine tl = layout.createLine();
    if (!tl.isValid()) {
        layout.endLayout();
        return;
    }
    tl.setLineWidth(1e7);
    layout.endLayout();
    l.ascent = tl.ascent();
    l.descent = tl.descent();
    if (l.text.isEmpty())
        return;

    const double left = tl.naturalTextRect().left();
    const double baseline = tl.ascent();
    for (const QGlyphRun &run : tl.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        int face = int(std::find(m_faces.begin(), m_faces.end(), raw) - m_faces.begin());
        if (face == int(m_faces.size()))
            m_faces.push_back(raw);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        l.glyphs.reserve(l.glyphs.size() + size_t(indexes.size()));
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            const QPair<int, quint32> id(face, indexes[i]);
            auto found = m_outlineIndex.constFind(id);
            if (found == m_outlineIndex.constEnd()) {
                Outline o;
                o.path = raw.pathForGlyph(indexes[i]);
                o.bounds = o.path.boundingRect();
                const QList<QPointF> advance = raw.advancesForGlyphIndexes(QList<quint32>{indexes[i]});
                o.advance = advance.isEmpty() ? 0 : advance.front().x();
                m_outlines.push_back(std::move(o));
                found = m_outlineIndex.insert(id, uint32_t(m_outlines.size() - 1));
            }
            Glyph g;
            g.x = positions[i].x() - left;
            g.dy = float(positions[i].y() - baseline);
            g.outline = *found;
            l.glyphs.push_back(g);
        }
    }
    std::stable_sort(l.glyphs.begin(), l.glyphs.end(),
                     [](const Glyph &a, const Glyph &b) { return a.x < b.x; });
}

TextRenderer::Line &TextRenderer::line(int index) { return m_lines[size_t(index)]; }

void TextRenderer::updateMetrics(Line &l)
{
    if (l.metricsValid)
        return;
    double end = 0;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (size_t i = 0; i < l.glyphs.size(); ++i) {
        const Glyph &g = l.glyphs[i];
        const Outline &o = m_outlines[g.outline];
        const double x = g.x * m_scaleX + double(i) * m_spacing;
        end = std::max(end, x + o.advance * m_scaleX);
        if (o.bounds.isEmpty() && o.path.isEmpty())
            continue;
        minX = std::min(minX, x + o.bounds.left() * m_scaleX);
        maxX = std::max(maxX, x + o.bounds.right() * m_scaleX);
        minY = std::min(minY, (o.bounds.top() + g.dy) * m_scaleY);
        maxY = std::max(maxY, (o.bounds.bottom() + g.dy) * m_scaleY);
    }
    l.width = std::max(0.0, end);
    l.bounds = minX <= maxX ? QRectF(QPointF(minX, minY), QPointF(maxX, maxY)) : QRectF();
    l.metricsValid = true;
}

const QRectF &TextRenderer::lineBounds(int index)
{
    updateMetrics(line(index));
    return line(index).bounds;
}

double TextRenderer::lineWidth(int index)
{
    updateMetrics(line(index));
    return line(index).width;
}

namespace {
// Glyph outlines filled or stroked in one go; a bounded batch keeps the
// path, and the rasteriser's work on it, small.
constexpr size_t kGlyphBatch = 2048;
} // namespace

const QPainterPath &TextRenderer::strokedGlyph(Line &l, size_t i, int penWidth)
{
    if (l.strokesWidth != penWidth || l.strokes.size() != l.glyphs.size()) {
        l.strokes.assign(l.glyphs.size(), QPainterPath());
        l.stroked.assign(l.glyphs.size(), 0);
        l.strokesWidth = penWidth;
    }
    if (!l.stroked[i]) {
        const Glyph &g = l.glyphs[i];
        const double x = g.x * m_scaleX + double(i) * m_spacing;
        const QTransform t(m_scaleX, 0, 0, m_scaleY, x, double(g.dy) * m_scaleY);
        QPainterPathStroker stroker(QPen(Qt::black, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        l.strokes[i] = stroker.createStroke(t.map(m_outlines[g.outline].path));
        l.stroked[i] = 1;
    }
    return l.strokes[i];
}

std::vector<uint8_t> TextRenderer::groupStarts(const Line &l, int penWidth) const
{
    // Before a glyph from which on everything lies more than a pixel
    // diagonal (1.5 px, plus the pen) to the right of everything before it,
    // in any direction the line is turned, no pixel is touched from both
    // sides.
    const size_t n = l.glyphs.size();
    auto glyphX = [&](size_t i) { return l.glyphs[i].x * m_scaleX + double(i) * m_spacing; };
    const double reach = penWidth / 2.0 + 0.75;
    std::vector<double> minLeft(n + 1, 1e300);
    for (size_t i = n; i-- > 0;) {
        const Outline &o = m_outlines[l.glyphs[i].outline];
        const double left = o.path.isEmpty() ? 1e300 : glyphX(i) + o.bounds.left() * m_scaleX - reach;
        minLeft[i] = std::min(minLeft[i + 1], left);
    }
    std::vector<uint8_t> starts(n, 0);
    double maxRight = -1e300;
    for (size_t i = 0; i < n; ++i) {
        starts[i] = i > 0 && minLeft[i] > maxRight;
        const Outline &o = m_outlines[l.glyphs[i].outline];
        if (!o.path.isEmpty())
            maxRight = std::max(maxRight, glyphX(i) + o.bounds.right() * m_scaleX + reach);
    }
    return starts;
}

template <class Fill>
void TextRenderer::forVisibleGlyphs(int index, const QRectF &visible, Fill fill, int penWidth, bool grouped)
{
    Line &l = line(index);
    updateMetrics(l);
    if (l.glyphs.empty() || !l.bounds.intersects(visible))
        return;
    const size_t n = l.glyphs.size();
    auto glyphX = [&](size_t i) { return l.glyphs[i].x * m_scaleX + double(i) * m_spacing; };

    // The rasteriser's work on one path grows faster than its size, so the
    // line is filled a group of glyphs at a time where that gives the same
    // pixels (see groupStarts).
    std::vector<uint8_t> groupStart;
    if (grouped && reuseAcrossPictures())
        groupStart = groupStarts(l, penWidth);

    QPainterPath batch;
    batch.setFillRule(Qt::WindingFill);
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const Glyph &g = l.glyphs[i];
        const Outline &o = m_outlines[g.outline];
        if (count > 0 && !groupStart.empty() && groupStart[i]) {
            fill(batch);
            batch = QPainterPath();
            batch.setFillRule(Qt::WindingFill);
            count = 0;
        }
        if (o.path.isEmpty())
            continue;
        const double x = glyphX(i);
        const QRectF r(x + o.bounds.left() * m_scaleX, (o.bounds.top() + g.dy) * m_scaleY,
                       o.bounds.width() * m_scaleX, o.bounds.height() * m_scaleY);
        if (!r.adjusted(-1, -1, 1, 1).intersects(visible))
            continue;
        if (penWidth > 0) {
            batch.addPath(strokedGlyph(l, i, penWidth));
        } else {
            const QTransform t(m_scaleX, 0, 0, m_scaleY, x, double(g.dy) * m_scaleY);
            batch.addPath(t.map(o.path));
        }
        if (++count == kGlyphBatch) {
            fill(batch);
            batch = QPainterPath();
            batch.setFillRule(Qt::WindingFill);
            count = 0;
        }
    }
    if (count > 0)
        fill(batch);
}

int TextRenderer::lineHeightPx()
{
    const Line &l = m_lines.empty() || m_lines[0].text.isEmpty() ? m_space : m_lines[0];
    return roundHalfEvenClamped((l.ascent + l.descent) * m_scaleY);
}

double TextRenderer::lineAscent()
{
    const Line &l = m_lines.empty() || m_lines[0].text.isEmpty() ? m_space : m_lines[0];
    return l.ascent * m_scaleY;
}

// ------------------------------------------------------------ text object

namespace {

constexpr qsizetype kMaxSpriteBytes = 48 * 1024 * 1024;

template <class T>
void put(QByteArray &key, const T &v)
{
    key.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Splits a drawing origin into an integer base and a fraction quantised to
// quarter of a pixel, so that text at a fixed place, or moving, reuses its
// sprites (an eighth of a pixel is not to be seen).
constexpr int kSubpixel = 4;

void splitOrigin(QPointF origin, QPoint &base, QPointF &frac, int &qx, int &qy)
{
    const double limit = 1e8;
    const double x = std::clamp(origin.x(), -limit, limit) * kSubpixel;
    const double y = std::clamp(origin.y(), -limit, limit) * kSubpixel;
    const long long sx = std::llround(x), sy = std::llround(y);
    const long long bx = sx >= 0 ? sx / kSubpixel : -((-sx + kSubpixel - 1) / kSubpixel);
    const long long by = sy >= 0 ? sy / kSubpixel : -((-sy + kSubpixel - 1) / kSubpixel);
    base = QPoint(int(bx), int(by));
    qx = int(sx - bx * kSubpixel);
    qy = int(sy - by * kSubpixel);
    frac = QPointF(double(qx) / kSubpixel, double(qy) / kSubpixel);
}

// A drawing origin split as above, and the turn a sprite of it is drawn
// with: its fraction of a pixel first, then the angle (counter-clockwise).
struct PlacedOrigin {
    QPoint base;
    QPointF frac;
    int qx = 0, qy = 0;
    QTransform t;
};

PlacedOrigin placeOrigin(QPointF origin, double angleDeg)
{
    PlacedOrigin at;
    splitOrigin(origin, at.base, at.frac, at.qx, at.qy);
    at.t.translate(at.frac.x(), at.frac.y());
    at.t.rotate(-angleDeg);
    return at;
}

// Sprites hold the colour at full alpha; the colour's alpha is applied
// when the sprite is drawn, so fading text reuses them as well.
QRgb opaque(QRgb c) { return c | 0xFF000000u; }

} // namespace

namespace {

// x times a / 255 in each byte, rounded as the painter rounds.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0x00FF00FFu) * a;
    t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    uint32_t u = ((x >> 8) & 0x00FF00FFu) * a;
    u = (u + ((u >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return t | u;
}

// What the rasteriser leaves when it fills a shape in `colour` (opaque) onto
// a transparent sprite, made from what it left filling the same shape in
// white: each channel of the colour times the coverage, rounded as the
// painter rounds.
QImage colourised(const QImage &white, QRgb colour)
{
    QImage out(white.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    const int w = white.width(), h = white.height();
    for (int y = 0; y < h; ++y) {
        const auto *s = reinterpret_cast<const uint32_t *>(white.constScanLine(y));
        auto *d = reinterpret_cast<uint32_t *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t a = s[x] >> 24;
            d[x] = a == 0 ? 0u : byteMul(colour, a);
        }
    }
    return out;
}

// The painter's drawImage of colourised(white, colour) at `at` onto a 32-bit
// premultiplied (or opaque) `target` with no transform or clip, at an
// opacity of alpha / 255, done in one pass without the coloured sprite.
void blendColourised(QImage &target, const QImage &white, QPoint at, QRgb colour, int alpha)
{
    const QRect area = QRect(at, white.size()) & target.rect();
    if (area.isEmpty())
        return;
    // The painter keeps the opacity in 256ths and scales it back to 255ths.
    const int opacity256 = int(alpha / 255.0 * 256);
    const uint32_t constAlpha = uint32_t(opacity256 * 255) >> 8;
    const bool whole = opacity256 >= 256;
    uchar *const bits = target.bits();
    const qsizetype bytesPerLine = target.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *s =
            reinterpret_cast<const uint32_t *>(white.constScanLine(y - at.y())) + (area.left() - at.x());
        auto *d = reinterpret_cast<uint32_t *>(bits + y * bytesPerLine) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const uint32_t a = s[x] >> 24;
            if (a == 0)
                continue;
            uint32_t c = byteMul(colour, a);
            if (!whole)
                c = byteMul(c, constAlpha);
            else if (c >= 0xFF000000u) {
                d[x] = c;
                continue;
            }
            d[x] = c + byteMul(d[x], 255 - (c >> 24));
        }
    }
}

} // namespace

template <class Paint>
void TextRenderer::drawCached(QPainter &p, const QByteArray &shapeKey, QRgb colour, QPoint base,
                              const QRectF &extent, int alpha, bool shareable, Paint paint)
{
    if (m_spriteGeneration != m_generation || m_spriteBytes > kMaxSpriteBytes) {
        m_sprites.clear();
        m_spriteBytes = 0;
        m_spriteGeneration = m_generation;
    }
    // Only what can land on the target is rasterised. A whole sprite serves
    // any place; a clipped one only this place on a target of this size.
    const QRect whole = extent.toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRect device = p.transform()
                             .inverted()
                             .mapRect(QRectF(0, 0, p.device()->width(), p.device()->height()))
                             .toAlignedRect()
                             .translated(-base)
                             .adjusted(-2, -2, 2, 2);
    const QRect r = whole & device;
    QByteArray key = shapeKey;
    if (r != whole) {
        put(key, base);
        put(key, p.device()->width());
        put(key, p.device()->height());
    }
    auto rasterised = [&](QRgb c) {
        Sprite sprite;
        if (r.width() > 0 && r.height() > 0) {
            sprite.offset = r.topLeft();
            sprite.image = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
            if (!sprite.image.isNull()) {
                sprite.image.fill(0);
                QPainter sp(&sprite.image);
                sp.setRenderHint(QPainter::Antialiasing, true);
                sp.setPen(Qt::NoPen);
                sp.translate(-r.topLeft());
                paint(sp, r, qc(c));
            }
        }
        return sprite;
    };
    // A shape rasterised for this picture (text that turns, moves or
    // changes) is blended straight from its coverage; one that comes again
    // in a later picture keeps a sprite in each of its colours, which is
    // drawn faster.
    QByteArray coverageKey = key;
    put(coverageKey, 'W');
    auto *const image =
        p.device()->devType() == QInternal::Image ? static_cast<QImage *>(p.device()) : nullptr;
    if (reuseAcrossPictures() && shareable && image
        && (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        && p.transform().isIdentity() && !p.hasClipping() && p.opacity() == 1.0
        && p.compositionMode() == QPainter::CompositionMode_SourceOver) {
        auto coverage = m_sprites.constFind(coverageKey);
        if (coverage == m_sprites.constEnd()) {
            Sprite white = rasterised(0xFFFFFFFFu);
            white.picture = m_picture;
            m_spriteBytes += white.image.sizeInBytes();
            coverage = m_sprites.insert(coverageKey, white);
        }
        if (coverage->picture == m_picture) {
            if (coverage->image.isNull())
                return;
            m_drawn |= QRect(base + coverage->offset, coverage->image.size());
            blendColourised(*image, coverage->image, base + coverage->offset, colour, alpha);
            return;
        }
    }
    QByteArray colourKey = key;
    put(colourKey, colour);
    auto it = m_sprites.constFind(colourKey);
    if (it == m_sprites.constEnd()) {
        Sprite sprite;
        if (reuseAcrossPictures() && shareable) {
            // The shape is rasterised once in white and coloured from that:
            // a shadow and its text, or an outline in two colours, share it.
            auto coverage = m_sprites.constFind(coverageKey);
            if (coverage == m_sprites.constEnd()) {
                Sprite white = rasterised(0xFFFFFFFFu);
                m_spriteBytes += white.image.sizeInBytes();
                coverage = m_sprites.insert(coverageKey, white);
            }
            sprite.offset = coverage->offset;
            if (!coverage->image.isNull())
                sprite.image = colourised(coverage->image, colour);
        } else {
            sprite = rasterised(colour);
        }
        m_spriteBytes += sprite.image.sizeInBytes();
        it = m_sprites.insert(colourKey, sprite);
    }
    if (it->image.isNull())
        return;
    const QRect target(base + it->offset, it->image.size());
    // A turned or scaled painter may smooth a pixel beyond the mapped edge.
    m_drawn |= p.transform().isIdentity() ? target : p.transform().mapRect(target).adjusted(-1, -1, 1, 1);
    if (alpha >= 255) {
        p.drawImage(base + it->offset, it->image);
        return;
    }
    const qreal before = p.opacity();
    p.setOpacity(before * alpha / 255.0);
    p.drawImage(base + it->offset, it->image);
    p.setOpacity(before);
}

void TextRenderer::drawGroups(QPainter &p, int index, QPointF origin, double angleDeg, int penWidth,
                              QRgb colour)
{
    auto [base, frac, qx, qy, t] = placeOrigin(origin, angleDeg);
    Line &l = line(index);
    updateMetrics(l);
    const size_t n = l.glyphs.size();
    const std::vector<uint8_t> starts = groupStarts(l, penWidth);
    const double reach = penWidth > 0 ? penWidth / 2.0 + 1 : 0.0;
    for (size_t b = 0; b < n;) {
        size_t e = b + 1;
        while (e < n && !starts[e])
            ++e;
        QByteArray key;
        key.reserve(48 + 20 * qsizetype(e - b));
        put(key, 'G');
        put(key, index);
        put(key, penWidth);
        put(key, angleDeg);
        put(key, qx);
        put(key, qy);
        QRectF bounds;
        for (size_t i = b; i < e; ++i) {
            const Glyph &g = l.glyphs[i];
            const Outline &o = m_outlines[g.outline];
            if (o.path.isEmpty())
                continue;
            const double x = g.x * m_scaleX + double(i) * m_spacing;
            put(key, g.outline);
            put(key, x);
            put(key, g.dy);
            bounds |= QRectF(x + o.bounds.left() * m_scaleX, (o.bounds.top() + g.dy) * m_scaleY,
                             o.bounds.width() * m_scaleX, o.bounds.height() * m_scaleY);
        }
        if (!bounds.isEmpty()) {
            const QRectF extent = t.mapRect(bounds.adjusted(-reach, -reach, reach, reach));
            drawCached(
                p, key, opaque(colour), base, extent, qAlpha(colour), true,
                [&](QPainter &sp, const QRect &, const QColor &paint) {
                    sp.setTransform(t, true);
                    QPainterPath glyphs;
                    glyphs.setFillRule(Qt::WindingFill);
                    for (size_t i = b; i < e; ++i) {
                        const Glyph &g = l.glyphs[i];
                        const Outline &o = m_outlines[g.outline];
                        if (o.path.isEmpty())
                            continue;
                        if (penWidth > 0) {
                            glyphs.addPath(strokedGlyph(l, i, penWidth));
                        } else {
                            const double x = g.x * m_scaleX + double(i) * m_spacing;
                            glyphs.addPath(
                                QTransform(m_scaleX, 0, 0, m_scaleY, x, double(g.dy) * m_scaleY).map(o.path));
                        }
                    }
                    sp.fillPath(glyphs, paint);
                });
        }
        b = e;
    }
}

void TextRenderer::draw(QPainter &p, int index, QPointF origin, double angleDeg, QRgb colour)
{
    if (qAlpha(colour) == 0)
        return;
    const QRectF bounds = lineBounds(index);
    if (bounds.isEmpty())
        return;
    // A line whose text changes from picture to picture (a time code) is
    // drawn a group of glyphs at a time, each group kept by what it shows:
    // only groups that show something new are rasterised.
    if (reuseAcrossPictures() && line(index).changing && line(index).glyphs.size() <= kMaxStrokedGlyphs) {
        drawGroups(p, index, origin, angleDeg, 0, colour);
        return;
    }
    auto [base, frac, qx, qy, t] = placeOrigin(origin, angleDeg);
    QByteArray key;
    key.reserve(48);
    put(key, 'F');
    put(key, index);
    put(key, angleDeg);
    put(key, qx);
    put(key, qy);
    drawCached(p, key, opaque(colour), base, t.mapRect(bounds), qAlpha(colour), true,
               [&](QPainter &sp, const QRect &area, const QColor &paint) {
                   sp.setTransform(t, true);
                   const QRectF visible = t.inverted().mapRect(QRectF(area)).adjusted(-1, -1, 1, 1);
                   forVisibleGlyphs(index, visible,
                                    [&](const QPainterPath &glyphs) { sp.fillPath(glyphs, paint); });
               });
}

void TextRenderer::drawAndOutline(QPainter &p, int index, QPointF origin, double angleDeg, int width,
                                  QRgb outline, QRgb fill)
{
    if (qAlpha(fill) > 0)
        draw(p, index, origin, angleDeg, fill);
    if (qAlpha(outline) == 0)
        return;
    const QRectF bounds = lineBounds(index);
    if (bounds.isEmpty())
        return;
    const int penWidth = std::max(1, width);
    auto [base, frac, qx, qy, t] = placeOrigin(origin, angleDeg);
    QByteArray key;
    key.reserve(48);
    put(key, 'S');
    put(key, index);
    put(key, penWidth);
    put(key, angleDeg);
    put(key, qx);
    put(key, qy);
    const double reach = penWidth / 2.0 + 1;
    const QRectF extent = t.mapRect(bounds.adjusted(-reach, -reach, reach, reach));
    // A pen of one pixel is drawn as thin lines, not traced: it is left to
    // the painter, which may paint a pixel twice, so its coverage does not
    // carry over to another colour.
    const bool traced = penWidth > 1 && line(index).glyphs.size() <= kMaxStrokedGlyphs;
    if (reuseAcrossPictures() && traced && line(index).changing) {
        drawGroups(p, index, origin, angleDeg, penWidth, outline);
        return;
    }
    drawCached(
        p, key, opaque(outline), base, extent, qAlpha(outline), traced,
        [&](QPainter &sp, const QRect &area, const QColor &paint) {
            sp.setTransform(t, true);
            const QRectF visible = t.inverted().mapRect(QRectF(area)).adjusted(-reach, -reach, reach, reach);
            // Every glyph contour traced with a line of the stroke width.
            if (reuseAcrossPictures() && traced) {
                forVisibleGlyphs(
                    index, visible, [&](const QPainterPath &strokes) { sp.fillPath(strokes, paint); },
                    penWidth);
                return;
            }
            const QPen pen(paint, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            forVisibleGlyphs(
                index, visible, [&](const QPainterPath &glyphs) { sp.strokePath(glyphs, pen); }, 0, false);
        });
}

void TextRenderer::drawAlongPath(QPainter &p, int index, const std::vector<QPointF> &pts, QRgb colour)
{
    if (qAlpha(colour) == 0 || pts.size() < 2)
        return;
    if (line(index).glyphs.empty())
        return;
    QByteArray key;
    key.reserve(32);
    put(key, 'A');
    put(key, index);
    put(key, qHashBits(pts.data(), pts.size() * sizeof(QPointF)));
    put(key, pts.size());
    // The glyphs reach at most their height beyond the path.
    const Line &l = line(index);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const QPointF &q : pts) {
        minX = std::min(minX, q.x()), maxX = std::max(maxX, q.x());
        minY = std::min(minY, q.y()), maxY = std::max(maxY, q.y());
    }
    const double reach = (l.ascent + l.descent) * m_scaleY + std::fabs(m_spacing) + 4 + [&] {
        double widest = 0;
        for (const Glyph &g : l.glyphs)
            widest = std::max(widest, m_outlines[g.outline].advance * m_scaleX);
        return widest;
    }();
    const QRectF extent(QPointF(minX - reach, minY - reach), QPointF(maxX + reach, maxY + reach));
    drawCached(p, key, opaque(colour), QPoint(0, 0), extent, qAlpha(colour), true,
               [&](QPainter &sp, const QRect &area, const QColor &paint) {
                   fillAlongPath(sp, index, pts, QRectF(area), paint.rgba());
               });
}

void TextRenderer::fillAlongPath(QPainter &p, int index, const std::vector<QPointF> &pts, const QRectF &area,
                                 QRgb colour)
{
    const Line &l = line(index);
    const size_t n = l.glyphs.size();
    if (n == 0)
        return;
    std::vector<double> acc(pts.size(), 0.0);
    for (size_t i = 1; i < pts.size(); ++i) {
        const QPointF d = pts[i] - pts[i - 1];
        acc[i] = acc[i - 1] + std::hypot(d.x(), d.y());
    }
    const double total = acc.back();
    if (!(total > 0))
        return;
    // Justified: the glyphs' own advances plus an even share of what is left.
    const double width = lineWidth(index);
    const double extra = n > 1 ? (total - width) / double(n - 1) : 0.0;
    const double shift = lineAscent();

    auto pointAt = [&](double dist, QPointF &at, QPointF &dir) {
        dist = std::clamp(dist, 0.0, total);
        size_t i = size_t(std::upper_bound(acc.begin(), acc.end(), dist) - acc.begin());
        i = std::clamp<size_t>(i, 1, pts.size() - 1);
        while (i < pts.size() - 1 && acc[i] - acc[i - 1] <= 0)
            ++i;
        const double segment = acc[i] - acc[i - 1];
        const double f = segment > 0 ? (dist - acc[i - 1]) / segment : 0.0;
        at = pts[i - 1] + (pts[i] - pts[i - 1]) * f;
        dir = segment > 0 ? (pts[i] - pts[i - 1]) / segment : QPointF(1, 0);
    };

    // A glyph lies within its own size of where it is placed.
    const double reach = (l.ascent + l.descent) * m_scaleY + 2;
    QPainterPath all;
    all.setFillRule(Qt::WindingFill);
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const Glyph &g = l.glyphs[i];
        const Outline &o = m_outlines[g.outline];
        const double advance = o.advance * m_scaleX;
        const double start = g.x * m_scaleX + double(i) * (m_spacing + extra);
        QPointF at, dir;
        pointAt(start + advance / 2, at, dir);
        const QPointF origin = at - dir * (advance / 2);
        const double size =
            reach + std::fabs(advance)
            + std::max(std::fabs(o.bounds.left()), std::fabs(o.bounds.right())) * m_scaleX
            + std::max(std::fabs(o.bounds.top()), std::fabs(o.bounds.bottom()) + std::fabs(g.dy)) * m_scaleY;
        if (o.path.isEmpty()
            || !area.intersects(QRectF(origin.x() - size, origin.y() - size, 2 * size, 2 * size)))
            continue;
        QTransform t;
        t.translate(origin.x(), origin.y());
        t.rotateRadians(std::atan2(dir.y(), dir.x()));
        t.translate(0, shift);
        t.scale(m_scaleX, m_scaleY);
        t.translate(0, g.dy);
        all.addPath(t.map(o.path));
        if (++count == kGlyphBatch) {
            p.fillPath(all, qc(colour));
            all = QPainterPath();
            all.setFillRule(Qt::WindingFill);
            count = 0;
        }
    }
    if (count > 0)
        p.fillPath(all, qc(colour));
}

std::vector<QPointF> TextRenderer::arcPath(const QRectF &rect, double startDeg, double endDeg)
{
    std::vector<QPointF> pts;
    const double rx = rect.width() / 2, ry = rect.height() / 2;
    if (!(rx > 0) || !(ry > 0))
        return pts;
    const QPointF c = rect.center();
    const double sweep = (endDeg - startDeg) * M_PI / 180.0;
    const int steps = std::clamp(int(std::ceil(std::fabs(sweep) * std::max(rx, ry) / 2.0)), 8, 4096);
    pts.reserve(size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
        const double a = startDeg * M_PI / 180.0 + sweep * i / steps;
        pts.emplace_back(c.x() + rx * std::cos(a), c.y() + ry * std::sin(a));
    }
    std::reverse(pts.begin(), pts.end());
    return pts;
}

// ------------------------------------------------------------------ render

namespace {

// Pixel distances far beyond any frame are cut down for drawing, so that the
// integer geometry cannot overflow; the stored settings keep what the user
// typed and are put back when drawing is done.
class DrawingClamps {
public:
    explicit DrawingClamps(TMyTEXT_LAYER &s) : m_s(s), m_saved(s)
    {
        constexpr int32_t far = 100000;
        s.ShadowDistance = std::clamp(s.ShadowDistance, -far, far);
        s.StrokeWidth = std::clamp(s.StrokeWidth, 0, 500);
        s.CircleRadiusX = std::clamp(s.CircleRadiusX, -far, far);
        s.CircleRadiusY = std::clamp(s.CircleRadiusY, -far, far);
        s.TileSpacing = std::clamp(s.TileSpacing, 0, far);
    }
    ~DrawingClamps()
    {
        m_s.ShadowDistance = m_saved.ShadowDistance;
        m_s.StrokeWidth = m_saved.StrokeWidth;
        m_s.CircleRadiusX = m_saved.CircleRadiusX;
        m_s.CircleRadiusY = m_saved.CircleRadiusY;
        m_s.TileSpacing = m_saved.TileSpacing;
    }

private:
    TMyTEXT_LAYER &m_s;
    const TMyTEXT_LAYER m_saved;
};

} // namespace

void TextRenderer::render(TTextLayer &layer, QImage &frame, bool Final, int64_t timeUs)
{
    m_drawn = QRect();
    ++m_picture;
    TMyTEXT_LAYER &S = layer.Settings;
    const DrawingClamps clamps(S);
    int size = S.FontSize;
    int spacing = S.LineSpacing;
    const QStringList &lines = layer.drawnLines(timeUs);
    if (S.FitShortSide) {
        fitShortSide(S, frame.size(), int(lines.size()), size, spacing);
    } else if (S.AutoSize) {
        size = roundHalfEvenClamped(frame.width() * S.FontSizeRatio);
        spacing = roundHalfEvenClamped(frame.height() * S.LineSpaceRatio);
    }
    spacing = std::clamp(spacing, -100000, 100000);
    setFont(S.FontName, size, S.Bold != 0, S.Italic != 0);
    setLines(lines);
    setStyle(std::clamp(double(S.CharSpacing), -5.0, 20.0), std::clamp(S.ScaleW / 100.0, 0.001, 200.0),
             std::clamp(S.ScaleH / 100.0, 0.001, 200.0));
    if (S.Tile)
        renderTiled(layer, frame, spacing);
    else
        renderNormal(layer, frame, Final, timeUs, spacing);
}

double TextRenderer::lineHeightPerPixel(const QString &name, bool bold, bool italic)
{
    if (m_fitValid && name == m_fitName && bold == m_fitBold && italic == m_fitItalic)
        return m_fitRatio;
    QString family = name;
    if (family.isEmpty() || !QFontDatabase::hasFamily(family) || !QFontDatabase::isScalable(family))
        family = QStringLiteral("Arial");
    QFont font(family);
    constexpr int kProbe = 200;
    font.setPixelSize(kProbe);
    font.setBold(bold);
    font.setItalic(italic);
    // Measured as drawn: unhinted outlines, so that every process gets the
    // same share whatever its font cache holds.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferAntialias));
    const QFontMetricsF metrics(font);
    m_fitRatio = std::max(0.01, (metrics.ascent() + metrics.descent()) / kProbe);
    m_fitName = name;
    m_fitBold = bold;
    m_fitItalic = italic;
    m_fitValid = true;
    return m_fitRatio;
}

void TextRenderer::fitShortSide(const TMyTEXT_LAYER &S, QSize frame, int lines, int &size, int &spacing)
{
    // The block is lines x (line height) + (lines - 1) x spacing high; the
    // line height grows with the font size and the spacing keeps its share
    // of the font size, so one division gives the size.
    const int n = std::max(1, lines);
    const double target =
        std::clamp(S.FitPercent, 0.0, 1000.0) / 100.0 * std::min(frame.width(), frame.height());
    const double scaleY = std::clamp(S.ScaleH / 100.0, 0.001, 200.0);
    const double spacingShare = double(S.LineSpacing) / std::max(1, S.FontSize);
    const double perPixel =
        n * lineHeightPerPixel(S.FontName, S.Bold != 0, S.Italic != 0) * scaleY + (n - 1) * spacingShare;
    const double px = perPixel > 0 ? target / perPixel : target;
    size = std::clamp(roundHalfEvenClamped(px), 1, kMaxFontPx);
    spacing = roundHalfEvenClamped(spacingShare * size);
}

void TextRenderer::renderNormal(TTextLayer &layer, QImage &frame, bool Final, int64_t timeUs, int spacing)
{
    TMyTEXT_LAYER &S = layer.Settings;
    const int n = int(m_lines.size());
    const QRgb c = colorToRgba(S.Color, S.Opacity);
    double X = S.PosX / 100.0 * frame.width();
    double Y = S.PosY / 100.0 * frame.height();

    const int L = lineHeightPx();
    std::vector<int> widths(static_cast<size_t>(n), 0);
    int w = 0;
    for (int j = 0; j < n; ++j) {
        widths[size_t(j)] = roundHalfEvenClamped(lineWidth(j));
        w = std::max(w, widths[size_t(j)]);
    }
    const int H =
        int(std::clamp(int64_t(n) * L + int64_t(n - 1) * spacing, int64_t(INT32_MIN), int64_t(INT32_MAX)));
    S.LineHeight = L;
    S.TextWidth = w;
    S.TextHeight = H;

    std::vector<int> align(size_t(n), 0);
    for (int j = 0; j < n; ++j) {
        const int lw = widths[size_t(j)];
        if (S.AlignRight && lw < w)
            align[size_t(j)] = w - lw;
        else if (S.AlignCenter)
            align[size_t(j)] = (w - lw) / 2;
    }

    // Outlined text wins over the arc; the arc wins over scrolling (a
    // scrolling arc would otherwise show nothing at all).
    const bool outlined = S.Stroke != 0;
    const bool arc = !outlined && S.Circle != 0;
    // Anchored: the block (turned: its bounding box), or the arc's ellipse,
    // goes to its place; a scrolling box is placed with its own size below.
    if (S.Anchor && !S.Scroll) {
        if (arc) {
            const QPointF centre =
                anchoredCentre(S.Anchor, S.Margin, S.PosX, S.PosY,
                               QSizeF(2.0 * S.CircleRadiusX, 2.0 * S.CircleRadiusY), frame.size());
            X = centre.x();
            Y = centre.y();
        } else {
            const QSizeF box =
                S.Rotation > 0 ? turnedBox(QSizeF(w, H), normalisedAngle(S.Rotation)) : QSizeF(w, H);
            const QPointF centre = anchoredCentre(S.Anchor, S.Margin, S.PosX, S.PosY, box, frame.size());
            X = centre.x() - w / 2.0;
            Y = centre.y() - H / 2.0 + L;
        }
    }
    if (!arc && S.Scroll) {
        renderScroll(layer, frame, Final, timeUs, spacing, L, w, align, X, Y);
        return;
    }

    const bool rotated = S.Rotation > 0;
    const double angle = rotated ? normalisedAngle(S.Rotation) : 0.0;
    // Whole turns change nothing; the trigonometry gets less than one, which
    // a huge angle (billions of degrees) would otherwise throw off.
    const double turn = double(S.Rotation % 360);
    const QPointF centre(X + w / 2.0, Y - L + H / 2.0);
    const int p = L + spacing;
    const int d = S.ShadowDistance;
    const int shadowAlpha = roundHalfEvenClamped(S.Opacity * 0.5);
    const QRgb shadow = colorToRgba(S.ShadowColor, shadowAlpha);

    QPainter painter(&frame);
    preparePainter(painter);
    for (int j = 0; j < n; ++j) {
        if (arc) {
            const double h = double(j) * p;
            const QRectF rect(QPointF(X - S.CircleRadiusX + h, Y - S.CircleRadiusY + h),
                              QPointF(X + S.CircleRadiusX - h, Y + S.CircleRadiusY - h));
            if (!(rect.width() > 0) || !(rect.height() > 0))
                continue;
            std::vector<QPointF> path = arcPath(rect, S.CircleStart, S.CircleEnd);
            if (rotated)
                rotatePath(path, QPointF(X, Y), turn);
            if (S.Shadow) {
                offsetPath(path, d, d);
                drawAlongPath(painter, j, path, shadow);
                offsetPath(path, -d, -d);
            }
            drawAlongPath(painter, j, path, c);
            continue;
        }
        QPointF anchor(X + align[size_t(j)], Y + double(j) * p);
        if (rotated && !S.Circle)
            anchor = rotateAnchor(anchor, centre, turn);
        if (outlined) {
            const QRgb fill = S.StrokeFill ? colorToRgba(S.StrokeFillColor, S.Opacity) : 0u;
            if (S.Shadow)
                drawAndOutline(painter, j, anchor + QPointF(d, d), angle, S.StrokeWidth, shadow,
                               S.StrokeFill ? shadow : 0u);
            drawAndOutline(painter, j, anchor, angle, S.StrokeWidth, c, fill);
        } else {
            if (S.Shadow)
                draw(painter, j, anchor + QPointF(d, d), angle, shadow);
            draw(painter, j, anchor, angle, c);
        }
    }
    painter.end();

    if (arc) {
        const int cx = roundHalfEvenClamped(X), cy = roundHalfEvenClamped(Y);
        S.Bounds = {cx - S.CircleRadiusX, cy - S.CircleRadiusY, cx + S.CircleRadiusX, cy + S.CircleRadiusY};
    } else if (!S.Circle) {
        const QPointF corners[4] = {{X, Y - L}, {X + w, Y - L}, {X + w, Y - L + H}, {X, Y - L + H}};
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (const QPointF &k : corners) {
            QPointF q = k;
            if (rotated)
                q = rotateCornerRounded(k, centre, turn);
            minX = std::min(minX, q.x()), maxX = std::max(maxX, q.x());
            minY = std::min(minY, q.y()), maxY = std::max(maxY, q.y());
        }
        S.Bounds = {roundHalfEvenClamped(minX), roundHalfEvenClamped(minY), roundHalfEvenClamped(maxX),
                    roundHalfEvenClamped(maxY)};
    }
}

void TextRenderer::renderScroll(TTextLayer &layer, QImage &frame, bool Final, int64_t timeUs, int spacing,
                                int L, int w, const std::vector<int> &align, double X, double Y)
{
    TMyTEXT_LAYER &S = layer.Settings;
    const int n = int(m_lines.size());
    const bool vertical = S.ScrollVertical != 0;
    const bool outlined = S.Stroke != 0;
    const int d = S.ShadowDistance;
    const int s = S.Shadow ? std::abs(d) : 0;
    const int p = L + spacing;

    const double length = std::clamp(double(roundHalfEvenClamped(S.ScrollLength)), -1e9, 1e9);
    double boxWReal, boxHReal;
    if (vertical) {
        boxWReal = double(roundHalfEvenClamped(L * 0.1)) + w + s + 10;
        boxHReal = length + s + roundHalfEvenClamped(L * 0.38) + 10;
    } else {
        boxWReal = length + 10 + s;
        boxHReal = double(n) * L + double(n - 1) * spacing + 10 + s + roundHalfEvenClamped(L * 0.38);
    }
    // Boxes far larger than any frame are cut down to keep the bitmaps in memory.
    const int boxW = int(std::clamp(boxWReal, 1.0, double(kMaxBitmapSide)));
    const int boxH = int(std::clamp(
        boxHReal, 1.0, std::max(1.0, double(std::min<int64_t>(kMaxBitmapSide, kMaxBitmapPixels / boxW)))));
    if (S.Anchor) {
        // The box is what is placed: it is blended at (X, Y - L - 5).
        const QPointF centre =
            anchoredCentre(S.Anchor, S.Margin, S.PosX, S.PosY, QSizeF(boxW, boxH), frame.size());
        X = centre.x() - boxW / 2.0;
        Y = centre.y() - boxH / 2.0 + L + 5;
    }

    // Start positions. Horizontally without a shadow offset the block sits on
    // the box's bottom margin (all lines of it, not only the first).
    double x0, y0;
    if (vertical) {
        x0 = d < 1 ? 5 + s : 5;
        y0 = boxH + L;
    } else {
        x0 = boxW;
        y0 = d < 1 ? boxH - 5 - (n - 1) * p : L + 5;
    }
    std::vector<double> lineX(size_t(n), x0);
    for (int j = 0; j < n; ++j)
        if ((S.AlignCenter || S.AlignRight) && !S.AlignLeft)
            lineX[size_t(j)] = roundHalfEvenClamped((vertical ? 5 : boxW) + align[size_t(j)]);

    // The scroll box reuses the tile's bitmaps: the tile is gone from them.
    m_tileKey.reset();
    ensureBitmap(m_colour, boxW, boxH);
    ensureBitmap(m_mask, boxW, boxH);
    m_colour.fill(colorToRgb(S.Color));
    m_mask.fill(0xFF000000u);

    QPainter pc(&m_colour), pm(&m_mask);
    if (!Final) {
        const QPolygonF box(
            {QPointF(0, 0), QPointF(boxW - 1, 0), QPointF(boxW - 1, boxH - 1), QPointF(0, boxH - 1)});
        QPen black(Qt::black, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pc.setPen(black);
        pc.drawPolygon(box);
        QPen white(Qt::white, 3, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        white.setDashPattern({5.0 / 3.0, 5.0 / 3.0});
        pc.setPen(white);
        pc.drawPolygon(box);
        pm.setPen(QPen(Qt::white, 1));
        pm.drawPolygon(box);
    }
    preparePainter(pc);
    preparePainter(pm);

    S.Bounds = {roundHalfEvenClamped(X), roundHalfEvenClamped(Y - L), roundHalfEvenClamped(X + boxW),
                roundHalfEvenClamped(Y - L + boxH)};

    const int64_t t0 = layer.firstKeyTime();
    if (timeUs >= t0) {
        // A speed of 0 or below (outside the 1..100 of the editor) would
        // divide by zero or run backwards; it scrolls as the fastest setting.
        const double speed = S.ScrollSpeed > 0 ? S.ScrollSpeed : 1.0;
        const double offset = double(timeUs - t0) / 100000.0 / (speed / 100.0);
        const double angle = S.Rotation > 0 ? normalisedAngle(S.Rotation) : 0.0;
        const QRgb c = colorToRgba(S.Color, S.Opacity);
        const QRgb shadowColour = colorToRgb(S.ShadowColor);
        const bool loop = S.ScrollLoop != 0;
        const double plainLead = -roundHalfEvenClamped(p * 0.38);

        auto drawCopy = [&](int j, double x, double y, bool isShadow) {
            const QPointF at(x, y);
            if (outlined) {
                if (isShadow) {
                    const int outlineAlpha = vertical ? 255 : 128;
                    const QRgb outline = (shadowColour & 0xFFFFFFu) | (uint32_t(outlineAlpha) << 24);
                    const QRgb fill = S.StrokeFill ? (shadowColour & 0xFFFFFFu) | 0x80000000u : 0u;
                    drawAndOutline(pc, j, at, angle, S.StrokeWidth, outline, fill);
                    drawAndOutline(pm, j, at, angle, S.StrokeWidth, kHalfWhite,
                                   S.StrokeFill ? kHalfWhite : 0u);
                } else {
                    drawAndOutline(pc, j, at, angle, S.StrokeWidth, c,
                                   S.StrokeFill ? colorToRgba(S.StrokeFillColor, 255) : 0u);
                    drawAndOutline(pm, j, at, angle, S.StrokeWidth, kWhite, S.StrokeFill ? kWhite : 0u);
                }
            } else if (isShadow) {
                draw(pc, j, at, angle, shadowColour | 0xFF000000u);
                draw(pm, j, at, angle, kHalfWhite);
            } else {
                draw(pc, j, at, angle, c);
                draw(pm, j, at, angle, kWhite);
            }
        };

        for (int j = 0; j < n; ++j) {
            for (int pass = 0; pass < 2; ++pass) {
                const bool isShadow = pass == 0;
                if (isShadow && !S.Shadow)
                    continue;
                const double sd = isShadow ? d : 0;
                if (vertical) {
                    const double y = y0 + double(j) * p - offset;
                    const double x = lineX[size_t(j)];
                    drawCopies(
                        y, double(n) * p, loop, -(double(n - 1) * p + p + sd),
                        [&](double yy) { return outlined || isShadow ? yy > 0 : yy > plainLead; },
                        [&](double yy) { return boxH > double(n - 1) * p + yy + spacing + sd; },
                        [&](double yy) { return double(n - 1) * p + yy + p + sd > 0; },
                        [&](double yy) { drawCopy(j, x + sd, yy + sd, isShadow); });
                } else {
                    const double x = lineX[size_t(j)] - offset;
                    const double y = y0 + double(j) * p;
                    drawCopies(
                        x, double(w), loop, -(double(w) + sd), [&](double xx) { return w + xx + sd > 0; },
                        [&](double xx) { return boxW > w + xx + sd; },
                        [&](double xx) { return w + xx + sd > 0; },
                        [&](double xx) { drawCopy(j, xx + sd, y + sd, isShadow); });
                }
            }
        }
    }
    pc.end();
    pm.end();

    if (S.ScrollFadeIn || S.ScrollFadeOut)
        applyFades(m_mask, vertical, S.ScrollFadeIn != 0, S.ScrollFadeOut != 0);
    MaskBlend(m_colour, m_mask, frame, S.Opacity, roundHalfEvenClamped(X), roundHalfEvenClamped(Y - L - 5));
}

void TextRenderer::renderTiled(TTextLayer &layer, QImage &frame, int spacing)
{
    TMyTEXT_LAYER &S = layer.Settings;
    const int n = int(m_lines.size());
    const int L = lineHeightPx();
    const int p = L + spacing;
    std::vector<int> widths(static_cast<size_t>(n), 0);
    int w = 0;
    for (int j = 0; j < n; ++j) {
        widths[size_t(j)] = roundHalfEvenClamped(lineWidth(j));
        w = std::max(w, widths[size_t(j)]);
    }
    int64_t bw64, bh64;
    if (S.Circle) {
        bw64 = 2 * int64_t(S.CircleRadiusX) + 6;
        bh64 = 2 * int64_t(S.CircleRadiusY) + 6;
    } else {
        bw64 = int64_t(w) + 6;
        bh64 = int64_t(n) * p + 6;
    }
    // What lies beyond the canvas (twice the frame width square) never shows.
    const int64_t tileLimit = std::clamp<int64_t>(2 * int64_t(frame.width()), 1, kMaxBitmapSide);
    const int bw = int(std::clamp<int64_t>(bw64, 1, tileLimit));
    const int bh = int(std::clamp<int64_t>(bh64, 1, tileLimit));

    TileKey key;
    key.generation = m_generation;
    key.textGeneration = m_textGeneration;
    key.spacing = spacing;
    key.alignLeft = S.AlignLeft, key.alignCenter = S.AlignCenter, key.alignRight = S.AlignRight;
    key.circle = S.Circle;
    key.rx = S.CircleRadiusX, key.ry = S.CircleRadiusY, key.start = S.CircleStart, key.end = S.CircleEnd;
    key.shadow = S.Shadow, key.shadowColor = S.ShadowColor, key.distance = S.ShadowDistance;
    key.stroke = S.Stroke, key.strokeWidth = S.StrokeWidth;
    key.strokeFill = S.StrokeFill, key.strokeFillColor = S.StrokeFillColor;
    key.color = S.Color;
    key.opacity = S.Stroke && S.StrokeFill ? S.Opacity : 0; // only the outlined fill shows it

    const bool rebuild =
        !m_tileKey || !(*m_tileKey == key) || m_colour.width() != bw || m_colour.height() != bh;
    if (rebuild) {
        ensureBitmap(m_colour, bw, bh);
        ensureBitmap(m_mask, bw, bh);
        m_colour.fill(colorToRgb(S.Color));
        m_mask.fill(0xFF000000u);
        QPainter pc(&m_colour), pm(&m_mask);
        preparePainter(pc);
        preparePainter(pm);
        const int d = S.ShadowDistance;
        const QRgb textColour = colorToRgb(S.Color);
        const QRgb shadowColour = colorToRgb(S.ShadowColor);
        for (int j = 0; j < n; ++j) {
            int a = 0;
            if (S.AlignRight && widths[size_t(j)] < w)
                a = w - widths[size_t(j)];
            else if (S.AlignCenter)
                a = (w - widths[size_t(j)]) / 2;
            // The line cursor starts one pitch down and each line's baseline
            // lies 3 px below it: line 0 keeps a line's spacing and descent
            // above its letters, and the last line's descenders may reach past
            // the tile's bottom margin, where they are cut off.
            const double y = double(j + 1) * p;
            if (S.Stroke) {
                if (S.Shadow) {
                    const QPointF at(a + 3 + d, y + 3 + d);
                    drawAndOutline(pc, j, at, 0, S.StrokeWidth, shadowColour,
                                   S.StrokeFill ? shadowColour : 0u);
                    drawAndOutline(pm, j, at, 0, S.StrokeWidth, kHalfWhite, S.StrokeFill ? 0x80FFFFFFu : 0u);
                }
                const QPointF at(a + 3, y + 3);
                drawAndOutline(pc, j, at, 0, S.StrokeWidth, textColour,
                               S.StrokeFill ? colorToRgba(S.StrokeFillColor, S.Opacity) : 0u);
                drawAndOutline(pm, j, at, 0, S.StrokeWidth, kWhite, S.StrokeFill ? kWhite : 0u);
            } else if (S.Circle) {
                const double h = double(j) * p;
                const double cx = bw / 2.0, cy = bh / 2.0;
                const QRectF rect(QPointF(cx + h - S.CircleRadiusX, cy + h - S.CircleRadiusY),
                                  QPointF(cx - h + S.CircleRadiusX, cy - h + S.CircleRadiusY));
                if (!(rect.width() > 0) || !(rect.height() > 0))
                    continue;
                std::vector<QPointF> path = arcPath(rect, S.CircleStart, S.CircleEnd);
                if (S.Shadow) {
                    offsetPath(path, d, d);
                    drawAlongPath(pc, j, path, shadowColour);
                    drawAlongPath(pm, j, path, kHalfWhite);
                    offsetPath(path, -d, -d);
                }
                drawAlongPath(pc, j, path, textColour);
                drawAlongPath(pm, j, path, kWhite);
            } else {
                if (S.Shadow) {
                    const QPointF at(a + 3 + d, y + 3 + d);
                    draw(pc, j, at, 0, shadowColour);
                    draw(pm, j, at, 0, kHalfWhite);
                }
                const QPointF at(a + 3, y + 3);
                draw(pc, j, at, 0, textColour);
                draw(pm, j, at, 0, kWhite);
            }
        }
        m_tileKey = std::make_unique<TileKey>(key);
        ++m_tileSerial;
    }

    const int gap = std::max(0, S.TileSpacing);
    const int side = 2 * frame.width();
    if (S.Rotation > 0) {
        const double angle = double(S.Rotation % 360); // whole turns change nothing
        // What the turned tiles put on each pixel is kept once the same
        // tiles at the same angle come a second time in a row: a text that
        // stays put then costs the pixels it covers, and one that keeps
        // turning builds nothing it will not use.
        const TurnedTiles turned{m_tileSerial, frame.size(), gap, angle, S.Opacity};
        if (!reuseAcrossPictures()) {
            m_turned.reset();
            m_turnedKey.reset();
        } else if (m_turned && m_turnedKey && *m_turnedKey == turned) {
            m_turned->apply(frame);
            return;
        } else if (m_lastTurned && *m_lastTurned == turned) {
            m_turned = std::make_unique<TiledRotatedOverlay>();
            m_turned->build(m_colour, m_mask, frame.size(), side, bw + gap, bh + gap, angle, S.Opacity);
            m_turnedKey = std::make_unique<TurnedTiles>(turned);
            m_turned->apply(frame);
            return;
        }
        m_lastTurned = std::make_unique<TurnedTiles>(turned);
        TiledRotatedMaskBlend(m_colour, m_mask, frame, side, bw + gap, bh + gap, angle, S.Opacity);
    } else {
        TiledEffectBlend(m_colour, m_mask, frame, EffectNormal, side, bw + gap, bh + gap, 0.0, S.Opacity);
    }
}

} // namespace layers
