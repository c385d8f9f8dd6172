#include "editors/EditorShell.h"
#include "editors/EditorMessages.h"
#include "editors/FrameView.h"
#include "editors/Knob.h"
#include "editors/LayerAccess.h"
#include "editors/LayerListView.h"
#include "editors/TimeLineView.h"

#include "layers/LayerList.h"
#include "layers/Rounding.h"
#include "layers/ShapeGeometry.h"
#include "media/SampleDecoder.h"
#include "workspace/TextHelpers.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QIcon>
#include <QPainterPath>
#include <QPixmap>
#include <QShowEvent>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>

#include <cmath>

using namespace editors;
using layers::TLayer;

namespace {

// Nearest integer, halves to the even neighbour.
int64_t rnd(double v) { return layers::roundHalfEven(v); }

constexpr int kKnobLow = 550, kKnobHigh = 712, kKnobRest = 551;
constexpr int kBarLeft = 27; // position bar: left 27 is time 0
constexpr int kBarSpan = 433;
constexpr int kSpeedIntervalsMs[] = {33, 40, 42, 66, 125, 250};

QLabel *makeLabel(QWidget *parent, const QString &text, QPoint at, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->move(at);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    label->setFont(f);
    label->adjustSize();
    return label;
}

// A padlock drawn for the freeze toggle, open or shut, sharp at 100 % and
// 200 % (no font on the machine need have a padlock sign).
QIcon padlockIcon(bool shut)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink(0x37, 0x41, 0x51);
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        // The shackle: shut into the body, or open and lifted to the right.
        QPainterPath shackle;
        const double left = shut ? 5.0 : 8.0, lift = shut ? 0.0 : 1.5;
        shackle.moveTo(left, 8 - lift);
        shackle.lineTo(left, 5.5 - lift);
        shackle.arcTo(QRectF(left, 2 - lift, 6, 7), 180, -180);
        shackle.lineTo(left + 6, shut ? 8 : 6 - lift);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(shut ? QColor(0x25, 0x63, 0xeb) : ink);
        p.drawRoundedRect(QRectF(3.5, 7.5, 9, 7), 1.5, 1.5);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

EditorShell::EditorShell(const EditorProfile &profile, layers::LayerList &layers, EditorState &state,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_profile(profile),
      m_layers(layers), m_state(state), m_decoder(std::make_unique<media::SampleDecoder>())
{
    setWindowTitle(QString::fromLatin1(profile.caption));
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);
    // A jump on the time line decodes forward from a key frame that may be
    // seconds back: every core helps.
    m_decoder->setDecoderThreads(std::clamp(QThread::idealThreadCount(), 1, 8));
    buildControls();
}

EditorShell::~EditorShell() = default;

void EditorShell::setVideo(const QString &fileName, int64_t durationUs)
{
    m_fileName = fileName;
    m_durationUs = durationUs;
}

// ---------------------------------------------------------------- controls

void EditorShell::buildControls()
{
    display = new FrameView(this);
    display->setObjectName(QString::fromLatin1(m_profile.displayName));
    display->setGeometry(m_profile.displayPlace);
    connect(display, &FrameView::mousePressed, this,
            [this](QPointF p, Qt::MouseButton, Qt::KeyboardModifiers) { onDisplayPress(p); });
    connect(display, &FrameView::mouseMoved, this, &EditorShell::onDisplayMove);
    connect(display, &FrameView::mouseReleased, this,
            [this](QPointF, Qt::MouseButton) { onDisplayRelease(); });

    JD_WIDTH = new QWidget(this);
    JD_WIDTH->setObjectName(QStringLiteral("JD_WIDTH"));
    JD_WIDTH->setAutoFillBackground(true);
    QPalette barPal = JD_WIDTH->palette();
    barPal.setColor(QPalette::Window, QColor(0, 160, 0));
    JD_WIDTH->setPalette(barPal);
    JD_WIDTH->setGeometry(28, 395, 0, 14);
    JD_Button = new Knob(QSize(13, 14), 26, 460, this);
    JD_Button->setObjectName(QStringLiteral("JD_Button"));
    JD_Button->move(26, 395);
    connect(JD_Button, &Knob::pressed, this, [this] { m_state.Dragging = true; });
    connect(JD_Button, &Knob::moved, this, &EditorShell::onPositionBarMoved);
    connect(JD_Button, &Knob::released, this, &EditorShell::onPositionBarReleased);

    auto button = [this](const char *name, const QString &text, QRect place) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(place);
        b->setFocusPolicy(Qt::NoFocus);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(10);
        b->setFont(f);
        return b;
    };
    Play_Button = button("Play_Button", QStringLiteral("\u25B6"), {221, 415, 25, 25});
    Pause_Button = button("Pause_Button", QStringLiteral("\u2016"), {221, 415, 25, 25});
    Stop_Button = button("Stop_Button", QStringLiteral("\u25A0"), {253, 416, 25, 25});
    Pause_Button->hide();
    connect(Play_Button, &QPushButton::clicked, this, &EditorShell::play);
    connect(Pause_Button, &QPushButton::clicked, this, &EditorShell::pause);
    connect(Stop_Button, &QPushButton::clicked, this, &EditorShell::stop);

