#pragma once
// The layer model: the settings records of the three layer kinds, the layer
// base class with its key list, and key evaluation.
//
// A watermark is a stack of layers (see LayerList). Every layer carries its
// current settings record (`Settings`) and a list of keys, each a complete
// copy of the settings record stamped with a `KeyTime`. Render() first
// evaluates the keys at the frame time, which overwrites the animated fields
// of `Settings`, and then draws.
//
// Copies. Render() writes into the layer (evaluated settings, measurements,
// caches, the animation frame), so every renderer draws a copy of its own:
// clone() makes a deep copy that shares nothing mutable with its original
// (pictures are QImage values and share their pixels until either side
// writes). The editors edit the live layers; a conversion run or a player
// renders its clone.
//
// Threads: a layer is used by one thread at a time: the live layers on the
// main thread, a clone on whichever thread delivers its frames (player or
// encoder worker). Nothing here takes a lock.
//
// Units: times are microseconds (int64), positions in percent of the frame
// unless said otherwise, colours are TColor values (see colorToRgb).
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace layers {

// A colour as stored in settings: 0x00BBGGRR, or a system colour
// (0x80000000 | index) which colorToRgb resolves to the classic defaults.
using TColor = int32_t;

// Resolves a TColor to an opaque QRgb (0xFFRRGGBB). -1 ("none") gives black.
QRgb colorToRgb(TColor color);
// The same colour with the given alpha 0..255.
QRgb colorToRgba(TColor color, int alpha);
// Inverse of colorToRgb for plain colours: 0x00BBGGRR from a QRgb.
TColor rgbToColor(QRgb rgb);

// Rectangle in frame pixels (left, top, right, bottom), right/bottom exclusive
// in the sense the renderers write them (x + width).
struct TBounds {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const TBounds &) const = default;
};

// A point in frame pixels as 16.16 fixed point (value x 65536, rounded).
struct TFixedPoint {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TFixedPoint &) const = default;
};

// Text settings and text key. Defaults are those a new text layer gets,
// except PosX/PosY which the editor draws at random.
struct TMyTEXT_LAYER {
    double PosX = 10.0;          // text anchor x, percent of frame width
    double PosY = 30.0;          // text anchor (baseline of line 0) y, percent of frame height
    TBounds Bounds;              // written by Render: area covered on the last frame
    uint8_t AutoSize = 0;        // font size and line spacing follow the frame size
    double FontSizeRatio = 0.0;  // FontSize / editor frame width
    double LineSpaceRatio = 0.0; // LineSpacing / editor frame height
    int32_t TextWidth = 0;       // written by Render: widest line, pixels
    int32_t TextHeight = 0;      // written by Render: lines x LineHeight + (lines - 1) x spacing
    int32_t LineHeight = 0;      // written by Render: height of line 0, pixels
    uint8_t Opacity = 255;       // 0..255; 0 draws nothing
    TColor Color = 0x00FFFFFF;   // text colour
    int64_t Rotation = 0;        // whole degrees, positive = counter-clockwise on screen
    int32_t Angle = 0;           // rotation slider angle 0..360
    uint8_t Tile = 0;            // repeat the text over the whole frame
    int32_t TileSpacing = 0;     // 0..100, gap in pixels between tiled copies
    uint8_t Scroll = 0;          // scrolling text in a box
    uint8_t ScrollVertical = 0;  // 0 = horizontal, 1 = vertical
    double ScrollLength = 200.0; // box length, pixels
    double ScrollSpeed = 50.0;   // 1..100, larger is slower (1000 / speed pixels per second)
    uint8_t ScrollLoop = 0;      // repeat the text to fill the box
    uint8_t ScrollFadeIn = 0;    // fade the quarter where the text enters
    uint8_t ScrollFadeOut = 0;   // fade the quarter where the text leaves
    uint8_t Bold = 0;
    uint8_t Italic = 0;
    QString FontName = QStringLiteral("Arial");
    int32_t FontSize = 18;    // pixels of the frame
    int32_t LineSpacing = 10; // extra pixels between lines
    int32_t CharSpacing = 0;  // extra pixels between characters (drawn clamped to -5..20)
    uint8_t AlignLeft = 1;    // exactly one of the three is 1
    uint8_t AlignCenter = 0;
    uint8_t AlignRight = 0;
    int32_t ScaleW = 100; // glyph scale, percent (drawn clamped to 0.1..20000)
    int32_t ScaleH = 100;
    uint8_t Shadow = 0;
    TColor ShadowColor = 0;     // black
    int32_t ShadowDistance = 2; // pixels right and down
    uint8_t Stroke = 0;         // outlined text
    int32_t StrokeWidth = 1;    // pixels
    uint8_t StrokeFill = 0;     // fill the interior of outlined text
    TColor StrokeFillColor = 0;
    uint8_t Circle = 0;          // text along an elliptical arc
    int32_t CircleRadiusX = 100; // pixels
    int32_t CircleRadiusY = 100;
    int32_t CircleStart = 180; // degrees
    int32_t CircleEnd = -179;
    // Placement that follows the frame's shape (FramePlacement.h): with an
    // anchor, PosX/PosY are an offset from the anchored place.
    uint8_t Anchor = 0;       // 0 none, 1..9 TopLeft..BottomRight
    double Margin = 0.0;      // from the edges, percent of the frame's shorter side
    uint8_t FitShortSide = 0; // the text block's height follows the shorter side
    double FitPercent = 10.0; // that height, percent of the shorter side
    int64_t KeyTime = 0;   // microseconds
    int32_t KeyIndex = -1; // key selected in the editor, -1 none
    bool operator==(const TMyTEXT_LAYER &) const = default;
};

