// Key evaluation of the three layer kinds, shape keys and the layer list.
#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <gtest/gtest.h>

#include <string>

using namespace layers;

namespace {

// Checks how evaluate turns a time into a layer's current Settings: it blends the two keys around
// the time, or takes the last key's values from that key on. Text layers run from a table of keys,
// times and expected results, picture and shape layers in tests of their own. AddKey copies a key
// out of the same Settings that evaluate writes into, so a test using both must reset fields in
// between to see what evaluate wrote. Further tests cover stored shape points, LastKey, and the
// drawing order of a LayerList.
struct TextKey {
    int64_t time;
    double posX;
    int opacity;
    int64_t rotation;
    int angle;
};

// The fields after drawn are the Settings expected once evaluate has run; where it must leave a
// field alone, the row repeats the starting value, such as angle 4 before the last key.
struct TextCase {
    const char *name;
    std::vector<TextKey> keys;
    int64_t t;
    bool drawn;
    double posX; // expected after evaluation
    int opacity;
    int64_t rotation;
    int angle;
};

// The current settings before evaluation: PosX 1, Opacity 9, Rotation 3, Angle 4.
const TextCase kTextCases[] = {
    {"no keys, time 0: current settings", {}, 0, true, 1, 9, 3, 4},
    {"one key, before it: not drawn", {{1000, 50, 200, 10, 11}}, 999, false, 1, 9, 3, 4},
    {"one key, at it", {{1000, 50, 200, 10, 11}}, 1000, true, 50, 200, 10, 11},
    {"one key, long after it", {{1000, 50, 200, 10, 11}}, 90000000, true, 50, 200, 10, 11},
    {"opacity 255 to 0, midpoint rounds 127.5 to 128",
     {{0, 0, 255, 0, 0}, {2000000, 0, 0, 0, 0}},
     1000000,
     true,
     0,
     127,
     0,
     4},
    {"two turns between keys, midpoint 360",
     {{0, 0, 255, 0, 0}, {2000000, 0, 255, 720, 0}},
     1000000,
     true,
     0,
     255,
     360,
     4},
    {"double field interpolates without rounding",
     {{0, 10, 255, 0, 0}, {4000000, 20, 255, 0, 0}},
     1000000,
     true,
     12.5,
     255,
     0,
     4},
    {"time at a middle key takes that key",
     {{0, 10, 10, 0, 0}, {1000, 20, 20, 20, 7}, {3000, 30, 30, 30, 0}},
     1000,
     true,
     20,
     20,
     20,
     4},
    {"Angle comes only from the last key",
     {{0, 10, 10, 0, 8}, {1000, 20, 20, 20, 9}},
     500,
     true,
     15,
     15,
     10,
     4},
    {"equal key times: the later key applies from then",
     {{0, 0, 0, 0, 0}, {1000, 10, 100, 10, 0}, {1000, 20, 200, 20, 0}, {3000, 40, 250, 40, 0}},
     1000,
     true,
     20,
     200,
     20,
     4},
    {"equal key times: before them the first segment",
     {{0, 0, 0, 0, 0}, {1000, 10, 100, 10, 0}, {1000, 20, 200, 20, 0}, {3000, 40, 250, 40, 0}},
     500,
     true,
     5,
     50,
     5,
     4},
    {"only equal key times, at them: the last",
     {{1000, 10, 100, 10, 1}, {1000, 20, 200, 20, 2}},
     1000,
     true,
     20,
     200,
     20,
     2},
    {"negative times work as signed values",
     {{-2000, 0, 0, 0, 0}, {2000, 40, 200, 40, 0}},
     0,
     true,
     20,
     100,
     20,
     4},
    {"rotation rounds halves to even", {{0, 0, 255, 0, 0}, {4, 0, 255, 2, 0}}, 1, true, 0, 255, 0, 4},
    {"rotation rounds 1.5 to 2", {{0, 0, 255, 0, 0}, {4, 0, 255, 6, 0}}, 1, true, 0, 255, 2, 4},
};

class TextKeyEvaluation : public ::testing::TestWithParam<TextCase> {};

// A double is blended without rounding, so PosX 10 to 20 at a quarter of the way gives 12.5, while
// an integer is rounded: rotation 0 to 6 at a quarter gives 1.5, stored as 2.
TEST_P(TextKeyEvaluation, MatchesTable)
{
    const TextCase &c = GetParam();
    TTextLayer layer({QStringLiteral("x")});
    layer.Settings.PosX = 1;
    layer.Settings.Opacity = 9;
    layer.Settings.Rotation = 3;
    layer.Settings.Angle = 4;
    for (const TextKey &k : c.keys) {
        auto key = std::make_unique<TMyTEXT_LAYER>();
        key->KeyTime = k.time;
        key->PosX = k.posX;
        key->PosY = 77;
        key->Opacity = uint8_t(k.opacity);
        key->Rotation = k.rotation;
        key->Angle = k.angle;
        key->FontSize = 99; // not animated: must never be taken from a key
        layer.Keys.push_back(std::move(key));
    }
    // The result is false only for time 999, before the single key at 1000, and Settings must then
    // still hold 1, 9, 3 and 4.
    EXPECT_EQ(layer.evaluate(c.t), c.drawn);
    EXPECT_DOUBLE_EQ(layer.Settings.PosX, c.posX);
    EXPECT_EQ(layer.Settings.Opacity, c.opacity);
    EXPECT_EQ(layer.Settings.Rotation, c.rotation);
    EXPECT_EQ(layer.Settings.Angle, c.angle);
    // 18 is the size a new text layer starts with; 99 here would mean that a key was copied whole
    // instead of field by field.
    EXPECT_EQ(layer.Settings.FontSize, 18);
}

INSTANTIATE_TEST_SUITE_P(Table, TextKeyEvaluation, ::testing::ValuesIn(kTextCases), [](const auto &info) {
    std::string s = info.param.name;
    for (char &ch : s)
        if (!isalnum(uchar(ch)))
            ch = '_';
    // The index keeps the names unique, as GoogleTest requires, even if two rows share their first
    // 40 characters; the first row becomes 0_no_keys__time_0__current_settings.
    return std::to_string(info.index) + "_" + s.substr(0, 40);
});

TEST(PictureKeyEvaluation, SizesInterpolateAndAngleComesFromTheLastKey)
{
    TImageLayer layer(QImage(4, 4, QImage::Format_RGB32), QString(), QImage(4, 4, QImage::Format_RGB32));
    layer.Settings.Angle = 5;
    layer.Settings.Effect = 3;
    auto add = [&](int64_t t, int w, int h, int op, int angle) {
        layer.Settings.KeyTime = t;
        layer.Settings.Width = w;
        layer.Settings.Height = h;
        layer.Settings.Opacity = op;
        layer.Settings.Angle = angle;
        layer.AddKey();
    };
    add(0, 100, 50, 255, 30);
    add(1000, 201, 150, 0, 60);
    EXPECT_EQ(layer.LastKey, layer.Keys.back().get());
    // Both keys were added while Effect was 3, and Settings still holds the second key's values,
    // so 7 and 5 show whether evaluate takes either field from a key.
    layer.Settings.Effect = 7;
    layer.Settings.Angle = 5;

    ASSERT_TRUE(layer.evaluate(500));
    EXPECT_EQ(layer.Settings.Width, 150); // 100 - round(-50.5), the half to the even -50
    EXPECT_EQ(layer.Settings.Height, 100);
    EXPECT_EQ(layer.Settings.Opacity, 127); // 255 - round(127.5)
    EXPECT_EQ(layer.Settings.Angle, 5);
    EXPECT_EQ(layer.Settings.Effect, 7);

    ASSERT_TRUE(layer.evaluate(5000));
    EXPECT_EQ(layer.Settings.Width, 201);
    EXPECT_EQ(layer.Settings.Angle, 60);
    EXPECT_EQ(layer.Settings.Effect, 7);
}

// Converts pixels to 16.16 fixed point: 2.5 becomes 163840. The tests pass whole and half pixels,
// which convert exactly, so points can be compared for equality.
TFixedPoint fx(double x, double y)
{
    return {int32_t(std::lrint(x * 65536)), int32_t(std::lrint(y * 65536))};
}

TEST(ShapeKeyEvaluation, PointsInterpolateAndMismatchedCountsStayInBounds)
{
    TSignLayer layer(TSignLayer::ShapePolyline);
    auto key = [&](int64_t t, std::vector<TFixedPoint> pts, double posX) {
        auto k = std::make_unique<TMySign_LAYER>();
        k->KeyTime = t;
        k->Points = std::move(pts);
        k->PosX = posX;
        layer.Keys.push_back(std::move(k));
    };
    // The keys have three, two and four points. A segment can blend only the points that both of
    // its keys and the layer have; counting by one of them alone would read past the end of
    // another.
    key(0, {fx(0, 0), fx(10, 20), fx(5, 5)}, 1);
    key(1000, {fx(10, 10), fx(30, 0)}, 2);
    key(2000, {fx(0, 0), fx(1, 1), fx(2, 2), fx(3, 3)}, 3);

    // The shape has two points; the first key three, the second two.
    layer.Settings.Points = {fx(-1, -1), fx(-2, -2)};
    ASSERT_TRUE(layer.evaluate(250));
    ASSERT_EQ(layer.Settings.Points.size(), 2u);
    EXPECT_EQ(layer.Settings.Points[0], fx(2.5, 2.5));
    EXPECT_EQ(layer.Settings.Points[1], fx(15, 15));
    EXPECT_DOUBLE_EQ(layer.Settings.PosX, 50.0); // PosX only from the last key

    // A shape with more points than a key: the extra points keep their values.
    layer.Settings.Points = {fx(-1, -1), fx(-2, -2), fx(-3, -3), fx(-4, -4), fx(-5, -5)};
    ASSERT_TRUE(layer.evaluate(1500));
    // Halfway, 30 to 1 gives 15.5 and 0 to 1 gives 0.5. Point 2 exists in the later key but not in
    // the earlier one, so it keeps its -3.
    EXPECT_EQ(layer.Settings.Points[1], fx(15.5, 0.5));
    EXPECT_EQ(layer.Settings.Points[2], fx(-3, -3));

    // After the last key: its points, as far as both arrays reach, and PosX.
    ASSERT_TRUE(layer.evaluate(9000));
    EXPECT_EQ(layer.Settings.Points[3], fx(3, 3));
    EXPECT_EQ(layer.Settings.Points[4], fx(-5, -5));
    EXPECT_DOUBLE_EQ(layer.Settings.PosX, 3.0);
}

TEST(ShapeKeyEvaluation, CoordinatesRoundThroughSinglePrecision)
{
    TSignLayer layer(TSignLayer::ShapePolyline);
    // The layer's own points are left as constructed, and evaluate fills only points that are
    // already there, so the checks need a new polyline layer to have at least one.
    for (int64_t t : {0, 3}) {
        auto k = std::make_unique<TMySign_LAYER>();
        k->KeyTime = t;
        k->Points = {TFixedPoint{0, 0}};
        if (t)
            k->Points[0] = {1, 100000001}; // 1/65536 px and about 1525.9 px
        layer.Keys.push_back(std::move(k));
    }
    ASSERT_TRUE(layer.evaluate(1));
    // x: 1/3 of one unit rounds to 0; y: one third of 100000001 units is
    // 33333333.67, which single precision holds as 33333334.
    EXPECT_EQ(layer.Settings.Points[0].X, 0);
    EXPECT_EQ(layer.Settings.Points[0].Y, 33333334);
}

// The first point is the pivot and stays; the offset (10, 0) becomes (0, 10), and (0, -10) becomes
// (10, 0).
TEST(ShapeKeys, AddKeyStoresPointsUnrotatedAboutTheFirstPoint)
{
    TSignLayer layer(TSignLayer::ShapePolyline);
    layer.Settings.Points = {fx(100, 100), fx(110, 100), fx(100, 90)};
    layer.Settings.Rotation = 90; // counter-clockwise on screen
    layer.Settings.KeyTime = 40000;
    layer.AddKey();
    ASSERT_EQ(layer.Keys.size(), 1u);
    const TMySign_LAYER &k = *layer.Keys[0];
    EXPECT_EQ(layer.LastKey, &k);
    EXPECT_EQ(k.KeyTime, 40000);
    // Turning back by 90 degrees is clockwise on screen: right -> down, up -> right.
    EXPECT_EQ(k.Points[0], fx(100, 100));
    EXPECT_EQ(k.Points[1], fx(100, 110));
    EXPECT_EQ(k.Points[2], fx(110, 100));
    // The layer's own points stay as they were; the key owns its copy.
    EXPECT_EQ(layer.Settings.Points[1], fx(110, 100));
}

// Rectangle and ellipse points are stored unturned (the renderer turns the
// outline about the box centre), so a key keeps them as they are; only
// polyline and curve points, which carry their turn, are turned back.
TEST(ShapeKeys, AddKeyTurnsBackOnlyPointsThatCarryTheTurn)
{
    struct Case {
        int kind;
        bool turnedBack;
    };
    for (const Case c : {Case{TSignLayer::ShapePolyline, true}, Case{TSignLayer::ShapeBezier, true},
                         Case{TSignLayer::ShapeRectangle, false}, Case{TSignLayer::ShapeEllipse, false}}) {
        TSignLayer layer(c.kind);
        layer.Settings.Points = {fx(0, 0), fx(100, 50), fx(20, 80)};
        layer.Settings.Rotation = 30;
        layer.AddKey();
        const std::vector<TFixedPoint> &key = layer.Keys[0]->Points;
        // AddKey leaves the layer's points alone, so they can serve as the source of the expected
        // ones, turned back by 30 degrees for the kinds that carry the turn.
        std::vector<TFixedPoint> expected = layer.Settings.Points;
        if (c.turnedBack)
            rotateFixedPoints(expected, expected[0], -30);
        EXPECT_EQ(key, expected) << "kind " << c.kind;
        EXPECT_EQ(layer.Keys[0]->Rotation, 30) << "kind " << c.kind;
    }
}

TEST(KeyList, DeleteAndSortKeepLastKeyAndOrderSound)
{
    TTextLayer layer({QStringLiteral("x")});
    for (int64_t t : {3000, 1000, 2000}) {
        layer.Settings.KeyTime = t;
        layer.AddKey();
    }
    // LastKey is the key added last, here the one at 2000, not the one with the latest time.
    TMyTEXT_LAYER *last = layer.LastKey;
    layer.sortKeys();
    EXPECT_EQ(layer.keyTime(0), 1000);
    EXPECT_EQ(layer.keyTime(2), 3000);
    EXPECT_EQ(layer.LastKey, last);
    EXPECT_EQ(layer.firstKeyTime(), 1000);
    layer.deleteKey(1); // the 2000 key, which was added last
    // The key it named no longer exists, so LastKey becomes null rather than dangling or moving on
    // to another key.
    EXPECT_EQ(layer.LastKey, nullptr);
    EXPECT_EQ(layer.keyCount(), 2);
    layer.deleteKey(7); // out of range: nothing happens
    EXPECT_EQ(layer.keyCount(), 2);
}

// A layer that notes when it is asked to draw.
class ProbeLayer : public TLayer {
public:
    // The log is borrowed and must outlive the probe and its clones, which write into the same
    // vector. Kind is KindText although this is no TTextLayer, so a probe must not reach code that
    // casts by Kind.
    ProbeLayer(std::vector<int> *log, int id) : TLayer(KindText), m_log(log), m_id(id) {}
    std::unique_ptr<TLayer> clone() const override { return std::make_unique<ProbeLayer>(*this); }
    void Render(QImage &, bool Final, int64_t Time) override
    {
        m_log->push_back(m_id);
        lastFinal = Final;
        lastTime = Time;
    }
    bool lastFinal = false;
    int64_t lastTime = -1;

private:
    std::vector<int> *m_log;
    int m_id;
};

TEST(LayerListCompositing, DrawsVisibleLayersFromTheLastIndexToTheTop)
{
    std::vector<int> log;
    LayerList list;
    // insertTop puts a layer at index 0, so after four calls the indexes 0 to 3 hold ids 4, 3, 2,
    // 1. Drawing from index 3 down gives 1, 2, 4, as 3 is hidden.
    list.insertTop(std::make_unique<ProbeLayer>(&log, 1));
    list.insertTop(std::make_unique<ProbeLayer>(&log, 2));
    auto *hidden = list.insertTop(std::make_unique<ProbeLayer>(&log, 3));
    auto *top = static_cast<ProbeLayer *>(list.insertTop(std::make_unique<ProbeLayer>(&log, 4)));
    hidden->Visible = 0;
    EXPECT_EQ(list.at(0), top);

    QImage frame(8, 8, QImage::Format_RGB32);
    list.render(frame, true, 123456);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE(top->lastFinal);
    EXPECT_EQ(top->lastTime, 123456);

    log.clear();
    EXPECT_TRUE(list.move(0, 3)); // the top layer to the bottom
    list.render(frame, false, 0);
    EXPECT_EQ(log, (std::vector<int>{4, 1, 2}));
    EXPECT_FALSE(list.move(9, 0));
    EXPECT_EQ(list.take(9), nullptr);
    // Index 9 is out of range, so move and take above removed nothing, and only this call brings
    // the size from 4 to 3.
    list.remove(list.indexOf(hidden));
    EXPECT_EQ(list.size(), 3);
}

} // namespace
