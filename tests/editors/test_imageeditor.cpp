// The image watermark editor on the offscreen platform, driven as a user
// would: a picture added through the browser from outside, a layer made
// from it, sized with the lock, faded with keys, and "Add Image" of the
// main window.
#include "editors/EditorMessages.h"
#include "editors/ImageEditorWindow.h"
#include "editors/Knob.h"
#include "editors/LayerListView.h"
#include "editors/PictureBrowser.h"
#include "editors/PictureGallery.h"
#include "editors/TimeLineView.h"

#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/PictureSource.h"
#include "workspace/Settings.h"
#include "app/widgets/ImageButton.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "TestMedia.h"
#include "TestWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

constexpr int64_t kClipUs = 2000000;

const QString &clip()
{
    static const QString path = testmedia::makeClip("image-editor-source.mp4", 2.0, 320, 240, false);
    return path;
}

void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, {});
    QApplication::sendEvent(w, &event);
}

// A knob is dragged in screen x: one move of the whole distance.
using testsupport::dragKnobTo;

QString writePicture(const QString &path, QSize size, QColor colour = QColor(20, 90, 200, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path) ? path : QString();
}

class ImageEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        m_user = m_work.filePath(QStringLiteral("User"));
        QDir().mkpath(m_work.filePath(QStringLiteral("Example/Protection")));
        editors::setGalleryFolders(m_work.filePath(QStringLiteral("Example")), m_user);
        editors::setTipsHook([this](const QString &text) { m_tips << text; });
        m_logo = writePicture(m_work.filePath(QStringLiteral("logo.png")), {300, 100});
        ASSERT_FALSE(clip().isEmpty());
    }
    void TearDown() override
    {
        m_editor.reset();
        editors::setTipsHook({});
        editors::setGalleryFolders({}, {});
    }
    ImageEditorWindow &open()
    {
        m_editor = std::make_unique<ImageEditorWindow>(m_layers, m_state);
        m_editor->setVideo(clip(), kClipUs);
        m_editor->show();
        return *m_editor;
    }
    template <class T>
    T *control(const char *name) const
    {
        T *found = m_editor->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char *name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }
    layers::TImageLayer *image(int index) const
    {
        return static_cast<layers::TImageLayer *>(m_layers.at(index));
    }
    // Opens the browser with the Browse button and lets `inBrowser` act in
    // it while it is shown; then the browser's `closeWith` button.
    void browse(const std::function<void(PictureBrowser &)> &inBrowser, const char *closeWith)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *browser = qobject_cast<PictureBrowser *>(QApplication::activeModalWidget());
            ASSERT_NE(browser, nullptr);
            seen = true;
            inBrowser(*browser);
            QTest::mouseClick(browser->findChild<QPushButton *>(QString::fromLatin1(closeWith)),
                              Qt::LeftButton);
        });
        click("PlumeButton10");
        EXPECT_TRUE(seen);
    }
    void addFromOutside(PictureBrowser &b, const QString &file)
    {
        b.setFileChooser([file] { return file; });
        QTest::mouseClick(b.findChild<QPushButton *>("browse_button"), Qt::LeftButton);
    }
    void clickTimeLine(int x)
    {
        auto *line = control<TimeLineView>("TimeLine");
        send(line, QEvent::MouseMove, QPointF(x, 20), Qt::NoButton, Qt::NoButton);
        send(line, QEvent::MouseButtonPress, QPointF(x, 20), Qt::LeftButton, Qt::LeftButton);
        send(line, QEvent::MouseButtonRelease, QPointF(x, 20), Qt::LeftButton, Qt::NoButton);
    }

    QTemporaryDir m_work;
    QString m_user, m_logo;
    layers::LayerList m_layers;
    editors::EditorState m_state;
    std::unique_ptr<ImageEditorWindow> m_editor;
    QStringList m_tips;
};

