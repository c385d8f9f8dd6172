/*
 * Builds the text editor's controls and ties them to the selected text layer in both directions.
 * Selecting a layer fills the controls through loadOwnControls; a user's change runs a handler
 * that writes the layer's settings and renders the preview. Both directions share the
 * updatingControls flag: while it is raised the handlers return early, so loading a layer does not
 * write it back. The style dialog works through this window as its host and reports its changes to
 * styleChanged. New layers are put together in addTextLayer from the memo, fixed defaults and what
 * the style dialog shows.
 */
#include "editors/TextEditorWindow.h"
#include "look/Look.h"
#include "editors/ColorSwatch.h"
#include "editors/EditorLabel.h"
#include "editors/EditorMessages.h"
#include "editors/FrameView.h"
#include "editors/Knob.h"
#include "editors/LayerListView.h"
#include "editors/TileSpacingKnob.h"
#include "editors/TimeLineController.h"

#include "layers/LayerList.h"
#include "layers/Rounding.h"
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

int64_t rnd(double v) { return layers::roundHalfEven(v); }

// The note shown the first time scrolling is switched on (the backslash and
// the r belong to the text).
const char16_t *const kScrollTip = u"After activated the \"Scrolling\" function, you will can not \\ruse "
                                   u"\"Tile\" and \"Distorted Text\" function.";

} // namespace

TextEditorWindow::TextEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent)
    : EditorShell(editors::textEditorProfile(), layers, state, parent), m_stateRef(state)
{
    buildOwnControls();
    // The dialog comes after the controls, because its host callbacks reach into this window's
    // memo and automatic size box.
    m_style = std::make_unique<TextStyleDialog>(*this);
    m_style->setPlace(this, m_display);
}

TextEditorWindow::~TextEditorWindow() = default;

