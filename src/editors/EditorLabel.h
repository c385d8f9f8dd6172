#pragma once
// The plain labels of the editor shell: Arial 12 px in one colour, sized to
// their text. Main thread.
#include <QColor>
#include <QPoint>
#include <QString>

class QLabel;
class QWidget;

namespace editors {

QLabel *makeLabel(QWidget *parent, const QString &text, QPoint at, const QColor &colour);

} // namespace editors
