// The shape editor on the offscreen platform, driven with the mouse as a user
// draws: polylines with an arrow, rectangles and ellipses, picking a shape by
// its outline, moving it, dragging its points, keys that carry their own
// points, the style controls, hard input, and "Add Shape" of the main
// window. Also the sample display's pixel mapping at many scales.
#include "editors/AnchorFitControls.h"
#include "editors/ColorSwatch.h"
#include "editors/EditorMessages.h"
#include "editors/FrameView.h"
#include "editors/LayerListView.h"
#include "editors/ShapeEditorWindow.h"
#include "editors/TimeLineView.h"

#include "layers/FramePlacement.h"
#include "layers/LayerList.h"
#include "output/ConversionRun.h"
#include "output/Design.h"
#include "output/RunActions.h"
#include "workspace/ProbeVideoFile.h"
#include "layers/ShapeGeometry.h"
#include "layers/SignLayer.h"
#include "workspace/Settings.h"
#include "app/widgets/ImageButton.h"
#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "TestMedia.h"
#include "TestWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QStandardItemModel>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using layers::TSignLayer;

namespace {

constexpr int64_t kClipUs = 2000000;
constexpr int kW = 320, kH = 240;

const QString &clip()
{
    static const QString path = testmedia::makeClip("shape-source.mp4", 2.0, kW, kH, false);
    return path;
}

void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = {})
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

QPoint pixel(const TSignLayer *layer, size_t i)
{
    const auto &p = layer->Settings.Points.at(i);
    return QPoint(p.X / 65536, p.Y / 65536);
}

class ShapeEditorTest : public ::testing::Test {
public: // the case tables drive the fixture through these
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        editors::setTipsHook([](const QString &) {});
        ASSERT_FALSE(clip().isEmpty());
        m_editor = std::make_unique<ShapeEditorWindow>(m_layers, m_state);
        m_editor->setVideo(clip(), kClipUs);
        m_editor->show();
        m_view = control<FrameView>("SIGN_DISPLAY");
        ASSERT_EQ(m_editor->sampleFrame().size(), QSize(kW, kH));
    }
    void TearDown() override
    {
        m_editor.reset();
        editors::setTipsHook({});
    }

    template <class T>
    T *control(const char *name) const
    {
        T *found = m_editor->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char *name) { QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton); }
    TSignLayer *shape(int index) const { return static_cast<TSignLayer *>(m_layers.at(index)); }

    // The view point at the centre of the view pixel that shows frame pixel f.
    QPointF at(QPoint f) const
    {
        const QPointF v = m_view->toView(QPointF(f.x() + 0.5, f.y() + 0.5));
        EXPECT_EQ(m_view->framePixelAt(v), f) << f.x() << "," << f.y();
        return v;
    }
    void hover(QPoint f) { send(m_view, QEvent::MouseMove, at(f), Qt::NoButton, Qt::NoButton); }
    void press(QPoint f, Qt::MouseButton b = Qt::LeftButton)
    {
        send(m_view, QEvent::MouseButtonPress, at(f), b, b);
        send(m_view, QEvent::MouseButtonRelease, at(f), b, Qt::NoButton);
    }
    // Moves to each point and clicks there, as a user places points.
    void clickPoints(std::initializer_list<QPoint> points)
    {
        for (QPoint f : points) {
            hover(f);
            press(f);
        }
    }
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        hover(from);
        send(m_view, QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            send(m_view, QEvent::MouseMove, at(from + (to - from) * i / steps), Qt::NoButton, Qt::LeftButton);
        send(m_view, QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
    }
    void escape() { QTest::keyClick(control<LayerListView>("layer_list"), Qt::Key_Escape); }
    void tool(const char *radio)
    {
        QTest::mouseClick(control<QRadioButton>(radio), Qt::LeftButton, {}, QPoint(5, 5));
    }
    void tick(const char *box)
    {
        QTest::mouseClick(control<QCheckBox>(box), Qt::LeftButton, {}, QPoint(5, 5));
    }

    // Draws the three shapes the picking tests use, apart from each other.
    void drawThree()
    {
        tick("line_arrow");
        click("ADD_Sign_BUTTON");
        clickPoints({{40, 40}, {140, 40}, {140, 100}});
        press({140, 100}, Qt::RightButton);
        tool("R_RADIO");
        click("ADD_Sign_BUTTON");
        clickPoints({{30, 150}, {110, 210}});
        tool("CIR_RADIO");
        click("ADD_Sign_BUTTON");
        clickPoints({{180, 130}, {300, 210}});
        ASSERT_EQ(m_layers.size(), 3);
    }

    QTemporaryDir m_work;
    layers::LayerList m_layers;
    editors::EditorState m_state;
    std::unique_ptr<ShapeEditorWindow> m_editor;
    FrameView *m_view = nullptr;
};