void TextEditorWindow::buildOwnControls()
{
    m_textMemo = new QPlainTextEdit(this);
    m_textMemo->setObjectName(QStringLiteral("Memo1"));
    m_textMemo->setGeometry(497, 58, 230, 71);
    m_textMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab goes on to the next control: a watermark has no use for tabs.
    m_textMemo->setTabChangesFocus(true);
    m_textMemo->setAccessibleName(QStringLiteral("Watermark text"));
    m_textMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Arial"));
    memoFont.setPixelSize(12);
    m_textMemo->setFont(memoFont);
    m_textMemo->setPlainText(QStringLiteral("NEW TEXT WATERMARK"));
    // Connected after the starting text is set, so that text does not count as an edit.
    connect(m_textMemo, &QPlainTextEdit::textChanged, this, &TextEditorWindow::onTextChanged);

    m_fontButton = new QPushButton(QStringLiteral("Font..."), this);
    m_fontButton->setObjectName(QStringLiteral("Font_Button"));
    m_fontButton->setGeometry(610, 26, 81, 23);
    connect(m_fontButton, &QPushButton::clicked, this, &TextEditorWindow::openStyleDialog);

    m_tileBox = new QComboBox(this);
    m_tileBox->setObjectName(QStringLiteral("TITLE_box"));
    m_tileBox->addItems({QStringLiteral("General"), QStringLiteral("Tile")});
    editors::describeControl(m_tileBox, QStringLiteral("Tiling: one picture or tiles over the frame"));
    m_tileBox->setGeometry(520, 217, 80, 22);
    connect(m_tileBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_stateRef.updatingControls)
            return;
        // Index 1 is "Tile" and index 0 "General", in the order the items were added;
        // loadOwnControls uses the same mapping.
        if (TTextLayer *layer = selectedTextLayer()) {
            layer->Settings.Tile = index == 1;
            renderPreview();
        }
    });
    // Under the spacing knob's track: the row above belongs to the rotation.
    m_tileSpacing = new TileSpacingKnob(this, 221, 636, 233, m_stateRef,
                                        [this] { return m_layerList->rowCount() > 0; });
    connect(m_tileSpacing, &TileSpacingKnob::spacingChanged, this, [this](int spacing) {
        if (TTextLayer *layer = selectedTextLayer()) {
            layer->Settings.TileSpacing = spacing;
            renderPreview();
        }
    });

    // The nine buttons form a grid filled row by row: i = 5 gives xs[2] = 702 and ys[1] = 272, the
    // right end of the middle row, which is preset 6.
    const int xs[] = {658, 680, 702}, ys[] = {250, 272, 294};
    for (int i = 0; i < 9; ++i) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("PlumeButton%1").arg(i + 1));
        b->setGeometry(xs[i % 3], ys[i / 3], 14, 14);
        b->setFocusPolicy(Qt::TabFocus);
        editors::describeControl(b, editors::placementName(i + 1));
        connect(b, &QPushButton::clicked, this, [this, i] { placePreset(i + 1); });
        m_presetButtons[i] = b;
    }

    m_scrollCheck = new QCheckBox(QStringLiteral("Enable Scrolling"), this);
    m_scrollCheck->setObjectName(QStringLiteral("CheckBox14"));
    m_scrollCheck->move(512, 316);
    // clicked comes from the user only, not from setChecked, so loadOwnControls has to show the
    // tip itself for a layer that already scrolls.
    connect(m_scrollCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            showScrollTipOnce();
        onScrollOption();
    });
    m_scrollLengthBox = new QSpinBox(this);
    m_scrollLengthBox->setObjectName(QStringLiteral("bsSkinSpinEdit1"));
    m_scrollLengthBox->setRange(1, 10000);
    m_scrollLengthBox->setValue(200);
    m_scrollLengthBox->setGeometry(532, 338, 56, 20);
    editors::describeControl(m_scrollLengthBox, QStringLiteral("Scroll length (pixels)"));
    m_scrollDirectionBox = new QComboBox(this);
    m_scrollDirectionBox->setObjectName(QStringLiteral("SCROLL_HVBox"));
    editors::describeControl(m_scrollDirectionBox, QStringLiteral("Scroll direction"));
    m_scrollDirectionBox->addItems({QStringLiteral("Horizontal"), QStringLiteral("Vertical")});
    m_scrollDirectionBox->setGeometry(592, 339, 84, 20);
    m_scrollSpeedBox = new QSpinBox(this);
    m_scrollSpeedBox->setObjectName(QStringLiteral("bsSkinSpinEdit2"));
    m_scrollSpeedBox->setRange(1, 100);
    m_scrollSpeedBox->setValue(50);
    m_scrollSpeedBox->setGeometry(680, 339, 54, 20);
    editors::describeControl(m_scrollSpeedBox, QStringLiteral("Scroll speed"));
    m_scrollLoopCheck = new QCheckBox(this);
    m_scrollLoopCheck->setObjectName(QStringLiteral("CheckBox3"));
    m_scrollLoopCheck->setGeometry(570, 361, 16, 16);
    m_fadeInCheck = new QCheckBox(this);
    m_fadeInCheck->setObjectName(QStringLiteral("checkbox1"));
    m_fadeInCheck->setGeometry(634, 361, 16, 16);
    m_fadeOutCheck = new QCheckBox(this);
    m_fadeOutCheck->setObjectName(QStringLiteral("checkbox2"));
    m_fadeOutCheck->setGeometry(704, 361, 16, 16);
    // Each box right of its words, which name it.
    auto label = [this](const QString &text, int x, int y, QWidget *box) {
        auto *l = new QLabel(text, this);
        l->move(x, y);
        l->adjustSize();
        l->setBuddy(box);
    };
    label(QStringLiteral("Loop"), 540, 362, m_scrollLoopCheck);
    label(QStringLiteral("Fade in"), 592, 362, m_fadeInCheck);
    label(QStringLiteral("Fade out"), 656, 362, m_fadeOutCheck);
    // onScrollOption reads all the scroll controls whichever one changed, so these signals are
    // connected only when every box exists and has its starting value.
    connect(m_scrollLengthBox, &QSpinBox::valueChanged, this, &TextEditorWindow::onScrollOption);
    connect(m_scrollDirectionBox, &QComboBox::currentIndexChanged, this, &TextEditorWindow::onScrollOption);
    connect(m_scrollSpeedBox, &QSpinBox::valueChanged, this, &TextEditorWindow::onScrollOption);
    for (QCheckBox *c : {m_scrollLoopCheck, m_fadeInCheck, m_fadeOutCheck})
        connect(c, &QCheckBox::toggled, this, &TextEditorWindow::onScrollOption);

    m_autoSizeCheck = new QCheckBox(QStringLiteral("Auto text size to adapt each videos."), this);
    m_autoSizeCheck->setObjectName(QStringLiteral("AutoSizeCheck"));
    m_autoSizeCheck->move(512, 383);
    connect(m_autoSizeCheck, &QCheckBox::clicked, this, &TextEditorWindow::onAutoSize);

    m_okButton = new QPushButton(QStringLiteral("Add layer"), this);
    look::setPrimary(m_okButton);
    m_okButton->setObjectName(QStringLiteral("ADD_TEXT_BUTTON"));
    m_okButton->setGeometry(647, 409, 64, 29);
    connect(m_okButton, &QPushButton::clicked, this, &TextEditorWindow::addTextLayer);
    // Has to come last: it uses the memo and the automatic size box, and its own handler on that
    // box must run after onAutoSize, which slots do in the order they were connected.
    buildVariableControls();
}

// The cast relies on selectedEditableLayer giving a text layer or null in this editor; null passes
// through and callers must test for it.
TTextLayer *TextEditorWindow::selectedTextLayer() const
{
    return static_cast<TTextLayer *>(selectedEditableLayer());
}

