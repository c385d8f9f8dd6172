#pragma once
// Drawn-shape watermark layer (polyline, Bezier curve, rectangle, ellipse).
#include "layers/Layer.h"

#include <QSize>

#include <QPolygonF>

#include <vector>

namespace layers {

// Placement that follows the frame's shape (FramePlacement.h), as text and
// picture layers have it; one for the layer, not keyed. Without an anchor
// the points are frame pixels and are drawn where they are. With one, the
// shape as the points give it (pen included) is moved to its anchored
// place with the margin, PosX / PosY not used; with FitShortSide it is also
// scaled about its centre, pen and arrow head with it, so that its height
// is FitPercent of the frame's shorter side.
struct TShapePlacement {
    uint8_t Anchor = 0;       // 0 none, 1..9 TopLeft..BottomRight
    double Margin = 0.0;      // from the edges, percent of the frame's shorter side
    uint8_t FitShortSide = 0; // the shape's height follows the shorter side
    double FitPercent = 10.0; // that height, percent of the shorter side
    bool operator==(const TShapePlacement &) const = default;
};

class TSignLayer : public TKeyedLayer<TMySign_LAYER> {
public:
    enum : int32_t { ShapePolyline = 0, ShapeBezier = 1, ShapeRectangle = 2, ShapeEllipse = 3 };

    explicit TSignLayer(int32_t shapeKind);

    // Settings (with their points), keys, shape kind and editor flags.
    std::unique_ptr<TLayer> clone() const override;

    int32_t ShapeKind;        // ShapePolyline .. ShapeEllipse
    uint8_t Drawing = 0;      // the shape is being drawn in the editor right now
    uint8_t Selected = 0;     // the editor shows its point handles
    int32_t HandleIndex = -1; // selected handle, -1 none
    TShapePlacement Placement;

    // Copies the settings into a new key. Keys hold un-rotated points: the
    // points of a polyline or curve, which carry their turn, are turned back
    // by -Rotation about the first point; rectangle and ellipse points are
    // stored unturned already and are copied as they are.
    void AddKey() override;

    // Draws the shape onto `Frame` with antialiased wide lines and fills in
    // DrawColor / FillColor at alpha Opacity (see ShapeGeometry.h for the
    // outlines). Polyline and curve points carry their rotation: without
    // keys the stored Points are turned by Rotation - AppliedRotation about
    // the first point; with keys the evaluated (un-rotated) points are turned
    // by Rotation, and points beyond those the keys hold by Rotation -
    // AppliedRotation. Either way AppliedRotation := Rotation afterwards. An arrow
    // head (ArrowSize clamped to 1..50) ends a polyline or curve. While
    // Drawing, a red-and-black dashed frame marks the picture; with Selected,
    // Rotation 0 and `Final` false the point handles are drawn.
    void Render(QImage &Frame, bool Final, int64_t Time) override;

    // The outline's bounding box, widened by the pen and the arrow head;
    // measured on a copy, so the points are not turned by it.
    QRect paintBounds(QSize frameSize, int64_t Time) override;
    // The height of the shape's box as drawn on a frame of `frameSize` at
    // `Time`, pen included: what a fit to the shorter side sets. 0 when
    // nothing is drawn then. Measured on a copy, as paintBounds.
    double drawnHeight(QSize frameSize, int64_t Time) const;
    // A point of a frame of `frameSize` in the shape's own points, as the
    // shape was last drawn: an anchored shape's points lie where they were
    // before it was moved (and scaled) to its place; without an anchor the
    // point itself.
    QPointF toShapePoint(QPointF framePoint, QSize frameSize) const;

private:
    TSignLayer(const TSignLayer &other) = default;

    // What Render strokes and fills, in frame pixels.
    struct Outline {
        std::vector<QPointF> line;
        bool closed = false;
        bool filled = false;
        QPolygonF head; // arrow head, empty without one
    };
    // Key evaluation and the turn of the points, as Render does before it
    // draws; false when nothing is drawn at `Time`.
    bool placePoints(int64_t Time);
    // Curves are flattened finely only inside `flattenArea` (empty: everywhere).
    Outline outline(const QRectF &flattenArea) const;
    // Where an anchored shape goes on a frame: p -> to + (p - from) * scale.
    struct Move {
        QPointF from, to;
        double scale = 1;
        QPointF operator()(QPointF p) const { return to + (p - from) * scale; }
    };
    // The outline moved to its anchored place on `frame` (nothing without
    // an anchor); `lineWidth` becomes the width to draw with.
    Move anchorOutline(Outline &o, double &lineWidth, QSize frame) const;
};

// True when (px, py) lies within 5 pixels of the shape's outline (see
// HitOutline in ShapeGeometry.h). Polyline: consecutive points (not the
// closing segment of a closed polyline); curve: the flattened curve; rectangle and ellipse: the
// turned outline as the renderer draws it. Uses the layer's current
// Settings (Points, Rotation), i.e. the shape as last drawn. With
// `frameSize`, (px, py) is a point of that frame, and an anchored shape is
// hit where it is drawn (see TSignLayer::toShapePoint).
bool HitShape(const TSignLayer &layer, double px, double py, QSize frameSize = {});

} // namespace layers
