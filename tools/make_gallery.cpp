// Makes the picture gallery of the image watermark editor: one folder per
// category under OUTPUT (Protection, Business, Love, Festival, Icon, Feature,
// Digital, Cute, Life, Animated), each with pictures drawn here with QPainter
// on a transparent background and saved as PNG; the Animated folder holds
// animated GIFs encoded with the FFmpeg libraries (one palette entry is
// transparent). Every picture is ours, drawn from shapes and text.
//
// Usage: stampel-make-gallery OUTPUT
// Runs on any Qt platform plugin (offscreen is enough).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Draws still pictures and short animations in memory and writes them as numbered PNG and GIF
// files. main walks a table of category functions, which return named images in file order;
// savePng trims and stores them, and the first failure ends the run. The pictures come from drawn,
// stamp, ringMark and badge, which start from a transparent canvas and share the path helpers for
// text, stars and hearts. Animations are frames painted with the same helpers at evenly spaced
// phases; saveGif maps them to one shared palette and encodes them. Fonts need the application
// object, so main creates it before it draws.
constexpr double kPi = 3.14159265358979323846;

// The format is premultiplied ARGB because QPainter blends fastest on it. The 32-bit layout is
// also a precondition of trimmed, which reads the scan lines as QRgb. A new QImage holds
// uninitialised memory, so the fill is needed before anything is painted.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Render hints belong to one painter and not to the image, so every new painter has to pass
// through here. drawn does this for its callbacks.
void smooth(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The size is in pixels, not points, so the text keeps its size against the fixed canvases
// whatever the screen resolution. If the family is not installed, the style hint steers Qt to
// another sans serif face, and widths may then differ a little.
QFont face(int px, bool bold = true)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// Text as a path, centred on `centre`, so it can be filled and outlined.
QPainterPath textPath(const QString &text, const QFont &font, QPointF centre)
{
    QPainterPath path;
    // The text is laid out with its baseline at the origin and then moved by the centre of its
    // real outline. This centres the visible ink, not the line height, so a word without
    // descenders does not sit too high. Text without ink, such as a space, gives an empty path
    // that draws nothing.
    path.addText(0, 0, font, text);
    const QRectF r = path.boundingRect();
    path.translate(centre - r.center());
    return path;
}

void outlinedText(QPainter &p, const QString &text, const QFont &font, QPointF centre, QColor fill,
                  QColor outline, double width)
{
    const QPainterPath path = textPath(text, font, centre);
    // The stroke runs along the middle of the glyph edge and the fill then covers its inner half,
    // so a width of 6 shows as a 3 pixel rim. The order matters: stroking last would eat into the
    // letters. Width 0 has to be skipped, because a Qt pen of width 0 still draws a hairline.
    if (width > 0)
        p.strokePath(path, QPen(outline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, fill);
}

// Builds a star from 2 * points corners that alternate between the outer and the inner radius, 180
// / points degrees apart. Angles are in degrees and y grows downwards, so the default turn of -90
// puts the first tip at the top. With 5 points there are 10 corners 36 degrees apart: a tip at
// -90, a notch at -54, a tip at -18 and so on.
QPainterPath starPath(QPointF c, double outer, double inner, int points, double turn = -90)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double a = (turn + i * 180.0 / points) * kPi / 180.0;
        const double r = i % 2 ? inner : outer;
        const QPointF q(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        // The first corner must open the subpath; a lineTo there would draw a line from the
        // origin.
        i ? path.lineTo(q) : path.moveTo(q);
    }
    path.closeSubpath();
    return path;
}

// Draws the heart as two mirrored curves, from the bottom tip up to the notch and back. The size
// is nominal: the outline is about 0.87 of it wide and 0.78 high. For size 320, s is 160, the tip
// lies 152 below the centre and the notch 72 above it.
QPainterPath heartPath(QPointF c, double size)
{
    const double s = size / 2;
    QPainterPath path;
    path.moveTo(c.x(), c.y() + s * 0.95);
    path.cubicTo(c.x() - s * 1.3, c.y() + s * 0.1, c.x() - s * 1.0, c.y() - s * 1.05, c.x(),
                 c.y() - s * 0.45);
    path.cubicTo(c.x() + s * 1.0, c.y() - s * 1.05, c.x() + s * 1.3, c.y() + s * 0.1, c.x(),
                 c.y() + s * 0.95);
    return path;
}

// A rubber stamp: a rounded double frame with a word, turned a little, in
// one ink colour with a worn look.
QImage stamp(const QString &word, QColor ink, double turn, const QString &small = {})
{
    // The canvas is only working room, as savePng trims it later, but a longer word or a steeper
    // turn must still fit into 720 x 300 or it is cut off.
    QImage image = canvas(720, 300);
    QPainter p(&image);
    smooth(p);
    // The origin moves to the middle of the canvas before the rotation, so the stamp turns about
    // the centre of its word. All coordinates below are relative to that point.
    p.translate(360, 150);
    p.rotate(turn);
    // Words of more than 8 characters get the smaller face so that the frame fits the canvas:
    // APPROVED with 8 stays at 104 pixels, CONFIDENTIAL with 12 drops to 72.
    const QFont font = face(word.size() > 8 ? 72 : 104);
    // The frame is measured from the word itself, centred on the origin, plus padding. A second
    // line of text asks for 28 pixels more at the bottom.
    const QRectF box =
        textPath(word, font, {}).boundingRect().adjusted(-42, -36, 42, small.isEmpty() ? 36 : 64);
    p.setPen(QPen(ink, 12));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 18, 18);
    p.setPen(QPen(ink, 4));
    p.drawRoundedRect(box.adjusted(16, 16, -16, -16), 10, 10);
    // With a second line the word moves up by 12 to share the taller box. The small text is placed
    // from the bottom edge, so it follows the box when the word size changes.
    p.fillPath(textPath(word, font, {0.0, small.isEmpty() ? 0.0 : -12.0}), ink);
    if (!small.isEmpty())
        p.fillPath(textPath(small, face(28), {0, box.bottom() - 46}), ink);
    // Worn ink: a few speckles of the background punched out.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    // The seed depends only on the word length and the turn, so a stamp gets the same speckles on
    // every run. For DRAFT at -12 degrees it is 5 * 7919 - 156 = 39439.
    uint32_t seed = uint32_t(word.size() * 7919 + int(turn * 13));
    for (int i = 0; i < 260; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on; a
        // signed type would overflow.
        seed = seed * 1664525u + 1013904223u;
        // The shift drops the low bits, which repeat after a short cycle in a generator of this
        // kind and would line the speckles up. The padding around the word keeps the width and
        // height above zero, so the remainder is defined.
        const double x = box.left() + (seed >> 8) % uint32_t(box.width());
        seed = seed * 1664525u + 1013904223u;
        const double y = box.top() + (seed >> 8) % uint32_t(box.height());
        p.setPen(Qt::NoPen);
        // In this composition mode only the alpha of the brush counts: it is the share of ink
        // taken away. Values from 110 to 229 leave between about 57 and 10 percent of the ink, so
        // the spots look worn to different degrees.
        p.setBrush(QColor(0, 0, 0, 110 + int(seed % 120)));
        // The painter is still turned, so the speckles follow the tilted frame. The radii run from
        // 1.5 to 3.9 across and from 1.5 to 2.7 down.
        p.drawEllipse(QPointF(x, y), 1.5 + (seed % 5) * 0.6, 1.5 + (seed % 3) * 0.6);
    }
    return image;
}

