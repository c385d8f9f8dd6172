#pragma once
// The image watermark editor ("Image Watermark"): the editor shell plus the
// current picture with its thumbnail, the picture browser, the size knobs
// with their lock, automatic size, the blend effect, tiling, looping of
// animated pictures, the nine placement presets and the OK button that makes
// a new picture layer on top of the stack. The current picture is
// remembered in the settings ("logo") from one run to the next. Main thread.
#include "editors/EditorShell.h"

#include <QImage>

#include <memory>

class QCheckBox;
class QComboBox;
class PictureBrowser;

namespace layers {
class TImageLayer;
}

class ImageEditorWindow : public EditorShell {
    Q_OBJECT
public:
    static constexpr int kSizeKnobRest = 690; // 100 %
    static constexpr int kSizeKnobBase = 669; // 0 %
    static constexpr int kTileKnobRest = 639;

    ImageEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent = nullptr);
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
    // The OK button: a new picture layer from the current picture.
    void addImageLayer();
    // Placement preset 1..9 (rows top to bottom, columns left to right).
    void placePreset(int preset);
    layers::TImageLayer *selectedImageLayer() const;

    // ---- controls, by their design names ----
    QWidget *PaintBox1 = nullptr;
    QPushButton *PlumeButton10 = nullptr; // browse
    QCheckBox *KEEPLOOP = nullptr;
    QComboBox *Effect_box = nullptr;
    Knob *WIDTH_JD = nullptr, *HEIGHT_JD = nullptr;
    QLabel *Label15 = nullptr, *Label18 = nullptr;
    QToolButton *SIZE_LOCK = nullptr;
    QComboBox *TITLE_box = nullptr;
    Knob *TITLE_JD = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *presets[9] = {}; // PlumeButton1 .. PlumeButton9
    QCheckBox *AutoSizeCheck = nullptr;
    QPushButton *ADD_TEXT_BUTTON = nullptr;

protected:
    void loadOwnControls(layers::TLayer &layer) override;
    void loadOwnKeyControls(layers::TLayer &layer, int keyIndex) override;
    void resetOwnKnobs() override;

private:
    void buildOwnControls();
    void onSizeMoved(Knob *knob, int left);
    void onAutoSize();
    void applyPictureToSelected();
    void paintThumbnail(QWidget *box);

    editors::EditorState &m_stateRef;
    std::unique_ptr<PictureBrowser> m_browser;
    QString m_currentPicturePath;
    QImage m_thumbPicture, m_thumbMask;
    bool m_thumbAnimated = false;
    int m_widthLeft = kSizeKnobRest, m_heightLeft = kSizeKnobRest; // knob places before a move
};