TEST_F(ShapeEditorTest, DrawsAnArrowABoxAndAnOvalWithTheMouse)
{
    tick("line_arrow");
    click("ADD_Sign_BUTTON");
    ASSERT_EQ(m_layers.size(), 1);
    EXPECT_TRUE(shape(0)->Drawing);
    EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Cross);
    EXPECT_EQ(m_view->cursor().shape(), Qt::CrossCursor);
    hover({10, 10});
    EXPECT_TRUE(ShapeEditorWindow::drawHintShown());

    clickPoints({{40, 60}, {120, 30}, {200, 90}});
    EXPECT_TRUE(m_editor->drawingActive());
    // The floating point follows the mouse and is drawn.
    hover({250, 200});
    EXPECT_EQ(pixel(shape(0), 3), QPoint(250, 200));
    press({250, 200}, Qt::RightButton);
    EXPECT_FALSE(m_editor->drawingActive());
    EXPECT_FALSE(shape(0)->Drawing);
    EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Default);
    ASSERT_EQ(shape(0)->Settings.Points.size(), 3u);
    EXPECT_EQ(pixel(shape(0), 0), QPoint(40, 60));
    EXPECT_EQ(pixel(shape(0), 2), QPoint(200, 90));
    EXPECT_EQ(shape(0)->ShapeKind, TSignLayer::ShapePolyline);
    EXPECT_TRUE(shape(0)->Settings.Arrow);
    EXPECT_EQ(shape(0)->Settings.ArrowSize, 8);
    EXPECT_EQ(shape(0)->Settings.LineWidth, 2);
    // Placed at the smallest x and y of its points.
    EXPECT_NEAR(shape(0)->Settings.PosX, 40.0 / kW * 100, 0.01);
    EXPECT_NEAR(shape(0)->Settings.PosY, 30.0 / kH * 100, 0.01);

    // Where the user clicked, the output has the line (red, width 2).
    QImage out(kW, kH, QImage::Format_RGB32);
    out.fill(Qt::black);
    layers::LayerList copy(m_layers);
    copy.render(out, true, 0);
    EXPECT_GT(qRed(out.pixel(80, 45)), 120);
    EXPECT_LT(qRed(out.pixel(80, 52)), 60);
    // ... and the display shows it at the pixel under the mouse.
    const QImage shown = m_view->grab().toImage();
    const QPointF v = at({80, 45});
    EXPECT_GT(qRed(shown.pixel(int(std::floor(v.x())), int(std::floor(v.y())))), 120);

    const struct {
        const char *radio;
        int32_t kind;
    } corners[] = {{"R_RADIO", TSignLayer::ShapeRectangle}, {"CIR_RADIO", TSignLayer::ShapeEllipse}};
    for (const auto &c : corners) {
        tool(c.radio);
        click("ADD_Sign_BUTTON");
        clickPoints({{30, 150}});
        EXPECT_TRUE(m_editor->drawingActive()) << c.radio;
        clickPoints({{110, 210}}); // the second corner ends it
        EXPECT_FALSE(m_editor->drawingActive()) << c.radio;
        EXPECT_EQ(shape(0)->ShapeKind, c.kind);
        EXPECT_EQ(shape(0)->Settings.Points.size(), 2u);
        EXPECT_EQ(pixel(shape(0), 1), QPoint(110, 210));
        EXPECT_EQ(shape(0)->Settings.PosX, 50.0);
    }
    EXPECT_EQ(m_layers.size(), 3);
    EXPECT_EQ(control<LayerListView>("layer_list")->rowCount(), 3);
    EXPECT_EQ(m_state.currentLayer, 0);
}

