// The watermark picture browser on the offscreen platform: the strip's
// layout and hit rule, adding pictures from outside into the user's
// category, refusing what is not a usable picture, deleting, and handing
// the chosen file back.
#include "editors/EditorMessages.h"
#include "editors/PictureBrowser.h"
#include "editors/PictureGallery.h"

#include "layers/PictureSource.h"
#include "TestMedia.h"
#include "TestWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns the path on success and an empty string when saving fails, so a caller can pass the
// result straight on. The file format follows the path's extension, and the folder must exist
// already. The default colour is partly see-through (alpha 180 of 255).
QString writePicture(const QString &path, QSize size, QColor colour = QColor(200, 40, 40, 180))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path) ? path : QString();
}

// Creates or empties the file. It is closed when f goes out of scope, so the text is on disk by
// the time a test opens the browser.
void writeText(const QString &path, const QByteArray &text = "not a picture")
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

// Gives each test its own gallery in a temporary folder and collects what the browser would tell
// or ask the user. Tests fill the folders first and then call open(), because the browser lists
// its folder when it is shown.
class PictureBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_installed = m_dir.filePath(QStringLiteral("Example"));
        // The path is only named, not created: adding the first picture has to make the folder,
        // and tests that need files in it beforehand call mkpath themselves.
        m_user = m_dir.filePath(QStringLiteral("data/User"));
        m_outside = m_dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(m_installed + QStringLiteral("/Protection"));
        QDir().mkpath(m_outside);
        editors::setGalleryFolders(m_installed, m_user);
        editors::setTipsHook([this](const QString &text) { m_tips << text; });
        // The answer is read when the question comes, so a test can change m_answer between two
        // clicks on the same browser.
        editors::setQuestionHook([this](const QString &text) {
            m_questions << text;
            return m_answer;
        });
    }
    void TearDown() override
    {
        // The browser goes first, while the hooks still stand. The hooks capture this fixture and
        // are set outside it, so they must be cleared before it is destroyed.
        m_browser.reset();
        editors::setTipsHook({});
        editors::setQuestionHook({});
        editors::setGalleryFolders({}, {});
    }
    // The returned reference holds until the next open() or TearDown, since either one destroys
    // the browser it points to.
    PictureBrowser &open()
    {
        m_browser = std::make_unique<PictureBrowser>();
        m_browser->show();
        settle();
        return *m_browser;
    }
    // Lets the thumbnails be made; a browser that never finishes them fails
    // the test here.
    void settle()
    {
        // ADD_FAILURE does not stop the test, so after a timeout the remaining checks still run
        // and report.
        if (!testsupport::waitUntil([this] { return m_browser->thumbnailsDone(); }))
            ADD_FAILURE() << "the thumbnails were never all made";
    }
    void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
    // A control of the browser by its objectName.
    template <class T = QPushButton>
    T *control(const char *name) const
    {
        // A missing control is reported by name and comes back as null. The default type suits the
        // push buttons; other widgets need the type spelled out.
        T *found = m_browser->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QWidget *strip() const { return control<QWidget>("paintbox1"); }
    // x counts in strip pixels. Row 40 lies inside the thumbnail area, which spans rows 4 to 69,
    // so x alone decides which cell is hit.
    void pressStrip(int x, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(strip(), button, {}, QPoint(x, 40));
    }
    QString protection(const QString &name) const
    {
        return m_installed + QStringLiteral("/Protection/") + name;
    }

    QTemporaryDir m_dir;
    QString m_installed, m_user, m_outside;
    QStringList m_tips, m_questions;
    // Reply to the browser's questions: true agrees, false declines.
    bool m_answer = true;
    // Declared after m_dir, so it is destroyed before the temporary folder is removed.
    std::unique_ptr<PictureBrowser> m_browser;
};

