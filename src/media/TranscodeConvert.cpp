/*
 * Converts pictures between YUV 4:2:0 and BGRA by rectangles, so that a part can be redrawn while
 * the rest keeps its decoded bytes. Rectangles are meant to pass through aligned() first, since
 * the other methods halve their coordinates to find the chroma samples. toRgb() fills the BGRA
 * picture through scalers cached in the object; after drawing, toYuv() writes back a whole
 * rectangle, or changedToYuv() just the 2x2 blocks that differ from an earlier copy. Both leave
 * the arithmetic to bgraToYuv420p().
 */
#include "media/TranscodeConvert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace media {

namespace {
// BT.601 luma in video range, in 1/256 steps with 128 for rounding: black gives 16 and white
// (56100 + 128 >> 8) + 16 = 235.
inline uint8_t lumaOf(int r, int g, int b) { return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
} // namespace

// Works in 2x2 blocks: four luma values, and one U and V from the sum of the four pixels. An odd
// last row or column is not written, so callers pass even sizes.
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
            // Dividing the sum by 4 is folded into the shift, 10 in place of 8, with 512 as the
            // rounding half. Four pure red pixels sum to 1020 and give V = (114752 >> 10) + 128 =
            // 240.
            uu[i / 2] = uint8_t(((-38 * rs - 74 * gs + 112 * bs + 512) >> 10) + 128);
            vv[i / 2] = uint8_t(((112 * rs - 94 * gs - 18 * bs + 512) >> 10) + 128);
        }
    }
}

QRect AreaConversion::aligned(QRect area, QSize frame)
{
    area &= QRect(QPoint(0, 0), frame);
    if (area.isEmpty())
        return {};
    // Widens to multiples of 16 across and of 2 down, after clipping, so no coordinate is
    // negative. QRect's right() and bottom() are the last pixel inside, hence the added 1. An area
    // at 21,7 of 30x5 becomes 16,6 of 48x6.
    const int left = area.left() & ~15;
    const int right = std::min(frame.width(), (area.right() + 1 + 15) & ~15);
    const int top = area.top() & ~1;
    const int bottom = std::min(frame.height(), (area.bottom() + 2) & ~1);
    return QRect(left, top, right - left, bottom - top);
}

std::vector<QRect> AreaConversion::aligned(const std::vector<QRect> &areas, QSize frame)
{
    std::vector<QRect> out;
    for (const QRect &a : areas) {
        QRect r = aligned(a, frame);
        if (r.isEmpty())
            continue;
        // Join with every rectangle it overlaps, until none does.
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t i = 0; i < out.size(); ++i) {
                if (out[i].intersects(r)) {
                    r |= out[i];
                    out.erase(out.begin() + ptrdiff_t(i));
                    joined = true;
                    break;
                }
            }
        }
        out.push_back(r);
    }
    return out;
}

bool AreaConversion::toRgb(const AVFrame *yuv, AVFrame *rgb, QRect area)
{
    if (area.isEmpty())
        return true;
    // The same flags as the whole picture's scaler: the unscaled converter
    // works pixel by pixel, so a part gives the pixels the whole would.
    Scaler *scaler = nullptr;
    // Scalers are looked up by size alone, so one object has to be fed with pictures of a single
    // pixel format.
    for (Scaler &s : m_scalers)
        if (s.size == area.size())
            scaler = &s;
    if (!scaler) {
        constexpr size_t kKept = 8;
        // At the limit the one added first goes, however recently it was used. The pointer is
        // taken after push_back(), which may move the elements.
        if (m_scalers.size() >= kKept)
            m_scalers.erase(m_scalers.begin());
        SwsContextPtr sws(sws_getContext(area.width(), area.height(), AVPixelFormat(yuv->format),
                                         area.width(), area.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr));
        if (!sws)
            return false;
        m_scalers.push_back({area.size(), std::move(sws)});
        scaler = &m_scalers.back();
    }
    const int x = area.x(), y = area.y();
    // The pointers start at the area's corner, so the scaler sees a small picture of its own. For
    // 16,6 that is luma row 6, column 16, chroma row 3, column 8 and BGRA byte 64 of row 6.
    const uint8_t *src[4] = {yuv->data[0] + ptrdiff_t(y) * yuv->linesize[0] + x,
                             yuv->data[1] + ptrdiff_t(y / 2) * yuv->linesize[1] + x / 2,
                             yuv->data[2] + ptrdiff_t(y / 2) * yuv->linesize[2] + x / 2, nullptr};
    const int srcStride[4] = {yuv->linesize[0], yuv->linesize[1], yuv->linesize[2], 0};
    uint8_t *dst[4] = {rgb->data[0] + ptrdiff_t(y) * rgb->linesize[0] + 4 * x, nullptr, nullptr, nullptr};
    const int dstStride[4] = {rgb->linesize[0], 0, 0, 0};
    return sws_scale(scaler->sws.get(), src, srcStride, 0, area.height(), dst, dstStride) > 0;
}

