#pragma once
// The start-up splash: a borderless 420 x 160 picture that fades in (alpha
// +15 every 30 ms), holds for 2000 ms and fades out (-10 every 30 ms), then
// closes. A click while fading in jumps to full opacity and starts the hold;
// a click while holding starts the fade-out, so two clicks skip it. Where
// windows cannot fade (Wayland) it shows at once, holds, and closes; a click
// ends the hold. Shown modally with exec(); main thread.
#include <QDialog>
#include <QImage>
#include <QTimer>

class SplashWindow : public QDialog {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget *parent = nullptr);
    // `fades`: whether this platform can change a window's opacity.
    SplashWindow(bool fades, QWidget *parent = nullptr);

    enum class Phase { FadingIn, Holding, FadingOut, Closed };
    Phase phase() const { return m_phase; }
    int fadeLevel() const { return m_level; } // the alpha last applied is min(level, 255)

    // Centres the window on the primary screen.
    void centre();

    // The two timers' steps, callable by tests.
    void fadeStep();
    void holdEnded();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QImage m_picture;
    QTimer m_fadeTimer; // 30 ms fade step
    QTimer m_holdTimer; // 2000 ms hold
    int m_level = 0;
    Phase m_phase = Phase::FadingIn;
    bool m_busyCursor = false;
    bool m_fades = true;
};
