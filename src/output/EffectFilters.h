#pragma once
// The picture filters of the effect chain. Each works in place on a picture of
// Format_RGB32 or Format_ARGB32 (bytes blue, green, red, X per pixel) and
// computes the three colour bytes; the fourth byte stays with its pixel
// (mirror, flip and mosaic move whole pixels). Any row stride is accepted. Pure functions of their inputs
// (noise draws from the generator it is given); safe on any thread as long as
// the picture is not shared with another one.
//
// The arithmetic is exact per channel: "shr" is an unsigned shift, "div" an
// integer division toward zero, clamp limits to 0..255.
#include <QImage>

#include <array>
#include <cstdint>

namespace output {

class EffectRandom;

using ChannelTable = std::array<uint8_t, 256>;

// v in -255..255. For v <= 0: clamp(i - (i * |v|) shr 8); for v > 0:
// clamp(i + (v * (255 - i)) shr 8).
ChannelTable brightnessTable(int v);
// v in -255..255: clamp(i -/+ (|128 - i| * v) div 256), minus below 127.
ChannelTable contrastTable(int v);

// Swaps p(x, y) and p(w - 1 - x, y) in every row.
void mirrorPicture(QImage &picture);
// Swaps row y and row h - 1 - y.
void flipPicture(QImage &picture);
// Every colour byte c becomes table[c].
void applyChannelTable(QImage &picture, const ChannelTable &table);
void brightnessPicture(QImage &picture, int v);
void contrastPicture(QImage &picture, int v);
// Brightness, then contrast, in one pass.
void brightnessContrastPicture(QImage &picture, int brightness, int contrast);
// strength a in 0..510: alpha[i] = (a * i) shr 8, k = (b + g + r) div 3,
// c := clamp(k - alpha[k] + alpha[c]). 0 gives grey, 255 about unchanged.
void saturationPicture(QImage &picture, int strength);
// Brightness, contrast and saturation in one pass (either value may be 0).
void toneSaturationPicture(QImage &picture, int brightness, int contrast, int strength);
// Blocks of n x n from the top-left corner, each filled with the colour of
// the pixel n div 2 + n mod 2 to the right of and below its corner (limited
// to the last column and row). n >= 1.
void mosaicPicture(QImage &picture, int n);
// Passes with the step s = n .. 1, in place (rows top to bottom, pixels left
// to right, reading what the pass already changed): every channel becomes the
// mean (shr 2) of the four diagonal neighbours at distance s, coordinates
// limited to the picture.
void blurPicture(QImage &picture, int n);
// One pass in place with the eight neighbours at distance n (limited to the
// picture): c := clamp((256 * c - 16 * S) div 128).
void sharpenPicture(QImage &picture, int n);
// In place: c := ((255 - q) + c) shr 1, q from the unchanged pixel
// p(x + 1, y + 1); in the last two columns from column w - 1 of the row
// below, in the last two rows from the unchanged p(1, h - 1).
void embossPicture(QImage &picture);
// For every pixel, blue then green then red:
// c := clamp(c + random[0, v) - v shr 1). v >= 0.
void noisePicture(QImage &picture, int v, EffectRandom &random);

} // namespace output