// Unfinished shapes leave nothing behind; Escape acts once a point is placed.
TEST_F(ShapeEditorTest, UnfinishedShapesAreDiscardedAndEscapeFinishes)
{
    struct Case {
        const char *what;
        const char *radio;
        std::function<void(ShapeEditorTest &)> draw;
        size_t pointsKept; // 0: discarded
    };
    const Case cases[] = {
        {"box, one click, right click", "R_RADIO",
         [](ShapeEditorTest &t) {
             t.clickPoints({{50, 50}});
             t.press({60, 60}, Qt::RightButton);
         },
         0},
        {"curve of two points", "BZ_RADIO",
         [](ShapeEditorTest &t) {
             t.clickPoints({{50, 50}, {90, 60}});
             t.press({90, 60}, Qt::RightButton);
         },
         0},
        {"curve of three points", "BZ_RADIO",
         [](ShapeEditorTest &t) {
             t.clickPoints({{50, 50}, {90, 60}, {130, 40}});
             t.press({130, 40}, Qt::RightButton);
         },
         3},
        {"right click before any point", "line_radio",
         [](ShapeEditorTest &t) {
             t.press({50, 50}, Qt::RightButton);
         },
         0},
        {"line, one point, escape", "line_radio",
         [](ShapeEditorTest &t) {
             t.clickPoints({{50, 50}});
             t.escape();
         },
         0},
        {"line, two points, escape", "line_radio",
         [](ShapeEditorTest &t) {
             t.clickPoints({{50, 50}, {100, 70}});
             t.hover({200, 100});
             t.escape();
         },
         2},
        {"double click without a move", "line_radio",
         [](ShapeEditorTest &t) {
             const QPointF v = t.at({70, 70});
             send(t.m_view, QEvent::MouseButtonPress, v, Qt::LeftButton, Qt::LeftButton);
             send(t.m_view, QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton);
             send(t.m_view, QEvent::MouseButtonDblClick, v, Qt::LeftButton, Qt::LeftButton);
             send(t.m_view, QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton);
         },
         0},
        {"double click ends a line", "line_radio",
         [](ShapeEditorTest &t) {
             t.clickPoints({{20, 20}});
             const QPointF v = t.at({70, 70});
             send(t.m_view, QEvent::MouseMove, v, Qt::NoButton, Qt::NoButton);
             send(t.m_view, QEvent::MouseButtonPress, v, Qt::LeftButton, Qt::LeftButton);
             send(t.m_view, QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton);
             send(t.m_view, QEvent::MouseButtonDblClick, v, Qt::LeftButton, Qt::LeftButton);
             send(t.m_view, QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton);
         },
         2},
        {"zero-size box", "R_RADIO",
         [](ShapeEditorTest &t) {
             t.clickPoints({{80, 80}, {80, 80}});
         },
         0},
    };
    for (const Case &c : cases) {
        m_layers.clear();
        tool(c.radio);
        click("ADD_Sign_BUTTON");
        c.draw(*this);
        EXPECT_FALSE(m_editor->drawingActive()) << c.what;
        EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Default) << c.what;
        if (c.pointsKept == 0) {
            EXPECT_TRUE(m_layers.empty()) << c.what;
            EXPECT_EQ(m_state.currentLayer, -1) << c.what;
        } else {
            ASSERT_EQ(m_layers.size(), 1) << c.what;
            EXPECT_EQ(shape(0)->Settings.Points.size(), c.pointsKept) << c.what;
            EXPECT_FALSE(shape(0)->Drawing) << c.what;
        }
        EXPECT_TRUE(m_editor->isVisible()) << c.what;
    }

    // Escape before the first click neither finishes the shape nor closes
    // the window.
    m_layers.clear();
    tool("line_radio");
    click("ADD_Sign_BUTTON");
    escape();
    EXPECT_TRUE(m_editor->isVisible());
    ASSERT_EQ(m_layers.size(), 1);
    EXPECT_TRUE(shape(0)->Drawing);
    EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Cross);
}

