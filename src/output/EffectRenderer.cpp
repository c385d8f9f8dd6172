/*
 * Runs frames through the effect chain and keeps the state that chain needs from one frame to the
 * next. ApplyEffects limits the settings, returns early when all are zero, and otherwise holds
 * m_mutex while runChain writes in place into the frame or into a separate copy that becomes the
 * preview. The other calls that reach the old-film stage, the generator or the preview take the
 * same mutex. It is not recursive, so none of them may be called while it is held.
 */
#include "output/EffectRenderer.h"

#include "output/EffectFilters.h"

#include <algorithm>
#include <chrono>

namespace output {

namespace {

uint64_t clockSeed()
{
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())
           ^ uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
}

// Keeps a busy flag set for one call.
struct BusyFlag {
    explicit BusyFlag(std::atomic<bool> &flag) : m_flag(flag) { m_flag.store(true); }
    ~BusyFlag() { m_flag.store(false); }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;
    std::atomic<bool> &m_flag;
};

bool isWorkFormat(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

} // namespace

EffectRenderer::EffectRenderer() : m_random(clockSeed()) {}

EffectRenderer::EffectRenderer(uint64_t seed) : m_random(seed) {}

EffectRenderer::~EffectRenderer() = default;

// Expects m_mutex held, a non-empty 32-bit picture and clamped settings. The steps feed each other
// in place, so changing their order changes the result.
void EffectRenderer::runChain(QImage &b, const TEffectSettings &s)
{
    if (s.OldFilm > 0)
        m_oldFilm.apply(b, s.OldFilm, m_random);
    if (s.MirrorH != 0)
        mirrorPicture(b);
    if (s.FlipV != 0)
        flipPicture(b);
    // One branch at most runs, so tone and saturation share a pass where they can. Adding 255 maps
    // -255..255 to strength 0..510: Saturation -55 with Contrast 40 calls the combined filter with
    // strength 200.
    if (s.Saturation != 0 && (s.Brightness != 0 || s.Contrast != 0))
        toneSaturationPicture(b, s.Brightness, s.Contrast, s.Saturation + 255);
    else if (s.Brightness != 0 && s.Contrast != 0)
        brightnessContrastPicture(b, s.Brightness, s.Contrast);
    else if (s.Brightness != 0)
        brightnessPicture(b, s.Brightness);
    else if (s.Contrast != 0)
        contrastPicture(b, s.Contrast);
    else if (s.Saturation != 0)
        saturationPicture(b, s.Saturation + 255);
    if (s.Mosaic != 0)
        mosaicPicture(b, s.Mosaic);
    if (s.Blur != 0)
        blurPicture(b, s.Blur);
    if (s.Sharpen != 0)
        sharpenPicture(b, s.Sharpen);
    if (s.Emboss != 0)
        embossPicture(b);
    if (s.Noise != 0)
        noisePicture(b, s.Noise, m_random);
    // Runs after the noise so that its colour fades too. OldFilm 4 gives strength 155 and 10 gives
    // 5.
    if (s.OldFilm > 0)
        saturationPicture(b, std::max(0, 255 - 25 * s.OldFilm));
}

void EffectRenderer::ApplyEffects(QImage &frame, bool Final, const TEffectSettings &settings)
{
    // Clamping comes before the zero test, so a MirrorH of -3 becomes 0 and counts as no effect.
    const TEffectSettings s = settings.clamped();
    if (s.isZero()) {
        // Nothing to do: the frame stays as it is, and the preview shows it.
        if (!Final) {
            std::lock_guard lock(m_mutex);
            m_preview = frame;
        }
        return;
    }
    // With effects set, an empty frame leaves the previous preview in place.
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return;

    std::lock_guard lock(m_mutex);
    // Declared after the lock, so it is destroyed first: the flag drops before the mutex is
    // released, also when a filter throws.
    BusyFlag busy(m_busy);
    if (Final) {
        if (!isWorkFormat(frame))
            frame = frame.convertToFormat(QImage::Format_RGB32);
        runChain(frame, s);
    } else {
        QImage work = isWorkFormat(frame) ? frame.copy() : frame.convertToFormat(QImage::Format_RGB32);
        runChain(work, s);
        m_preview = std::move(work);
    }
}

QImage EffectRenderer::previewImage() const
{
    std::lock_guard lock(m_mutex);
    return m_preview;
}

void EffectRenderer::seed(uint64_t value)
{
    std::lock_guard lock(m_mutex);
    m_random.seed(value);
}

void EffectRenderer::rebuildScratchLines(int count, int width)
{
    std::lock_guard lock(m_mutex);
    // Index 10 is OldFilm, so the count is held to 0..10; 25 becomes 10.
    m_oldFilm.rebuildLines(std::clamp(count, 0, effectMaximum(10)), width, m_random);
}

std::vector<TOLDLine> EffectRenderer::scratchLines() const
{
    std::lock_guard lock(m_mutex);
    return m_oldFilm.ScratchLines;
}

bool EffectRenderer::openOldFilmOverlay(const QString &path)
{
    std::lock_guard lock(m_mutex);
    return m_oldFilm.openOverlay(path.isEmpty() ? defaultOldFilmOverlayPath() : path);
}

void EffectRenderer::setOldFilmOverlay(std::unique_ptr<OldFilmOverlay> overlay)
{
    std::lock_guard lock(m_mutex);
    m_oldFilm.setOverlay(std::move(overlay));
}

void EffectRenderer::closeOldFilmOverlay()
{
    std::lock_guard lock(m_mutex);
    m_oldFilm.closeOverlay();
}

bool EffectRenderer::oldFilmOverlayOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_oldFilm.hasOverlay();
}

void EffectRenderer::rewindOldFilmOverlay()
{
    std::lock_guard lock(m_mutex);
    m_oldFilm.rewindOverlay();
}

} // namespace output
