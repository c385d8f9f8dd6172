#pragma once
// The text style dialog ("Font") of the text editor: face, size, bold,
// italic, line and character spacing, alignment, glyph scale, colour,
// shadow, outline and text along an arc, and three buttons that append a
// symbol to the editor's text. Every change is written at once into the text
// layer selected in the editor and the editor's preview is redrawn. The
// dialog takes a snapshot of its controls and of the text when it is shown;
// its Cancel button (PlumeButton1) puts all of it back into the layer.
// Main thread.
#include "layers/Layer.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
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
    // Puts the snapshot back into the controls, the text and the layer, then closes.
    void revert();

    // ---- controls, by their design names ----
    QComboBox *font_list1 = nullptr;
    QComboBox *fontsizeBox = nullptr;
    QToolButton *checkbox16 = nullptr, *CheckBox9 = nullptr; // bold, italic
    QToolButton *SpeedButton5 = nullptr, *SpeedButton6 = nullptr, *SpeedButton7 = nullptr;
    ColorSwatch *Shape12 = nullptr, *Shape43 = nullptr, *Shape1 = nullptr;
    QSpinBox *LabeledEdit1 = nullptr, *bsSkinSpinEdit1 = nullptr;
    QSpinBox *Scale_w = nullptr, *Scale_h = nullptr;
    QCheckBox *CheckBox14 = nullptr; // shadow
    QSpinBox *edit2 = nullptr;
    QCheckBox *TEXTStroke = nullptr;
    QSpinBox *bsSkinSpinEdit2 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *TEXT3D = nullptr;
    QSpinBox *circle_box1 = nullptr, *circle_box2 = nullptr, *circle_box3 = nullptr, *circle_box4 = nullptr;
    QPushButton *SpeedButton8 = nullptr, *SpeedButton1 = nullptr, *SpeedButton2 = nullptr; // symbols
    QPushButton *ADD_TEXT_BUTTON = nullptr; // close, keeping the changes
    QPushButton *PlumeButton1 = nullptr;    // revert, then close

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    // Runs `write` on the selected text layer when the guards allow it, then redraws.
    void change(const std::function<void(layers::TMyTEXT_LAYER &)> &write, bool sizeOrSpacing = false);
    void writeAll(layers::TMyTEXT_LAYER &s);
    void appendSymbol(const QString &symbol);
    void selectFace(const QString &face);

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
};