// A round mark holding a symbol with a word on a ring around it.
QImage ringMark(const QString &symbol, const QString &ringText, QColor colour)
{
    QImage image = canvas(400, 400);
    QPainter p(&image);
    smooth(p);
    p.setPen(QPen(colour, 14));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(200, 200), 180, 180);
    p.setPen(QPen(colour, 5));
    // The brush is cleared so that the inner circle does not lay a second coat of the translucent
    // white over the first.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(200, 200), 118, 118);
    outlinedText(p, symbol, face(150), {200, 200}, colour, Qt::white, 0);
    const QFont small = face(30);
    // The ring is divided into four more slots than there are characters, which leaves a gap at
    // the bottom between the end and the start of the text. For 19 characters a slot is 360 / 23 =
    // 15.7 degrees.
    const double step = 360.0 / (ringText.size() + 4);
    for (int i = 0; i < ringText.size(); ++i) {
        // Each letter is placed from an unrotated painter; without the save and restore the
        // rotations would add up from letter to letter.
        p.save();
        p.translate(200, 200);
        // The -90 and +90 cancel out, so the middle letter stands upright at the top and the
        // others spread evenly to both sides. With 19 characters the first is at about -141
        // degrees and the last at +141.
        p.rotate(-90 - step * (ringText.size() - 1) / 2 + step * i + 90);
        // The letter is drawn 150 above the centre, about midway between the circles of radius 118
        // and 180, and the rotation carries it round the ring.
        p.fillPath(textPath(ringText.mid(i, 1), small, {0, -150}), colour);
        p.restore();
    }
    return image;
}

// A badge: a filled shape with a word on it.
QImage badge(const QPainterPath &shape, QColor fill, QColor edge, const QString &word, int textPx, QSize size,
             QColor textColour = Qt::white)
{
    // The shape is given in canvas coordinates and must leave room for half of the 8 pixel edge on
    // every side. The gradient runs over the whole canvas height, lighter at the top, and not over
    // the height of the shape.
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    smooth(p);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, fill.lighter(125));
    g.setColorAt(1, fill.darker(115));
    p.setPen(QPen(edge, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(shape);
    // An empty word skips the text altogether, so a caller without a word may pass 0 for textPx;
    // it never reaches the font.
    if (!word.isEmpty())
        outlinedText(p, word, face(textPx), shape.boundingRect().center(), textColour, fill.darker(180), 6);
    return image;
}

using Painter = std::function<void(QPainter &)>;

// Runs the callback at once on a fresh, smoothed painter in plain pixel coordinates. The callback
// is not kept, so it may capture local variables by reference, as frames does.
QImage drawn(int w, int h, const Painter &paint)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    smooth(p);
    paint(p);
    return image;
}

// Round caps and joins keep thick line ends and sharp corners, such as star tips, from ending in
// square stubs or long spikes.
QPen pen(QColor c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// ---------------------------------------------------------------- categories

struct Picture {
    // Becomes part of the file name and is read as Latin-1. It is a bare pointer, so it has to
    // outlive the picture; the string literals used here do.
    const char *name;
    QImage image;
};

// The position in the list matters: main numbers the files from it, so a picture inserted in the
// middle renames all that follow. The same holds for the other category functions.
std::vector<Picture> protection()
{
    return {
        {"copyright",
         ringMark(QStringLiteral("\u00a9"), QStringLiteral("ALL RIGHTS RESERVED"), QColor(30, 60, 140))},
        {"draft", stamp(QStringLiteral("DRAFT"), QColor(200, 30, 30), -12)},
        {"confidential", stamp(QStringLiteral("CONFIDENTIAL"), QColor(190, 20, 40), -8)},
        {"sample", stamp(QStringLiteral("SAMPLE"), QColor(20, 110, 60), -10, QStringLiteral("NOT FOR SALE"))},
        {"registered",
         ringMark(QStringLiteral("\u00ae"), QStringLiteral("REGISTERED MARK"), QColor(120, 20, 120))},
        {"do-not-copy", stamp(QStringLiteral("DO NOT COPY"), QColor(40, 40, 40), 6)},
        {"preview", drawn(900, 240,
                          [](QPainter &p) {
                              // Fill and outline are both translucent, so the inner half of the
                              // dark stroke shows through the white letters and the word stays
                              // readable on light and dark photos.
                              outlinedText(p, QStringLiteral("PREVIEW"), face(170), {450, 120},
                                           QColor(255, 255, 255, 150), QColor(0, 0, 0, 120), 6);
                          })},
        {"approved", stamp(QStringLiteral("APPROVED"), QColor(20, 90, 170), -6)},
    };
}

std::vector<Picture> business()
{
    auto chart = drawn(400, 360, [](QPainter &p) {
        const int hs[] = {90, 150, 120, 210, 270};
        const QColor cs[] = {{52, 120, 200}, {40, 160, 120}, {240, 170, 40}, {220, 80, 60}, {120, 80, 190}};
        for (int i = 0; i < 5; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(cs[i]);
            // Bars stand on y = 320, so the top is 320 minus the height: the first one, 90 high,
            // begins at 230. The axis line at 330 is drawn afterwards, just below them.
            p.drawRoundedRect(QRectF(40 + i * 68, 320 - hs[i], 52, hs[i]), 6, 6);
        }
        p.setPen(pen(QColor(60, 60, 60), 8));
        p.drawLine(24, 330, 380, 330);
        p.setPen(pen(QColor(30, 30, 30), 10));
        p.drawPolyline(QPolygonF({{50, 260}, {140, 200}, {210, 230}, {300, 110}, {370, 50}}));
        p.setBrush(QColor(30, 30, 30));
        p.drawPolygon(QPolygonF({{370, 50}, {330, 56}, {362, 88}}));
    });
    auto pie = drawn(360, 360, [](QPainter &p) {
        // The spans must add up to 360 degrees to close the pie: 140 + 90 + 70 + 60.
        const int spans[] = {140, 90, 70, 60};
        const QColor cs[] = {{40, 110, 190}, {250, 180, 40}, {60, 170, 110}, {220, 70, 70}};
        int start = 90;
        for (int i = 0; i < 4; ++i) {
            p.setPen(pen(Qt::white, 6));
            p.setBrush(cs[i]);
            // The last slice uses the same circle moved 16 right and 10 up. It covers 30 to 90
            // degrees, the upper right, so this move pulls it outwards from the pie.
            const QRectF r = i == 3 ? QRectF(36, 20, 300, 300) : QRectF(20, 30, 300, 300);
            // Qt counts these angles in sixteenths of a degree, anticlockwise from three o'clock,
            // so a start of 90 is the top.
            p.drawPie(r, start * 16, spans[i] * 16);
            start += spans[i];
        }
    });
    auto briefcase = drawn(400, 320, [](QPainter &p) {
        p.setPen(pen(QColor(70, 40, 20), 10));
        p.setBrush(Qt::NoBrush);
        // The handle comes first because its lower part, from y = 80 to 100, has to disappear
        // behind the body.
        p.drawRoundedRect(QRectF(140, 30, 120, 70), 16, 16);
        QLinearGradient g(0, 80, 0, 300);
        g.setColorAt(0, QColor(150, 90, 50));
        g.setColorAt(1, QColor(100, 55, 25));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(30, 80, 340, 220), 24, 24);
        p.setPen(pen(QColor(70, 40, 20), 6));
        p.drawLine(30, 170, 370, 170);
        p.setBrush(QColor(230, 190, 80));
        p.drawRoundedRect(QRectF(180, 150, 40, 44), 6, 6);
    });
    auto target = drawn(360, 360, [](QPainter &p) {
        // The discs are painted from the largest (160) to the smallest (32) so that each leaves a
        // ring of the one before. With five of them both the outermost and the centre are red.
        for (int i = 0; i < 5; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i % 2 ? Qt::white : QColor(210, 40, 40));
            p.drawEllipse(QPointF(180, 180), 160 - i * 32, 160 - i * 32);
        }
        p.setPen(pen(QColor(40, 40, 40), 10));
        p.drawLine(180, 180, 320, 40);
        p.setBrush(QColor(40, 120, 200));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{320, 40}, {345, 20}, {350, 60}, {300, 60}}));
    });
    auto tag = drawn(420, 260, [](QPainter &p) {
        QPainterPath path;
        path.moveTo(20, 130);
        path.lineTo(110, 30);
        path.lineTo(390, 30);
        path.lineTo(390, 230);
        path.lineTo(110, 230);
        path.closeSubpath();
        p.setPen(pen(QColor(140, 20, 20), 8));
        p.setBrush(QColor(220, 40, 40));
        p.drawPath(path);
        p.setBrush(Qt::white);
        // The hole is a white disc and not a real opening, so the background does not show through
        // it.
        p.drawEllipse(QPointF(95, 130), 16, 16);
        outlinedText(p, QStringLiteral("SALE"), face(100), {255, 132}, Qt::white, QColor(140, 20, 20), 0);
    });
    auto building = drawn(320, 400, [](QPainter &p) {
        p.setPen(pen(QColor(40, 50, 70), 8));
        p.setBrush(QColor(80, 110, 150));
        p.drawRect(QRectF(60, 40, 200, 340));
        p.setPen(Qt::NoPen);
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 3; ++c) {
                // The remainder picks exactly one lit window in each row of three and moves it
                // along: column 0 in row 0, column 2 in row 1, column 1 in row 2.
                p.setBrush((r + c) % 3 ? QColor(200, 230, 255) : QColor(255, 220, 120));
                p.drawRect(QRectF(84 + c * 58, 64 + r * 42, 36, 26));
            }
        p.setBrush(QColor(40, 50, 70));
        // The door must follow the windows: the middle window of the bottom row reaches down to
        // 342, while the door starts at 330 and covers that part.
        p.drawRect(QRectF(140, 330, 40, 50));
    });
    return {{"chart", chart},   {"pie", pie},  {"briefcase", briefcase},
            {"target", target}, {"sale", tag}, {"office", building}};
}

