#include "editors/TextStyleDialog.h"
#include "editors/ColorSwatch.h"

#include "layers/TextLayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTextCursor>
#include <QToolButton>

#include <cmath>

using layers::TMyTEXT_LAYER;

namespace {

QColor toColour(layers::TColor c) { return QColor::fromRgb(layers::colorToRgb(c)); }

layers::TColor toTColor(const QColor &c) { return layers::rgbToColor(c.rgb()); }

const char *const kSizes[] = {"8",  "9",  "10", "11", "12", "14", "16",  "18",  "20", "22",
                              "24", "28", "36", "48", "72", "96", "128", "160", "200"};

} // namespace

TextStyleDialog::TextStyleDialog(TextStyleHost &host, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_host(host)
{
    setWindowTitle(QStringLiteral("Font"));
    setModal(true);
    setFixedSize(430, 390);
    build();
}

void TextStyleDialog::build()
{
    auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->move(x, y);
        l->adjustSize();
    };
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
    font_list1 = new QComboBox(this);
    font_list1->setObjectName(QStringLiteral("font_list1"));
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    font_list1->addItems(families);
    font_list1->setGeometry(12, 28, 200, 22);
    selectFace(QStringLiteral("Arial"));

    fontsizeBox = new QComboBox(this);
    fontsizeBox->setObjectName(QStringLiteral("fontsizeBox"));
    fontsizeBox->setEditable(true);
    for (const char *s : kSizes)
        fontsizeBox->addItem(QString::fromLatin1(s));
    fontsizeBox->setCurrentText(QStringLiteral("18"));
    fontsizeBox->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), fontsizeBox));
    fontsizeBox->setGeometry(220, 28, 60, 22);

    checkbox16 = toggle("checkbox16", QStringLiteral("B"), 290, 28);
    CheckBox9 = toggle("CheckBox9", QStringLiteral("I"), 316, 28);
    SpeedButton5 = toggle("SpeedButton5", QStringLiteral("\u2261L"), 12, 62);
    SpeedButton6 = toggle("SpeedButton6", QStringLiteral("\u2261C"), 38, 62);
    SpeedButton7 = toggle("SpeedButton7", QStringLiteral("\u2261R"), 64, 62);
    for (QToolButton *b : {SpeedButton5, SpeedButton6, SpeedButton7})
        b->setAutoExclusive(true);
    SpeedButton5->setChecked(true);
    label(QStringLiteral("Colour"), 100, 66);
    Shape12 = new ColorSwatch(Qt::red, this);
    Shape12->setObjectName(QStringLiteral("Shape12"));
    Shape12->move(145, 62);

    label(QStringLiteral("Line spacing"), 12, 98);
    LabeledEdit1 = spin("LabeledEdit1", -10000, 10000, 5, 10, 100, 95);
    label(QStringLiteral("Character spacing"), 190, 98);
    bsSkinSpinEdit1 = spin("bsSkinSpinEdit1", 0, 10000, 5, 0, 320, 95);
    label(QStringLiteral("Scale width %"), 12, 128);
    Scale_w = spin("Scale_w", 1, 500, 5, 100, 100, 125);
    label(QStringLiteral("Scale height %"), 190, 128);
    Scale_h = spin("Scale_h", 1, 500, 5, 100, 320, 125);

    label(QStringLiteral("Shadow"), 12, 164);
    CheckBox14 = check("CheckBox14", QStringLiteral("Enable"), 100, 162);
    Shape43 = new ColorSwatch(Qt::black, this);
    Shape43->setObjectName(QStringLiteral("Shape43"));
    Shape43->move(180, 160);
    label(QStringLiteral("Distance"), 215, 164);
    edit2 = spin("edit2", -10000, 10000, 1, 2, 280, 161);

    label(QStringLiteral("Outline"), 12, 198);
    TEXTStroke = check("TEXTStroke", QStringLiteral("Enable"), 100, 196);
    label(QStringLiteral("Width"), 180, 198);
    bsSkinSpinEdit2 = spin("bsSkinSpinEdit2", 1, 10000, 1, 1, 220, 195);
    CheckBox2 = check("CheckBox2", QStringLiteral("Fill"), 300, 196);
    Shape1 = new ColorSwatch(Qt::yellow, this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->move(350, 194);

    label(QStringLiteral("Arc text"), 12, 232);
    TEXT3D = check("TEXT3D", QStringLiteral("Enable"), 100, 230);
    label(QStringLiteral("Radius X"), 12, 262);
    circle_box1 = spin("circle_box1", 1, 10000, 1, 100, 100, 259);
    label(QStringLiteral("Radius Y"), 190, 262);
    circle_box2 = spin("circle_box2", 1, 10000, 1, 100, 320, 259);
    label(QStringLiteral("Start"), 12, 292);
    circle_box3 = spin("circle_box3", -359, 359, 1, 0, 100, 289);
    label(QStringLiteral("End"), 190, 292);
    circle_box4 = spin("circle_box4", -359, 359, 1, 359, 320, 289);

    auto push = [this](const char *name, const QString &text, QRect place) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place);
        return b;
    };
    SpeedButton8 = push("SpeedButton8", QStringLiteral("\u00A9"), {12, 330, 26, 24});
    SpeedButton1 = push("SpeedButton1", QStringLiteral("\u00AE"), {42, 330, 26, 24});
    SpeedButton2 = push("SpeedButton2", QStringLiteral("\u2122"), {72, 330, 26, 24});
    for (QPushButton *b : {SpeedButton8, SpeedButton1, SpeedButton2}) {
        b->setToolTip(QStringLiteral("Add Symbol"));
        b->setAutoDefault(false);
    }
    ADD_TEXT_BUTTON = push("ADD_TEXT_BUTTON", QStringLiteral("OK"), {250, 345, 80, 28});
    PlumeButton1 = push("PlumeButton1", QStringLiteral("Cancel"), {338, 345, 80, 28});
    PlumeButton1->setAutoDefault(false);
    ADD_TEXT_BUTTON->setDefault(true);

    // ---- what each control writes ----
    connect(font_list1, &QComboBox::currentTextChanged, this,
            [this](const QString &face) { change([face](TMyTEXT_LAYER &s) { s.FontName = face; }, true); });
    connect(fontsizeBox, &QComboBox::currentTextChanged, this, [this] {
        const int size = fontSizeValue(20);
        change([size](TMyTEXT_LAYER &s) { s.FontSize = size; }, true);
    });
    connect(checkbox16, &QToolButton::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.Bold = on; }); });
    connect(CheckBox9, &QToolButton::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.Italic = on; }); });
    for (QToolButton *b : {SpeedButton5, SpeedButton6, SpeedButton7})
        connect(b, &QToolButton::clicked, this, [this] {
            const bool l = SpeedButton5->isChecked(), c = SpeedButton6->isChecked(),
                       r = SpeedButton7->isChecked();
            change([=](TMyTEXT_LAYER &s) {
                s.AlignLeft = l;
                s.AlignCenter = c;
                s.AlignRight = r;
            });
        });
    connect(Shape12, &ColorSwatch::colourChosen, this,
            [this](const QColor &c) { change([c](TMyTEXT_LAYER &s) { s.Color = toTColor(c); }); });
    auto spacing = [this] {
        const int line = LabeledEdit1->value(), chars = bsSkinSpinEdit1->value();
        change(
            [=](TMyTEXT_LAYER &s) {
                s.LineSpacing = line;
                s.CharSpacing = chars;
            },
            true);
    };
    connect(LabeledEdit1, &QSpinBox::valueChanged, this, spacing);
    connect(bsSkinSpinEdit1, &QSpinBox::valueChanged, this, spacing);
    connect(Scale_w, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.ScaleW = v; }, true); });
    connect(Scale_h, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.ScaleH = v; }, true); });
    connect(CheckBox14, &QCheckBox::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.Shadow = on; }); });
    connect(Shape43, &ColorSwatch::colourChosen, this,
            [this](const QColor &c) { change([c](TMyTEXT_LAYER &s) { s.ShadowColor = toTColor(c); }); });
    connect(edit2, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.ShadowDistance = v; }, true); });
    connect(TEXTStroke, &QCheckBox::toggled, this, [this](bool on) {
        if (on && TEXT3D->isChecked())
            TEXT3D->setChecked(false);
        change([on](TMyTEXT_LAYER &s) { s.Stroke = on; });
    });
    connect(bsSkinSpinEdit2, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.StrokeWidth = v; }); });
    connect(CheckBox2, &QCheckBox::toggled, this,
            [this](bool on) { change([on](TMyTEXT_LAYER &s) { s.StrokeFill = on; }); });
    connect(Shape1, &ColorSwatch::colourChosen, this,
            [this](const QColor &c) { change([c](TMyTEXT_LAYER &s) { s.StrokeFillColor = toTColor(c); }); });
    connect(TEXT3D, &QCheckBox::toggled, this, [this](bool on) {
        if (on && TEXTStroke->isChecked())
            TEXTStroke->setChecked(false);
        change([on](TMyTEXT_LAYER &s) { s.Circle = on; });
    });
    connect(circle_box1, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleRadiusX = v; }); });
    connect(circle_box2, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleRadiusY = v; }); });
    connect(circle_box3, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleStart = 180 - v; }); });
    connect(circle_box4, &QSpinBox::valueChanged, this,
            [this](int v) { change([v](TMyTEXT_LAYER &s) { s.CircleEnd = 180 - v; }); });

    connect(SpeedButton8, &QPushButton::clicked, this, [this] { appendSymbol(QStringLiteral("\u00A9")); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { appendSymbol(QStringLiteral("\u00AE")); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { appendSymbol(QStringLiteral("\u2122")); });
    connect(ADD_TEXT_BUTTON, &QPushButton::clicked, this, &QDialog::accept);
    connect(PlumeButton1, &QPushButton::clicked, this, &TextStyleDialog::revert);
}

void TextStyleDialog::selectFace(const QString &face)
{
    int index = font_list1->findText(face, Qt::MatchFixedString);
    if (index < 0) {
        // A face that is not installed is shown under its own name, so that
        // the layer keeps it until the user picks another.
        font_list1->insertItem(0, face);
        index = 0;
    }
    font_list1->setCurrentIndex(index);
}

int TextStyleDialog::fontSizeValue(int fallback) const
{
    bool ok = false;
    const int size = fontsizeBox->currentText().trimmed().toInt(&ok);
    return ok ? size : fallback;
}

void TextStyleDialog::change(const std::function<void(TMyTEXT_LAYER &)> &write, bool sizeOrSpacing)
{
    if (m_host.updatingControls())
        return;
    layers::TTextLayer *layer = m_host.styleTarget();
    if (!layer)
        return;
    write(layer->Settings);
    m_host.styleChanged(sizeOrSpacing);
}

void TextStyleDialog::loadFrom(const TMyTEXT_LAYER &s)
{
    checkbox16->setChecked(s.Bold);
    CheckBox9->setChecked(s.Italic);
    selectFace(s.FontName);
    fontsizeBox->setCurrentText(QString::number(s.FontSize));
    Shape12->setColour(toColour(s.Color));
    LabeledEdit1->setValue(s.LineSpacing);
    bsSkinSpinEdit1->setValue(s.CharSpacing);
    SpeedButton5->setChecked(s.AlignLeft);
    SpeedButton6->setChecked(s.AlignCenter);
    SpeedButton7->setChecked(s.AlignRight);
    Scale_w->setValue(s.ScaleW);
    Scale_h->setValue(s.ScaleH);
    CheckBox14->setChecked(s.Shadow);
    edit2->setValue(s.ShadowDistance);
    Shape43->setColour(toColour(s.ShadowColor));
    bsSkinSpinEdit2->setValue(s.StrokeWidth);
    CheckBox2->setChecked(s.StrokeFill);
    Shape1->setColour(toColour(s.StrokeFillColor));
    TEXTStroke->setChecked(s.Stroke);
    TEXT3D->setChecked(s.Circle);
    circle_box1->setValue(s.CircleRadiusX);
    circle_box2->setValue(s.CircleRadiusY);
    circle_box3->setValue(180 - s.CircleStart);
    circle_box4->setValue(180 - s.CircleEnd);
}

void TextStyleDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    takeSnapshot();
}

