#pragma once
// Bilinear resize of the picture layer's 32-bit pictures and masks.
#include <QImage>

namespace layers {

// Returns `source` resized to width x height (both >= 1) as Format_RGB32 with
// a bilinear filter: destination pixel centres map onto source pixel centres
// and the four neighbours are weighted in 1/256 steps, so the result is the
// same on every machine. Grey stays grey (the channels are filtered alike).
// Any thread.
QImage resizeBilinear(const QImage &source, int width, int height);

} // namespace layers
