#pragma once
// The tips window after a snapshot: the picture was saved, and where to find
// it. Its check box is the "SnapTips" setting: cleared, no tips window follows
// the next snapshots. Stays on top of the other windows; main thread.
#include <QDialog>

class QCheckBox;
class QPushButton;

class SnapshotTipsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 278;
    static constexpr int kHeight = 128;

    explicit SnapshotTipsWindow(QWidget *parent = nullptr);

    QCheckBox *m_showAgainCheck = nullptr; // "Show this message everytime."
    QPushButton *Ok_Button = nullptr;
};
