#pragma once
// The editors' controls for placement that follows the frame's shape
// (layers/FramePlacement.h): the anchor with its margin, shown beside the
// nine placement presets, and the fit mode with its share of the shorter
// side, shown beside the automatic size box. Each is a small widget the
// text and picture editors place where they have room; they say what the
// user chose and the editor writes it into its layer. Main thread.
#include <QToolButton>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;

namespace editors {

// "Anchor: [None | Top left ... Bottom right]  Margin: [5.0 %]".
class AnchorControls : public QWidget {
    Q_OBJECT
public:
    explicit AnchorControls(QWidget *parent = nullptr);
    // Shows a layer's values; emits nothing.
    void load(uint8_t anchor, double margin);
    uint8_t anchor() const;
    double margin() const;
    QComboBox *anchorBox() const { return m_anchorBox; }
    QDoubleSpinBox *marginBox() const { return m_marginBox; }

signals:
    // The user chose another anchor or margin.
    void changed();

private:
    QComboBox *m_anchorBox = nullptr;      // "AnchorBox"
    QDoubleSpinBox *m_marginBox = nullptr; // "MarginBox"
};

// "Fit: [Off | Width | Short side]  [10.0 % of shorter side]".
class FitControls : public QWidget {
    Q_OBJECT
public:
    enum Fit { Off = 0, Width = 1, ShortSide = 2 };
    explicit FitControls(QWidget *parent = nullptr);
    // Shows a layer's values; emits nothing.
    void load(Fit fit, double percent);
    Fit fit() const;
    double percent() const;
    QComboBox *fitBox() const { return m_fitBox; }
    QDoubleSpinBox *percentBox() const { return m_percentBox; }

signals:
    void changed();

private:
    QComboBox *m_fitBox = nullptr;          // "FitBox"
    QDoubleSpinBox *m_percentBox = nullptr; // "FitPercentBox"
};

// "Placement...": a button that opens both controls in a small panel under
// it, for an editor whose window has no room for them beside its presets.
// Escape or a click elsewhere closes the panel; the choices apply at once.
class PlacementButton : public QToolButton {
    Q_OBJECT
public:
    explicit PlacementButton(QWidget *parent = nullptr);
    ~PlacementButton() override;
    AnchorControls *anchorControls() const { return m_anchor; }
    FitControls *fitControls() const { return m_fit; }
    // The panel ("PlacementPanel"), shown while open.
    QFrame *panel() const { return m_panel; }
    void openPanel();

private:
    QFrame *m_panel = nullptr;
    AnchorControls *m_anchor = nullptr;
    FitControls *m_fit = nullptr;
};

// The fit mode a settings record is in.
template <class Rec>
FitControls::Fit fitOf(const Rec &s)
{
    return s.FitShortSide ? FitControls::ShortSide : s.AutoSize ? FitControls::Width : FitControls::Off;
}

} // namespace editors
