#pragma once
// Where windows go and whether they can fade. On X11 a window places itself
// (the program centres its windows on the screen) and its opacity can change;
// on Wayland the compositor places every window and a window's opacity is
// not the program's to change, so both are left alone there, without the
// warnings Qt would print. Main thread.
class QScreen;
class QWidget;

namespace ui {

// True where the compositor places windows (Wayland).
bool compositorPlacesWindows();
// True where a window's opacity can be changed (fades).
bool windowFadesWork();

// Centres `window` (with its frame, once it has one) in the available area of
// `screen`, or of the window's own screen when null. Nothing where the
// compositor places windows.
void centreOnScreen(QWidget *window, const QScreen *screen = nullptr);

} // namespace ui
