// The shape editor's anchor and fit controls: the same "Placement..." panel
// as the text and picture editors, without the fit "Width", which shapes do
// not have.
#include "editors/ShapeEditorWindow.h"

#include "editors/AnchorFitControls.h"
#include "layers/SignLayer.h"

#include <QComboBox>
#include <QStandardItemModel>

#include <algorithm>

using layers::TSignLayer;

void ShapeEditorWindow::buildPlacementControls()
{
    m_placementButton = new editors::PlacementButton(this);
    m_placementButton->setGeometry(745, 270, 108, 23); // beside the line width
    m_anchorControls = m_placementButton->anchorControls();
    connect(m_anchorControls, &editors::AnchorControls::changed, this, &ShapeEditorWindow::onAnchorChosen);
    m_fitControls = m_placementButton->fitControls();
    if (auto *model = qobject_cast<QStandardItemModel *>(m_fitControls->fitBox()->model()))
        model->item(editors::FitControls::Width)->setEnabled(false);
    connect(m_fitControls, &editors::FitControls::changed, this, &ShapeEditorWindow::onFitChosen);
}

void ShapeEditorWindow::loadPlacementControls()
{
    const TSignLayer *layer = selectedShapeLayer();
    const layers::TShapePlacement p = layer ? layer->Placement : layers::TShapePlacement{};
    m_anchorControls->load(p.Anchor, p.Margin);
    m_fitControls->load(p.FitShortSide ? editors::FitControls::ShortSide : editors::FitControls::Off, p.FitPercent);
}

void ShapeEditorWindow::onAnchorChosen()
{
    if (m_stateRef.updatingControls)
        return;
    TSignLayer *layer = selectedShapeLayer();
    if (!layer)
        return;
    // The shape goes right to its anchored place.
    layer->Placement.Anchor = m_anchorControls->anchor();
    layer->Placement.Margin = m_anchorControls->margin();
    renderPreview();
}

void ShapeEditorWindow::onFitChosen()
{
    if (m_stateRef.updatingControls)
        return;
    TSignLayer *layer = selectedShapeLayer();
    if (!layer)
        return;
    layers::TShapePlacement &p = layer->Placement;
    const bool shortSide = m_fitControls->fit() == editors::FitControls::ShortSide;
    const QSize frame = decodedFrame().size();
    const int side = std::min(frame.width(), frame.height());
    if (shortSide && !p.FitShortSide && side > 0) {
        // Newly chosen: the size it is drawn at now.
        const double height = layer->drawnHeight(frame, m_stateRef.cursorTimeUs());
        if (height > 0)
            p.FitPercent = std::clamp(100.0 * height / side, 0.5, 100.0);
    } else if (shortSide) {
        p.FitPercent = m_fitControls->percent();
    }
    p.FitShortSide = shortSide;
    renderPreview();
    loadPlacementControls();
}
