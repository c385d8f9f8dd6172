#include "editors/TextEditorWindow.h"
#include "editors/ColorSwatch.h"
#include "editors/EditorMessages.h"
#include "editors/Knob.h"
#include "editors/LayerListView.h"
#include "editors/TimeLineController.h"

#include "layers/LayerList.h"
#include "layers/TextLayer.h"
#include "workspace/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>

#include <cmath>

using layers::TTextLayer;

namespace {

int64_t rnd(double v) { return int64_t(std::nearbyint(v)); }

constexpr int kTileKnobRest = 639;

// The note shown the first time scrolling is switched on (the backslash and
// the r belong to the text).
const char16_t *const kScrollTip = u"After activated the \"Scrolling\" function, you will can not \\ruse "
                                   u"\"Tile\" and \"Distorted Text\" function.";

} // namespace

TextEditorWindow::TextEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent)
    : EditorShell(editors::textEditorProfile(), layers, state, parent), m_stateRef(state)
{
    buildOwnControls();
    m_style = std::make_unique<TextStyleDialog>(*this);
}

TextEditorWindow::~TextEditorWindow() = default;

void TextEditorWindow::buildOwnControls()
{
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(497, 58, 230, 71);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Arial"));
    memoFont.setPixelSize(12);
    Memo1->setFont(memoFont);
    Memo1->setPlainText(QStringLiteral("NEW TEXT WATERMARK"));
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TextEditorWindow::onTextChanged);

    Font_Button = new QPushButton(QStringLiteral("Font..."), this);
    Font_Button->setObjectName(QStringLiteral("Font_Button"));
    Font_Button->setGeometry(610, 26, 81, 23);
    connect(Font_Button, &QPushButton::clicked, this, &TextEditorWindow::openStyleDialog);

    TITLE_box = new QComboBox(this);
    TITLE_box->setObjectName(QStringLiteral("TITLE_box"));
    TITLE_box->addItems({QStringLiteral("General"), QStringLiteral("Tile")});
    TITLE_box->setGeometry(520, 217, 80, 22);
    connect(TITLE_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_stateRef.updatingControls)
            return;
        if (TTextLayer *layer = selectedTextLayer()) {
            layer->Settings.Tile = index == 1;
            renderPreview();
        }
    });
    Label9 = new QLabel(QStringLiteral("0"), this);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setGeometry(614, 220, 24, 14);
    TITLE_JD = new Knob(QSize(13, 13), 638, 712, this);
    TITLE_JD->setObjectName(QStringLiteral("TITLE_JD"));
    TITLE_JD->move(kTileKnobRest, 221);
    TITLE_JD->setMoveAllowed([this] { return m_layerList->rowCount() > 0; });
    connect(TITLE_JD, &Knob::pressed, this, [this] { m_stateRef.Dragging = true; });
    connect(TITLE_JD, &Knob::released, this, [this] { m_stateRef.Dragging = false; });
    connect(TITLE_JD, &Knob::moved, this, [this](int left) {
        TTextLayer *layer = selectedTextLayer();
        if (!layer)
            return;
        layer->Settings.TileSpacing = int(rnd((left - kTileKnobRest) * 100.0 / 72.0));
        Label9->setText(QString::number(layer->Settings.TileSpacing));
        renderPreview();
    });

    const int xs[] = {658, 680, 702}, ys[] = {250, 272, 294};
    for (int i = 0; i < 9; ++i) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("PlumeButton%1").arg(i + 1));
        b->setGeometry(xs[i % 3], ys[i / 3], 14, 14);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { placePreset(i + 1); });
        presets[i] = b;
    }

    CheckBox14 = new QCheckBox(QStringLiteral("Enable Scrolling"), this);
    CheckBox14->setObjectName(QStringLiteral("CheckBox14"));
    CheckBox14->move(512, 316);
    connect(CheckBox14, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            showScrollTipOnce();
        onScrollOption();
    });
    bsSkinSpinEdit1 = new QSpinBox(this);
    bsSkinSpinEdit1->setObjectName(QStringLiteral("bsSkinSpinEdit1"));
    bsSkinSpinEdit1->setRange(1, 10000);
    bsSkinSpinEdit1->setValue(200);
    bsSkinSpinEdit1->setGeometry(532, 338, 56, 20);
    SCROLL_HVBox = new QComboBox(this);
    SCROLL_HVBox->setObjectName(QStringLiteral("SCROLL_HVBox"));
    SCROLL_HVBox->addItems({QStringLiteral("Horizontal"), QStringLiteral("Vertical")});
    SCROLL_HVBox->setGeometry(592, 339, 84, 20);
    bsSkinSpinEdit2 = new QSpinBox(this);
    bsSkinSpinEdit2->setObjectName(QStringLiteral("bsSkinSpinEdit2"));
    bsSkinSpinEdit2->setRange(1, 100);
    bsSkinSpinEdit2->setValue(50);
    bsSkinSpinEdit2->setGeometry(680, 339, 54, 20);
    CheckBox3 = new QCheckBox(this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setGeometry(570, 361, 16, 16);
    checkbox1 = new QCheckBox(this);
    checkbox1->setObjectName(QStringLiteral("checkbox1"));
    checkbox1->setGeometry(634, 361, 16, 16);
    checkbox2 = new QCheckBox(this);
    checkbox2->setObjectName(QStringLiteral("checkbox2"));
    checkbox2->setGeometry(704, 361, 16, 16);
    auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->move(x, y);
        l->adjustSize();
    };
    label(QStringLiteral("Loop"), 540, 362);
    label(QStringLiteral("Fade in"), 592, 362); // each box right of its words
    label(QStringLiteral("Fade out"), 656, 362);
    // Under the spacing knob's track: the row above belongs to the rotation.
    label(QStringLiteral("Tile spacing"), 636, 233);
    connect(bsSkinSpinEdit1, &QSpinBox::valueChanged, this, &TextEditorWindow::onScrollOption);
    connect(SCROLL_HVBox, &QComboBox::currentIndexChanged, this, &TextEditorWindow::onScrollOption);
    connect(bsSkinSpinEdit2, &QSpinBox::valueChanged, this, &TextEditorWindow::onScrollOption);
    for (QCheckBox *c : {CheckBox3, checkbox1, checkbox2})
        connect(c, &QCheckBox::toggled, this, &TextEditorWindow::onScrollOption);

    AutoSizeCheck = new QCheckBox(QStringLiteral("Auto text size to adapt each videos."), this);
    AutoSizeCheck->setObjectName(QStringLiteral("AutoSizeCheck"));
    AutoSizeCheck->move(512, 383);
    connect(AutoSizeCheck, &QCheckBox::clicked, this, &TextEditorWindow::onAutoSize);

    ADD_TEXT_BUTTON = new QPushButton(QStringLiteral("OK"), this);
    ADD_TEXT_BUTTON->setObjectName(QStringLiteral("ADD_TEXT_BUTTON"));
    ADD_TEXT_BUTTON->setGeometry(647, 409, 64, 29);
    connect(ADD_TEXT_BUTTON, &QPushButton::clicked, this, &TextEditorWindow::addTextLayer);
}