    speed_box = new QComboBox(this);
    speed_box->setObjectName(QStringLiteral("speed_box"));
    speed_box->addItems({QStringLiteral("30 fps/s"), QStringLiteral("25 fps/s"), QStringLiteral("24 fps/s"),
                         QStringLiteral("15 fps/s"), QStringLiteral("8 fps/s"), QStringLiteral("4 fps/s")});
    speed_box->move(408, 417);
    speed_box->resize(80, 22);
    connect(speed_box, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(std::size(kSpeedIntervalsMs)))
            PLAY_Timer.setInterval(kSpeedIntervalsMs[index]);
    });

    Label10 = makeLabel(this, QStringLiteral("00:00:00"), {15, 450}, QColor(0, 255, 0));
    Label10->setObjectName(QStringLiteral("Label10"));
    Label13 = makeLabel(this, QStringLiteral("/"), {64, 450}, QColor(150, 150, 150));
    Label13->setObjectName(QStringLiteral("Label13"));
    Label12 = makeLabel(this, QStringLiteral("00:00:00"), {75, 450}, QColor(0, 128, 0));
    Label12->setObjectName(QStringLiteral("Label12"));
    makeLabel(this, QStringLiteral("Min."), {135, 450}, QColor(200, 200, 200));
    makeLabel(this, QStringLiteral("Sec."), {214, 450}, QColor(200, 200, 200));
    Min_BUTTON = button("Min_BUTTON", QStringLiteral("\u25C0 \u25CB"), {167, 449, 44, 15});
    SEC_button = button("SEC_button", QStringLiteral("\u25CB \u25B6"), {167, 449, 44, 15});
    connect(Min_BUTTON, &QPushButton::clicked, this, &EditorShell::toggleZoom);
    connect(SEC_button, &QPushButton::clicked, this, &EditorShell::toggleZoom);

    ADD_KEY = button("ADD_KEY", QStringLiteral("Add"), {263, 448, 63, 17});
    DEL_KEY = button("DEL_KEY", QStringLiteral("Delete"), {335, 448, 63, 17});
    PRV_KEY = button("PRV_KEY", QStringLiteral("<"), {415, 447, 19, 19});
    NEXT_KEY = button("NEXT_KEY", QStringLiteral(">"), {439, 447, 19, 19});
    for (QPushButton *b : {ADD_KEY, DEL_KEY, PRV_KEY, NEXT_KEY})
        b->setEnabled(false);
    connect(ADD_KEY, &QPushButton::clicked, this, &EditorShell::addKey);
    connect(DEL_KEY, &QPushButton::clicked, this, &EditorShell::deleteKey);
    connect(PRV_KEY, &QPushButton::clicked, this, &EditorShell::previousKey);
    connect(NEXT_KEY, &QPushButton::clicked, this, &EditorShell::nextKey);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setGeometry(0, 470, 896, 80);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->setStyleSheet(QStringLiteral("QScrollArea { background: black; }"));
    TimeLine = new TimeLineView(m_state);
    TimeLine->setObjectName(QStringLiteral("TimeLine"));
    TimeLine->setFixedWidth(20);
    ScrollBox1->setWidget(TimeLine);
    ScrollBox1->setWidgetResizable(false);
    connect(TimeLine, &TimeLineView::mousePressed, this, &EditorShell::onTimeLinePress);
    connect(TimeLine, &TimeLineView::mouseMoved, this, &EditorShell::onTimeLineMove);
    connect(TimeLine, &TimeLineView::mouseReleased, this,
            [this](QPoint, Qt::MouseButton) { onTimeLineRelease(); });
    // The ruler only draws the visible stretch; a scroll exposes the rest.
    connect(ScrollBox1->horizontalScrollBar(), &QScrollBar::valueChanged, TimeLine,
            qOverload<>(&QWidget::update));

    PLAY_Timer.setObjectName(QStringLiteral("PLAY_Timer"));
    PLAY_Timer.setInterval(30);
    connect(&PLAY_Timer, &QTimer::timeout, this, &EditorShell::playTick);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(600);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        Timer1.stop();
        Play_Button->show();
        Pause_Button->hide();
        Play_Button->raise();
    });
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(500);
    connect(&Timer2, &QTimer::timeout, this, [this] {
        Timer2.stop();
        showTips(this, QStringLiteral("Open File Error!"));
        close();
    });

    {
        // Wrapped to stay clear of the OK button at 647: our font runs wider
        // than the one the window was laid out for.
        QLabel *hint = makeLabel(this, QStringLiteral("Click the 'Add' button to start ->"), {497, 410},
                                 QColor(60, 60, 60));
        hint->setWordWrap(true);
        hint->setFixedWidth(140);
        hint->adjustSize();
    }
    makeLabel(this, QStringLiteral("You can press 'Shift' and drag key point to copy the key."), {503, 450},
              QColor(60, 60, 60));

    // Layer list, sliders, edits.
    layer_list = new LayerListView(m_layers, m_profile.kind, this);
    layer_list->setObjectName(QStringLiteral("layer_list"));
    layer_list->setGeometry(m_profile.layerListPlace);
    layer_list->hide();
    connect(layer_list, &LayerListView::rowSelected, this, &EditorShell::onRowSelected);
    connect(layer_list, &LayerListView::rowPressed, this, &EditorShell::onRowPressed);

    auto knobAllowed = [this] { return layer_list->rowCount() > 0; };
    Opacity_JD = new Knob(QSize(13, 13), kKnobLow, kKnobHigh, this);
    Opacity_JD->setObjectName(QStringLiteral("Opacity_JD"));
    Opacity_JD->move(kKnobRest, m_profile.opacityKnobY);
    Opacity_JD->setMoveAllowed(knobAllowed);
    Rotate_JD = new Knob(QSize(13, 13), kKnobLow, kKnobHigh, this);
    Rotate_JD->setObjectName(QStringLiteral("Rotate_JD"));
    Rotate_JD->move(kKnobRest, m_profile.rotateKnobY);
    Rotate_JD->setMoveAllowed(knobAllowed);
    for (Knob *k : {Opacity_JD, Rotate_JD}) {
        connect(k, &Knob::pressed, this, [this] { m_state.Dragging = true; });
        connect(k, &Knob::released, this, [this] { m_state.Dragging = false; });
    }
    connect(Opacity_JD, &Knob::moved, this, &EditorShell::onOpacityMoved);
    connect(Rotate_JD, &Knob::moved, this, &EditorShell::onRotateMoved);
    makeLabel(this, QStringLiteral("Opacity:"), {497, m_profile.opacityKnobY - 1}, Qt::black);
    makeLabel(this, QStringLiteral("Rotate:"), {497, m_profile.rotateKnobY - 1}, Qt::black);
    Label5 = makeLabel(this, QStringLiteral("0"), {725, m_profile.opacityKnobY - 1}, Qt::black);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFixedWidth(30);
    Label6 = makeLabel(this, QStringLiteral("0"), {725, m_profile.rotateKnobY - 1}, Qt::black);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setFixedWidth(30);

    ROTATE_X = new QSpinBox(this);
    ROTATE_X->setObjectName(QStringLiteral("ROTATE_X"));
    ROTATE_X->setRange(1, 10000);
    ROTATE_X->setValue(1);
    ROTATE_X->move(m_profile.turnsPlace);
    ROTATE_X->resize(60, 20);
    connect(ROTATE_X, &QSpinBox::valueChanged, this, [this] {
        if (!m_state.updatingControls)
            applyRotation();
    });

    posXEdit = new QDoubleSpinBox(this);
    posXEdit->setObjectName(QString::fromLatin1(m_profile.posXName));
    posYEdit = new QDoubleSpinBox(this);
    posYEdit->setObjectName(QString::fromLatin1(m_profile.posYName));
    for (QDoubleSpinBox *e : {posXEdit, posYEdit}) {
        e->setRange(-10000, 10000);
        e->setDecimals(2);
        e->resize(70, 20);
        e->setVisible(m_profile.positionEditsVisible);
        connect(e, &QDoubleSpinBox::valueChanged, this, &EditorShell::onPositionEdited);
    }
    posXEdit->setValue(10);
    posYEdit->setValue(50);
    posXEdit->move(m_profile.posXPlace);
    posYEdit->move(m_profile.posYPlace);
    if (m_profile.positionEditsVisible) {
        makeLabel(this, QStringLiteral("X:="), m_profile.posXPlace - QPoint(24, -2), Qt::black);
        makeLabel(this, QStringLiteral("Y:="), m_profile.posYPlace - QPoint(24, -2), Qt::black);
        makeLabel(this, QStringLiteral("%"), m_profile.posXPlace + QPoint(74, 2), Qt::black);
        makeLabel(this, QStringLiteral("%"), m_profile.posYPlace + QPoint(74, 2), Qt::black);
    }

    auto tool = [this](const char *name, const QString &text, QPoint at, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setGeometry(at.x(), at.y(), 22, 22);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    lock_1 = tool("lock_1", QString(), {755, 413}, QStringLiteral("Freeze others"));
    lock_2 = tool("lock_2", QString(), {755, 413}, QString());
    lock_1->setIcon(padlockIcon(false));
    lock_2->setIcon(padlockIcon(true));
    lock_2->setVisible(m_state.othersFrozen);
    lock_1->setVisible(!m_state.othersFrozen);
    connect(lock_1, &QToolButton::clicked, this, [this] {
        lock_1->hide();
        lock_2->show();
        m_state.othersFrozen = true;
    });
    connect(lock_2, &QToolButton::clicked, this, [this] {
        lock_2->hide();
        lock_1->show();
        m_state.othersFrozen = false;
    });
    SpeedButton2 = tool("SpeedButton2", QStringLiteral("\u2716"), {788, 413}, QStringLiteral("Delete"));
    SpeedButton3 = tool("SpeedButton3", QStringLiteral("\u25B2"), {821, 413}, QStringLiteral("Move up"));
    SpeedButton4 = tool("SpeedButton4", QStringLiteral("\u25BC"), {854, 413}, QStringLiteral("Move down"));
    connect(SpeedButton2, &QToolButton::clicked, this, &EditorShell::deleteLayer);
    connect(SpeedButton3, &QToolButton::clicked, this, &EditorShell::moveLayerUp);
    connect(SpeedButton4, &QToolButton::clicked, this, &EditorShell::moveLayerDown);

    // The same Close in every editor, under the name its profile gives.
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QString::fromLatin1(m_profile.closeButtonName));
    closeButton->setGeometry(799, 556, 67, 22);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void EditorShell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 236, 236));
    // The playback area under the display is dark, as the time line.
    p.fillRect(QRect(0, 385, 490, 85), QColor(20, 20, 20));
    p.fillRect(QRect(0, 0, kClientWidth, 24), QColor(60, 60, 60));
    p.fillRect(QRect(26, 400, 446, 4), QColor(70, 70, 70));
}

