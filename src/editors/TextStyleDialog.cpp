/*
 * Edits the style of a text layer live: each control writes its value into the host's target layer
 * as soon as it changes, and the host renders. OK therefore has nothing left to apply, while
 * Cancel has to undo, which it does from a snapshot of the controls and the memo taken when the
 * dialog is shown. Without a target layer the controls themselves hold the style, a pending flag
 * marks it as wanted, and the next new layer collects it through takePendingStyle. Code that fills
 * the controls must have the host's updatingControls flag raised, or the change handlers write
 * back what is being loaded.
 */
#include "editors/TextStyleDialog.h"
#include "editors/EditorLabel.h"
#include "look/Look.h"
#include "editors/ColorSwatch.h"

#include "layers/TextLayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QTextCursor>
#include <QToolButton>

#include <cmath>

using layers::TMyTEXT_LAYER;

namespace {

// fromRgb ignores any alpha, so the swatches are always given an opaque colour.
QColor toColour(layers::TColor c) { return QColor::fromRgb(layers::colorToRgb(c)); }

layers::TColor toTColor(const QColor &c) { return layers::rgbToColor(c.rgb()); }

// Suggestions only: the size box is editable and takes other numbers too.
const char *const kSizes[] = {"8",  "9",  "10", "11", "12", "14", "16",  "18",  "20", "22",
                              "24", "28", "36", "48", "72", "96", "128", "160", "200"};

} // namespace

