#pragma once
// The sample display of an editor: shows a picture scaled to fit and centred
// on black, without smoothing, and reports the mouse in picture pixels.
// Main thread.
#include <QImage>
#include <QWidget>

class FrameView : public QWidget {
    Q_OBJECT
public:
    explicit FrameView(QWidget *parent = nullptr);

    // Shares the picture (no copy) and repaints.
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }

    // The rectangle the picture takes inside the view, logical pixels.
    QRectF pictureRect() const;
    // A view point in picture pixels (fractional); the view point of a picture point.
    QPointF toPicture(QPointF viewPoint) const;
    QPointF toView(QPointF picturePoint) const;
    // The picture pixel the view shows at a view point: the one sampled at
    // the centre of the view pixel that holds the point (the paint uses the
    // same mapping), kept inside the picture.
    QPoint framePixelAt(QPointF viewPoint) const;

signals:
    void mousePressed(QPointF picturePoint, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseMoved(QPointF picturePoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void mouseReleased(QPointF picturePoint, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Picture pixel index sampled at the centre of view pixel `v` along one
    // axis, or -1 when that centre lies outside the picture.
    static int sampleIndex(int v, double start, double length, int pixels);

    QImage m_image;
};