// -------------------------------------------------------------- activation

void EditorShell::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Enter in an edit must not press a button of the window.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    if (!event->spontaneous())
        activate();
}

void EditorShell::closeEvent(QCloseEvent *event)
{
    PLAY_Timer.stop();
    QDialog::closeEvent(event);
}

void EditorShell::hideEvent(QHideEvent *event)
{
    // The decoders hold pictures of the video's size, a few of them for
    // jumps on the time line; the next showing opens the video again.
    if (!event->spontaneous()) {
        PLAY_Timer.stop();
        m_decoder->CloseFile();
    }
    QDialog::hideEvent(event);
}

void EditorShell::activate()
{
    if (closing())
        return;
    m_state.updatingControls = true;
    JD_Button->setLeft(26);
    JD_WIDTH->setGeometry(28, 395, 0, 14);
    Opacity_JD->setLeft(711);
    Rotate_JD->setLeft(kKnobRest);
    Label5->setText(QStringLiteral("0"));
    Label6->setText(QStringLiteral("0"));
    ROTATE_X->setValue(1);
    resetOwnKnobs();
    m_state.updatingControls = false;
    Play_Button->show();
    Pause_Button->hide();
    m_decodeErrorShown = false;

    m_state.PlayDuration = std::max<int64_t>(0, m_durationUs);
    bool opened = m_decoder->LoadFile(m_fileName);
    if (opened && m_state.PlayDuration <= 0) {
        media::TFileStreamInfo info;
        if (m_decoder->GetFileInfo(info) && info.Duration > 0)
            m_state.PlayDuration = info.Duration;
    }
    if (!opened || !m_decoder->Seek(0) || !m_decoder->Decode() || !takePicture()) {
        m_decoder->CloseFile();
        Timer2.start();
        return;
    }
    m_state.cursorX = kTimeLineMargin;
    m_state.cursorTicks = 0;
    m_state.cursorTop = 3;
    refreshTimeLine();
    Label10->setText(workspace::FormatTimeText(std::max<int64_t>(0, m_decoder->Position())));
    Label12->setText(workspace::FormatTimeText(m_state.PlayDuration));
    Label10->adjustSize();
    Label12->adjustSize();

    layer_list->refresh();
    if (!m_layers.empty()) {
        layer_list->show();
        m_state.currentLayer = m_layers.size() - 1;
        layer_list->setFocus();
        layer_list->selectRow(0);
    } else {
        layer_list->hide();
        m_state.currentLayer = -1;
        layer_list->selectRow(-1);
    }
    renderPreview();
}