void TextEditorWindow::resetOwnKnobs() { m_tileSpacing->reset(); }

// Expects updatingControls to be raised by the caller. With the flag down, the first scroll box to
// change would run onScrollOption, which copies all the scroll controls into the current layer,
// including those still showing the previous layer's values.
void TextEditorWindow::loadOwnControls(layers::TLayer &layer)
{
    auto &text = static_cast<TTextLayer &>(layer);
    const auto &s = text.Settings;
    m_textMemo->setPlainText(text.Lines.join(QLatin1Char('\n')));
    m_tileSpacing->show(s.TileSpacing);
    m_tileBox->setCurrentIndex(s.Tile ? 1 : 0);
    m_scrollCheck->setChecked(s.Scroll);
    // The box takes whole numbers only, so the length is rounded for display. The layer keeps its
    // exact value until a scroll option is changed; then onScrollOption stores the shown one. The
    // speed below works the same way.
    m_scrollLengthBox->setValue(int(rnd(s.ScrollLength)));
    m_scrollDirectionBox->setCurrentIndex(s.ScrollVertical ? 1 : 0);
    m_scrollSpeedBox->setValue(int(rnd(s.ScrollSpeed)));
    m_scrollLoopCheck->setChecked(s.ScrollLoop);
    m_fadeInCheck->setChecked(s.ScrollFadeIn);
    m_fadeOutCheck->setChecked(s.ScrollFadeOut);
    m_autoSizeCheck->setChecked(s.AutoSize);
    // The dialog follows the selection even while it is closed. That is also why a new layer
    // starts with the face, size, colour, shadow and outline of the layer loaded last.
    m_style->loadFrom(s);
    loadPlacementControls();
    if (s.Scroll)
        showScrollTipOnce();
}

// Writes the memo into the selected layer, one list entry for each line of text.
void TextEditorWindow::onTextChanged()
{
    if (m_stateRef.updatingControls)
        return;
    const QString text = m_textMemo->toPlainText();
    TTextLayer *layer = selectedTextLayer();
    if (text.isEmpty() || !layer)
        return; // an emptied memo leaves the layer's text as it was
    if (layer->Lines == text.split(QLatin1Char('\n')))
        return; // the marks of the variables changed, not the text
    layer->Lines = text.split(QLatin1Char('\n'));
    m_layerList->update();
    renderPreview();
}

// The mark is kept in the settings, so the tip appears once for good and not once in each run. A
// missing entry reads as "0", not shown yet; any other value suppresses the tip.
void TextEditorWindow::showScrollTipOnce()
{
    workspace::Settings settings;
    if (settings.readString(QString::fromLatin1(workspace::keys::ScrollTip), QStringLiteral("0"))
        != QLatin1String("0"))
        return;
    editors::showTips(this, QString::fromUtf16(kScrollTip));
    settings.writeString(QString::fromLatin1(workspace::keys::ScrollTip), QStringLiteral("1"));
}

// One handler serves every scroll control and stores the whole group, so the layer matches the
// controls after any single change.
void TextEditorWindow::onScrollOption()
{
    if (m_stateRef.updatingControls)
        return;
    TTextLayer *layer = static_cast<TTextLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    s.Scroll = m_scrollCheck->isChecked();
    s.ScrollLength = m_scrollLengthBox->value();
    s.ScrollVertical = m_scrollDirectionBox->currentIndex() == 1;
    s.ScrollSpeed = m_scrollSpeedBox->value();
    s.ScrollLoop = m_scrollLoopCheck->isChecked();
    s.ScrollFadeIn = m_fadeInCheck->isChecked();
    s.ScrollFadeOut = m_fadeOutCheck->isChecked();
    renderPreview();
}

// The ratios tie the present size to the present frame: size 48 on a frame 1920 wide gives 48 /
// 1920 = 0.025. Font size is measured against the width, line spacing against the height. They are
// refreshed on unticking as well.
void TextEditorWindow::onAutoSize()
{
    if (m_stateRef.updatingControls)
        return;
    TTextLayer *layer = static_cast<TTextLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    s.AutoSize = m_autoSizeCheck->isChecked();
    const QImage &frame = decodedFrame();
    // Without a decoded frame the old ratios stay; dividing by a zero width or height would spoil
    // them.
    if (frame.width() > 0 && frame.height() > 0) {
        s.FontSizeRatio = double(s.FontSize) / frame.width();
        s.LineSpaceRatio = double(s.LineSpacing) / frame.height();
    }
    renderPreview();
}

// Takes one of two paths so that a change is rendered once: onAutoSize ends with a render of its
// own.
void TextEditorWindow::styleChanged(bool sizeOrSpacing)
{
    if (sizeOrSpacing && m_autoSizeCheck->isChecked())
        onAutoSize(); // re-bases the ratios on the new size, then renders
    else
        renderPreview();
}

