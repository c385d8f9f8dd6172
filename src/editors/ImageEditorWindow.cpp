/*
 * Builds the picture editor's controls and carries their changes into the selected image layer. An
 * edit finds the layer, writes its Settings and ends in renderPreview; where size or picture
 * changes, the key at the cursor gets the same values. The load methods go the other way, from
 * layer to controls, and need updatingControls set while they run, because some handlers also fire
 * on changes made by code. A picture comes in through browse, loadThumbnail and
 * applyPictureToSelected, and fitAndPlace gives it a size and position, as it does for a new
 * layer. Thumbnail, picture path and preset belong to the window, not to a layer.
 */
#include "editors/TileSpacingKnob.h"
#include "look/Look.h"
#include "editors/ImageEditorWindow.h"
#include "editors/EditorLabel.h"
#include "editors/EditorMessages.h"
#include "editors/Knob.h"
#include "editors/LayerAccess.h"
#include "editors/LayerListView.h"
#include "editors/PictureBrowser.h"
#include "editors/TimeLineController.h"

#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/PictureSource.h"
#include "layers/Rounding.h"
#include "workspace/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QToolButton>

#include <cmath>

using layers::TImageLayer;

namespace {

int64_t rnd(double v) { return layers::roundHalfEven(v); }

// The thumbnail box: paints through the editor, double-click browses.
class ThumbnailBox : public QWidget {
public:
    // Both callbacks are called without a check, so neither may be empty. They capture the editor
    // window, which is also the parent that owns this box.
    ThumbnailBox(std::function<void(QWidget *)> paint, std::function<void()> browse, QWidget *parent)
        : QWidget(parent), m_paint(std::move(paint)), m_browse(std::move(browse))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { m_paint(this); }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_browse();
    }

private:
    std::function<void(QWidget *)> m_paint;
    std::function<void()> m_browse;
};

// The place in this array is both the combo index and the value stored in Settings.Effect, so
// reordering it would change what existing layers mean. loadOwnControls clamps to 0..8 and has to
// follow any change in the number of entries.
const char *const kEffects[] = {"Normal",  "Linear Dodge", "Linear Burn", "Multiply",  "Screen",
                                "Lighten", "Darken",       "Exclusion",   "Difference"};

} // namespace

const QImage &ImageEditorWindow::defaultPicture()
{
    static const QImage picture = [] {
        // A seal of our own: a blue ring with a white star, over white.
        QImage image(128, 128, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(20, 60, 140), 8));
        p.setBrush(QColor(40, 100, 200));
        p.drawEllipse(QPointF(64, 64), 58, 58);
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners 36 degrees apart, alternating between radius 42 and 18. y grows
            // downwards, so -90 degrees points up: i = 0 gives (64, 24), the top tip.
            const double a = (-90 + i * 36) * 3.14159265358979 / 180, r = i % 2 ? 18 : 42;
            star << QPointF(64 + r * std::cos(a), 66 + r * std::sin(a));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(star);
        return image;
    }();
    return picture;
}

const QImage &ImageEditorWindow::defaultMask()
{
    static const QImage mask = [] {
        QImage image(128, 128, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Matches the outer edge of the ring in defaultPicture: radius 58 plus half of the 8-pixel
        // pen is 62.
        p.drawEllipse(QPointF(64, 64), 62, 62);
        return image;
    }();
    return mask;
}

ImageEditorWindow::ImageEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent)
    : EditorShell(editors::imageEditorProfile(), layers, state, parent), m_stateRef(state)
{
    m_thumbPicture = defaultPicture();
    m_thumbMask = defaultMask();
    // Must come before loadThumbnail, which repaints m_thumbnailBox. If the saved path is empty,
    // missing or unreadable, the default picture set above stays in the box.
    buildOwnControls();
    workspace::Settings settings;
    m_currentPicturePath = settings.readString(QString::fromLatin1(workspace::keys::logo), QString());
    if (!m_currentPicturePath.isEmpty() && QFileInfo::exists(m_currentPicturePath))
        loadThumbnail(m_currentPicturePath);
    m_keepLoopingCheck->setEnabled(m_thumbAnimated);
}

