/*
 * Reaches the effect values by index through a table of member pointers, so the zero test, the
 * clamping and the indexed access share one field list. kFields, kMin and kMax run in parallel:
 * entry i of each belongs to the same value, so adding or moving a field means changing all three.
 */
#include "output/EffectSettings.h"

#include <algorithm>

namespace output {

namespace {

int32_t TEffectSettings::*const kFields[EffectValueCount] = {
    &TEffectSettings::MirrorH,  &TEffectSettings::FlipV,      &TEffectSettings::Brightness,
    &TEffectSettings::Contrast, &TEffectSettings::Saturation, &TEffectSettings::Mosaic,
    &TEffectSettings::Blur,     &TEffectSettings::Sharpen,    &TEffectSettings::Emboss,
    &TEffectSettings::Noise,    &TEffectSettings::OldFilm,
};

constexpr int32_t kMin[EffectValueCount] = {0, 0, -255, -255, -255, 0, 0, 0, 0, 0, 0};
constexpr int32_t kMax[EffectValueCount] = {1, 1, 255, 255, 255, 100, 10, 10, 10, 255, 10};

bool validIndex(int index) { return index >= 0 && index < EffectValueCount; }

} // namespace

bool TEffectSettings::isZero() const
{
    for (auto field : kFields)
        if (this->*field != 0)
            return false;
    return true;
}

TEffectSettings TEffectSettings::clamped() const
{
    TEffectSettings c = *this;
    for (int i = 0; i < EffectValueCount; ++i)
        c.*kFields[i] = std::clamp(c.*kFields[i], kMin[i], kMax[i]);
    return c;
}

int32_t effectValue(const TEffectSettings &s, int index) { return validIndex(index) ? s.*kFields[index] : 0; }

// Stores the value unclamped and ignores a bad index. 300 at index 2 (Brightness) stays 300 until
// clamped() returns a copy holding 255.
void setEffectValue(TEffectSettings &s, int index, int32_t value)
{
    if (validIndex(index))
        s.*kFields[index] = value;
}

int32_t effectMinimum(int index) { return validIndex(index) ? kMin[index] : 0; }

int32_t effectMaximum(int index) { return validIndex(index) ? kMax[index] : 0; }

} // namespace output
