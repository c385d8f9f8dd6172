#pragma once
// The effect window: edits the live design's effect values with a preview of
// the selected video, unchanged on the left (m_originalPicture) and with the effects on
// the right (Image). Nine picture buttons choose the effect the value knob
// sets; two toggle pictures switch mirror and flip. The window plays the
// video with its own decoder (PLAY_Timer) and has its own position knob.
//
// Every change is written to the live values at once and reported through
// the change callback, so the main window's player, which keeps running
// behind this modal window, shows it from its next picture on. OK keeps the
// values, Cancel puts back the copy taken when the window was shown.
//
// The preview draws through the player's effect renderer (its old-film state
// and overlay). While the player's hook is inside the effect chain
// (EffectBusy) the preview does not wait: it tries again a moment later.
// Main thread only.
#include "output/EffectRenderer.h"
#include "output/EffectSettings.h"
#include "editors/EditorState.h"
#include "media/Decoder.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

#include <array>
#include <functional>

class QLabel;
class QMouseEvent;
class QPushButton;
class ImageButton;
class SliderFill;

// A black panel showing a picture centred and scaled to fit, pixel for pixel
// (nearest neighbour).
class EffectPicture : public QWidget {
    Q_OBJECT
public:
    explicit EffectPicture(QWidget *parent = nullptr);
    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};

class EffectWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 690;
    static constexpr int kHeight = 470;
    // Value knob: left edge from 108 to 524, 316 is zero for tags 0 to 2.
    static constexpr int kValueLeft = 108, kValueRight = 524, kValueCentre = 316;
    // Position knob: left edge from 38, a track of 570 pixels.
    static constexpr int kPositionLeft = 38, kPositionTrack = 570;

    // `values` are the live design's effect values, `renderer` the player's
    // effect renderer, `state` the shared drag and playback state; all must
    // outlive the window. `changed` runs after every change of the values.
    EffectWindow(output::TEffectSettings &values, output::EffectRenderer &renderer,
                 editors::EditorState &state, std::function<void()> changed, QWidget *parent = nullptr);
    ~EffectWindow() override;

    // The video the preview shows; call before showing the window.
    void setVideo(const QString &fileName, int64_t durationUs);
    // Opens the old-film overlay (the default file for an empty path); at
    // creation the window opens the default one. False when it cannot be.
    bool openOverlay(const QString &path = {});

    // Knob positions <-> values of the effect with tag 0..8.
    static int knobForValue(int tag, int value);
    static int valueForKnob(int tag, int left);
    // Index of the effect value a picture button's tag sets.
    static int valueIndexOfTag(int tag) { return tag + 2; }

    int SelectedEffect() const { return m_selected; }
    output::TEffectSettings SavedEffectSettings() const { return m_saved; }
    const QImage &PreviewFrame() const { return m_previewFrame; }

    // ---- controls; each carries its design name as objectName, and the
    // numbered ones are named for their role here ----
    EffectPicture *m_originalPicture = nullptr, *Image = nullptr;
    ImageButton *Play_Button = nullptr, *Pause_Button = nullptr, *Stop_Button = nullptr;
    std::array<ImageButton *, 9> PlumeButton{};
    QLabel *JD_Button = nullptr, *EJD_BUTTON = nullptr, *m_valueLabel = nullptr;
    SliderFill *JD_WIDTH = nullptr;
    QPushButton *RESET_BUTTON = nullptr, *RESETALL_BUTTON = nullptr, *OK_BUTTON = nullptr,
                *CANCEL_BUTTON = nullptr;
    QLabel *Image_sp1 = nullptr, *Image_sp2 = nullptr, *Image_cz1 = nullptr, *Image_cz2 = nullptr;
    QTimer PLAY_Timer, m_failTimer;

    // ---- handlers ----
    void selectEffect(int tag);
    void resetSelected();
    void resetAll();
    void setMirror(bool on);
    void setFlip(bool on);
    void play();
    void pause();
    void stop();
    void cancel();
    // Draws the decoder's current picture into both previews.
    void refreshPreview();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Escape is Cancel: it puts the values back, as the button does.
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activate();
    void playTick();
    void valueKnobEvent(QMouseEvent *event);
    void positionKnobEvent(QMouseEvent *event);
    bool beginDrag(QMouseEvent *event);
    void endDrag();
    void seekTo(int64_t timeUs);
    void setValueKnob(int left);
    void setPositionKnob(int left);
    void showValue();
    void showToggles();
    void changed();
    void failLater();

    output::TEffectSettings &m_values;
    output::EffectRenderer &m_renderer;
    editors::EditorState &m_state;
    std::function<void()> m_changed;
    output::TEffectSettings m_saved;
    media::Decoder m_decoder;
    QString m_fileName;
    int64_t m_duration = 0;
    QImage m_previewFrame;
    int m_selected = 0;
    bool m_overlayMissing = false;
    bool m_refreshPending = false;
    QObject *m_dragOwner = nullptr; // the knob a drag began on
    QImage m_background;
};
