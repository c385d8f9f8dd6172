#pragma once
// The tile-spacing knob of the editors that tile (text and picture): the
// knob `TITLE_JD` on its track, the caption "Tile spacing" under the track's
// left end and the value `Label9` in pixels under its right end. The knob
// runs 72 pixels for a spacing of 0 to 100. Main thread.
#include <QObject>

#include <functional>

class Knob;
class QLabel;
class QWidget;

namespace editors {
struct EditorState;
}

class TileSpacingKnob : public QObject {
    Q_OBJECT
public:
    static constexpr int kKnobRest = 639;

    // Builds the controls in `window`: the knob's top at `knobTop`, the
    // caption and value at `captionTop`, the caption's left at `captionLeft`.
    // Moves are taken only while `allowed` says so; a drag sets Dragging.
    TileSpacingKnob(QWidget *window, int knobTop, int captionLeft, int captionTop, editors::EditorState &state,
                    std::function<bool()> allowed);

    Knob *knob() const { return m_knob; }
    // Puts the knob and the value at `spacing` (pixels).
    void show(int spacing);
    // The knob back to rest (0 px).
    void reset();
    static QString valueText(int spacing);

signals:
    // The knob was moved to `spacing` pixels (by mouse or keys).
    void spacingChanged(int spacing);

private:
    Knob *m_knob = nullptr;
    QLabel *m_value = nullptr;
};