TEST_F(ShapeEditorTest, HardInputFinishesCleanly)
{
    // Far outside the frame: the points stay on the frame's edge.
    click("ADD_Sign_BUTTON");
    for (QPointF v : {QPointF(-5000, -5000), QPointF(90000, 120)}) {
        send(m_view, QEvent::MouseMove, v, Qt::NoButton, Qt::NoButton);
        send(m_view, QEvent::MouseButtonPress, v, Qt::LeftButton, Qt::LeftButton);
        send(m_view, QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton);
    }
    press({5, 5}, Qt::RightButton);
    ASSERT_EQ(m_layers.size(), 1);
    EXPECT_EQ(pixel(shape(0), 0), QPoint(0, 0));
    EXPECT_EQ(pixel(shape(0), 1).x(), kW - 1);

    // 10,000 clicks and more: the line stops growing and still finishes.
    click("ADD_Sign_BUTTON");
    for (int i = 0; i < ShapeEditorWindow::kMaxPoints + 5; ++i)
        press({10 + i % 300, 10 + (i / 300) % 220});
    press({5, 5}, Qt::RightButton);
    ASSERT_EQ(m_layers.size(), 2);
    EXPECT_EQ(int(shape(0)->Settings.Points.size()), ShapeEditorWindow::kMaxPoints - 1);
    EXPECT_FALSE(shape(0)->Drawing);

    // Closing the window while drawing leaves no half layer behind.
    click("ADD_Sign_BUTTON");
    clickPoints({{10, 10}});
    m_editor->close();
    EXPECT_EQ(m_layers.size(), 2);
    EXPECT_FALSE(shape(0)->Drawing);
}

TEST_F(ShapeEditorTest, PicksShapesByTheirOutlineAndMissesThemSixPixelsAway)
{
    drawThree();
    // layer 2: the polyline, 1: the box (30,150)-(110,210), 0: the oval in (180,130)-(300,210).
    const struct {
        QPoint on, off;
        int layer;
    } cases[] = {
        {{90, 40}, {90, 46}, 2},     // on the first segment / 6 px under it
        {{30, 180}, {24, 180}, 1},   // the box's left edge / 6 px left of it
        {{240, 130}, {240, 124}, 0}, // the top of the oval / 6 px above it
    };
    for (const auto &c : cases) {
        hover(c.off);
        EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Default) << c.layer;
        press(c.off);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(shape(i)->Selected) << c.layer;

        hover(c.on);
        EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Move) << c.layer;
        press(c.on);
        EXPECT_TRUE(shape(c.layer)->Selected) << c.layer;
        EXPECT_EQ(m_state.currentLayer, c.layer);
        EXPECT_EQ(control<LayerListView>("layer_list")->selectedRow(), c.layer);
        for (int i = 0; i < 3; ++i) {
            if (i != c.layer) {
                EXPECT_FALSE(shape(i)->Selected);
            }
        }
    }
    // The selected oval's style is in the controls.
    EXPECT_TRUE(control<QRadioButton>("CIR_RADIO")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("CIR_FILL")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("line_arrow")->isEnabled());
}