TTextLayer *TextEditorWindow::selectedTextLayer() const
{
    return static_cast<TTextLayer *>(selectedEditableLayer());
}

void TextEditorWindow::resetOwnKnobs() { TITLE_JD->setLeft(kTileKnobRest); }

void TextEditorWindow::loadOwnControls(layers::TLayer &layer)
{
    auto &text = static_cast<TTextLayer &>(layer);
    const auto &s = text.Settings;
    Memo1->setPlainText(text.Lines.join(QLatin1Char('\n')));
    TITLE_JD->setLeft(int(rnd(s.TileSpacing * 0.72)) + kTileKnobRest);
    Label9->setText(QString::number(s.TileSpacing));
    TITLE_box->setCurrentIndex(s.Tile ? 1 : 0);
    CheckBox14->setChecked(s.Scroll);
    bsSkinSpinEdit1->setValue(int(rnd(s.ScrollLength)));
    SCROLL_HVBox->setCurrentIndex(s.ScrollVertical ? 1 : 0);
    bsSkinSpinEdit2->setValue(int(rnd(s.ScrollSpeed)));
    CheckBox3->setChecked(s.ScrollLoop);
    checkbox1->setChecked(s.ScrollFadeIn);
    checkbox2->setChecked(s.ScrollFadeOut);
    AutoSizeCheck->setChecked(s.AutoSize);
    m_style->loadFrom(s);
    if (s.Scroll)
        showScrollTipOnce();
}

void TextEditorWindow::onTextChanged()
{
    if (m_stateRef.updatingControls)
        return;
    const QString text = Memo1->toPlainText();
    TTextLayer *layer = selectedTextLayer();
    if (text.isEmpty() || !layer)
        return; // an emptied memo leaves the layer's text as it was
    layer->Lines = text.split(QLatin1Char('\n'));
    m_layerList->update();
    renderPreview();
}

void TextEditorWindow::showScrollTipOnce()
{
    workspace::Settings settings;
    if (settings.readString(QString::fromLatin1(workspace::keys::ScrollTip), QStringLiteral("0"))
        != QLatin1String("0"))
        return;
    editors::showTips(this, QString::fromUtf16(kScrollTip));
    settings.writeString(QString::fromLatin1(workspace::keys::ScrollTip), QStringLiteral("1"));
}