std::vector<Picture> love()
{
    auto heart = [](QColor c, double size, QSize canvasSize) {
        return drawn(canvasSize.width(), canvasSize.height(), [=](QPainter &p) {
            // The highlight sits up and left of the middle, which makes the heart look rounded;
            // the full colour is reached at 0.8 of the size.
            QRadialGradient g(canvasSize.width() * 0.4, canvasSize.height() * 0.35, size * 0.8);
            g.setColorAt(0, c.lighter(150));
            g.setColorAt(1, c);
            p.setPen(pen(c.darker(160), 8));
            p.setBrush(g);
            p.drawPath(heartPath({canvasSize.width() / 2.0, canvasSize.height() / 2.0}, size));
        });
    };
    auto two = drawn(460, 360, [](QPainter &p) {
        p.setPen(pen(QColor(150, 20, 60), 8));
        p.setBrush(QColor(240, 90, 140));
        p.drawPath(heartPath({170, 180}, 250));
        p.setBrush(QColor(220, 30, 60));
        p.drawPath(heartPath({300, 190}, 220));
    });
    auto arrow = drawn(480, 360, [](QPainter &p) {
        p.setPen(pen(QColor(150, 20, 40), 10));
        p.setBrush(QColor(230, 40, 70));
        p.drawPath(heartPath({240, 180}, 280));
        p.setPen(pen(QColor(110, 70, 30), 10));
        // The shaft is drawn over the heart, and the head is a separate filled triangle at its
        // upper right end.
        p.drawLine(40, 300, 440, 60);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 70, 30));
        p.drawPolygon(QPolygonF({{450, 54}, {400, 60}, {428, 100}}));
    });
    auto word = drawn(560, 240, [](QPainter &p) {
        // The three spaces leave the gap in which the heart stands for the letter O. The heart has
        // a fixed centre at x = 222, so a change of font, size or text moves the gap but not the
        // heart.
        outlinedText(p, QStringLiteral("L   VE"), face(150), {280, 120}, QColor(220, 30, 80), Qt::white, 10);
        p.setPen(pen(Qt::white, 8));
        p.setBrush(QColor(220, 30, 80));
        p.drawPath(heartPath({222, 124}, 120));
    });
    auto rings = drawn(460, 320, [](QPainter &p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(QColor(200, 160, 40), 22));
        p.drawEllipse(QPointF(180, 180), 110, 110);
        p.setPen(pen(QColor(230, 200, 90), 22));
        p.drawEllipse(QPointF(290, 180), 110, 110);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 240, 255));
        p.drawPath(starPath({180, 60}, 34, 14, 4, 0));
    });
    auto balloon = drawn(320, 440, [](QPainter &p) {
        p.setPen(pen(QColor(120, 120, 120), 4));
        QPainterPath string;
        // The string starts at y = 300, right under the tip of the heart, which lies at 170 + 135
        // * 0.95 = 298. Moving or resizing the balloon means moving this point too.
        string.moveTo(160, 300);
        string.cubicTo(130, 350, 190, 380, 160, 430);
        p.strokePath(string, pen(QColor(120, 120, 120), 4));
        p.setPen(pen(QColor(160, 10, 50), 8));
        p.setBrush(QColor(235, 50, 90));
        p.drawPath(heartPath({160, 170}, 270));
    });
    return {{"heart", heart(QColor(225, 30, 60), 320, {400, 360})},
            {"two-hearts", two},
            {"arrow-heart", arrow},
            {"love-word", word},
            {"rings", rings},
            {"heart-balloon", balloon}};
}

std::vector<Picture> festival()
{
    auto star =
        badge(starPath({200, 200}, 185, 80, 5), QColor(250, 200, 30), QColor(200, 120, 0), {}, 0, {400, 400});
    auto fireworks = drawn(420, 420, [](QPainter &p) {
        const QColor cs[] = {{255, 80, 80}, {255, 200, 40}, {80, 200, 255}, {160, 255, 120}};
        for (int burst = 0; burst < 3; ++burst) {
            // The bursts are centred on (120, 140), (220, 260) and (320, 140), so the middle one
            // hangs lower.
            const QPointF c(120 + burst * 100, 140 + (burst % 2) * 120);
            for (int i = 0; i < 16; ++i) {
                const double a = i * kPi / 8;
                // Adding the burst number shifts the colour order, so neighbouring bursts differ.
                // The rays run from 20 to 90 pixels, which leaves the centre open.
                p.setPen(pen(cs[(i + burst) % 4], 7));
                p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 20,
                           c + QPointF(std::cos(a), std::sin(a)) * 90);
            }
        }
    });
    auto gift = drawn(380, 400, [](QPainter &p) {
        p.setPen(pen(QColor(120, 20, 30), 8));
        p.setBrush(QColor(210, 40, 50));
        p.drawRect(QRectF(50, 160, 280, 220));
        p.drawRect(QRectF(30, 110, 320, 60));
        p.setBrush(QColor(250, 210, 60));
        p.setPen(Qt::NoPen);
        // The ribbon is one strip over both box and lid, so it has to be drawn after them.
        p.drawRect(QRectF(170, 110, 40, 270));
        p.setPen(pen(QColor(250, 210, 60), 18));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(100, 40, 90, 70));
        p.drawEllipse(QRectF(190, 40, 90, 70));
    });
    auto tree = drawn(360, 440, [](QPainter &p) {
        p.setPen(pen(QColor(20, 90, 40), 6));
        p.setBrush(QColor(40, 150, 70));
        // Each tier is 80 lower and 40 wider than the one above and overlaps it. The .0 on the
        // numbers is needed: inside braces C++ refuses to narrow a computed int to the double a
        // QPointF takes.
        for (int i = 0; i < 3; ++i)
            p.drawPolygon(QPolygonF(
                {{180, 50.0 + i * 80}, {60.0 - i * 20, 190.0 + i * 80}, {300.0 + i * 20, 190.0 + i * 80}}));
        p.setBrush(QColor(120, 70, 30));
        p.drawRect(QRectF(155, 370, 50, 56));
        p.setPen(Qt::NoPen);
        const QColor baubles[] = {{230, 40, 40}, {250, 200, 40}, {60, 130, 240}};
        for (int i = 0; i < 9; ++i) {
            p.setBrush(baubles[i % 3]);
            // The two remainders scatter the baubles without a random source, so the picture does
            // not change between runs: the first is at (110, 170), the second at (163, 207).
            p.drawEllipse(QPointF(110 + (i * 53) % 150, 170 + (i * 37) % 180), 11, 11);
        }
        p.setBrush(QColor(255, 220, 40));
        p.drawPath(starPath({180, 46}, 36, 15, 5));
    });
    auto lantern = drawn(320, 440, [](QPainter &p) {
        p.setPen(pen(QColor(200, 150, 30), 8));
        p.drawLine(160, 10, 160, 70);
        QRadialGradient g(160, 220, 150);
        g.setColorAt(0, QColor(255, 120, 60));
        g.setColorAt(1, QColor(190, 20, 20));
        p.setBrush(g);
        p.setPen(pen(QColor(130, 10, 10), 6));
        p.drawEllipse(QRectF(30, 70, 260, 290));
        p.setBrush(QColor(220, 170, 40));
        // Both end caps are painted over the body to hide its rounded ends.
        p.drawRect(QRectF(110, 60, 100, 24));
        p.drawRect(QRectF(110, 346, 100, 24));
        p.setPen(pen(QColor(230, 180, 40), 5));
        for (int i = 0; i < 5; ++i)
            p.drawLine(140 + i * 10, 370, 140 + i * 10, 430);
    });
    auto candle = drawn(300, 440, [](QPainter &p) {
        QLinearGradient g(90, 0, 210, 0);
        g.setColorAt(0, QColor(240, 240, 250));
        g.setColorAt(1, QColor(190, 190, 210));
        p.setPen(pen(QColor(120, 120, 140), 5));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(90, 170, 120, 250), 10, 10);
        p.drawLine(150, 170, 150, 140);
        QRadialGradient f(150, 100, 60);
        f.setColorAt(0, QColor(255, 255, 200));
        f.setColorAt(0.5, QColor(255, 190, 40));
        // The last stop has alpha 0, so the flame fades out towards its rim and has no hard edge
        // there. It is drawn over the upper end of the wick.
        f.setColorAt(1, QColor(255, 90, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(f);
        p.drawEllipse(QRectF(100, 30, 100, 130));
    });
    return {{"star", star}, {"fireworks", fireworks}, {"gift", gift},
            {"tree", tree}, {"lantern", lantern},     {"candle", candle}};
}