TEST_F(ShapeEditorTest, MovesAShapeWholeAndReshapesItByItsHandles)
{
    drawThree();
    hover({30, 180});
    press({30, 180}); // the box
    ASSERT_TRUE(shape(1)->Selected);
    const double posX = shape(1)->Settings.PosX;

    drag({30, 180}, {50, 190});
    EXPECT_EQ(pixel(shape(1), 0), QPoint(50, 160));
    EXPECT_EQ(pixel(shape(1), 1), QPoint(130, 220));
    EXPECT_NEAR(shape(1)->Settings.PosX, posX + 20.0 / kW * 100, 1e-6);
    EXPECT_NEAR(control<QDoubleSpinBox>("sign_x")->value(), shape(1)->Settings.PosX, 0.01);

    // Shift: only the axis the mouse went farther along.
    hover({50, 180});
    send(m_view, QEvent::MouseButtonPress, at({50, 180}), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    for (QPoint f : {QPoint(50, 180), QPoint(54, 181), QPoint(60, 183), QPoint(70, 184)})
        send(m_view, QEvent::MouseMove, at(f), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    send(m_view, QEvent::MouseButtonRelease, at({70, 184}), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(pixel(shape(1), 0), QPoint(70, 160));
    EXPECT_EQ(pixel(shape(1), 1), QPoint(150, 220));

    // A handle: the hand shows within 7 px of a point; the drag moves that
    // point only.
    hover({153, 224});
    EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Hand);
    drag({153, 224}, {163, 230});
    EXPECT_EQ(shape(1)->HandleIndex, 1);
    EXPECT_EQ(pixel(shape(1), 1), QPoint(160, 226));
    EXPECT_EQ(pixel(shape(1), 0), QPoint(70, 160));

    // A turned shape's handles can't be grabbed.
    shape(1)->Settings.Rotation = 30;
    shape(1)->HandleIndex = -1;
    drag({160, 226}, {170, 236});
    EXPECT_EQ(shape(1)->HandleIndex, -1);
    EXPECT_EQ(pixel(shape(1), 1), QPoint(160, 226));

    EXPECT_EQ(ShapeEditorWindow::handleTolerance(640), 9);
    EXPECT_EQ(ShapeEditorWindow::handleTolerance(1920), 13);
}

TEST_F(ShapeEditorTest, KeysCarryTheirOwnPointsAndAnimateBetween)
{
    ASSERT_FALSE(m_state.minuteZoom); // a short clip opens at second zoom: 50 px a second
    click("ADD_Sign_BUTTON");
    clickPoints({{40, 40}, {140, 40}, {140, 100}});
    press({140, 100}, Qt::RightButton);
    hover({90, 40});
    press({90, 40});
    ASSERT_TRUE(shape(0)->Selected);
    click("ADD_KEY"); // at 0 s
    ASSERT_EQ(shape(0)->keyCount(), 1);

    auto *line = control<TimeLineView>("TimeLine");
    auto timeLineClick = [&](int x) {
        send(line, QEvent::MouseMove, QPointF(x, 20), Qt::NoButton, Qt::NoButton);
        send(line, QEvent::MouseButtonPress, QPointF(x, 20), Qt::LeftButton, Qt::LeftButton);
        send(line, QEvent::MouseButtonRelease, QPointF(x, 20), Qt::LeftButton, Qt::NoButton);
    };
    timeLineClick(10 + 50); // 1 s
    click("ADD_KEY");
    ASSERT_EQ(shape(0)->keyCount(), 2);
    ASSERT_EQ(shape(0)->Settings.KeyIndex, 1);

    hover({90, 40});
    drag({90, 40}, {120, 60}); // the key at 1 s takes the move
    auto &keys = shape(0)->Keys;
    EXPECT_EQ(keys[1]->Points[0].X / 65536, 70);
    EXPECT_EQ(keys[1]->Points[0].Y / 65536, 60);
    EXPECT_EQ(keys[0]->Points[0].X / 65536, 40);

    // A handle drag with the key selected writes the key's point too.
    hover({170, 120});
    ASSERT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Hand);
    drag({170, 120}, {180, 130});
    EXPECT_EQ(keys[1]->Points[2].X / 65536, 180);
    EXPECT_EQ(keys[1]->Points[2].Y / 65536, 130);

    // Halfway between the keys the shape is halfway.
    timeLineClick(10 + 25);
    EXPECT_EQ(pixel(shape(0), 0), QPoint(55, 50));
    EXPECT_EQ(pixel(shape(0), 2), QPoint(160, 115));
    timeLineClick(10);
    EXPECT_EQ(pixel(shape(0), 0), QPoint(40, 40));

    // Dragged halfway between the keys, the shape gets a key there that
    // keeps the move; dragged again on that key, the key takes it.
    timeLineClick(10 + 25);
    for (int round = 1; round <= 2; ++round) {
        hover({105, 50});
        ASSERT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Move);
        drag({105, 50}, {115, 50});
        ASSERT_EQ(shape(0)->keyCount(), 3) << round;
        EXPECT_EQ(keys[1]->KeyTime, 500000);
        EXPECT_EQ(keys[1]->Points[0].X / 65536, 55 + 10 * round);
        EXPECT_EQ(keys[0]->Points[0].X / 65536, 40);
        EXPECT_EQ(keys[2]->Points[0].X / 65536, 70);
        EXPECT_EQ(pixel(shape(0), 0), QPoint(55 + 10 * round, 50));
        timeLineClick(10 + 40);
        timeLineClick(10 + 25);
        EXPECT_EQ(pixel(shape(0), 0), QPoint(55 + 10 * round, 50)) << "kept";
    }
}

