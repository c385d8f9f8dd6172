#pragma once
// Antialiased filling of polygons and wide lines onto a 32-bit frame, for
// the shape layer. Coverage is the exact area of each pixel under the
// polygons, accumulated per row with the winding direction (an edge going
// down adds, one going up subtracts) and taken as min(1, |winding|), which is
// the non-zero rule. Wide lines are filled outlines made by Qt's path stroker.
// Costs grow with the covered rows times the shape's width, not with the
// number of edges crossing a row; edges outside the area on its left or right
// cost the same whatever their length, and the bookkeeping of touched cells
// is bounded (past a limit every row of the area is read whole).
//
// Works on B, G, R, X bytes (QImage::Format_RGB32 or ARGB32, the fourth
// byte is left alone); a frame in another format is converted for the
// drawing and written back, in its own format, when the raster is destroyed.
// Any thread; works only on the frame it was given.
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <vector>

namespace layers {

class ShapeRaster {
public:
    explicit ShapeRaster(QImage &frame);
    ~ShapeRaster();
    ShapeRaster(const ShapeRaster &) = delete;
    ShapeRaster &operator=(const ShapeRaster &) = delete;

    // The image drawn on: the frame itself, or its 32-bit working copy.
    QImage &image() { return m_converted ? m_work : m_target; }

    // Fills the polygons (each implicitly closed) together with `colour`
    // (0xAARRGGBB, not premultiplied) under the non-zero rule.
    void fillPolygons(const std::vector<QPolygonF> &polygons, QRgb colour);
    // Fills the outline the pen's width, caps, joins and dashes give `path`.
    void strokePath(const QPainterPath &path, const QPen &pen, QRgb colour);

private:
    void addEdge(QPointF a, QPointF b);
    // An edge in the fill area's coordinates with 0 <= x <= width at both ends.
    void addClippedEdge(double x0, double y0, double x1, double y1);
    // An edge lying on the area's left border.
    void addLeftEdge(double y0, double y1);
    void addSpan(int row, int first, int last);
    QImage &m_target;
    QImage m_work;
    bool m_converted = false;
    int m_x0 = 0, m_y0 = 0, m_width = 0, m_height = 0; // area of the current fill
    qsizetype m_stride = 0;
    // m_height rows of m_stride cells of winding change; a per-thread buffer
    // that is all zeros between fills (each cell is cleared as it is read).
    float *m_cover = nullptr;
    // Cells each edge touched, per row (row, first, last); between them the
    // winding is constant, so those runs are filled or skipped whole.
    struct Span {
        int row, first, last;
    };
    std::vector<Span> m_spans;
    // Too many spans to keep: every row of the area is read whole.
    bool m_dense = false;
    // Winding from edges on the left border: per-row differences for whole
    // rows and per-row parts (m_height + 1 each, all zeros between fills).
    double *m_leftWhole = nullptr, *m_leftPart = nullptr;
    bool m_anyLeft = false;
};

} // namespace layers