// ------------------------------------------------------------- the sample

bool EditorShell::takePicture()
{
    QImage picture;
    if (!m_decoder->CopyToBitmap(picture) || picture.isNull())
        return false;
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    m_decoded = picture;
    return true;
}

void EditorShell::renderPreview()
{
    if (m_profile.closingGuard && closing())
        return;
    if (m_decoded.isNull())
        return;
    m_sample = m_decoded;
    m_sample.detach();
    m_layers.render(m_sample, false, m_state.cursorTimeUs());
    display->setImage(m_sample);
}

bool EditorShell::decodeAt(int64_t timeUs)
{
    m_state.seekTargetUs = timeUs;
    if (m_decoder->isOpen() && m_decoder->Seek(timeUs) && m_decoder->Decode() && takePicture())
        return true;
    if (!m_decoder->isOpen())
        return false;
    // At or past the last picture: walk back from the end, but not for ever.
    QElapsedTimer spent;
    spent.start();
    int64_t t = m_state.PlayDuration;
    for (int step = 0; step < kMaxWalkBackSteps && t > 0 && spent.elapsed() < 1000; ++step) {
        t -= 10000;
        if (m_decoder->Seek(std::max<int64_t>(0, t)) && m_decoder->Decode() && m_decoder->Position() >= 0)
            return takePicture();
    }
    return false;
}

void EditorShell::showVideoAt(int64_t timeUs)
{
    const bool ok = decodeAt(timeUs);
    if (!ok && !m_decodeErrorShown) {
        // The last good sample stays on the display.
        m_decodeErrorShown = true;
        showTips(this, QStringLiteral("The video can not be decoded at this time."));
    }
    renderPreview();
    const int64_t p = ok ? m_decoder->Position() : timeUs;
    positionBarFrom(p);
    Label10->setText(workspace::FormatTimeText(std::max<int64_t>(0, p)));
    Label10->adjustSize();
}

void EditorShell::positionBarFrom(int64_t positionUs)
{
    if (m_state.PlayDuration <= 0)
        return;
    const int64_t p = std::clamp<int64_t>(positionUs, 0, m_state.PlayDuration);
    const int left = int(p * kBarSpan / m_state.PlayDuration + kBarLeft);
    JD_Button->setLeft(left);
    JD_WIDTH->setGeometry(28, 395, std::max(0, left - 28), 14);
}

// --------------------------------------------------------------- time line

int EditorShell::timeLineWidth() const
{
    const double seconds = double(m_state.PlayDuration) / 1000000.0;
    return int(rnd(m_state.minuteZoom ? seconds / 60.0 * 50.0 : seconds * 50.0)) + 2 * kTimeLineMargin;
}

int EditorShell::keyOffset(int64_t keyTimeUs) const
{
    if (m_state.PlayDuration <= 0)
        return 0;
    return int(rnd(double(timeLineWidth() - 2 * kTimeLineMargin) * double(keyTimeUs)
                   / double(m_state.PlayDuration)));
}

TLayer *EditorShell::currentEditableLayer() const
{
    TLayer *layer = m_layers.at(m_state.currentLayer);
    return layer && layer->Kind == m_profile.kind ? layer : nullptr;
}

TLayer *EditorShell::selectedEditableLayer() const
{
    TLayer *layer = m_layers.at(layer_list->selectedRow());
    return layer && layer->Kind == m_profile.kind ? layer : nullptr;
}

