#pragma once
// The program's own pictures, drawn with QPainter at start-up: the main
// window's background, the list rows and shading, the button strips, the
// splash picture and the application icon. Every picture is drawn at the
// given device pixel ratio (1 at 100 % scaling, 2 at 200 %) and carries that
// ratio, so sizes below are logical pixels. Main thread (fonts).
#include <QImage>
#include <QRect>
#include <QString>

namespace ui::art {

// Picture shown on a button; also picks the button's look.
enum class Glyph {
    Add,
    Remove,
    Clear, // list commands on the header band
    Run,   // the round convert button
    Text,
    Image,
    Shape, // watermark commands
    Effect,
    Play,
    Pause,
    Stop,
    Snapshot,
    SnapMenu,
    Sound,
    Mute, // player row
    Folder,
    Update,
    Options // links on the bottom bar
};

// 837 x 520: the main window's client area behind every control.
QImage mainBackground(qreal dpr);

// 434 x 81 row pictures of the video list: `list_1` (normal) and `list_2` (selected).
QImage listRow(bool selected, qreal dpr);

// 435 x 408 shading the list picture is multiplied with (`shadow`).
QImage listShadow(qreal dpr);

// A four-frame strip (normal, hover, pressed, disabled) of `size` per frame,
// drawn over `backdrop` (the part of the background the button covers, at
// least size x dpr pixels), so the button blends into the window.
QImage buttonStrip(Glyph glyph, const QString &label, QSize size, const QImage &backdrop, qreal dpr);

// A four-frame strip for a dialog's plain button (OK and the like): a
// rounded blue face on `backdrop`, white captions go on top.
QImage dialogButtonStrip(QSize size, const QColor &backdrop, qreal dpr);

// 13 x 14 position knob and 10 x 10 volume knob of the player row.
QImage positionKnob(qreal dpr);
QImage volumeKnob(qreal dpr);

// 420 x 160 picture of the start-up splash window.
QImage splashPicture(qreal dpr);

// The application icon, `pixels` square (no pixel ratio).
QImage appIcon(int pixels);

// The accent colour of the artwork (fills, links).
QRgb accentColour();

} // namespace ui::art