TEST_F(PictureBrowserTest, StripDropsWhatIsNotAPictureAndSelectsTheFirst)
{
    writePicture(protection(QStringLiteral("a.png")), {200, 100});
    writePicture(protection(QStringLiteral("b.png")), {40, 80});
    writeText(protection(QStringLiteral("c.txt")));
    // The extension is an accepted one, so only reading the content can reveal that this is no
    // picture.
    writeText(protection(QStringLiteral("d.png")), "a text file dressed as a picture");
    writePicture(protection(QStringLiteral("e.bmp")), {66, 66});
    PictureBrowser &b = open();
    EXPECT_EQ(b.category(), 0);
    // The button of the category on show is disabled; the others can be clicked.
    EXPECT_FALSE(b.categoryButton(0)->isEnabled());
    EXPECT_TRUE(b.categoryButton(10)->isEnabled());
    ASSERT_EQ(b.pictures().size(), 3);
    EXPECT_TRUE(b.pictures().at(2).endsWith(QLatin1String("e.bmp")));
    // Each picture takes 73 pixels and the strip adds 18 once: 3 * 73 + 18 = 237. The dropped
    // files leave no gap. The widget's width is checked apart from the bitmap's.
    EXPECT_EQ(b.stripBitmap().width(), 3 * 73 + 18);
    EXPECT_EQ(strip()->width(), PictureBrowser::kMinStripWidth);
    EXPECT_EQ(b.selectedIndex(), 0);
    // The 200 x 100 picture stands 66 x 33 in the middle of its cell: white
    // above it, red in it.
    const QImage &strip = b.stripBitmap();
    // x = 42 is the middle of cell 0. The picture covers rows 20 to 52, so row 10 is above it and
    // row 36 is inside it.
    EXPECT_EQ(strip.pixel(9 + 33, 10), qRgb(255, 255, 255));
    EXPECT_NE(strip.pixel(9 + 33, 36), qRgb(255, 255, 255));
}

