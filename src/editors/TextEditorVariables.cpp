// The text editor's part in per-video text and frame-shaped placement: the
// selected video's variables on the sample (or the raw text), the names
// marked in the memo, and the anchor and fit controls.
#include "editors/TextEditorWindow.h"

#include "editors/AnchorFitControls.h"
#include "editors/LayerListView.h"
#include "editors/PlacementEdit.h"
#include "editors/TextVariablesView.h"
#include "layers/LayerList.h"
#include "layers/TextLayer.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>

using layers::TTextLayer;

void TextEditorWindow::buildVariableControls()
{
    // The highlighter works on the memo's document, not on its text, so recolouring a name can
    // make the memo report a change although no character differs; onTextChanged compares the
    // lines for that reason.
    new editors::VariableHighlighter(m_textMemo->document());
    m_variablesBar = new editors::TextVariablesBar(this);
    m_variablesBar->setGeometry(497, 131, 230, 18);
    connect(m_variablesBar, &editors::TextVariablesBar::rawChanged, this, [this] {
        applyTextVariables();
        renderPreview();
    });
    connect(m_textMemo, &QPlainTextEdit::textChanged, this,
            [this] { m_variablesBar->setText(m_textMemo->toPlainText()); });
    // The memo got its starting text before the connection above existed, so the bar is given that
    // text by hand once.
    m_variablesBar->setText(m_textMemo->toPlainText());

    // Beside "Font..." / above the picture: the window has no room by the presets.
    m_placementButton = new editors::PlacementButton(this);
    m_placementButton->setGeometry(497, 26, 108, 23);
    m_anchorControls = m_placementButton->anchorControls();
    connect(m_anchorControls, &editors::AnchorControls::changed, this, &TextEditorWindow::onAnchorChosen);
    m_fitControls = m_placementButton->fitControls();
    connect(m_fitControls, &editors::FitControls::changed, this, &TextEditorWindow::onFitChosen);
    // The automatic size box is the fit "Width": ticked, it ends "Short side".
    connect(m_autoSizeCheck, &QCheckBox::clicked, this, [this](bool on) {
        // This runs on a user's click only, as setChecked does not emit clicked. onAutoSize was
        // connected to the same signal earlier and so has already run; unticking leaves
        // FitShortSide alone.
        if (TTextLayer *layer = selectedTextLayer(); layer && on && layer->Settings.FitShortSide) {
            layer->Settings.FitShortSide = 0;
            renderPreview();
        }
        loadPlacementControls();
    });
}

// Keeps a copy of the variables, so the caller's object need not outlive the call. Null empties
// the optional, which makes applyTextVariables clear the layers.
void TextEditorWindow::setTextVariables(const layers::TextVariables *vars)
{
    if (vars)
        m_textVars = *vars;
    else
        m_textVars.reset();
    m_variablesBar->setVariables(vars);
    applyTextVariables();
    renderPreview();
}

// Works on every text layer in the list, not just the selected one. The Kind test is what makes
// the static_cast below valid, since the list can hold other kinds of layer.
void TextEditorWindow::applyTextVariables()
{
    const bool expand = m_textVars && !m_variablesBar->showsRaw();
    for (const auto &layer : layerList()) {
        if (layer->Kind != layers::TLayer::KindText)
            continue;
        auto *text = static_cast<TTextLayer *>(layer.get());
        if (expand)
            text->setVariables(*m_textVars);
        else
            text->clearVariables();
    }
}

// Goes over the whole list again, so a text layer that has joined it since the last pass gets the
// current variables too.
void TextEditorWindow::layersChanged() { applyTextVariables(); }

void TextEditorWindow::loadPlacementControls()
{
    TTextLayer *layer = selectedTextLayer();
    if (!layer)
        return;
    const auto &s = layer->Settings;
    m_anchorControls->load(s.Anchor, s.Margin);
    // FitShortSide is tested first and wins; only when it is off does fitOf decide from the other
    // settings.
    m_fitControls->load(s.FitShortSide ? editors::FitControls::ShortSide : editors::fitOf(s), s.FitPercent);
}

void TextEditorWindow::onAnchorChosen()
{
    if (m_stateRef.updatingControls)
        return;
    TTextLayer *layer = selectedTextLayer();
    if (!layer)
        return;
    auto &s = layer->Settings;
    editors::chooseAnchor(s, m_anchorControls->anchor(), m_anchorControls->margin(), decodedFrame().size(),
                          QPoint(s.Bounds.Left, s.Bounds.Top), s.LineHeight);
    // The position edits show the offset from the anchored place now.
    m_stateRef.updatingControls = true;
    m_posXEdit->setValue(s.PosX);
    m_posYEdit->setValue(s.PosY);
    m_stateRef.updatingControls = false;
    renderPreview();
}

void TextEditorWindow::onFitChosen()
{
    if (m_stateRef.updatingControls)
        return;
    TTextLayer *layer = selectedTextLayer();
    if (!layer)
        return;
    auto &s = layer->Settings;
    const editors::FitControls::Fit fit = m_fitControls->fit();
    editors::chooseFit(s, fit, m_fitControls->percent(), decodedFrame().size(), s.TextHeight);
    {
        // The tick must be right before onAutoSize runs, because onAutoSize copies it into
        // AutoSize. Its signals are blocked rather than updatingControls raised, as onAutoSize
        // would return at once under that flag.
        const QSignalBlocker block(m_autoSizeCheck);
        m_autoSizeCheck->setChecked(fit == editors::FitControls::Width);
    }
    if (fit == editors::FitControls::Width)
        onAutoSize(); // the ratios from the size drawn now, then renders
    else
        renderPreview();
    loadPlacementControls();
}

// Zero in Anchor means not anchored, and false then tells placePreset to work out a percentage
// position itself. The cast loses nothing, as placePreset has already limited the preset to 1..9.
bool TextEditorWindow::anchorPreset(int preset)
{
    TTextLayer *layer = selectedTextLayer();
    if (!layer || !layer->Settings.Anchor)
        return false;
    m_anchorControls->load(uint8_t(preset), layer->Settings.Margin);
    onAnchorChosen();
    return true;
}