TEST_F(ImageEditorTest, PictureFromOutsideSizedWithTheLockAndFadedWithKeys)
{
    auto &editor = open();
    EXPECT_EQ(editor.windowTitle(), "Image Watermark");
    // Added twice from outside: both copies stay in the user's category; the
    // second is picked.
    browse(
        [&](PictureBrowser &b) {
            addFromOutside(b, m_logo);
            addFromOutside(b, m_logo);
        },
        "ok_BUTTON");
    const QString picked = QDir(m_user).filePath(QStringLiteral("02.png"));
    EXPECT_TRUE(QFile::exists(QDir(m_user).filePath(QStringLiteral("01.png"))));
    EXPECT_EQ(QDir::cleanPath(editor.currentPicturePath()), picked);
    EXPECT_EQ(editor.thumbPicture().size(), QSize(300, 100));
    EXPECT_EQ(QDir::cleanPath(workspace::Settings().logo()), picked);
    EXPECT_FALSE(control<QCheckBox>("KEEPLOOP")->isEnabled());

    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(m_layers.size(), 1);
    EXPECT_EQ(QDir::cleanPath(image(0)->FileName), picked);
    EXPECT_EQ(image(0)->Picture.size(), QSize(300, 100));
    // At most a quarter of the 320-pixel frame wide (26 % of 300 = 78
    // pixels), in the middle until a placement preset is chosen.
    EXPECT_EQ(image(0)->Settings.Width, 26);
    EXPECT_EQ(image(0)->Settings.DrawWidth, 78);
    EXPECT_EQ(image(0)->Settings.PosX, 38);
    EXPECT_EQ(image(0)->Settings.PosY, 45);
    EXPECT_EQ(m_state.currentLayer, 0);

    // The size knob nearest 150 % with the lock down: both sides follow.
    ASSERT_TRUE(control<QToolButton>("SIZE_LOCK")->isChecked());
    dragKnobTo(control<Knob>("WIDTH_JD"), 700);
    EXPECT_EQ(control<Knob>("HEIGHT_JD")->left(), 700);
    EXPECT_EQ(image(0)->Settings.Width, 148);
    EXPECT_EQ(image(0)->Settings.Height, 148);
    EXPECT_EQ(control<QLabel>("Label18")->text(), "148 %");

    // Opaque at 0.2 s, transparent at 1.0 s (a short clip opens at second
    // zoom: 50 px a second).
    ASSERT_FALSE(m_state.minuteZoom);
    clickTimeLine(20);
    click("ADD_KEY");
    dragKnobTo(control<Knob>("Opacity_JD"), 711);
    clickTimeLine(60);
    click("ADD_KEY");
    dragKnobTo(control<Knob>("Opacity_JD"), 551);
    ASSERT_EQ(image(0)->keyCount(), 2);
    EXPECT_EQ(image(0)->Keys[1]->Opacity, 0);

    // Halfway the evaluated layer is half faded, drawn at its 148 % size.
    clickTimeLine(40);
    const auto &s = image(0)->Settings;
    EXPECT_NEAR(s.Opacity, 127.5, 1.0);
    // Above 100 % the engine grows the picture by the square of the setting
    // (148 % draws 1.48 x 1.48 = 2.19 times the picture's size).
    EXPECT_EQ(s.DrawWidth, 657);
    EXPECT_EQ(s.DrawHeight, 219);
    EXPECT_NE(editor.sampleFrame(), editor.decodedFrame());
    EXPECT_TRUE(m_tips.isEmpty()) << m_tips.join(QLatin1Char('|')).toStdString();
}

TEST_F(ImageEditorTest, RefusedPictureLeavesTheLayerAsItWas)
{
    open();
    browse([&](PictureBrowser &b) { addFromOutside(b, m_logo); }, "ok_BUTTON");
    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(m_layers.size(), 1);
    const QString before = image(0)->FileName;
    const QImage picture = image(0)->Picture;

    // The chosen file is spoilt behind the editor's back; the browser's
    // Cancel re-applies it, and it is refused with its name.
    const QString chosen = m_editor->currentPicturePath();
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("no longer a picture");
    }
    layers::PictureSource::clearCache();
    browse([](PictureBrowser &) {}, "cancel_button");
    ASSERT_EQ(m_tips.size(), 1);
    EXPECT_TRUE(m_tips.first().contains(QFileInfo(chosen).fileName())) << m_tips.first().toStdString();
    EXPECT_EQ(image(0)->FileName, before);
    EXPECT_EQ(image(0)->Picture, picture);
    EXPECT_EQ(m_editor->thumbPicture().size(), QSize(300, 100));
}

