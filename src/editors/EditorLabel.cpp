#include "editors/EditorLabel.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace editors {

QLabel *makeLabel(QWidget *parent, const QString &text, QPoint at, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->move(at);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    label->setFont(f);
    label->adjustSize();
    return label;
}

} // namespace editors
