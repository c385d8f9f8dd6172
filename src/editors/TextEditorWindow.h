#pragma once
// The text watermark editor ("Text Watermark"): the editor shell plus the
// text itself, the link to the text style dialog, tiling, scrolling,
// automatic size, the nine placement presets and the OK button that makes a
// new text layer on top of the stack. The controls show the selected text
// layer and write through to it. Main thread.
#include "editors/EditorShell.h"
#include "editors/TextStyleDialog.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace layers {
class TTextLayer;
}

class TextEditorWindow : public EditorShell, public TextStyleHost {
    Q_OBJECT
public:
    TextEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent = nullptr);
    ~TextEditorWindow() override;

    TextStyleDialog *styleDialog() const { return m_style.get(); }

    // The OK button: a new text layer from the memo and the style dialog.
    void addTextLayer();
    // Placement preset 1..9 (rows top to bottom, columns left to right).
    void placePreset(int preset);
    // The text layer of the selected row, or null.
    layers::TTextLayer *selectedTextLayer() const;

    // TextStyleHost
    layers::TTextLayer *styleTarget() override { return selectedTextLayer(); }
    bool updatingControls() const override { return m_stateRef.updatingControls; }
    void setUpdatingControls(bool on) override { m_stateRef.updatingControls = on; }
    void styleChanged(bool sizeOrSpacing) override;
    QPlainTextEdit *textMemo() override { return Memo1; }

    // ---- controls, by their design names ----
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Font_Button = nullptr;
    QComboBox *TITLE_box = nullptr;
    Knob *TITLE_JD = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *presets[9] = {};        // PlumeButton1 .. PlumeButton9
    QCheckBox *CheckBox14 = nullptr;     // "Enable Scrolling"
    QSpinBox *bsSkinSpinEdit1 = nullptr; // scroll length
    QComboBox *SCROLL_HVBox = nullptr;
    QSpinBox *bsSkinSpinEdit2 = nullptr;                                        // scroll speed
    QCheckBox *CheckBox3 = nullptr, *checkbox1 = nullptr, *checkbox2 = nullptr; // loop, fade in, fade out
    QCheckBox *AutoSizeCheck = nullptr;
    QPushButton *ADD_TEXT_BUTTON = nullptr;

protected:
    void loadOwnControls(layers::TLayer &layer) override;
    void resetOwnKnobs() override;

private:
    void buildOwnControls();
    void onTextChanged();
    void onScrollOption();
    void onAutoSize();
    void showScrollTipOnce();
    void openStyleDialog();

    editors::EditorState &m_stateRef;
    std::unique_ptr<TextStyleDialog> m_style;
};