TEST_F(ImageEditorTest, SizeLockAutoSizeAndPresets)
{
    open();
    QFile::copy(m_logo, m_work.filePath(QStringLiteral("Example/Protection/a.png")));
    browse([](PictureBrowser &) {}, "ok_BUTTON");
    click("ADD_TEXT_BUTTON");
    auto *w = control<Knob>("WIDTH_JD");
    auto *h = control<Knob>("HEIGHT_JD");
    // The picture arrived at a quarter of the frame: both sides back to
    // 100 % with the lock down first.
    ASSERT_TRUE(control<QToolButton>("SIZE_LOCK")->isChecked());
    dragKnobTo(w, 690);
    ASSERT_EQ(h->left(), 690);
    ASSERT_EQ(image(0)->Settings.Height, 100);

    // Lock up: only the width changes.
    click("SIZE_LOCK");
    dragKnobTo(w, 680);
    EXPECT_EQ(image(0)->Settings.Width, 52);
    EXPECT_EQ(image(0)->Settings.Height, 100);
    EXPECT_EQ(h->left(), 690);
    click("SIZE_LOCK");
    dragKnobTo(h, 695);
    EXPECT_EQ(w->left(), 685);
    EXPECT_EQ(image(0)->Settings.Width, 76);
    EXPECT_EQ(image(0)->Settings.Height, 124);

    // Presets on a 320 x 240 frame: the drawn size decides.
    click("SIZE_LOCK");
    dragKnobTo(w, 690);
    dragKnobTo(h, 669 + 10); // 48 % high
    m_editor->renderPreview();
    const auto &s = image(0)->Settings;
    ASSERT_EQ(s.DrawWidth, 300);
    ASSERT_EQ(s.DrawHeight, 48);
    const struct {
        const char *button;
        double x, y;
    } presets[] = {{"PlumeButton1", 5, 5}, {"PlumeButton5", 3, 40}, {"PlumeButton9", 6, 80}};
    for (const auto &p : presets) {
        click(p.button);
        EXPECT_EQ(s.PosX, p.x) << p.button;
        EXPECT_EQ(s.PosY, p.y) << p.button;
    }

    // Automatic size: the height knob is off and the width follows the frame.
    click("AutoSizeCheck");
    EXPECT_FALSE(h->isEnabled());
    EXPECT_TRUE(s.AutoSize);
    EXPECT_NEAR(s.WidthRatio, 300.0 / 320.0, 1e-9);
}