ImageEditorWindow::~ImageEditorWindow() = default;

void ImageEditorWindow::buildOwnControls()
{
    m_thumbnailBox =
        new ThumbnailBox([this](QWidget *box) { paintThumbnail(box); }, [this] { browse(); }, this);
    m_thumbnailBox->setObjectName(QStringLiteral("PaintBox1"));
    m_thumbnailBox->setGeometry(497, 57, 120, 120);

    m_browseButton = new QPushButton(QStringLiteral("Browse..."), this);
    m_browseButton->setObjectName(QStringLiteral("PlumeButton10"));
    m_browseButton->setGeometry(618, 57, 88, 26);
    connect(m_browseButton, &QPushButton::clicked, this, &ImageEditorWindow::browse);

    m_keepLoopingCheck = new QCheckBox(QStringLiteral("Keep looping."), this);
    m_keepLoopingCheck->setObjectName(QStringLiteral("KEEPLOOP"));
    m_keepLoopingCheck->move(631, 97);
    m_keepLoopingCheck->setChecked(true);
    connect(m_keepLoopingCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (m_stateRef.updatingControls)
            return;
        if (auto *layer = static_cast<TImageLayer *>(currentEditableLayer())) {
            layer->Loop = on ? 1 : 0;
            renderPreview();
        }
    });

    m_effectBox = new QComboBox(this);
    m_effectBox->setObjectName(QStringLiteral("Effect_box"));
    for (const char *e : kEffects)
        m_effectBox->addItem(QString::fromLatin1(e));
    m_effectBox->setGeometry(743, 55, 146, 22);
    editors::describeControl(m_effectBox, QStringLiteral("Blend mode"));
    connect(m_effectBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // currentIndexChanged also fires when code sets the index, unlike the clicked signal of
        // the check boxes. Without this test, loading a layer into the controls would write to the
        // layer and render again.
        if (m_stateRef.updatingControls)
            return;
        if (TImageLayer *layer = selectedImageLayer()) {
            layer->Settings.Effect = index;
            renderPreview();
        }
    });

    auto label = [this](const QString &text, int x, int y) {
        auto *l = new QLabel(text, this);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    // Each row: its letter, then the value with its unit right against the
    // knob's track ("200 %" needs more room than the figure alone had).
    label(QStringLiteral("Size"), 628, 120);
    label(QStringLiteral("W:"), 620, 137);
    m_widthLabel = label(sizeText(100), 634, 137);
    m_widthLabel->setObjectName(QStringLiteral("Label15"));
    label(QStringLiteral("H:"), 620, 161);
    m_heightLabel = label(sizeText(100), 634, 161);
    m_heightLabel->setObjectName(QStringLiteral("Label18"));
    for (QLabel *value : {m_widthLabel, m_heightLabel}) {
        // A fixed width keeps the right edge still while the text changes: 634 + 33 = 667, just
        // short of 668, where the knob's travel begins.
        value->setFixedWidth(33);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_widthKnob = new Knob(QSize(13, 13), 668, 712, this);
    m_widthKnob->setObjectName(QStringLiteral("WIDTH_JD"));
    m_widthKnob->move(kSizeKnobRest, 137);
    m_heightKnob = new Knob(QSize(13, 13), 668, 712, this);
    m_heightKnob->setObjectName(QStringLiteral("HEIGHT_JD"));
    m_heightKnob->move(kSizeKnobRest, 163);
    m_widthKnob->setLabel(QStringLiteral("Width"));
    m_heightKnob->setLabel(QStringLiteral("Height"));
    for (Knob *k : {m_widthKnob, m_heightKnob}) {
        k->setTrackVisible(true);
        k->setMoveAllowed([this] { return m_layerList->rowCount() > 0; });
        connect(k, &Knob::pressed, this, [this] {
            m_stateRef.Dragging = true;
            // Both positions are noted whichever knob is pressed, since onSizeMoved measures its
            // first step from them and may move either knob.
            m_widthLeft = m_widthKnob->left();
            m_heightLeft = m_heightKnob->left();
        });
        connect(k, &Knob::released, this, [this] { m_stateRef.Dragging = false; });
        connect(k, &Knob::moved, this, [this, k](int left) { onSizeMoved(k, left); });
    }
    m_sizeLockButton = new QToolButton(this);
    m_sizeLockButton->setObjectName(QStringLiteral("SIZE_LOCK"));
    m_sizeLockButton->setGeometry(712, 147, 15, 16);
    m_sizeLockButton->setCheckable(true);
    m_sizeLockButton->setChecked(true);
    m_sizeLockButton->setText(QStringLiteral("\u221e"));
    editors::describeControl(m_sizeLockButton, QStringLiteral("Keep the aspect"));

    label(QStringLiteral("Tile:"), 497, 276);
    m_tileBox = new QComboBox(this);
    m_tileBox->setObjectName(QStringLiteral("TITLE_box"));
    m_tileBox->addItems({QStringLiteral("General"), QStringLiteral("Tile")});
    editors::describeControl(m_tileBox, QStringLiteral("Tiling: one picture or tiles over the frame"));
    m_tileBox->setGeometry(520, 273, 80, 22);
    connect(m_tileBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_stateRef.updatingControls)
            return;
        if (TImageLayer *layer = selectedImageLayer()) {
            layer->Settings.Tile = index == 1;
            renderPreview();
        }
    });
    m_tileSpacing = new TileSpacingKnob(this, 277, 640, 290, m_stateRef,
                                        [this] { return m_layerList->rowCount() > 0; });
    connect(m_tileSpacing, &TileSpacingKnob::spacingChanged, this, [this](int spacing) {
        if (TImageLayer *layer = selectedImageLayer()) {
            layer->Settings.TileSpacing = spacing;
            renderPreview();
        }
    });

    // "X:=" and "Y:=" beside the position edits are the shell's.
    const int xs[] = {654, 678, 702}, ys[] = {309, 333, 357};
    for (int i = 0; i < 9; ++i) {
        // Buttons are numbered 1 to 9 row by row from the top left, the numbering presetPosition
        // takes apart again. For i = 5 the button sits at (702, 333), right column and middle row,
        // and stands for preset 6.
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("PlumeButton%1").arg(i + 1));
        b->setGeometry(xs[i % 3], ys[i / 3], 14, 14);
        b->setFocusPolicy(Qt::TabFocus);
        editors::describeControl(b, editors::placementName(i + 1));
        connect(b, &QPushButton::clicked, this, [this, i] { placePreset(i + 1); });
        m_presetButtons[i] = b;
    }

    m_autoSizeCheck = new QCheckBox(QStringLiteral("Auto image size to adapt each videos."), this);
    m_autoSizeCheck->setObjectName(QStringLiteral("AutoSizeCheck"));
    m_autoSizeCheck->move(505, 383);
    connect(m_autoSizeCheck, &QCheckBox::clicked, this, &ImageEditorWindow::onAutoSize);

    m_okButton = new QPushButton(QStringLiteral("Add layer"), this);
    look::setPrimary(m_okButton);
    m_okButton->setObjectName(QStringLiteral("ADD_TEXT_BUTTON"));
    m_okButton->setGeometry(647, 409, 64, 29);
    connect(m_okButton, &QPushButton::clicked, this, &ImageEditorWindow::addImageLayer);
    buildPlacementControls();
}