TEST_F(ShapeEditorTest, ThePlacementPanelAnchorsAndFitsTheSelectedShape)
{
    tool("R_RADIO");
    click("ADD_Sign_BUTTON");
    clickPoints({{30, 40}, {90, 70}});
    ASSERT_EQ(m_layers.size(), 1);
    auto *button = control<editors::PlacementButton>("PlacementButton");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->panel()->isVisible());

    // Bottom right with the keyboard: the box is drawn in that corner.
    auto *anchor = button->panel()->findChild<QComboBox *>(QStringLiteral("AnchorBox"));
    anchor->setFocus();
    QTest::keyClick(anchor, Qt::Key_End);
    EXPECT_EQ(shape(0)->Placement.Anchor, layers::AnchorBottomRight);
    QImage out(kW, kH, QImage::Format_RGB32);
    out.fill(Qt::black);
    layers::LayerList(m_layers).render(out, true, 0);
    EXPECT_GT(qRed(out.pixel(kW - 2, kH - 2)), 120);
    EXPECT_LT(qRed(out.pixel(31, 41)), 60);

    // No fit "Width" for a shape; "Short side" keeps the height drawn now.
    auto *fit = button->panel()->findChild<QComboBox *>(QStringLiteral("FitBox"));
    const auto *model = qobject_cast<const QStandardItemModel *>(fit->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(editors::FitControls::Width)->isEnabled());
    const double height = shape(0)->drawnHeight(QSize(kW, kH), 0);
    EXPECT_NEAR(height, 30 + 2, 1e-9); // the points' span and the pen
    fit->setFocus();
    QTest::keyClick(fit, Qt::Key_End);
    EXPECT_EQ(shape(0)->Placement.FitShortSide, 1);
    EXPECT_NEAR(shape(0)->Placement.FitPercent, 100.0 * height / kH, 1e-9);
    EXPECT_NEAR(shape(0)->drawnHeight(QSize(kW, kH), 0), height, 1e-9);

    // The anchored box is picked where it is drawn, in the corner (its left
    // side 62 px from the right edge, pen included), not where its points lie.
    QTest::keyClick(button->panel(), Qt::Key_Escape);
    ASSERT_FALSE(button->panel()->isVisible());
    press({kW / 2, 5});
    ASSERT_FALSE(shape(0)->Selected);
    hover({31, 55});
    EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Default);
    press({31, 55});
    EXPECT_FALSE(shape(0)->Selected);
    hover({kW - 61, kH - 16});
    EXPECT_EQ(m_editor->pointer(), ShapeEditorWindow::Pointer::Move);
    press({kW - 61, kH - 16});
    EXPECT_TRUE(shape(0)->Selected);
}

TEST_F(ShapeEditorTest, StyleControlsFollowTheToolAndWriteTheSelectedShape)
{
    // Enabling by tool.
    const struct {
        const char *radio;
        const char *enabled;
        const char *disabled;
    } tools[] = {{"BZ_RADIO", "curve_arrow", "line_close"},
                 {"R_RADIO", "R_FILL", "curve_arrow"},
                 {"CIR_RADIO", "CIR_FILL", "R_FILL"},
                 {"line_radio", "line_close", "CIR_FILL"}};
    for (const auto &t : tools) {
        tool(t.radio);
        EXPECT_TRUE(control<QWidget>(t.enabled)->isEnabled()) << t.radio;
        EXPECT_FALSE(control<QWidget>(t.disabled)->isEnabled()) << t.radio;
    }
    // Arrow or closed, never both; only a closed line can be filled.
    tick("line_arrow");
    EXPECT_FALSE(control<QCheckBox>("line_fill")->isEnabled());
    tick("line_close");
    EXPECT_FALSE(control<QCheckBox>("line_arrow")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("line_fill")->isEnabled());
    EXPECT_FALSE(control<QSpinBox>("line_arrow_size")->isEnabled());

    click("ADD_Sign_BUTTON");
    clickPoints({{40, 40}, {140, 40}, {140, 100}});
    press({140, 100}, Qt::RightButton);
    ASSERT_TRUE(shape(0)->Settings.Closed);
    tick("line_fill");
    EXPECT_TRUE(shape(0)->Settings.Filled);
    control<QSpinBox>("LINE_WIDTH")->setValue(7);
    EXPECT_EQ(shape(0)->Settings.LineWidth, 7);
    control<ColorSwatch>("DRAW_COLOR")->choose(QColor(0, 0, 255));
    EXPECT_EQ(layers::colorToRgba(shape(0)->Settings.DrawColor, 255) & 0xffffff, 0x0000ffu);
    control<ColorSwatch>("line_color")->choose(QColor(0, 255, 0));
    EXPECT_EQ(layers::colorToRgba(shape(0)->Settings.FillColor, 255) & 0xffffff, 0x00ff00u);
    // The fill shows inside the outline in the output.
    QImage out(kW, kH, QImage::Format_RGB32);
    out.fill(Qt::black);
    layers::LayerList copy(m_layers);
    copy.render(out, true, 0);
    EXPECT_GT(qGreen(out.pixel(120, 50)), 200);
    // The radios choose the next tool only.
    tool("CIR_RADIO");
    EXPECT_EQ(shape(0)->ShapeKind, TSignLayer::ShapePolyline);

    // Closing clears the selection state.
    m_editor->close();
    EXPECT_FALSE(shape(0)->Selected);
    EXPECT_EQ(shape(0)->HandleIndex, -1);
}

