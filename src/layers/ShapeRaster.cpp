/*
 * Turns polygons and stroked paths into blended pixels through signed area. fillPolygons clips the
 * shape's bounding box to the frame and passes its edges to addEdge, which leaves in m_cover how
 * much the winding changes from cell to cell. A running sum along a row then gives a pixel's
 * winding, and that its alpha. The touched cells are noted as spans, so gaps between them take a
 * single alpha; too many spans switch the blending to whole rows. Blending also zeroes the cells
 * it reads, which the next fill on the thread relies on.
 */
#include "layers/ShapeRaster.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace layers {

ShapeRaster::ShapeRaster(QImage &frame) : m_target(frame)
{
    const QImage::Format f = frame.format();
    // A null frame stays unconverted; fillPolygons turns it away.
    if (!frame.isNull() && f != QImage::Format_RGB32 && f != QImage::Format_ARGB32
        && f != QImage::Format_ARGB32_Premultiplied) {
        m_work = frame.convertToFormat(QImage::Format_RGB32);
        m_converted = true;
    }
}

ShapeRaster::~ShapeRaster()
{
    // Drawing went to m_work, so m_target still has its first format here. Until this runs the
    // caller's frame does not show the drawing, and the frame must outlive the raster.
    if (m_converted)
        m_target = m_work.convertToFormat(m_target.format());
}

void ShapeRaster::addEdge(QPointF a, QPointF b)
{
    // Into the fill area's coordinates. An edge that crosses the area's left
    // or right border is cut where it crosses: the piece beyond the left
    // border becomes a vertical edge on it (what lies left of the area carries
    // its winding into it), the piece beyond the right border one on that
    // border (it covers nothing inside). The slope inside stays the edge's own.
    const double ax = a.x() - m_x0, bx = b.x() - m_x0;
    const double ay = a.y() - m_y0, by = b.y() - m_y0;
    // A horizontal edge spans no height and so carries no winding; dropping it also keeps the
    // slope divisions below finite.
    if (!(std::isfinite(ax) && std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by)) || ay == by)
        return;
    const double right = double(m_width);
    double cuts[4] = {0, 1, 1, 1}; // 0, the crossings in order along the edge, 1
    int count = 1;
    for (const double border : {0.0, right})
        if ((ax < border && bx > border) || (ax > border && bx < border)) {
            // With a width of 10, an edge from x = -5 to x = 15 is cut at t = 0.25 and t = 0.75.
            // Run the other way, the left border is still tested first and gives 0.75 before 0.25,
            // hence the swap below.
            const double t = (border - ax) / (bx - ax);
            if (t > 0 && t < 1)
                cuts[count++] = t;
        }
    if (count == 3 && cuts[2] < cuts[1])
        std::swap(cuts[1], cuts[2]);
    cuts[count] = 1;
    for (int i = 0; i < count; ++i) {
        const double t0 = cuts[i], t1 = cuts[i + 1];
        if (t1 <= t0)
            continue;
        // Ends of the piece; the cut points lie on a border, so clamping only
        // settles rounding there and moves whole pieces beyond a border onto it.
        const QPointF from(std::clamp(t0 == 0 ? ax : ax + (bx - ax) * t0, 0.0, right),
                           t0 == 0 ? ay : ay + (by - ay) * t0);
        // Uncut ends keep their exact coordinates, so neighbouring edges meet at the same y and
        // their windings cancel without a gap.
        const QPointF to(std::clamp(t1 == 1 ? bx : ax + (bx - ax) * t1, 0.0, right),
                         t1 == 1 ? by : ay + (by - ay) * t1);
        if (from.x() == right && to.x() == right)
            continue; // on the right border: covers nothing inside
        if (from.x() == 0 && to.x() == 0)
            addLeftEdge(from.y(), to.y());
        else
            addClippedEdge(from.x(), from.y(), to.x(), to.y());
    }
}