PictureBrowser &ImageEditorWindow::pictureBrowser()
{
    // Made on first use and then kept, so later calls get the same browser object back.
    if (!m_browser)
        m_browser = std::make_unique<PictureBrowser>(this);
    return *m_browser;
}

TImageLayer *ImageEditorWindow::selectedImageLayer() const
{
    // The cast is unchecked: it relies on the selection in this editor being an image layer or
    // null.
    return static_cast<TImageLayer *>(selectedEditableLayer());
}

void ImageEditorWindow::resetOwnKnobs()
{
    m_widthKnob->setLeft(kSizeKnobRest);
    m_heightKnob->setLeft(kSizeKnobRest);
    m_widthLabel->setText(sizeText(100));
    m_heightLabel->setText(sizeText(100));
    m_tileSpacing->reset();
}

// Nothing changes on failure: the thumbnail, the animation flag and the saved path are replaced
// only after the first frame has loaded with a usable width. The reason is handed out only if the
// caller gave a place for it.
bool ImageEditorWindow::loadThumbnail(const QString &path, QString *reason)
{
    layers::PictureFrame frame;
    QString why;
    if (layers::PictureSource::loadFrame(path, 0, &frame, &why) != layers::PictureSource::Result::Ok
        || frame.picture.width() <= 0) {
        if (reason)
            *reason = why;
        return false;
    }
    m_thumbPicture = frame.picture;
    m_thumbMask = frame.mask;
    m_thumbAnimated = frame.frameCount >= 2;
    m_thumbnailBox->update();
    // Saved only for a picture that could be read; the constructor loads this path again for the
    // next window.
    workspace::Settings().writeString(QString::fromLatin1(workspace::keys::logo), path);
    return true;
}