TEST_F(ImageEditorTest, GalleryPicturesArriveAQuarterOfTheFrameWideWhereThePresetSays)
{
    // Two pictures of the installed "Protection" category, by name: wide, small.
    const QString folder = m_work.filePath(QStringLiteral("Example/Protection"));
    writePicture(QDir(folder).filePath(QStringLiteral("a-wide.png")), {640, 200});
    writePicture(QDir(folder).filePath(QStringLiteral("b-small.png")), {40, 30});
    auto pick = [&](int index) {
        browse(
            [index](PictureBrowser &b) {
                b.showCategory(0);
                b.selectThumbnail(index);
            },
            "ok_BUTTON");
    };
    open();

    // A preset chosen before any layer is where the next picture arrives:
    // 640 x 200 at 12 % is 77 x 24 on the 320 x 240 frame, bottom right.
    click("PlumeButton9");
    pick(0);
    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(m_layers.size(), 1);
    const auto &s = image(0)->Settings;
    EXPECT_EQ(image(0)->Picture.size(), QSize(640, 200));
    EXPECT_EQ(s.Width, 12);
    EXPECT_EQ(s.Height, 12);
    m_editor->renderPreview();
    EXPECT_EQ(s.DrawWidth, 77);
    EXPECT_EQ(s.DrawHeight, 24);
    EXPECT_EQ(s.PosX, 76);
    EXPECT_EQ(s.PosY, 90);
    EXPECT_EQ(control<QDoubleSpinBox>("IMAGE_x")->value(), 76);
    EXPECT_EQ(control<Knob>("WIDTH_JD")->left(), 669 + 3);
    // Drawn inside the frame.
    EXPECT_LE(s.Bounds.Right, 320);
    EXPECT_LE(s.Bounds.Bottom, 240);

    // A picture chosen for the selected layer arrives the same way, at the
    // preset chosen last; a small one keeps its own size.
    click("PlumeButton1");
    pick(1);
    EXPECT_EQ(image(0)->Picture.size(), QSize(40, 30));
    EXPECT_EQ(s.Width, 100);
    EXPECT_EQ(s.DrawWidth, 40);
    EXPECT_EQ(s.PosX, 5);
    EXPECT_EQ(s.PosY, 5);
    pick(0);
    m_editor->renderPreview();
    EXPECT_EQ(s.DrawWidth, 77);
    EXPECT_EQ(s.PosX, 5);
    EXPECT_EQ(control<QLabel>("Label15")->text(), "12 %");
    EXPECT_TRUE(m_tips.isEmpty()) << m_tips.join(QLatin1Char('|')).toStdString();
}

TEST(PictureFit, AQuarterOfTheFrameAtMostAndNeverLargerThanThePicture)
{
    const struct {
        QSize picture;
        int frameWidth, percent;
    } cases[] = {
        {{300, 100}, 320, 26}, {{640, 200}, 320, 12}, {{80, 80}, 320, 100},  {{81, 10}, 320, 98},
        {{40, 30}, 320, 100},  {{1920, 1080}, 1920, 25}, {{100000, 10}, 320, 1}, {{0, 0}, 320, 100},
    };
    for (const auto &c : cases) {
        const int p = ImageEditorWindow::fittingPercent(c.picture, c.frameWidth);
        EXPECT_EQ(p, c.percent) << c.picture.width() << " in " << c.frameWidth;
        if (c.picture.width() > 0 && p > 1) {
            EXPECT_LE(std::lround(p / 100.0 * c.picture.width()), c.frameWidth / 4);
        }
    }
}

