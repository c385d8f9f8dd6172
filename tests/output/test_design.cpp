// The design as a value: a copy holds the whole design (every layer kind,
// the effect values, the output settings), and changing a copy in any part
// leaves the original as it was. The template text is the witness: it shows
// every field of every layer, key, effect and output setting.
#include "output/Design.h"
#include "output/WatermarkTemplate.h"

#include "layers/ImageLayer.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <functional>

using namespace output;

namespace {

// Builds a design with one layer of each kind from a template, and gives the test a text form of
// any design to compare. A fatal failure in SetUp() keeps the test body from running on a
// half-built design.
struct DesignCopy : ::testing::Test {
    QTemporaryDir dir;
    Design original;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The picture has to be on disk before the template is parsed, since the image layer names
        // it as logo.png relative to the folder passed to parseTemplate().
        QImage logo(30, 10, QImage::Format_ARGB32);
        logo.fill(qRgba(200, 30, 30, 128));
        ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.png"))));
        // The cases below reach the layers by position: 0 is the text with two keys, 1 the picture
        // with two keys, 2 the shape with one key. Moving a layer or dropping a key here breaks
        // their casts and indices.
        const QByteArray json = R"j({
            "version": 1,
            "layers": [
                {"kind": "text", "Lines": ["one", "two"], "PosX": 5, "Color": "#FFD200",
                 "keys": [{"KeyTime": 0, "Opacity": 0}, {"KeyTime": 1000000}]},
                {"kind": "image", "FileName": "logo.png", "PosX": 60, "Opacity": 178,
                 "keys": [{"KeyTime": 0}, {"KeyTime": 500000, "Width": 150}]},
                {"kind": "shape", "ShapeKind": 0, "Points": [[10, 10], [200, 80]], "DrawColor": "#0000FF",
                 "keys": [{"KeyTime": 0, "Points": [[1, 2], [3, 4]]}]}
            ],
            "effects": {"Brightness": 20, "OldFilm": 2},
            "output": {"Format": ".mkv", "VBR": true, "Destination": "Original Folder(s)"}
        })j";
        QString error;
        ASSERT_TRUE(parseTemplate(json, dir.path(), QStringLiteral("/out"), original, &error))
            << error.toStdString();
        ASSERT_EQ(original.layers.size(), 3);
    }

    QByteArray text(const Design &d) const { return templateToJson(d, dir.path()); }
};

template <class L>
L &layerAt(Design &d, int index)
{
    // An unchecked cast: the caller has to name the type that really stands at this index.
    return static_cast<L &>(*d.layers.at(index));
}

TEST_F(DesignCopy, ChangingACopyLeavesTheOriginal)
{
    const QByteArray before = text(original);
    // QImage shares its pixels between copies until one is written to. One case fills the copy's
    // picture with black, and this pixel shows whether the original's picture stayed apart.
    const QRgb pixelBefore = layerAt<layers::TImageLayer>(original, 1).Picture.pixel(0, 0);
    struct Case {
        const char *what;
        std::function<void(Design &)> change;
    } const cases[] = {
        {"text settings and lines",
         [](Design &d) {
             auto &l = layerAt<layers::TTextLayer>(d, 0);
             l.Settings.PosX = 77;
             l.Settings.Color = 0x0000FF;
             l.Lines[0] = QStringLiteral("changed");
         }},
        {"text key", [](Design &d) { layerAt<layers::TTextLayer>(d, 0).Keys[0]->Opacity = 99; }},
        {"text key list", [](Design &d) { layerAt<layers::TTextLayer>(d, 0).deleteKey(1); }},
        {"picture settings and picture",
         [](Design &d) {
             auto &l = layerAt<layers::TImageLayer>(d, 1);
             l.Settings.Opacity = 3;
             l.Loop = 0;
             l.Picture.fill(Qt::black);
         }},
        {"picture key", [](Design &d) { layerAt<layers::TImageLayer>(d, 1).Keys.back()->Width = 300; }},
        {"shape points", [](Design &d) { layerAt<layers::TSignLayer>(d, 2).Settings.Points[1].X = 7; }},
        {"shape key points",
         [](Design &d) {
             layerAt<layers::TSignLayer>(d, 2).Keys[0]->Points.push_back({9, 9});
         }},
        {"shape kind",
         [](Design &d) { layerAt<layers::TSignLayer>(d, 2).ShapeKind = layers::TSignLayer::ShapeEllipse; }},
        {"visibility", [](Design &d) { d.layers.at(2)->Visible = 0; }},
        {"layer order", [](Design &d) { d.layers.move(0, 2); }},
        {"layer removed", [](Design &d) { d.layers.remove(1); }},
        {"effects",
         [](Design &d) {
             d.effects.Brightness = -100;
             d.effects.Mosaic = 4;
         }},
        {"output",
         [](Design &d) {
             d.output.selectText(OutputList::Format, QStringLiteral(".avi"));
             d.output.vbr = false;
             d.output.originalFolders = false;
         }},
        {"rendered", // a render writes measurements and turns points
         [](Design &d) {
             layerAt<layers::TSignLayer>(d, 2).Keys.clear();
             layerAt<layers::TSignLayer>(d, 2).Settings.Rotation = 45;
             QImage frame(320, 240, QImage::Format_RGB32);
             frame.fill(Qt::gray);
             d.layers.render(frame, true, 700000);
         }},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so changes do not add up. The copy must first equal the
        // original, then differ from it after the change, while the original keeps its text.
        Design copy = original;
        EXPECT_EQ(text(copy), before) << c.what << ": the copy is not the whole design";
        c.change(copy);
        // Guards the next check: if the text did not show the change, an unchanged original would
        // prove nothing.
        EXPECT_NE(text(copy), before) << c.what << ": the change shows in the copy";
        EXPECT_EQ(text(original), before) << c.what;
        EXPECT_EQ(layerAt<layers::TImageLayer>(original, 1).Picture.pixel(0, 0), pixelBefore) << c.what;
    }

    // Assignment and the other way round: a changed original leaves its copy.
    Design assigned;
    // Assigns to an existing design on purpose, as copy assignment is a different function from
    // the copy constructor used in the loop.
    assigned = original;
    // The original is changed last, because the cases above compare with its first state.
    layerAt<layers::TTextLayer>(original, 0).Settings.PosY = 1;
    original.effects.Blur = 5;
    EXPECT_EQ(text(assigned), before);
}

} // namespace
