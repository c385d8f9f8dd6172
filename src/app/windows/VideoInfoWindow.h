#pragma once
// "Video Info": the facts of one listed video in twelve read-only boxes,
// read afresh from the file each time the window opens. Modal, centred,
// 444 x 510. The file stays open in the window's decoder until it closes.
// Main thread only.
#include "media/Decoder.h"

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <array>
#include <optional>

class ImageButton;

namespace ui {

// The twelve texts, top to bottom: file name, duration, bit rate, file size,
// created, video codec, picture size, frame rate, audio codec, audio bit
// rate, sample rate, channels.
using VideoInfoTexts = std::array<QString, 12>;

// The texts for `fileName` from a decoder that has it open. `created` is the
// file's creation time (its last change where the file system keeps none).
VideoInfoTexts videoInfoTexts(const media::Decoder &decoder, const QString &fileName,
                              const QDateTime &created);

// The time shown as the file's creation: its birth time where the file
// system records one, else the last modification.
QDateTime fileCreationTime(const QString &fileName);

class VideoInfoWindow : public QDialog {
    Q_OBJECT
public:
    explicit VideoInfoWindow(QWidget *parent = nullptr);

    // Opens `fileName` and fills the boxes; false (and nothing shown) when the
    // file cannot be opened any more.
    bool load(const QString &fileName);
    // load(), then shows the window modally, centred on the screen. Returns
    // at once, without showing anything, when the file cannot be opened.
    void showFor(const QString &fileName);

    QLineEdit *box(int i) const { return m_boxes[size_t(i)]; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void done(int result) override;

private:
    std::array<QLineEdit *, 12> m_boxes{};
    ImageButton *m_ok = nullptr;
    QImage m_background;
    media::Decoder m_decoder;
};

} // namespace ui