// Picture settings and picture key.
struct TMyIMAGE_LAYER {
    double PosX = 40.0; // top-left corner, percent of the frame
    double PosY = 40.0;
    int32_t Width = 100; // percent of the picture's own size
    int32_t Height = 100;
    TBounds Bounds;        // written by Render
    int32_t Opacity = 255; // 0..255
    int64_t Rotation = 0;  // degrees
    int32_t Angle = 0;     // slider angle 0..360
    int32_t Effect = 0;    // blend effect number 0..8
    uint8_t Tile = 0;
    int32_t TileSpacing = 0;  // pixels
    uint8_t AutoSize = 0;     // picture width follows the frame width
    double WidthRatio = 0.0;  // DrawWidth / editor frame width
    double HeightRatio = 0.0; // DrawHeight / editor frame height
    int32_t DrawWidth = 0;    // written by Render, pixels
    int32_t DrawHeight = 0;
    // Placement that follows the frame's shape (FramePlacement.h): with an
    // anchor, PosX/PosY are an offset from the anchored place.
    uint8_t Anchor = 0;       // 0 none, 1..9 TopLeft..BottomRight
    double Margin = 0.0;      // from the edges, percent of the frame's shorter side
    uint8_t FitShortSide = 0; // the picture's height follows the shorter side
    double FitPercent = 10.0; // that height, percent of the shorter side
    int64_t KeyTime = 0; // microseconds
    int32_t KeyIndex = -1;
};

// Shape settings and shape key. A key's Points are stored un-rotated.
struct TMySign_LAYER {
    double PosX = 50.0; // lowest x of Points, percent of the editor frame (not drawn)
    double PosY = 50.0;
    int32_t Opacity = 255;
    int64_t Rotation = 0; // degrees
    int64_t AppliedRotation =
        0;                 // rotation the stored Points carry (with keys: those beyond the keys' points)
    int32_t Angle = 0;     // slider angle 0..360
    int32_t LineWidth = 1; // pixels
    std::vector<TFixedPoint> Points{TFixedPoint{}}; // frame pixels, 16.16
    TColor DrawColor = -1;                          // pen colour, -1 until the editor sets it
    TColor FillColor = 0;
    uint8_t Arrow = 0;
    int32_t ArrowSize = 10;
    uint8_t Closed = 0;
    uint8_t Filled = 0;
    int64_t KeyTime = 0; // microseconds
    int32_t KeyIndex = -1;
};

// Key evaluation at frame time `timeUs` (keys sorted by KeyTime, ascending):
// writes the animated fields of `current`. Returns false when the time lies
// before the first key (the layer is not drawn on this frame). Without keys
// nothing changes and the result is true. Two keys with the same time form
// an empty segment that is skipped, so the later key applies from that time.
// Shape points are paired by index and only as far as every array involved
// reaches; points beyond that keep their current values.
bool evaluateKeys(TMyTEXT_LAYER &current, const std::vector<std::unique_ptr<TMyTEXT_LAYER>> &keys,
                  int64_t timeUs);
bool evaluateKeys(TMyIMAGE_LAYER &current, const std::vector<std::unique_ptr<TMyIMAGE_LAYER>> &keys,
                  int64_t timeUs);
// `keyedPoints`, when given, receives how many of the shape's points (from
// the first) the keys wrote; 0 without keys or before the first key.
bool evaluateKeys(TMySign_LAYER &current, const std::vector<std::unique_ptr<TMySign_LAYER>> &keys,
                  int64_t timeUs, size_t *keyedPoints = nullptr);

// Turns fixed-point points about `origin` by `degrees`, positive =
// counter-clockwise on screen: x' = round(dx cos a + dy sin a + ox),
// y' = round(dy cos a - dx sin a + oy), in fixed-point units.
void rotateFixedPoints(std::vector<TFixedPoint> &points, TFixedPoint origin, double degrees);

