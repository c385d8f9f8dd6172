#pragma once
// The text style dialog ("Font") of the text editor: face, size, bold,
// italic, line and character spacing, alignment, glyph scale, colour,
// shadow, outline and text along an arc, and three buttons that append a
// symbol to the editor's text. Every change is written at once into the text
// layer selected in the editor and the editor's preview is redrawn. The
// dialog takes a snapshot of its controls and of the text when it is shown;
// its Cancel button ("PlumeButton1") puts all of it back into the layer.
// Main thread.
#include "layers/Layer.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class ColorSwatch;

namespace layers {
class TTextLayer;
}

// What the dialog needs from its editor.
class TextStyleHost {
public:
    virtual ~TextStyleHost() = default;
    // The text layer selected in the editor's layer list, or null.
    virtual layers::TTextLayer *styleTarget() = 0;
    virtual bool updatingControls() const = 0;
    virtual void setUpdatingControls(bool on) = 0;
    // A setting changed: redraw. `sizeOrSpacing`: face, size, spacing, scale
    // or shadow distance changed, so automatic size must re-base its ratios.
    virtual void styleChanged(bool sizeOrSpacing) = 0;
    virtual QPlainTextEdit *textMemo() = 0;
};

class TextStyleDialog : public QDialog {
    Q_OBJECT
public:
    explicit TextStyleDialog(TextStyleHost &host, QWidget *parent = nullptr);

    // Fills the controls from a layer's settings (the caller sets the
    // updating flag).
    void loadFrom(const layers::TMyTEXT_LAYER &s);
    // FontSize from the size box: the text as a whole number, else `fallback`.
    int fontSizeValue(int fallback) const;

    // Takes the snapshot (done when the dialog is shown).
    void takeSnapshot();
    // Puts the snapshot back into the controls, the text and the layer, then
    // closes: Cancel and Escape.
    void revert();

    // The editor the dialog opens beside, and its preview, which the dialog
    // never covers where the screen leaves room.
    void setPlace(QWidget *editor, QWidget *preview);

    // Used while no text layer is selected, the dialog's values become the
    // style of the next new text layer: whether they are waiting for it.
    bool stylePending() const { return m_pending; }
    // Writes the waiting style into a new layer's settings and stops waiting;
    // false (and nothing written) when none waits.
    bool takePendingStyle(layers::TMyTEXT_LAYER &s);

    // What the controls show, for a new text layer.
    QString face() const;
    QColor textColour() const;
    int lineSpacing() const;
    QColor outlineFillColour() const;
    // Shadow (on, colour, distance) and outline (on, width, fill, fill
    // colour) as the controls show them, into `s`.
    void writeShadowAndOutline(layers::TMyTEXT_LAYER &s) const;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void connectControls();
    // Runs `write` on the selected text layer when the guards allow it, then redraws.
    void change(const std::function<void(layers::TMyTEXT_LAYER &)> &write, bool sizeOrSpacing = false);
    void writeAll(layers::TMyTEXT_LAYER &s);
    void appendSymbol(const QString &symbol);
    void selectFace(const QString &face);
    void placeBeside();

    struct Snapshot {
        QStringList lines;
        QString face, sizeText;
        bool bold = false, italic = false, left = true, centre = false, right = false;
        QColor colour, shadowColour, fillColour;
        int lineSpacing = 0, charSpacing = 0, scaleW = 100, scaleH = 100, shadowDistance = 2;
        int strokeWidth = 1, radiusX = 100, radiusY = 100, start = 0, end = 359;
        bool shadow = false, stroke = false, strokeFill = false, circle = false;
        bool valid = false;
    };

    TextStyleHost &m_host;
    Snapshot m_snapshot;
    QPointer<QWidget> m_editor, m_preview;
    bool m_pending = false, m_pendingAtShow = false;
    QLabel *m_nextLayerNote = nullptr; // "Label_next": shown while no text layer is selected

    // Controls; the comments give their objectName.
    QComboBox *m_faceBox = nullptr;                                   // "font_list1"
    QComboBox *m_sizeBox = nullptr;                                   // "fontsizeBox"
    QToolButton *m_boldButton = nullptr;                              // "checkbox16"
    QToolButton *m_italicButton = nullptr;                            // "CheckBox9"
    QToolButton *m_alignLeftButton = nullptr;                         // "SpeedButton5"
    QToolButton *m_alignCentreButton = nullptr;                       // "SpeedButton6"
    QToolButton *m_alignRightButton = nullptr;                        // "SpeedButton7"
    ColorSwatch *m_colourSwatch = nullptr;                            // "Shape12": the text colour
    ColorSwatch *m_shadowColourSwatch = nullptr;                      // "Shape43"
    ColorSwatch *m_outlineFillSwatch = nullptr;                       // "Shape1"
    QSpinBox *m_lineSpacingBox = nullptr;                             // "LabeledEdit1"
    QSpinBox *m_charSpacingBox = nullptr;                             // "bsSkinSpinEdit1"
    QSpinBox *m_scaleWidthBox = nullptr, *m_scaleHeightBox = nullptr; // "Scale_w", "Scale_h"
    QCheckBox *m_shadowCheck = nullptr;                               // "CheckBox14"
    QSpinBox *m_shadowDistanceBox = nullptr;                          // "edit2"
    QCheckBox *m_outlineCheck = nullptr;                              // "TEXTStroke"
    QSpinBox *m_outlineWidthBox = nullptr;                            // "bsSkinSpinEdit2"
    QCheckBox *m_outlineFillCheck = nullptr;                          // "CheckBox2"
    QCheckBox *m_arcCheck = nullptr;                                  // "TEXT3D": text along an arc
    QSpinBox *m_arcRadiusXBox = nullptr, *m_arcRadiusYBox = nullptr;  // "circle_box1", "circle_box2"
    QSpinBox *m_arcStartBox = nullptr, *m_arcEndBox = nullptr;        // "circle_box3", "circle_box4"
    QPushButton *m_copyrightButton = nullptr;                         // "SpeedButton8": appends the symbol
    QPushButton *m_registeredButton = nullptr;                        // "SpeedButton1"
    QPushButton *m_trademarkButton = nullptr;                         // "SpeedButton2"
    QPushButton *m_okButton = nullptr;     // "ADD_TEXT_BUTTON": close, keeping the changes
    QPushButton *m_cancelButton = nullptr; // "PlumeButton1": revert, then close
};
