#pragma once
// Picture conversions of the transcoder's hook path that the scaler library
// does slowly.
#include <cstdint>

namespace media {

// RGB32 (bytes B, G, R, X) to planar YUV 4:2:0, ITU-R BT.601 limited range
// (what the scaler assumes for the way in, so a picture the hook leaves alone
// comes back as it was, give or take rounding). Chroma is the mean of each
// 2x2 block. `width` and `height` must be even. Any thread.
void bgraToYuv420p(const uint8_t *src, int srcStride, uint8_t *y, int yStride, uint8_t *u, int uStride,
                   uint8_t *v, int vStride, int width, int height);

} // namespace media