void EditorShell::refreshTimeLine()
{
    Min_BUTTON->setVisible(m_state.minuteZoom);
    SEC_button->setVisible(!m_state.minuteZoom);
    if (m_profile.closingGuard && closing())
        return;
    const int width = std::max(2 * kTimeLineMargin, timeLineWidth());
    if (TimeLine->width() != width)
        TimeLine->setFixedWidth(width);

    TLayer *layer = currentEditableLayer();
    if (!layer || m_state.PlayDuration <= 0) {
        for (QPushButton *b : {ADD_KEY, DEL_KEY, PRV_KEY, NEXT_KEY})
            b->setEnabled(false);
        TimeLine->setKeys({});
        return;
    }
    ADD_KEY->setEnabled(true);
    DEL_KEY->setEnabled(false);
    NEXT_KEY->setEnabled(false);
    PRV_KEY->setEnabled(false);
    std::vector<int> offsets;
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.KeyIndex = -1;
        keyed.sortKeys();
        const int count = int(keyed.Keys.size());
        int dragged = -1;
        for (int n = 0; n < count; ++n) {
            const int N = keyOffset(keyed.Keys[size_t(n)]->KeyTime);
            offsets.push_back(N);
            if (keyed.Keys[size_t(n)].get() == m_draggedKey)
                dragged = n;
            if (N + kTimeLineMargin == m_state.cursorX)
                keyed.Settings.KeyIndex = n;
        }
        // A key being dragged stays the current key even where rounding puts
        // it a pixel beside the cursor.
        if (keyed.Settings.KeyIndex < 0 && dragged >= 0 && m_state.Dragging)
            keyed.Settings.KeyIndex = dragged;
        const int n = keyed.Settings.KeyIndex;
        if (n >= 0) {
            ADD_KEY->setEnabled(false);
            DEL_KEY->setEnabled(true);
            NEXT_KEY->setEnabled(count > 1 && n < count - 1);
            PRV_KEY->setEnabled(count > 1 && n > 0);
        }
    });
    TimeLine->setKeys(std::move(offsets));
}

void EditorShell::setCursorX(int x)
{
    m_state.cursorX = x;
    m_state.cursorTicks =
        m_state.minuteZoom ? double(x - kTimeLineMargin) * 60.0 : double(x - kTimeLineMargin);
}

void EditorShell::keepCursorVisible()
{
    QScrollBar *bar = ScrollBox1->horizontalScrollBar();
    if (bar->value() + ScrollBox1->width() < m_state.cursorX)
        bar->setValue(m_state.cursorX + 30);
    if (m_state.cursorX < bar->value())
        bar->setValue(m_state.cursorX - 30);
}

void EditorShell::pauseForDrag()
{
    if (PLAY_Timer.isActive()) {
        PLAY_Timer.stop();
        m_state.PausedByDrag = true;
    }
}

void EditorShell::onTimeLinePress(QPoint p, Qt::MouseButton, Qt::KeyboardModifiers modifiers)
{
    if (m_state.PlayDuration <= 0)
        return;
    const int width = TimeLine->width();
    m_state.copyKeyOnDrag = modifiers & Qt::ShiftModifier;
    m_state.Dragging = true;
    m_state.DragLastX = p.x();
    m_state.DragLastY = p.y();
    m_draggedKey = nullptr;
    const bool hand = m_timeLineShape == TimeLineShape::Hand;
    if (!(hand || (p.x() >= kTimeLineMargin && p.x() <= width - kTimeLineMargin)))
        return;
    int x = p.x();
    if (hand) {
        TLayer *layer = currentEditableLayer();
        if (!layer)
            return;
        visitKeyed(*layer, [&](auto &keyed) {
            for (int n = int(keyed.Keys.size()) - 1; n >= 0; --n) {
                auto &key = *keyed.Keys[size_t(n)];
                const int N = keyOffset(key.KeyTime);
                if (!TimeLineView::inKeyBox(N, p.x(), p.y()))
                    continue;
                m_state.updatingControls = true;
                const SharedValues v = sharedValues(key);
                fillSharedControls(v.PosX, v.PosY, v.Opacity, v.Rotation, v.Angle);
                loadOwnKeyControls(*layer, n);
                m_state.updatingControls = false;
                x = N + kTimeLineMargin;
                key.KeyTime = int64_t(N) * (m_state.minuteZoom ? 60 * kTickUs : kTickUs);
                m_draggedKey = &key;
                break;
            }
        });
    } else if (m_profile.repaintListOnTimeLinePress) {
        layer_list->update();
        if (TLayer *layer = currentEditableLayer())
            selectionLoad(*layer);
    }
    setCursorX(x);
    refreshTimeLine();
    pauseForDrag();
    const int axis = std::max(1, width - 2 * kTimeLineMargin);
    showVideoAt(rnd(double(x - kTimeLineMargin) * double(m_state.PlayDuration) / axis));
}

