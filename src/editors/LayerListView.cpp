/*
 * Paints the layer list as rows of fixed height and turns clicks, keys and the wheel into
 * selection and scrolling. The scroll bar counts whole rows, so its value is the index of the
 * first row drawn, and painting, hit testing and tooltips all start from it. Layers are looked up
 * by index when needed, so refresh() has to follow a change in their number to correct the
 * selection and the scroll range. Selecting by mouse or key goes through selectRow(), which
 * scrolls and then tells the owner.
 */
#include "editors/LayerListView.h"

#include "look/Colours.h"

#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

namespace {

const QColor &kBack = look::kPanel;

// The row icons: the eye (open or shut) and the kind marks, 25 x 25.
void drawEye(QPainter &p, QPoint at, bool open)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(at);
    p.setPen(QPen(open ? look::kAccent : look::kDisabled, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath eye;
    eye.moveTo(3, 12.5);
    // The control point lies twice as far out as the curve gets: with ends at 12.5 and control at
    // 2 the upper lid peaks at 7.25, and the lower one mirrors it at 17.75.
    eye.quadTo(12.5, 2, 22, 12.5);
    eye.quadTo(12.5, 23, 3, 12.5);
    p.drawPath(eye);
    if (open) {
        p.setBrush(look::kAccent);
        p.drawEllipse(QPointF(12.5, 12.5), 3.5, 3.5);
    } else {
        p.drawLine(QPointF(4, 21), QPointF(21, 4));
    }
    p.restore();
}

void drawKind(QPainter &p, QPoint at, int kind, int shapeKind)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(at);
    p.setPen(QPen(look::kInkSoft, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2.5, 20, 20), 3, 3);
    if (kind == layers::TLayer::KindText) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(2.5, 2.5, 20, 20), Qt::AlignCenter, QStringLiteral("T"));
    } else if (kind == layers::TLayer::KindImage) {
        p.drawPolyline(
            QPolygonF({QPointF(5, 19), QPointF(10, 12), QPointF(14, 16), QPointF(17, 11), QPointF(20, 19)}));
        p.drawEllipse(QPointF(8, 8), 2, 2);
    } else {
        // Each shape its own mark, as its tool draws it.
        switch (shapeKind) {
        case 0: // line
            p.drawLine(QPointF(6, 19), QPointF(19, 6));
            break;
        case 1: { // curve
            QPainterPath curve;
            curve.moveTo(5, 18);
            curve.cubicTo(8, 3, 16, 22, 20, 7);
            p.drawPath(curve);
            break;
        }
        case 2: // box
            p.drawRect(QRectF(6.5, 8.5, 12, 9));
            break;
        case 3: // oval
            p.drawEllipse(QRectF(5.5, 7.5, 14, 10));
            break;
        default:
            p.drawLine(QPointF(6, 19), QPointF(19, 6));
            p.drawRect(QRectF(9, 9, 8, 8));
            break;
        }
    }
    p.restore();
}

// The shape names of the rows are the names of the shape editor's tools.
const char *const kShapeNames[] = {"Line", "Curve", "Box", "Oval"};

} // namespace