void ImageEditorWindow::paintThumbnail(QWidget *box)
{
    if (m_thumbPicture.width() <= 0 || m_thumbPicture.height() <= 0)
        return;
    QPainter p(box);
    p.fillRect(box->rect(), Qt::white);
    const double bw = box->width(), bh = box->height();
    const double pw = m_thumbPicture.width(), ph = m_thumbPicture.height();
    // Tries the full height first and falls back to the full width. In a 120x120 box a 400x200
    // picture would be 240 wide, so it becomes 120x60 and starts 30 from the top.
    double h = bh, w = pw * bh / ph;
    if (w > bw) {
        w = bw;
        h = ph * bw / pw;
    }
    if (h > bh) {
        h = bh;
        w = pw * bh / ph;
    }
    const int left = w < bw ? int(rnd(bw - w)) / 2 : 0;
    const int top = h < bh ? int(rnd(bh - h)) / 2 : 0;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(left, top, int(rnd(w)), int(rnd(h))), m_thumbPicture);
}

void ImageEditorWindow::browse()
{
    // The sample holds still while the browser is over it. Nothing below
    // waits for the browser's events: the picture is read here and now.
    const bool wasPlaying = timeLine().playing();
    if (wasPlaying)
        timeLine().holdPlayback();
    PictureBrowser &browser = pictureBrowser();
    browser.setCurrentPicturePath(m_currentPicturePath);
    browser.exec();
    m_currentPicturePath = browser.currentPicturePath();
    // Resumed before the returns below, otherwise an empty path or an unreadable picture would
    // leave the sample held. A sample that was not playing before is not started.
    if (wasPlaying)
        timeLine().resumePlayback();
    if (m_currentPicturePath.isEmpty())
        return;
    QString reason;
    if (!loadThumbnail(m_currentPicturePath, &reason)) {
        editors::showTips(this, QStringLiteral("%1 cannot be used as a watermark: %2")
                                    .arg(QFileInfo(m_currentPicturePath).fileName(), reason));
        return;
    }
    m_keepLoopingCheck->setEnabled(m_thumbAnimated);
    applyPictureToSelected();
}

void ImageEditorWindow::applyPictureToSelected()
{
    if (m_stateRef.updatingControls || !currentEditableLayer())
        return;
    TImageLayer *layer = selectedImageLayer();
    if (!layer)
        return;
    const QString previous = layer->FileName;
    layer->FileName = m_currentPicturePath;
    if (!layer->LoadFrame(0)) {
        // The reason is copied and the old file name put back before the message is shown, so the
        // layer does not keep the name of a file it could not load.
        const QString reason = layer->loadError();
        layer->FileName = previous;
        editors::showTips(this, QStringLiteral("%1 cannot be used as a watermark: %2")
                                    .arg(QFileInfo(m_currentPicturePath).fileName(), reason));
        return;
    }
    // A new picture arrives fitted and placed, in the key at the cursor when
    // the layer has keys.
    keyAtCursorForEdit(*layer);
    auto &s = layer->Settings;
    fitAndPlace(s, layer->Picture.size());
    // fitAndPlace changes only the settings, so the same size and position are copied into the
    // key. The key is looked up after keyAtCursorForEdit, which may have just made it; a layer
    // without keys gives null here.
    if (auto *key = editors::currentKey(*layer)) {
        key->Width = s.Width;
        key->Height = s.Height;
        key->PosX = s.PosX;
        key->PosY = s.PosY;
    }
    s.AutoSize = m_autoSizeCheck->isChecked();
    // Needs the DrawWidth that fitAndPlace has just set: 480 drawn on a 1920-wide frame gives
    // 0.25. Without a decoded frame the old ratio stays.
    if (decodedFrame().width() > 0)
        s.WidthRatio = double(s.DrawWidth) / decodedFrame().width();
    selectionLoad(*layer);
    renderPreview();
    m_layerList->update();
}