std::vector<Picture> icons()
{
    auto circleIcon = [](QColor c, const Painter &inside) {
        // The disc is painted first and the symbol on top in the same 360 x 360 coordinates. The
        // painter still carries the pen and brush of the disc when inside runs, so each symbol
        // sets its own.
        return drawn(360, 360, [=](QPainter &p) {
            p.setPen(pen(c.darker(150), 10));
            p.setBrush(c);
            p.drawEllipse(QPointF(180, 180), 165, 165);
            inside(p);
        });
    };
    return {
        {"play", circleIcon(QColor(220, 40, 40),
                            [](QPainter &p) {
                                p.setPen(Qt::NoPen);
                                p.setBrush(Qt::white);
                                p.drawPolygon(QPolygonF({{140, 100}, {270, 180}, {140, 260}}));
                            })},
        {"check", circleIcon(QColor(40, 170, 80),
                             [](QPainter &p) {
                                 p.setPen(pen(Qt::white, 34));
                                 p.drawPolyline(QPolygonF({{95, 185}, {155, 245}, {270, 120}}));
                             })},
        {"music", circleIcon(QColor(110, 60, 200),
                             [](QPainter &p) {
                                 p.setPen(pen(Qt::white, 18));
                                 p.drawLine(160, 260, 160, 90);
                                 p.drawLine(160, 90, 250, 110);
                                 p.drawLine(250, 110, 250, 230);
                                 p.setPen(Qt::NoPen);
                                 p.setBrush(Qt::white);
                                 p.drawEllipse(QPointF(135, 262), 32, 24);
                                 p.drawEllipse(QPointF(225, 232), 32, 24);
                             })},
        {"camera", circleIcon(QColor(40, 120, 210),
                              [](QPainter &p) {
                                  p.setPen(Qt::NoPen);
                                  p.setBrush(Qt::white);
                                  p.drawRoundedRect(QRectF(80, 120, 200, 140), 18, 18);
                                  p.drawRect(QRectF(140, 98, 80, 30));
                                  // The lens ring takes the colour of the disc, which makes it
                                  // look cut out of the white body. Change both colours together.
                                  p.setBrush(QColor(40, 120, 210));
                                  p.drawEllipse(QPointF(180, 190), 48, 48);
                                  p.setBrush(Qt::white);
                                  p.drawEllipse(QPointF(180, 190), 28, 28);
                              })},
        {"pin", drawn(300, 420,
                      [](QPainter &p) {
                          QPainterPath path;
                          path.moveTo(150, 400);
                          path.cubicTo(40, 250, 20, 200, 20, 150);
                          // The arc starts at 180 degrees, the left end at (20, 150) where the
                          // first curve stops, so no joining line appears. The negative sweep goes
                          // clockwise over the top to (280, 150), where the next curve begins.
                          path.arcTo(QRectF(20, 20, 260, 260), 180, -180);
                          path.cubicTo(280, 200, 260, 250, 150, 400);
                          p.setPen(pen(QColor(150, 20, 20), 8));
                          p.setBrush(QColor(230, 50, 50));
                          p.drawPath(path);
                          p.setBrush(Qt::white);
                          p.drawEllipse(QPointF(150, 150), 55, 55);
                      })},
        {"star-circle", circleIcon(QColor(250, 180, 20),
                                   [](QPainter &p) {
                                       p.setPen(Qt::NoPen);
                                       p.setBrush(Qt::white);
                                       p.drawPath(starPath({180, 190}, 120, 50, 5));
                                   })},
    };
}

std::vector<Picture> feature()
{
    const QSize wide(420, 240);
    QPainterPath rounded;
    // Shared by the HD and 4K badges. The inset of 14 leaves room on the 420 x 240 canvas for the
    // outer 4 pixels of the edge.
    rounded.addRoundedRect(QRectF(14, 14, 392, 212), 40, 40);
    return {
        {"new", badge(starPath({200, 200}, 190, 150, 16), QColor(230, 40, 40), QColor(140, 10, 10),
                      QStringLiteral("NEW"), 110, {400, 400})},
        {"hd", badge(rounded, QColor(30, 100, 200), QColor(10, 40, 100), QStringLiteral("HD"), 150, wide)},
        {"4k", badge(rounded, QColor(30, 30, 30), QColor(200, 160, 40), QStringLiteral("4K"), 150, wide,
                     QColor(240, 200, 60))},
        {"live",
         drawn(460, 200,
               [](QPainter &p) {
                   p.setPen(pen(QColor(140, 10, 10), 8));
                   p.setBrush(QColor(220, 30, 30));
                   p.drawRoundedRect(QRectF(10, 20, 440, 160), 30, 30);
                   p.setPen(Qt::NoPen);
                   p.setBrush(Qt::white);
                   p.drawEllipse(QPointF(90, 100), 34, 34);
                   outlinedText(p, QStringLiteral("LIVE"), face(100), {280, 100}, Qt::white, Qt::white, 0);
               })},
        {"hot", badge(starPath({200, 200}, 190, 120, 10), QColor(250, 120, 20), QColor(170, 40, 0),
                      QStringLiteral("HOT"), 100, {400, 400})},
        {"best",
         drawn(420, 420,
               [](QPainter &p) {
                   p.setPen(pen(QColor(20, 60, 130), 6));
                   p.setBrush(QColor(40, 90, 190));
                   // Both ribbon tails come before the rosette, which covers their upper ends.
                   p.drawPolygon(QPolygonF({{130, 230}, {90, 400}, {150, 360}, {190, 410}, {210, 260}}));
                   p.drawPolygon(QPolygonF({{290, 230}, {330, 400}, {270, 360}, {230, 410}, {210, 260}}));
                   p.setPen(pen(QColor(160, 110, 10), 8));
                   p.setBrush(QColor(245, 190, 40));
                   p.drawPath(starPath({210, 170}, 160, 135, 20));
                   outlinedText(p, QStringLiteral("BEST"), face(80), {210, 170}, Qt::white,
                                QColor(160, 110, 10), 6);
               })},
    };
}

