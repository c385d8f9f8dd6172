#pragma once
// Where the three watermark editors differ in the parts they share, kept as
// data: each editor window hands its profile to the shell, which reads these
// values instead of asking which editor it is.
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

namespace editors {

struct EditorProfile {
    int32_t kind;            // the layer kind the editor edits (TLayer::Kind...)
    const char *caption;     // window caption
    const char *displayName; // objectName of the sample display
    QRect displayPlace;
    const char *okButtonName; // the button that makes a new layer
    const char *closeButtonName;
    const char *posXName, *posYName; // position edits
    QPoint posXPlace, posYPlace;
    bool positionEditsVisible;
    bool positionEditsWriteKey; // a change of the edits also writes the current key
    int opacityKnobY, rotateKnobY;
    QPoint turnsPlace; // ROTATE_X
    QRect layerListPlace;
    bool repaintListOnTimeLinePress; // a press on the time line away from a key repaints the list
    bool closingGuard;               // render, time line and rows do nothing while the program closes
    bool displayMovesLayers;         // dragging on the display moves the picked layer
    bool extraTileKnob;              // TITLE_JD reset to 639 on activation
    bool sizeKnobs;                  // WIDTH_JD, HEIGHT_JD reset to 690 on activation
};

const EditorProfile &textEditorProfile();
const EditorProfile &imageEditorProfile();
const EditorProfile &shapeEditorProfile();

} // namespace editors