int ImageEditorWindow::fittingPercent(QSize picture, int frameWidth)
{
    if (picture.width() <= 0 || frameWidth <= 0)
        return 100;
    // Below 100 % the drawn width is percent x width / 100, rounded: the
    // largest whole percent that stays within a quarter of the frame.
    const int percent = int(std::floor(100.0 * (frameWidth / 4.0) / picture.width()));
    // On a 1920-wide frame the quarter is 480: a picture 1000 wide gets 48, one 300 wide would get
    // 160 and is held at 100, so small pictures are not enlarged. The lower limit keeps a huge
    // picture from getting 0 %. Height plays no part.
    return std::clamp(percent, 1, 100);
}

// Gives the top left corner of the drawn picture in percent of the frame. The frame must not be
// empty, since its sides are divisors; both callers in this file check that first.
QPointF ImageEditorWindow::presetPosition(int preset, QSize frame, QSize drawn)
{
    const double W = frame.width(), H = frame.height(), DW = drawn.width(), DH = drawn.height();
    const int column = (preset - 1) % 3, row = (preset - 1) / 3;
    // Results are whole percents. For a 480x270 picture on a 1920x1080 frame, preset 6 is column
    // 2, row 1: x = 1440 / 1920 = 75, and y = 405 / 1080 = 37.5, rounded to 38. The left column
    // and the top row use a fixed 5 instead.
    const double x = column == 0   ? 5.0
                     : column == 1 ? double(rnd((W - DW) / 2.0 / W * 100.0))
                                   : double(rnd((W - DW) / W * 100.0));
    const double y = row == 0   ? 5.0
                     : row == 1 ? double(rnd((H / 2.0 - DH / 2.0) / H * 100.0))
                                : double(rnd((H - DH) / H * 100.0));
    return {x, y};
}

void ImageEditorWindow::fitAndPlace(layers::TMyIMAGE_LAYER &s, QSize picture) const
{
    const QImage &frame = decodedFrame();
    // With no frame to measure against, only the drawn size is set, to the picture's own.
    // Percentages and position keep the values the caller gave them.
    if (frame.width() <= 0 || frame.height() <= 0 || picture.isEmpty()) {
        s.DrawWidth = picture.width();
        s.DrawHeight = picture.height();
        return;
    }
    s.Width = s.Height = fittingPercent(picture, frame.width());
    // The drawn size is worked out here because presetPosition needs it before anything has been
    // rendered. At least 1 pixel: 30 high at 1 % is 0.3, which would round to 0.
    s.DrawWidth = std::max(1, int(rnd(s.Width / 100.0 * picture.width())));
    s.DrawHeight = std::max(1, int(rnd(s.Height / 100.0 * picture.height())));
    const QPointF at = presetPosition(m_placementPreset, frame.size(), QSize(s.DrawWidth, s.DrawHeight));
    s.PosX = at.x();
    s.PosY = at.y();
}