std::vector<Picture> digital()
{
    auto clock = drawn(560, 220, [](QPainter &p) {
        p.setPen(pen(QColor(60, 60, 60), 8));
        p.setBrush(QColor(15, 15, 20, 220));
        p.drawRoundedRect(QRectF(10, 10, 540, 200), 24, 24);
        // face always gives the proportional family, so the fixed-width one is set up by hand; it
        // makes the digits equally wide.
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(140);
        f.setBold(true);
        outlinedText(p, QStringLiteral("12:00"), f, {280, 110}, QColor(60, 255, 120), QColor(20, 120, 60), 3);
    });
    auto binary = drawn(520, 260, [](QPainter &p) {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(64);
        f.setBold(true);
        outlinedText(p, QStringLiteral("01001"), f, {260, 80}, QColor(40, 220, 255), QColor(0, 60, 90), 4);
        outlinedText(p, QStringLiteral("10110"), f, {260, 180}, QColor(40, 220, 255, 170), QColor(0, 60, 90),
                     4);
    });
    auto chip = drawn(400, 400, [](QPainter &p) {
        p.setPen(pen(QColor(180, 180, 190), 10));
        // The pins run 10 pixels in under the chip body, which is drawn next and gives them a
        // clean inner end. One value t serves all four sides because the chip is square.
        for (int i = 0; i < 5; ++i) {
            const int t = 110 + i * 45;
            p.drawLine(t, 20, t, 100);
            p.drawLine(t, 300, t, 380);
            p.drawLine(20, t, 100, t);
            p.drawLine(300, t, 380, t);
        }
        p.setPen(pen(QColor(20, 20, 30), 8));
        p.setBrush(QColor(40, 45, 60));
        p.drawRoundedRect(QRectF(90, 90, 220, 220), 14, 14);
        outlinedText(p, QStringLiteral("CPU"), face(70), {200, 200}, QColor(80, 220, 255), QColor(0, 0, 0),
                     0);
    });
    auto wifi = drawn(400, 340, [](QPainter &p) {
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            p.setPen(pen(QColor(30, 140, 230), 30));
            const double r = 80 + i * 80;
            // The box is built from the radius so that the arcs of 80, 160 and 240 share the
            // centre (200, 300). Each covers 90 degrees from 45 to 135, which is the part facing
            // up.
            p.drawArc(QRectF(200 - r, 300 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 140, 230));
        p.drawEllipse(QPointF(200, 290), 28, 28);
    });
    auto battery = drawn(460, 240, [](QPainter &p) {
        p.setPen(pen(QColor(50, 50, 50), 14));
        p.setBrush(QColor(255, 255, 255, 180));
        p.drawRoundedRect(QRectF(20, 30, 380, 180), 24, 24);
        p.setBrush(QColor(50, 50, 50));
        p.drawRoundedRect(QRectF(404, 90, 30, 60), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 200, 90));
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(44 + i * 86, 52, 72, 136), 8, 8);
    });
    auto pixels = drawn(360, 360, [](QPainter &p) {
        // A pixel-art invader-like glyph of our own, 11 x 8 cells.
        const char *rows[] = {"..X.....X..", "...X...X...", "..XXXXXXX..", ".XX.XXX.XX.",
                              "XXXXXXXXXXX", "X.XXXXXXX.X", "X.X.....X.X", "...XX.XX..."};
        p.setPen(Qt::NoPen);
        // The loops rely on exactly 8 strings of 11 characters; a shorter row would be read past
        // its end. Cells are 30 apart and 29 wide, which leaves the thin lines between them, and
        // the colour shifts from row to row.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 11; ++c)
                if (rows[r][c] == 'X') {
                    p.setBrush(QColor(120 + r * 15, 230 - r * 10, 90));
                    p.drawRect(QRectF(15 + c * 30, 60 + r * 30, 29, 29));
                }
    });
    return {{"clock", clock}, {"binary", binary},   {"chip", chip},
            {"wifi", wifi},   {"battery", battery}, {"pixel", pixels}};
}

// A round face of a colour with eyes and a smile, for the cute set.
void drawFace(QPainter &p, QPointF c, double r, QColor skin)
{
    // Every feature is placed as a fraction of r, so the face scales as a whole. The pen and brush
    // are left changed, with no brush set at the end, so callers set their own before they draw
    // more.
    p.setPen(pen(skin.darker(170), 8));
    p.setBrush(skin);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 30));
    p.drawEllipse(c + QPointF(-r * 0.35, -r * 0.15), r * 0.1, r * 0.13);
    p.drawEllipse(c + QPointF(r * 0.35, -r * 0.15), r * 0.1, r * 0.13);
    p.setBrush(QColor(255, 130, 150, 160));
    p.drawEllipse(c + QPointF(-r * 0.55, r * 0.15), r * 0.14, r * 0.09);
    p.drawEllipse(c + QPointF(r * 0.55, r * 0.15), r * 0.14, r * 0.09);
    p.setPen(pen(QColor(40, 30, 30), r * 0.06));
    p.setBrush(Qt::NoBrush);
    // From 200 degrees anticlockwise over 140 the arc passes 270, the lowest point, which gives a
    // smile and not a frown.
    p.drawArc(QRectF(c.x() - r * 0.25, c.y() - r * 0.05, r * 0.5, r * 0.4), 200 * 16, 140 * 16);
}

std::vector<Picture> cute()
{
    auto smiley = drawn(360, 360, [](QPainter &p) { drawFace(p, {180, 180}, 160, QColor(255, 215, 60)); });
    auto cat = drawn(380, 360, [](QPainter &p) {
        p.setPen(pen(QColor(140, 80, 30), 8));
        p.setBrush(QColor(240, 160, 80));
        // The ears go in before the face so that its circle covers their bases; they use the same
        // colour to look like one head.
        p.drawPolygon(QPolygonF({{50, 150}, {70, 20}, {160, 90}}));
        p.drawPolygon(QPolygonF({{330, 150}, {310, 20}, {220, 90}}));
        drawFace(p, {190, 200}, 150, QColor(240, 160, 80));
        p.setPen(pen(QColor(140, 80, 30), 4));
        for (int i = -1; i <= 1; ++i) {
            // The outer ends are 24 apart and the inner ends 14, so the whiskers fan out.
            p.drawLine(QPointF(120, 225 + i * 14), QPointF(30, 215 + i * 24));
            p.drawLine(QPointF(260, 225 + i * 14), QPointF(350, 215 + i * 24));
        }
    });
    auto paw = drawn(360, 360, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 80, 200));
        p.drawEllipse(QRectF(95, 160, 170, 150));
        const QPointF toes[] = {{80, 130}, {140, 75}, {220, 75}, {280, 130}};
        for (QPointF t : toes)
            p.drawEllipse(t, 38, 46);
    });
    auto cloud = drawn(440, 300, [](QPainter &p) {
        QPainterPath path;
        path.addEllipse(QPointF(130, 170), 90, 80);
        path.addEllipse(QPointF(230, 120), 110, 100);
        path.addEllipse(QPointF(320, 170), 90, 80);
        path.addRoundedRect(QRectF(60, 150, 320, 110), 50, 50);
        // With the default odd-even rule the places where two of the shapes overlap would become
        // holes. The winding rule has to be set before simplified, which uses it to merge the four
        // shapes into one outline, so the pen draws no lines inside the cloud.
        path.setFillRule(Qt::WindingFill);
        p.setPen(pen(QColor(120, 160, 210), 8));
        p.setBrush(QColor(240, 248, 255));
        p.drawPath(path.simplified());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 50, 70));
        p.drawEllipse(QPointF(185, 175), 10, 13);
        p.drawEllipse(QPointF(255, 175), 10, 13);
        p.setPen(pen(QColor(50, 50, 70), 6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(195, 180, 50, 36), 200 * 16, 140 * 16);
    });
    auto sun = drawn(400, 400, [](QPainter &p) {
        p.setPen(pen(QColor(250, 150, 20), 14));
        for (int i = 0; i < 12; ++i) {
            const double a = i * kPi / 6;
            p.drawLine(QPointF(200 + std::cos(a) * 150, 200 + std::sin(a) * 150),
                       QPointF(200 + std::cos(a) * 190, 200 + std::sin(a) * 190));
        }
        // The rays start 150 from the centre, outside the face of radius 125, and so stay separate
        // from it.
        drawFace(p, {200, 200}, 125, QColor(255, 200, 40));
    });
    auto bear = drawn(380, 360, [](QPainter &p) {
        p.setPen(pen(QColor(90, 50, 20), 8));
        p.setBrush(QColor(170, 110, 60));
        p.drawEllipse(QPointF(80, 80), 55, 55);
        p.drawEllipse(QPointF(300, 80), 55, 55);
        drawFace(p, {190, 200}, 150, QColor(170, 110, 60));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 200, 160));
        p.drawEllipse(QPointF(190, 250), 60, 44);
        p.setBrush(QColor(50, 30, 20));
        p.drawEllipse(QPointF(190, 232), 20, 14);
    });
    return {{"smiley", smiley}, {"cat", cat},      {"paw", paw},
            {"cloud", cloud},   {"sun-face", sun}, {"bear", bear}};
}