// Base of all layers. Owned by a LayerList (or a test); copied only through
// clone(), never assigned.
class TLayer {
public:
    enum : int32_t { KindText = 0, KindImage = 1, KindSign = 2 };

    explicit TLayer(int32_t kind) : Kind(kind) {}
    virtual ~TLayer() = default;
    TLayer &operator=(const TLayer &) = delete;

    // A deep copy of the layer as it is now: settings, keys, text, picture,
    // points and every flag; render caches start empty. Any thread that may
    // read the layer.
    virtual std::unique_ptr<TLayer> clone() const = 0;

    const int32_t Kind;   // KindText, KindImage or KindSign; never changes
    uint8_t Visible = 1;  // the compositor skips the layer when 0
    int64_t LastTime = 0; // time of the latest Render of a text layer, microseconds

    // Evaluates the keys at `Time` (microseconds) and draws the layer onto
    // `Frame` in place; the frame's size and format stay unchanged. `Final`
    // is true in the player and the conversion, false in the editors (which
    // may then show editing aids). Frames are Format_RGB32.
    virtual void Render(QImage &Frame, bool Final, int64_t Time) {}

    // The part of a frame of `frameSize` that Render(frame, true, Time) may
    // change, worked out before drawing: an empty rectangle when the layer
    // draws nothing at that time, the whole frame when it cannot tell (the
    // default, and tiled layers). It may be larger than what Render changes,
    // never smaller. Settings keep their values; a layer may keep what it
    // measured for the next call. The rendering thread, like Render.
    virtual QRect paintBounds(QSize frameSize, int64_t Time) { return QRect(QPoint(0, 0), frameSize); }

    // Appends a copy of the current settings (with the KeyTime the caller has
    // just written) to the key list; the copy becomes LastKey. Main thread.
    virtual void AddKey() {}

    // Key list access for the time line, independent of the layer kind.
    virtual int keyCount() const { return 0; }
    virtual int64_t keyTime(int index) const { return 0; }
    virtual void setKeyTime(int index, int64_t timeUs) {}
    // Frees the key at `index`; clears LastKey when it pointed there.
    virtual void deleteKey(int index) {}
    // Sorts the keys by KeyTime, ascending (stable). Render relies on the order.
    virtual void sortKeys() {}
    // Time from which a keyed layer shows: the first key's time, or 0 without keys.
    int64_t firstKeyTime() const { return keyCount() > 0 ? keyTime(0) : 0; }

protected:
    // For clone() of the kinds: copies Visible and LastTime.
    TLayer(const TLayer &) = default;
};

// What the three layer kinds share: the settings record, the owned keys and
// the last added key. `Rec` is the kind's settings record.
template <class Rec>
class TKeyedLayer : public TLayer {
public:
    using Record = Rec;
    using KeyList = std::vector<std::unique_ptr<Rec>>;

    explicit TKeyedLayer(int32_t kind) : TLayer(kind) {}

    Rec Settings;           // current settings; Render overwrites the animated fields
    Rec *LastKey = nullptr; // the key added last (owned by Keys), or null
    KeyList Keys;           // sorted by KeyTime; owned

    void AddKey() override
    {
        Keys.push_back(std::make_unique<Rec>(Settings));
        LastKey = Keys.back().get();
    }
    int keyCount() const override { return int(Keys.size()); }
    int64_t keyTime(int index) const override
    {
        return index >= 0 && index < keyCount() ? Keys[size_t(index)]->KeyTime : 0;
    }
    void setKeyTime(int index, int64_t timeUs) override
    {
        if (index >= 0 && index < keyCount())
            Keys[size_t(index)]->KeyTime = timeUs;
    }
    void deleteKey(int index) override
    {
        if (index < 0 || index >= keyCount())
            return;
        if (Keys[size_t(index)].get() == LastKey)
            LastKey = nullptr;
        Keys.erase(Keys.begin() + index);
    }
    void sortKeys() override
    {
        std::stable_sort(Keys.begin(), Keys.end(),
                         [](const std::unique_ptr<Rec> &a, const std::unique_ptr<Rec> &b) {
                             return a->KeyTime < b->KeyTime;
                         });
    }
    // Key evaluation into Settings; false when `timeUs` is before the first key.
    bool evaluate(int64_t timeUs) { return evaluateKeys(Settings, Keys, timeUs); }

protected:
    // Copies the settings and every key into keys of its own; LastKey points
    // at the copy's key in the same place.
    TKeyedLayer(const TKeyedLayer &other) : TLayer(other), Settings(other.Settings)
    {
        Keys.reserve(other.Keys.size());
        for (const auto &key : other.Keys) {
            Keys.push_back(std::make_unique<Rec>(*key));
            if (key.get() == other.LastKey)
                LastKey = Keys.back().get();
        }
    }
};

} // namespace layers
