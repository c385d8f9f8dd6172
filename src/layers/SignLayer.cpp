#include "layers/SignLayer.h"

#include "layers/BlendMath.h"
#include "layers/FramePlacement.h"
#include "layers/ShapeGeometry.h"
#include "layers/ShapeRaster.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace layers {

namespace {

constexpr int kMaxLineWidth = 2048; // pixels; wider lines are drawn at this width

// The box around an outline and its arrow head: the least and greatest x
// and y, infinite when there is no point.
struct OutlineBox {
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
};

OutlineBox outlineBox(const std::vector<QPointF> &line, const QPolygonF &head)
{
    OutlineBox b;
    auto take = [&](QPointF p) {
        b.minX = std::min(b.minX, p.x()), b.maxX = std::max(b.maxX, p.x());
        b.minY = std::min(b.minY, p.y()), b.maxY = std::max(b.maxY, p.y());
    };
    for (const QPointF &p : line)
        take(p);
    for (const QPointF &p : head)
        take(p);
    return b;
}

// The polyline as a path. With `area`, only runs of segments whose bounds
// meet it are kept (a line far longer than the frame is mostly off it, and
// stroking what never shows costs time and memory); a closed line that is
// kept whole stays closed.
QPainterPath pathThrough(const std::vector<QPointF> &points, bool closed, const QRectF &area = QRectF())
{
    QPainterPath path;
    if (points.empty())
        return path;
    const size_t segments = closed ? points.size() : points.size() - 1;
    auto meets = [&](size_t i) {
        const QPointF a = points[i], b = points[(i + 1) % points.size()];
        return std::max(a.x(), b.x()) >= area.left() && std::min(a.x(), b.x()) <= area.right()
               && std::max(a.y(), b.y()) >= area.top() && std::min(a.y(), b.y()) <= area.bottom();
    };
    bool whole = area.isNull();
    if (!whole) {
        whole = true;
        for (size_t i = 0; i < segments && whole; ++i)
            whole = meets(i);
    }
    if (whole) {
        path.moveTo(points[0]);
        for (size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        if (closed)
            path.closeSubpath();
        return path;
    }
    bool open = false;
    for (size_t i = 0; i < segments; ++i) {
        if (!meets(i)) {
            open = false;
            continue;
        }
        if (!open)
            path.moveTo(points[i]);
        path.lineTo(points[(i + 1) % points.size()]);
        open = true;
    }
    return path;
}

// The arrow head at the end of `line`: a triangle with its tip on the last
// point, pointing along the last segment of non-zero length. Its length is
// the arrow size plus the line width, its base 1.2 times that. The line is
// cut back by the head's length (measured along the line) so that a wide or
// translucent line does not show through or past the head.
QPolygonF arrowHead(std::vector<QPointF> &line, int arrowSize, double lineWidth)
{
    if (line.size() < 2)
        return {};
    const QPointF tip = line.back();
    size_t from = line.size() - 1; // the last point before the tip that is not on it
    while (from > 0 && line[from - 1] == tip)
        --from;
    if (from == 0)
        return {};
    const QPointF back = line[from - 1];
    const double dx = tip.x() - back.x(), dy = tip.y() - back.y();
    const double length = std::hypot(dx, dy);
    const double headLength = std::clamp(arrowSize, 1, 50) + lineWidth;
    const double ux = dx / length, uy = dy / length;
    const QPointF base(tip.x() - ux * headLength, tip.y() - uy * headLength);
    const double half = headLength * 0.6;

    double remaining = headLength;
    size_t i = line.size() - 1;
    for (; i > 0; --i) {
        const QPointF step = line[i - 1] - line[i];
        const double segment = std::hypot(step.x(), step.y());
        if (segment >= remaining) {
            const QPointF cut = line[i] + step * (remaining / segment);
            line.resize(i);
            line.push_back(cut);
            break;
        }
        remaining -= segment;
    }
    if (i == 0) // the whole line is shorter than the head
        line.resize(1);
    return QPolygonF{tip, QPointF(base.x() - uy * half, base.y() + ux * half),
                     QPointF(base.x() + uy * half, base.y() - ux * half)};
}

QPen linePen(double width)
{
    return QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// What a line of `width` drawn on `frame` can reach: the frame grown by the
// width and the miter joins beyond it.
QRectF reachOf(QSize frame, double width)
{
    const double m = 2 * width + 4;
    return QRectF(-m, -m, frame.width() + 2 * m, frame.height() + 2 * m);
}

QRectF reachOf(const QImage &frame, double width) { return reachOf(frame.size(), width); }

void fillAndOutline(ShapeRaster &raster, const std::vector<QPointF> &outline, QRgb fill, QRgb pen)
{
    raster.fillPolygons({QPolygonF(QList<QPointF>(outline.begin(), outline.end()))}, fill);
    raster.strokePath(pathThrough(outline, true, reachOf(raster.image(), 1)), linePen(1), pen);
}

} // namespace

TSignLayer::TSignLayer(int32_t shapeKind) : TKeyedLayer(KindSign), ShapeKind(shapeKind)
{
    Settings.Points.assign(1, TFixedPoint{});
    Settings.DrawColor = -1;
}

std::unique_ptr<TLayer> TSignLayer::clone() const { return std::unique_ptr<TLayer>(new TSignLayer(*this)); }

void TSignLayer::AddKey()
{
    auto key = std::make_unique<TMySign_LAYER>(Settings);
    // Only polyline and curve points carry their turn; rectangle and ellipse
    // points are kept unturned and turned when drawn, so they go in as they are.
    const bool carriesTurn = ShapeKind == ShapePolyline || ShapeKind == ShapeBezier;
    if (carriesTurn && key->Rotation != 0 && !key->Points.empty())
        rotateFixedPoints(key->Points, key->Points.front(), -double(key->Rotation));
    Keys.push_back(std::move(key));
    LastKey = Keys.back().get();
}

bool TSignLayer::placePoints(int64_t Time)
{
    size_t keyedPoints = 0;
    if (!evaluateKeys(Settings, Keys, Time, &keyedPoints))
        return false;
    TMySign_LAYER &s = Settings;
    if (s.Opacity <= 0)
        return false;

    // Polyline and curve points carry the rotation (about the first point).
    // Points the keys just wrote are un-rotated and get the whole turn; the
    // others (all of them without keys, those beyond a key's points with
    // keys) already carry AppliedRotation and get only the difference, so a
    // turn never adds up over frames.
    if ((ShapeKind == ShapePolyline || ShapeKind == ShapeBezier) && !s.Points.empty()) {
        const TFixedPoint origin = s.Points.front();
        const size_t fresh = std::min(keyedPoints, s.Points.size());
        const double rest = double(s.Rotation) - double(s.AppliedRotation);
        if (fresh > 0 && s.Rotation != 0) {
            std::vector<TFixedPoint> head(s.Points.begin(), s.Points.begin() + fresh);
            rotateFixedPoints(head, origin, double(s.Rotation));
            std::copy(head.begin(), head.end(), s.Points.begin());
        }
        if (fresh < s.Points.size() && rest != 0) {
            std::vector<TFixedPoint> tail(s.Points.begin() + fresh, s.Points.end());
            rotateFixedPoints(tail, origin, rest);
            std::copy(tail.begin(), tail.end(), s.Points.begin() + fresh);
        }
        s.AppliedRotation = s.Rotation;
    }
    return true;
}

TSignLayer::Outline TSignLayer::outline(const QRectF &flattenArea) const
{
    const TMySign_LAYER &s = Settings;
    Outline o;
    switch (ShapeKind) {
    case ShapePolyline:
        o.line = toPixels(s.Points);
        o.closed = s.Closed && o.line.size() > 2;
        o.filled = o.closed && s.Filled;
        break;
    case ShapeBezier:
        o.line = flattenBezier(toPixels(s.Points), flattenArea);
        break;
    case ShapeRectangle:
    case ShapeEllipse:
        o.line = ShapeKind == ShapeRectangle ? rectangleOutline(s.Points, double(s.Rotation))
                                             : ellipseOutline(s.Points, double(s.Rotation));
        o.closed = true;
        o.filled = !o.line.empty() && s.Filled;
        break;
    default:
        break;
    }
    if (o.line.size() >= 2 && s.Arrow && !o.closed
        && (ShapeKind == ShapePolyline || ShapeKind == ShapeBezier))
        o.head = arrowHead(o.line, s.ArrowSize, std::clamp(s.LineWidth, 1, kMaxLineWidth));
    return o;
}

TSignLayer::Move TSignLayer::anchorOutline(Outline &o, double &lineWidth, QSize frame) const
{
    const TShapePlacement &a = Placement;
    if (!a.Anchor || o.line.empty() || frame.isEmpty())
        return {};
    const auto [minX, minY, maxX, maxY] = outlineBox(o.line, o.head);
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return {};
    // The box as drawn: half the pen beyond the outline on every side.
    const QSizeF box(maxX - minX + lineWidth, maxY - minY + lineWidth);
    Move move;
    move.from = QPointF((minX + maxX) / 2, (minY + maxY) / 2);
    if (a.FitShortSide && box.height() > 0)
        move.scale = std::clamp(a.FitPercent, 0.0, 1000.0) / 100.0 * shorterSide(frame) / box.height();
    move.to = anchoredCentre(a.Anchor, a.Margin, 0, 0, box * move.scale, frame);
    for (QPointF &p : o.line)
        p = move(p);
    for (QPointF &p : o.head)
        p = move(p);
    lineWidth *= move.scale;
    return move;
}

void TSignLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    if (Frame.isNull() || !placePoints(Time))
        return;
    const TMySign_LAYER &s = Settings;
    const int opacity = std::min(s.Opacity, 255);
    const int fw = Frame.width(), fh = Frame.height();

    ShapeRaster raster(Frame);
    const QRgb pen = colorToRgba(s.DrawColor, opacity);
    const QRgb fill = colorToRgba(s.FillColor, opacity);
    double lineWidth = std::clamp(s.LineWidth, 1, kMaxLineWidth);

    // Curves wholly off the frame (beyond the arrow head's reach too) are not
    // flattened finely; an anchored one is on it.
    Outline o = outline(Placement.Anchor ? QRectF() : reachOf(Frame, lineWidth).adjusted(-64, -64, 64, 64));
    const Move move = anchorOutline(o, lineWidth, Frame.size());
    const std::vector<QPointF> &line = o.line;
    if (o.filled)
        fillAndOutline(raster, line, fill, pen);

    if (line.size() >= 2) {
        const QPolygonF &head = o.head;
        raster.strokePath(pathThrough(line, o.closed, reachOf(raster.image(), lineWidth)), linePen(lineWidth),
                          pen);
        if (!head.isEmpty()) {
            raster.fillPolygons({head}, pen);
            QPainterPath headPath;
            headPath.addPolygon(head);
            headPath.closeSubpath();
            raster.strokePath(headPath, linePen(1), pen);
        }
    }

    const int markSize = roundToInt(fw / 320.0) + 7;
    if (Drawing) {
        const std::vector<QPointF> border{QPointF(0, 0), QPointF(fw - 2, 0), QPointF(fw - 2, fh - 2),
                                          QPointF(0, fh - 2)};
        const QPainterPath path = pathThrough(border, true);
        raster.strokePath(path, linePen(markSize), qRgb(0, 0, 0));
        QPen dashes = linePen(markSize);
        dashes.setDashPattern({4.0 / markSize, 3.0 / markSize}); // 4 red, 3 black pixels
        raster.strokePath(path, dashes, qRgb(255, 0, 0));
    }

    if (Selected && s.Rotation == 0 && !Final) {
        QPainter p(&raster.image());
        p.setPen(QPen(Qt::black, 1));
        std::vector<QPointF> points = toPixels(s.Points);
        for (QPointF &point : points)
            point = move(point);
        for (size_t i = 0; i < points.size(); ++i) {
            p.setBrush(int(i) == HandleIndex ? Qt::red : Qt::white);
            p.drawRect(
                QRectF(points[i].x() - markSize, points[i].y() - markSize, 2.0 * markSize, 2.0 * markSize));
        }
    }
}

QRect TSignLayer::paintBounds(QSize frameSize, int64_t Time)
{
    const QRect whole(QPoint(0, 0), frameSize);
    if (frameSize.isEmpty())
        return {};
    // The editor's drawing frame runs along the picture's border.
    if (Drawing)
        return whole;
    TSignLayer copy(*this);
    if (!copy.placePoints(Time))
        return {};
    double width = std::clamp(copy.Settings.LineWidth, 1, kMaxLineWidth);
    Outline o = copy.outline(Placement.Anchor ? QRectF() : reachOf(frameSize, width).adjusted(-64, -64, 64, 64));
    copy.anchorOutline(o, width, frameSize);
    if (o.line.size() < 2 && !o.filled)
        return {};
    const auto [minX, minY, maxX, maxY] = outlineBox(o.line, o.head);
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return whole;
    // Mitred corners reach out to twice the pen's width past the point (the
    // pen's mitre limit); antialiasing one pixel more.
    const double reach = 2.0 * width + 2.0;
    const double limit = 1e9;
    auto clampInt = [&](double v) { return int(std::clamp(v, -limit, limit)); };
    const QRect box(QPoint(clampInt(std::floor(minX - reach)), clampInt(std::floor(minY - reach))),
                    QPoint(clampInt(std::ceil(maxX + reach)), clampInt(std::ceil(maxY + reach))));
    return box & whole;
}

double TSignLayer::drawnHeight(QSize frameSize, int64_t Time) const
{
    TSignLayer copy(*this);
    if (frameSize.isEmpty() || !copy.placePoints(Time))
        return 0;
    double width = std::clamp(copy.Settings.LineWidth, 1, kMaxLineWidth);
    Outline o = copy.outline(QRectF());
    copy.anchorOutline(o, width, frameSize);
    double top = INFINITY, bottom = -INFINITY;
    for (const QPointF &p : o.line)
        top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    for (const QPointF &p : o.head)
        top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    return std::isfinite(top) && std::isfinite(bottom) ? bottom - top + width : 0;
}

QPointF TSignLayer::toShapePoint(QPointF framePoint, QSize frameSize) const
{
    if (!Placement.Anchor || frameSize.isEmpty())
        return framePoint;
    double width = std::clamp(Settings.LineWidth, 1, kMaxLineWidth);
    Outline o = outline(QRectF());
    const Move move = anchorOutline(o, width, frameSize);
    if (!(move.scale > 0))
        return framePoint;
    return move.from + (framePoint - move.to) / move.scale;
}

bool HitShape(const TSignLayer &layer, double px, double py, QSize frameSize)
{
    if (!frameSize.isEmpty()) {
        const QPointF p = layer.toShapePoint(QPointF(px, py), frameSize);
        px = p.x();
        py = p.y();
    }
    const TMySign_LAYER &s = layer.Settings;
    switch (layer.ShapeKind) {
    case TSignLayer::ShapePolyline:
        return HitOutline(toPixels(s.Points), false, px, py);
    case TSignLayer::ShapeBezier:
        return HitOutline(flattenBezier(toPixels(s.Points)), false, px, py);
    case TSignLayer::ShapeRectangle:
        return HitOutline(rectangleOutline(s.Points, double(s.Rotation)), true, px, py);
    case TSignLayer::ShapeEllipse:
        return HitOutline(ellipseOutline(s.Points, double(s.Rotation)), true, px, py);
    default:
        return false;
    }
}

} // namespace layers
