#pragma once
// How a design is drawn on one picture of a video, in one place for whoever
// renders a copy of it: a conversion run's picture hook (in process or in a
// task child), the preview player's hook and stampel-cli render. The layers
// from the last index to 0 (Final: no boxes or handles), then the effects,
// with the renderer's own effect state. The caller owns the design copy and
// the renderer and calls from one thread at a time per design copy.
#include "output/Design.h"
#include "output/EffectRenderer.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

namespace output {

// What to do with the effects when another caller is inside the renderer's
// chain (EffectRenderer::EffectBusy): a run waits for it, so every picture
// gets them; the player, whose renderer the effect window's preview shares,
// leaves them out of that picture instead of waiting.
enum class BusyEffects { Wait = 1, Skip };

// Draws `design` on `frame` (RGB32, the source's size) at `timeUs`, the
// picture's time in microseconds from the start of the input.
void renderRunFrame(Design &design, EffectRenderer &effects, QImage &frame, qint64 timeUs,
                    BusyEffects busy = BusyEffects::Wait);
// The rectangles renderRunFrame may change on a picture of `frameSize` at
// `timeUs`: one per layer that draws, or the whole picture once an effect
// is on (see media::VideoAreaHook).
std::vector<QRect> runFrameAreas(Design &design, QSize frameSize, qint64 timeUs);

} // namespace output
