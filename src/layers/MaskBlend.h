#pragma once
// The text layer's blends of a colour bitmap through a mask onto the frame.
// They are the "Normal" case of the picture layer's effect blends (see
// EffectBlend.h, which documents the per-channel arithmetic and holds the
// inline helpers blendChannel / effectColour; BlendMath.h has the rounding and
// the bilinear sample):
//   alpha_c = max(0, mask_c - (255 - opacity))
//   frame_c = frame_c + floor(alpha_c * (colour_c - frame_c) / 256)
// Images are 32-bit B,G,R,X; exact to the byte; any thread, writes only `frame`.
#include <QImage>

#include <cstdint>
#include <vector>

namespace layers {

// The colour bitmap's top-left pixel goes to frame pixel (x, y); parts
// outside the frame are skipped. `colour` and `mask` have the same size.
void MaskBlend(const QImage &colour, const QImage &mask, QImage &frame, int opacity, int x, int y);

// For every frame pixel (fx, fy): theta = -angle degrees, s = sin theta,
// k = cos theta, u = 2(fy - cy) + 1, v = 2(fx - cx) + 1; the source point is
// sx = (v k - u s - 1) / 2 + cx - g, sy = (v s + u k - 1) / 2 + cy - h with
// g = (frame width - source width) / 2, h likewise (towards zero). When
// (round(sx), round(sy)) lies in the source, colour and mask are sampled
// bilinearly and blended. A positive angle turns the source clockwise on screen.
void RotatedMaskBlend(const QImage &colour, const QImage &mask, QImage &frame, double angle, int opacity,
                      int cx, int cy);

// The tiled text's blend: the same as RotatedMaskBlend with (cx, cy) the
// frame centre (integer halves) of a black `canvasSide` x `canvasSide` canvas
// on which `colour` and `mask` repeat from the top-left corner with a period
// of (periodX, periodY), gaps black; the canvas is never built. The period
// must be at least the tile's size. Frame pixels whose four mask samples are
// black are left at once, which is most of them for text.
void TiledRotatedMaskBlend(const QImage &colour, const QImage &mask, QImage &frame, int canvasSide,
                           int periodX, int periodY, double angle, int opacity);

// What TiledRotatedMaskBlend blends onto each frame pixel (the sampled
// colour and the weight of each channel) for one tile, frame size, angle and
// opacity, kept: a tiled text that stays put blends it onto each new frame
// with the same arithmetic, reading only the pixels the text covers.
class TiledRotatedOverlay {
public:
    // Same arguments as TiledRotatedMaskBlend, for a frame of `frameSize`.
    void build(const QImage &colour, const QImage &mask, QSize frameSize, int canvasSide, int periodX,
               int periodY, double angle, int opacity);
    // Blends onto a 32-bit `frame` of the size built for; others are left.
    void apply(QImage &frame) const;

private:
    struct Run {
        int y = 0, x = 0, length = 0; // covered pixels in a row
    };
    struct Pixel {
        uint8_t colour[3]; // B, G, R
        uint8_t weight[3]; // per channel; 0 leaves the channel
    };
    QSize m_size;
    std::vector<Run> m_runs;
    std::vector<Pixel> m_pixels; // the runs' pixels one after another
};

} // namespace layers
