#pragma once
// EffectRenderer: the chain of picture effects that follows the watermark
// layers on every frame of a conversion run and of the preview player, and
// the effect window's preview, together with the state the chain keeps from
// frame to frame.
//
// Order: the old-film stage (scratch lines, grain, overlay multiply), then
// mirror, flip, brightness, contrast, saturation (strength Saturation + 255),
// mosaic, blur, sharpen, emboss, noise, and with the old film a last
// saturation of strength max(0, 255 - 25 x OldFilm). Each step runs only when
// its value is not 0; with every value 0 the frame is not touched at all.
//
// Ownership. The effect values are part of the design and are passed in on
// every call; the renderer owns only what the chain writes: the old-film
// stage (scratch lines, overlay reader and position), the random generator of
// noise, grain and scratch lines, and the preview picture. Whoever renders
// owns one: each conversion run its own, the preview player its own (shared
// with the effect window's preview, which shows the player's picture). No
// effect state is process-wide, so two renderers never disturb each other.
//
// Threads: any, one renderer used from one or more threads. The renderer's
// lock serialises the calls on it. EffectBusy() is true while ApplyEffects
// runs, so the player's hook and the effect window's preview, which share a
// renderer, can skip a frame instead of waiting for each other.
#include "output/EffectRandom.h"
#include "output/EffectSettings.h"
#include "output/OLDLine.h"
#include "output/OldFilmOverlay.h"
#include "output/OldFilmStage.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace output {

class EffectRenderer {
public:
    // Seeded from the clock: noise, grain and scratch lines differ per run.
    EffectRenderer();
    // A fixed seed, for tests and benchmarks that compare pictures.
    explicit EffectRenderer(uint64_t seed);
    ~EffectRenderer();
    EffectRenderer(const EffectRenderer &) = delete;
    EffectRenderer &operator=(const EffectRenderer &) = delete;

    // Applies `settings` (limited to their ranges) to `frame`. Final true: the
    // result replaces the frame's pixels (written into its own buffer, so a
    // QImage over a decoder's memory sees them; a frame of another format than
    // RGB32/ARGB32 is converted to RGB32 first). Final false: the result goes
    // to the preview picture (previewImage) and `frame` keeps its picture.
    // The frame keeps its size either way.
    void ApplyEffects(QImage &frame, bool Final, const TEffectSettings &settings);

    // True while an ApplyEffects call of this renderer runs.
    bool EffectBusy() const { return m_busy.load(); }

    // The result of the last ApplyEffects call with Final false, frame-sized.
    QImage previewImage() const;

    // Reseeds the generator of noise, grain and scratch lines.
    void seed(uint64_t value);

    // Releases every scratch line and makes `count` new ones for a picture
    // `width` pixels wide (the old-film knob of the effect window).
    void rebuildScratchLines(int count, int width);
    std::vector<TOLDLine> scratchLines() const;

    // The overlay video of the old film. Without a call to open or set one,
    // the first old-film frame looks for defaultOldFilmOverlayPath() itself.
    // An empty path opens that default file. False when it cannot be opened;
    // the old film then runs without the multiply step.
    bool openOldFilmOverlay(const QString &path = {});
    void setOldFilmOverlay(std::unique_ptr<OldFilmOverlay> overlay);
    void closeOldFilmOverlay();
    bool oldFilmOverlayOpen() const;
    // Back to the overlay's first picture (the effect window is activated).
    void rewindOldFilmOverlay();

private:
    void runChain(QImage &picture, const TEffectSettings &s);

    mutable std::mutex m_mutex; // guards everything below
    std::atomic<bool> m_busy{false};
    OldFilmStage m_oldFilm;
    EffectRandom m_random;
    QImage m_preview;
};

} // namespace output