std::vector<Picture> life()
{
    auto cup = drawn(400, 380, [](QPainter &p) {
        p.setPen(pen(QColor(90, 50, 30), 10));
        p.setBrush(Qt::NoBrush);
        // The handle is a full ring whose left part the cup body then covers.
        p.drawEllipse(QRectF(270, 170, 90, 100));
        p.setBrush(QColor(250, 245, 235));
        p.drawRoundedRect(QRectF(60, 140, 230, 210), 30, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 70, 40));
        p.drawEllipse(QRectF(72, 146, 206, 40));
        p.setPen(pen(QColor(150, 150, 150, 200), 8));
        for (int i = 0; i < 3; ++i) {
            QPainterPath steam;
            steam.moveTo(120 + i * 55, 120);
            steam.cubicTo(100 + i * 55, 90, 140 + i * 55, 60, 120 + i * 55, 20);
            p.strokePath(steam, pen(QColor(150, 150, 150, 200), 8));
        }
    });
    auto leaf = drawn(400, 400, [](QPainter &p) {
        QPainterPath path;
        path.moveTo(60, 340);
        path.cubicTo(40, 120, 180, 40, 360, 40);
        // The second curve ends where the first began, so the leaf closes without a further line.
        path.cubicTo(360, 220, 280, 360, 60, 340);
        p.setPen(pen(QColor(30, 110, 40), 8));
        p.setBrush(QColor(80, 180, 70));
        p.drawPath(path);
        p.setPen(pen(QColor(30, 110, 40), 6));
        p.drawLine(50, 360, 330, 70);
    });
    auto house = drawn(400, 400, [](QPainter &p) {
        p.setPen(pen(QColor(110, 30, 20), 8));
        p.setBrush(QColor(200, 60, 40));
        p.drawPolygon(QPolygonF({{200, 30}, {20, 190}, {380, 190}}));
        p.setPen(pen(QColor(120, 90, 60), 8));
        p.setBrush(QColor(250, 230, 190));
        // The walls overlap the lower edge of the roof by 10 pixels, so no gap opens between the
        // two.
        p.drawRect(QRectF(60, 180, 280, 200));
        p.setBrush(QColor(110, 70, 40));
        p.drawRect(QRectF(170, 270, 60, 110));
        p.setBrush(QColor(150, 210, 250));
        p.drawRect(QRectF(90, 220, 54, 54));
        p.drawRect(QRectF(256, 220, 54, 54));
    });
    auto tree = drawn(360, 420, [](QPainter &p) {
        p.setPen(pen(QColor(90, 55, 25), 6));
        p.setBrush(QColor(130, 80, 40));
        p.drawRect(QRectF(160, 260, 40, 150));
        p.setPen(pen(QColor(20, 100, 40), 6));
        p.setBrush(QColor(60, 160, 70));
        // The crown follows the trunk, because it reaches down to y = 280 and has to cover the
        // trunk's top at 260.
        p.drawEllipse(QPointF(120, 200), 90, 80);
        p.drawEllipse(QPointF(240, 200), 90, 80);
        p.drawEllipse(QPointF(180, 120), 110, 100);
    });
    auto umbrella = drawn(420, 420, [](QPainter &p) {
        QPainterPath canopy;
        canopy.moveTo(20, 200);
        // Goes clockwise over the top from (20, 200) to (400, 200); the path is then at the right
        // end.
        canopy.arcTo(QRectF(20, 30, 380, 340), 180, -180);
        // The scallops count down because the path has to travel back from right to left. Each arc
        // runs from its right end over the top to its left end, and 4 * 95 = 380 brings the path
        // exactly to its start.
        for (int i = 3; i >= 0; --i)
            canopy.arcTo(QRectF(20 + i * 95, 170, 95, 60), 0, 180);
        p.setPen(pen(QColor(20, 60, 130), 8));
        p.setBrush(QColor(50, 120, 220));
        p.drawPath(canopy);
        p.setPen(pen(QColor(60, 60, 60), 12));
        p.setBrush(Qt::NoBrush);
        p.drawLine(210, 200, 210, 360);
        // The hook begins at the left end of its box, (210, 360), which is where the pole stops.
        p.drawArc(QRectF(210, 330, 60, 60), 180 * 16, 180 * 16);
    });
    auto sun = drawn(400, 400, [](QPainter &p) {
        QRadialGradient g(200, 200, 180);
        g.setColorAt(0, QColor(255, 240, 120));
        g.setColorAt(0.6, QColor(255, 190, 40));
        // The glow reaches alpha 0 at radius 180, inside the ellipse of 190, so its edge cannot be
        // seen.
        g.setColorAt(1, QColor(255, 150, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QPointF(200, 200), 190, 190);
        p.setBrush(QColor(255, 200, 40));
        p.drawEllipse(QPointF(200, 200), 100, 100);
    });
    return {{"coffee", cup}, {"leaf", leaf},         {"home", house},
            {"tree", tree},  {"umbrella", umbrella}, {"sun", sun}};
}

// ---------------------------------------------------------------- animated

using FramePainter = std::function<void(QPainter &, double phase)>; // phase 0..1

// The phase runs from 0 up to but not including 1: with 24 frames the last is 23 / 24. A loop
// returns to phase 0 next, so a frame at 1 would show the same picture twice and make the motion
// halt.
std::vector<QImage> frames(int w, int h, int count, const FramePainter &paint)
{
    std::vector<QImage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(drawn(w, h, [&](QPainter &p) { paint(p, double(i) / count); }));
    return out;
}

struct Animation {
    const char *name;
    // saveGif takes the size from the first frame, so the list must not be empty and all frames
    // must have the same size; frames ensures the latter.
    std::vector<QImage> frames;
    // Hundredths of a second per frame, matching the time base in saveGif. The spinning star lasts
    // 24 * 6 = 144, or 1.44 seconds.
    int delayCs;
};

