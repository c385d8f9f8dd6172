#pragma once
// A slider knob of the editors: a small picture dragged sideways along its
// track by the mouse. The knob moves itself; a move is taken only while the
// new left edge lies strictly between the two bounds and the owner allows
// it. Drags are measured in screen x, so the knob's own movement does not
// feed back into the drag. The knob takes the keyboard focus: Left and Right
// move it a pixel, Page Up and Page Down ten, each step taken as a drag of
// its own. An owner may show the knob's track (a groove between the bounds,
// drawn behind it by a sibling) and give it a label, its tooltip and
// accessible name. Main thread.
#include <QPixmap>
#include <QWidget>

#include <functional>

class Knob : public QWidget {
    Q_OBJECT
public:
    // `lowExclusive` < left < `highExclusive` for every move taken.
    Knob(QSize size, int lowExclusive, int highExclusive, QWidget *parent = nullptr);

    // Asked before each move; a move is taken only when it returns true.
    void setMoveAllowed(std::function<bool()> allowed) { m_allowed = std::move(allowed); }
    // A picture drawn in place of the plain knob (its size is the knob's).
    void setPicture(const QPixmap &picture);
    void setLeft(int left) { move(left, y()); }
    int left() const { return x(); }
    // Shows the groove the knob runs along (off by default: some owners draw
    // their own).
    void setTrackVisible(bool visible);
    QWidget *track() const { return m_track; }
    // The words that name the knob: its tooltip and accessible name.
    void setLabel(const QString &label);
    // Moves by `pixels` as a drag would (pressed, moved if taken, released).
    void step(int pixels);

signals:
    void pressed();
    void moved(int left); // after a move was taken
    void released();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_low, m_high;
    bool m_held = false;
    int m_lastScreenX = 0;
    std::function<bool()> m_allowed;
    QPixmap m_picture;
    QWidget *m_track = nullptr;
    void placeTrack();
};
