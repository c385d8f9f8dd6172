#pragma once
// "Check all videos": before a run, one picture per listed video at a chosen
// time with the design drawn as the run will draw it (each video's own text
// variables expanded), a mark on a video where a layer is cut by the frame's
// edge or does not show at that time, and a click that opens the text editor
// on that video. The pictures are drawn by an output::CheckQueue off the main
// thread, the visible tiles first, and kept per video and time. Modal;
// Escape or Close closes it. Main thread.
#include "output/CheckQueue.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <mutex>

class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace ui {

class CheckVideosWindow : public QDialog {
    Q_OBJECT
public:
    // Tile picture size, device-independent pixels; drawn at the screen's
    // pixel ratio (tilePixels).
    static constexpr int kTileWidth = 240;
    static constexpr int kTileHeight = 135;
    static QSize tilePixels(qreal ratio);

    // `design` and `videos` are copied: the window shows them as they are now.
    CheckVideosWindow(const output::Design &design, const std::vector<workspace::TList_item> &videos,
                      QWidget *parent = nullptr);
    ~CheckVideosWindow() override;

    // The time the pictures show, seconds.
    void setTimeSeconds(double seconds);
    // Tiles whose exact picture has arrived (a quick look shown before it
    // does not count), and whose mark is set.
    int drawnCount() const { return m_drawn; }
    bool flagged(int index) const;
    // The video a click chose, -1 none (the window is then closed).
    int chosenVideo() const { return m_chosen; }

    QListWidget *list() const { return m_list; }

signals:
    void allDrawn();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeResult(int index, qint64 atUs, QSize tile, const output::VideoCheck &check);
    void showCheck(int index, const output::VideoCheck &check);
    // Every tile anew from what is drawn for this time and pixel ratio.
    void refresh();
    void followPixelRatio();
    void prioritiseVisible();
    void updateSummary();

    // What the workers report to: cut when the window goes, so that a
    // picture still being drawn then reports to nobody.
    struct Link {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    std::shared_ptr<output::CheckQueue> m_queue;
    std::vector<QString> m_names;
    std::vector<char> m_flagged;
    qint64 m_atUs = 0;
    qreal m_ratio = 1; // the pixel ratio the tiles are drawn for
    bool m_followsScreen = false;
    int m_drawn = 0;
    int m_chosen = -1;

    QDoubleSpinBox *m_timeBox = nullptr; // "CheckTimeBox"
    QListWidget *m_list = nullptr;       // "CheckList"
    QLabel *m_summary = nullptr;         // "CheckSummary"
    QPushButton *m_closeButton = nullptr; // "CheckCloseButton"
};

} // namespace ui
