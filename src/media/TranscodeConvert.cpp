#include "media/TranscodeConvert.h"

#include <cstddef>

namespace media {

namespace {
inline uint8_t lumaOf(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
} // namespace

void bgraToYuv420p(const uint8_t *src, int srcStride, uint8_t *y, int yStride, uint8_t *u, int uStride,
                   uint8_t *v, int vStride, int width, int height)
{
    for (int j = 0; j + 1 < height; j += 2) {
        const uint8_t *s0 = src + ptrdiff_t(j) * srcStride;
        const uint8_t *s1 = s0 + srcStride;
        uint8_t *y0 = y + ptrdiff_t(j) * yStride;
        uint8_t *y1 = y0 + yStride;
        uint8_t *uu = u + ptrdiff_t(j / 2) * uStride;
        uint8_t *vv = v + ptrdiff_t(j / 2) * vStride;
        for (int i = 0; i + 1 < width; i += 2) {
            const uint8_t *a = s0 + 4 * i;
            const uint8_t *b = s1 + 4 * i;
            y0[i] = lumaOf(a[2], a[1], a[0]);
            y0[i + 1] = lumaOf(a[6], a[5], a[4]);
            y1[i] = lumaOf(b[2], b[1], b[0]);
            y1[i + 1] = lumaOf(b[6], b[5], b[4]);
            const int rs = a[2] + a[6] + b[2] + b[6];
            const int gs = a[1] + a[5] + b[1] + b[5];
            const int bs = a[0] + a[4] + b[0] + b[4];
            uu[i / 2] = uint8_t(((-38 * rs - 74 * gs + 112 * bs + 512) >> 10) + 128);
            vv[i / 2] = uint8_t(((112 * rs - 94 * gs - 18 * bs + 512) >> 10) + 128);
        }
    }
}

} // namespace media