// With CustomizeWindowHint the title bar has just the parts named here, so there is no close
// button. It is modal, so the selected layer cannot be switched by hand in the editor behind it
// while it is open.
TextStyleDialog::TextStyleDialog(TextStyleHost &host, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_host(host)
{
    setWindowTitle(QStringLiteral("Font"));
    setModal(true);
    setFixedSize(430, 390);
    look::apply(this);
    build();
}

void TextStyleDialog::build()
{
    auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->move(x, y);
        l->adjustSize();
    };
    // The range has to be set before the value: a new QSpinBox allows 0..99 and would cut a
    // starting value of 100 down to 99.
    auto spin = [this](const char *name, int lo, int hi, int step, int value, int x, int y) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setSingleStep(step);
        s->setValue(value);
        s->setGeometry(x, y, 70, 22);
        return s;
    };
    auto toggle = [this](const char *name, const QString &text, int x, int y) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setCheckable(true);
        b->setGeometry(x, y, 24, 22);
        return b;
    };
    auto check = [this](const char *name, const QString &text, int x, int y) {
        auto *c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->move(x, y);
        c->adjustSize();
        return c;
    };

    label(QStringLiteral("Font"), 12, 10);
    m_faceBox = new QComboBox(this);
    m_faceBox->setObjectName(QStringLiteral("font_list1"));
    m_faceBox->setAccessibleName(QStringLiteral("Font"));
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    m_faceBox->addItems(families);
    m_faceBox->setGeometry(12, 28, 200, 22);
    // If this face is not installed, selectFace adds its name to the list, so the box has a
    // current face in any case.
    selectFace(QStringLiteral("Arial"));

    m_sizeBox = new QComboBox(this);
    m_sizeBox->setObjectName(QStringLiteral("fontsizeBox"));
    m_sizeBox->setAccessibleName(QStringLiteral("Font size"));
    m_sizeBox->setEditable(true);
    for (const char *s : kSizes)
        m_sizeBox->addItem(QString::fromLatin1(s));
    m_sizeBox->setCurrentText(QStringLiteral("18"));
    // Digits only, but an empty box and a number too long for an int still pass; fontSizeValue
    // deals with both.
    m_sizeBox->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_sizeBox));
    m_sizeBox->setGeometry(220, 28, 60, 22);

    m_boldButton = toggle("checkbox16", QStringLiteral("B"), 290, 28);
    m_italicButton = toggle("CheckBox9", QStringLiteral("I"), 316, 28);
    m_alignLeftButton = toggle("SpeedButton5", QStringLiteral("\u2261L"), 12, 62);
    m_alignCentreButton = toggle("SpeedButton6", QStringLiteral("\u2261C"), 38, 62);
    m_alignRightButton = toggle("SpeedButton7", QStringLiteral("\u2261R"), 64, 62);
    // Auto-exclusive buttons with the same parent form one group, so checking one alignment
    // unchecks the other two.
    for (QToolButton *b : {m_alignLeftButton, m_alignCentreButton, m_alignRightButton})
        b->setAutoExclusive(true);
    const std::pair<QToolButton *, const char *> words[] = {
        {m_boldButton, "Bold"},          {m_italicButton, "Italic"},          {m_alignLeftButton, "Align left"},
        {m_alignCentreButton, "Centre"}, {m_alignRightButton, "Align right"},
    };
    for (const auto &[button, word] : words)
        editors::describeControl(button, QString::fromLatin1(word));
    // Gives the group a checked button from the start; after that Qt keeps one checked, as the
    // checked button of such a group cannot be unchecked directly.
    m_alignLeftButton->setChecked(true);
    label(QStringLiteral("Colour"), 100, 66);
    m_colourSwatch = new ColorSwatch(Qt::red, this);
    m_colourSwatch->setObjectName(QStringLiteral("Shape12"));
    m_colourSwatch->setAccessibleName(QStringLiteral("Colour"));
    m_colourSwatch->move(145, 62);

    label(QStringLiteral("Line spacing"), 12, 98);
    m_lineSpacingBox = spin("LabeledEdit1", -10000, 10000, 5, 10, 100, 95);
    label(QStringLiteral("Character spacing"), 190, 98);
    m_charSpacingBox = spin("bsSkinSpinEdit1", 0, 10000, 5, 0, 320, 95);
    label(QStringLiteral("Scale width %"), 12, 128);
    m_scaleWidthBox = spin("Scale_w", 1, 500, 5, 100, 100, 125);
    label(QStringLiteral("Scale height %"), 190, 128);
    m_scaleHeightBox = spin("Scale_h", 1, 500, 5, 100, 320, 125);

    label(QStringLiteral("Shadow"), 12, 164);
    m_shadowCheck = check("CheckBox14", QStringLiteral("Enable"), 100, 162);
    m_shadowColourSwatch = new ColorSwatch(Qt::black, this);
    m_shadowColourSwatch->setObjectName(QStringLiteral("Shape43"));
    m_shadowColourSwatch->setAccessibleName(QStringLiteral("Shadow colour"));
    m_shadowColourSwatch->move(180, 160);
    label(QStringLiteral("Distance"), 215, 164);
    m_shadowDistanceBox = spin("edit2", -10000, 10000, 1, 2, 280, 161);

    label(QStringLiteral("Outline"), 12, 198);
    m_outlineCheck = check("TEXTStroke", QStringLiteral("Enable"), 100, 196);
    label(QStringLiteral("Width"), 180, 198);
    m_outlineWidthBox = spin("bsSkinSpinEdit2", 1, 10000, 1, 1, 220, 195);
    m_outlineFillCheck = check("CheckBox2", QStringLiteral("Fill"), 300, 196);
    m_outlineFillSwatch = new ColorSwatch(Qt::yellow, this);
    m_outlineFillSwatch->setAccessibleName(QStringLiteral("Outline fill colour"));
    m_outlineFillSwatch->setObjectName(QStringLiteral("Shape1"));
    m_outlineFillSwatch->move(350, 194);

    label(QStringLiteral("Arc text"), 12, 232);
    m_arcCheck = check("TEXT3D", QStringLiteral("Enable"), 100, 230);
    label(QStringLiteral("Radius X"), 12, 262);
    m_arcRadiusXBox = spin("circle_box1", 1, 10000, 1, 100, 100, 259);
    label(QStringLiteral("Radius Y"), 190, 262);
    m_arcRadiusYBox = spin("circle_box2", 1, 10000, 1, 100, 320, 259);
    label(QStringLiteral("Start"), 12, 292);
    // The boxes show angles from 0 up to 359 for a full turn, while the layer stores 180 minus the
    // shown value; see the handlers in connectControls.
    m_arcStartBox = spin("circle_box3", -359, 359, 1, 0, 100, 289);
    label(QStringLiteral("End"), 190, 292);
    m_arcEndBox = spin("circle_box4", -359, 359, 1, 359, 320, 289);

    auto push = [this](const char *name, const QString &text, QRect place) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place);
        return b;
    };
    m_copyrightButton = push("SpeedButton8", QStringLiteral("\u00A9"), {12, 330, 26, 24});
    m_registeredButton = push("SpeedButton1", QStringLiteral("\u00AE"), {42, 330, 26, 24});
    m_trademarkButton = push("SpeedButton2", QStringLiteral("\u2122"), {72, 330, 26, 24});
    for (QPushButton *b : {m_copyrightButton, m_registeredButton, m_trademarkButton}) {
        b->setToolTip(QStringLiteral("Add Symbol"));
        // Without this, Enter on a focused symbol button would press it; now it reaches OK, the
        // dialog's default button.
        b->setAutoDefault(false);
    }
    m_copyrightButton->setAccessibleName(QStringLiteral("Add the copyright sign"));
    m_registeredButton->setAccessibleName(QStringLiteral("Add the registered sign"));
    m_trademarkButton->setAccessibleName(QStringLiteral("Add the trade mark sign"));
    m_okButton = push("ADD_TEXT_BUTTON", QStringLiteral("OK"), {250, 345, 80, 28});
    look::setPrimary(m_okButton);
    m_cancelButton = push("PlumeButton1", QStringLiteral("Cancel"), {338, 345, 80, 28});
    m_cancelButton->setAutoDefault(false);
    m_okButton->setDefault(true);
    // Hidden until showEvent finds that the host has no target layer.
    m_nextLayerNote = new QLabel(QStringLiteral("No text layer is selected: these settings are the style of "
                                                "the next new text layer."),
                                 this);
    m_nextLayerNote->setObjectName(QStringLiteral("Label_next"));
    m_nextLayerNote->setWordWrap(true);
    m_nextLayerNote->setGeometry(104, 326, 140, 58);
    m_nextLayerNote->setStyleSheet(QStringLiteral("color: #8a4b00;"));
    m_nextLayerNote->hide();
    // Connected last, so the starting values set above do not run the handlers and mark a style as
    // pending that nobody chose.
    connectControls();
}

