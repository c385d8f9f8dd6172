#include "app/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ui {

bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool windowFadesWork() { return !compositorPlacesWindows(); }

void centreOnScreen(QWidget *window, const QScreen *screen)
{
    if (compositorPlacesWindows())
        return;
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window has been shown; before that it is
    // the window itself.
    const QSize outer = window->isVisible() ? window->frameGeometry().size() : window->size();
    window->move(area.x() + (area.width() - outer.width()) / 2,
                 area.y() + (area.height() - outer.height()) / 2);
}

} // namespace ui
