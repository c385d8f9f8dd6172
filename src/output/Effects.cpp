/*
 * Runs the effect chain on state shared by the whole process: one old-film stage, one generator
 * and one preview picture, all used under effectMutex(). ApplyEffects limits the settings, returns
 * early when they are all zero, and otherwise lets runChain work in place on the frame or on a
 * copy that replaces the preview. The remaining functions each lock the mutex for one access to
 * that state. It is not recursive, so a caller already holding it must not call them.
 */
#include "output/Effects.h"

#include "output/EffectFilters.h"
#include "output/EffectRandom.h"
#include "output/OldFilmStage.h"

#include <algorithm>

namespace output {

namespace {

QImage g_preview; // guarded by effectMutex()

// Keeps EffectBusy set for one call.
struct BusyFlag {
    BusyFlag() { EffectBusy.store(true); }
    ~BusyFlag() { EffectBusy.store(false); }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;
};

bool isWorkFormat(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

// Expects effectMutex() held, because the generator and the old-film stage do not belong to the
// caller. The filters rely on clamped values and a 32-bit picture.
void runChain(QImage &b, const TEffectSettings &s)
{
    EffectRandom &random = effectRandom();
    if (s.OldFilm > 0)
        oldFilmStage().apply(b, s.OldFilm, random);
    if (s.MirrorH != 0)
        mirrorPicture(b);
    if (s.FlipV != 0)
        flipPicture(b);
    if (s.Brightness != 0 && s.Contrast != 0)
        brightnessContrastPicture(b, s.Brightness, s.Contrast);
    else if (s.Brightness != 0)
        brightnessPicture(b, s.Brightness);
    else if (s.Contrast != 0)
        contrastPicture(b, s.Contrast);
    // A separate pass over the picture brightness and contrast have already changed. Saturation
    // -255 gives strength 0, which is grey.
    if (s.Saturation != 0)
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
        noisePicture(b, s.Noise, random);
    if (s.OldFilm > 0)
        saturationPicture(b, std::max(0, 255 - 25 * s.OldFilm));
}

} // namespace

// The function-local static is created on the first call, so the mutex exists whenever it is asked
// for.
std::mutex &effectMutex()
{
    static std::mutex mutex;
    return mutex;
}

void ApplyEffects(QImage &frame, bool Final)
{
    // The settings are loaded before the other overload takes the mutex, so loading does not hold
    // up a running chain.
    ApplyEffects(frame, Final, loadEffectSettings());
}

void ApplyEffects(QImage &frame, bool Final, const TEffectSettings &settings)
{
    const TEffectSettings s = settings.clamped();
    if (s.isZero()) {
        // Nothing to do: the frame stays as it is, and the preview shows it.
        if (!Final) {
            std::lock_guard lock(effectMutex());
            g_preview = frame;
        }
        return;
    }
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return;

    // Held for the whole chain, so frames from several threads are processed one after another.
    std::lock_guard lock(effectMutex());
    BusyFlag busy;
    if (Final) {
        if (!isWorkFormat(frame))
            frame = frame.convertToFormat(QImage::Format_RGB32);
        runChain(frame, s);
    } else {
        // The work picture has its own pixels, so the in-place filters leave the caller's frame as
        // it was.
        QImage work = isWorkFormat(frame) ? frame.copy() : frame.convertToFormat(QImage::Format_RGB32);
        runChain(work, s);
        g_preview = std::move(work);
    }
}

QImage effectPreviewImage()
{
    std::lock_guard lock(effectMutex());
    return g_preview;
}

void rebuildScratchLines(int count, int width)
{
    std::lock_guard lock(effectMutex());
    oldFilmStage().rebuildLines(std::clamp(count, 0, effectMaximum(10)), width, effectRandom());
}

std::vector<TOLDLine> scratchLinesSnapshot()
{
    std::lock_guard lock(effectMutex());
    return oldFilmStage().ScratchLines;
}

bool openOldFilmOverlay(const QString &path)
{
    std::lock_guard lock(effectMutex());
    return oldFilmStage().openOverlay(path.isEmpty() ? defaultOldFilmOverlayPath() : path);
}

void setOldFilmOverlay(std::unique_ptr<OldFilmOverlay> overlay)
{
    std::lock_guard lock(effectMutex());
    oldFilmStage().setOverlay(std::move(overlay));
}

void closeOldFilmOverlay()
{
    std::lock_guard lock(effectMutex());
    oldFilmStage().closeOverlay();
}

bool oldFilmOverlayOpen()
{
    std::lock_guard lock(effectMutex());
    return oldFilmStage().hasOverlay();
}

void rewindOldFilmOverlay()
{
    std::lock_guard lock(effectMutex());
    oldFilmStage().rewindOverlay();
}

} // namespace output