// What each control writes.
void TextStyleDialog::connectControls()
{
    // Each handler takes the new value by copy and hands change a small function that writes it.
    // The true at the end marks changes of size or spacing, after which the host may have to work
    // out its automatic size ratios again.
    connect(m_faceBox, &QComboBox::currentTextChanged, this,
            [this](const QString &face) { change([face](TMyTEXT_LAYER &s) { s.FontName = face; }, true); });
    // The text changes with every key, so typing 36 applies 3 first and then 36. While the box is
    // empty the layer gets size 20.
    connect(m_sizeBox, &QComboBox::currentTextChanged, this, [this] {
        const int size = fontSizeValue(20);
        change([size](TMyTEXT_LAYER &s) { s.FontSize = size; }, true);
    });
    connect(m_boldButton, &QToolButton::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.Bold = on; }); });
    connect(m_italicButton, &QToolButton::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.Italic = on; }); });
    // clicked fires once for a switch, whereas toggled would fire for the button going down and
    // for the one coming up. All three flags are written together, so the layer does not pass
    // through a state with two alignments.
    for (QToolButton *b : {m_alignLeftButton, m_alignCentreButton, m_alignRightButton})
        connect(b, &QToolButton::clicked, this, [this] {
            const bool l = m_alignLeftButton->isChecked(), c = m_alignCentreButton->isChecked(),
                       r = m_alignRightButton->isChecked();
            change([=](TMyTEXT_LAYER &s) {
                s.AlignLeft = l;
                s.AlignCenter = c;
                s.AlignRight = r;
            });
        });
    connect(m_colourSwatch, &ColorSwatch::colourChosen, this,
            [this](const QColor &c) { change([c](TMyTEXT_LAYER &s) { s.Color = toTColor(c); }); });
    // Shared by both spacing boxes; it reads the two values afresh and writes them as a pair.
    auto spacing = [this] {
        const int line = m_lineSpacingBox->value(), chars = m_charSpacingBox->value();
        change(
            [=](TMyTEXT_LAYER &s) {
                s.LineSpacing = line;
                s.CharSpacing = chars;
            },
            true);
    };
    connect(m_lineSpacingBox, &QSpinBox::valueChanged, this, spacing);
    connect(m_charSpacingBox, &QSpinBox::valueChanged, this, spacing);
    connect(m_scaleWidthBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.ScaleW = v; }, true); });
    connect(m_scaleHeightBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.ScaleH = v; }, true); });
    connect(m_shadowCheck, &QCheckBox::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.Shadow = on; }); });
    connect(m_shadowColourSwatch, &ColorSwatch::colourChosen, this,
            [this](const QColor &c) { change([c](TMyTEXT_LAYER &s) { s.ShadowColor = toTColor(c); }); });
    connect(m_shadowDistanceBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.ShadowDistance = v; }, true); });
    // Outline and arc exclude each other. Ticking the outline while the arc is on unticks the arc
    // first; that runs the arc's handler with on = false, which stores Circle = 0 and stops there,
    // so the two handlers do not call each other endlessly. Then Stroke is stored.
    connect(m_outlineCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on && m_arcCheck->isChecked())
            m_arcCheck->setChecked(false);
        change([on](TMyTEXT_LAYER &s) { s.Stroke = on; });
    });
    connect(m_outlineWidthBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.StrokeWidth = v; }); });
    connect(m_outlineFillCheck, &QCheckBox::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.StrokeFill = on; }); });
    connect(m_outlineFillSwatch, &ColorSwatch::colourChosen, this,
            [this](const QColor &c) { change([c](TMyTEXT_LAYER &s) { s.StrokeFillColor = toTColor(c); }); });
    // The mirror image of the outline's handler. The unticking happens before change looks at
    // updatingControls, so it also takes effect while the controls are being loaded.
    connect(m_arcCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on && m_outlineCheck->isChecked())
            m_outlineCheck->setChecked(false);
        change([on](TMyTEXT_LAYER &s) { s.Circle = on; });
    });
    connect(m_arcRadiusXBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleRadiusX = v; }); });
    connect(m_arcRadiusYBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleRadiusY = v; }); });
    // Stored angle and shown angle mirror each other around 180: 0 is stored as 180, 90 as 90 and
    // 359 as -179. loadFrom and writeAll use the same formula, which is its own inverse.
    connect(m_arcStartBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleStart = 180 - v; }); });
    connect(m_arcEndBox, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleEnd = 180 - v; }); });

    connect(m_copyrightButton, &QPushButton::clicked, this,
            [this] { appendSymbol(QStringLiteral("\u00A9")); });
    connect(m_registeredButton, &QPushButton::clicked, this,
            [this] { appendSymbol(QStringLiteral("\u00AE")); });
    connect(m_trademarkButton, &QPushButton::clicked, this,
            [this] { appendSymbol(QStringLiteral("\u2122")); });
    // OK goes to accept, which this class overrides; Cancel goes to revert, which undoes the live
    // changes and then closes.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &TextStyleDialog::revert);
}

