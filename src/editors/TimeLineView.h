#pragma once
// The time line of an editor: a ruler of 50 pixels per unit (seconds or
// minutes, by the zoom), the axis margins, the red cursor with its handle
// and the keys of the selected layer as diamonds on the key track. It draws
// what its TimeLineController hands it and passes the mouse on; the
// controller decides.
// Main thread.
#include <QWidget>

#include <vector>

namespace editors {
struct EditorState;
}

class TimeLineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    static constexpr int kKeyTrackY = 46;

    explicit TimeLineView(const editors::EditorState &state, QWidget *parent = nullptr);

    // Offsets N of the keys (x = N + 10), in sorted order; empty draws no keys.
    void setKeys(std::vector<int> offsets)
    {
        m_keys = std::move(offsets);
        update();
    }
    const std::vector<int> &keys() const { return m_keys; }
    // Whether (x, y) lies in the box of the key with offset n (edges included).
    static bool inKeyBox(int n, int x, int y) { return x >= n + 2 && x <= n + 18 && y >= 38 && y <= 54; }

signals:
    void mousePressed(QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseMoved(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseReleased(QPoint point, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const editors::EditorState &m_state;
    std::vector<int> m_keys;
};