std::vector<Animation> animated()
{
    std::vector<Animation> out;
    out.push_back({"spinning-star",
                   frames(240, 240, 24,
                          [](QPainter &p, double t) {
                              p.setPen(pen(QColor(190, 120, 0), 6));
                              p.setBrush(QColor(250, 200, 30));
                              // A fifth of a turn is enough: after 72 degrees a five-pointed star
                              // looks the same, so the loop closes without a jump. A different
                              // number of points needs 360 divided by that number.
                              p.drawPath(starPath({120, 120}, 105, 45, 5, -90 + t * 72));
                          }),
                   6});
    out.push_back({"beating-heart",
                   frames(240, 220, 16,
                          [](QPainter &p, double t) {
                              // The squared sine rises from 0 to 1 and returns within one loop, so
                              // the size swells from 150 to 190 and back.
                              const double s = 150 + 40 * std::pow(std::sin(t * kPi), 2);
                              p.setPen(pen(QColor(150, 10, 40), 6));
                              p.setBrush(QColor(230, 30, 70));
                              p.drawPath(heartPath({120, 110}, s));
                          }),
                   5});
    out.push_back(
        {"rec",
         frames(300, 120, 10,
                [](QPainter &p, double t) {
                    p.setPen(pen(QColor(60, 60, 60), 5));
                    p.setBrush(QColor(20, 20, 20, 230));
                    p.drawRoundedRect(QRectF(6, 10, 288, 100), 20, 20);
                    // The dot shows in the first 5 of 10 frames; at 10 hundredths each it is on
                    // for half a second and off for half a second.
                    if (t < 0.5) {
                        p.setPen(Qt::NoPen);
                        p.setBrush(QColor(240, 30, 30));
                        p.drawEllipse(QPointF(60, 60), 26, 26);
                    }
                    outlinedText(p, QStringLiteral("REC"), face(64), {190, 60}, Qt::white, Qt::white, 0);
                }),
         10});
    out.push_back({"loading-ring",
                   frames(200, 200, 12,
                          [](QPainter &p, double t) {
                              for (int i = 0; i < 12; ++i) {
                                  const double a = i * kPi / 6;
                                  // Adding 12 keeps the value from going negative, since the C++
                                  // remainder takes the sign of its left side. The result is 0 to
                                  // 11, which makes the alpha 255 down to 57. In frame 3, spoke 3
                                  // gets 0 and spoke 2 gets 11.
                                  const int age = (i - int(t * 12) + 12) % 12;
                                  p.setPen(pen(QColor(40, 130, 230, 255 - age * 18), 16));
                                  p.drawLine(QPointF(100 + std::cos(a) * 50, 100 + std::sin(a) * 50),
                                             QPointF(100 + std::cos(a) * 85, 100 + std::sin(a) * 85));
                              }
                          }),
                   8});
    out.push_back(
        {"new-badge",
         frames(
             260, 260, 20,
             [](QPainter &p, double t) {
                 // Moving the origin first makes the badge sway and pulse about its own centre,
                 // which is why the shapes below are drawn at (0, 0).
                 p.translate(130, 130);
                 p.rotate(8 * std::sin(t * 2 * kPi));
                 // The badge pulses twice, between 0.94 and 1.06, while it sways once. Both sines
                 // complete whole cycles, so the loop joins up.
                 const double s = 1.0 + 0.06 * std::sin(t * 4 * kPi);
                 p.scale(s, s);
                 p.setPen(pen(QColor(140, 10, 10), 6));
                 p.setBrush(QColor(230, 40, 40));
                 p.drawPath(starPath({0, 0}, 115, 92, 16));
                 outlinedText(p, QStringLiteral("NEW"), face(64), {0, 0}, Qt::white, QColor(140, 10, 10), 4);
             }),
         6});
    out.push_back({"bouncing-ball",
                   frames(200, 260, 20,
                          [](QPainter &p, double t) {
                              const double h = std::abs(std::sin(t * kPi));
                              const double y = 220 - h * 160;
                              // Near the floor the ball flattens: at h = 0 the factor is 1.3,
                              // giving 44 by 26 instead of 34 by 34. Multiplying one radius and
                              // dividing the other keeps the area the same, and at h = 0.15 the
                              // factor is back to 1 without a step.
                              const double squash = h < 0.15 ? 1.0 + (0.15 - h) * 2 : 1.0;
                              p.setPen(Qt::NoPen);
                              p.setBrush(QColor(0, 0, 0, 60));
                              p.drawEllipse(QPointF(100, 248), 40 - h * 20, 8);
                              p.setPen(pen(QColor(20, 90, 30), 5));
                              p.setBrush(QColor(60, 190, 80));
                              p.drawEllipse(QPointF(100, y), 34 * squash, 34 / squash);
                          }),
                   5});
    out.push_back({"snowfall",
                   frames(260, 200, 20,
                          [](QPainter &p, double t) {
                              p.setPen(Qt::NoPen);
                              for (int i = 0; i < 18; ++i) {
                                  const double x =
                                      std::fmod(i * 53.0 + 20 * std::sin(t * 2 * kPi + i), 260.0);
                                  // A flake falls exactly one canvas height of 200 per loop and
                                  // wraps round, so it ends where it started. With another height
                                  // both numbers have to change.
                                  const double y = std::fmod(i * 37.0 + t * 200.0, 200.0);
                                  p.setBrush(QColor(120, 170, 230));
                                  // The larger blue disc underneath leaves a 2 pixel rim that
                                  // keeps the white flake visible on a white page.
                                  p.drawEllipse(QPointF(x, y), 7, 7);
                                  p.setBrush(Qt::white);
                                  p.drawEllipse(QPointF(x, y), 5, 5);
                              }
                          }),
                   8});
    return out;
}

// ---------------------------------------------------------------- writing

// The picture cut to what is drawn, with a small transparent margin, so a
// thumbnail shows the mark and not empty canvas.
QImage trimmed(const QImage &image)
{
    // The bounds start inside out, so the first visible pixel sets all four, and right stays at -1
    // if there is none.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Alpha of 8 or less counts as empty; otherwise the nearly invisible end of a glow would
        // keep the cut too wide.
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // An image with nothing visible is returned whole, since the bounds would describe no valid
    // rectangle.
    if (right < 0)
        return image;
    constexpr int margin = 6;
    // QRect built from two points includes both corners, so no extra 1 is needed. The margin may
    // reach beyond the image; QImage::copy fills such parts with transparent pixels.
    return image.copy(QRect(QPoint(left - margin, top - margin), QPoint(right + margin, bottom + margin)));
}

