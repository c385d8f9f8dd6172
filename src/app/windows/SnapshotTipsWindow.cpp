/*
 * Shows a short fixed-size message with a check box and an Ok button. A click on the box is stored
 * straight away, so the button has nothing to do but close the window.
 */
#include "app/windows/SnapshotTipsWindow.h"
#include "look/Look.h"

#include "workspace/Settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

SnapshotTipsWindow::SnapshotTipsWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm15"));
    setWindowTitle(QStringLiteral("Tips"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(kWidth, kHeight);
    look::keepKeyboardOrder(this);

    auto *title = new QLabel(QStringLiteral("Successful!"), this);
    // font() returns a const reference, so bold is set on a copy that is then handed back to the
    // label.
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setGeometry(12, 8, 254, 20);
    auto *line1 = new QLabel(QStringLiteral("Please click the inverted triangle icon and choos "), this);
    line1->setGeometry(12, 30, 262, 18);
    auto *line2 = new QLabel(QStringLiteral("\"Open output folder\" to find your saved picture."), this);
    line2->setGeometry(12, 48, 262, 18);

    m_showAgainCheck = new QCheckBox(QStringLiteral("Show this message everytime."), this);
    m_showAgainCheck->setObjectName(QStringLiteral("CheckBox1"));
    m_showAgainCheck->setGeometry(12, 90, 190, 24);
    // The box starts ticked without the setting being read; the stored value changes when the user
    // clicks.
    m_showAgainCheck->setChecked(true);
    Ok_Button = new QPushButton(QStringLiteral("Ok"), this);
    Ok_Button->setObjectName(QStringLiteral("Ok_Button"));
    Ok_Button->setGeometry(206, 88, 60, 28);
    Ok_Button->setDefault(true);

    // A click writes the box's state (toggling it by code writes nothing).
    connect(m_showAgainCheck, &QCheckBox::clicked, this,
            [](bool checked) { workspace::Settings().setSnapshotTips(checked); });
    // However the window is closed, a choice already clicked stays stored.
    connect(Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
}
