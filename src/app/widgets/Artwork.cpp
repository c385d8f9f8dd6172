/*
 * Paints the program's pictures in code: window background, list rows, button strips, slider
 * knobs, splash picture and icon. Apart from appIcon(), the functions that return a picture take a
 * device pixel ratio and draw in logical units. Buttons are built in layers: buttonStrip() sets
 * four states side by side, drawFace() lays out one state in the style lookOf() picks, and
 * drawGlyph() draws the symbol from fractions of its square. Nothing is kept between calls, so a
 * picture depends on the arguments, the shared palette and the available fonts.
 */
#include "app/widgets/Artwork.h"

#include "look/Colours.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace ui::art {

namespace {

// Palette of every picture: the program's shared colours.
using look::kAccent;
using look::kAccentDark;
using look::kBottomBar;
using look::kDisabled;
using look::kHeader;
using look::kHoverTint;
using look::kInk;
using look::kInkSoft;
using look::kLine;
using look::kMuted;
using look::kPanel;
using look::kPressTint;
using look::kScreen;

const char *kFontFamily = look::kFontFamily;

QImage canvas(QSize logical, qreal dpr, const QColor &fill)
{
    // Rounded up so that a fractional ratio does not cut off the last row or column: 13 by 14 at
    // 1.25 gives 17 by 18 pixels.
    QImage img(QSize(qCeil(logical.width() * dpr), qCeil(logical.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    // From here on a painter on this image works in logical units, so the drawing code needs no
    // scaling of its own. The fill is needed too, as a new QImage starts with undefined pixels.
    img.setDevicePixelRatio(dpr);
    img.fill(fill);
    return img;
}

QFont uiFont(qreal pixels, bool bold)
{
    QFont f(QString::fromLatin1(kFontFamily));
    // A size in pixels keeps text in proportion to the pictures whatever the screen's DPI. The
    // lower limit of 1 matters because Qt refuses a pixel size of zero or less.
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

void setup(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// ---- glyphs: each fills or strokes inside the square `r` with colour `c` ----

QPen roundPen(const QColor &c, qreal width)
{
    // Round caps reach half the pen width past each end point: a line ending at 0.8 of the square
    // with a width of 0.12 is visible up to 0.86.
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Both axes are scaled by the width of `r`, so the rectangle should be square for glyphs placed
// with P. The painter's state is saved and restored, so the caller's pen and brush survive the
// call.
void drawGlyph(QPainter &p, Glyph g, const QRectF &r, const QColor &c)
{
    p.save();
    const qreal s = r.width();
    const QPointF m = r.center();
    auto P = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * s, r.top() + fy * s); };
    p.setBrush(Qt::NoBrush);
    // The lower limit keeps strokes visible in small glyphs; it takes over below a size of 10,
    // where 0.12 of the width drops under 1.2.
    p.setPen(roundPen(c, qMax(1.2, s * 0.12)));
    switch (g) {
    case Glyph::Add:
        p.drawLine(P(0.5, 0.2), P(0.5, 0.8));
        p.drawLine(P(0.2, 0.5), P(0.8, 0.5));
        break;
    case Glyph::Remove:
        p.drawLine(P(0.22, 0.5), P(0.78, 0.5));
        break;
    case Glyph::Clear: {
        p.setPen(roundPen(c, qMax(1.2, s * 0.09)));
        p.drawLine(P(0.2, 0.28), P(0.8, 0.28));
        p.drawLine(P(0.4, 0.28), P(0.42, 0.18));
        p.drawLine(P(0.42, 0.18), P(0.58, 0.18));
        p.drawLine(P(0.58, 0.18), P(0.6, 0.28));
        QPainterPath body;
        body.moveTo(P(0.27, 0.34));
        body.lineTo(P(0.32, 0.82));
        body.lineTo(P(0.68, 0.82));
        body.lineTo(P(0.73, 0.34));
        p.drawPath(body);
        p.drawLine(P(0.44, 0.44), P(0.45, 0.7));
        p.drawLine(P(0.56, 0.44), P(0.55, 0.7));
        break;
    }
    case Glyph::Run:
    case Glyph::Play: {
        QPainterPath t;
        t.moveTo(P(0.3, 0.2));
        t.lineTo(P(0.8, 0.5));
        t.lineTo(P(0.3, 0.8));
        t.closeSubpath();
        // The thin outline in the fill colour rounds off the triangle's corners through the pen's
        // round joins.
        p.setPen(roundPen(c, s * 0.06));
        p.setBrush(c);
        p.drawPath(t);
        break;
    }
    case Glyph::Pause:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(P(0.25, 0.22), P(0.42, 0.78)), s * 0.04, s * 0.04);
        p.drawRoundedRect(QRectF(P(0.58, 0.22), P(0.75, 0.78)), s * 0.04, s * 0.04);
        break;
    case Glyph::Stop:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(P(0.26, 0.26), P(0.74, 0.74)), s * 0.06, s * 0.06);
        break;
    case Glyph::Text: {
        p.setPen(roundPen(c, qMax(1.4, s * 0.14)));
        p.drawLine(P(0.2, 0.22), P(0.8, 0.22));
        p.drawLine(P(0.5, 0.22), P(0.5, 0.82));
        break;
    }
    case Glyph::Image: {
        p.setPen(roundPen(c, qMax(1.1, s * 0.08)));
        p.drawRoundedRect(QRectF(P(0.1, 0.18), P(0.9, 0.82)), s * 0.1, s * 0.1);
        QPainterPath hill;
        hill.moveTo(P(0.16, 0.76));
        hill.lineTo(P(0.4, 0.46));
        hill.lineTo(P(0.56, 0.64));
        hill.lineTo(P(0.66, 0.54));
        hill.lineTo(P(0.84, 0.76));
        hill.closeSubpath();
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawPath(hill);
        p.drawEllipse(P(0.68, 0.36), s * 0.07, s * 0.07);
        break;
    }
    case Glyph::Shape: {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten points 36 degrees apart, the first straight up because y grows downwards,
            // alternate between the radii 0.4 and 0.19. The star reaches 0.4 above its centre but
            // only about 0.32 below it, so the shift of 0.04 centres it by height.
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal rad = (i % 2 ? 0.19 : 0.4) * s;
            const QPointF q(m.x() + rad * qCos(a), m.y() + 0.04 * s + rad * qSin(a));
            i ? star.lineTo(q) : star.moveTo(q);
        }
        star.closeSubpath();
        p.setPen(roundPen(c, s * 0.05));
        p.setBrush(c);
        p.drawPath(star);
        break;
    }
    case Glyph::Effect: {
        // Four curves join the top, right, bottom and left tips. Each has the centre as its
        // control point, which pulls the sides inwards and leaves four sharp rays.
        auto sparkle = [&](QPointF o, qreal rad) {
            QPainterPath sp;
            sp.moveTo(o.x(), o.y() - rad);
            sp.quadTo(o, QPointF(o.x() + rad, o.y()));
            sp.quadTo(o, QPointF(o.x(), o.y() + rad));
            sp.quadTo(o, QPointF(o.x() - rad, o.y()));
            sp.quadTo(o, QPointF(o.x(), o.y() - rad));
            p.drawPath(sp);
        };
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        sparkle(P(0.42, 0.56), s * 0.36);
        sparkle(P(0.76, 0.24), s * 0.17);
        break;
    }
    case Glyph::Snapshot: {
        p.setPen(roundPen(c, qMax(1.1, s * 0.08)));
        p.drawRoundedRect(QRectF(P(0.12, 0.3), P(0.88, 0.8)), s * 0.1, s * 0.1);
        p.drawLine(P(0.36, 0.3), P(0.42, 0.2));
        p.drawLine(P(0.42, 0.2), P(0.58, 0.2));
        p.drawLine(P(0.58, 0.2), P(0.64, 0.3));
        p.drawEllipse(P(0.5, 0.55), s * 0.13, s * 0.13);
        break;
    }
    case Glyph::SnapMenu: {
        QPainterPath t;
        // Placed from the centre and not through P, so the widened box that drawFace() passes
        // enlarges the arrow without moving it.
        t.moveTo(m.x() - s * 0.22, m.y() - s * 0.08);
        t.lineTo(m.x() + s * 0.22, m.y() - s * 0.08);
        t.lineTo(m.x(), m.y() + s * 0.14);
        t.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(t);
        break;
    }
    case Glyph::Sound:
    case Glyph::Mute: {
        QPainterPath sp;
        sp.moveTo(P(0.12, 0.4));
        sp.lineTo(P(0.28, 0.4));
        sp.lineTo(P(0.48, 0.22));
        sp.lineTo(P(0.48, 0.78));
        sp.lineTo(P(0.28, 0.6));
        sp.lineTo(P(0.12, 0.6));
        sp.closeSubpath();
        p.setPen(roundPen(c, s * 0.05));
        p.setBrush(c);
        p.drawPath(sp);
        p.setBrush(Qt::NoBrush);
        p.setPen(roundPen(c, qMax(1.1, s * 0.07)));
        if (g == Glyph::Sound) {
            // Qt takes arc angles in sixteenths of a degree, counted from three o'clock. Starting
            // at -50 and spanning 100 degrees makes each wave symmetric about the horizontal,
            // bulging to the right.
            p.drawArc(QRectF(P(0.42, 0.36), P(0.7, 0.64)), -50 * 16, 100 * 16);
            p.drawArc(QRectF(P(0.36, 0.2), P(0.86, 0.8)), -50 * 16, 100 * 16);
        } else {
            p.drawLine(P(0.6, 0.38), P(0.84, 0.62));
            p.drawLine(P(0.84, 0.38), P(0.6, 0.62));
        }
        break;
    }
    case Glyph::Folder: {
        QPainterPath f;
        f.moveTo(P(0.1, 0.24));
        f.lineTo(P(0.4, 0.24));
        f.lineTo(P(0.48, 0.34));
        f.lineTo(P(0.9, 0.34));
        f.lineTo(P(0.9, 0.8));
        f.lineTo(P(0.1, 0.8));
        f.closeSubpath();
        p.setPen(roundPen(c, qMax(1.1, s * 0.08)));
        p.drawPath(f);
        break;
    }
    case Glyph::Update: {
        p.setPen(roundPen(c, qMax(1.1, s * 0.09)));
        p.drawLine(P(0.5, 0.14), P(0.5, 0.6));
        p.drawLine(P(0.3, 0.42), P(0.5, 0.62));
        p.drawLine(P(0.7, 0.42), P(0.5, 0.62));
        p.drawLine(P(0.16, 0.66), P(0.16, 0.84));
        p.drawLine(P(0.16, 0.84), P(0.84, 0.84));
        p.drawLine(P(0.84, 0.84), P(0.84, 0.66));
        break;
    }
    case Glyph::Options: {
        QPainterPath gear;
        const int teeth = 8;
        for (int i = 0; i < teeth * 4; ++i) {
            // Each of the 8 teeth takes four of the 32 points, two on the outer radius and two on
            // the inner one. The half step centres the first tooth on angle 0: points 0 and 1 lie
            // at -5.625 and +5.625 degrees.
            const qreal a = 2 * M_PI * (i - 0.5) / (teeth * 4);
            const qreal rad = (i % 4 < 2 ? 0.44 : 0.32) * s;
            const QPointF q(m.x() + rad * qCos(a), m.y() + rad * qSin(a));
            i ? gear.lineTo(q) : gear.moveTo(q);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(m, s * 0.14, s * 0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The hole is cut out of the path and not painted over, so whatever lies behind the gear
        // shows through.
        p.drawPath(gear.subtracted(hole));
        break;
    }
    }
    p.restore();
}

// Badge colour for the Toolbar style; of the glyphs in that style, only Add takes the default.
QColor glyphAccent(Glyph g)
{
    switch (g) {
    case Glyph::Remove:
        return QColor(0xdc, 0x4c, 0x4c);
    case Glyph::Clear:
        return QColor(0x64, 0x74, 0x8b);
    default:
        return kAccent;
    }
}

// Styles of button face. lookOf() assigns one to a glyph and drawFace() holds one layout for each,
// so a new style needs a change in both.
enum class Look { Toolbar, Pill, Round, Icon, Link };

Look lookOf(Glyph g)
{
    switch (g) {
    case Glyph::Add:
    case Glyph::Remove:
    case Glyph::Clear:
        return Look::Toolbar;
    case Glyph::Run:
        return Look::Round;
    case Glyph::Text:
    case Glyph::Image:
    case Glyph::Shape:
        return Look::Pill;
    case Glyph::Folder:
    case Glyph::Update:
    case Glyph::Options:
        return Look::Link;
    // Glyphs without a case of their own, such as Play or Sound, land here. The Icon layout
    // ignores the label, so a new glyph that should show text needs a case above.
    default:
        return Look::Icon;
    }
}

// Icon, then label, centred together in `area`.
void drawIconAndLabel(QPainter &p, Glyph g, const QString &label, const QRectF &area, qreal iconSize,
                      qreal fontPx, const QColor &iconColour, const QColor &textColour)
{
    const QFont font = uiFont(fontPx, true);
    const QFontMetricsF fm(font);
    // Without a label the gap and the text width are both 0 and the icon alone is centred. With an
    // icon of 13 and a label 40 wide, the total is 13 + 4.94 + 40 = 57.94, so in an area 80 wide
    // the icon starts at 11.03.
    const qreal gap = label.isEmpty() ? 0 : iconSize * 0.38;
    const qreal total = iconSize + gap + fm.horizontalAdvance(label);
    const qreal x = area.left() + (area.width() - total) / 2;
    drawGlyph(p, g, QRectF(x, area.center().y() - iconSize / 2, iconSize, iconSize), iconColour);
    if (label.isEmpty())
        return;
    p.setFont(font);
    p.setPen(textColour);
    // The rectangle is as wide as the whole area and so runs past its right edge, which keeps
    // rounding in the measured width from cutting the last letter. The clip in buttonStrip()
    // limits what can spill over.
    p.drawText(QRectF(x + iconSize + gap, area.top(), area.width(), area.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label);
}

void drawFace(QPainter &p, Glyph g, const QString &label, QSizeF size, int frame)
{
    // Frame 0 is the normal state and has no flag. dialogButtonStrip() lists its fills in the same
    // order, so the two have to change together.
    const bool hover = frame == 1, pressed = frame == 2, disabled = frame == 3;
    // A pressed button's content moves down by one unit. The plates of the other styles stay where
    // they are, while in the Round style the disc moves as well.
    const qreal dy = pressed ? 1 : 0;
    const QRectF all(0, 0, size.width(), size.height());
    switch (lookOf(g)) {
    case Look::Toolbar: {
        const QRectF plate = all.adjusted(3, 5, -3, -5);
        if (hover || pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(pressed ? kPressTint : kHoverTint);
            p.drawRoundedRect(plate, 9, 9);
        }
        const qreal d = 32;
        // Fixed distances from the left edge: the badge covers 14 to 46 and the label starts at
        // 56, so labels of buttons stacked in a column line up whatever their length.
        const QRectF badge(14, (size.height() - d) / 2 + dy, d, d);
        QColor accent = disabled ? kDisabled : glyphAccent(g);
        if (pressed)
            accent = accent.darker(112);
        QLinearGradient grad(badge.topLeft(), badge.bottomLeft());
        grad.setColorAt(0, accent.lighter(112));
        grad.setColorAt(1, accent);
        p.setPen(Qt::NoPen);
        p.setBrush(grad);
        p.drawEllipse(badge);
        drawGlyph(p, g, badge.adjusted(7, 7, -7, -7), Qt::white);
        p.setFont(uiFont(14, true));
        p.setPen(disabled ? kDisabled : kInk);
        p.drawText(QRectF(badge.right() + 10, dy, size.width(), size.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, label);
        break;
    }
    case Look::Pill: {
        // The inset of half a unit puts the 1-wide border on whole pixels at ratio 1 and keeps it
        // inside the frame. A corner radius of half the height turns both ends into semicircles.
        const QRectF plate = all.adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal rad = plate.height() / 2;
        QColor fill = Qt::white, border = look::kBorder, text = kInk, icon = kAccent;
        if (hover) {
            fill = kHoverTint;
            border = kAccent;
        } else if (pressed) {
            fill = kPressTint;
            border = kAccentDark;
        } else if (disabled) {
            fill = look::kDisabledFace;
            border = look::kDisabledBorder;
            text = icon = kDisabled;
        }
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(plate, rad, rad);
        drawIconAndLabel(p, g, label, all.translated(0, dy), 13, 12, icon, text);
        break;
    }
    case Look::Round: {
        // The margin of 5 leaves room for the halo, which fills the full square behind the disc.
        const QRectF disc = all.adjusted(5, 5, -5, -5).translated(0, dy);
        if (!disabled) {
            // soft halo under the disc
            QRadialGradient halo(all.center() + QPointF(0, 2), size.width() / 2);
            // Inside the first stop the halo keeps its full strength, then it fades to nothing at
            // the rim. For a button 100 wide the fade runs from radius 39 to 50, and the disc with
            // its radius of 45 covers the inner part.
            halo.setColorAt(0.78, QColor(37, 99, 235, 70));
            halo.setColorAt(1.0, QColor(37, 99, 235, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(all);
        }
        QColor top = QColor(0x3b, 0x82, 0xf6), bottom = kAccentDark;
        if (hover) {
            top = QColor(0x60, 0x9b, 0xfa);
            bottom = kAccent;
        } else if (pressed) {
            top = kAccentDark;
            bottom = QColor(0x1e, 0x40, 0xaf);
        } else if (disabled) {
            top = QColor(0xd5, 0xdb, 0xe3);
            bottom = QColor(0xc3, 0xcb, 0xd6);
        }
        QLinearGradient grad(disc.topLeft(), disc.bottomLeft());
        grad.setColorAt(0, top);
        grad.setColorAt(1, bottom);
        p.setPen(QPen(QColor(255, 255, 255, disabled ? 255 : 200), 2));
        p.setBrush(grad);
        p.drawEllipse(disc);
        const QColor ink = disabled ? QColor(0xf4, 0xf6, 0xf9) : QColor(Qt::white);
        const qreal icon = 24;
        // Run is named directly because lookOf() sends no other glyph to this style. Icon and
        // label hang at fixed distances from the top of the disc, 13 to 37 and 40 to 60, so a disc
        // of another size needs new numbers.
        drawGlyph(p, Glyph::Run, QRectF(disc.center().x() - icon / 2 + 2, disc.top() + 13, icon, icon), ink);
        p.setFont(uiFont(15, true));
        p.setPen(ink);
        p.drawText(QRectF(disc.left(), disc.top() + 40, disc.width(), 20), Qt::AlignCenter, label);
        break;
    }
    case Look::Icon: {
        if (hover || pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(pressed ? QColor(0xcb, 0xd5, 0xe1) : QColor(0xe2, 0xe8, 0xf0));
            p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        QColor c = disabled ? kDisabled : (hover || pressed ? kAccent : kInkSoft);
        // Leaves 3 units free on each side along the shorter edge: a button of 24 by 20 gets a
        // glyph square of 14.
        const qreal s = qMin(size.width(), size.height()) - 6;
        const QRectF box(all.center().x() - s / 2, all.center().y() - s / 2 + dy, s, s);
        // drawGlyph() scales by width, so 3 more units on each side enlarge the arrow: a box of 14
        // is drawn as if it were 20.
        drawGlyph(p, g, g == Glyph::SnapMenu ? box.adjusted(-3, 0, 3, 0) : box, c);
        break;
    }
    case Look::Link: {
        if (hover || pressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(pressed ? QColor(0xcd, 0xd6, 0xe1) : QColor(0xdc, 0xe3, 0xec));
            p.drawRoundedRect(all.adjusted(2, 2, -2, -2), 6, 6);
        }
        const QColor c = disabled ? kDisabled : (hover || pressed ? kAccentDark : kInkSoft);
        drawIconAndLabel(p, g, label, all.translated(0, dy), 14, 12, c, c);
        break;
    }
    }
}

// Paints from back to front: tile, film frame, perforations, play mark, seal. Sizes are fractions
// of the width, so the same code serves every picture size. The painter's pen and brush are left
// changed, so callers must set their own afterwards.
void drawAppMark(QPainter &p, const QRectF &r)
{
    const qreal s = r.width();
    auto P = [&](qreal fx, qreal fy) { return QPointF(r.left() + fx * s, r.top() + fy * s); };
    // tile
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor(0x3b, 0x82, 0xf6));
    bg.setColorAt(1, QColor(0x1e, 0x40, 0xaf));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);
    // film frame with perforations
    const QRectF film(P(0.16, 0.24), P(0.84, 0.76));
    p.setBrush(Qt::white);
    p.drawRoundedRect(film, s * 0.06, s * 0.06);
    // The perforations are painted in the tile's darker end colour; they are not real openings in
    // the frame.
    p.setBrush(QColor(0x1e, 0x40, 0xaf));
    for (int i = 0; i < 5; ++i) {
        // Five holes, each 0.06 wide, start at 0.22 to 0.72 in steps of 0.125. The last one ends
        // at 0.78, which leaves the same margin of 0.06 to the frame on the left and right.
        const qreal x = 0.22 + i * 0.125;
        p.drawRoundedRect(QRectF(P(x, 0.27), QSizeF(s * 0.06, s * 0.045)), s * 0.01, s * 0.01);
        p.drawRoundedRect(QRectF(P(x, 0.685), QSizeF(s * 0.06, s * 0.045)), s * 0.01, s * 0.01);
    }
    // play mark in the frame
    QPainterPath t;
    t.moveTo(P(0.4, 0.38));
    t.lineTo(P(0.6, 0.5));
    t.lineTo(P(0.4, 0.62));
    t.closeSubpath();
    p.setBrush(QColor(0x25, 0x63, 0xeb));
    p.drawPath(t);
    // the stamp: an orange seal over the corner
    const QPointF c = P(0.76, 0.74);
    const qreal rad = s * 0.17;
    QPainterPath seal;
    for (int i = 0; i < 24; ++i) {
        // 24 points 15 degrees apart alternate between the full radius and 0.88 of it, which gives
        // the seal twelve small teeth.
        const qreal a = 2 * M_PI * i / 24;
        const qreal rr = (i % 2 ? 0.88 : 1.0) * rad;
        const QPointF q(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
        i ? seal.lineTo(q) : seal.moveTo(q);
    }
    seal.closeSubpath();
    p.setBrush(QColor(0xf5, 0x9e, 0x0b));
    // The lower limits on this outline and on the tick's pen keep both visible at small icon
    // sizes; the outline's limit takes over below a width of 50.
    p.setPen(QPen(Qt::white, qMax(1.0, s * 0.02)));
    p.drawPath(seal);
    p.setPen(roundPen(Qt::white, qMax(1.0, s * 0.035)));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    // The tick is measured in seal radii from the seal's centre, so it follows when the seal is
    // moved or resized.
    tick.moveTo(c + QPointF(-rad * 0.42, 0));
    tick.lineTo(c + QPointF(-rad * 0.1, rad * 0.32));
    tick.lineTo(c + QPointF(rad * 0.45, -rad * 0.3));
    p.drawPath(tick);
}

} // namespace

QRgb accentColour() { return kAccent.rgb(); }

QImage dialogButtonStrip(QSize size, const QColor &backdrop, qreal dpr)
{
    // The format has no alpha channel, so the backdrop colour fills the corners outside the
    // rounded faces. The four faces lie side by side in one row.
    QImage strip(QSize(size.width() * 4, size.height()) * dpr, QImage::Format_RGB32);
    strip.setDevicePixelRatio(dpr);
    strip.fill(backdrop);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[4] = {kAccent, look::kAccentLight, kAccentDark, kDisabled};
    for (int k = 0; k < 4; ++k) {
        QPainterPath path;
        // The half-unit inset leaves one unit of backdrop between neighbours: at a width of 90 the
        // first face covers 0.5 to 89.5 and the second starts at 90.5.
        path.addRoundedRect(QRectF(k * size.width() + 0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
        p.fillPath(path, fills[k]);
    }
    return strip;
}

// Positions are absolute in a picture of 837 by 520: the left column ends at 435, one unit of
// dividing line follows, and the preview screen covers 436 to 836. Moving an area means moving its
// neighbours and their lines too.
QImage mainBackground(qreal dpr)
{
    QImage img = canvas(QSize(837, 520), dpr, kPanel);
    QPainter p(&img);
    setup(p);
    p.setPen(Qt::NoPen);
    // left: header band, list and bottom bar
    p.fillRect(QRectF(0, 0, 837, 24), kHeader);
    p.fillRect(QRectF(0, 24, 435, 58), kHeader);
    p.fillRect(QRectF(0, 82, 435, 408), Qt::white);
    p.fillRect(QRectF(0, 490, 435, 30), kBottomBar);
    // The lines come after the areas because they lie on top of them: 23 and 81 are the last rows
    // of the header bands, 490 is the first row of the bottom bar. Painted earlier, they would be
    // covered.
    p.fillRect(QRectF(0, 81, 435, 1), kLine);
    p.fillRect(QRectF(0, 490, 435, 1), kLine);
    p.fillRect(QRectF(435, 24, 1, 496), kLine);
    p.fillRect(QRectF(0, 23, 837, 1), kLine);
    // right: preview screen
    const QRectF screen(436, 47, 400, 300);
    p.fillRect(screen, kScreen);
    {
        // The glow reaches the plain screen colour 220 units from the centre, a little before the
        // corners, which are 250 away, so no edge of the circle shows.
        QRadialGradient glow(screen.center(), 220);
        glow.setColorAt(0, QColor(0x26, 0x30, 0x3d));
        glow.setColorAt(1, kScreen);
        p.fillRect(screen, glow);
        const qreal s = 54;
        // The shift of 14 centres mark and text as a pair: 54 for the mark, 10 for the gap and 18
        // for the text make 82, running from 156 to 238 around the screen's centre at 197.
        QRectF mark(screen.center().x() - s / 2, screen.center().y() - s / 2 - 14, s, s);
        // Opacity applies to everything painted until it is set back, so it returns to 1 before
        // the text is drawn.
        p.setOpacity(0.35);
        drawAppMark(p, mark);
        p.setOpacity(1);
        p.setFont(uiFont(12, false));
        p.setPen(QColor(0x8b, 0x95, 0xa3));
        p.drawText(QRectF(screen.left(), mark.bottom() + 10, screen.width(), 18), Qt::AlignCenter,
                   QStringLiteral("Select a video and press Play to preview it"));
    }
    p.setFont(uiFont(12, true));
    p.setPen(kInk);
    p.drawText(QRectF(446, 24, 300, 23), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Preview"));
    // position bar track (the knob runs from 445 to 815, 13 wide)
    p.setBrush(look::kTrack);
    p.drawRoundedRect(QRectF(446, 361.5, 382, 5), 2.5, 2.5);
    // volume track
    p.drawRoundedRect(QRectF(772, 386.5, 50, 5), 2.5, 2.5);
    // (the "Effects" caption beside its button is a control of the main window)
    // watermark card
    p.setPen(QPen(kLine, 1));
    p.setBrush(Qt::white);
    // (text and image buttons on top, the shape button below the hint)
    p.drawRoundedRect(QRectF(445.5, 414.5, 284, 103), 10, 10);
    p.setFont(uiFont(11, false));
    p.setPen(kMuted);
    p.drawText(QRectF(446, 462, 283, 16), Qt::AlignCenter,
               QStringLiteral("Add watermarks, then press RUN to convert."));
    return img;
}

QImage listRow(bool selected, qreal dpr)
{
    QImage img = canvas(QSize(434, 81), dpr, selected ? QColor(0xe4, 0xed, 0xfd) : Qt::white);
    QPainter p(&img);
    // The last of the 81 rows serves as the separator. The thumbnail well ends just above it at 80
    // and starts at x = 2, so it leaves the accent bar of a selected row uncovered.
    p.fillRect(QRectF(0, 80, 434, 1), selected ? QColor(0xc6, 0xd8, 0xfa) : QColor(0xe8, 0xec, 0xf1));
    if (selected)
        p.fillRect(QRectF(0, 0, 2, 81), kAccent);
    // thumbnail well, seen around and behind a picture smaller than 100 x 80
    p.fillRect(QRectF(2, 2, 100, 78), QColor(0x10, 0x14, 0x1a));
    return img;
}

QImage listShadow(qreal dpr)
{
    // Same size as the white list area in mainBackground(). Both shadows fade into white, so they
    // blend into the rest of the picture without a visible edge.
    QImage img = canvas(QSize(435, 408), dpr, Qt::white);
    QPainter p(&img);
    // a soft inner shadow under the header band and above the bottom bar
    QLinearGradient top(0, 0, 0, 10);
    top.setColorAt(0, QColor(196, 202, 212));
    top.setColorAt(1, Qt::white);
    p.fillRect(QRectF(0, 0, 435, 10), top);
    // Gradient points are picture coordinates and not relative to the filled rectangle, so they
    // repeat its 402 to 408.
    QLinearGradient bottom(0, 402, 0, 408);
    bottom.setColorAt(0, Qt::white);
    bottom.setColorAt(1, QColor(222, 226, 232));
    p.fillRect(QRectF(0, 402, 435, 6), bottom);
    return img;
}

QImage buttonStrip(Glyph glyph, const QString &label, QSize size, const QImage &backdrop, qreal dpr)
{
    QImage img = canvas(QSize(size.width() * 4, size.height()), dpr, Qt::transparent);
    QPainter p(&img);
    setup(p);
    for (int k = 0; k < 4; ++k) {
        // The saved state undoes the shift and the clip after each column. Otherwise the shifts
        // would add up and column 2 would land at three widths instead of two.
        p.save();
        p.translate(k * size.width(), 0);
        // Set after the shift, so the clip moves with the column and a long label cannot run into
        // the next state's picture.
        p.setClipRect(QRect(QPoint(0, 0), size));
        // Drawn unscaled from its own top left corner, so the backdrop has to be the piece that
        // lies behind the button, with a matching pixel ratio. A null image gives the plain panel
        // colour.
        if (!backdrop.isNull())
            p.drawImage(QPointF(0, 0), backdrop);
        else
            p.fillRect(QRect(QPoint(0, 0), size), kPanel);
        drawFace(p, glyph, label, size, k);
        p.restore();
    }
    return img;
}

QImage positionKnob(qreal dpr)
{
    QImage img = canvas(QSize(13, 14), dpr, Qt::transparent);
    QPainter p(&img);
    setup(p);
    p.setPen(QPen(kAccent, 1.5));
    p.setBrush(Qt::white);
    // The 1.5 pen adds 0.75 on each side, so the ring spans 0.25 to 12.75 across and 0.75 to 13.25
    // down and just fits the picture.
    p.drawEllipse(QRectF(1, 1.5, 11, 11));
    return img;
}

QImage volumeKnob(qreal dpr)
{
    QImage img = canvas(QSize(10, 10), dpr, Qt::transparent);
    QPainter p(&img);
    setup(p);
    p.setPen(QPen(kAccent, 1.5));
    p.setBrush(Qt::white);
    // With the pen the ring spans 0.25 to 9.75, inside the 10 by 10 picture.
    p.drawEllipse(QRectF(1, 1, 8, 8));
    return img;
}

QImage splashPicture(qreal dpr)
{
    QImage img = canvas(QSize(420, 160), dpr, kScreen);
    QPainter p(&img);
    setup(p);
    QLinearGradient bg(0, 0, 420, 160);
    bg.setColorAt(0, QColor(0x1e, 0x3a, 0x8a));
    bg.setColorAt(1, QColor(0x0f, 0x17, 0x2a));
    p.fillRect(QRectF(0, 0, 420, 160), bg);
    // faint diagonal light
    QLinearGradient sheen(0, 0, 420, 0);
    // The light is strongest at 0.6 of the width, x = 252, with an alpha of 18 out of 255, about 7
    // percent. The gradient spans the whole picture, while the slanted band limits where it shows.
    sheen.setColorAt(0, QColor(255, 255, 255, 0));
    sheen.setColorAt(0.6, QColor(255, 255, 255, 18));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath band;
    band.moveTo(180, 0);
    band.lineTo(300, 0);
    band.lineTo(220, 160);
    band.lineTo(100, 160);
    band.closeSubpath();
    p.fillPath(band, sheen);
    // Covers 36 to 124 of the height of 160, so the mark is centred vertically; the texts start to
    // the right of its edge at 120.
    drawAppMark(p, QRectF(32, 36, 88, 88));
    p.setPen(Qt::white);
    p.setFont(uiFont(38, true));
    p.drawText(QRectF(144, 38, 260, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Stampel"));
    p.setFont(uiFont(14, false));
    p.setPen(QColor(0xc7, 0xd2, 0xfe));
    p.drawText(QRectF(146, 86, 260, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Watermarks for your videos, in batches"));
    p.setFont(uiFont(11, false));
    p.setPen(QColor(0x93, 0xa4, 0xc8));
    p.drawText(QRectF(146, 112, 260, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Starting..."));
    return img;
}

QImage appIcon(int pixels)
{
    // Takes real pixels and leaves the pixel ratio at 1, unlike the pictures above.
    QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    setup(p);
    // A transparent margin of 4 percent on each side: at 256 pixels it is 10.24 and the mark is
    // 235.52 wide.
    const qreal m = pixels * 0.04;
    drawAppMark(p, QRectF(m, m, pixels - 2 * m, pixels - 2 * m));
    return img;
}

} // namespace ui::art