// Makes the given face current. MatchFixedString compares the whole name without regard to case,
// so "arial" finds "Arial".
void TextStyleDialog::selectFace(const QString &face)
{
    int index = m_faceBox->findText(face, Qt::MatchFixedString);
    if (index < 0) {
        // A face that is not installed is shown under its own name, so that
        // the layer keeps it until the user picks another.
        m_faceBox->insertItem(0, face);
        index = 0;
    }
    m_faceBox->setCurrentIndex(index);
}

// Reads the typed text, not the chosen list entry. The fallback covers an empty box and a number
// that overflows an int, such as 9999999999; a typed 0 is a valid number and is returned as 0.
int TextStyleDialog::fontSizeValue(int fallback) const
{
    bool ok = false;
    const int size = m_sizeBox->currentText().trimmed().toInt(&ok);
    return ok ? size : fallback;
}

// The single gate for all live changes. It drops them while the host is loading controls, writes
// to the target layer and has the host render, or, with no layer, just marks the style as pending.
void TextStyleDialog::change(const std::function<void(TMyTEXT_LAYER &)> &write, bool sizeOrSpacing)
{
    if (m_host.updatingControls())
        return;
    layers::TTextLayer *layer = m_host.styleTarget();
    if (!layer) {
        // The write itself is not stored. The control already holds the new value, and writeAll
        // later reads all the controls at once.
        m_pending = true; // kept for the next new text layer
        return;
    }
    write(layer->Settings);
    m_host.styleChanged(sizeOrSpacing);
}

