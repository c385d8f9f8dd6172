#pragma once
// Turning a point about a centre the way the text and picture layers place
// rotated anchors and corners. Angles are degrees, positive =
// counter-clockwise on screen (y grows downwards).
#include <QPointF>
#include <QPoint>

namespace layers {

// The anchor rotation: dist = distance from p to c, theta = direction of
// (c - p) measured from the downward y axis through atan(|v / u|) with
// v = cx - px, u = cy - py (a zero component becomes +-0.0001), and
// p' = (cx - dist sin(theta + angle), cy - dist cos(theta + angle)), all with
// pi = 3.1415926.
QPointF rotateAnchor(QPointF p, QPointF c, double angleDeg);

// The same turn for bounding boxes: distance and direction (in whole degrees)
// rounded first, the resulting point rounded.
QPoint rotateCornerRounded(QPointF p, QPointF c, double angleDeg);

} // namespace layers
