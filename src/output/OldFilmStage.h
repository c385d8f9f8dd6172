#pragma once
// OldFilmStage: the old-film look before the filter chain of ApplyEffects:
// drifting scratch lines, grain that breaks them up into dashes, and the
// overlay video multiplied into the picture.
//
// Each effect renderer owns one (EffectRenderer.h), and every member runs
// under that renderer's lock: on the thread that runs ApplyEffects, or on the
// main thread for the scratch-line rebuild of the effect window.
#include "output/OLDLine.h"
#include "output/OldFilmOverlay.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

namespace output {

class EffectRandom;

class OldFilmStage {
public:
    OldFilmStage();
    ~OldFilmStage();

    // Runs the stage on `picture` in place (Format_RGB32/ARGB32): scratch
    // lines, grain, overlay multiply. When the list does not hold `lineCount`
    // lines it is rebuilt first, so the number of lines always follows the
    // value set. Without a usable overlay the multiply is skipped.
    void apply(QImage &picture, int lineCount, EffectRandom &random);

    // Releases every line and makes `count` new ones for a picture `width`
    // pixels wide.
    void rebuildLines(int count, int width, EffectRandom &random);

    // The overlay. setOverlay takes ownership (nullptr closes it). When none
    // was set, the first apply opens defaultOldFilmOverlayPath() once.
    void setOverlay(std::unique_ptr<OldFilmOverlay> overlay);
    bool openOverlay(const QString &path);
    void closeOverlay();
    bool hasOverlay() const { return m_overlay != nullptr && !m_overlayDead; }
    // Back to the overlay's first picture (the effect window opens).
    void rewindOverlay();

    // The scratch lines, drawn in list order.
    std::vector<TOLDLine> ScratchLines;

private:
    bool nextOverlayPicture(QImage &picture);
    bool pullOverlayPicture(QImage &picture);
    void drawLines(QImage &picture, EffectRandom &random);
    void grain(int w, int h, EffectRandom &random);

    std::unique_ptr<OldFilmOverlay> m_overlay;
    bool m_overlayDead = false;  // gave no picture even right after a rewind
    bool m_defaultTried = false; // the default file was looked for once
    QImage m_overlayPicture;
    std::vector<int> m_savedSlot;         // per column: index into m_savedColumns, -1 none
    std::vector<uint32_t> m_savedColumns; // clean pixels of the scratched columns
    std::vector<int> m_scratchedColumns;
    std::vector<uint32_t> m_grainColumns;   // the scratched columns as drawn, then grained
    std::vector<uint32_t> m_overlayColumns; // the resized overlay in those columns
};

// The multiply blend of the scratched frame g and the overlay r, per
// channel: g := g * r div 255, then r + floor(255 * (g - r) / 256).
uint8_t oldFilmMultiply(uint8_t g, uint8_t r);

// Bilinear resize with 15-bit fixed-point weights (pixel centres aligned,
// edges repeated). Result Format_RGB32.
QImage resizeBilinear(const QImage &source, int width, int height);

} // namespace output