// Shows a layer's style in the controls. It raises no flag itself: the caller must have
// updatingControls up, or each changed control writes to the target layer while others still show
// the old style.
void TextStyleDialog::loadFrom(const TMyTEXT_LAYER &s)
{
    m_boldButton->setChecked(s.Bold);
    m_italicButton->setChecked(s.Italic);
    selectFace(s.FontName);
    m_sizeBox->setCurrentText(QString::number(s.FontSize));
    m_colourSwatch->setColour(toColour(s.Color));
    m_lineSpacingBox->setValue(s.LineSpacing);
    m_charSpacingBox->setValue(s.CharSpacing);
    // Unchecking the checked button of the group is ignored by Qt, so the old alignment gives way
    // only when the new one is checked. If none of the three flags is set, the old button stays
    // down.
    m_alignLeftButton->setChecked(s.AlignLeft);
    m_alignCentreButton->setChecked(s.AlignCenter);
    m_alignRightButton->setChecked(s.AlignRight);
    m_scaleWidthBox->setValue(s.ScaleW);
    m_scaleHeightBox->setValue(s.ScaleH);
    m_shadowCheck->setChecked(s.Shadow);
    m_shadowDistanceBox->setValue(s.ShadowDistance);
    m_shadowColourSwatch->setColour(toColour(s.ShadowColor));
    m_outlineWidthBox->setValue(s.StrokeWidth);
    m_outlineFillCheck->setChecked(s.StrokeFill);
    m_outlineFillSwatch->setColour(toColour(s.StrokeFillColor));
    // The outline comes before the arc, and each unticks the other. For settings with both
    // switched on, ticking the arc removes the outline's tick, so the arc wins.
    m_outlineCheck->setChecked(s.Stroke);
    m_arcCheck->setChecked(s.Circle);
    m_arcRadiusXBox->setValue(s.CircleRadiusX);
    m_arcRadiusYBox->setValue(s.CircleRadiusY);
    // Turns the stored angle back into the shown one: 180 gives 0, and -179 in the next line gives
    // 359.
    m_arcStartBox->setValue(180 - s.CircleStart);
    m_arcEndBox->setValue(180 - s.CircleEnd);
}

// Prepares each showing for a possible Cancel: the pending flag and the state of all controls are
// recorded before the user can touch anything.
void TextStyleDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_nextLayerNote->setVisible(!m_host.styleTarget());
    m_pendingAtShow = m_pending;
    placeBeside();
    takeSnapshot();
}

// Both pointers are only borrowed. Without an editor, placeBeside leaves the dialog where it is.
void TextStyleDialog::setPlace(QWidget *editor, QWidget *preview)
{
    m_editor = editor;
    m_preview = preview;
}

void TextStyleDialog::placeBeside()
{
    if (!m_editor)
        return;
    // Right of the editor, else left of it where the screen has room; else
    // right of the preview, over the editor's own controls.
    const QRect editor = m_editor->frameGeometry();
    const QRect frame = frameGeometry();
    const QPoint inner = pos() - frame.topLeft(); // frame margins
    QScreen *screen = m_editor->screen() ? m_editor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const int gap = 8;
    QPoint at(editor.right() + 1 + gap, editor.top());
    // QRect::right() is the last column inside, hence the + 1. On a screen 1920 wide, an editor
    // ending at column 1199 puts a dialog 440 wide at 1208, and 1648 fits. An editor from 400 to
    // 1599 gives 1608 + 440 = 2048, which does not fit.
    if (room.isValid() && at.x() + frame.width() > room.right() + 1) {
        // In the second case the left side would start at 400 - 8 - 440 = -48, off the screen, so
        // the place beside the preview is taken.
        if (editor.left() - gap - frame.width() >= room.left()) {
            at.setX(editor.left() - gap - frame.width());
        } else if (m_preview) {
            const QRect preview(m_preview->mapToGlobal(QPoint(0, 0)), m_preview->size());
            at.setX(preview.right() + 1 + gap);
        }
    }
    move(at + inner);
}

