#pragma once
// The watermark picture browser ("Browse"): a modal gallery that shows one
// category of pictures at a time as a strip of 66 x 66 thumbnails, animates
// the selected thumbnail when its file has several frames, copies pictures
// from anywhere into the user's category, deletes pictures of the user's
// category, and hands the chosen file back (OK or a double-click).
//
// Thumbnails are built by a timer after the strip is laid out, a slice of
// at most kSliceMs per tick, so the window stays responsive while a large
// category fills in. Files that are not accepted pictures, or that fail to
// load (deleted behind the browser's back, broken, over the size limits),
// drop out of the strip. Main thread.
#include <QDialog>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

class PictureStrip;

class PictureBrowser : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCell = 73;  // pitch of the thumbnails in the strip
    static constexpr int kThumb = 66; // a thumbnail's cell
    static constexpr int kStripHeight = 87;
    static constexpr int kMinStripWidth = 656;
    static constexpr int kSliceMs = 25; // thumbnail building per timer tick

    explicit PictureBrowser(QWidget *parent = nullptr);
    ~PictureBrowser() override;

    // The path handed back: set by OK or a double-click on a thumbnail,
    // kept as it was by Cancel.
    QString currentPicturePath() const { return m_currentPicturePath; }
    void setCurrentPicturePath(const QString &path) { m_currentPicturePath = path; }

    // Asked for the picture to add (default: a file dialog "Load
    // Watermark."); an empty answer cancels. For tests and tools.
    void setFileChooser(std::function<QString()> chooser) { m_chooser = std::move(chooser); }

    // Shows category `index` (0..10, see galleryCategories): as a press of
    // its button.
    void showCategory(int index);
    int category() const { return m_category; }
    QString categoryFolder() const { return m_folder; }
    // The pictures of the strip, full paths, in strip order.
    QStringList pictures() const { return m_paths; }
    int selectedIndex() const { return m_selected; }
    // Whether every thumbnail of the strip is drawn.
    bool thumbnailsDone() const { return m_next >= m_paths.size(); }
    // Whether the selected thumbnail is animating.
    bool animating() const { return m_gifTimer.isActive(); }
    // Whether a timer of the browser is running (thumbnails or animation).
    bool timersRunning() const { return m_gifTimer.isActive() || m_thumbTimer.isActive(); }
    const QImage &stripBitmap() const { return m_strip; }

    // Thumbnail index under strip x (x div kCell), -1 past the last.
    int hitIndex(int x) const;
    // Where a picture of `size` stands in cell `slot` of the strip.
    static QRect thumbnailRect(QSize size, int slot);

    // Commands, as the buttons run them.
    void selectThumbnail(int index);
    void addPicture();
    void deleteSelected();
    void accept() override; // OK: takes the selection (if any) and closes

    // The button of category `index` (0..10, see galleryCategories).
    QPushButton *categoryButton(int index) const { return m_categoryButtons[index]; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // However the window goes (OK, Cancel, Escape, close), its timers stop.
    void hideEvent(QHideEvent *event) override;

private:
    friend class PictureStrip;
    void rebuildStrip();
    void thumbnailTick();
    void gifTick();
    void startAnimation();
    void stopAnimation();
    void dropPicture(int index);
    void sizeStrip();
    void updateStatus();
    bool ensureUserFolder();
    void stripDoubleClicked();

    QString m_currentPicturePath;
    std::function<QString()> m_chooser;
    int m_category = -1;
    QString m_folder;
    QStringList m_paths;
    int m_next = 0;      // next thumbnail to build
    int m_selected = -1; // SelectedIndex
    QImage m_strip;      // StripBitmap, RGB32, white
    QTimer m_thumbTimer, m_gifTimer;
    std::unique_ptr<QImageReader> m_gif;
    // The selected animation's frames as drawn in its cell, with their
    // delays, kept after the first pass so later loops decode nothing.
    struct GifFrame {
        QImage cell;
        int delayMs;
    };
    std::vector<GifFrame> m_gifFrames;
    bool m_gifComplete = false;
    size_t m_gifIndex = 0;
    bool m_userFolderReported = false;

    // Controls; the comments give their objectName.
    QPushButton *m_categoryButtons[11] = {};      // the categories' buttonName ("PlumeButton1" ...)
    QScrollArea *m_stripScroll = nullptr;         // "ScrollBox1"
    PictureStrip *m_stripView = nullptr;          // "paintbox1"
    QPushButton *m_addPictureButton = nullptr;    // "browse_button": a picture from anywhere
    QPushButton *m_deletePictureButton = nullptr; // "del_button"
    QPushButton *m_okButton = nullptr;            // "ok_BUTTON"
    QPushButton *m_cancelButton = nullptr;        // "cancel_button"
    QLabel *m_statusLabel = nullptr;              // "statusLabel": the category's name and count
};

// The strip of thumbnails ("paintbox1"): draws the strip bitmap with the
// selection frame over the selected cell.
class PictureStrip : public QWidget {
    Q_OBJECT
public:
    explicit PictureStrip(PictureBrowser &browser, QWidget *parent = nullptr);

    // The selection frame laid over `cell` of `image`: frame pixels where
    // the frame's mask is not black, weighted by the mask's grey level.
    static void laySelectionFrame(QImage &image, QPoint cell);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    PictureBrowser &m_browser;
};
