// The image button: which frame it shows in each state, and the hover fade.
#include "app/widgets/ImageButton.h"

#include <QEnterEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Four 6 x 4 frames; the hover frame is darker than the normal one in one
// channel and lighter in another, so both signs of the blend are exercised.
const QRgb kFrames[4] = {qRgb(200, 40, 120), qRgb(30, 250, 121), qRgb(0, 0, 255), qRgb(90, 90, 90)};

// The four frames lie side by side, so frame k starts at x = 6k: frame 2 covers x 12 to 17.
QImage makeStrip()
{
    QImage strip(24, 4, QImage::Format_RGB32);
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                strip.setPixel(k * 6 + x, y, kFrames[k]);
    return strip;
}

// Each frame is one flat colour, so a single inner pixel stands for the whole picture. Alpha is
// forced to opaque because qRgb values carry 0xff there and would otherwise compare unequal.
QRgb shown(const ImageButton &b) { return b.shownPicture().pixel(3, 2) | 0xff000000u; }

// Sent straight to the button and handled before the call returns, so the real pointer plays no
// part and the state can be checked at once.
void enter(ImageButton &b)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&b, &e);
}

void leave(ImageButton &b)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &e);
}

// The division by 256 rounds down, also below zero: at level 100 red goes from 200 by -17000 >> 8
// = -67 to 133. Even level 255 gives green 249 rather than 250, so a finished fade has to show the
// hover frame itself.
QRgb blended(int level)
{
    auto ch = [level](int n, int h) { return n + ((level * (h - n)) >> 8); };
    const QRgb n = kFrames[0], h = kFrames[1];
    return qRgb(ch(qRed(n), qRed(h)), ch(qGreen(n), qGreen(h)), ch(qBlue(n), qBlue(h)));
}

} // namespace

TEST(ImageButton, ShowsTheFrameOfItsStateAndSizesToOneFrame)
{
    ImageButton empty;
    EXPECT_EQ(empty.size(), QSize(105, 105));
    EXPECT_FALSE(empty.hoverFade());

    ImageButton b;
    b.setPicture(makeStrip());
    EXPECT_EQ(b.size(), QSize(6, 4));
    EXPECT_TRUE(b.hoverFade());
    EXPECT_EQ(shown(b), kFrames[0]);

    int clicks = 0;
    QObject::connect(&b, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(shown(b), kFrames[2]);
    // The press puts the level at full without any tick, so the release inside shows the hover
    // frame with no fade.
    EXPECT_EQ(b.fadeLevel(), 255);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(shown(b), kFrames[1]);
    EXPECT_EQ(clicks, 1);

    // Disabled: frame 3, and the mouse entering or leaving changes nothing.
    b.setEnabled(false);
    EXPECT_EQ(shown(b), kFrames[3]);
    enter(b);
    EXPECT_FALSE(b.fadingIn());
    leave(b);
    EXPECT_FALSE(b.fadingOut());
    EXPECT_EQ(shown(b), kFrames[3]);
    // The hover from before the disabling is not kept: without a new enter event the normal frame
    // returns.
    b.setEnabled(true);
    EXPECT_EQ(shown(b), kFrames[0]);

    // Without the fade, the hover frame comes at once.
    b.setHoverFade(false);
    enter(b);
    EXPECT_EQ(shown(b), kFrames[1]);
    leave(b);
    EXPECT_EQ(shown(b), kFrames[0]);
}

TEST(ImageButton, FadesInAndOutInTwentySixTicksThroughTheBlendTable)
{
    const struct {
        int a, d, expected;
    } table[] = {
        {0, 255, 0}, {255, 255, 254}, {255, -255, -255}, {128, -1, -1}, {10, -30, -2}, {100, 77, 30},
    };
    for (const auto &c : table)
        EXPECT_EQ(ImageButton::blendStep(c.a, c.d), c.expected) << c.a << "," << c.d;

    ImageButton b;
    b.setPicture(makeStrip());
    enter(b);
    ASSERT_TRUE(b.fadingIn());
    // A tick draws the current level and then moves it by 10, so tick 1 still shows level 0 and
    // tick 25 shows 240; the next one ends the fade at 255.
    for (int tick = 1; tick <= 25; ++tick) {
        b.fadeTick();
        EXPECT_EQ(shown(b), blended(10 * (tick - 1))) << "tick " << tick;
        EXPECT_TRUE(b.fadingIn());
    }
    b.fadeTick();
    EXPECT_FALSE(b.fadingIn());
    EXPECT_EQ(b.fadeLevel(), 255);
    EXPECT_EQ(shown(b), kFrames[1]);

    leave(b);
    for (int tick = 1; tick <= 25; ++tick) {
        b.fadeTick();
        EXPECT_EQ(shown(b), blended(255 - 10 * (tick - 1))) << "tick " << tick;
    }
    b.fadeTick();
    EXPECT_FALSE(b.fadingOut());
    EXPECT_EQ(b.fadeLevel(), 0);
    EXPECT_EQ(shown(b), kFrames[0]);
}

TEST(ImageButton, LeavingHalfwayReversesFromTheLevelReachedAndPressingEndsTheFade)
{
    ImageButton b;
    b.setPicture(makeStrip());
    enter(b);
    for (int tick = 0; tick < 10; ++tick)
        b.fadeTick();
    EXPECT_EQ(b.fadeLevel(), 100);
    leave(b);
    int ticks = 0;
    // Ten ticks draw levels 100 down to 10 and the eleventh ends the fade. The bound of 100 stops
    // a fade that never ends from hanging the test.
    while (b.fadingOut() && ticks < 100) {
        b.fadeTick();
        if (b.fadingOut()) {
            EXPECT_EQ(shown(b), blended(100 - 10 * ticks));
        }
        ++ticks;
    }
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(shown(b), kFrames[0]);

    enter(b);
    b.fadeTick();
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(b.fadingIn());
    EXPECT_EQ(shown(b), kFrames[2]);
}