// QDialog would answer Escape with a plain reject, which closes the window but leaves the live
// changes in the layer.
void TextStyleDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        revert(); // Escape is Cancel
        return;
    }
    QDialog::keyPressEvent(event);
}

// With a target layer the changes are already in it. Without one, OK makes the shown style pending
// even if no control was touched, so the next new layer gets all of it.
void TextStyleDialog::accept()
{
    if (!m_host.styleTarget())
        m_pending = true;
    QDialog::accept();
}

// Hands over the pending style once: the flag is cleared, so the layer after the next one starts
// from the usual defaults again. False means that s was left as it was.
bool TextStyleDialog::takePendingStyle(TMyTEXT_LAYER &s)
{
    if (!m_pending)
        return false;
    writeAll(s);
    m_pending = false;
    m_nextLayerNote->hide();
    return true;
}

// Records the memo's lines along with the controls, because the symbol buttons change the text
// from inside this dialog.
void TextStyleDialog::takeSnapshot()
{
    Snapshot &n = m_snapshot;
    n.lines = m_host.textMemo()->toPlainText().split(QLatin1Char('\n'));
    n.face = m_faceBox->currentText();
    // Kept as text, so that an empty box comes back empty rather than as a fallback number.
    n.sizeText = m_sizeBox->currentText();
    n.bold = m_boldButton->isChecked();
    n.italic = m_italicButton->isChecked();
    n.left = m_alignLeftButton->isChecked();
    n.centre = m_alignCentreButton->isChecked();
    n.right = m_alignRightButton->isChecked();
    n.colour = m_colourSwatch->colour();
    n.shadowColour = m_shadowColourSwatch->colour();
    n.fillColour = m_outlineFillSwatch->colour();
    n.lineSpacing = m_lineSpacingBox->value();
    n.charSpacing = m_charSpacingBox->value();
    n.scaleW = m_scaleWidthBox->value();
    n.scaleH = m_scaleHeightBox->value();
    n.shadow = m_shadowCheck->isChecked();
    n.shadowDistance = m_shadowDistanceBox->value();
    n.strokeWidth = m_outlineWidthBox->value();
    n.strokeFill = m_outlineFillCheck->isChecked();
    n.stroke = m_outlineCheck->isChecked();
    n.circle = m_arcCheck->isChecked();
    n.radiusX = m_arcRadiusXBox->value();
    n.radiusY = m_arcRadiusYBox->value();
    n.start = m_arcStartBox->value();
    n.end = m_arcEndBox->value();
    // Tells revert that there is a state to return to.
    n.valid = true;
}

QString TextStyleDialog::face() const { return m_faceBox->currentText(); }

QColor TextStyleDialog::textColour() const { return m_colourSwatch->colour(); }

int TextStyleDialog::lineSpacing() const { return m_lineSpacingBox->value(); }

QColor TextStyleDialog::outlineFillColour() const { return m_outlineFillSwatch->colour(); }

// The part of the style that each new layer takes from the dialog, pending or not. Bold, character
// spacing, scaling and the arc are left out here; they reach a new layer only through
// takePendingStyle.
void TextStyleDialog::writeShadowAndOutline(TMyTEXT_LAYER &s) const
{
    s.Shadow = m_shadowCheck->isChecked();
    s.ShadowDistance = m_shadowDistanceBox->value();
    s.ShadowColor = toTColor(m_shadowColourSwatch->colour());
    s.Stroke = m_outlineCheck->isChecked();
    s.StrokeWidth = m_outlineWidthBox->value();
    s.StrokeFill = m_outlineFillCheck->isChecked();
    s.StrokeFillColor = toTColor(m_outlineFillSwatch->colour());
}