void TextEditorWindow::onScrollOption()
{
    if (m_stateRef.updatingControls)
        return;
    TTextLayer *layer = static_cast<TTextLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    s.Scroll = CheckBox14->isChecked();
    s.ScrollLength = bsSkinSpinEdit1->value();
    s.ScrollVertical = SCROLL_HVBox->currentIndex() == 1;
    s.ScrollSpeed = bsSkinSpinEdit2->value();
    s.ScrollLoop = CheckBox3->isChecked();
    s.ScrollFadeIn = checkbox1->isChecked();
    s.ScrollFadeOut = checkbox2->isChecked();
    renderPreview();
}

void TextEditorWindow::onAutoSize()
{
    if (m_stateRef.updatingControls)
        return;
    TTextLayer *layer = static_cast<TTextLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    s.AutoSize = AutoSizeCheck->isChecked();
    const QImage &frame = decodedFrame();
    if (frame.width() > 0 && frame.height() > 0) {
        s.FontSizeRatio = double(s.FontSize) / frame.width();
        s.LineSpaceRatio = double(s.LineSpacing) / frame.height();
    }
    renderPreview();
}

void TextEditorWindow::styleChanged(bool sizeOrSpacing)
{
    if (sizeOrSpacing && AutoSizeCheck->isChecked())
        onAutoSize(); // re-bases the ratios on the new size, then renders
    else
        renderPreview();
}

void TextEditorWindow::placePreset(int preset)
{
    if (m_stateRef.updatingControls || preset < 1 || preset > 9)
        return;
    TTextLayer *layer = static_cast<TTextLayer *>(currentEditableLayer());
    const QImage &frame = decodedFrame();
    if (!layer || frame.width() <= 0 || frame.height() <= 0)
        return;
    const auto &s = layer->Settings;
    const double W = frame.width(), H = frame.height(), S = s.FontSize;
    const int column = (preset - 1) % 3, row = (preset - 1) / 3;
    double x = 0, y = 0;
    switch (column) {
    case 0:
        x = double(rnd(S / W * 100.0 / 2.0));
        break;
    case 1:
        x = double(rnd((W - s.TextWidth) / 2.0 / W * 100.0));
        break;
    default:
        x = double(rnd((W - s.TextWidth - S / 2.0) / W * 100.0));
        break;
    }
    switch (row) {
    case 0:
        y = double(rnd(S / H * 100.0));
        break;
    case 1:
        y = double(rnd(((H - s.TextHeight) / 2.0 + s.LineHeight) / H * 100.0));
        break;
    default:
        y = double(rnd((H - s.TextHeight + s.LineHeight / 2.0) / H * 100.0));
        break;
    }
    m_posXEdit->setValue(x);
    m_posYEdit->setValue(y);
    renderPreview();
}

void TextEditorWindow::addTextLayer()
{
    QString text = Memo1->toPlainText();
    auto layer = std::make_unique<TTextLayer>(text.split(QLatin1Char('\n')));
    auto &s = layer->Settings;
    QRandomGenerator *random = QRandomGenerator::global();
    s.PosX = random->bounded(40) + 10;
    s.PosY = random->bounded(40) + 30;
    s.Color = layers::rgbToColor(m_style->Shape12->colour().rgb());
    s.Opacity = 255;
    s.Rotation = 0;
    s.Angle = 0;
    s.Tile = 0;
    s.FontName = m_style->font_list1->currentText();
    s.FontSize = m_style->fontSizeValue(18);
    s.LineSpacing = m_style->LabeledEdit1->value();
    s.ScaleW = s.ScaleH = 100;
    s.ShadowColor = 0;
    s.ShadowDistance = 2;
    s.Shadow = 0;
    s.AlignLeft = 1;
    s.AlignCenter = s.AlignRight = 0;
    s.StrokeWidth = 1;
    s.Stroke = 0;
    s.StrokeFill = 0;
    s.StrokeFillColor = layers::rgbToColor(m_style->Shape1->colour().rgb());
    s.Circle = 0;
    s.CircleRadiusX = s.CircleRadiusY = 100;
    s.CircleStart = 180;
    s.CircleEnd = -179;
    s.Scroll = 0;
    s.ScrollVertical = 0;
    s.ScrollLength = 200.0;
    s.ScrollSpeed = 50.0;
    s.AutoSize = 0;
    s.TileSpacing = 0;
    s.Bold = s.Italic = 0;
    s.CharSpacing = 0;
    s.ScrollLoop = s.ScrollFadeIn = s.ScrollFadeOut = 0;
    insertNewLayer(std::move(layer));
}

void TextEditorWindow::openStyleDialog()
{
    if (timeLine().playing())
        timeLine().pause();
    m_style->exec();
}