// The longer side is scaled to 66 and the other follows, centred in a cell starting at x = 9 + 73
// * slot, y = 4. For 200 x 100 the height is 33 and the top is 4 + (66 - 33) / 2 = 20, rounded
// down. A 30 x 30 picture is enlarged, and 1000 x 10, whose height would be 0.66, still gets one
// row.
TEST_F(PictureBrowserTest, ThumbnailsKeepTheirAspectInTheCell)
{
    struct Case {
        QSize size;
        int slot;
        QRect rect;
    } cases[] = {
        {{200, 100}, 0, {9, 20, 66, 33}},  {{100, 200}, 0, {25, 4, 33, 66}}, {{66, 66}, 1, {82, 4, 66, 66}},
        {{1000, 10}, 2, {155, 36, 66, 1}}, {{30, 30}, 0, {9, 4, 66, 66}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureBrowser::thumbnailRect(c.size, c.slot), c.rect)
            << c.size.width() << "x" << c.size.height();
}

TEST_F(PictureBrowserTest, HitRuleAtCellBordersAndEmptySpace)
{
    for (const char *name : {"1.png", "2.png", "3.png"})
        writePicture(protection(QString::fromLatin1(name)), {50, 50});
    PictureBrowser &b = open();
    // Cells are counted from x = 0, not from the 9-pixel margin: 72 / 73 gives 0 and 73 / 73 gives
    // 1. With three pictures the cells end at 3 * 73 = 219, and from there on the answer is -1.
    const std::pair<int, int> hits[] = {{0, 0},   {72, 0},  {73, 1},   {145, 1},
                                        {146, 2}, {218, 2}, {219, -1}, {600, -1}};
    for (auto [x, index] : hits)
        EXPECT_EQ(b.hitIndex(x), index) << x;
    pressStrip(146);
    EXPECT_EQ(b.selectedIndex(), 2);
    pressStrip(73, Qt::RightButton); // the right button does not select
    EXPECT_EQ(b.selectedIndex(), 2);
    // A double-click past the last thumbnail keeps the selection and hands
    // it back.
    QTest::mouseDClick(strip(), Qt::LeftButton, {}, QPoint(400, 40));
    EXPECT_EQ(b.result(), QDialog::Accepted);
    EXPECT_TRUE(b.currentPicturePath().endsWith(QLatin1String("3.png")));
}

TEST_F(PictureBrowserTest, AddCopiesIntoUserAndKeepsBothOfTheSameName)
{
    const QString logo = writePicture(m_outside + QStringLiteral("/logo.png"), {300, 100});
    PictureBrowser &b = open();
    // Stands in for the file dialog, which would otherwise wait for a user.
    b.setFileChooser([&] { return logo; });
    click(control("browse_button"));
    // Adding switches the browser to the user's category, whichever one was open before.
    EXPECT_EQ(b.category(), editors::kUserCategory);
    EXPECT_TRUE(QFile::exists(m_user + QStringLiteral("/01.png")));
    click(control("browse_button"));
    settle();
    EXPECT_TRUE(QFile::exists(m_user + QStringLiteral("/02.png")));
    // The picture is copied, not moved.
    EXPECT_TRUE(QFile::exists(logo));
    ASSERT_EQ(b.pictures().size(), 2);
    // The picture added last becomes the selected one, so OK hands back 02.png.
    EXPECT_EQ(b.selectedIndex(), 1);
    EXPECT_TRUE(m_tips.isEmpty()) << m_tips.join(QLatin1Char('|')).toStdString();
    click(control("ok_BUTTON"));
    EXPECT_EQ(QDir::cleanPath(b.currentPicturePath()), QDir::cleanPath(m_user + QStringLiteral("/02.png")));
}

// The name is the given number plus one, padded to two digits, and counts on while that name is
// taken: 2 gives 03, or 04 once 03.png exists. After 99 comes 100, without a cut. The extension is
// kept as written, capitals included. The source files are never created here, so only their names
// matter.
TEST_F(PictureBrowserTest, UserNamesNeverOverwrite)
{
    QDir().mkpath(m_user);
    const QString source = m_outside + QStringLiteral("/logo.png");
    EXPECT_EQ(editors::nextUserPictureName(m_user, source, 2), QStringLiteral("03.png"));
    writeText(m_user + QStringLiteral("/03.png"));
    EXPECT_EQ(editors::nextUserPictureName(m_user, source, 2), QStringLiteral("04.png"));
    EXPECT_EQ(editors::nextUserPictureName(m_user, m_outside + QStringLiteral("/x.JPG"), 99),
              QStringLiteral("100.JPG"));
}

// Three different grounds for refusal: text behind an accepted extension, a real picture that is
// 20000 pixels wide, and an extension that is not accepted.
TEST_F(PictureBrowserTest, RefusedPicturesAreNamedAndNothingIsCopied)
{
    struct Case {
        QString file;
        // The text the message must contain, which here is the file's own name.
        const char *reason;
    };
    const QString text = m_outside + QStringLiteral("/notes.png");
    writeText(text);
    const QString huge = writePicture(m_outside + QStringLiteral("/wide.png"), {20000, 1});
    const QString foreign = m_outside + QStringLiteral("/scan.psd");
    writeText(foreign);
    const Case cases[] = {{text, "notes.png"}, {huge, "wide.png"}, {foreign, "scan.psd"}};
    PictureBrowser &b = open();
    for (const Case &c : cases) {
        // Cleared each round, so that exactly one message can be tied to the current file.
        m_tips.clear();
        b.setFileChooser([&] { return c.file; });
        click(control("browse_button"));
        ASSERT_EQ(m_tips.size(), 1) << c.reason;
        EXPECT_TRUE(m_tips.first().contains(QLatin1String(c.reason))) << m_tips.first().toStdString();
    }
    EXPECT_TRUE(editors::listFolderFiles(m_user).isEmpty());
}

TEST_F(PictureBrowserTest, DeleteAsksFirstAndOnlyInTheUserCategory)
{
    writePicture(protection(QStringLiteral("mark.png")), {40, 40});
    QDir().mkpath(m_user);
    writePicture(m_user + QStringLiteral("/01.png"), {40, 40});
    writePicture(m_user + QStringLiteral("/02.png"), {40, 40});
    PictureBrowser &b = open();
    EXPECT_FALSE(control("del_button")->isEnabled());
    // Called directly, because a click on the disabled button would never reach it. The method
    // itself must turn down an installed picture, without even asking.
    b.deleteSelected();
    EXPECT_TRUE(QFile::exists(protection(QStringLiteral("mark.png"))));
    EXPECT_TRUE(m_questions.isEmpty());

    click(b.categoryButton(editors::kUserCategory));
    settle();
    ASSERT_TRUE(control("del_button")->isEnabled());
    // 80 / 73 gives cell 1, which is 02.png.
    pressStrip(80);
    m_answer = false;
    click(control("del_button"));
    // Comparing the whole list also proves that the question was asked just once.
    EXPECT_EQ(m_questions, QStringList{QStringLiteral("Are you sure delete the image watermark?")});
    EXPECT_TRUE(QFile::exists(m_user + QStringLiteral("/02.png")));
    m_answer = true;
    click(control("del_button"));
    settle();
    EXPECT_FALSE(QFile::exists(m_user + QStringLiteral("/02.png")));
    EXPECT_EQ(b.pictures().size(), 1);
}

TEST_F(PictureBrowserTest, PictureDeletedBehindTheBrowsersBackIsSkipped)
{
    // The zero padding makes name order and number order agree, so 00.png comes first and is the
    // one selected at the start.
    for (int i = 0; i < 12; ++i)
        writePicture(protection(QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0'))), {400, 400});
    // Not open(), because that waits for the thumbnails, and the files have to vanish between the
    // listing and the drawing.
    m_browser = std::make_unique<PictureBrowser>();
    m_browser->show(); // lists the folder; thumbnails follow on the timer
    QFile::remove(protection(QStringLiteral("00.png")));
    QFile::remove(protection(QStringLiteral("07.png")));
    settle();
    EXPECT_EQ(m_browser->pictures().size(), 10);
    EXPECT_EQ(m_browser->stripBitmap().width(), 10 * 73 + 18);
    EXPECT_FALSE(m_browser->pictures().contains(protection(QStringLiteral("07.png"))));
    click(control("ok_BUTTON"));
    // With 00.png gone, the selection falls to the next picture that could be loaded.
    EXPECT_EQ(m_browser->currentPicturePath(), protection(QStringLiteral("01.png")));
}

TEST_F(PictureBrowserTest, CancelKeepsTheEarlierChoice)
{
    writePicture(protection(QStringLiteral("a.png")), {40, 40});
    PictureBrowser &b = open();
    // This path need not exist. It must come back unchanged although the strip has a.png on offer.
    b.setCurrentPicturePath(QStringLiteral("/earlier/choice.png"));
    click(control("cancel_button"));
    EXPECT_EQ(b.result(), QDialog::Rejected);
    EXPECT_EQ(b.currentPicturePath(), QStringLiteral("/earlier/choice.png"));
}

TEST_F(PictureBrowserTest, UnwritableUserFolderIsReportedOnce)
{
    // A plain file stands where the parent folder should be, so the user folder cannot be created
    // below it.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    writeText(blocker);
    editors::setGalleryFolders(m_installed, blocker + QStringLiteral("/User"));
    PictureBrowser &b = open();
    click(b.categoryButton(editors::kUserCategory));
    click(b.categoryButton(0));
    click(b.categoryButton(editors::kUserCategory));
    // The category was visited twice, with another in between, yet the message came only once.
    ASSERT_EQ(m_tips.size(), 1);
    EXPECT_TRUE(m_tips.first().contains(QLatin1String("blocker"))) << m_tips.first().toStdString();
    EXPECT_TRUE(b.pictures().isEmpty());
}

TEST_F(PictureBrowserTest, SelectedAnimatedPictureAnimatesInTheStrip)
{
    QDir().mkpath(m_installed + QStringLiteral("/Animated"));
    const QString gif = m_installed + QStringLiteral("/Animated/moving.gif");
    // One second at ten frames a second gives a GIF with several distinct frames.
    ASSERT_TRUE(testmedia::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("testsrc=s=96x64:d=1:r=10"), gif}));
    writePicture(m_installed + QStringLiteral("/Animated/still.png"), {40, 40});
    PictureBrowser &b = open();
    click(b.categoryButton(9));
    settle();
    // moving.gif sorts before still.png, so it takes cell 0 and is selected without a click.
    ASSERT_EQ(b.pictures().size(), 2);
    EXPECT_TRUE(b.animating());
    const QRect cell(9, 4, 66, 66);
    // copy() makes an image of its own, so later redrawing of the strip cannot change the one
    // compared against.
    const QImage first = b.stripBitmap().copy(cell);
    EXPECT_TRUE(testsupport::waitUntil([&] { return b.stripBitmap().copy(cell) != first; }));
    // Cell 1 holds the still picture; selecting it has to end the animation.
    pressStrip(80);
    EXPECT_FALSE(b.animating());
}

// However the browser goes away, its animation and thumbnail timers stop
// with it: a hidden browser wakes nothing.
TEST_F(PictureBrowserTest, LeavingStopsEveryTimer)
{
    QDir().mkpath(m_installed + QStringLiteral("/Animated"));
    const QString gif = m_installed + QStringLiteral("/Animated/moving.gif");
    ASSERT_TRUE(testmedia::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("testsrc=s=96x64:d=1:r=10"), gif}));
    // The many stills give the thumbnail timer work. The test waits only for the animation and not
    // for settle(), so thumbnails may still be pending when the browser is left.
    for (int i = 0; i < 40; ++i)
        writePicture(m_installed + QStringLiteral("/Animated/still%1.png").arg(i, 2, 10, QLatin1Char('0')),
                     {40, 40});
    // Each way runs on a fresh browser from open(). The entries that click a button find it
    // through m_browser, which is the same browser as the one passed in.
    const std::pair<const char *, std::function<void(PictureBrowser &)>> ways[] = {
        {"Cancel", [this](PictureBrowser &) { click(control("cancel_button")); }},
        {"Escape", [](PictureBrowser &b) { QTest::keyClick(&b, Qt::Key_Escape); }},
        {"close", [](PictureBrowser &b) { b.close(); }},
        {"OK", [this](PictureBrowser &) { click(control("ok_BUTTON")); }},
    };
    for (const auto &[name, leave] : ways) {
        PictureBrowser &b = open();
        click(b.categoryButton(9));
        ASSERT_TRUE(testsupport::waitUntil([&] { return b.animating(); })) << name;
        leave(b);
        EXPECT_FALSE(b.isVisible()) << name;
        EXPECT_FALSE(b.timersRunning()) << name;
    }
}

