#pragma once
// The layer list of an editor: one 46-pixel card per layer of the layer
// list, top layer first, with the visibility eye, the kind icon and what the
// layer shows (its text, its picture, its shape's tool name), a name too long
// for the row elided with "…" and whole in the row's tooltip. The rows always
// follow the layer list itself; the view keeps only the selected row and the
// scroll position. Rows of another kind than the editor's are never drawn
// selected. Main thread.
#include <QImage>
#include <QWidget>

class QScrollBar;

namespace layers {
class LayerList;
class TLayer;
}

class LayerListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 46;

    LayerListView(layers::LayerList &layers, int editorKind, QWidget *parent = nullptr);

    int rowCount() const;
    int selectedRow() const { return m_selected; }
    // Selects `row` (-1 none), scrolls it into view and emits rowSelected.
    void selectRow(int row);
    int firstVisibleRow() const;
    // Re-reads the layer list (rows added or removed) and repaints.
    void refresh();

    // The name of a row (a text layer's text, a shape's tool name; "" for a
    // picture), whole and as drawn: elided with "…" to the row's width.
    QString fullName(int row) const;
    QString shownName(int row) const;
    // The tooltip at a point of the view: the whole name of the row there.
    QString toolTipAt(QPoint p) const;
    // The kind mark of a row: text, picture, or one per shape kind.
    static QImage kindIcon(int kind, int shapeKind);

    // Whether (x, y in the row) hits the eye icon of a row.
    static bool onEye(int x, int yInRow) { return x > 8 && x < 35 && yInRow > 10 && yInRow < 35; }

signals:
    void rowSelected(int row);
    // Any button but the right one, on an existing row.
    void rowPressed(int row, int x, int yInRow);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScroller();
    void paintRow(class QPainter &p, int row, const QRect &r);
    static QRect nameBox(const QRect &row, int kind);
    static int shapeKindOf(const layers::TLayer *layer);

    layers::LayerList &m_layers;
    int m_kind;
    int m_selected = -1;
    QScrollBar *m_scroll = nullptr;
};