void ShapeRaster::addLeftEdge(double y0, double y1)
{
    // The winding it carries into every row it spans, kept per row (whole
    // rows as differences), so that its cost does not grow with its length.
    double dir = 1;
    if (y0 > y1) {
        std::swap(y0, y1);
        dir = -1;
    }
    y0 = std::max(y0, 0.0);
    y1 = std::min(y1, double(m_height));
    if (!(y1 > y0))
        return;
    m_anyLeft = true;
    // From y0 = 1.25 to y1 = 3.5, row 1 gets a part of 0.75, row 3 a part of 0.5, and the
    // differences +1 at row 2 and -1 at row 3 give row 2 a whole 1. An edge ending at m_height
    // puts its -1 in the extra last entry.
    const int a = int(std::floor(y0)), b = int(std::floor(y1));
    if (a == b) {
        m_leftPart[size_t(a)] += (y1 - y0) * dir;
        return;
    }
    m_leftPart[size_t(a)] += (a + 1 - y0) * dir;
    m_leftWhole[size_t(a + 1)] += dir;
    m_leftWhole[size_t(b)] -= dir;
    if (b < m_height)
        m_leftPart[size_t(b)] += (y1 - b) * dir;
}

void ShapeRaster::addSpan(int row, int first, int last)
{
    if (m_dense)
        return;
    m_spans.push_back({row, first, last});
    // Beyond this many, every row is read whole instead.
    if (m_spans.size() > std::max<size_t>(size_t(1) << 20, size_t(m_height) * 8)) {
        // From here on spans are ignored for this fill, and the dense pass finds the touched cells
        // by reading them all.
        m_dense = true;
        m_spans.clear();
        m_spans.shrink_to_fit();
    }
}

void ShapeRaster::addClippedEdge(double x0, double y0, double x1, double y1)
{
    if (y0 == y1)
        return;
    double dir = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    // Winding travels along rows, not between them, so an edge wholly above or below the area can
    // be dropped, unlike one to the left.
    if (y1 <= 0 || y0 >= m_height)
        return;
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    if (y0 < 0) {
        // y0 is negative here, so this moves x forward to where the edge crosses row 0: x = 3, y0
        // = -2 and a slope of 0.5 give 4.
        x -= y0 * dxdy;
        y0 = 0;
    }
    const int rowEnd = int(std::min(double(m_height), std::ceil(y1)));
    for (int y = int(y0); y < rowEnd; ++y) {
        float *row = m_cover + qsizetype(y) * m_stride;
        const double dy = std::min(double(y + 1), y1) - std::max(double(y), y0);
        // Clamping keeps rounding drift over many rows from pushing the cell index outside the
        // row.
        const double xnext = std::clamp(x + dxdy * dy, 0.0, double(m_width));
        const double d = dy * dir;
        const double xa = std::min(x, xnext), xb = std::max(x, xnext);
        const double xaFloor = std::floor(xa);
        const int xai = int(xaFloor);
        const double xbCeil = std::ceil(xb);
        const int xbi = int(xbCeil);
        if (xbi <= xai + 1) {
            // Within one pixel column: split by the mean x.
            const double xmf = 0.5 * (x + xnext) - xaFloor;
            // The two cells add up to d, so pixels further right get the full winding. Going from
            // x = 2.25 to 2.75 down a whole row gives xmf = 0.5: pixel 2 is half covered, and from
            // pixel 3 on the winding is 1.
            row[xai] += float(d - d * xmf);
            row[xai + 1] += float(d * xmf);
            addSpan(y, xai, xai + 1);
        } else {
            // Across several columns the covered area grows quadratically in the end columns and
            // linearly between. From x = 0.5 to 2.5 with d = 1, s is 0.5 and a0 and am are 0.0625;
            // the cells get 0.0625, 0.4375, 0.4375, 0.0625, whose running sums 0.0625, 0.5,
            // 0.9375, 1 are the coverages.
            const double s = 1.0 / (xb - xa);
            const double xaf = xa - xaFloor;
            const double a0 = 0.5 * s * (1 - xaf) * (1 - xaf);
            const double xbf = xb - xbCeil + 1;
            const double am = 0.5 * s * xbf * xbf;
            row[xai] += float(d * a0);
            if (xbi == xai + 2) {
                row[xai + 1] += float(d * (1 - a0 - am));
            } else {
                const double a1 = s * (1.5 - xaf);
                row[xai + 1] += float(d * (a1 - a0));
                const float step = float(d * s);
                for (int xi = xai + 2; xi < xbi - 1; ++xi)
                    row[xi] += step;
                const double a2 = a1 + (xbi - xai - 3) * s;
                row[xbi - 1] += float(d * (1 - a2 - am));
            }
            row[xbi] += float(d * am);
            addSpan(y, xai, xbi);
        }
        x = xnext;
    }
}

