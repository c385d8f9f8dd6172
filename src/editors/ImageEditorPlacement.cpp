// The picture editor's anchor and fit controls: beside the placement presets
// and the automatic size box.
#include "editors/ImageEditorWindow.h"

#include "editors/AnchorFitControls.h"
#include "editors/Knob.h"
#include "editors/PlacementEdit.h"
#include "layers/ImageLayer.h"

#include <QCheckBox>
#include <QDoubleSpinBox>

using layers::TImageLayer;

// Runs as the last step of buildOwnControls, because it connects to m_autoSizeCheck, which must
// exist by then.
void ImageEditorWindow::buildPlacementControls()
{
    // Beside "Font..." / above the picture: the window has no room by the presets.
    m_placementButton = new editors::PlacementButton(this);
    m_placementButton->setGeometry(497, 26, 108, 23);
    m_anchorControls = m_placementButton->anchorControls();
    connect(m_anchorControls, &editors::AnchorControls::changed, this, &ImageEditorWindow::onAnchorChosen);
    m_fitControls = m_placementButton->fitControls();
    connect(m_fitControls, &editors::FitControls::changed, this, &ImageEditorWindow::onFitChosen);
    // The automatic size box is the fit "Width": ticked, it ends "Short side".
    connect(m_autoSizeCheck, &QCheckBox::clicked, this, [this](bool on) {
        // onAutoSize was connected to the same signal earlier, so it runs first; this handler then
        // drops the short-side fit and renders again only if that fit was set.
        auto *layer = static_cast<TImageLayer *>(currentEditableLayer());
        if (layer && on && layer->Settings.FitShortSide) {
            layer->Settings.FitShortSide = 0;
            renderPreview();
        }
        loadPlacementControls();
    });
}

void ImageEditorWindow::loadPlacementControls()
{
    auto *layer = static_cast<TImageLayer *>(selectedEditableLayer());
    if (!layer)
        return;
    const auto &s = layer->Settings;
    m_anchorControls->load(s.Anchor, s.Margin);
    m_fitControls->load(editors::fitOf(s), s.FitPercent);
}

void ImageEditorWindow::onAnchorChosen()
{
    if (m_stateRef.updatingControls)
        return;
    auto *layer = static_cast<TImageLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    editors::chooseAnchor(s, m_anchorControls->anchor(), m_anchorControls->margin(), decodedFrame().size(),
                          QPoint(s.Bounds.Left, s.Bounds.Top), 0);
    // The position is already in the settings. The flag keeps the edits' handlers from taking
    // these writes for typing; it was false on entry, so clearing it afterwards restores it.
    m_stateRef.updatingControls = true;
    m_posXEdit->setValue(s.PosX);
    m_posYEdit->setValue(s.PosY);
    m_stateRef.updatingControls = false;
    renderPreview();
}

void ImageEditorWindow::onFitChosen()
{
    if (m_stateRef.updatingControls)
        return;
    auto *layer = static_cast<TImageLayer *>(currentEditableLayer());
    if (!layer)
        return;
    auto &s = layer->Settings;
    const editors::FitControls::Fit fit = m_fitControls->fit();
    editors::chooseFit(s, fit, m_fitControls->percent(), decodedFrame().size(), s.DrawHeight);
    // Set before onAutoSize is called, which reads the box and not the fit. setChecked does not
    // fire clicked, so the box's own handlers stay out of this.
    m_autoSizeCheck->setChecked(fit == editors::FitControls::Width);
    if (fit == editors::FitControls::Width)
        onAutoSize(); // the width ratio from the size drawn now, then renders
    else
        renderPreview();
    // Comes after onAutoSize, which sets this knob from the check box alone; here every fit but
    // Off has to lock the height.
    m_heightKnob->setEnabled(fit == editors::FitControls::Off);
    loadPlacementControls();
}

// True means the layer is anchored and the preset went in as its new anchor, with its margin kept.
// False tells placePreset to write a percentage position instead. placePreset has already limited
// the number to 1..9.
bool ImageEditorWindow::anchorPreset(int preset)
{
    auto *layer = static_cast<TImageLayer *>(currentEditableLayer());
    if (!layer || !layer->Settings.Anchor)
        return false;
    m_anchorControls->load(uint8_t(preset), layer->Settings.Margin);
    onAnchorChosen();
    return true;
}