TEST(PictureGallery, EveryAcceptedExtensionOpens)
{
    const QStringList &accepted = editors::acceptedExtensions();
    for (const char *e : {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".ico"})
        EXPECT_TRUE(accepted.contains(QString::fromLatin1(e))) << e;
    for (const char *e : {".dib", ".psd", ".pcx", ".wmf", ".nef", ".jp2", ".dcm"})
        EXPECT_FALSE(accepted.contains(QString::fromLatin1(e))) << e;
    const QString filter = editors::pictureDialogFilter();
    // The dialog must offer whatever the gallery accepts, or the user could not pick such a file.
    for (const QString &e : accepted)
        EXPECT_TRUE(filter.contains(QLatin1Char('*') + e)) << e.toStdString();
    // Each writable format saved under each of its names reads back.
    QTemporaryDir dir;
    // Extension and writer format are kept apart because they differ for some names: .jpe is
    // written as jpeg and .tif as tiff.
    const std::pair<const char *, const char *> writable[] = {
        {".bmp", "bmp"}, {".jpg", "jpeg"}, {".jpe", "jpeg"}, {".png", "png"}, {".ppm", "ppm"},
        {".pgm", "pgm"}, {".tif", "tiff"}, {".ico", "ico"},  {".cur", "cur"},
    };
    for (auto [extension, format] : writable) {
        if (!accepted.contains(QString::fromLatin1(extension)))
            continue;
        const QString path = dir.filePath(QStringLiteral("p") + QString::fromLatin1(extension));
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::red);
        QImageWriter writer(path, format);
        // Which formats can be written depends on the installed Qt image plugins, so one without a
        // writer is skipped, not failed.
        if (!writer.canWrite())
            continue;
        ASSERT_TRUE(writer.write(image)) << extension;
        layers::PictureFrame frame;
        EXPECT_EQ(layers::PictureSource::loadFrame(path, 0, &frame), layers::PictureSource::Result::Ok)
            << extension;
    }
}

