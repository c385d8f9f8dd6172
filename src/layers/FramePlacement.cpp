/*
 * Works out where the centre of a box goes on a frame from an anchor number, a margin and
 * percentage offsets, and maps anchor numbers to names and back. Both axes go through one helper,
 * fed with the anchor's column or row. A turned box has to be measured with turnedBox first,
 * because placement sees only an upright width and height.
 */
#include "layers/FramePlacement.h"

#include <algorithm>
#include <cmath>

namespace layers {

const QStringList &anchorNames()
{
    static const QStringList names{
        QStringLiteral("TopLeft"),    QStringLiteral("Top"),    QStringLiteral("TopRight"),
        QStringLiteral("Left"),       QStringLiteral("Center"), QStringLiteral("Right"),
        QStringLiteral("BottomLeft"), QStringLiteral("Bottom"), QStringLiteral("BottomRight"),
    };
    return names;
}

uint8_t anchorFromName(const QString &name)
{
    const qsizetype i = anchorNames().indexOf(name);
    // A miss is -1; positions 0..8 become 1..9, so the list must keep the enum's order.
    return i < 0 ? AnchorNone : uint8_t(i + 1);
}

QString anchorName(uint8_t anchor)
{
    return anchor >= AnchorTopLeft && anchor <= AnchorBottomRight ? anchorNames()[anchor - 1] : QString();
}

namespace {

// One axis: where a box of `size` on a side of `side` lies for column or
// row `place` (0 start, 1 middle, 2 end), its centre.
double placeOnAxis(int place, double size, double side, double margin, double offset)
{
    double start;
    if (place == 0)
        start = margin;
    else if (place == 1)
        start = (side - size) / 2;
    else
        start = side - margin - size;
    // Added before the clamp, so an offset cannot push the box out: side 1000, size 200, margin
    // 50, place 2 starts at 750; offset 100 gives 850, clamped to 800, centre 900.
    start += offset;
    // Inside the frame; a box larger than the frame is centred on it.
    if (size >= side)
        start = (side - size) / 2;
    else
        start = std::clamp(start, 0.0, side - size);
    return start + size / 2;
}

} // namespace

QPointF anchoredCentre(uint8_t anchor, double marginPercent, double offsetXPercent, double offsetYPercent,
                       QSizeF box, QSize frame)
{
    if (anchor < AnchorTopLeft || anchor > AnchorBottomRight)
        anchor = AnchorTopLeft;
    // Anchor 6 (Right) gives column 2, row 1.
    const int column = (anchor - 1) % 3, row = (anchor - 1) / 3;
    const double margin = std::max(0.0, marginPercent) / 100.0 * shorterSide(frame);
    // A NaN size would fail the size >= side test and become a bound of std::clamp.
    const double w = std::isfinite(box.width()) ? std::max(0.0, box.width()) : 0.0;
    const double h = std::isfinite(box.height()) ? std::max(0.0, box.height()) : 0.0;
    return QPointF(placeOnAxis(column, w, frame.width(), margin, offsetXPercent / 100.0 * frame.width()),
                   placeOnAxis(row, h, frame.height(), margin, offsetYPercent / 100.0 * frame.height()));
}

QSizeF turnedBox(QSizeF box, double degrees)
{
    if (std::fmod(degrees, 360.0) == 0)
        return box;
    const double a = degrees * M_PI / 180.0;
    // Absolute values make every quadrant work alike: 200 x 100 turned by 90 or -90 becomes about
    // 100 x 200.
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    return QSizeF(box.width() * c + box.height() * s, box.width() * s + box.height() * c);
}

} // namespace layers
