// The video list view on its own: which row a press selects (with and
// without scrolling), where the "More..." link is, when the context menu is
// asked for, the scroller from the sixth row and the wheel's steps. The list
// is filled with plain entries, no media.
#include "app/widgets/VideoListView.h"
#include "workspace/VideoList.h"

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

QImage whiteBackground()
{
    QImage background(837, 520, QImage::Format_RGB32);
    // A QImage built from a size holds uninitialised pixels, so it is filled before use.
    background.fill(Qt::white);
    return background;
}

// The view is built on the still empty list and the rows are appended afterwards. Tests read the
// selection back from `videos`, the same list the view was given.
struct ListFixture {
    explicit ListFixture(int rows) : view(videos, whiteBackground(), 82, 1.0)
    {
        for (int i = 0; i < rows; ++i) {
            workspace::TList_item item;
            item.FileName = QStringLiteral("/videos/clip-%1.mp4").arg(i);
            item.DisplayPath = item.FileName;
            item.Thumbnail = QImage(100, 80, QImage::Format_RGB32);
            item.Thumbnail.fill(Qt::black);
            videos.append(item);
        }
        // Rows were appended straight to the list, so the scroll range is brought up to date here,
        // before a test sets or reads it.
        view.updateScroller();
        // isVisible() on the scroll bar is false while its parent is hidden, so the scroller test
        // depends on this call.
        view.show();
    }
    // Must stay declared before `view`: members are built in this order and destroyed in reverse,
    // so the list outlives the view.
    workspace::VideoList videos;
    VideoListView view;
};

// `delta` is the vertical angle in eighths of a degree: 120 is one notch, and negative turns
// towards the end of the list. sendEvent delivers at once, so the scroll value can be checked
// right after.
void wheel(QWidget *target, int delta)
{
    QWheelEvent event(QPointF(100, 100), target->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

TEST(VideoListView, APressSelectsTheRowUnderItAndSaysSo)
{
    struct Case {
        const char *what;
        int rows;
        int scrolledPx;
        int y;
        int selected; // -1: the press selects nothing
    };
    // The expected row is (y + scrolledPx) / 81, rounded down: 80 gives row 0, 81 gives row 1, and
    // 100 + 70 = 170 gives row 2. A y of 300 gives 3, past the last of three rows.
    const Case cases[] = {
        {"first row", 3, 0, 10, 0},
        {"last pixel of the first row", 3, 0, 80, 0},
        {"second row", 3, 0, 81, 1},
        {"below the last row", 3, 0, 300, -1},
        {"scrolled by one row", 8, 81, 10, 1},
        {"scrolled part-way", 8, 100, 70, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListFixture f(c.rows);
        // setValue clamps to the scroller's range, so the scrolled cases need enough rows to reach
        // their offset.
        f.view.scrollBar()->setValue(c.scrolledPx);
        QSignalSpy selected(&f.view, &VideoListView::rowSelected);
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(200, c.y));
        EXPECT_EQ(f.videos.SelectedVideo(), c.selected);
        EXPECT_EQ(selected.count(), c.selected >= 0 ? 1 : 0);
    }
}

TEST(VideoListView, TheMoreLinkAndTheContextMenuAnswerWhereTheButtonWentUp)
{
    struct Case {
        const char *what;
        Qt::MouseButton button;
        QPoint at;
        int moreLinks;
        int menus;
    };
    // 81 + 60 is 60 pixels down the second row.
    const Case cases[] = {
        {"left on the link", Qt::LeftButton, {360, 81 + 60}, 1, 0},
        {"left beside the link", Qt::LeftButton, {300, 81 + 60}, 0, 0},
        {"left above the link", Qt::LeftButton, {360, 81 + 40}, 0, 0},
        {"right over a row", Qt::RightButton, {200, 30}, 0, 1},
        {"right below the rows", Qt::RightButton, {200, 300}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListFixture f(2);
        QSignalSpy more(&f.view, &VideoListView::moreLinkClicked);
        QSignalSpy menu(&f.view, &VideoListView::contextMenuRequested);
        QTest::mouseClick(&f.view, c.button, {}, c.at);
        EXPECT_EQ(more.count(), c.moreLinks);
        // Stops the test on a wrong count, because at(0) below needs a recorded signal.
        ASSERT_EQ(menu.count(), c.menus);
        if (c.menus == 1)
            EXPECT_EQ(menu.at(0).at(0).toPoint(), f.view.mapToGlobal(c.at));
    }
}

TEST(VideoListView, TheScrollerShowsFromTheSixthRowAndTheWheelMovesItInNotches)
{
    ListFixture five(5);
    EXPECT_FALSE(five.view.scrollBar()->isVisible()) << "5 rows are 405 pixels";

    ListFixture six(6);
    ASSERT_TRUE(six.view.scrollBar()->isVisible());
    EXPECT_EQ(six.view.scrollBar()->maximum(), 6 * VideoListView::kRowHeight - VideoListView::kHeight);
    wheel(&six.view, -120);
    EXPECT_EQ(six.view.scrollBar()->value(), VideoListView::kWheelStep);
    // Half notches add up; over the scroll bar the wheel moves the list too.
    wheel(six.view.scrollBar(), -60);
    // Half a notch alone moves nothing; the next -60 completes -120 and gives the second step.
    EXPECT_EQ(six.view.scrollBar()->value(), VideoListView::kWheelStep);
    wheel(six.view.scrollBar(), -60);
    EXPECT_EQ(six.view.scrollBar()->value(), 2 * VideoListView::kWheelStep);
    six.view.scrollByWheel(240);
    EXPECT_EQ(six.view.scrollBar()->value(), 0);
}
