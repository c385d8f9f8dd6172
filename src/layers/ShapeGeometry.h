#pragma once
// Geometry of drawn shapes, shared by the shape renderer and the editors' hit
// tests. Coordinates are frame pixels; shape points are 16.16 fixed point
// (TFixedPoint). Angles are degrees, positive = counter-clockwise on screen.
// Pure functions, any thread.
#include "layers/Layer.h"

#include <QPointF>
#include <QRectF>

#include <vector>

namespace layers {

// True when (x, y) lies inside the box spanned by (x1, y1) and (x2, y2),
// widened by 1e-9 on every side, so a point on a degenerate box's line counts.
bool PointInBox(double x1, double y1, double x2, double y2, double x, double y);

// Smallest x (or y) in pixels of points[0..highIndex]; highIndex is clamped
// to the array. 0 for an empty range.
double MinPointX(const std::vector<TFixedPoint> &points, int highIndex);
double MinPointY(const std::vector<TFixedPoint> &points, int highIndex);

// True when (px, py) lies within 5 pixels of the chain of `points`: a
// segment hits when the point is inside the segment's box widened by 5
// (borders included) and at most 5 from the segment's line (a zero-length
// segment: at most 5 from its point). `closed` adds the segment from the
// last point back to the first (for more than two points).
bool HitOutline(const std::vector<QPointF> &points, bool closed, double px, double py);

// Points in pixels.
std::vector<QPointF> toPixels(const std::vector<TFixedPoint> &points);

// The curve through control points flattened to a polyline: the points form
// a chain of cubic Bezier segments (P0 P1 P2 P3, P3 P4 P5 P6, ...); two points
// left over make a quadratic segment, one a straight segment. Empty for fewer
// than 3 points. With `area`, a segment whose control points all lie on one
// side outside it (so the curve does too) is kept as the straight line
// between its ends.
std::vector<QPointF> flattenBezier(const std::vector<QPointF> &control, const QRectF &area = QRectF());

// The four corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) of the rectangle of
// points 0 and 1, turned by `rotationDeg` about its centre. Empty for fewer
// than two points.
std::vector<QPointF> rectangleOutline(const std::vector<TFixedPoint> &points, double rotationDeg);

// The ellipse inscribed in the rectangle of points 0 and 1, made of four
// Bezier quarter arcs and flattened, turned by `rotationDeg` about the
// rectangle's centre; the first point is not repeated at the end. Empty for
// fewer than two points.
std::vector<QPointF> ellipseOutline(const std::vector<TFixedPoint> &points, double rotationDeg);

// The point-array turn in pixels: x' = (x - ox) cos a + (y - oy) sin a + ox,
// y' = (y - oy) cos a - (x - ox) sin a + oy.
void rotatePoints(std::vector<QPointF> &points, QPointF origin, double degrees);

} // namespace layers
