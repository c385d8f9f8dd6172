#pragma once
// The eleven values of the picture-effect chain: a plain value, part of the
// design (output/Design.h). The effect window edits the live design's values
// on the main thread; a renderer applies the values of its own copy, handed
// to EffectRenderer::ApplyEffects with every frame.
#include <cstdint>

namespace output {

struct TEffectSettings {
    int32_t MirrorH = 0;    // 0 or 1: mirror left and right
    int32_t FlipV = 0;      // 0 or 1: upside down
    int32_t Brightness = 0; // -255..255
    int32_t Contrast = 0;   // -255..255
    int32_t Saturation = 0; // -255..255 (strength Saturation + 255)
    int32_t Mosaic = 0;     // 0..100, block size in pixels
    int32_t Blur = 0;       // 0..10, number and distance of blur passes
    int32_t Sharpen = 0;    // 0..10, neighbour distance of the sharpen pass
    int32_t Emboss = 0;     // 0..10, any value above 0 switches emboss on
    int32_t Noise = 0;      // 0..255, spread of random noise
    int32_t OldFilm = 0;    // 0..10, scratch lines and strength of the fading

    bool isZero() const;
    // Every value limited to its range (values from outside the window may be
    // anything; the filters rely on the ranges).
    TEffectSettings clamped() const;
    bool operator==(const TEffectSettings &) const = default;
};

// The values are stored in this order; index i is the i-th field above.
inline constexpr int EffectValueCount = 11;
int32_t effectValue(const TEffectSettings &s, int index);
void setEffectValue(TEffectSettings &s, int index, int32_t value);
int32_t effectMinimum(int index);
int32_t effectMaximum(int index);

} // namespace output