void EditorShell::onTimeLineMove(QPoint p, Qt::MouseButtons buttons, Qt::KeyboardModifiers)
{
    const int width = TimeLine->width();
    const int axis = std::max(1, width - 2 * kTimeLineMargin);
    if (!m_state.Dragging || buttons == Qt::NoButton) {
        // Hover: the shape decides what a press does.
        m_timeLineShape = TimeLineShape::Default;
        const QRect handle = m_state.cursorHandle();
        if (layers::PointInBox(handle.left(), handle.top(), handle.right(), handle.bottom(), p.x(), p.y())) {
            m_timeLineShape = TimeLineShape::Split;
        } else if (TLayer *layer = currentEditableLayer()) {
            visitKeyed(*layer, [&](auto &keyed) {
                for (int n = int(keyed.Keys.size()) - 1; n >= 0; --n)
                    if (TimeLineView::inKeyBox(keyOffset(keyed.Keys[size_t(n)]->KeyTime), p.x(), p.y())) {
                        m_timeLineShape = TimeLineShape::Hand;
                        break;
                    }
            });
        }
        TimeLine->setCursor(m_timeLineShape == TimeLineShape::Split  ? Qt::SplitHCursor
                            : m_timeLineShape == TimeLineShape::Hand ? Qt::PointingHandCursor
                                                                     : Qt::ArrowCursor);
        return;
    }
    const int dx = p.x() - m_state.DragLastX;
    if (m_timeLineShape == TimeLineShape::Split) {
        const int newX = m_state.cursorX + dx;
        if (newX < kTimeLineMargin || newX >= width - kTimeLineMargin)
            return;
        setCursorX(newX);
        keepCursorVisible();
        m_state.DragLastX = p.x();
        m_state.DragLastY = p.y();
        refreshTimeLine();
        if (p.x() >= kTimeLineMargin && p.x() <= width - kTimeLineMargin) {
            pauseForDrag();
            showVideoAt(rnd(double(m_state.PlayDuration) / axis * (p.x() - kTimeLineMargin)));
        }
    } else if (m_timeLineShape == TimeLineShape::Hand) {
        TLayer *layer = currentEditableLayer();
        if (!layer)
            return;
        bool moved = false;
        visitKeyed(*layer, [&](auto &keyed) {
            auto *key = currentKey(keyed);
            if (!key)
                return;
            const int v = keyOffset(key->KeyTime) + dx;
            if (v < 0 || v > axis)
                return;
            setCursorX(m_state.cursorX + dx);
            keepCursorVisible();
            if (m_state.copyKeyOnDrag) {
                // The copy stays behind at the new place and the drag moves it on.
                m_state.copyKeyOnDrag = false;
                keyed.Settings.KeyTime = m_state.cursorTimeUs();
                keyed.AddKey();
                m_draggedKey = keyed.LastKey;
            } else {
                key->KeyTime = m_state.cursorTimeUs();
                m_draggedKey = key;
            }
            moved = true;
        });
        if (!moved)
            return;
        refreshTimeLine();
        m_state.DragLastX = p.x();
        m_state.DragLastY = p.y();
        if (p.x() >= kTimeLineMargin && p.x() <= width - kTimeLineMargin) {
            pauseForDrag();
            showVideoAt(rnd(double(m_state.PlayDuration) / axis * (p.x() - kTimeLineMargin)));
        }
    }
}

void EditorShell::onTimeLineRelease()
{
    m_state.Dragging = false;
    m_draggedKey = nullptr;
    if (m_state.PausedByDrag) {
        PLAY_Timer.start();
        m_state.PausedByDrag = false;
    }
    refreshTimeLine();
}

// ---------------------------------------------------------------- keys

void EditorShell::addKey()
{
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.KeyTime = m_state.cursorTimeUs();
        keyed.AddKey();
    });
    refreshTimeLine();
    visitKeyed(*layer, [&](auto &keyed) {
        if (auto *key = currentKey(keyed)) {
            m_state.updatingControls = true;
            const SharedValues v = sharedValues(*key);
            fillSharedControls(v.PosX, v.PosY, v.Opacity, v.Rotation, v.Angle);
            loadOwnKeyControls(*layer, keyed.Settings.KeyIndex);
            m_state.updatingControls = false;
        }
    });
    renderPreview();
}

void EditorShell::deleteKey()
{
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    visitKeyed(*layer, [&](auto &keyed) {
        const int n = keyed.Settings.KeyIndex;
        if (n >= 0 && n < int(keyed.Keys.size()))
            keyed.deleteKey(n);
        keyed.Settings.KeyIndex = -1;
    });
    refreshTimeLine();
    renderPreview();
}

void EditorShell::nextKey()
{
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    int target = -1;
    visitKeyed(*layer, [&](auto &keyed) {
        const int n = keyed.Settings.KeyIndex + 1;
        if (keyed.Settings.KeyIndex >= 0 && n < int(keyed.Keys.size()))
            target = keyOffset(keyed.Keys[size_t(n)]->KeyTime) + kTimeLineMargin;
    });
    if (target < 0)
        return;
    m_timeLineShape = TimeLineShape::Hand;
    onTimeLinePress(QPoint(target, TimeLineView::kKeyTrackY), Qt::LeftButton, {});
    onTimeLineRelease();
    m_timeLineShape = TimeLineShape::Default;
    keepCursorVisible();
    refreshTimeLine();
}

void EditorShell::previousKey()
{
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    int target = -1;
    visitKeyed(*layer, [&](auto &keyed) {
        const int n = keyed.Settings.KeyIndex - 1;
        if (n >= 0 && n < int(keyed.Keys.size()))
            target = keyOffset(keyed.Keys[size_t(n)]->KeyTime) + kTimeLineMargin;
    });
    if (target < 0)
        return;
    m_timeLineShape = TimeLineShape::Hand;
    onTimeLinePress(QPoint(target, TimeLineView::kKeyTrackY), Qt::LeftButton, {});
    onTimeLineRelease();
    m_timeLineShape = TimeLineShape::Default;
    keepCursorVisible();
    refreshTimeLine();
}

void EditorShell::toggleZoom()
{
    if (m_state.minuteZoom) {
        m_state.minuteZoom = false;
        m_state.cursorX = int(rnd(double(m_state.cursorX - kTimeLineMargin) * 60.0)) + kTimeLineMargin;
    } else {
        m_state.minuteZoom = true;
        m_state.cursorX = int(rnd(double(m_state.cursorX - kTimeLineMargin) / 60.0)) + kTimeLineMargin;
    }
    refreshTimeLine();
}

// ---------------------------------------------------------------- playback

void EditorShell::play()
{
    PLAY_Timer.start();
    Play_Button->hide();
    Pause_Button->show();
}

void EditorShell::pause()
{
    PLAY_Timer.stop();
    Play_Button->show();
    Pause_Button->hide();
}