// What the user does to make an arrow move: draw it, key it at 0 s, key it
// again at 1 s and drag it there; the converted file shows it where it was
// drawn at the start and where it was dragged at the end.
TEST_F(ShapeEditorTest, AnArrowWithTwoKeysMovesInTheConvertedFile)
{
    ASSERT_FALSE(m_state.minuteZoom); // a short clip opens at second zoom: 50 px a second
    control<ColorSwatch>("DRAW_COLOR")->choose(QColor(0, 255, 0));
    control<QSpinBox>("LINE_WIDTH")->setValue(8);
    tick("line_arrow");
    click("ADD_Sign_BUTTON");
    clickPoints({{30, 60}, {130, 60}});
    press({130, 60}, Qt::RightButton);
    ASSERT_EQ(m_layers.size(), 1);
    hover({60, 60});
    press({60, 60});
    click("ADD_KEY");
    send(control<TimeLineView>("TimeLine"), QEvent::MouseButtonPress, QPointF(60, 20), Qt::LeftButton,
         Qt::LeftButton);
    send(control<TimeLineView>("TimeLine"), QEvent::MouseButtonRelease, QPointF(60, 20), Qt::LeftButton,
         Qt::NoButton);
    click("ADD_KEY");
    drag({60, 60}, {60, 180});
    ASSERT_EQ(shape(0)->Keys[1]->Points[0].Y / 65536, 180);
    m_editor->close();

    QTemporaryDir out;
    output::Design design;
    output::OutputSettings settings(out.path());
    settings.selectText(output::OutputList::Format, QStringLiteral(".mp4"));
    design.output = settings;
    design.layers = m_layers;
    output::NoRunActions actions;
    output::ConversionRun run{actions};
    run.setDesign(&design);
    run.setWorkFolder(out.filePath(QStringLiteral("work")));
    run.setOutputDir(out.path());
    bool ended = false;
    QObject::connect(&run, &output::ConversionRun::runEnded, [&](bool) { ended = true; });
    const auto item = workspace::ProbeVideoFile(clip());
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(run.start({*item}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, 120000));
    ASSERT_FALSE(run.LastOutputFile().isEmpty());

    auto frameAt = [&](const char *time) {
        const QString png = out.filePath(QStringLiteral("at%1.png").arg(QLatin1String(time)));
        EXPECT_TRUE(testmedia::runFfmpeg({"-ss", time, "-i", run.LastOutputFile(), "-frames:v", "1", png}));
        return QImage(png);
    };
    // x 40 lies on the clip's red bar, so green there is the arrow.
    auto green = [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 90 && qBlue(c) < 90; };
    const QImage start = frameAt("0"), end = frameAt("1.5");
    ASSERT_EQ(start.size(), QSize(kW, kH));
    ASSERT_EQ(end.size(), QSize(kW, kH));
    EXPECT_TRUE(green(start.pixel(40, 60)));
    EXPECT_FALSE(green(start.pixel(40, 180)));
    EXPECT_TRUE(green(end.pixel(40, 180)));
    EXPECT_FALSE(green(end.pixel(40, 60)));
}

