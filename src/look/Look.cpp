/*
 * Gives windows a shared palette and style sheet, and works out the Tab order and the screen
 * reader names of their controls from where these lie. apply() sets the colours and hands over to
 * keepKeyboardOrder(), whose event filter runs orderTabs() and nameControls() when the window is
 * shown. Both build on tabControlsInReadingOrder(), so a control left out there is neither chained
 * nor named. Positions are read at the time of the call, so the results are only as good as the
 * layout at that moment.
 */
#include "look/Look.h"
#include "look/Colours.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace look {

namespace {

QString hex(const QColor &c) { return c.name(QColor::HexRgb); }

// Re-orders and names a window's controls each time it is shown, so that
// controls an editor adds after the shell's own (or shows later) take
// their places too.
class ShowWatcher : public QObject {
public:
    using QObject::QObject;
    // Works only while the watcher's parent is the window it filters, which also makes the cast to
    // QWidget valid. Returning false lets the window handle its Show event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            orderTabs(window);
            nameControls(window);
        }
        return false;
    }
};

// `w` lies inside another control of the window (below `window`).
bool partOfAnotherControl(const QWidget *w, const QWidget *window)
{
    // Climbs from the parent, so `w` itself is not tested, and stops below `window`, whose own
    // focus policy therefore does not matter. The edit inside an editable combo box is caught
    // here, as is whatever lies inside a scroll area.
    for (const QWidget *a = w->parentWidget(); a && a != window; a = a->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox *>(a) || qobject_cast<const QComboBox *>(a) ||
            qobject_cast<const QAbstractScrollArea *>(a))
            return true;
        if (a->focusPolicy() & Qt::TabFocus)
            return true;
    }
    return false;
}

