#pragma once
// TOLDLine: one scratch line of the old-film look, a vertical one-pixel line
// that drifts sideways by Speed pixels per frame for Life frames.
// Owned by an old-film stage's list (ScratchLines); not thread-safe itself.
#include <QImage>
#include <QRgb>

#include <cstdint>

namespace output {

class EffectRandom;

class TOLDLine {
public:
    TOLDLine(int startX, QRgb color, double speed, int32_t life);

    // Draws the line from (round(X), 0) to the last row of `bitmap`
    // (Format_RGB32 or Format_ARGB32; nothing when round(X) lies outside the
    // picture), then X += Speed, Life -= 1, and Dead once Life <= 0.
    void Draw(QImage &bitmap);

    // The column the next Draw paints (round half to even).
    int column() const;

    bool Dead = false;
    int32_t Life = 0; // frames still to draw
    double X = 0;     // horizontal position in pixels
    double Speed = 0; // change of X per frame, in pixels
    QRgb Color = 0xFF000000u;
};

// A fresh random line for a picture `width` pixels wide: start x in
// [0, width), black, speed (random[0, 10) - 5) / 5 (-1.0 to 0.8 in steps of
// 0.2), life random[0, 90) + 10 frames.
TOLDLine newScratchLine(int width, EffectRandom &random);

} // namespace output