// The display shows frame pixel framePixelAt(v) at every view pixel v, at
// every scale: each frame pixel carries its own coordinates as its colour.
TEST(FrameViewMapping, TheMouseNamesThePixelTheDisplayShows)
{
    const QSize sizes[] = {{320, 240},   {481, 361}, {640, 480}, {720, 576},
                           {1920, 1080}, {100, 50},  {2000, 90}, {7, 500}};
    for (const QSize size : sizes) {
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, qRgb(x & 0xff, ((x >> 8) & 0xf) | ((y & 0xf) << 4), (y >> 4) & 0xff));
        FrameView view;
        view.resize(481, 361);
        view.setImage(picture);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect inside = view.pictureRect().toAlignedRect().adjusted(1, 1, -1, -1);
        int checked = 0;
        for (int y = inside.top(); y <= inside.bottom(); y += 3)
            for (int x = inside.left(); x <= inside.right(); x += 3) {
                const QPoint f = view.framePixelAt(QPointF(x + 0.25, y + 0.75));
                ASSERT_EQ(shown.pixel(x, y), picture.pixel(f))
                    << size.width() << "x" << size.height() << " at " << x << "," << y;
                ++checked;
            }
        EXPECT_GT(checked, 0);
        // Outside the picture the nearest edge pixel is named.
        EXPECT_EQ(view.framePixelAt(QPointF(-50, -50)), QPoint(0, 0));
        EXPECT_EQ(view.framePixelAt(QPointF(5000, 5000)), QPoint(size.width() - 1, size.height() - 1));
    }
}

// "Add Shape" of the main window: shown, enabled with a video, opens the
// shape editor and the drawn arrow stays in the live stack.
TEST(MainWindowAddShape, OpensTheShapeEditorAndKeepsTheShape)
{
    QTemporaryDir work;
    workspace::setWorkFolder(work.path());
    ui::setMessageBoxHook(
        [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Ok; });
    MainWindow form;
    ASSERT_TRUE(form.created());
    form.show();
    EXPECT_TRUE(form.m_addShapeButton->isVisible());
    EXPECT_TRUE(form.m_addShapeAction->isVisible());
    EXPECT_FALSE(form.m_addShapeButton->isEnabled());
    const QString copy = work.filePath("listed.mp4");
    ASSERT_TRUE(QFile::copy(clip(), copy));
    form.addFiles({copy});
    ASSERT_TRUE(form.m_addShapeButton->isEnabled());
    EXPECT_EQ(form.m_addShapeAction->isEnabled(), form.m_addTextAction->isEnabled());

    bool sawEditor = false;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<ShapeEditorWindow *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        sawEditor = editor->isVisible();
        editor->findChild<QCheckBox *>("line_arrow")->setChecked(true);
        QTest::mouseClick(editor->findChild<QPushButton *>("ADD_Sign_BUTTON"), Qt::LeftButton);
        auto *view = editor->findChild<FrameView *>("SIGN_DISPLAY");
        for (QPointF v : {QPointF(100, 100), QPointF(200, 150)}) {
            send(view, QEvent::MouseMove, v, Qt::NoButton, Qt::NoButton);
            send(view, QEvent::MouseButtonPress, v, Qt::LeftButton, Qt::LeftButton);
            send(view, QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton);
        }
        send(view, QEvent::MouseButtonPress, QPointF(200, 150), Qt::RightButton, Qt::RightButton);
        QTest::mouseClick(editor->findChild<QPushButton *>("PlumeButton11"), Qt::LeftButton);
    });
    QTest::mouseClick(form.m_addShapeButton, Qt::LeftButton);
    EXPECT_TRUE(sawEditor);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(form.liveLayers().size(), 1);
    ASSERT_EQ(form.liveLayers().at(0)->Kind, layers::TLayer::KindSign);
    const auto *arrow = static_cast<TSignLayer *>(form.liveLayers().at(0));
    EXPECT_EQ(arrow->Settings.Points.size(), 2u);
    EXPECT_TRUE(arrow->Settings.Arrow);
    ui::setMessageBoxHook({});
}

} // namespace