void AreaConversion::toYuv(const AVFrame *rgb, AVFrame *yuv, QRect area)
{
    if (area.isEmpty())
        return;
    const int x = area.x(), y = area.y();
    bgraToYuv420p(rgb->data[0] + ptrdiff_t(y) * rgb->linesize[0] + 4 * x, rgb->linesize[0],
                  yuv->data[0] + ptrdiff_t(y) * yuv->linesize[0] + x, yuv->linesize[0],
                  yuv->data[1] + ptrdiff_t(y / 2) * yuv->linesize[1] + x / 2, yuv->linesize[1],
                  yuv->data[2] + ptrdiff_t(y / 2) * yuv->linesize[2] + x / 2, yuv->linesize[2], area.width(),
                  area.height());
}

// `rgb` is the whole picture, while `before` holds just the area, with its first row at area.y().
// Blocks whose colours are equal in both keep their YUV bytes, which spares them the rounding loss
// of a round trip.
void AreaConversion::changedToYuv(const AVFrame *rgb, const uint8_t *before, int beforeStride, AVFrame *yuv,
                                  QRect area)
{
    if (area.isEmpty())
        return;
    const int x0 = area.x(), w = area.width();
    // Colour bytes of two pixels; the fourth byte of each is not a colour.
    constexpr uint64_t kColour = 0x00FFFFFF00FFFFFFull;
    auto pair = [](const uint8_t *p) {
        // memcpy reads the eight bytes without any demand on alignment.
        uint64_t v;
        memcpy(&v, p, 8);
        return v & kColour;
    };
    for (int y = area.y(); y + 1 <= area.bottom(); y += 2) {
        const uint8_t *now0 = rgb->data[0] + ptrdiff_t(y) * rgb->linesize[0] + 4 * x0;
        const uint8_t *now1 = now0 + rgb->linesize[0];
        const uint8_t *was0 = before + ptrdiff_t(y - area.y()) * beforeStride;
        const uint8_t *was1 = was0 + beforeStride;
        // Runs of changed blocks, converted as one piece each.
        int runStart = -1;
        // Converts the open run up to `end`, two rows high, and closes it; without an open run it
        // does nothing. With changes in the blocks at 4 and 6, the unchanged block at 8 triggers
        // one conversion of 4 pixels.
        auto flush = [&](int end) {
            if (runStart < 0)
                return;
            const int x = x0 + runStart;
            bgraToYuv420p(now0 + 4 * runStart, rgb->linesize[0],
                          yuv->data[0] + ptrdiff_t(y) * yuv->linesize[0] + x, yuv->linesize[0],
                          yuv->data[1] + ptrdiff_t(y / 2) * yuv->linesize[1] + x / 2, yuv->linesize[1],
                          yuv->data[2] + ptrdiff_t(y / 2) * yuv->linesize[2] + x / 2, yuv->linesize[2],
                          end - runStart, 2);
            runStart = -1;
        };
        for (int i = 0; i + 1 < w; i += 2) {
            // All four pixels are compared together, since they share one U and V.
            const bool changed =
                pair(now0 + 4 * i) != pair(was0 + 4 * i) || pair(now1 + 4 * i) != pair(was1 + 4 * i);
            if (changed && runStart < 0)
                runStart = i;
            else if (!changed)
                flush(i);
        }
        // A run that reaches the right edge meets no unchanged block to end it.
        flush(w & ~1);
    }
}

} // namespace media