void ShapeRaster::fillPolygons(const std::vector<QPolygonF> &polygons, QRgb colour)
{
    const int alpha = qAlpha(colour);
    QImage &frame = image();
    if (alpha == 0 || frame.isNull())
        return;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const QPolygonF &poly : polygons)
        for (const QPointF &p : poly) {
            // One non-finite point drops the whole fill, before the shared buffers are touched.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return;
            minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
        }
    if (minX > maxX)
        return;
    // Clamping comes before the conversion to int, so huge coordinates cannot overflow it. A shape
    // off the frame ends up with a width or height of 0.
    m_x0 = int(std::clamp(std::floor(minX), 0.0, double(frame.width())));
    m_y0 = int(std::clamp(std::floor(minY), 0.0, double(frame.height())));
    const int x1 = int(std::clamp(std::ceil(maxX) + 1, 0.0, double(frame.width())));
    const int y1 = int(std::clamp(std::ceil(maxY) + 1, 0.0, double(frame.height())));
    m_width = x1 - m_x0;
    m_height = y1 - m_y0;
    if (m_width <= 0 || m_height <= 0)
        return;
    // An edge at x = m_width writes to cells m_width and m_width + 1, so a row needs two cells
    // more than it has pixels.
    m_stride = m_width + 2;
    thread_local std::vector<float> buffer;
    const size_t cells = size_t(m_stride) * size_t(m_height);
    // Growing zeroes the whole buffer. A smaller fill can reuse it with another stride because it
    // holds zeros throughout.
    if (buffer.size() < cells)
        buffer.assign(cells, 0.0f);
    m_cover = buffer.data();
    thread_local std::vector<double> leftWhole, leftPart;
    if (leftWhole.size() < size_t(m_height) + 1) {
        leftWhole.assign(size_t(m_height) + 1, 0.0);
        leftPart.assign(size_t(m_height) + 1, 0.0);
    }
    m_leftWhole = leftWhole.data();
    m_leftPart = leftPart.data();
    m_anyLeft = false;
    m_dense = false;

    for (const QPolygonF &poly : polygons) {
        const qsizetype n = poly.size();
        // The modulo closes the polygon; if the last point repeats the first, the extra edge has
        // no height and is dropped.
        for (qsizetype i = 0; i < n; ++i)
            addEdge(poly[i], poly[(i + 1) % n]);
    }
    if (m_anyLeft) {
        double whole = 0;
        // Runs one past the last row to clear the extra entry too.
        for (int y = 0; y <= m_height; ++y) {
            whole += m_leftWhole[y];
            const double w = y < m_height ? whole + m_leftPart[y] : 0.0;
            m_leftWhole[y] = 0;
            m_leftPart[y] = 0;
            if (y < m_height && w != 0) {
                // Added to the first cell, the winding carries over the whole row.
                m_cover[qsizetype(y) * m_stride] += float(w);
                addSpan(y, 0, 0);
            }
        }
    }

    // out = round((colour * a + frame * (255 - a)) / 255) per channel, two
    // channels at a time in 16-bit lanes (B and R, then G with X, whose result
    // is put back); round(x / 255) = (x + 128 + ((x + 128) >> 8)) >> 8 for
    // x <= 255 * 255.
    const uint32_t srcRB = colour & 0x00FF00FFu, srcG = (colour >> 8) & 0xFFu;
    auto blendPixel = [srcRB, srcG](uchar *d, int a) {
        uint32_t p;
        std::memcpy(&p, d, 4);
        const uint32_t inv = 255u - uint32_t(a);
        // A lane reaches at most 255 * 255 + 128 = 65153, so it does not carry into its neighbour.
        // Colour 200 over 100 with a = 128 gives 38300, which rounds to 150.
        uint32_t rb = srcRB * uint32_t(a) + (p & 0x00FF00FFu) * inv + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t g = srcG * uint32_t(a) + ((p >> 8) & 0xFFu) * inv + 0x80u;
        g = ((g + (g >> 8)) >> 8) & 0xFFu;
        p = (p & 0xFF000000u) | rb | (g << 8);
        std::memcpy(d, &p, 4);
    };
    // With alpha 128, a winding of -0.5 gives 64 and one of 2 gives 128. Tiny rounding residue
    // from cancelled edges gives 0 and is skipped.
    auto alphaOf = [alpha](float winding) { return int(std::min(1.0f, std::fabs(winding)) * alpha + 0.5f); };
    auto blendRun = [&](int y, int from, int to, float winding) {
        const int a = alphaOf(winding);
        if (a == 0 || from >= to)
            return;
        uchar *d = frame.scanLine(m_y0 + y) + 4 * (m_x0 + from);
        for (int x = from; x < to; ++x, d += 4)
            blendPixel(d, a);
    };

    if (m_dense) {
        for (int y = 0; y < m_height; ++y) {
            float *row = m_cover + qsizetype(y) * m_stride;
            uchar *line = frame.scanLine(m_y0 + y) + 4 * m_x0;
            float winding = 0;
            // Goes past m_width so that the two extra cells are cleared as well.
            for (int x = 0; x < m_stride; ++x) {
                winding += row[x];
                row[x] = 0;
                if (x < m_width) {
                    const int a = alphaOf(winding);
                    if (a != 0)
                        blendPixel(line + 4 * x, a);
                }
            }
        }
        return;
    }
    // Merging needs the spans by row and from left to right, while edges add them in drawing
    // order.
    std::sort(m_spans.begin(), m_spans.end(), [](const Span &a, const Span &b) {
        return a.row != b.row ? a.row < b.row : a.first < b.first;
    });
    size_t i = 0;
    while (i < m_spans.size()) {
        const int y = m_spans[i].row;
        float *row = m_cover + qsizetype(y) * m_stride;
        uchar *line = frame.scanLine(m_y0 + y) + 4 * m_x0;
        float winding = 0;
        int next = 0; // first cell not yet read
        while (i < m_spans.size() && m_spans[i].row == y) {
            const int first = std::max(m_spans[i].first, next);
            int last = m_spans[i].last;
            // Overlapping or adjoining spans are joined so that a cell is read and blended once:
            // 2-4, 5-7 and 10-11 become 2-7 and 10-11, with 8-9 filled as a run.
            for (++i; i < m_spans.size() && m_spans[i].row == y && m_spans[i].first <= last + 1; ++i)
                last = std::max(last, m_spans[i].last);
            blendRun(y, next, std::min(first, m_width), winding);
            for (int x = first; x <= last; ++x) {
                winding += row[x];
                row[x] = 0;
                if (x < m_width) {
                    const int a = alphaOf(winding);
                    if (a != 0)
                        blendPixel(line + 4 * x, a);
                }
            }
            next = last + 1;
        }
        // Edges on or beyond the right border were left out, so a shape that continues past it
        // still has winding here and is filled up to the border.
        blendRun(y, next, m_width, winding);
    }
    m_spans.clear();
}

void ShapeRaster::strokePath(const QPainterPath &path, const QPen &pen, QRgb colour)
{
    QPainterPathStroker stroker(pen);
    const QPainterPath outline = stroker.createStroke(path);
    const QList<QPolygonF> polys = outline.toSubpathPolygons();
    // The outline's subpaths go into one fill, so where a translucent stroke overlaps itself it is
    // blended once.
    fillPolygons(std::vector<QPolygonF>(polys.begin(), polys.end()), colour);
}

} // namespace layers