TEST_F(ImageEditorTest, ChoosingAPictureReplacesTheSelectedLayersPicture)
{
    const QString second = writePicture(m_work.filePath(QStringLiteral("second.png")), {80, 120});
    open();
    browse([&](PictureBrowser &b) { addFromOutside(b, m_logo); }, "ok_BUTTON");
    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(image(0)->Picture.size(), QSize(300, 100));
    browse([&](PictureBrowser &b) { addFromOutside(b, second); }, "ok_BUTTON");
    EXPECT_EQ(QDir::cleanPath(image(0)->FileName), QDir(m_user).filePath(QStringLiteral("02.png")));
    EXPECT_EQ(image(0)->Picture.size(), QSize(80, 120));
    EXPECT_EQ(image(0)->Settings.DrawWidth, 80);
    EXPECT_EQ(m_editor->thumbPicture().size(), QSize(80, 120));
    // A key selected on the time line shows its own size.
    click("ADD_KEY");
    image(0)->Keys[0]->Width = 38;
    auto *line = control<TimeLineView>("TimeLine");
    send(line, QEvent::MouseMove, QPointF(10, 46), Qt::NoButton, Qt::NoButton);
    send(line, QEvent::MouseButtonPress, QPointF(10, 46), Qt::LeftButton, Qt::LeftButton);
    send(line, QEvent::MouseButtonRelease, QPointF(10, 46), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(control<QLabel>("Label15")->text(), "38 %");
    EXPECT_EQ(control<Knob>("WIDTH_JD")->left(), 669 + 8);
}

TEST_F(ImageEditorTest, WithoutAPictureTheLayerShowsTheBuiltInOne)
{
    workspace::Settings().writeString(QString::fromLatin1(workspace::keys::logo),
                                      m_work.filePath("gone.png"));
    open();
    EXPECT_EQ(m_editor->thumbPicture(), ImageEditorWindow::defaultPicture());
    click("ADD_TEXT_BUTTON");
    ASSERT_EQ(m_layers.size(), 1);
    EXPECT_EQ(image(0)->Picture, ImageEditorWindow::defaultPicture());
    EXPECT_TRUE(m_tips.isEmpty());
}

TEST_F(ImageEditorTest, TheLastPictureIsRememberedForTheNextEditor)
{
    workspace::Settings().writeString(QString::fromLatin1(workspace::keys::logo), m_logo);
    open();
    EXPECT_EQ(m_editor->currentPicturePath(), m_logo);
    EXPECT_EQ(m_editor->thumbPicture().size(), QSize(300, 100));
    click("ADD_TEXT_BUTTON");
    EXPECT_EQ(image(0)->FileName, m_logo);
}

// "Add Image" of the main window: hidden main window, the editor on the
// selected video, the picture layer kept in the live stack afterwards.
TEST(MainWindowAddImage, OpensTheEditorModallyAndKeepsTheLayer)
{
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    editors::setGalleryFolders(work.filePath(QStringLiteral("Example")),
                               work.filePath(QStringLiteral("User")));
    ui::setMessageBoxHook(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    MainWindow form;
    ASSERT_TRUE(form.created());
    const QString copy = work.filePath("listed.mp4");
    ASSERT_TRUE(QFile::copy(clip(), copy));
    form.show();
    ASSERT_FALSE(form.m_addImageButton->isEnabled());
    form.addFiles({copy});
    ASSERT_TRUE(form.m_addImageButton->isEnabled());
    ASSERT_TRUE(form.m_addImageAction->isEnabled());

    bool sawEditor = false, mainHidden = false;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<ImageEditorWindow *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        sawEditor = editor->isVisible();
        mainHidden = !form.isVisible();
        QTest::mouseClick(editor->findChild<QPushButton *>("ADD_TEXT_BUTTON"), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>("PlumeButton11"), Qt::LeftButton);
    });
    QTest::mouseClick(form.m_addImageButton, Qt::LeftButton);
    EXPECT_TRUE(sawEditor);
    EXPECT_TRUE(mainHidden);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(form.liveLayers().size(), 1);
    EXPECT_EQ(form.liveLayers().at(0)->Kind, layers::TLayer::KindImage);
    ui::setMessageBoxHook({});
    editors::setGalleryFolders({}, {});
}

} // namespace

// "X:=" and "Y:=" beside the position edits are drawn once, in one font.
TEST_F(ImageEditorTest, PositionCaptionsAreDrawnOnce)
{
    open();
    for (const char *caption : {"X:=", "Y:="}) {
        int count = 0;
        for (QLabel *l : m_editor->findChildren<QLabel *>())
            count += l->text() == QLatin1String(caption);
        EXPECT_EQ(count, 1) << caption;
    }
}

// Controls with no words beside them carry a tooltip and the same
// accessible name.
TEST_F(ImageEditorTest, UnlabelledControlsAreNamed)
{
    open();
    const std::pair<const char *, const char *> named[] = {
        {"Effect_box", "Blend mode"},
        {"SIZE_LOCK", "Keep the aspect"},
        {"TITLE_box", "Tiling: one picture or tiles over the frame"},
        {"PlumeButton1", "Place top left"},
        {"PlumeButton5", "Place in the centre"},
        {"PlumeButton9", "Place bottom right"},
    };
    for (const auto &[name, text] : named) {
        auto *w = control<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->toolTip(), QString::fromLatin1(text)) << name;
        EXPECT_EQ(w->accessibleName(), w->toolTip()) << name;
    }
}