// Puts the layer at one of nine places by filling in the position edits in percent of the frame.
// An anchored layer goes to anchorPreset instead and keeps its anchoring. The layer's settings are
// only read here, and nothing happens without a layer or a frame.
void TextEditorWindow::placePreset(int preset)
{
    if (m_stateRef.updatingControls || preset < 1 || preset > 9)
        return;
    if (anchorPreset(preset))
        return;
    TTextLayer *layer = static_cast<TTextLayer *>(currentEditableLayer());
    const QImage &frame = decodedFrame();
    if (!layer || frame.width() <= 0 || frame.height() <= 0)
        return;
    const auto &s = layer->Settings;
    const double W = frame.width(), H = frame.height(), S = s.FontSize;
    // Preset 6 gives column 5 % 3 = 2 and row 5 / 3 = 1: right, middle.
    const int column = (preset - 1) % 3, row = (preset - 1) / 3;
    double x = 0, y = 0;
    switch (column) {
    case 0:
        // The side margin is half the font size: 48 on a width of 1920 gives 48 / 1920 * 100 / 2 =
        // 1.25, so 1 percent.
        x = double(rnd(S / W * 100.0 / 2.0));
        break;
    case 1:
        // A text 384 wide on a frame of 1920 gives 1536 / 2 / 1920 * 100 = 40. A text wider than
        // the frame gives a negative position, so it hangs over evenly on both sides.
        x = double(rnd((W - s.TextWidth) / 2.0 / W * 100.0));
        break;
    default:
        // Text width and half the font size are taken off the right edge: 1920 - 384 - 24 = 1512,
        // which is 78.75 percent, so 79.
        x = double(rnd((W - s.TextWidth - S / 2.0) / W * 100.0));
        break;
    }
    switch (row) {
    case 0:
        y = double(rnd(S / H * 100.0));
        break;
    case 1:
        // Half the free height plus one line height: with a frame of 1080, a text of 108 and lines
        // of 60 that is 486 + 60 = 546, about 50.6 percent, so 51.
        y = double(rnd(((H - s.TextHeight) / 2.0 + s.LineHeight) / H * 100.0));
        break;
    default:
        // The same text at the bottom: 1080 - 108 + 30 = 1002, about 92.8 percent, so 93.
        y = double(rnd((H - s.TextHeight + s.LineHeight / 2.0) / H * 100.0));
        break;
    }
    m_posXEdit->setValue(x);
    m_posYEdit->setValue(y);
    renderPreview();
}

// Fills in a complete set of settings before the layer joins the list. The order matters at the
// end: takePendingStyle comes after the defaults because it overwrites many of them, such as bold,
// character spacing and the arc. An empty memo still makes a layer, with one empty line.
void TextEditorWindow::addTextLayer()
{
    QString text = m_textMemo->toPlainText();
    auto layer = std::make_unique<TTextLayer>(text.split(QLatin1Char('\n')));
    auto &s = layer->Settings;
    QRandomGenerator *random = QRandomGenerator::global();
    // bounded(40) yields 0..39, so PosX falls in 10..49 and PosY in 30..69. Layers added one after
    // another therefore seldom cover each other exactly.
    s.PosX = random->bounded(40) + 10;
    s.PosY = random->bounded(40) + 30;
    s.Color = layers::rgbToColor(m_style->textColour().rgb());
    s.Opacity = 255;
    s.Rotation = 0;
    s.Angle = 0;
    s.Tile = 0;
    s.FontName = m_style->face();
    // 18 stands in when the size box holds no usable number; a pending style falls back to 20
    // instead, inside writeAll.
    s.FontSize = m_style->fontSizeValue(18);
    s.LineSpacing = m_style->lineSpacing();
    s.ScaleW = s.ScaleH = 100;
    s.AlignLeft = 1;
    s.AlignCenter = s.AlignRight = 0;
    // Shadow and outline as the style dialog shows them.
    m_style->writeShadowAndOutline(s);
    s.Circle = 0;
    s.CircleRadiusX = s.CircleRadiusY = 100;
    // These match the dialog's starting arc, which shows 180 minus the stored angle: 180 - 180 = 0
    // and 180 - (-179) = 359.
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
    // A style set in the style dialog while no text layer was selected.
    m_style->takePendingStyle(s);
    // Ownership passes to the shell here, so all writes through s, which refers into the layer,
    // come before.
    insertNewLayer(std::move(layer));
}

// exec blocks here until the dialog closes, so playback is paused first. It is not resumed
// afterwards.
void TextEditorWindow::openStyleDialog()
{
    if (timeLine().playing())
        timeLine().pause();
    m_style->exec();
}
