/*
 * Builds a modal editor for effect values that writes straight into the settings passed in by
 * reference, so the preview and the outside listener work from the same data. A knob drag enters
 * through eventFilter, becomes a value in valueKnobEvent or a seek in positionKnobEvent, and ends
 * in refreshPreview, which takes the decoder's current picture and runs it through the shared
 * renderer. Showing the window opens the decoder and copies the values for Cancel; hiding it
 * closes the decoder again. The drag flags live in the shared editor state, so this window clears
 * them when it disappears in the middle of a drag.
 */
#include "app/windows/EffectWindow.h"
#include "look/Look.h"

#include "app/widgets/Artwork.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/SliderFill.h"
#include "layers/Rounding.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

// Also baked into the button pictures as their backdrop, so it has to match the colour paintEvent
// fills the window with; otherwise the rounded corners would show as squares.
constexpr QRgb kBackground = 0xfff1f4f8;
constexpr QRgb kGroove = 0xffc3ccd8;
constexpr int kButtonWidth = 70, kButtonHeight = 62;
// The constructor, the two knob setters and paintEvent all use these tops, which keeps the knobs
// on their painted tracks.
constexpr int kKnobTop = 262, kValueTop = 398;

// Indexed by a button's tag. The order must agree with sampleValue in effectStrip and, shifted by
// two, with the value indexes from valueIndexOfTag.
const char *const kEffectNames[9] = {"Brightness", "Contrast", "Saturation", "Mosaic",  "Blur",
                                     "Sharpen",    "Emboss",   "Noise",      "Old Film"};

// Rounding of the knob arithmetic: to the nearest, halves to the even neighbour.
int roundEven(double v) { return int(layers::roundHalfEven(v)); }

// Without an application object the ratio falls back to 1.0.
qreal screenRatio() { return qApp ? qApp->devicePixelRatio() : 1.0; }

// The small landscape every picture button shows its effect on.
QImage sampleLandscape()
{
    // The size equals the 60 by 38 target rectangle in effectStrip, so in logical pixels the
    // picture is drawn unscaled.
    QImage picture(60, 38, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, 38);
    sky.setColorAt(0, QColor(70, 140, 230));
    sky.setColorAt(1, QColor(190, 225, 250));
    p.fillRect(picture.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 40));
    p.drawEllipse(QPointF(44, 11), 7, 7);
    p.setBrush(QColor(60, 160, 70));
    QPainterPath hill;
    // The curve runs from the bottom left corner to the right edge and the path then drops to the
    // bottom right; filling closes it along the bottom.
    hill.moveTo(0, 38);
    hill.cubicTo(12, 18, 30, 20, 60, 30);
    hill.lineTo(60, 38);
    p.drawPath(hill);
    p.setBrush(QColor(200, 50, 40));
    p.drawRect(10, 24, 9, 8);
    return picture;
}

