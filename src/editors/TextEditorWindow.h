#pragma once
// The text watermark editor ("Text Watermark"): the editor shell plus the
// text itself, the link to the text style dialog, tiling, scrolling,
// automatic size, the nine placement presets and the "Add layer" button that
// makes a new text layer on top of the stack (with the style dialog's face,
// size, colour, line spacing, shadow and outline). The controls show the selected text
// layer and write through to it. Main thread.
#include "editors/EditorShell.h"
#include "editors/TextStyleDialog.h"
#include "layers/TextVariables.h"

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class TileSpacingKnob;
class QPlainTextEdit;

namespace layers {
class TTextLayer;
}
namespace editors {
class AnchorControls;
class FitControls;
class PlacementButton;
class TextVariablesBar;
} // namespace editors

class TextEditorWindow : public EditorShell, public TextStyleHost {
    Q_OBJECT
public:
    TextEditorWindow(layers::LayerList &layers, editors::EditorState &state, QWidget *parent = nullptr);
    ~TextEditorWindow() override;

    TextStyleDialog *styleDialog() const { return m_style.get(); }

    // The "Add layer" button: a new text layer from the memo and the style dialog.
    void addTextLayer();
    // Placement preset 1..9 (rows top to bottom, columns left to right).
    void placePreset(int preset);
    // The text layer of the selected row, or null.
    layers::TTextLayer *selectedTextLayer() const;
    // The selected video's text variables, which the sample's text shows
    // unless "Raw text" is ticked; null: none (TextEditorVariables.cpp).
    void setTextVariables(const layers::TextVariables *vars);

    // TextStyleHost
    layers::TTextLayer *styleTarget() override { return selectedTextLayer(); }
    bool updatingControls() const override { return m_stateRef.updatingControls; }
    void setUpdatingControls(bool on) override { m_stateRef.updatingControls = on; }
    void styleChanged(bool sizeOrSpacing) override;
    QPlainTextEdit *textMemo() override { return m_textMemo; }

protected:
    void loadOwnControls(layers::TLayer &layer) override;
    void resetOwnKnobs() override;
    void layersChanged() override;

private:
    void buildOwnControls();
    void onTextChanged();
    void onScrollOption();
    void onAutoSize();
    void showScrollTipOnce();
    void openStyleDialog();
    // Text variables, anchor and fit (TextEditorVariables.cpp).
    void buildVariableControls();
    void applyTextVariables();
    void loadPlacementControls();
    void onAnchorChosen();
    void onFitChosen();
    // A preset on an anchored layer anchors it there; false when not anchored.
    bool anchorPreset(int preset);

    editors::EditorState &m_stateRef;
    std::unique_ptr<TextStyleDialog> m_style;

    // Controls; the comments give their objectName.
    QPlainTextEdit *m_textMemo = nullptr;      // "Memo1": the text
    QPushButton *m_fontButton = nullptr;       // "Font_Button": the style dialog
    QComboBox *m_tileBox = nullptr;            // "TITLE_box"
    TileSpacingKnob *m_tileSpacing = nullptr; // "TITLE_JD" and "Label9"
    QPushButton *m_presetButtons[9] = {};      // "PlumeButton1" .. "PlumeButton9"
    QCheckBox *m_scrollCheck = nullptr;        // "CheckBox14": "Enable Scrolling"
    QSpinBox *m_scrollLengthBox = nullptr;     // "bsSkinSpinEdit1"
    QComboBox *m_scrollDirectionBox = nullptr; // "SCROLL_HVBox"
    QSpinBox *m_scrollSpeedBox = nullptr;      // "bsSkinSpinEdit2"
    QCheckBox *m_scrollLoopCheck = nullptr;    // "CheckBox3"
    QCheckBox *m_fadeInCheck = nullptr;        // "checkbox1"
    QCheckBox *m_fadeOutCheck = nullptr;       // "checkbox2"
    QCheckBox *m_autoSizeCheck = nullptr;      // "AutoSizeCheck"
    QPushButton *m_okButton = nullptr;         // "ADD_TEXT_BUTTON": "Add layer"
    editors::TextVariablesBar *m_variablesBar = nullptr; // whose variables; "RawTextCheck"
    editors::AnchorControls *m_anchorControls = nullptr; // "AnchorBox", "MarginBox"
    editors::FitControls *m_fitControls = nullptr;
    editors::PlacementButton *m_placementButton = nullptr; // "PlacementButton": opens the two above       // "FitBox", "FitPercentBox"
    std::optional<layers::TextVariables> m_textVars;
};