void EditorShell::cursorFromPosition(int64_t positionUs)
{
    positionBarFrom(positionUs);
    if (m_state.PlayDuration > 0) {
        m_state.cursorX = int(positionUs * (TimeLine->width() - 2 * kTimeLineMargin) / m_state.PlayDuration)
                          + kTimeLineMargin;
        m_state.cursorTicks = double(positionUs) / 1000000.0 * 50.0;
    }
    keepCursorVisible();
    refreshTimeLine();
    Label10->setText(workspace::FormatTimeText(std::max<int64_t>(0, positionUs)));
    Label10->adjustSize();
}

void EditorShell::playTick()
{
    if (!m_decoder->isOpen()) {
        pause();
        return;
    }
    bool ok = m_decoder->Decode();
    // At the end the sample starts again from time 0; a few tries only, so a
    // broken file stops the playback instead of spinning.
    for (int attempt = 0; !ok && attempt < 3; ++attempt) {
        if (m_decoder->EndOfFile())
            m_decoder->Seek(0);
        m_decoder->Decode();
        ok = m_decoder->Decode();
    }
    if (!ok || !takePicture()) {
        pause();
        return;
    }
    if (m_state.Dragging)
        return;
    cursorFromPosition(m_decoder->Position());
    renderPreview();
}

void EditorShell::stop()
{
    JD_Button->setLeft(26);
    JD_WIDTH->setGeometry(28, 395, 0, 14);
    PLAY_Timer.stop();
    Play_Button->show();
    Pause_Button->hide();
    if (!m_decoder->isOpen() || !m_decoder->Seek(0) || !m_decoder->Decode() || !takePicture())
        return;
    Timer1.start();
    m_state.cursorX = kTimeLineMargin;
    m_state.cursorTicks = 0;
    ScrollBox1->horizontalScrollBar()->setValue(0);
    refreshTimeLine();
    Label10->setText(workspace::FormatTimeText(std::max<int64_t>(0, m_decoder->Position())));
    Label10->adjustSize();
    renderPreview();
}

void EditorShell::onPositionBarMoved(int left)
{
    JD_WIDTH->setGeometry(28, 395, std::max(0, left - 28), 14);
    if (m_state.PlayDuration <= 0)
        return;
    const int64_t target = rnd(double(m_state.PlayDuration) / kBarSpan) * (left - kBarLeft);
    pauseForDrag();
    if (!decodeAt(target) && !m_decodeErrorShown) {
        m_decodeErrorShown = true;
        showTips(this, QStringLiteral("The video can not be decoded at this time."));
    }
    const int64_t p = m_decoder->Position() >= 0 ? m_decoder->Position() : target;
    cursorFromPosition(p);
    JD_Button->setLeft(left);
    JD_WIDTH->setGeometry(28, 395, std::max(0, left - 28), 14);
    renderPreview();
}

void EditorShell::onPositionBarReleased()
{
    m_state.Dragging = false;
    if (m_state.PausedByDrag) {
        PLAY_Timer.start();
        m_state.PausedByDrag = false;
    } else {
        renderPreview();
    }
}

// -------------------------------------------------------------- layer list

void EditorShell::fillSharedControls(double posX, double posY, int opacity, int64_t rotation, int angle)
{
    posXEdit->setValue(posX);
    posYEdit->setValue(posY);
    Opacity_JD->setLeft(int(rnd(opacity * 160.0 / 255.0)) + kKnobRest);
    Label5->setText(QString::number(rnd(opacity * 100.0 / 255.0)));
    Rotate_JD->setLeft(int(rnd(angle * 160.0 / 360.0)) + kKnobRest);
    Label6->setText(QString::number(angle));
    ROTATE_X->setValue(Label6->text() == QLatin1String("0") || angle == 0
                           ? 1
                           : int(std::clamp<int64_t>(rotation / angle, 1, 10000)));
}

void EditorShell::selectionLoad(TLayer &layer)
{
    const bool was = m_state.updatingControls;
    m_state.updatingControls = true;
    const SharedValues v = sharedValuesOf(layer);
    fillSharedControls(v.PosX, v.PosY, v.Opacity, v.Rotation, v.Angle);
    loadOwnControls(layer);
    m_state.updatingControls = was;
}

void EditorShell::onRowSelected(int row)
{
    if (row < 0)
        return;
    m_state.currentLayer = row;
    if (TLayer *layer = currentEditableLayer())
        selectionLoad(*layer);
    refreshTimeLine();
}

void EditorShell::onRowPressed(int row, int x, int yInRow)
{
    TLayer *layer = m_layers.at(row);
    if (!layer)
        return;
    if (LayerListView::onEye(x, yInRow))
        layer->Visible = layer->Visible ? 0 : 1;
    layer_list->update();
    renderPreview();
}

void EditorShell::insertNewLayer(std::unique_ptr<TLayer> layer)
{
    m_layers.insertTop(std::move(layer));
    m_state.currentLayer = 0;
    layer_list->refresh();
    layer_list->show();
    layer_list->setFocus();
    layer_list->selectRow(0);
    layersChanged();
    refreshTimeLine();
    renderPreview();
}

void EditorShell::deleteLayer()
{
    const int row = m_state.currentLayer;
    if (row < 0 || row >= m_layers.size())
        return;
    m_layers.remove(row);
    int current = row;
    if (current >= m_layers.size())
        current -= 1;
    layer_list->refresh();
    layer_list->selectRow(current);
    m_state.currentLayer = current;
    if (TLayer *layer = m_layers.at(current); !layer || layer->Kind != m_profile.kind)
        m_state.currentLayer = -1;
    if (m_layers.empty())
        layer_list->hide();
    layersChanged();
    refreshTimeLine();
    renderPreview();
}

void EditorShell::moveLayerUp()
{
    const int row = m_state.currentLayer;
    if (row <= 0 || row >= m_layers.size())
        return;
    m_layers.move(row, row - 1);
    layer_list->selectRow(row - 1);
    layersChanged();
    renderPreview();
}