// Expects an image layer and does not check it, unlike the two size loaders below. It sets combo
// indexes, which fire their handlers, so the caller must have updatingControls set.
void ImageEditorWindow::loadOwnControls(layers::TLayer &layer)
{
    auto &image = static_cast<TImageLayer &>(layer);
    const auto &s = image.Settings;
    m_thumbPicture = image.Picture;
    m_thumbMask = image.Mask;
    m_thumbnailBox->update();
    // 21 pixels of travel stand for 100 %, so a knob is coarser than the stored value. 60 % is
    // 12.6, shown at base + 13, which would read back as 62; the label therefore takes its text
    // from the settings, not from the knob.
    m_widthKnob->setLeft(int(rnd(s.Width * 0.21)) + kSizeKnobBase);
    m_widthLabel->setText(sizeText(s.Width));
    m_heightKnob->setLeft(int(rnd(s.Height * 0.21)) + kSizeKnobBase);
    m_heightLabel->setText(sizeText(s.Height));
    m_tileSpacing->show(s.TileSpacing);
    m_tileBox->setCurrentIndex(s.Tile ? 1 : 0);
    m_autoSizeCheck->setChecked(s.AutoSize);
    m_heightKnob->setEnabled(!s.AutoSize);
    // Keeps a stored value outside the list from leaving the box with no entry chosen.
    m_effectBox->setCurrentIndex(std::clamp(int(s.Effect), 0, 8));
    m_keepLoopingCheck->setChecked(image.Loop);
    // Reads the selected layer, not the one passed in, so the selection must already point to this
    // layer.
    loadPlacementControls();
}

// Shows the size held in one key and leaves the other controls alone. A layer of another kind or
// an index outside the key list, such as -1 for none, changes nothing.
void ImageEditorWindow::loadOwnKeyControls(layers::TLayer &layer, int keyIndex)
{
    if (layer.Kind != layers::TLayer::KindImage)
        return;
    auto &image = static_cast<TImageLayer &>(layer);
    if (keyIndex < 0 || keyIndex >= int(image.Keys.size()))
        return;
    const auto &key = *image.Keys[size_t(keyIndex)];
    m_widthKnob->setLeft(int(rnd(key.Width * 0.21)) + kSizeKnobBase);
    m_widthLabel->setText(sizeText(key.Width));
    m_heightKnob->setLeft(int(rnd(key.Height * 0.21)) + kSizeKnobBase);
    m_heightLabel->setText(sizeText(key.Height));
}

// The counterpart of loadOwnKeyControls that takes the size from the layer's settings instead of
// from a key. Only the size knobs and their labels follow.
void ImageEditorWindow::loadOwnAnimatedControls(layers::TLayer &layer)
{
    if (layer.Kind != layers::TLayer::KindImage)
        return;
    const auto &s = static_cast<TImageLayer &>(layer).Settings;
    m_widthKnob->setLeft(int(rnd(s.Width * 0.21)) + kSizeKnobBase);
    m_widthLabel->setText(sizeText(s.Width));
    m_heightKnob->setLeft(int(rnd(s.Height * 0.21)) + kSizeKnobBase);
    m_heightLabel->setText(sizeText(s.Height));
}

void ImageEditorWindow::onSizeMoved(Knob *knob, int left)
{
    const bool width = knob == m_widthKnob;
    // The step since the last move, not since the press, because both positions are noted again
    // below after every move.
    const int delta = left - (width ? m_widthLeft : m_heightLeft);
    if (m_sizeLockButton->isChecked() && delta != 0) {
        Knob *other = width ? m_heightKnob : m_widthKnob;
        const int otherLeft = other->left() + delta;
        // A linked knob that would reach either end of its travel, or that is disabled because the
        // height is automatic, stays where it is while the dragged one goes on.
        if (otherLeft > 668 && otherLeft < 712 && other->isEnabled())
            other->setLeft(otherLeft);
    }
    m_widthLeft = m_widthKnob->left();
    m_heightLeft = m_heightKnob->left();
    TImageLayer *layer = selectedImageLayer();
    if (!layer)
        return;
    keyAtCursorForEdit(*layer);
    auto &s = layer->Settings;
    // Fetched after keyAtCursorForEdit, so a key made for this edit is found. Null means the layer
    // has no current key and only the settings are written.
    auto *key = editors::currentKey(*layer);
    // The reverse of the placing in loadOwnControls: base + 26 gives 123.8, stored as 124. One
    // pixel is therefore worth nearly 5 percentage points.
    auto value = [](Knob *k) { return int(rnd((k->left() - kSizeKnobBase) * 100.0 / 21.0)); };
    // With the lock on, both sizes are read back from the knobs, even if the other knob could not
    // move. With it off, only the dragged side is written, so the other keeps its exact stored
    // percentage.
    if (width || m_sizeLockButton->isChecked()) {
        s.Width = value(m_widthKnob);
        m_widthLabel->setText(sizeText(s.Width));
        if (key)
            key->Width = s.Width;
    }
    if (!width || m_sizeLockButton->isChecked()) {
        s.Height = value(m_heightKnob);
        m_heightLabel->setText(sizeText(s.Height));
        if (key)
            key->Height = s.Height;
    }
    // Drawn at once, within this move: the next move of the knob waits in
    // the queue until this one is done.
    if (m_autoSizeCheck->isChecked()) {
        // Recomputes the ratio from the new size, then renders.
        renderPreview();
        // onAutoSize divides DrawWidth by the frame width, and this method does not set DrawWidth
        // itself, so the render above has to come first.
        onAutoSize();
    } else {
        renderPreview();
    }
}