QRect placeIn(const QWidget *w, const QWidget *window)
{
    // Window coordinates make controls with different parents comparable. mapTo() needs `window`
    // to be an ancestor of `w`, or `w` itself.
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// A caption of signs only ("▲", "<") says nothing to a screen reader.
bool hasWords(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

QString labelWords(QString text)
{
    // "&Width :" becomes "Width": the mnemonic sign goes first, then the colon, and the final trim
    // takes the space that stood before it. A label of nothing but ":" ends up empty, and
    // nameControls passes it over.
    text.remove(QLatin1Char('&'));
    text = text.simplified();
    while (text.endsWith(QLatin1Char('=')) || text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

} // namespace

QPalette palette()
{
    QPalette pal;
    auto both = [&](QPalette::ColorRole role, const QColor &c) {
        pal.setColor(QPalette::Active, role, c);
        pal.setColor(QPalette::Inactive, role, c);
    };
    // Fills all three groups, Disabled included, with the common colours. The Disabled settings
    // for Base, Button and Highlight further down replace what is set here, so they have to stay
    // after this loop.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Window, kPanel);
        pal.setColor(g, QPalette::Base, kHeader);
        pal.setColor(g, QPalette::AlternateBase, kPanel);
        pal.setColor(g, QPalette::Button, kHeader);
        pal.setColor(g, QPalette::Light, kHeader);
        pal.setColor(g, QPalette::Midlight, kLine);
        pal.setColor(g, QPalette::Mid, kBorder);
        pal.setColor(g, QPalette::Dark, kMuted);
        pal.setColor(g, QPalette::Shadow, kInkSoft);
        pal.setColor(g, QPalette::Highlight, kAccent);
        pal.setColor(g, QPalette::HighlightedText, Qt::white);
        pal.setColor(g, QPalette::Link, kAccent);
        pal.setColor(g, QPalette::LinkVisited, kAccentDark);
        pal.setColor(g, QPalette::ToolTipBase, kHeader);
        pal.setColor(g, QPalette::ToolTipText, kInk);
        pal.setColor(g, QPalette::PlaceholderText, kMuted);
    }
    both(QPalette::WindowText, kInk);
    both(QPalette::Text, kInk);
    both(QPalette::ButtonText, kInk);
    both(QPalette::BrightText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, kDisabled);
    pal.setColor(QPalette::Disabled, QPalette::Text, kDisabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabled);
    pal.setColor(QPalette::Disabled, QPalette::Base, kDisabledFace);
    pal.setColor(QPalette::Disabled, QPalette::Button, kDisabledFace);
    pal.setColor(QPalette::Disabled, QPalette::Highlight, kDisabled);
    return pal;
}

QString styleSheet()
{
    // Among rules of equal weight the later one wins, so the order counts: :disabled stands after
    // :hover and :focus of the same control. The rules with [primary] or [current] weigh more than
    // the plain button rules because of the property in their selector. Each word starting with
    // "@" needs an entry in the table below, or it stays in the sheet as it is.
    QString s = QStringLiteral(
        // Buttons: the main window's pill buttons, with a smaller corner.
        "QPushButton, QToolButton {"
        " background: @white; color: @ink; border: 1px solid @border; border-radius: 5px;"
        " padding: 0px 2px; }"
        "QToolButton { padding: 0px; }"
        "QPushButton:hover, QToolButton:hover { background: @hover; border-color: @accent; }"
        "QPushButton:pressed, QToolButton:pressed { background: @press; border-color: @accentDark; }"
        "QPushButton:checked, QToolButton:checked { background: @press; border-color: @accent; color: @accentDark; }"
        "QPushButton:focus, QToolButton:focus { border: 2px solid @accent; }"
        "QPushButton:disabled, QToolButton:disabled {"
        " background: @disabledFace; border-color: @disabledBorder; color: @disabled; }"
        // The main command of a dialog: the accent face with a white caption.
        "QPushButton[primary=\"true\"] {"
        " background: @accent; border-color: @accentDark; color: white; }"
        "QPushButton[primary=\"true\"]:hover { background: @accentLight; }"
        "QPushButton[primary=\"true\"]:pressed { background: @accentDark; }"
        "QPushButton[primary=\"true\"]:focus { border: 2px solid @ink; }"
        "QPushButton[primary=\"true\"]:disabled {"
        " background: @disabledFace; border-color: @disabledBorder; color: @disabled; }"
        // A disabled button that stands for the current choice (the
        // browser's shown category) reads as chosen, not as unavailable.
        "QPushButton[current=\"true\"]:disabled { background: @press; border-color: @accent; color: @accentDark; }"
        // Edits and lists: white faces, the accent around the focused one.
        "QLineEdit, QAbstractSpinBox, QComboBox, QPlainTextEdit, QTextEdit, QListView, QTreeView {"
        " background: @white; color: @ink; border: 1px solid @border; border-radius: 4px;"
        " selection-background-color: @accent; selection-color: white; }"
        "QComboBox { padding: 0px 4px; }"
        "QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus,"
        " QListView:focus, QTreeView:focus { border-color: @accent; }"
        "QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled, QPlainTextEdit:disabled,"
        " QTextEdit:disabled, QListView:disabled, QTreeView:disabled {"
        " background: @disabledFace; border-color: @disabledBorder; color: @disabled; }"
        "QLineEdit[readOnly=\"true\"] { background: @panel; }"
        "QComboBox QAbstractItemView { border: 1px solid @border; selection-background-color: @hover;"
        " selection-color: @ink; }"
        // Plain arrows on the edits' faces, no bevelled boxes.
        "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
        " width: 14px; border: none; }"
        "QComboBox::down-arrow { image: url(:/look/arrow-down.png); }"
        "QComboBox::down-arrow:disabled { image: url(:/look/arrow-down-disabled.png); }"
        "QAbstractSpinBox { padding-right: 13px; }"
        "QAbstractSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right;"
        " width: 13px; border: none; margin-top: 1px; }"
        "QAbstractSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right;"
        " width: 13px; border: none; margin-bottom: 1px; }"
        "QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: @hover; }"
        "QAbstractSpinBox::up-arrow { image: url(:/look/arrow-up.png); }"
        "QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {"
        " image: url(:/look/arrow-up-disabled.png); }"
        "QAbstractSpinBox::down-arrow { image: url(:/look/arrow-down.png); }"
        "QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off {"
        " image: url(:/look/arrow-down-disabled.png); }"
        // Captions of check boxes and radio buttons.
        "QCheckBox, QRadioButton { color: @ink; }"
        "QCheckBox:disabled, QRadioButton:disabled { color: @disabled; }"
        // Sliders and gauges: the player row's slim grooves and round knobs.
        "QSlider::groove:horizontal { height: 4px; background: @track; border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: white; border: 2px solid @accent; width: 10px;"
        " margin: -5px 0px; border-radius: 7px; }"
        "QSlider::sub-page:horizontal:disabled { background: @disabled; }"
        "QSlider::handle:horizontal:disabled { border-color: @disabled; }"
        "QProgressBar { background: @white; border: 1px solid @border; border-radius: 4px; color: @ink;"
        " text-align: center; }"
        "QProgressBar::chunk { background: @accent; border-radius: 3px; }"
        "QGroupBox { color: @ink; }"
        "QToolTip { background: @white; color: @ink; border: 1px solid @border; }");
    // A name has to stand before any shorter name it begins with. With "@accent" replaced first,
    // "@accentDark" would turn into "#2563ebDark", which is no colour; the same goes for "@ink"
    // and "@disabled".
    const std::pair<const char *, QColor> names[] = {
        {"@accentDark", kAccentDark}, {"@accentLight", kAccentLight}, {"@accent", kAccent},
        {"@inkSoft", kInkSoft},       {"@ink", kInk},                 {"@disabledFace", kDisabledFace},
        {"@disabledBorder", kDisabledBorder}, {"@disabled", kDisabled}, {"@border", kBorder},
        {"@white", kHeader},          {"@panel", kPanel},             {"@hover", kHoverTint},
        {"@press", kPressTint},       {"@track", kTrack},
    };
    for (const auto &[name, colour] : names)
        s.replace(QLatin1String(name), hex(colour));
    return s;
}

void apply(QWidget *window)
{
    window->setPalette(palette());
    window->setStyleSheet(styleSheet());
    // The style sheet has no rule for the window itself, so its ground is filled from the
    // palette's Window colour.
    window->setAutoFillBackground(true);
    keepKeyboardOrder(window);
}

void keepKeyboardOrder(QWidget *window)
{
    if (window->findChild<ShowWatcher *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // As a child of the window the watcher is deleted together with it, and eventFilter() compares
    // against this parent.
    window->installEventFilter(new ShowWatcher(window));
}

QList<QWidget *> tabControlsInReadingOrder(QWidget *window)
{
    struct Placed {
        QWidget *w;
        QRect r;
    };
    QList<Placed> placed;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // findChildren() also goes down into dialogs that are children of this window; the
        // window() test leaves their controls out. The focus policy is a set of bits, so a control
        // that takes focus by Tab and by click passes as well.
        if (w->window() != window || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (qobject_cast<QScrollBar *>(w) || partOfAnotherControl(w, window))
            continue;
        placed.append({w, placeIn(w, window)});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.r.top() < b.r.top(); });
    // Rows: a control joins the row of the one before it when their tops lie
    // within the tolerance.
    QList<QList<Placed>> rows;
    for (const Placed &p : placed) {
        // The distance is taken to the control added last, not to the first of the row, so a row
        // can drift: tops of 10, 16 and 23 form one row although the ends are 13 apart, while 10
        // and 19 make two. This relies on the list being sorted by top.
        if (rows.isEmpty() || p.r.top() - rows.last().last().r.top() > kRowTolerance)
            rows.append(QList<Placed>());
        rows.last().append(p);
    }
    QList<QWidget *> order;
    for (QList<Placed> &row : rows) {
        // Within a row only the left edge counts, so a control a few pixels lower but further left
        // comes first.
        std::stable_sort(row.begin(), row.end(),
                         [](const Placed &a, const Placed &b) { return a.r.left() < b.r.left(); });
        for (const Placed &p : row)
            order.append(p.w);
    }
    return order;
}

void orderTabs(QWidget *window)
{
    const QList<QWidget *> order = tabControlsInReadingOrder(window);
    // Each call places the second control behind the first, so the chain has to be built from the
    // front. With fewer than two controls nothing is done.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

QString accessibleNameOf(QWidget *control)
{
    // The interface can be null; the name set on the widget itself is used then. Otherwise the
    // answer may also come from a caption or a buddy label, which accessibleName() alone would not
    // show.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(QAccessible::Name).trimmed() : control->accessibleName();
}

void nameControls(QWidget *window)
{
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    const QList<QWidget *> controls = tabControlsInReadingOrder(window);
    // Where a label's words are: a label may be wider than its text.
    auto wordsPlace = [window](QLabel *label) {
        const QRect r = placeIn(label, window);
        // A left-aligned label at x 10, 200 wide with 50 pixels of words, counts as ending at 59
        // instead of 209. A control at 70 is then 11 away from it, not 139 pixels inside it.
        // Wrapped text, or text that fills the label, keeps the whole rectangle.
        const int advance = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin();
        if (advance >= r.width() || label->wordWrap())
            return r;
        if (label->alignment() & Qt::AlignRight)
            return QRect(r.right() - advance, r.top(), advance, r.height());
        if (label->alignment() & Qt::AlignHCenter)
            return QRect(r.center().x() - advance / 2, r.top(), advance, r.height());
        return QRect(r.left(), r.top(), advance, r.height());
    };
    // No other control lies between `a` and `b` on their row.
    auto clearBetween = [&](QWidget *control, int from, int to, const QRect &r) {
        // Only a control that lies wholly between `from` and `to` and shares some height with `r`
        // is in the way. In a row of label, edit, edit, the first edit keeps the label from naming
        // the second. Hidden controls count too, as they are in `controls`.
        return std::none_of(controls.begin(), controls.end(), [&](QWidget *other) {
            const QRect o = placeIn(other, window);
            return other != control && o.left() >= from && o.right() <= to && o.top() <= r.bottom() &&
                   o.bottom() >= r.top();
        });
    };
    for (QWidget *control : controls) {
        // This also holds for names given here at an earlier showing: they stay even if the
        // label's text has changed since.
        if (!control->accessibleName().isEmpty())
            continue;
        auto *button = qobject_cast<QAbstractButton *>(control);
        if (button && hasWords(button->text()))
            continue;
        const QRect r = placeIn(control, window);
        // The nearest label on the control's row: left of it, or for a bare
        // check box or radio button also right of it (its caption).
        const bool captionRight = button && button->isCheckable();
        QLabel *best = nullptr;
        int bestGap = 0;
        for (QLabel *label : labels) {
            // isVisibleTo() asks whether the label would show along with the window, so it does
            // not depend on the window being on screen already.
            if (label->window() != window || !label->isVisibleTo(window) || labelWords(label->text()).isEmpty())
                continue;
            // A label tied to another control never lends its words, however near it is.
            if (label->buddy() && label->buddy() != control)
                continue;
            const QRect lr = wordsPlace(label);
            // The label's middle has to lie within the control's height, give or take 2 pixels: a
            // control from 40 to 63 accepts middles from 38 to 65.
            const int middle = lr.center().y();
            if (middle < r.top() - 2 || middle > r.bottom() + 2)
                continue;
            const int leftGap = r.left() - lr.right();
            const int rightGap = lr.left() - r.right();
            int gap = -1;
            // Gaps down to -2 allow for a slight overlap and count as 0, which leaves -1 free to
            // mean "no match". The 12 added on the right side weighs the two sides against each
            // other: a caption 6 to the right counts as 18, so it loses to a label 15 to the left
            // but beats one 20 to the left.
            if (leftGap >= -2 && leftGap <= 140 && clearBetween(control, lr.right(), r.left(), r))
                gap = std::max(0, leftGap);
            else if (captionRight && rightGap >= -2 && rightGap <= 24 &&
                     clearBetween(control, r.right(), lr.left(), r))
                gap = std::max(0, rightGap) + 12; // a label before the box comes first
            if (gap < 0)
                continue;
            // On equal gaps the label found first stays.
            if (!best || gap < bestGap) {
                best = label;
                bestGap = gap;
            }
        }
        // The tooltip is used unchanged and only when no label fits. A control with neither stays
        // unnamed and is tried again at the next call.
        if (best)
            control->setAccessibleName(labelWords(best->text()));
        else if (!control->toolTip().isEmpty())
            control->setAccessibleName(control->toolTip());
    }
}

void setPrimary(QWidget *button, bool primary)
{
    // The style sheet picks the accent face by this property, but Qt does not evaluate such
    // selectors again when a property changes. Taking the style off and putting it back on makes
    // the new value show, so both calls have to follow setProperty().
    button->setProperty("primary", primary);
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace look
