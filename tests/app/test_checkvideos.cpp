// "Check all videos": every listed video drawn off the main thread with its
// own text, the marks on layers cut by the edge or not shown at the time,
// another time chosen in the time box, and a click that chooses a video.
#include "app/windows/CheckVideosWindow.h"

#include "layers/ImageLayer.h"
#include "layers/TextLayer.h"
#include "workspace/ProbeVideoFile.h"
#include "TestMedia.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct CheckWindow : ::testing::Test {
    QTemporaryDir dir;
    output::Design design;
    std::vector<workspace::TList_item> videos;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const struct {
            const char *name;
            int w, h;
        } clips[] = {{"wide.mp4", 320, 180}, {"tall.mp4", 160, 320}, {"box.mp4", 240, 240}};
        for (const auto &c : clips) {
            const QString path = dir.filePath(QLatin1String(c.name));
            ASSERT_TRUE(QFile::copy(testmedia::makeClip(QLatin1String(c.name), 1, c.w, c.h, false), path));
            auto probed = workspace::ProbeVideoFile(path, false);
            ASSERT_TRUE(probed.has_value());
            videos.push_back(*probed);
        }
        // The file's name from 55 % of the width: past the edge of the
        // narrow portrait clip only. A logo keyed from 0.8 s.
        auto name = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("{filename}")});
        name->Settings.FontName = QStringLiteral("Liberation Sans");
        name->Settings.FontSize = 24;
        name->Settings.PosX = 55;
        name->Settings.PosY = 50;
        design.layers.insertTop(std::move(name));
        QImage blue(40, 20, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        auto logo = std::make_unique<layers::TImageLayer>(blue, QString(), QImage());
        logo->Settings.KeyTime = 800000;
        logo->AddKey();
        design.layers.insertTop(std::move(logo));
    }
};

TEST_F(CheckWindow, DrawsEveryVideoMarksProblemsFollowsTheTimeAndAClickChooses)
{
    ui::CheckVideosWindow window(design, videos);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QListWidget *list = window.findChild<QListWidget *>(QStringLiteral("CheckList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(window.drawnCount(), 3, 60000);

    // At 0 s the logo does not show anywhere; the name is cut on the portrait clip.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(window.flagged(i)) << i;
    EXPECT_TRUE(list->item(1)->text().contains(QLatin1String("Cut by the edge: Layer 2 (text)")))
        << list->item(1)->text().toStdString();
    EXPECT_FALSE(list->item(0)->text().contains(QLatin1String("Cut by the edge")));
    EXPECT_TRUE(list->item(0)->text().contains(QLatin1String("Not shown at this time: Layer 1 (picture)")));
    const QImage tile = list->item(0)->icon().pixmap(list->iconSize()).toImage();
    EXPECT_NE(tile.pixel(tile.width() / 2, tile.height() / 2), qRgb(70, 70, 70)) << "still the placeholder";
    EXPECT_TRUE(window.findChild<QLabel *>(QStringLiteral("CheckSummary"))->text().contains(QLatin1String("3 of 3")));

    // 0.9 s typed into the time box: the logo shows, only the portrait clip keeps a mark.
    auto *timeBox = window.findChild<QDoubleSpinBox *>(QStringLiteral("CheckTimeBox"));
    ASSERT_NE(timeBox, nullptr);
    timeBox->setFocus();
    timeBox->selectAll();
    QTest::keyClicks(timeBox, QStringLiteral("0.9"));
    QTest::keyClick(timeBox, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window.drawnCount(), 3, 60000);
    EXPECT_FALSE(window.flagged(0));
    EXPECT_TRUE(window.flagged(1));
    EXPECT_FALSE(window.flagged(2));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("wide.mp4"));

    // Back to 0 s: drawn already, at once.
    timeBox->selectAll();
    QTest::keyClicks(timeBox, QStringLiteral("0"));
    QTest::keyClick(timeBox, Qt::Key_Return);
    EXPECT_EQ(window.drawnCount(), 3);
    EXPECT_TRUE(window.flagged(0));

    // A click on the square clip chooses it and closes the window.
    const QRect square = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, square.center());
    EXPECT_EQ(window.chosenVideo(), 2);
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CheckWindow, EscapeClosesWithoutChoosing)
{
    ui::CheckVideosWindow window(design, videos);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.chosenVideo(), -1);
}

} // namespace
