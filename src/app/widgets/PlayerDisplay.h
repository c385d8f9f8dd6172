#pragma once
// The preview player's panel and the way its pictures get there.
//
// FrameMailbox holds one picture: the player's video thread puts each new
// picture in (the newest replaces one not yet taken) and the panel takes it on
// the main thread. Only one wake-up is queued at a time, so a slow window
// never piles up pictures.
//
// PlayerDisplay paints the newest picture scaled to the panel with its aspect
// kept (black around it), at the screen's own pixel density.
//
// PreviewRenderer is the player's video hook: the design drawn as a run draws
// it (output/RunFrame.h), on the player's own copy of the design with the
// player's own effect renderer; and its area hook, which tells the player
// where the design draws, so that a picture scaled to the panel is converted
// at full size only there. refresh() takes a new copy of the live design
// (main thread); the hook runs on the player's thread.
#include "layers/TextVariables.h"
#include "output/Design.h"
#include "output/EffectRenderer.h"
#include "output/RunFrame.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <mutex>
#include <vector>

class PlayerDisplay;

class FrameMailbox {
public:
    explicit FrameMailbox(PlayerDisplay *display) : m_display(display) {}
    // Any thread.
    void put(const QImage &picture);
    // Main thread: the newest picture, or null when nothing new came.
    QImage take();

private:
    PlayerDisplay *m_display;
    std::mutex m_mutex;
    QImage m_picture;
    bool m_wakePending = false;
};

class PlayerDisplay : public QWidget {
    Q_OBJECT
public:
    explicit PlayerDisplay(QWidget *parent = nullptr);
    FrameMailbox &mailbox() { return m_mailbox; }
    // The picture painted last (null before the first one).
    QImage picture() const { return m_picture; }
    void clear();
    // Pictures that reached the panel since the last clear().
    int picturesTaken() const { return m_taken; }
    // The panel's size in the screen's own pixels: the size the player
    // scales its pictures to (Player::setPanelSize).
    QSize pixelSize() const;

public slots:
    void takePicture();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FrameMailbox m_mailbox;
    QImage m_picture;
    int m_taken = 0;
};

class PreviewRenderer {
public:
    // Main thread: copies `live` for the next pictures, its text showing
    // the variables of the video played (`vars`; null: as written).
    void refresh(const output::Design &live, const layers::TextVariables *vars = nullptr);
    // The player's thread: draws the design on `picture` at `timeUs`.
    void render(QImage &picture, int64_t timeUs);
    // The player's thread: the rectangles of a `frameSize` picture that
    // render() may change at `timeUs` (the player's area hook).
    std::vector<QRect> areas(QSize frameSize, int64_t timeUs);
    output::EffectRenderer &effects() { return m_effects; }

private:
    std::mutex m_mutex; // guards m_design
    output::Design m_design;
    output::EffectRenderer m_effects;
};
