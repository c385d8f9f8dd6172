#pragma once
// The drawing engine behind TTextLayer::Render: the glyph cache (shaped lines
// as glyph outlines, kept while face, size, style and text stay the same),
// the text-object operations (measure, draw, draw-and-outline, draw along a
// path) and the plain, scrolling and tiled modes. One renderer belongs to one
// layer and runs on that layer's rendering thread.
#include "layers/MaskBlend.h"
#include "layers/TextLayer.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QRawFont>
#include <QRectF>

#include <vector>

class QPainter;

namespace layers {

class TextRenderer {
public:
    TextRenderer();
    ~TextRenderer();

    // Whether renderers keep what they drew for the next picture (traced
    // outlines, the turned tiles, the digits of a time code). On by default;
    // off, every picture is drawn from the glyph outlines as the first one
    // is, which the tests compare against. Any thread; applies from the next
    // render on.
    static void setReuseAcrossPictures(bool on);
    static bool reuseAcrossPictures();

    // Key evaluation done; draws `layer` onto a 32-bit `frame` (RGB32/ARGB32).
    void render(TTextLayer &layer, QImage &frame, bool Final, int64_t timeUs);
    // Where the last render of text that neither scrolls nor is tiled may
    // have changed the frame: every glyph, shadow and outline of it lands
    // there as a sprite, and this is the union of the sprites' rectangles.
    // Scrolling and tiled text draw otherwise and are not counted.
    QRect drawnArea() const { return m_drawn; }

    // Points of the elliptical arc inside `rect` from `startDeg` to `endDeg`
    // (0 degrees = right, 90 = down on screen), in reverse order: the path the
    // arc text runs along.
    static std::vector<QPointF> arcPath(const QRectF &rect, double startDeg, double endDeg);

private:
    // One outline per distinct glyph of a face, shared by every character
    // that shows it, so a long text costs a few bytes per character.
    struct Outline {
        QPainterPath path; // origin on the baseline at the pen position
        QRectF bounds;     // of path
        double advance = 0;
    };
    struct Glyph {
        double x = 0;         // pen position from the line's left end, unscaled
        float dy = 0;         // baseline shift of this glyph
        uint32_t outline = 0; // into m_outlines
    };
    struct Line {
        QString text;
        std::vector<Glyph> glyphs; // in visual order, left to right
        double ascent = 0, descent = 0;
        // Width and outline bounds for the current spacing and scale.
        bool metricsValid = false;
        double width = 0; // advance width with spacing and scale
        QRectF bounds;
        // Each glyph where it stands in the line, traced with a round pen of
        // strokesWidth (see strokedGlyph); empty until first needed.
        std::vector<QPainterPath> strokes;
        std::vector<uint8_t> stroked; // which of strokes are made
        int strokesWidth = 0;
        // Its text has changed since it was first drawn (a time code): it is
        // drawn by glyph groups (see drawGroups).
        bool changing = false;
    };

    void setFont(const QString &name, int pixelSize, bool bold, bool italic);
    void setLines(const QStringList &lines);
    // Forgets the sprites of line `index` (its text changed).
    void dropLineSprites(int index);
    void setStyle(double spacing, double scaleX, double scaleY);
    void shape(Line &line);
    Line &line(int index);
    void updateMetrics(Line &line);
    // Bounds of the line's glyph outlines for the current spacing and scale.
    const QRectF &lineBounds(int index);
    double lineWidth(int index);
    // Calls `fill` with the outlines of consecutive glyphs of the line whose
    // bounds meet `visible` (line coordinates), a bounded batch at a time, so
    // that neither memory nor rasterising grows with what lies off the target.
    // With a `penWidth`, the outlines come traced with a round pen of that
    // width: their fill is the stroke (see strokedGlyph). `grouped`: a batch
    // ends where a glyph group does (see groupStarts), which only `fill`s
    // that paint each pixel once may rely on.
    template <class Fill>
    void forVisibleGlyphs(int index, const QRectF &visible, Fill fill, int penWidth = 0, bool grouped = true);
    // Where the line splits into groups of glyphs that share no pixel when
    // filled (traced with `penWidth`), turned any way: 1 at a group's first
    // glyph. Filling the groups one by one gives the pixels of filling the
    // line at once.
    std::vector<uint8_t> groupStarts(const Line &line, int penWidth) const;
    // Glyph `i` of the line where it stands (spacing and scale applied),
    // traced with a round pen of `penWidth`: made once per glyph and width
    // while text, font and style stay, so text that turns or moves only
    // transforms and fills it. Traced in line coordinates, as the painter
    // traces the whole line, for the same outline to the last bit.
    const QPainterPath &strokedGlyph(Line &line, size_t i, int penWidth);
    // Lines of more glyphs than this are traced anew every time (the traced
    // glyphs would take too much memory).
    static constexpr size_t kMaxStrokedGlyphs = 2048;
    int lineHeightPx();  // height of line 0 (a space when empty), scaled, rounded
    double lineAscent(); // ascent of line 0, scaled

