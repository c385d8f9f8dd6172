#pragma once
// The main window's video list: one 81-pixel row per video (thumbnail, path,
// size, resolution, duration and a "More..." link) painted over the window's
// own background and shaded, with a vertical scroll bar from the sixth row
// on. With no videos it shows a short hint instead.
//
// The view paints and reads the mouse; the list itself (workspace::VideoList)
// belongs to the main window and must outlive the view. A press on a row
// selects it and says so with rowSelected(); what that enables is the main
// window's business. Main thread.
#include <QImage>
#include <QWidget>

#include <functional>

class QScrollBar;
namespace workspace {
class VideoList;
}

class VideoListView : public QWidget {
    Q_OBJECT
public:
    // Size of the view, logical pixels.
    static constexpr int kWidth = 434;
    static constexpr int kHeight = 408;
    // Row height and the wheel's step, logical pixels.
    static constexpr int kRowHeight = 81;
    static constexpr int kWheelStep = 30;

    // `background` is the whole window's background at `dpr`; the view shows
    // the part of it that lies under the view (its top at `top`, logical).
    VideoListView(workspace::VideoList &videos, const QImage &background, int top, qreal dpr,
                  QWidget *parent = nullptr);

    // Asked before each paint: while it returns true the view paints nothing
    // (the window is going away and the list may be half torn down).
    void setClosingFlag(std::function<bool()> closing) { m_closing = std::move(closing); }

    QScrollBar *scrollBar() const { return m_scrollBar; }
    // Shows or hides the scroll bar and sets its range for the list's length.
    void updateScroller();
    // Wheel turns from anywhere over the window: one notch (120) moves the
    // list kWheelStep pixels; finer wheels add up to notches.
    void scrollByWheel(int angleDelta);

signals:
    // A press selected a row (the list's selection has changed already).
    void rowSelected();
    // The left button went up on the selected list's "More..." link.
    void moreLinkClicked();
    // The right button went up over a row; `globalPosition` is where.
    void contextMenuRequested(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The list's offset in pixels: the scroll bar's value while it is shown.
    int scrollOffset() const;
    // Whether a point of the view lies on a row's "More..." link.
    bool onMoreLink(const QPointF &position) const;
    void paintRows(QPainter &p);

    workspace::VideoList &m_videos;
    std::function<bool()> m_closing;
    QScrollBar *m_scrollBar = nullptr;
    int m_wheelRemainder = 0;

    qreal m_dpr = 1;
    int m_top = 0;
    QImage m_background; // the window's, shared with it (implicitly)
    QImage m_row, m_selectedRow, m_shadow;
    QImage m_picture; // reused by every paint
};
