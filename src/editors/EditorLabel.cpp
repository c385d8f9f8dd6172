/*
 * Builds small text labels and supplies the words for controls that show none. The grid names come
 * from integer arithmetic on the preset number.
 */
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
    // The size is measured last, once text and font are both set.
    label->adjustSize();
    return label;
}

void describeControl(QWidget *control, const QString &text)
{
    control->setToolTip(text);
    control->setAccessibleName(text);
}

QString placementName(int preset)
{
    static const char *const rows[] = {"top", "middle", "bottom"};
    static const char *const columns[] = {"left", "centre", "right"};
    if (preset < 1 || preset > 9)
        return {};
    // Preset 6 gives row 5 / 3 = 1 and column 5 % 3 = 2, "Place middle right"; preset 5 gives 1
    // and 1, the centre.
    const int row = (preset - 1) / 3, column = (preset - 1) % 3;
    if (row == 1 && column == 1)
        return QStringLiteral("Place in the centre");
    return QStringLiteral("Place %1 %2").arg(QLatin1String(rows[row]), QLatin1String(columns[column]));
}

} // namespace editors