// A four-frame strip (normal, hover, pressed, chosen) of one effect's button:
// the landscape with the effect applied and the effect's name below it. The
// chosen frame is the one the disabled button shows: it marks the selection.
QImage effectStrip(int tag, qreal dpr)
{
    // One strength per tag, each within the range its knob can reach. They are chosen per effect
    // because the scales differ: 6 is small on the 0 to 100 scale of tag 3 but more than half of
    // the 0 to 10 scale of tag 8.
    static const int sampleValue[9] = {110, 160, -220, 6, 3, 2, 1, 140, 6};
    output::TEffectSettings s;
    output::setEffectValue(s, EffectWindow::valueIndexOfTag(tag), sampleValue[tag]);
    // A renderer of its own, not the one the window shares with the player.
    output::EffectRenderer renderer(7);
    QImage picture = sampleLandscape();
    // With true as the second argument the result is read back from the picture itself;
    // refreshPreview passes false and reads previewImage() instead.
    renderer.ApplyEffects(picture, true, s);

    // The size is in device pixels and fractions are cut off: at a ratio of 1.25 the strip is 350
    // by 77, from 280 by 62 logical pixels.
    QImage strip(int(4 * kButtonWidth * dpr), int(kButtonHeight * dpr), QImage::Format_ARGB32_Premultiplied);
    // From here on the painter counts in logical pixels, so the coordinates below are the same at
    // every screen ratio.
    strip.setDevicePixelRatio(dpr);
    strip.fill(kBackground);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    p.setFont(font);
    const QColor accent = QColor::fromRgb(ui::art::accentColour());
    for (int k = 0; k < 4; ++k) {
        // The inset of 1.5 keeps even the 2 pixel outline of the chosen frame inside its own cell:
        // that frame starts at 210, its outline at 210.5.
        const QRectF cell(k * kButtonWidth + 1.5, 1.5, kButtonWidth - 3, kButtonHeight - 3);
        // A larger factor gives a paler colour, so hover (185) is the palest tint, chosen (170) is
        // stronger and pressed, set just below, is the deepest at 150.
        QColor fill = k == 0 ? QColor(255, 255, 255) : k == 3 ? accent.lighter(170) : accent.lighter(185);
        if (k == 2)
            fill = accent.lighter(150);
        p.setPen(QPen(k == 0 ? QColor(kGroove) : accent, k == 3 ? 2.0 : 1.0));
        p.setBrush(fill);
        p.drawRoundedRect(cell, 5, 5);
        const QRectF target(k * kButtonWidth + 5, 5, 60, 38);
        // The pressed frame shifts the picture by one pixel right and down, which makes the button
        // look pushed in.
        p.drawImage(target.translated(k == 2 ? 1 : 0, k == 2 ? 1 : 0), picture);
        p.setPen(k == 3 ? accent.darker(160) : QColor(40, 48, 60));
        // The name starts at 43, directly below the picture, which covers 5 to 43.
        p.drawText(QRectF(k * kButtonWidth, 43, kButtonWidth, 16), Qt::AlignCenter,
                   QString::fromLatin1(kEffectNames[tag]));
    }
    return strip;
}