// The gallery the build draws: every category holds at least six pictures
// that load within the engine's limits and carry transparency, and the
// animated category holds animations.
TEST(PictureGallery, EveryCategoryHoldsOurPictures)
{
    editors::setGalleryFolders(QStringLiteral(STAMPEL_GALLERY_DIR), QDir::tempPath());
    int count = 0;
    const editors::GalleryCategory *categories = editors::galleryCategories(&count);
    for (int c = 0; c < count; ++c) {
        // The user's category holds no pictures of the build, so it has no minimum to meet.
        if (categories[c].user)
            continue;
        const QStringList files = editors::listFolderFiles(editors::categoryFolder(c));
        EXPECT_GE(files.size(), 6) << categories[c].folderName;
        for (const QString &file : files) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_TRUE(editors::isAcceptedPicture(file));
            layers::PictureFrame frame;
            ASSERT_EQ(layers::PictureSource::loadFrame(file, 0, &frame), layers::PictureSource::Result::Ok);
            // 66 is the side of a thumbnail cell, so none of these pictures has to be enlarged for
            // the strip.
            EXPECT_GE(std::min(frame.picture.width(), frame.picture.height()), 66);
            // Clear somewhere, and clearly visible somewhere (a see-through
            // mark like "PREVIEW" counts).
            const QImage &mask = frame.mask;
            int clear = 0, solid = 0;
            // Every fourth pixel in both directions is enough, about one in sixteen: a 400 x 400
            // mask takes 10,000 samples instead of 160,000.
            for (int y = 0; y < mask.height(); y += 4)
                for (int x = 0; x < mask.width(); x += 4) {
                    const int grey = qGray(mask.pixel(x, y));
                    // Each comparison adds 0 or 1. Greys from 16 to 128 count as neither clear nor
                    // solid, so a mask that is faint all over fails both checks.
                    clear += grey < 16;
                    solid += grey > 128;
                }
            EXPECT_GT(clear, 0);
            EXPECT_GT(solid, 0);
            if (QString::fromLatin1(categories[c].folderName) == QLatin1String("Animated")) {
                EXPECT_GE(frame.frameCount, 8);
            }
        }
    }
    editors::setGalleryFolders({}, {});
}

} // namespace
