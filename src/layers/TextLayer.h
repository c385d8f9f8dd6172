#pragma once
// Text watermark layer: plain, outlined, shadowed, along an elliptical arc,
// scrolling in a box, or tiled over the whole frame.
#include "layers/Layer.h"
#include "layers/TextVariables.h"

#include <QStringList>

#include <optional>

namespace layers {

class TextRenderer;

class TTextLayer : public TKeyedLayer<TMyTEXT_LAYER> {
public:
    // `lines`: the text, one entry per line (Unicode). Main thread.
    explicit TTextLayer(const QStringList &lines);
    ~TTextLayer() override;

    // Settings, keys, Lines and flags; a glyph cache of its own, empty.
    std::unique_ptr<TLayer> clone() const override;

    // Working copy for frames that are not 32-bit; kept between frames.
    QImage WorkBitmap;
    // The text, one entry per line, as written (variables unexpanded). The
    // editors replace it; the glyph cache notices the change on the next
    // Render.
    QStringList Lines;

    // The video whose variables the text shows (TextVariables.h). Without
    // one the lines are drawn as written. Each copy of a design that draws
    // for a video sets its own: a run for each task, the player for the
    // video it plays, an editor for the selected one. The thread that
    // renders the layer.
    void setVariables(const TextVariables &vars);
    void clearVariables();
    const TextVariables *variables() const { return m_vars ? &*m_vars : nullptr; }
    // The lines as drawn at `Time`: Lines with the variables expanded. Only
    // the lines holding {timecode} are expanded anew for another time.
    const QStringList &drawnLines(int64_t Time);

    // Evaluates the keys, then draws the text onto `Frame` and writes back
    // TextWidth, TextHeight, LineHeight, Bounds (not in tiled mode) and
    // LastTime. Runs on the rendering thread; keeps its glyph cache and
    // working bitmaps between calls while face, size and style stay the same.
    void Render(QImage &Frame, bool Final, int64_t Time) override;

    // A text that looks the same on every frame (no keys, no scrolling, not
    // tiled) is measured once per frame size and look by drawing a copy on a
    // black and on a white frame: a drawn pixel differs from at least one of
    // the two. Anything else counts as the whole frame.
    QRect paintBounds(QSize frameSize, int64_t Time) override;

private:
    TTextLayer(const TTextLayer &other);

    friend class TextRenderer;
    std::unique_ptr<TextRenderer> m_renderer; // FontCache and working bitmaps

    // What paintBounds measured last, and from what.
    struct MeasuredArea {
        QSize frameSize;
        TMyTEXT_LAYER settings;
        QStringList lines;
        QRect area;
    };
    std::unique_ptr<MeasuredArea> m_measured;

    // The expansion drawnLines() keeps: from which lines, variables and time.
    std::optional<TextVariables> m_vars;
    QStringList m_expandedFrom;
    std::optional<TextVariables> m_expandedWith;
    int64_t m_expandedAt = 0;
    QStringList m_expanded;
    std::vector<int> m_timecodeLines; // indexes of lines that hold {timecode}
};

} // namespace layers