void EditorShell::moveLayerDown()
{
    const int row = m_state.currentLayer;
    if (row < 0 || row >= m_layers.size() - 1)
        return;
    m_layers.move(row, row + 1);
    layer_list->selectRow(row + 1);
    layersChanged();
    renderPreview();
}

// ---------------------------------------------------------------- sliders

void EditorShell::onOpacityMoved(int left)
{
    TLayer *layer = selectedEditableLayer();
    if (!layer)
        return;
    const int opacity = int(std::clamp<int64_t>(rnd((left - kKnobRest) * 1.59375), 0, 255));
    Label5->setText(QString::number(rnd(opacity * 100.0 / 255.0)));
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.Opacity = decltype(keyed.Settings.Opacity)(opacity);
        if (auto *key = currentKey(keyed))
            key->Opacity = decltype(key->Opacity)(opacity);
    });
    renderPreview();
}

void EditorShell::onRotateMoved(int) { applyRotation(); }

void EditorShell::applyRotation()
{
    TLayer *layer = selectedEditableLayer();
    if (!layer)
        return;
    const int left = Rotate_JD->left();
    const int64_t rotation = rnd((left - kKnobRest) * 2.25 * ROTATE_X->value());
    const int angle = int(rnd((left - kKnobRest) * 2.25));
    Label6->setText(QString::number(angle));
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.Rotation = rotation;
        keyed.Settings.Angle = angle;
        if (auto *key = currentKey(keyed)) {
            key->Rotation = rotation;
            key->Angle = angle;
        }
    });
    renderPreview();
}

void EditorShell::onPositionEdited()
{
    if (m_state.updatingControls)
        return;
    TLayer *layer = currentEditableLayer();
    if (!layer)
        return;
    const double x = posXEdit->value(), y = posYEdit->value();
    visitKeyed(*layer, [&](auto &keyed) {
        keyed.Settings.PosX = x;
        keyed.Settings.PosY = y;
        if (m_profile.positionEditsWriteKey)
            if (auto *key = currentKey(keyed)) {
                key->PosX = x;
                key->PosY = y;
            }
    });
    renderPreview();
}

// ------------------------------------------------------------ the display

int EditorShell::pickLayerAt(QPointF p) const
{
    for (int i = 0; i < m_layers.size(); ++i) {
        TLayer *layer = m_layers.at(i);
        if (layer->Kind != m_profile.kind || !layer->Visible)
            continue;
        if (m_state.othersFrozen && i != m_state.currentLayer)
            continue;
        const bool hit = visitKeyed(*layer, [&](auto &keyed) {
            using Rec = typename std::decay_t<decltype(keyed)>::Record;
            if constexpr (hasTile<Rec> && hasBounds<Rec>) {
                if (keyed.Settings.Tile)
                    return false;
                const auto &b = keyed.Settings.Bounds;
                return layers::PointInBox(b.Left, b.Top, b.Right, b.Bottom, std::nearbyint(p.x()),
                                          std::nearbyint(p.y()));
            } else {
                return false;
            }
        });
        if (hit)
            return i;
    }
    return -1;
}

void EditorShell::onDisplayPress(QPointF p)
{
    if (!m_profile.displayMovesLayers)
        return;
    m_state.Dragging = true;
    const int picked = pickLayerAt(p);
    if (picked >= 0) {
        m_state.currentLayer = picked;
        layer_list->selectRow(picked);
    }
    m_state.DragLastX = int(rnd(p.x()));
    m_state.DragLastY = int(rnd(p.y()));
}

void EditorShell::onDisplayMove(QPointF p, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!m_profile.displayMovesLayers)
        return;
    if (buttons == Qt::NoButton) {
        m_moveArrow = pickLayerAt(p) >= 0;
        display->setCursor(m_moveArrow ? Qt::SizeAllCursor : Qt::ArrowCursor);
        return;
    }
    if (!m_state.Dragging || !m_moveArrow || !(buttons & Qt::LeftButton))
        return;
    TLayer *layer = currentEditableLayer();
    if (!layer || m_sample.isNull())
        return;
    const double W = m_sample.width(), H = m_sample.height();
    const int x = int(rnd(p.x())), y = int(rnd(p.y()));
    bool moveX = true, moveY = true;
    if (modifiers & Qt::ShiftModifier) {
        if (!m_state.axisAnchorSet) {
            m_state.axisAnchor = p;
            m_state.axisAnchorSet = true;
        }
        const bool alongX =
            std::abs(p.y() - m_state.axisAnchor.y()) < std::abs(p.x() - m_state.axisAnchor.x());
        moveX = alongX;
        moveY = !alongX;
    }
    visitKeyed(*layer, [&](auto &keyed) {
        auto &s = keyed.Settings;
        const int64_t px = rnd(s.PosX / 100.0 * W), py = rnd(s.PosY / 100.0 * H);
        if (moveX)
            s.PosX = double(x + px - m_state.DragLastX) / W * 100.0;
        if (moveY)
            s.PosY = double(y + py - m_state.DragLastY) / H * 100.0;
        m_state.updatingControls = true;
        posXEdit->setValue(s.PosX);
        posYEdit->setValue(s.PosY);
        m_state.updatingControls = false;
        if (auto *key = currentKey(keyed)) {
            key->PosX = s.PosX;
            key->PosY = s.PosY;
        }
    });
    m_state.DragLastX = x;
    m_state.DragLastY = y;
    renderPreview();
}

void EditorShell::onDisplayRelease()
{
    m_state.Dragging = false;
    m_state.axisAnchorSet = false;
}