void TextStyleDialog::takeSnapshot()
{
    Snapshot &n = m_snapshot;
    n.lines = m_host.textMemo()->toPlainText().split(QLatin1Char('\n'));
    n.face = font_list1->currentText();
    n.sizeText = fontsizeBox->currentText();
    n.bold = checkbox16->isChecked();
    n.italic = CheckBox9->isChecked();
    n.left = SpeedButton5->isChecked();
    n.centre = SpeedButton6->isChecked();
    n.right = SpeedButton7->isChecked();
    n.colour = Shape12->colour();
    n.shadowColour = Shape43->colour();
    n.fillColour = Shape1->colour();
    n.lineSpacing = LabeledEdit1->value();
    n.charSpacing = bsSkinSpinEdit1->value();
    n.scaleW = Scale_w->value();
    n.scaleH = Scale_h->value();
    n.shadow = CheckBox14->isChecked();
    n.shadowDistance = edit2->value();
    n.strokeWidth = bsSkinSpinEdit2->value();
    n.strokeFill = CheckBox2->isChecked();
    n.stroke = TEXTStroke->isChecked();
    n.circle = TEXT3D->isChecked();
    n.radiusX = circle_box1->value();
    n.radiusY = circle_box2->value();
    n.start = circle_box3->value();
    n.end = circle_box4->value();
    n.valid = true;
}