// Takes its state from the check box, so code that calls it directly, as onFitChosen does, must
// set the box first. The height knob follows the box even when there is no layer to write to.
void ImageEditorWindow::onAutoSize()
{
    if (m_stateRef.updatingControls)
        return;
    m_heightKnob->setEnabled(!m_autoSizeCheck->isChecked());
    auto *layer = static_cast<TImageLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    s.AutoSize = m_autoSizeCheck->isChecked();
    // Stored whether the box is ticked or not. A frame without width would be a division by zero,
    // so the previous ratio is kept then.
    if (decodedFrame().width() > 0)
        s.WidthRatio = double(s.DrawWidth) / decodedFrame().width();
    renderPreview();
}

void ImageEditorWindow::placePreset(int preset)
{
    if (m_stateRef.updatingControls || preset < 1 || preset > 9)
        return;
    // An anchored layer is handled completely there, and the preset for later pictures stays as it
    // was.
    if (anchorPreset(preset))
        return;
    // Stored before the layer and the frame are checked, so a choice made with no layer still
    // counts when fitAndPlace next runs.
    m_placementPreset = preset; // where the next picture arrives
    auto *layer = static_cast<TImageLayer *>(currentEditableLayer());
    const QImage &frame = decodedFrame();
    if (!layer || frame.width() <= 0 || frame.height() <= 0)
        return;
    const auto &s = layer->Settings;
    const QPointF at = presetPosition(preset, frame.size(), QSize(s.DrawWidth, s.DrawHeight));
    // The layer is not written here: the new position reaches it through the change handlers of
    // the edits. That is why updatingControls stays off, the opposite of onAnchorChosen, where the
    // settings already hold the position.
    m_posXEdit->setValue(at.x());
    m_posYEdit->setValue(at.y());
    renderPreview();
}

void ImageEditorWindow::addImageLayer()
{
    auto layer = std::make_unique<TImageLayer>(defaultPicture(), m_currentPicturePath, defaultMask());
    auto &s = layer->Settings;
    QRandomGenerator *random = QRandomGenerator::global();
    // Resets everything first, so the values below and the fit further down must follow it or they
    // would be lost.
    s = layers::TMyIMAGE_LAYER{};
    // Somewhere from 40 to 59 percent on each axis. It lasts only when there is no decoded frame;
    // otherwise fitAndPlace replaces it, along with the 100 % size.
    s.PosX = random->bounded(20) + 40;
    s.PosY = random->bounded(20) + 40;
    s.Width = s.Height = 100;
    s.Opacity = 255;
    s.Rotation = 0;
    s.Angle = 0;
    s.Effect = 0;
    s.Tile = 0;
    s.TileSpacing = 0;
    s.AutoSize = 0;
    s.WidthRatio = s.HeightRatio = 0;
    s.DrawWidth = s.DrawHeight = 0;
    s.KeyTime = 0;
    s.KeyIndex = -1;
    // At most a quarter of the frame wide, where the placement preset says.
    fitAndPlace(s, layer->Picture.size());
    layer->Loop = 1;
    // Ownership passes on here, so neither layer nor the reference s may be used after this call;
    // all settings have to be complete before it.
    insertNewLayer(std::move(layer));
}