bool savePng(const QImage &image, const QString &path)
{
    // PNG stores colours that are not multiplied by alpha, hence the conversion. The trimming is
    // for stills only: animation frames keep their full canvas, as they must stay the same size
    // and in register.
    if (!trimmed(image).convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A palette of at most 255 opaque colours for the frames (entry 0 stays
// transparent): the most used colours at 5 bits a channel, then each pixel
// takes its nearest entry.
struct Palette {
    // Holds at most 255 colours, ordered from the most used. The shift by one keeps entry 0 free
    // for transparency and lets the highest index, 255, still fit into uint8_t.
    std::vector<QRgb> colours; // index + 1 = palette entry
    // Remembers the entry found for each exact colour. Flat areas repeat the same few values, so
    // the search over the palette runs once per distinct colour and not once per pixel.
    QHash<QRgb, uint8_t> nearest;

    uint8_t index(QRgb c)
    {
        const auto it = nearest.constFind(c);
        if (it != nearest.constEnd())
            return *it;
        int best = 0;
        long bestDistance = -1;
        for (size_t i = 0; i < colours.size(); ++i) {
            const long dr = qRed(c) - qRed(colours[i]), dg = qGreen(c) - qGreen(colours[i]),
                       db = qBlue(c) - qBlue(colours[i]);
            // The weights make a difference in green count most and in blue least, roughly as the
            // eye does. On a tie the earlier and thus more used colour stays.
            const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
        // The cached value is already the palette entry, with the 1 added.
        nearest.insert(c, uint8_t(best + 1));
        return uint8_t(best + 1);
    }
};

Palette makePalette(const std::vector<QImage> &images)
{
    // One count over all frames gives them a common palette, so a colour does not flicker from
    // frame to frame. Pixels under alpha 128 are left out because saveGif makes them transparent.
    // The mask drops the alpha and the low 3 bits of each channel, so 200 to 207 all count as 200.
    QHash<QRgb, long> counts;
    for (const QImage &image : images)
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(line[x]) >= 128)
                    ++counts[line[x] & 0xF8F8F8u];
        }
    std::vector<std::pair<long, QRgb>> order;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        order.push_back({it.value(), it.key()});
    // Colours with equal counts come in no set order, as the hash has none.
    std::sort(order.begin(), order.end(), [](auto a, auto b) { return a.first > b.first; });
    Palette palette;
    // Setting bit 2 moves each channel to about the middle of its group of 8 values: 200 becomes
    // 204. The top byte makes the entry opaque.
    for (size_t i = 0; i < order.size() && i < 255; ++i)
        palette.colours.push_back(order[i].second | 0xFF040404u);
    return palette;
}

bool saveGif(const std::vector<QImage> &premultiplied, int delayCs, const QString &path)
{
    std::vector<QImage> images;
    // The frames must lose their premultiplication first. A half transparent red edge is stored as
    // dark red and would come out as a dark fringe once the pixel is made opaque.
    for (const QImage &image : premultiplied)
        images.push_back(image.convertToFormat(QImage::Format_ARGB32));
    Palette palette = makePalette(images);
    // Needs at least one frame; front on an empty list is undefined.
    const int w = images.front().width(), h = images.front().height();

    AVFormatContext *format = nullptr;
    const QByteArray file = path.toLocal8Bit();
    // Nothing else has been allocated at this point, so this is the one failure that may return
    // directly. Later ones only clear ok and pass through the cleanup at the end.
    if (avformat_alloc_output_context2(&format, nullptr, "gif", file.constData()) < 0)
        return false;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    AVCodecContext *encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    // The stream belongs to the format context and is released with it.
    AVStream *stream = avformat_new_stream(format, nullptr);
    bool ok = encoder && stream;
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    if (ok) {
        encoder->width = w;
        encoder->height = h;
        // Palette pixels: one index byte per pixel in the first plane and 256 colours of 32 bits
        // in the second.
        encoder->pix_fmt = AV_PIX_FMT_PAL8;
        // Ticks of a hundredth of a second are the unit in which GIF stores its delays, so delayCs
        // needs no conversion.
        encoder->time_base = AVRational{1, 100};
        // Whole frames: each frame is drawn on its own transparent ground.
        av_opt_set(encoder->priv_data, "gifflags", "0", 0);
        // The encoder options have to be set before it is opened, and the stream parameters copied
        // only after that, when the encoder has filled them in.
        ok = avcodec_open2(encoder, codec, nullptr) >= 0
             && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
        stream->time_base = encoder->time_base;
    }
    // The file must be open before the header is written. Formats with the NOFILE flag do their
    // own input and output, so they are left alone here and at the close below.
    if (ok && !(format->oformat->flags & AVFMT_NOFILE))
        ok = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) >= 0;
    AVDictionary *options = nullptr;
    // For the GIF muxer a loop value of 0 means repeat without end.
    av_dict_set(&options, "loop", "0", 0);
    ok = ok && avformat_write_header(format, &options) >= 0;
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // whether or not the header was written.
    av_dict_free(&options);
    // Fetches the packets the encoder has ready until it reports that it wants more input or has
    // ended. It runs after every frame and once more after the flush.
    auto drain = [&]() {
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            // The muxer may choose its own time base while writing the header, so the timestamps
            // are converted from the encoder's.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                ok = false;
        }
    };
    for (size_t n = 0; ok && n < images.size(); ++n) {
        // These fields are set again for every frame because av_frame_unref at the end of the loop
        // resets them.
        frame->format = AV_PIX_FMT_PAL8;
        frame->width = w;
        frame->height = h;
        if (av_frame_get_buffer(frame, 0) < 0 || av_frame_make_writable(frame) < 0) {
            ok = false;
            break;
        }
        // FFmpeg's palette entries are 32-bit ARGB values in native byte order, the same layout as
        // QRgb, so the colours can be stored unchanged.
        uint32_t *pal = reinterpret_cast<uint32_t *>(frame->data[1]);
        pal[0] = 0x00000000u;
        // Entries beyond the collected colours become opaque black, which leaves entry 0 as the
        // only transparent one.
        for (int i = 1; i < 256; ++i)
            pal[i] = i - 1 < int(palette.colours.size()) ? palette.colours[size_t(i - 1)] : 0xFF000000u;
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(images[n].constScanLine(y));
            // Rows are addressed through linesize, since FFmpeg may pad them beyond the image
            // width.
            uint8_t *out = frame->data[0] + y * frame->linesize[0];
            // GIF knows no partial transparency, so alpha is cut at 128, the limit makePalette
            // uses too; a different limit here could meet colours that were never counted. Alpha
            // is set to full before the lookup, so that pixels differing only in alpha share one
            // cache entry.
            for (int x = 0; x < w; ++x)
                out[x] = qAlpha(line[x]) < 128 ? 0 : palette.index(line[x] | 0xFF000000u);
        }
        // Frame n is shown at n * delayCs: with a delay of 6 the times are 0, 6, 12 and so on.
        // They must rise steadily.
        frame->pts = int64_t(n) * delayCs;
        // The result is stored before drain runs, so a write error that drain records is not
        // overwritten here.
        ok = avcodec_send_frame(encoder, frame) >= 0;
        drain();
        av_frame_unref(frame);
    }
    if (ok) {
        // A null frame tells the encoder that no more input follows, so drain can collect what it
        // still holds before the trailer ends the file.
        avcodec_send_frame(encoder, nullptr);
        drain();
        ok = av_write_trailer(format) >= 0;
    }
    // The file is closed while the context that holds its handle still exists. The pointer is null
    // if opening failed, and then there is nothing to close.
    if (format && format->pb && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    // Reached on success and on failure alike; the FFmpeg free functions accept pointers that are
    // still null.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    if (!ok)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: stampel-make-gallery OUTPUT\n");
        return 2;
    }
    // Qt reads this variable when the application object is built, so it has to be set first. A
    // platform chosen by the user is kept; otherwise the tool runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any QFont is made, which is why the pictures are built by functions called
    // later and not by static data.
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // The table stores functions and not pictures, so the images of one category are drawn, saved
    // and released before the next begins. The order here does not affect the file names.
    const std::pair<const char *, std::vector<Picture> (*)()> categories[] = {
        {"Protection", protection}, {"Business", business}, {"Love", love},
        {"Festival", festival},     {"Icon", icons},        {"Feature", feature},
        {"Digital", digital},       {"Cute", cute},         {"Life", life},
    };
    for (const auto &[name, make] : categories) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        // Creates missing parent folders as well and succeeds if the folder is already there.
        // Files from an earlier run are overwritten when the name matches and otherwise stay.
        if (!QDir().mkpath(folder))
            return 1;
        int n = 0;
        for (const Picture &picture : make())
            if (!savePng(picture.image, QDir(folder).filePath(QStringLiteral("%1-%2.png")
                                                                  .arg(++n, 2, 10, QLatin1Char('0'))
                                                                  .arg(QString::fromLatin1(picture.name)))))
                return 1;
    }
    const QString folder = root.filePath(QStringLiteral("Animated"));
    if (!QDir().mkpath(folder))
        return 1;
    // The animations have their own folder and counter, and the first is saved as
    // 01-spinning-star.gif. Unlike the categories above, all of them are built in memory before
    // the first one is written.
    int n = 0;
    for (const Animation &a : animated())
        if (!saveGif(a.frames, a.delayCs,
                     QDir(folder).filePath(QStringLiteral("%1-%2.gif")
                                               .arg(++n, 2, 10, QLatin1Char('0'))
                                               .arg(QString::fromLatin1(a.name)))))
            return 1;
    return 0;
}