void TextStyleDialog::writeAll(TMyTEXT_LAYER &s)
{
    s.Bold = checkbox16->isChecked();
    s.Italic = CheckBox9->isChecked();
    s.FontName = font_list1->currentText();
    s.FontSize = fontSizeValue(20);
    s.Color = toTColor(Shape12->colour());
    s.LineSpacing = LabeledEdit1->value();
    s.CharSpacing = bsSkinSpinEdit1->value();
    s.AlignLeft = SpeedButton5->isChecked();
    s.AlignCenter = SpeedButton6->isChecked();
    s.AlignRight = SpeedButton7->isChecked();
    s.ScaleW = Scale_w->value();
    s.ScaleH = Scale_h->value();
    s.Shadow = CheckBox14->isChecked();
    s.ShadowDistance = edit2->value();
    s.ShadowColor = toTColor(Shape43->colour());
    s.StrokeWidth = bsSkinSpinEdit2->value();
    s.StrokeFill = CheckBox2->isChecked();
    s.StrokeFillColor = toTColor(Shape1->colour());
    s.Stroke = TEXTStroke->isChecked();
    s.Circle = TEXT3D->isChecked();
    s.CircleRadiusX = circle_box1->value();
    s.CircleRadiusY = circle_box2->value();
    s.CircleStart = 180 - circle_box3->value();
    s.CircleEnd = 180 - circle_box4->value();
}