// Copies the whole dialog into s. Both takePendingStyle and revert rely on it covering every
// setting that a control here can change, so a new control needs a line here as well as in
// loadFrom, takeSnapshot and revert.
void TextStyleDialog::writeAll(TMyTEXT_LAYER &s)
{
    s.Bold = m_boldButton->isChecked();
    s.Italic = m_italicButton->isChecked();
    s.FontName = m_faceBox->currentText();
    s.FontSize = fontSizeValue(20);
    s.Color = toTColor(m_colourSwatch->colour());
    s.LineSpacing = m_lineSpacingBox->value();
    s.CharSpacing = m_charSpacingBox->value();
    s.AlignLeft = m_alignLeftButton->isChecked();
    s.AlignCenter = m_alignCentreButton->isChecked();
    s.AlignRight = m_alignRightButton->isChecked();
    s.ScaleW = m_scaleWidthBox->value();
    s.ScaleH = m_scaleHeightBox->value();
    s.Shadow = m_shadowCheck->isChecked();
    s.ShadowDistance = m_shadowDistanceBox->value();
    s.ShadowColor = toTColor(m_shadowColourSwatch->colour());
    s.StrokeWidth = m_outlineWidthBox->value();
    s.StrokeFill = m_outlineFillCheck->isChecked();
    s.StrokeFillColor = toTColor(m_outlineFillSwatch->colour());
    s.Stroke = m_outlineCheck->isChecked();
    s.Circle = m_arcCheck->isChecked();
    s.CircleRadiusX = m_arcRadiusXBox->value();
    s.CircleRadiusY = m_arcRadiusYBox->value();
    s.CircleStart = 180 - m_arcStartBox->value();
    s.CircleEnd = 180 - m_arcEndBox->value();
}

// Puts the controls and the memo back to the snapshot first, then writes them to the layer in one
// go, so the host renders once instead of once for each control.
void TextStyleDialog::revert()
{
    layers::TTextLayer *layer = m_host.styleTarget();
    // Before the first showing there is no snapshot, so the dialog closes without touching the
    // controls.
    if (!m_snapshot.valid) {
        reject();
        return;
    }
    const Snapshot &n = m_snapshot;
    // The former value is put back at the end instead of plain false, so a caller that had already
    // raised the flag keeps it raised.
    const bool was = m_host.updatingControls();
    m_host.setUpdatingControls(true);
    m_host.textMemo()->setPlainText(n.lines.join(QLatin1Char('\n')));
    selectFace(n.face);
    m_sizeBox->setCurrentText(n.sizeText);
    m_boldButton->setChecked(n.bold);
    m_italicButton->setChecked(n.italic);
    m_alignLeftButton->setChecked(n.left);
    m_alignCentreButton->setChecked(n.centre);
    m_alignRightButton->setChecked(n.right);
    m_colourSwatch->setColour(n.colour);
    m_shadowColourSwatch->setColour(n.shadowColour);
    m_outlineFillSwatch->setColour(n.fillColour);
    m_lineSpacingBox->setValue(n.lineSpacing);
    m_charSpacingBox->setValue(n.charSpacing);
    m_scaleWidthBox->setValue(n.scaleW);
    m_scaleHeightBox->setValue(n.scaleH);
    m_shadowCheck->setChecked(n.shadow);
    m_shadowDistanceBox->setValue(n.shadowDistance);
    m_outlineWidthBox->setValue(n.strokeWidth);
    m_outlineFillCheck->setChecked(n.strokeFill);
    // The snapshot was read from controls that exclude each other, so at most one of these two is
    // true and the order does no harm.
    m_outlineCheck->setChecked(n.stroke);
    m_arcCheck->setChecked(n.circle);
    m_arcRadiusXBox->setValue(n.radiusX);
    m_arcRadiusYBox->setValue(n.radiusY);
    m_arcStartBox->setValue(n.start);
    m_arcEndBox->setValue(n.end);
    m_host.setUpdatingControls(was);

    if (!layer) {
        // Nothing was applied; the next new layer waits for what it waited
        // for before the dialog opened.
        m_pending = m_pendingAtShow;
        reject();
        return;
    }
    // The memo was reset while the flag was up, so the editor's text handler ignored it; the lines
    // have to be given to the layer here.
    layer->Lines = n.lines;
    writeAll(layer->Settings);
    m_host.styleChanged(false);
    reject();
}

// Adds the sign at the end of the text, wherever the cursor was. It goes in through the memo, so
// the memo's textChanged carries it to the selected layer just like typed text.
void TextStyleDialog::appendSymbol(const QString &symbol)
{
    QPlainTextEdit *memo = m_host.textMemo();
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::End);
    memo->setTextCursor(cursor);
    memo->insertPlainText(symbol);
}
