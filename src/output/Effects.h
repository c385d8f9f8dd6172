#pragma once
// ApplyEffects: the chain of picture effects that follows the watermark
// layers on every frame of the preview player and of a conversion, and the
// effect window's preview.
//
// Order: the old-film stage (scratch lines, grain, overlay multiply), then
// mirror, flip, brightness, contrast, saturation (strength Saturation + 255),
// mosaic, blur, sharpen, emboss, noise, and with the old film a last
// saturation of strength max(0, 255 - 25 x OldFilm). Each step runs only when
// its value is not 0; with every value 0 the frame is not touched at all.
//
// Threads: called on the encoder's worker (conversion hook), on the preview
// player's thread (its hook) and on the main thread (effect window). One
// effect lock (effectMutex) serialises the calls and guards the state they
// share: the scratch lines, the overlay's position, the random generator and
// the preview picture. EffectBusy is set while a call runs, so the player's
// hook and the window can skip a frame instead of waiting.
#include "output/EffectSettings.h"
#include "output/OLDLine.h"
#include "output/OldFilmOverlay.h"

#include <QImage>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace output {

// Applies EffectSettings (one snapshot) to `frame`. Final true: the result
// replaces the frame's pixels (written into its own buffer, so a QImage over
// a decoder's memory sees them; a frame of another format than RGB32/ARGB32
// is converted to RGB32 first). Final false: the result goes to the preview
// picture (effectPreviewImage) and `frame` keeps its picture. The frame keeps
// its size either way.
void ApplyEffects(QImage &frame, bool Final);
// The same with explicit values instead of EffectSettings (limited to their
// ranges).
void ApplyEffects(QImage &frame, bool Final, const TEffectSettings &settings);

// The result of the last ApplyEffects call with Final false, frame-sized.
QImage effectPreviewImage();

// The effect lock. Held inside ApplyEffects and the functions below.
std::mutex &effectMutex();

// Releases every scratch line and makes `count` new ones for a picture
// `width` pixels wide (the old-film knob of the effect window).
void rebuildScratchLines(int count, int width);
std::vector<TOLDLine> scratchLinesSnapshot();

// The overlay video of the old film. Without a call to open or set one, the
// first old-film frame looks for defaultOldFilmOverlayPath() itself. An empty
// path opens that default file. False when it cannot be opened; the old film
// then runs without the multiply step.
bool openOldFilmOverlay(const QString &path = {});
void setOldFilmOverlay(std::unique_ptr<OldFilmOverlay> overlay);
void closeOldFilmOverlay();
bool oldFilmOverlayOpen();
// Back to the overlay's first picture (a conversion starts, the effect window
// is activated).
void rewindOldFilmOverlay();

} // namespace output
