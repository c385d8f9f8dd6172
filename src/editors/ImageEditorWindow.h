#pragma once
// The image watermark editor ("Image Watermark"): the editor shell plus the
// current picture with its thumbnail, the picture browser, the size knobs
// with their lock, automatic size, the blend effect, tiling, looping of
// animated pictures, the nine placement presets and the "Add layer" button
// that makes a new picture layer on top of the stack. The current picture is
// remembered in the settings ("logo") from one run to the next. A picture
// arriving in a layer (a new layer, or one chosen in the browser for the
// selected layer) is drawn at most a quarter of the frame wide and placed
// where the last chosen placement preset says (the centre until one is
// chosen). Main thread.
#include "editors/EditorShell.h"

#include <QImage>
#include <QPointF>
#include <QSize>

#include <memory>

class QCheckBox;
class QComboBox;
class TileSpacingKnob;
class PictureBrowser;

namespace editors {
class AnchorControls;
class FitControls;
class PlacementButton;
} // namespace editors
namespace layers {
class TImageLayer;
struct TMyIMAGE_LAYER;
} // namespace layers

class ImageEditorWindow : public EditorShell {
    Q_OBJECT
public:
    static constexpr int kSizeKnobRest = 690; // 100 %
    static constexpr int kSizeKnobBase = 669; // 0 %

    ImageEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent = nullptr);
    // The text beside a size knob: "82 %".
    static QString sizeText(int percent) { return QStringLiteral("%1 %").arg(percent); }
    ~ImageEditorWindow() override;

    // The built-in picture and its mask (a new layer's picture when no file
    // is chosen or the chosen one cannot be read).
    static const QImage &defaultPicture();
    static const QImage &defaultMask();

    QString currentPicturePath() const { return m_currentPicturePath; }
    const QImage &thumbPicture() const { return m_thumbPicture; }
    bool thumbAnimated() const { return m_thumbAnimated; }
    PictureBrowser &pictureBrowser();

    // Loads `path` into the thumbnail; on failure the thumbnail stays and
    // `reason` (optional) says why.
    bool loadThumbnail(const QString &path, QString *reason = nullptr);
    // The browse command: the browser, then its picture into the thumbnail
    // and the selected picture layer.
    void browse();
    // The "Add layer" button: a new picture layer from the current picture.
    void addImageLayer();
    // Placement preset 1..9 (rows top to bottom, columns left to right);
    // also the place of the next picture that arrives.
    void placePreset(int preset);
    int placementPreset() const { return m_placementPreset; }
    // The size percent (1..100) that draws `picture` at most a quarter of
    // `frameWidth` wide; 100 when it is narrower already.
    static int fittingPercent(QSize picture, int frameWidth);
    // PosX, PosY in percent for preset 1..9 of a picture drawn `drawn` big.
    static QPointF presetPosition(int preset, QSize frame, QSize drawn);
    layers::TImageLayer *selectedImageLayer() const;

protected:
    void loadOwnControls(layers::TLayer &layer) override;
    void loadOwnKeyControls(layers::TLayer &layer, int keyIndex) override;
    void loadOwnAnimatedControls(layers::TLayer &layer) override;
    void resetOwnKnobs() override;

private:
    void buildOwnControls();
    // Anchor and fit (ImageEditorPlacement.cpp).
    void buildPlacementControls();
    void loadPlacementControls();
    void onAnchorChosen();
    void onFitChosen();
    // A preset on an anchored layer anchors it there; false when not anchored.
    bool anchorPreset(int preset);
    void onSizeMoved(Knob *knob, int left);
    void onAutoSize();
    void applyPictureToSelected();
    // Size and place of a picture of `picture` size arriving in a layer.
    void fitAndPlace(layers::TMyIMAGE_LAYER &s, QSize picture) const;
    void paintThumbnail(QWidget *box);

    editors::EditorState &m_stateRef;
    std::unique_ptr<PictureBrowser> m_browser;
    QString m_currentPicturePath;
    QImage m_thumbPicture, m_thumbMask;
    bool m_thumbAnimated = false;
    int m_placementPreset = 5; // the centre until a preset is chosen
    int m_widthLeft = kSizeKnobRest, m_heightLeft = kSizeKnobRest; // knob places before a move

    // Controls; the comments give their objectName where it is not plain.
    QWidget *m_thumbnailBox = nullptr;                        // "PaintBox1"
    QPushButton *m_browseButton = nullptr;                    // "PlumeButton10"
    QCheckBox *m_keepLoopingCheck = nullptr;                  // "KEEPLOOP"
    QComboBox *m_effectBox = nullptr;                         // "Effect_box": the blend effect
    Knob *m_widthKnob = nullptr, *m_heightKnob = nullptr;     // "WIDTH_JD", "HEIGHT_JD"
    QLabel *m_widthLabel = nullptr, *m_heightLabel = nullptr; // "Label15", "Label18": per cent
    QToolButton *m_sizeLockButton = nullptr;                  // "SIZE_LOCK": keep the aspect
    QComboBox *m_tileBox = nullptr;                           // "TITLE_box"
    TileSpacingKnob *m_tileSpacing = nullptr;                 // "TITLE_JD" and "Label9"
    QPushButton *m_presetButtons[9] = {};                     // "PlumeButton1" .. "PlumeButton9"
    QCheckBox *m_autoSizeCheck = nullptr;                     // "AutoSizeCheck"
    QPushButton *m_okButton = nullptr;                        // "ADD_TEXT_BUTTON": "Add layer"
    editors::AnchorControls *m_anchorControls = nullptr;      // "AnchorBox", "MarginBox"
    editors::FitControls *m_fitControls = nullptr;
    editors::PlacementButton *m_placementButton = nullptr; // "PlacementButton": opens the two above            // "FitBox", "FitPercentBox"
};