// One picture of the mirror or flip toggle: its name and an off/on switch.
QPixmap togglePicture(const QString &name, bool on, qreal dpr)
{
    // Must stay equal to the 62 by 26 geometry the constructor gives the toggle labels.
    const QSize size(62, 26);
    QImage picture(size * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = QColor::fromRgb(ui::art::accentColour());
    p.setPen(QPen(on ? accent : QColor(kGroove), 1));
    p.setBrush(on ? accent.lighter(175) : QColor(Qt::white));
    // The half pixel offset puts the one pixel outline on pixel centres, so it stays sharp at a
    // ratio of 1.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    // The switch.
    p.setPen(Qt::NoPen);
    p.setBrush(on ? accent : QColor(kGroove));
    p.drawRoundedRect(QRectF(5, 8, 16, 10), 5, 5);
    p.setBrush(Qt::white);
    // The dot's centre moves from 10 to 16 inside a switch that spans 5 to 21. With a radius of
    // 3.5 it keeps a gap of 1.5 to the nearer end in both states.
    p.drawEllipse(QPointF(on ? 16 : 10, 13), 3.5, 3.5);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(40, 48, 60));
    p.drawText(QRectF(24, 0, size.width() - 26, size.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    return QPixmap::fromImage(picture);
}

} // namespace

// ------------------------------------------------------------ EffectPicture

EffectPicture::EffectPicture(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// A null picture is accepted and leaves the panel black; activate uses that to clear what an
// earlier showing left behind.
void EffectPicture::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

// Fits the picture inside the panel and centres it. A 1920 by 1080 picture in the 320 by 240 panel
// becomes 320 by 180, with black bars of 30 pixels above and below.
void EffectPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The constructor declares this widget opaque, so Qt does not erase it first: the whole area
    // has to be filled here, with or without a picture.
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    const QSizeF size = QSizeF(m_picture.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    painter.drawImage(
        QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
        m_picture);
}

// ------------------------------------------------------------- EffectWindow

EffectWindow::EffectWindow(output::TEffectSettings &values, output::EffectRenderer &renderer,
                           editors::EditorState &state, std::function<void()> changed, QWidget *parent)
    : QDialog(parent), m_values(values), m_renderer(renderer), m_state(state), m_changed(std::move(changed))
{
    setObjectName(QStringLiteral("Teffect_form"));
    setWindowTitle(QStringLiteral("Effect"));
    setFixedSize(kWidth, kHeight);
    look::apply(this);
    const qreal dpr = screenRatio();

    m_originalPicture = new EffectPicture(this);
    m_originalPicture->setGeometry(16, 12, 322, 240);
    Image = new EffectPicture(this);
    Image->setGeometry(354, 12, 320, 240);

    // Starts with no width; setPositionKnob stretches it up to the knob. It is created before the
    // knob, so the knob is stacked above it.
    JD_WIDTH = new SliderFill(5, this);
    JD_WIDTH->setGeometry(kPositionLeft, kKnobTop, 0, 14);
    JD_Button = new QLabel(this);
    JD_Button->setPixmap(QPixmap::fromImage(ui::art::positionKnob(dpr)));
    JD_Button->setGeometry(kPositionLeft, kKnobTop, 13, 14);
    // The knobs are plain labels with no drag handling of their own. The filter sends their mouse
    // events to eventFilter.
    JD_Button->installEventFilter(this);

    auto playerButton = [&](ui::art::Glyph glyph, const QRect &place, const QString &tip) {
        QImage backdrop(place.size() * dpr, QImage::Format_RGB32);
        backdrop.fill(kBackground);
        auto *button = new ImageButton(this);
        button->setPicture(ui::art::buttonStrip(glyph, QString(), place.size(), backdrop, dpr));
        button->move(place.topLeft());
        button->setToolTip(tip);
        return button;
    };
    // Play and Pause share one rectangle, and play, pause and stop swap which of them is visible.
    Play_Button = playerButton(ui::art::Glyph::Play, {38, 286, 25, 25}, QStringLiteral("Play"));
    Pause_Button = playerButton(ui::art::Glyph::Pause, {38, 286, 25, 25}, QStringLiteral("Pause"));
    Stop_Button = playerButton(ui::art::Glyph::Stop, {70, 286, 25, 25}, QStringLiteral("Stop"));
    Pause_Button->hide();

    // Each toggle is a pair of labels at the same place, one drawn off and one drawn on.
    // showToggles shows the one that matches the value.
    Image_sp1 = new QLabel(this);
    Image_sp2 = new QLabel(this);
    Image_cz1 = new QLabel(this);
    Image_cz2 = new QLabel(this);
    Image_sp1->setPixmap(togglePicture(QStringLiteral("Mirror"), false, dpr));
    Image_sp2->setPixmap(togglePicture(QStringLiteral("Mirror"), true, dpr));
    Image_cz1->setPixmap(togglePicture(QStringLiteral("Flip"), false, dpr));
    Image_cz2->setPixmap(togglePicture(QStringLiteral("Flip"), true, dpr));
    for (QLabel *toggle : {Image_sp1, Image_sp2})
        toggle->setGeometry(544, 285, 62, 26);
    for (QLabel *toggle : {Image_cz1, Image_cz2})
        toggle->setGeometry(612, 285, 62, 26);
    for (QLabel *toggle : {Image_sp1, Image_sp2, Image_cz1, Image_cz2}) {
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->installEventFilter(this);
    }
    Image_sp1->setToolTip(QStringLiteral("Mirror left and right"));
    Image_sp2->setToolTip(Image_sp1->toolTip());
    Image_cz1->setToolTip(QStringLiteral("Upside down"));
    Image_cz2->setToolTip(Image_cz1->toolTip());
    Image_sp2->hide();
    Image_cz2->hide();

    for (int tag = 0; tag < 9; ++tag) {
        auto *button = new ImageButton(this);
        button->setPicture(effectStrip(tag, dpr));
        // A step of 74 puts the last button at 606, ending at 676, which leaves the same margin of
        // 14 on both sides of the 690 pixel window.
        button->move(14 + tag * (kButtonWidth + 4), 322);
        button->setObjectName(QStringLiteral("PlumeButton%1").arg(tag));
        button->setToolTip(QString::fromLatin1(kEffectNames[tag]));
        // The tag is captured by value because the loop variable is gone when the click arrives.
        connect(button, &QAbstractButton::clicked, this, [this, tag] { selectEffect(tag); });
        PlumeButton[size_t(tag)] = button;
    }

    EJD_BUTTON = new QLabel(this);
    EJD_BUTTON->setPixmap(QPixmap::fromImage(ui::art::positionKnob(dpr)));
    EJD_BUTTON->setGeometry(kValueCentre, kValueTop, 13, 14);
    EJD_BUTTON->installEventFilter(this);
    m_valueLabel = new QLabel(QStringLiteral("0"), this);
    m_valueLabel->setGeometry(548, kValueTop - 5, 40, 24);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RESET_BUTTON = new QPushButton(QStringLiteral("Reset"), this);
    RESET_BUTTON->setGeometry(598, kValueTop - 7, 76, 28);

    RESETALL_BUTTON = new QPushButton(QStringLiteral("Reset All"), this);
    RESETALL_BUTTON->setGeometry(16, 428, 96, 30);
    OK_BUTTON = new QPushButton(QStringLiteral("OK"), this);
    look::setPrimary(OK_BUTTON);
    OK_BUTTON->setGeometry(474, 428, 96, 30);
    OK_BUTTON->setDefault(true);
    CANCEL_BUTTON = new QPushButton(QStringLiteral("Cancel"), this);
    CANCEL_BUTTON->setGeometry(578, 428, 96, 30);

// The macro turns the member's own name into its objectName, so renaming a member also changes the
// name findChild would look for. Controls whose two names differ are named by hand.
#define STAMPEL_NAME(control) control->setObjectName(QStringLiteral(#control))
    m_originalPicture->setObjectName(QStringLiteral("Image32"));
    STAMPEL_NAME(Image);
    STAMPEL_NAME(JD_WIDTH);
    STAMPEL_NAME(JD_Button);
    STAMPEL_NAME(Play_Button);
    STAMPEL_NAME(Pause_Button);
    STAMPEL_NAME(Stop_Button);
    STAMPEL_NAME(Image_sp1);
    STAMPEL_NAME(Image_sp2);
    STAMPEL_NAME(Image_cz1);
    STAMPEL_NAME(Image_cz2);
    STAMPEL_NAME(EJD_BUTTON);
    m_valueLabel->setObjectName(QStringLiteral("Label1"));
    STAMPEL_NAME(RESET_BUTTON);
    STAMPEL_NAME(RESETALL_BUTTON);
    STAMPEL_NAME(OK_BUTTON);
    STAMPEL_NAME(CANCEL_BUTTON);
#undef STAMPEL_NAME
    PLAY_Timer.setObjectName(QStringLiteral("PLAY_Timer"));
    m_failTimer.setObjectName(QStringLiteral("Timer2"));

    connect(Play_Button, &QAbstractButton::clicked, this, &EffectWindow::play);
    connect(Pause_Button, &QAbstractButton::clicked, this, &EffectWindow::pause);
    connect(Stop_Button, &QAbstractButton::clicked, this, &EffectWindow::stop);
    connect(RESET_BUTTON, &QPushButton::clicked, this, &EffectWindow::resetSelected);
    connect(RESETALL_BUTTON, &QPushButton::clicked, this, &EffectWindow::resetAll);
    // OK has nothing to copy, because the live values already hold the edits.
    connect(OK_BUTTON, &QPushButton::clicked, this, &QDialog::accept);
    connect(CANCEL_BUTTON, &QPushButton::clicked, this, &EffectWindow::cancel);

    // The timer sets the pace, not the file's frame rate: each tick shows at most one new picture,
    // about 33 a second.
    PLAY_Timer.setInterval(30);
    connect(&PLAY_Timer, &QTimer::timeout, this, &EffectWindow::playTick);
    // Started by failLater, so the message and reject() run after the show event that found the
    // problem has returned.
    m_failTimer.setInterval(500);
    m_failTimer.setSingleShot(true);
    connect(&m_failTimer, &QTimer::timeout, this, [this] {
        ui::tipsBox(this, QStringLiteral("Open File Error!"));
        reject();
    });

    // An overlay already open in the shared renderer is kept as it is. A failure is reported, but
    // the window can still be used.
    if (!m_renderer.oldFilmOverlayOpen() && !openOverlay())
        ui::tipsBox(this, QStringLiteral("Can not find required files, please reinstall!"));
}

EffectWindow::~EffectWindow() { PLAY_Timer.stop(); }

// A newly opened overlay is rewound at once, so drawing starts from its beginning.
bool EffectWindow::openOverlay(const QString &path)
{
    const bool opened = m_renderer.openOldFilmOverlay(path);
    if (opened)
        m_renderer.rewindOldFilmOverlay();
    return opened;
}

// Just stores the two values. The file is opened by activate, so a call while the window is
// visible does not change the video until the next showing. The duration is in microseconds.
void EffectWindow::setVideo(const QString &fileName, int64_t durationUs)
{
    m_fileName = fileName;
    m_duration = durationUs;
}

// Each scale has its own zero: the centre for tags 0 to 2, which take negative values, and the
// left end for the others. For tag 0 the value -255 gives 316 - 208 = 108.
int EffectWindow::knobForValue(int tag, int value)
{
    if (tag <= 2)
        return kValueCentre + roundEven(value * 208.0 / 255.0);
    // 4.15 pixels for each unit: the value 6 gives 24.9, rounded to 25, so the knob stands at 133.
    if (tag == 3)
        return kValueLeft + roundEven(value * 4.15);
    if (tag == 7)
        return kValueLeft + roundEven(value * 415.0 / 255.0);
    // Tags 4, 5, 6 and 8 take 0 to 10. The value 3 gives 124.5, which rounds to the even 124, so
    // the knob stands at 232.
    return kValueLeft + roundEven(value * 41.5);
}

// Reads the value from the knob's left edge. The full travel is 416 pixels, half of it on each
// side of zero for tags 0 to 2, so 108 reads as -255 and 524 as 255.
int EffectWindow::valueForKnob(int tag, int left)
{
    if (tag <= 2)
        return roundEven((left - kValueCentre) * 255.0 / 208.0);
    if (tag == 3)
        return roundEven((left - kValueLeft) * 100.0 / 416.0);
    // The middle of the track, 316, gives 127.5 and so reads as 128, the even neighbour.
    if (tag == 7)
        return roundEven((left - kValueLeft) * 255.0 / 416.0);
    // One unit spans 41.6 pixels, so many knob positions read as the same value; the knob stays
    // where it was dropped and does not snap.
    return roundEven((left - kValueLeft) * 10.0 / 416.0);
}

// ----------------------------------------------------------- showing, closing

void EffectWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. They must not take a new Cancel copy or restart the video.
    if (!event->spontaneous())
        activate();
}

// Resets the controls for each showing, then opens the video. selectEffect follows setValueKnob so
// that the knob ends at the live value of the first effect, not at the centre.
void EffectWindow::activate()
{
    m_renderer.rewindOldFilmOverlay();
    setPositionKnob(kPositionLeft);
    setValueKnob(kValueCentre);
    selectEffect(0);
    // The copy is taken before the user can edit anything; cancel restores exactly this.
    m_saved = m_values;
    showToggles();
    Play_Button->show();
    Pause_Button->hide();
    m_previewFrame = QImage();
    m_originalPicture->setPicture({});
    Image->setPicture({});
    // One picture is decoded straight after loading, so refreshPreview has something to copy.
    if (!m_decoder.LoadFile(m_fileName) || !m_decoder.Decode()) {
        m_decoder.CloseFile();
        failLater();
        return;
    }
    refreshPreview();
}

void EffectWindow::failLater() { m_failTimer.start(); }

void EffectWindow::closeEvent(QCloseEvent *event)
{
    PLAY_Timer.stop();
    QDialog::closeEvent(event);
}

void EffectWindow::hideEvent(QHideEvent *event)
{
    // OK, Cancel and Escape hide the window without a close event.
    PLAY_Timer.stop();
    if (m_dragOwner) {
        // A hidden window gets no release event, so the drag is ended by hand. endDrag is not used
        // because it could start the playback timer again. The owner check leaves a drag begun
        // elsewhere alone.
        m_dragOwner = nullptr;
        m_state.Dragging = false;
        m_state.PausedByDrag = false;
    }
    // Closed on each hide; activate loads the file again at the next showing.
    m_decoder.CloseFile();
    QDialog::hideEvent(event);
}

void EffectWindow::keyPressEvent(QKeyEvent *event)
{
    // QDialog would answer Escape with a bare reject(), which leaves the edited values in place.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void EffectWindow::cancel()
{
    // The values go back before the callback runs, so the listener sees the restored ones.
    m_values = m_saved;
    showToggles();
    changed();
    reject();
}

void EffectWindow::changed()
{
    // Calling an empty std::function would throw, so a window without a callback is allowed for
    // here.
    if (m_changed)
        m_changed();
}

// -------------------------------------------------------------- the values

void EffectWindow::selectEffect(int tag)
{
    // The tag indexes PlumeButton and the name table, so anything outside 0 to 8 is ignored.
    if (tag < 0 || tag > 8)
        return;
    m_selected = tag;
    setValueKnob(knobForValue(tag, output::effectValue(m_values, valueIndexOfTag(tag))));
    showValue();
    for (ImageButton *button : PlumeButton)
        button->setEnabled(true);
    // Disabling the button shows its chosen frame and stops a second click on it. The loop above
    // first releases whichever one was chosen before.
    PlumeButton[size_t(tag)]->setEnabled(false);
    // Repaints the zero mark, which paintEvent draws just for tags 0 to 2.
    update();
}

void EffectWindow::showValue()
{
    m_valueLabel->setText(QString::number(output::effectValue(m_values, valueIndexOfTag(m_selected))));
}

void EffectWindow::resetSelected()
{
    output::setEffectValue(m_values, valueIndexOfTag(m_selected), 0);
    // Zero lies at the centre for the two-way effects and at the left end for the rest: 316 for
    // Saturation, 108 for Blur.
    setValueKnob(m_selected <= 2 ? kValueCentre : kValueLeft);
    m_valueLabel->setText(QStringLiteral("0"));
    changed();
    refreshPreview();
}

void EffectWindow::resetAll()
{
    // Replaces the whole structure, mirror and flip included, which is why the toggles are
    // refreshed too. The chosen effect stays chosen.
    m_values = output::TEffectSettings();
    setValueKnob(m_selected <= 2 ? kValueCentre : kValueLeft);
    showValue();
    showToggles();
    changed();
    refreshPreview();
}

void EffectWindow::setMirror(bool on)
{
    // Stored as 1 or 0, while showToggles treats any non-zero value as on.
    m_values.MirrorH = on ? 1 : 0;
    showToggles();
    changed();
    refreshPreview();
}

void EffectWindow::setFlip(bool on)
{
    m_values.FlipV = on ? 1 : 0;
    showToggles();
    changed();
    refreshPreview();
}

void EffectWindow::showToggles()
{
    Image_sp1->setVisible(m_values.MirrorH == 0);
    Image_sp2->setVisible(m_values.MirrorH != 0);
    Image_cz1->setVisible(m_values.FlipV == 0);
    Image_cz2->setVisible(m_values.FlipV != 0);
}

// ----------------------------------------------------------------- playback

void EffectWindow::play()
{
    PLAY_Timer.start();
    Play_Button->hide();
    Pause_Button->show();
}

void EffectWindow::pause()
{
    PLAY_Timer.stop();
    Pause_Button->hide();
    Play_Button->show();
}

void EffectWindow::stop()
{
    setPositionKnob(kPositionLeft);
    PLAY_Timer.stop();
    Play_Button->show();
    Pause_Button->hide();
    // A seek alone gives no picture, so one is decoded before the preview is drawn. If either step
    // fails, the last picture stays on show.
    if (m_decoder.isOpen() && m_decoder.Seek(0) && m_decoder.Decode())
        refreshPreview();
}

void EffectWindow::playTick()
{
    // A busy renderer skips the tick before anything is decoded, so the preview falls behind
    // instead of losing pictures.
    if (m_renderer.EffectBusy() || !m_decoder.isOpen())
        return;
    // A file that stops giving pictures must not keep the window busy:
    // a bounded number of tries, then playback stops.
    bool decoded = false;
    // At the end of the file the failed try seeks to the start and the next try decodes the first
    // picture, so playback loops.
    for (int attempt = 0; attempt < 64 && !decoded; ++attempt) {
        decoded = m_decoder.Decode();
        if (!decoded && m_decoder.EndOfFile())
            m_decoder.Seek(0);
    }
    if (!decoded) {
        pause();
        return;
    }
    // The timer still runs between the press on a knob and its first move. Returning here keeps
    // the position knob from sliding away under the pointer.
    if (m_state.Dragging)
        return;
    // Halfway through a video this gives 285 + 37 = 322. An unknown duration of 0 would divide by
    // zero, so the knob then stays put.
    if (m_duration > 0)
        setPositionKnob(int(571 * m_decoder.Position() / m_duration + 37));
    refreshPreview();
}

void EffectWindow::seekTo(int64_t timeUs)
{
    // Leaves the decoder on a picture at or near the asked time. It reports no failure; the
    // caller's refreshPreview works with whatever picture there is.
    if (!m_decoder.isOpen())
        return;
    if (m_decoder.Seek(timeUs) && m_decoder.Decode() && m_decoder.Position() >= 0)
        return;
    // Nothing at that time: move back from the end in 10 ms steps.
    for (int64_t back = 10000; back <= std::max<int64_t>(m_duration, 10000); back += 10000) {
        // For a 5 second video the tries are at 4.99 s, 4.98 s and so on until one gives a
        // picture.
        if (m_decoder.Seek(std::max<int64_t>(0, m_duration - back)) && m_decoder.Decode()
            && m_decoder.Position() >= 0)
            return;
        // Time 0 has just been tried, so there is nothing earlier left.
        if (m_duration - back <= 0)
            return;
    }
}

void EffectWindow::refreshPreview()
{
    if (!m_decoder.isOpen())
        return;
    // If there is no current picture to copy, one more is decoded and the copy is tried again.
    if (!m_decoder.CopyToBitmap(m_previewFrame)
        && !(m_decoder.Decode() && m_decoder.CopyToBitmap(m_previewFrame)))
        return;
    // Set before the busy check, so the left side is up to date even when the effects have to
    // wait.
    m_originalPicture->setPicture(m_previewFrame);
    // The player's hook is inside the chain: come back in a moment rather
    // than wait for it.
    if (m_renderer.EffectBusy()) {
        // One waiting retry is enough: several knob moves within 10 ms share it, and it uses the
        // values valid when it runs.
        if (!m_refreshPending) {
            m_refreshPending = true;
            QTimer::singleShot(10, this, [this] {
                m_refreshPending = false;
                if (isVisible())
                    refreshPreview();
            });
        }
        return;
    }
    m_renderer.ApplyEffects(m_previewFrame, false, m_values);
    Image->setPicture(m_renderer.previewImage());
}

// -------------------------------------------------------------- the knobs

void EffectWindow::setValueKnob(int left) { EJD_BUTTON->move(left, kValueTop); }

void EffectWindow::setPositionKnob(int left)
{
    // The fill follows the knob's left edge. The knob can stand one pixel left of the track's
    // start, and the fill's width is then held at 0.
    JD_Button->move(left, kKnobTop);
    JD_WIDTH->setGeometry(kPositionLeft, kKnobTop, std::max(0, left - kPositionLeft), 14);
}

bool EffectWindow::beginDrag(QMouseEvent *event)
{
    // The flag is shared, so a drag already running anywhere blocks a new one.
    if (event->button() != Qt::LeftButton || m_state.Dragging)
        return false;
    m_state.Dragging = true;
    // Global coordinates, because the knob moves under the pointer and positions relative to it
    // would shift with each step.
    m_state.DragLastX = int(event->globalPosition().x());
    return true;
}

void EffectWindow::endDrag()
{
    m_state.Dragging = false;
    // Playback resumes only if the drag itself paused it; a video that was already paused stays
    // paused.
    if (m_state.PausedByDrag) {
        m_state.PausedByDrag = false;
        PLAY_Timer.start();
    }
}

void EffectWindow::valueKnobEvent(QMouseEvent *event)
{
    const int mouseX = int(event->globalPosition().x());
    const int left = EJD_BUTTON->x() + mouseX - m_state.DragLastX;
    // Allows 108 to 524. A move that would leave this range is dropped, not cut to the limit.
    if (left > kValueLeft - 1 && left < kValueRight + 1)
        setValueKnob(left);
    m_state.DragLastX = mouseX;
    if (PLAY_Timer.isActive()) {
        PLAY_Timer.stop();
        m_state.PausedByDrag = true;
    }
    const int index = valueIndexOfTag(m_selected);
    // The value is read from where the knob really stands, so a dropped move leaves it unchanged.
    output::setEffectValue(m_values, index, valueForKnob(m_selected, EJD_BUTTON->x()));
    showValue();
    // The scratches of the old-film effect depend on its strength and the picture's width, so they
    // are rebuilt before the preview is drawn. The width is at least 1 in case no picture has been
    // decoded yet.
    if (m_selected == 8)
        m_renderer.rebuildScratchLines(m_values.OldFilm, std::max(1, m_previewFrame.width()));
    changed();
    refreshPreview();
}

void EffectWindow::positionKnobEvent(QMouseEvent *event)
{
    const int mouseX = int(event->globalPosition().x());
    const int left = JD_Button->x() + mouseX - m_state.DragLastX;
    if (left > kPositionLeft - 2 && left < kPositionLeft + kPositionTrack)
        setPositionKnob(left);
    m_state.DragLastX = mouseX;
    if (PLAY_Timer.isActive()) {
        PLAY_Timer.stop();
        m_state.PausedByDrag = true;
    }
    // Microseconds for each pixel: a 57 second video gives 100000, so the knob at 138, 100 pixels
    // along, seeks to 10 s.
    const int64_t step = std::llround(double(m_duration) / kPositionTrack);
    seekTo(int64_t(JD_Button->x() - kPositionLeft) * step);
    refreshPreview();
}

bool EffectWindow::eventFilter(QObject *watched, QEvent *event)
{
    const bool valueKnob = watched == EJD_BUTTON, positionKnob = watched == JD_Button;
    if (valueKnob || positionKnob) {
        // The cast is valid just for mouse events, and the pointer is used in no other case.
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_dragOwner = beginDrag(mouse) ? watched : nullptr;
            return true;
        case QEvent::MouseMove:
            if (m_state.Dragging && m_dragOwner == watched) {
                if (valueKnob)
                    valueKnobEvent(mouse);
                else
                    positionKnobEvent(mouse);
            }
            return true;
        case QEvent::MouseButtonRelease:
            // Releasing another button does not end the drag.
            if (m_dragOwner == watched && mouse->button() == Qt::LeftButton) {
                m_dragOwner = nullptr;
                endDrag();
            }
            return true;
        default:
            break;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == Image_sp1 || watched == Image_sp2) {
            // The picture that was clicked tells the new state: the off picture is visible while
            // mirroring is off, so a click on it turns mirroring on.
            setMirror(watched == Image_sp1);
            return true;
        }
        if (watched == Image_cz1 || watched == Image_cz2) {
            setFlip(watched == Image_cz1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void EffectWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kBackground));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(kGroove));
    // The tracks of the position knob and the value knob.
    p.drawRoundedRect(QRectF(kPositionLeft, kKnobTop + 4.5, kPositionTrack + 13, 5), 2.5, 2.5);
    // The knob positions are left edges, so the track is longer than the travel by the knob's
    // width of 13. The offset of 4.5 centres the 5 pixel track on the 14 pixel knob.
    p.drawRoundedRect(QRectF(kValueLeft, kValueTop + 4.5, kValueRight - kValueLeft + 13, 5), 2.5, 2.5);
    p.setPen(QColor(40, 48, 60));
    p.drawText(QRectF(16, kValueTop - 5, 88, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Value:"));
    // The zero mark of the effects that go both ways.
    if (m_selected <= 2) {
        p.setPen(QPen(QColor(130, 140, 155), 1));
        // 6.5 is half the knob's width, so the mark sits behind the knob's middle when the value
        // is zero.
        p.drawLine(QPointF(kValueCentre + 6.5, kValueTop - 2), QPointF(kValueCentre + 6.5, kValueTop + 16));
    }
}
