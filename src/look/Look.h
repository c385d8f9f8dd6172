#pragma once
// The dialogs' and editors' share of the main window's look, and the
// keyboard order and names of a window's controls. Main thread.
//
// The main window paints its own artwork (app/widgets/Artwork) in the
// colours of look/Colours.h; the other windows wear the same colours through
// a palette and a style sheet: white faces with a thin border and a rounded
// corner, a blue tint under the mouse, the accent for the default button and
// for a checked toggle, and grey faces with pale text when disabled.
#include <QList>
#include <QPalette>
#include <QString>

class QWidget;

namespace look {

// Controls whose tops lie this close are on one row of a window.
inline constexpr int kRowTolerance = 8;

QPalette palette();
QString styleSheet();

// Dresses the top-level `window` in the shared look and, at each showing,
// puts its controls in reading order for Tab and names the unnamed ones
// (see orderTabs and nameControls).
void apply(QWidget *window);
// Only the keyboard part of apply(), for windows that paint their own look.
void keepKeyboardOrder(QWidget *window);

// The controls of `window` that Tab can reach (hidden and disabled ones
// too), top to bottom by rows of kRowTolerance, left to right in a row.
// Parts of another control (a spin box's edit, a scroller's bars) are left
// out: the control stands for them.
QList<QWidget *> tabControlsInReadingOrder(QWidget *window);
// Chains Tab through tabControlsInReadingOrder(window).
void orderTabs(QWidget *window);
// Gives each control of `window` without a name of its own (an accessible
// name, a button's caption or a buddy label) the words of the label just
// left of it on its row, or else its tooltip.
void nameControls(QWidget *window);
// The name a screen reader is given for `control`.
QString accessibleNameOf(QWidget *control);

// A button's role in the look: a dialog's main command (accent face).
void setPrimary(QWidget *button, bool primary = true);

} // namespace look
