#pragma once
// The plain labels of the editor shell: Arial 12 px in one colour, sized to
// their text; and the names of controls without a label. Main thread.
#include <QColor>
#include <QPoint>
#include <QString>

class QLabel;
class QWidget;

namespace editors {

QLabel *makeLabel(QWidget *parent, const QString &text, QPoint at, const QColor &colour);

// Names a control that has no words of its own beside it: its tooltip, and
// the accessible name taken from it.
void describeControl(QWidget *control, const QString &text);
// The name of a button of the 3 x 3 placement grid, preset 1..9 row by row
// ("Place top left" .. "Place bottom right").
QString placementName(int preset);

} // namespace editors