void TextStyleDialog::revert()
{
    layers::TTextLayer *layer = m_host.styleTarget();
    if (!layer || !m_snapshot.valid) {
        reject();
        return;
    }
    const Snapshot &n = m_snapshot;
    const bool was = m_host.updatingControls();
    m_host.setUpdatingControls(true);
    m_host.textMemo()->setPlainText(n.lines.join(QLatin1Char('\n')));
    selectFace(n.face);
    fontsizeBox->setCurrentText(n.sizeText);
    checkbox16->setChecked(n.bold);
    CheckBox9->setChecked(n.italic);
    SpeedButton5->setChecked(n.left);
    SpeedButton6->setChecked(n.centre);
    SpeedButton7->setChecked(n.right);
    Shape12->setColour(n.colour);
    Shape43->setColour(n.shadowColour);
    Shape1->setColour(n.fillColour);
    LabeledEdit1->setValue(n.lineSpacing);
    bsSkinSpinEdit1->setValue(n.charSpacing);
    Scale_w->setValue(n.scaleW);
    Scale_h->setValue(n.scaleH);
    CheckBox14->setChecked(n.shadow);
    edit2->setValue(n.shadowDistance);
    bsSkinSpinEdit2->setValue(n.strokeWidth);
    CheckBox2->setChecked(n.strokeFill);
    TEXTStroke->setChecked(n.stroke);
    TEXT3D->setChecked(n.circle);
    circle_box1->setValue(n.radiusX);
    circle_box2->setValue(n.radiusY);
    circle_box3->setValue(n.start);
    circle_box4->setValue(n.end);
    m_host.setUpdatingControls(was);

    layer->Lines = n.lines;
    writeAll(layer->Settings);
    m_host.styleChanged(false);
    reject();
}

void TextStyleDialog::appendSymbol(const QString &symbol)
{
    QPlainTextEdit *memo = m_host.textMemo();
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::End);
    memo->setTextCursor(cursor);
    memo->insertPlainText(symbol);
}
