#pragma once
// The state every watermark editor shares: one instance serves the text,
// picture and shape editors alike, so the zoom chosen in one is the zoom of
// the others, and the selected layer stays selected from one showing to the
// next. Owned by the main window; main thread only.
#include <QPointF>
#include <QRect>

#include <cstdint>

namespace editors {

// One tick of the time line is a fiftieth of a second.
inline constexpr int64_t kTickUs = 20000;
// The time axis starts this many pixels from the left edge of the time line
// and ends as many from the right.
inline constexpr int kTimeLineMargin = 10;

struct EditorState {
    int32_t currentLayer = -1;         // index in the layer list of the selected layer; -1 none
    int64_t PlayDuration = 0;          // duration of the current video, microseconds
    int32_t cursorX = kTimeLineMargin; // time cursor, time-line pixels
    int32_t cursorTop = 3;
    double cursorTicks = 0;   // cursor time in fiftieths of a second
    int64_t seekTargetUs = 0; // last seek target given to the decoder
    bool minuteZoom = true;   // 50 px per minute (true) or per second (false)

    bool Dragging = false; // a button went down on a dragged control and is not up yet
    int32_t DragLastX = 0; // last point of that drag (see the control for the unit)
    int32_t DragLastY = 0;
    bool updatingControls = false; // controls are being filled; change handlers return at once
    bool PausedByDrag = false;     // a drag paused the sample playback
    bool copyKeyOnDrag = false;    // Shift was held when a key drag started
    QPointF axisAnchor;            // where a Shift drag on the display started, frame pixels
    bool axisAnchorSet = false;
    bool othersFrozen = false; // the "Freeze others" toggle

    // Hit rectangle of the cursor handle (edges included).
    QRect cursorHandle() const
    {
        return QRect(QPoint(cursorX - 5, cursorTop - 3), QPoint(cursorX + 5, cursorTop + 10));
    }
    // The editor's current time, microseconds.
    int64_t cursorTimeUs() const;
};

} // namespace editors
