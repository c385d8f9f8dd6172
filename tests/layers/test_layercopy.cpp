// Copies of layers and layer lists: a clone draws what its original draws,
// and neither editing nor rendering a clone reaches the original (the
// renderer's copy of a conversion run or a player must never write into the
// live layers, nor see their later edits).
#include "layers/ImageLayer.h"
#include "layers/LayerList.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cmath>
#include <functional>
#include <sstream>

using namespace layers;

namespace {

// Checks that a cloned layer or copied LayerList draws what its source draws and shares no
// changeable state with it. Each row of kCases can build a layer afresh and edit a clone of it;
// describe writes a layer's state as text, so that the original can be compared before and after
// its clone is edited or rendered. Rendering also writes into a layer, so expected pixels come
// from a further clone, and an original is rendered only after its last comparison by text.
TFixedPoint fp(double x, double y)
{
    return TFixedPoint{int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536))};
}

// Each call makes a new frame, so one render never draws over another; the mid grey differs from
// the colours the cases draw with, and a frame equal to it shows that nothing was drawn.
QImage greyFrame()
{
    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(qRgb(128, 128, 128));
    return frame;
}

// Each call writes the same picture to the same path, so layers built at different times load
// equal pixels. A failed save is reported with EXPECT because ASSERT cannot be used in a function
// that returns a value.
QString picturePath()
{
    const QString path = QDir(testmedia::tempDir()).filePath(QStringLiteral("copy-logo.png"));
    QImage img(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            img.setPixel(x, y, x < 20 ? qRgba(255, 0, 0, 200) : qRgba(0, 0, 255, 255));
    EXPECT_TRUE(img.save(path));
    return path;
}

std::string text(const QString &s) { return s.toStdString(); }

// Everything of a layer that an edit or a render may change, as text.
template <class Rec>
void describeKeys(std::ostream &os, const TKeyedLayer<Rec> &l)
{
    os << " keys";
    for (const auto &k : l.Keys)
        os << " [" << k->KeyTime << " " << k->PosX << " " << k->PosY << " " << int(k->Opacity) << "]";
    // The key's time stands for the pointer, since a clone's LastKey has another address but must
    // give the same text; -1 means that there is none.
    os << " last " << (l.LastKey ? l.LastKey->KeyTime : -1);
}

// Kind selects the cast, which is unchecked, so it must match the real class; whatever is neither
// text nor image is treated as a shape. Measurements such as the bounds are included so that a
// render which reached the original would show.
std::string describe(const TLayer &layer)
{
    std::ostringstream os;
    os << "kind " << layer.Kind << " visible " << int(layer.Visible) << " last " << layer.LastTime;
    if (layer.Kind == TLayer::KindText) {
        const auto &l = static_cast<const TTextLayer &>(layer);
        const auto &s = l.Settings;
        os << " lines " << text(l.Lines.join('|')) << " pos " << s.PosX << "," << s.PosY << " colour "
           << s.Color << " opacity " << int(s.Opacity) << " font " << text(s.FontName) << " " << s.FontSize
           << " size " << s.TextWidth << "x" << s.TextHeight << " line " << s.LineHeight << " bounds "
           << s.Bounds.Left << "," << s.Bounds.Top << "," << s.Bounds.Right << "," << s.Bounds.Bottom;
        describeKeys(os, l);
    } else if (layer.Kind == TLayer::KindImage) {
        const auto &l = static_cast<const TImageLayer &>(layer);
        const auto &s = l.Settings;
        // Of the two images only the picture's size and one corner pixel of each are taken, which
        // is enough to show an edit that fills the whole image.
        os << " file " << text(l.FileName) << " picture " << l.Picture.width() << "x" << l.Picture.height()
           << " " << l.Picture.pixel(0, 0) << " " << l.Mask.pixel(0, 0) << " frame " << l.FrameIndex << "/"
           << l.FrameCount << " loop " << int(l.Loop) << " pos " << s.PosX << "," << s.PosY << " size "
           << s.Width << "x" << s.Height << " drawn " << s.DrawWidth << "x" << s.DrawHeight << " opacity "
           << s.Opacity << " effect " << s.Effect << " bounds " << s.Bounds.Left << "," << s.Bounds.Top << ","
           << s.Bounds.Right << "," << s.Bounds.Bottom;
        describeKeys(os, l);
    } else {
        const auto &l = static_cast<const TSignLayer &>(layer);
        const auto &s = l.Settings;
        os << " shape " << l.ShapeKind << " drawing " << int(l.Drawing) << " selected " << int(l.Selected)
           << " handle " << l.HandleIndex << " colours " << s.DrawColor << " " << s.FillColor << " width "
           << s.LineWidth << " rotation " << s.Rotation << " applied " << s.AppliedRotation << " points";
        for (const auto &p : s.Points)
            os << " " << p.X << "," << p.Y;
        describeKeys(os, l);
        // Only the number of a key's points is written; a point moved inside a key shows in the
        // comparison of pixels instead.
        for (const auto &k : l.Keys)
            os << " keypoints " << k->Points.size();
    }
    return os.str();
}

QImage rendered(TLayer &layer, int64_t timeUs)
{
    QImage frame = greyFrame();
    layer.Render(frame, true, timeUs);
    return frame;
}

// make returns a new layer on each call, so a test can compare against one with no history. edit
// casts to the class its own row makes, so it must not be given another row's layer.
struct CopyCase {
    const char *name;
    std::function<std::unique_ptr<TLayer>()> make;
    // Edits a clone the way an editor would, including in-place writes to
    // its pictures and point arrays.
    std::function<void(TLayer &)> edit;
};

// GoogleTest finds this through the argument's namespace and prints the row's name in failure
// messages instead of raw bytes.
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

template <class L>
L &as(TLayer &l)
{
    return static_cast<L &>(l);
}

// The order matters: stackOfAllKinds inserts the rows from first to last, and the list test
// applies the edit of row i to the layer at index i.
const CopyCase kCases[] = {
    {"text",
     [] {
         auto l =
             std::make_unique<TTextLayer>(QStringList{QStringLiteral("Stampel"), QStringLiteral("copy")});
         l->Settings.FontName = QStringLiteral("Liberation Sans");
         l->Settings.FontSize = 30;
         l->Settings.PosX = 10;
         l->Settings.PosY = 40;
         l->Settings.Color = rgbToColor(qRgb(255, 255, 0));
         l->Settings.KeyTime = 0;
         l->AddKey();
         // Only PosX and the time change between the keys, so at 1000000, halfway, the text is
         // drawn at 20.
         l->Settings.PosX = 30;
         l->Settings.KeyTime = 2000000;
         l->AddKey();
         return std::unique_ptr<TLayer>(std::move(l));
     },
     [](TLayer &layer) {
         auto &l = as<TTextLayer>(layer);
         l.Lines << QStringLiteral("more");
         l.Lines[0] = QStringLiteral("changed");
         l.Settings.Color = rgbToColor(qRgb(255, 0, 255));
         l.Settings.FontSize = 12;
         l.Keys[0]->PosX = 70;
         // LastKey is the second key here, so it survives the deletion of the first. Had the clone
         // copied the raw pointer, this write would land in the original's key.
         l.LastKey->Opacity = 20;
         l.deleteKey(0);
         l.Visible = 0;
     }},
    {"image",
     [] {
         auto l = std::make_unique<TImageLayer>(QImage(), picturePath(), QImage());
         l->Settings.PosX = 5;
         l->Settings.PosY = 5;
         l->Settings.Width = 150;
         l->Settings.KeyTime = 0;
         l->AddKey();
         l->Settings.PosX = 50;
         l->Settings.KeyTime = 2000000;
         l->AddKey();
         return std::unique_ptr<TLayer>(std::move(l));
     },
     [](TLayer &layer) {
         auto &l = as<TImageLayer>(layer);
         l.Picture.fill(qRgb(0, 255, 0)); // in place: the shared pixels must detach
         l.Mask.fill(qRgb(0, 0, 0));
         l.FileName = QStringLiteral("/elsewhere/other.png");
         l.Settings.Width = 300;
         l.Keys[1]->PosY = 60;
         l.LastKey->Opacity = 9;
         l.Loop = 0;
         l.AddKey();
     }},
    {"shape with keys",
     [] {
         auto l = std::make_unique<TSignLayer>(TSignLayer::ShapePolyline);
         l->Settings.Points = {fp(20, 20), fp(200, 40), fp(220, 200)};
         l->Settings.DrawColor = rgbToColor(qRgb(0, 0, 255));
         l->Settings.LineWidth = 4;
         l->Settings.KeyTime = 0;
         l->AddKey();
         l->Settings.Points = {fp(40, 60), fp(160, 40), fp(200, 220)};
         // AddKey turns a polyline's points back by this angle, so the second key holds other
         // points than the ones just set, and the angle beside them.
         l->Settings.Rotation = 20;
         l->Settings.KeyTime = 2000000;
         l->AddKey();
         return std::unique_ptr<TLayer>(std::move(l));
     },
     [](TLayer &layer) {
         auto &l = as<TSignLayer>(layer);
         l.Settings.Points[0] = fp(1, 1);
         l.Settings.Points.push_back(fp(5, 5));
         l.Keys[0]->Points[1] = fp(300, 10);
         // With one key emptied, no point exists in both keys, so a time between them leaves the
         // layer's own points as they are.
         l.Keys[1]->Points.clear();
         l.LastKey->Rotation = 90;
         l.Selected = 1;
         l.HandleIndex = 2;
         l.ShapeKind = TSignLayer::ShapeEllipse;
     }},
    {"rotated shape without keys", // Render turns the stored points in place
     [] {
         auto l = std::make_unique<TSignLayer>(TSignLayer::ShapeBezier);
         l->Settings.Points = {fp(60, 60), fp(120, 20), fp(200, 120), fp(260, 60)};
         l->Settings.DrawColor = rgbToColor(qRgb(255, 0, 0));
         l->Settings.LineWidth = 3;
         l->Settings.Rotation = 30;
         return std::unique_ptr<TLayer>(std::move(l));
     },
     [](TLayer &layer) {
         auto &l = as<TSignLayer>(layer);
         l.Settings.Rotation = -45;
         l.Settings.Points[2] = fp(10, 10);
         l.Drawing = 1;
     }},
};

class LayerCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(LayerCopy, CloneDrawsTheSameAndStaysApart)
{
    const CopyCase &c = GetParam();
    const std::unique_ptr<TLayer> original = c.make();
    const std::string before = describe(*original);

    // A clone holds the whole layer and draws exactly what the original
    // draws (its caches start empty, the pixels do not change).
    const std::unique_ptr<TLayer> twin = original->clone();
    ASSERT_NE(twin.get(), original.get());
    EXPECT_EQ(describe(*twin), before);
    // The expected pixels come from a second clone, because rendering the original would already
    // change the text compared below. Both clones render the same times in the same order, so they
    // carry the same state from one to the next.
    const std::unique_ptr<TLayer> reference = original->clone();
    for (int64_t t : {int64_t(0), int64_t(1000000), int64_t(3000000)}) {
        const QImage expected = rendered(*reference, t);
        EXPECT_NE(expected, greyFrame()) << "the case must draw something at " << t;
        EXPECT_EQ(rendered(*twin, t), expected) << t;
    }
    // Rendering the clone wrote into the clone only.
    EXPECT_NE(describe(*twin), before) << "render writes measurements; this case shows none";
    EXPECT_EQ(describe(*original), before);

    // Editing and rendering a clone leaves the original as it was, down to
    // its keys, points and picture pixels.
    const std::unique_ptr<TLayer> edited = original->clone();
    c.edit(*edited);
    rendered(*edited, 1000000);
    EXPECT_EQ(describe(*original), before);

    // And the original, rendered now, still draws what it drew before.
    const std::unique_ptr<TLayer> fresh = c.make();
    // Both layers are rendered here for the first time, so state left by earlier renders cannot
    // make them differ.
    EXPECT_EQ(rendered(*original, 1000000), rendered(*fresh, 1000000));
}

TEST_P(LayerCopy, KeysAreTheClonesOwn)
{
    const std::unique_ptr<TLayer> original = GetParam().make();
    const std::unique_ptr<TLayer> twin = original->clone();
    ASSERT_EQ(twin->keyCount(), original->keyCount());
    // Key times in the rows go up to 2000000, so 7777777 and above can only come from the clone.
    // The row without keys runs neither loop and is checked for a null LastKey.
    for (int i = 0; i < twin->keyCount(); ++i)
        twin->setKeyTime(i, 7777777 + i);
    for (int i = 0; i < original->keyCount(); ++i)
        EXPECT_LT(original->keyTime(i), 7777777) << i;
    // LastKey names the clone's own key in the same place.
    auto check = [](auto &o, auto &t) {
        if (!o.LastKey) {
            EXPECT_EQ(t.LastKey, nullptr);
            return;
        }
        ASSERT_NE(t.LastKey, nullptr);
        EXPECT_NE(t.LastKey, o.LastKey);
        EXPECT_EQ(t.LastKey, t.Keys.back().get());
        EXPECT_EQ(o.LastKey, o.Keys.back().get());
    };
    if (original->Kind == TLayer::KindText)
        check(as<TTextLayer>(*original), as<TTextLayer>(*twin));
    else if (original->Kind == TLayer::KindImage)
        check(as<TImageLayer>(*original), as<TImageLayer>(*twin));
    else
        check(as<TSignLayer>(*original), as<TSignLayer>(*twin));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LayerCopy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CopyCase> &info) {
                             // No index is added, so the row names must still differ once other
                             // characters are replaced: "shape with keys" becomes shape_with_keys.
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

LayerList stackOfAllKinds()
{
    LayerList list;
    // Inserting at size() appends, so index i holds the layer of row i; insertTop would reverse
    // the order.
    for (const CopyCase &c : kCases)
        list.insert(list.size(), c.make());
    return list;
}

TEST(LayerListCopy, CopiesEveryLayerInOrderAndStaysApart)
{
    LayerList live = stackOfAllKinds();
    std::vector<std::string> before;
    for (const auto &l : live)
        before.push_back(describe(*l));

    LayerList copy = live;
    ASSERT_EQ(copy.size(), live.size());
    for (int i = 0; i < live.size(); ++i) {
        EXPECT_NE(copy.at(i), live.at(i));
        EXPECT_EQ(describe(*copy.at(i)), before[size_t(i)]) << i;
    }
    // The copy composites as the original would.
    LayerList reference = live;
    QImage a = greyFrame(), b = greyFrame();
    copy.render(a, true, 1000000);
    reference.render(b, true, 1000000);
    EXPECT_EQ(a, b);

    // Edits of the copy, of its layers and of its order, stay in the copy.
    for (int i = 0; i < copy.size(); ++i)
        kCases[i].edit(*copy.at(i));
    // The edits above must come first, since they pair index i with row i. The move gives image,
    // keyed shape, text, rotated shape, and remove(1) then drops the keyed shape.
    copy.move(0, 2);
    copy.remove(1);
    QImage c = greyFrame();
    copy.render(c, true, 2000000);
    ASSERT_EQ(live.size(), int(before.size()));
    for (int i = 0; i < live.size(); ++i)
        EXPECT_EQ(describe(*live.at(i)), before[size_t(i)]) << i;

    // Assignment replaces the whole stack with clones.
    LayerList assigned;
    // The layer already in the list must go: the size becomes that of live, 4, and not 5.
    assigned.insertTop(std::make_unique<TSignLayer>(TSignLayer::ShapeRectangle));
    assigned = live;
    ASSERT_EQ(assigned.size(), live.size());
    for (int i = 0; i < live.size(); ++i) {
        EXPECT_NE(assigned.at(i), live.at(i));
        EXPECT_EQ(describe(*assigned.at(i)), before[size_t(i)]) << i;
    }
}

} // namespace