LayerListView::LayerListView(layers::LayerList &layers, int editorKind, QWidget *parent)
    : QWidget(parent), m_layers(layers), m_kind(editorKind)
{
    setFocusPolicy(Qt::StrongFocus);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setSingleStep(1);
    // The empty qOverload picks the update() without arguments; the new scroll value is dropped,
    // as painting reads it from the bar.
    connect(m_scroll, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    updateScroller();
}

int LayerListView::rowCount() const { return m_layers.size(); }

int LayerListView::firstVisibleRow() const { return m_scroll->isVisible() ? m_scroll->value() : 0; }

void LayerListView::refresh()
{
    // The selection is an index, not a layer. If row 4 was selected and three rows remain, it
    // becomes 2; with an empty list it becomes -1. No rowSelected is sent here.
    if (m_selected >= rowCount())
        m_selected = rowCount() - 1;
    updateScroller();
    update();
}

void LayerListView::selectRow(int row)
{
    // An index out of range clears the selection instead of being clamped, and the signal then
    // carries -1. It is also sent when the row was selected already.
    if (row < -1 || row >= rowCount())
        row = -1;
    m_selected = row;
    // The range must cover newly added rows before setValue below, which would otherwise clamp to
    // the old maximum.
    updateScroller();
    if (row >= 0) {
        const int visible = std::max(1, height() / kRowHeight);
        if (row < m_scroll->value())
            m_scroll->setValue(row);
        else if (row >= m_scroll->value() + visible)
            m_scroll->setValue(row - visible + 1);
    }
    update();
    emit rowSelected(row);
}

void LayerListView::updateScroller()
{
    // Only whole rows count, and at least one, even in a very low view. At 300 pixels 300 / 46
    // gives 6, so 10 rows leave a range of 0 to 4.
    const int visible = std::max(1, height() / kRowHeight);
    const int extra = std::max(0, rowCount() - visible);
    m_scroll->setRange(0, extra);
    m_scroll->setPageStep(visible);
    m_scroll->setGeometry(width() - 14, 0, 14, height());
    m_scroll->setVisible(extra > 0);
}

void LayerListView::resizeEvent(QResizeEvent *) { updateScroller(); }

void LayerListView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBack);
    const int rowWidth = width() - (m_scroll->isVisible() ? m_scroll->width() : 0);
    const int first = firstVisibleRow();
    for (int row = first; row < rowCount(); ++row) {
        const QRect r(0, (row - first) * kRowHeight, rowWidth, kRowHeight);
        // Rows are drawn until one starts below the view, so a partly visible last row is painted
        // too.
        if (r.top() > height())
            break;
        paintRow(p, row, r);
    }
    if (hasFocus()) {
        p.setPen(look::kAccent);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void LayerListView::paintRow(QPainter &p, int row, const QRect &r)
{
    layers::TLayer *layer = m_layers.at(row);
    if (!layer)
        return;
    // m_selected may point at a row of another kind; it keeps that index but is drawn as
    // unselected.
    const bool selected = row == m_selected && layer->Kind == m_kind;
    p.fillRect(r, kBack);
    // A white card per row, as the main window's list rows; the selected one
    // tinted and framed in the accent.
    const QRectF card = QRectF(r.adjusted(4, 4, -4, -4)).adjusted(0.5, 0.5, -0.5, -0.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(selected ? QPen(look::kAccent, 2) : QPen(look::kLine, 1));
    p.setBrush(selected ? look::kHoverTint : QColor(Qt::white));
    p.drawRoundedRect(card, 6, 6);
    p.restore();
    p.setPen(selected ? look::kPressTint : look::kLine);
    p.drawLine(r.left() + 61, r.top() + 7, r.left() + 61, r.top() + 39);
    // The eye's 25-pixel square at (9, 10) must stay in step with onEye(), which tests the same
    // area for clicks.
    drawEye(p, QPoint(r.left() + 9, r.top() + 10), layer->Visible != 0);
    drawKind(p, QPoint(r.left() + 35, r.top() + 10), layer->Kind, shapeKindOf(layer));

    p.setPen(look::kInk);
    if (layer->Kind == layers::TLayer::KindImage) {
        const auto *image = static_cast<layers::TImageLayer *>(layer);
        // A QRect from two corners includes both, so the box is 29 by 28 pixels. The picture is
        // stretched to fill it, whatever its proportions.
        p.drawImage(QRect(QPoint(r.left() + 96, r.top() + 9), QPoint(r.left() + 124, r.bottom() - 9)),
                    image->Picture);
    } else {
        p.drawText(nameBox(r, layer->Kind), Qt::AlignLeft | Qt::AlignVCenter, shownName(row));
    }
}

int LayerListView::shapeKindOf(const layers::TLayer *layer)
{
    if (!layer || layer->Kind == layers::TLayer::KindText || layer->Kind == layers::TLayer::KindImage)
        return -1;
    // The cast relies on a kind that is neither text nor picture being a TSignLayer; a new layer
    // kind must be ruled out above first.
    return static_cast<const layers::TSignLayer *>(layer)->ShapeKind;
}

QRect LayerListView::nameBox(const QRect &r, int kind)
{
    // The boxes differ only in height and vertical place. shownName() depends on their equal width
    // when it measures with KindSign for text rows as well.
    if (kind == layers::TLayer::KindText)
        return QRect(QPoint(r.left() + 64, r.top() + 15), QPoint(r.right() - 11, r.bottom() - 16));
    return QRect(QPoint(r.left() + 64, r.top() + 14), QPoint(r.right() - 11, r.bottom() - 14));
}

QString LayerListView::fullName(int row) const
{
    const layers::TLayer *layer = m_layers.at(row);
    if (!layer)
        return {};
    if (layer->Kind == layers::TLayer::KindText)
        return static_cast<const layers::TTextLayer *>(layer)->Lines.join(QLatin1Char(' '));
    if (layer->Kind == layers::TLayer::KindImage)
        return {};
    // A shape kind outside 0 to 3 has no name and gives an empty string. The limit 4 is the length
    // of kShapeNames and has to grow with it.
    const int shapeKind = shapeKindOf(layer);
    return shapeKind >= 0 && shapeKind < 4 ? QString::fromLatin1(kShapeNames[shapeKind]) : QString();
}

QString LayerListView::shownName(int row) const
{
    // Must match the row width used in paintEvent(), or the elided name would not fit its box. For
    // a 300-pixel row the room is 300 - 75 = 225 pixels.
    const int rowWidth = m_scroll->isVisible() ? width() - m_scroll->width() : width();
    const int room = nameBox(QRect(0, 0, rowWidth, kRowHeight), layers::TLayer::KindSign).width();
    // Long lines are cut before measuring: a row shows a few words at most.
    return fontMetrics().elidedText(fullName(row).left(200), Qt::ElideRight, room);
}

QString LayerListView::toolTipAt(QPoint p) const
{
    const int row = p.y() / kRowHeight + firstVisibleRow();
    // 61 is the x of the divider drawn in paintRow(), so the eye and the kind icon show no
    // tooltip.
    if (row < 0 || row >= rowCount() || p.x() < 61)
        return {};
    return fullName(row);
}

QImage LayerListView::kindIcon(int kind, int shapeKind)
{
    QImage icon(25, 25, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the mark is drawn.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    drawKind(p, QPoint(0, 0), kind, shapeKind);
    return icon;
}

bool LayerListView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        // A row without a name, such as a picture, also takes down the tip left from the row
        // before.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void LayerListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const int y = qRound(event->position().y());
    // With row 3 first, a click at y = 100 hits row 100 / 46 + 3 = 5, at 100 % 46 = 8 within it.
    // The row is worked out before selectRow(), which may scroll the list under the pointer.
    const int row = y / kRowHeight + firstVisibleRow();
    if (row < 0 || row >= rowCount())
        return;
    selectRow(row);
    // Sent after rowSelected, so the owner has already been told of the selection when it handles
    // the spot that was hit.
    emit rowPressed(row, qRound(event->position().x()), y % kRowHeight);
}

void LayerListView::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected (-1) Down picks row 0 and Up does nothing here. At either end of the
    // list the key goes to the base class, which lets the parent have it.
    if (event->key() == Qt::Key_Up && m_selected > 0)
        selectRow(m_selected - 1);
    else if (event->key() == Qt::Key_Down && m_selected + 1 < rowCount())
        selectRow(m_selected + 1);
    else
        QWidget::keyPressEvent(event);
}

void LayerListView::wheelEvent(QWheelEvent *event)
{
    if (m_scroll->isVisible())
        m_scroll->setValue(m_scroll->value() - event->angleDelta().y() / 120);
}