    // Text-object drawing at a baseline origin, turned by angleDeg
    // (counter-clockwise on screen) about that origin.
    void draw(QPainter &p, int index, QPointF origin, double angleDeg, QRgb colour);
    // draw, or the trace of drawAndOutline with a `penWidth`, through one
    // sprite per glyph group, each kept by the glyphs it shows and where:
    // a line whose text changes rasterises only the groups that are new.
    void drawGroups(QPainter &p, int index, QPointF origin, double angleDeg, int penWidth, QRgb colour);
    void drawAndOutline(QPainter &p, int index, QPointF origin, double angleDeg, int width, QRgb outline,
                        QRgb fill);
    // Places each glyph of the line on the polyline, spread evenly over its
    // whole length, turned to the local direction and hanging from the path
    // by its full height.
    void drawAlongPath(QPainter &p, int index, const std::vector<QPointF> &path, QRgb colour);
    // Only glyphs that may reach into `area` (target coordinates) are filled.
    void fillAlongPath(QPainter &p, int index, const std::vector<QPointF> &path, const QRectF &area,
                       QRgb colour);

    // Draws what `paint` paints (in target coordinates relative to the
    // integer point `base`, within `extent`) in the opaque `colour` through a
    // cache of rendered sprites, at `alpha`: the same shape (`shapeKey`) at
    // the same quarter-pixel offset is rasterised once, and, when
    // `shareable` (`paint` paints each pixel at most once), once for all
    // colours. `paint` gets the painter, the area it rasterises (relative to
    // `base`) and the colour to paint in; it may leave out what lies outside
    // that area.
    template <class Paint>
    void drawCached(QPainter &p, const QByteArray &shapeKey, QRgb colour, QPoint base, const QRectF &extent,
                    int alpha, bool shareable, Paint paint);

    // Font size and line spacing that make the block's height FitPercent of
    // the frame's shorter side.
    void fitShortSide(const TMyTEXT_LAYER &S, QSize frame, int lines, int &size, int &spacing);
    // Line height over pixel size of a face, kept for the last face asked.
    double lineHeightPerPixel(const QString &name, bool bold, bool italic);

    void renderNormal(TTextLayer &layer, QImage &frame, bool Final, int64_t timeUs, int spacing);
    void renderScroll(TTextLayer &layer, QImage &frame, bool Final, int64_t timeUs, int spacing,
                      int lineHeight, int textWidth, const std::vector<int> &align, double X, double Y);
    void renderTiled(TTextLayer &layer, QImage &frame, int spacing);

    // glyph cache
    QFont m_font;
    QString m_fontName;
    int m_pixelSize = 0;
    bool m_bold = false, m_italic = false;
    bool m_fontValid = false;
    std::vector<Line> m_lines;
    std::vector<Outline> m_outlines;
    QHash<QPair<int, quint32>, uint32_t> m_outlineIndex; // (face, glyph) -> m_outlines
    std::vector<QRawFont> m_faces;
    Line m_space; // a single space, measures an empty first line
    double m_spacing = 0, m_scaleX = 1, m_scaleY = 1;
    uint64_t m_generation = 0;     // bumps whenever the font, the style or the number of lines change
    uint64_t m_textGeneration = 0; // bumps whenever the text of a line changes

    struct Sprite {
        QImage image; // premultiplied colour with coverage
        QPoint offset;
        uint64_t picture = 0; // of the render that made it
    };
    QHash<QByteArray, Sprite> m_sprites;
    QRect m_drawn; // see drawnArea
    qsizetype m_spriteBytes = 0;
    uint64_t m_spriteGeneration = 0;
    uint64_t m_picture = 0; // counts renders

    // lineHeightPerPixel's face and answer
    QString m_fitName;
    bool m_fitBold = false, m_fitItalic = false, m_fitValid = false;
    double m_fitRatio = 1;

    // scroll box / tile bitmaps, reused while their size is unchanged
    QImage m_colour, m_mask;
    // What the tile in m_colour / m_mask was drawn from; null when they hold
    // no tile (nothing drawn yet, or a scroll box drew over them).
    struct TileKey;
    std::unique_ptr<TileKey> m_tileKey;
    uint64_t m_tileSerial = 0; // bumps whenever the tile is drawn anew

    // The turned tiles' blend, kept (see renderTiled): what the last picture
    // blended, and what m_turned was built for.
    struct TurnedTiles;
    std::unique_ptr<TurnedTiles> m_lastTurned, m_turnedKey;
    std::unique_ptr<TiledRotatedOverlay> m_turned;
};

} // namespace layers
