#pragma once
// Blends of a colour picture through a mask onto a video frame, with one of
// the picture layer's nine blend effects.
//
// All images are 32-bit with bytes B, G, R, X in memory (QImage::Format_RGB32
// or Format_ARGB32; other formats are converted for the call). Only B, G and R
// are read and written; the frame's fourth byte is left as it was. The mask is
// the picture's coverage per channel (normally grey: white = opaque).
//
// For every covered frame pixel and each channel c:
//   s'      = the effect's colour for (s = picture_c, d = frame_c)
//   alpha_c = max(0, mask_c - (255 - opacity))
//   frame_c = frame_c + floor(alpha_c * (s' - frame_c) / 256)
// so opacity lowers the mask rather than scaling it, and "Normal" 255 over 0
// gives 254. The functions are exact to the byte; they touch only the frame
// pixels the picture can reach. They may run on any thread; each call reads
// the picture and mask and writes only `frame`.
#include <QImage>

#include <cstdint>

namespace layers {

// Blend effect numbers, in the order of the picture editor's effect list.
enum BlendEffect : int {
    EffectNormal = 0,
    EffectLinearDodge = 1,
    EffectLinearBurn = 2,
    EffectMultiply = 3,
    EffectScreen = 4,
    EffectLighten = 5,
    EffectDarken = 6,
    EffectExclusion = 7,
    EffectDifference = 8,
    EffectCount = 9
};

// The colour the effect puts over a frame channel: s is the picture's
// channel, d the frame's, both 0..255; the result is 0..255. An effect number
// outside 0..8 acts as "Normal".
constexpr int effectColour(int effect, int s, int d)
{
    switch (effect) {
    case EffectLinearDodge:
        return s + d > 255 ? 255 : s + d;
    case EffectLinearBurn:
        return s + d > 254 ? s + d - 255 : 0;
    case EffectMultiply:
        return s * d / 255;
    case EffectScreen:
        return s + d - s * d / 255;
    case EffectLighten:
        return s > d ? s : d;
    case EffectDarken:
        return s < d ? s : d;
    case EffectExclusion:
        return s + d - s * d / 128;
    case EffectDifference:
        return s > d ? s - d : d - s;
    default:
        return s;
    }
}

// One channel of the blend: alpha 0..255, colour and frame 0..255.
// floor(alpha * (colour - frame) / 256) by arithmetic shift.
constexpr int blendChannel(int frame, int colour, int alpha)
{
    return frame + ((alpha * (colour - frame)) >> 8);
}

// Puts the picture's top-left pixel on frame pixel (x, y) and blends every
// covered pixel; parts outside the frame are skipped. `picture` and `mask`
// must have the same size. `opacity` is clamped to 0..255.
void EffectBlend(const QImage &picture, const QImage &mask, QImage &frame, int effect, int opacity, int x,
                 int y);

// Turned blend. For every frame pixel (fx, fy), with theta = -angle degrees,
// s = sin theta, k = cos theta, u = 2(fy - cy) + 1, v = 2(fx - cx) + 1, the
// source point is sx = (v k - u s - 1) / 2, sy = (v s + u k - 1) / 2.
// centred: the picture's centre is put on (cx, cy) + the frame's centre
//   offset, i.e. sx += cx - (frame width - picture width) / 2 and likewise sy
//   (integer halves towards zero); with (cx, cy) the frame centre the picture's
//   centre lands on the frame's centre.
// anchored (centred false): the picture's top-left pixel sits at (cx, cy)
//   and the picture turns about it.
// When (round(sx), round(sy)) lies inside the picture, colour and mask are
// sampled bilinearly and blended with the effect. A positive angle (degrees)
// turns the picture clockwise on screen.
void RotatedEffectBlend(const QImage &picture, const QImage &mask, QImage &frame, int effect, bool centred,
                        double angle, int opacity, int cx, int cy);

// The tiled picture layer's blend: the same as RotatedEffectBlend (centred)
// of a black `canvasSide` x `canvasSide` canvas on which picture and mask are
// repeated from the top-left corner with a period of (periodX, periodY)
// pixels, gaps black; the canvas is never built. periodX and periodY must be
// at least the picture's width and height. With angle 0 it is EffectBlend of
// that canvas at (frame width div 2 - canvasSide div 2, same for y).
void TiledEffectBlend(const QImage &picture, const QImage &mask, QImage &frame, int effect, int canvasSide,
                      int periodX, int periodY, double angle, int opacity);

} // namespace layers
