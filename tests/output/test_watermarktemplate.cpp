// Watermark templates: a whole design survives writing and reading, missing
// values take the editors' and the window's defaults, every bad field is
// refused by name, the format version is written and checked first, and the
// output settings go by readable names.
#include "output/WatermarkTemplate.h"

#include "layers/FramePlacement.h"
#include "layers/ImageLayer.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace output;

namespace {

// Writes a small half-transparent PNG and returns its path. The 30 x 10 size is what the round
// trip later expects of the picture loaded from the file.
QString makeLogo(const QString &folder)
{
    QDir().mkpath(folder);
    QImage logo(30, 10, QImage::Format_ARGB32);
    logo.fill(qRgba(200, 30, 30, 128));
    const QString path = folder + QStringLiteral("/logo.png");
    logo.save(path);
    return path;
}

TEST(WatermarkTemplate, WholeDesignRoundTrips)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logo = makeLogo(dir.filePath(QStringLiteral("pics")));
    // Not created here: only the path has to survive the round trip.
    const QString otherDir = dir.filePath(QStringLiteral("elsewhere"));

    Design t;
    // Text outside ASCII and an empty second line, which must come back as a line of its own and
    // not be dropped.
    auto text = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("Ünïcode ✓"), QString()});
    // Seventeen significant digits, the number a double may need to come back exactly; writing
    // fewer would fail the equality check below.
    text->Settings.PosX = 12.345678901234567;
    text->Settings.Color = layers::rgbToColor(qRgb(0x12, 0x34, 0x56));
    text->Settings.Stroke = 1;
    // Left alignment is switched off along with turning right on, because the reader refuses a
    // layer whose alignments clash (see the AlignCenter case in BadFieldsAreNamed).
    text->Settings.AlignLeft = 0;
    text->Settings.AlignRight = 1;
    text->Settings.FontName = QStringLiteral("Liberation Sans");
    // AddKey takes a snapshot of the current Settings, so the order of these lines matters: the
    // first key keeps rotation 0, the second gets -720, and the 15 set afterwards belongs to the
    // layer alone.
    text->Settings.KeyTime = 0;
    text->AddKey();
    text->Settings.KeyTime = 4503599627370496; // 2^52 microseconds
    text->Settings.Rotation = -720;
    text->AddKey();
    text->Settings.Rotation = 15;
    text->Visible = 0;
    // The layer gets an empty picture and only a file name, so the 30 x 10 picture checked after
    // reading can only have come from the file.
    auto image = std::make_unique<layers::TImageLayer>(QImage(), logo, QImage());
    image->Settings.Opacity = 178;
    image->Settings.Effect = 3;
    image->Loop = 0;
    auto shape = std::make_unique<layers::TSignLayer>(layers::TSignLayer::ShapeRectangle);
    shape->Drawing = 0;
    // Coordinates count 65536 steps to a unit: the first X is 10 and 1/65536, the smallest step
    // above 10, and the second point is (-5, 0.5). Rounding on the way through JSON would show in
    // the first one.
    shape->Settings.Points = {{65536 * 10 + 1, 65536 * 20}, {-65536 * 5, 32768}};
    shape->Settings.DrawColor = -1;
    shape->AddKey();
    // Changes the key's point after the snapshot. The layer's own second point must stay at -5
    // units, which shows that key and layer keep separate point lists.
    shape->Keys.back()->Points[1].X = 7;
    t.layers.insert(0, std::move(text));
    t.layers.insert(1, std::move(image));
    t.layers.insert(2, std::move(shape));
    t.effects.Brightness = -40;
    t.effects.OldFilm = 3;
    // The format comes first because the other lists depend on it: 352x288 has to be found among
    // the frame sizes of this format, which is checked below to be .3gp.
    t.output.setFormat(7);
    t.output.selectText(OutputList::FrameSize, QStringLiteral("352x288"));
    t.output.vbr = true;
    t.output.subtitles = false;
    t.output.folder = otherDir;

    const QString path = dir.filePath(QStringLiteral("design.json"));
    QString error;
    ASSERT_TRUE(writeTemplate(path, t, &error)) << error.toStdString();
    // Kept as the reference text: the design read back is written again and must give the same
    // bytes.
    const QByteArray first = templateToJson(t, dir.path());
    EXPECT_TRUE(first.contains("\"pics/logo.png\"")); // relative inside the template's folder
    EXPECT_TRUE(first.contains("\"version\": 1")) << first.toStdString();

    Design back;
    // The second argument is the output folder for templates that name none. This one names a
    // folder, so "/unused" must not appear in the result.
    ASSERT_TRUE(readTemplate(path, QStringLiteral("/unused"), back, &error)) << error.toStdString();
    // Comparing the whole text also covers fields that have no check of their own below. Those
    // checks are still needed, since a field lost by the writer would be missing from both texts.
    EXPECT_EQ(templateToJson(back, dir.path()), first);

    // Stops the test here on a wrong count, because the casts below rely on the layers' number,
    // order and kinds.
    ASSERT_EQ(back.layers.size(), 3);
    const auto &bt = static_cast<const layers::TTextLayer &>(*back.layers.at(0));
    EXPECT_EQ(bt.Lines, (QStringList{QStringLiteral("Ünïcode ✓"), QString()}));
    EXPECT_EQ(bt.Visible, 0);
    EXPECT_EQ(bt.Settings.PosX, 12.345678901234567);
    EXPECT_EQ(bt.Settings.Color, layers::rgbToColor(qRgb(0x12, 0x34, 0x56)));
    EXPECT_EQ(bt.Settings.AlignRight, 1);
    EXPECT_EQ(bt.Settings.Rotation, 15);
    ASSERT_EQ(bt.Keys.size(), size_t(2));
    EXPECT_EQ(bt.Keys[0]->Rotation, 0);
    EXPECT_EQ(bt.Keys[1]->KeyTime, 4503599627370496);
    EXPECT_EQ(bt.Keys[1]->Rotation, -720);
    const auto &bi = static_cast<const layers::TImageLayer &>(*back.layers.at(1));
    // The file holds "pics/logo.png"; reading joins it to the template's folder again and gives
    // the full path.
    EXPECT_EQ(bi.FileName, logo);
    EXPECT_EQ(bi.Loop, 0);
    EXPECT_EQ(bi.Settings.Opacity, 178);
    EXPECT_EQ(bi.Picture.size(), QSize(30, 10));
    const auto &bs = static_cast<const layers::TSignLayer &>(*back.layers.at(2));
    EXPECT_EQ(bs.ShapeKind, layers::TSignLayer::ShapeRectangle);
    EXPECT_EQ(bs.Settings.Points,
              (std::vector<layers::TFixedPoint>{{65536 * 10 + 1, 65536 * 20}, {-65536 * 5, 32768}}));
    EXPECT_EQ(bs.Settings.DrawColor, -1);
    ASSERT_EQ(bs.Keys.size(), size_t(1));
    EXPECT_EQ(bs.Keys[0]->Points[1].X, 7);
    EXPECT_EQ(back.effects, t.effects);
    EXPECT_EQ(back.output.formatKey(), QStringLiteral(".3gp"));
    EXPECT_EQ(back.output.selectedText(OutputList::FrameSize), QStringLiteral("352x288"));
    EXPECT_TRUE(back.output.vbr);
    EXPECT_FALSE(back.output.subtitles);
    EXPECT_FALSE(back.output.originalFolders);
    EXPECT_EQ(back.output.folder, otherDir);
}

TEST(WatermarkTemplate, MissingValuesTakeDefaults)
{
    // The keys are given latest first, the second one without Opacity, and the output section
    // leaves out the norm and the frame rate.
    Design t;
    QString error;
    const QByteArray json = R"j({"layers": [{"kind": "text", "Lines": ["Hi"],
        "keys": [{"KeyTime": 500000, "Opacity": 0}, {"KeyTime": 0}]}],
        "output": {"Format": ".vcd", "Destination": "Original Folder(s)"}})j";
    ASSERT_TRUE(parseTemplate(json, QStringLiteral("/"), QStringLiteral("/out"), t, &error))
        << error.toStdString();
    const auto &text = static_cast<const layers::TTextLayer &>(*t.layers.at(0));
    // The expected values come from a newly made settings struct, so this check follows a change
    // of the editor's defaults.
    const layers::TMyTEXT_LAYER fresh;
    EXPECT_EQ(text.Settings.FontSize, fresh.FontSize);
    EXPECT_EQ(text.Settings.Opacity, fresh.Opacity);
    EXPECT_EQ(text.Visible, 1);
    // Keys are sorted by time; a field a key leaves out is the layer's.
    ASSERT_EQ(text.Keys.size(), size_t(2));
    EXPECT_EQ(text.Keys[0]->KeyTime, 0);
    // The key at 0 named no Opacity and takes the layer's 255, while the explicit 0 of the other
    // key is kept: zero is a value, not a sign of a missing field.
    EXPECT_EQ(text.Keys[0]->Opacity, 255);
    EXPECT_EQ(text.Keys[1]->Opacity, 0);
    EXPECT_TRUE(t.effects.isZero());
    EXPECT_EQ(t.output.selectedText(OutputList::Norm), QStringLiteral("NTSC"));
    EXPECT_EQ(t.output.selectedText(OutputList::FrameRate), QStringLiteral("Auto"));
    EXPECT_TRUE(t.output.originalFolders);

    // An empty object is a valid template: no layers, AVI output, and the folder passed by the
    // caller as destination.
    Design empty;
    ASSERT_TRUE(parseTemplate("{}", QStringLiteral("/"), QStringLiteral("/out"), empty, &error));
    EXPECT_TRUE(empty.layers.empty());
    EXPECT_EQ(empty.output.formatKey(), QStringLiteral(".avi"));
    EXPECT_EQ(empty.output.items(OutputList::VideoEncoder).value(3), QStringLiteral("MPEG4")); // AVI list
    EXPECT_EQ(empty.output.folder, QStringLiteral("/out"));
}

// An error begins with the path of the field, list positions counted from 0. In Lines ["a", 3] the
// second entry is wrong, so the message starts with "layers[0].Lines[1]: ".
TEST(WatermarkTemplate, BadFieldsAreNamed)
{
    struct Case {
        const char *json;
        const char *errorStart;
    };
    // A prefix that ends after the colon pins only the field; a longer one pins the wording too.
    // Some cases guard a rule between fields: 640x480 is refused because it is not in the 3GP
    // list, and Anchor, Margin and Lines are refused inside a key because they belong to the whole
    // layer. The "/tmp" and "/dev/null" cases need a Unix-like system.
    const Case cases[] = {
        {"{", "JSON: "},
        {"[1]", "JSON: "},
        {"{\"extra\": 1}", "extra: unknown section (expected version, layers, effects, output)"},
        {"{\"layers\": {}}", "layers: "},
        {"{\"layers\": [{\"kind\": \"blob\"}]}", "layers[0].kind: "},
        {"{\"layers\": [7]}", "layers[0]: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": \"abc\"}]}", "layers[0].Lines: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\", 3]}]}", "layers[0].Lines[1]: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Opacity\": 300}]}",
         "layers[0].Opacity: 300 is outside 0..255"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Opactiy\": 3}]}",
         "layers[0].Opactiy: unknown field"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"FontSize\": 1.5}]}",
         "layers[0].FontSize: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Rotation\": 1e300}]}",
         "layers[0].Rotation: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Color\": \"#12345G\"}]}",
         "layers[0].Color: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Bold\": 1}]}", "layers[0].Bold: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"AlignCenter\": true}]}",
         "layers[0].AlignLeft: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"keys\": [{\"Opacity\": 5}]}]}",
         "layers[0].keys[0].KeyTime: missing"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"keys\": [{\"KeyTime\": -1}]}]}",
         "layers[0].keys[0].KeyTime: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"keys\": [{\"KeyTime\": 0, \"Lines\": "
         "[]}]}]}",
         "layers[0].keys[0].Lines: unknown field"},
        {"{\"layers\": [{\"kind\": \"image\"}]}", "layers[0].FileName: "},
        {"{\"layers\": [{\"kind\": \"image\", \"FileName\": \"no-such-picture.png\"}]}",
         "layers[0].FileName: no such file"},
        {"{\"layers\": [{\"kind\": \"image\", \"FileName\": \"/tmp\"}]}",
         "layers[0].FileName: \"/tmp\" is a folder, not a picture file"},
        {"{\"layers\": [{\"kind\": \"image\", \"FileName\": \"/dev/null\"}]}",
         "layers[0].FileName: \"/dev/null\" is a device, not a picture file"},
        {"{\"layers\": [{\"kind\": \"shape\", \"ShapeKind\": 4}]}", "layers[0].ShapeKind: "},
        {"{\"layers\": [{\"kind\": \"shape\", \"Points\": []}]}", "layers[0].Points: "},
        {"{\"layers\": [{\"kind\": \"shape\", \"Points\": [[1, 2], [1, 2, 3]]}]}", "layers[0].Points[1]: "},
        {"{\"layers\": [{\"kind\": \"shape\", \"Points\": [[40000, 2]]}]}", "layers[0].Points[0]: "},
        {"{\"layers\": [{\"kind\": \"shape\", \"keys\": [{\"KeyTime\": 0, \"Points\": [\"x\"]}]}]}",
         "layers[0].keys[0].Points[0]: "},
        {"{\"layers\": [{\"kind\": \"shape\", \"FillColor\": null}]}", "layers[0].FillColor: "},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Anchor\": \"Middle\"}]}",
         "layers[0].Anchor: \"Middle\" is not one of TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, "
         "Bottom, BottomRight"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Anchor\": 3}]}", "layers[0].Anchor: 3 is not"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Fit\": \"Height\"}]}",
         "layers[0].Fit: \"Height\" is not one of ShortSide, Width, Off"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"Margin\": 60}]}",
         "layers[0].Margin: 60 is outside 0..50"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"FitPercent\": 0}]}",
         "layers[0].FitPercent: must be more than 0"},
        {"{\"layers\": [{\"kind\": \"text\", \"Lines\": [\"a\"], \"keys\": [{\"KeyTime\": 0, \"Anchor\": "
         "\"Top\"}]}]}",
         "layers[0].keys[0].Anchor: unknown field"},
        {"{\"layers\": [{\"kind\": \"shape\", \"Anchor\": \"Middle\"}]}", "layers[0].Anchor: \"Middle\" is not one of TopLeft"},
        {"{\"layers\": [{\"kind\": \"shape\", \"Fit\": \"Width\"}]}", "layers[0].Fit: \"Width\" is not one of ShortSide, Off"},
        {"{\"layers\": [{\"kind\": \"shape\", \"keys\": [{\"KeyTime\": 0, \"Margin\": 1}]}]}",
         "layers[0].keys[0].Margin: unknown field"},
        {"{\"effects\": {\"Blur\": 11}}", "effects.Blur: "},
        {"{\"effects\": {\"Glow\": 1}}", "effects.Glow: unknown effect"},
        {"{\"effects\": 5}", "effects: "},
        {"{\"output\": {\"Format\": \".webm\"}}", "output.Format: "},
        {"{\"output\": {\"Format\": \".3gp\", \"FrameSize\": \"640x480\"}}",
         "output.FrameSize: \"640x480\" is not an item of the list FrameSize for 3GP"},
        {"{\"output\": {\"Norm\": 1}}", "output.Norm: "},
        {"{\"output\": {\"VBR\": \"yes\"}}", "output.VBR: "},
        {"{\"output\": {\"Subtitles\": 0}}", "output.Subtitles: "},
        {"{\"output\": {\"Destination\": \"\"}}", "output.Destination: "},
        {"{\"output\": {\"Nrom\": \"PAL\"}}", "output.Nrom: unknown setting"},
    };
    for (const Case &c : cases) {
        Design t;
        QString error;
        // Relative picture names are looked up in a folder that does not exist, so
        // "no-such-picture.png" cannot be found by chance; the absolute paths are not affected.
        EXPECT_FALSE(parseTemplate(c.json, QStringLiteral("/nonexistent"), QString(), t, &error)) << c.json;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.errorStart)))
            << c.json << "\n  gave: " << error.toStdString();
    }
}

TEST(WatermarkTemplate, PlacementFieldsAreReadWrittenAndOnlyWrittenWhereUsed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    makeLogo(dir.path());
    // Layers 0, 1 and 3 use placement. Layer 2 only switches fitting off and layer 4 has no
    // placement field, so these two must be written without such fields.
    const QByteArray json = R"({"layers": [
        {"kind": "text", "Lines": ["{basename}"], "Anchor": "BottomLeft", "Margin": 4,
         "Fit": "ShortSide", "FitPercent": 6, "keys": [{"KeyTime": 0}, {"KeyTime": 1000000, "PosX": 2}]},
        {"kind": "image", "FileName": "logo.png", "Anchor": "TopRight", "PosY": 1.5, "Fit": "Width"},
        {"kind": "text", "Lines": ["old"], "PosX": 12, "PosY": 34, "AutoSize": true, "Fit": "Off"},
        {"kind": "shape", "ShapeKind": 2, "Points": [[10, 10], [50, 30]], "Anchor": "Bottom", "Margin": 3,
         "Fit": "ShortSide", "FitPercent": 12},
        {"kind": "shape", "ShapeKind": 2, "Points": [[10, 10], [50, 30]]}
    ]})";
    Design t;
    QString error;
    ASSERT_TRUE(parseTemplate(json, dir.path(), QString(), t, &error)) << error.toStdString();
    const auto &text = static_cast<const layers::TTextLayer &>(*t.layers.at(0)).Settings;
    // Anchors count from 1 in the order of the names in the error message: TopLeft 1, Top 2,
    // TopRight 3, and so on to BottomLeft 7. 0 means not anchored, as layer 2 shows.
    EXPECT_EQ(text.Anchor, 7);
    EXPECT_EQ(text.Margin, 4);
    EXPECT_EQ(text.FitShortSide, 1);
    EXPECT_EQ(text.FitPercent, 6);
    // Anchored without PosX / PosY: right at the anchored place.
    EXPECT_EQ(text.PosX, 0);
    EXPECT_EQ(text.PosY, 0);
    const auto &image = static_cast<const layers::TImageLayer &>(*t.layers.at(1)).Settings;
    EXPECT_EQ(image.Anchor, 3);
    EXPECT_EQ(image.PosX, 0);
    EXPECT_EQ(image.PosY, 1.5);
    // "Width" is held as AutoSize on with FitShortSide off; there is no separate field for the
    // mode.
    EXPECT_EQ(image.AutoSize, 1);
    EXPECT_EQ(image.FitShortSide, 0);
    const auto &old = static_cast<const layers::TTextLayer &>(*t.layers.at(2)).Settings;
    EXPECT_EQ(old.Anchor, 0);
    // The layer says both "AutoSize": true and "Fit": "Off". Fit wins.
    EXPECT_EQ(old.AutoSize, 0);
    EXPECT_EQ(old.PosX, 12);
    const auto &shape = static_cast<const layers::TSignLayer &>(*t.layers.at(3)).Placement;
    // In order: anchor, margin, short-side fitting on, percent. A shape keeps these in Placement,
    // apart from the Settings that its keys copy.
    EXPECT_EQ(shape, (layers::TShapePlacement{layers::AnchorBottom, 3, 1, 12}));
    EXPECT_EQ(static_cast<const layers::TSignLayer &>(*t.layers.at(4)).Placement, layers::TShapePlacement{});

    // Written back, read again: the same; a layer that uses none of them
    // carries none, so that an older build reads it as before.
    const QByteArray written = templateToJson(t, dir.path());
    Design again;
    ASSERT_TRUE(parseTemplate(written, dir.path(), QString(), again, &error)) << error.toStdString();
    EXPECT_EQ(static_cast<const layers::TTextLayer &>(*again.layers.at(0)).Settings, text);
    // Writing the reread design must give the same text, so saving a template again does not
    // change it.
    EXPECT_EQ(templateToJson(again, dir.path()), written);
    const QJsonArray layersJson = QJsonDocument::fromJson(written).object().value("layers").toArray();
    EXPECT_EQ(layersJson[0].toObject().value("Anchor").toString(), QStringLiteral("BottomLeft"));
    EXPECT_EQ(layersJson[0].toObject().value("Fit").toString(), QStringLiteral("ShortSide"));
    // Fitting to the width needs no Fit entry: the image was read with "Width", is written without
    // it, and still gives the same text after another reading.
    EXPECT_FALSE(layersJson[1].toObject().contains("Fit"));
    EXPECT_EQ(static_cast<const layers::TSignLayer &>(*again.layers.at(3)).Placement, shape);
    // Layer 2 came with an explicit "Fit": "Off", yet that is not written either.
    for (const int plain : {2, 4})
        for (const char *field : {"Anchor", "Margin", "Fit", "FitPercent"})
            EXPECT_FALSE(layersJson[plain].toObject().contains(QLatin1String(field))) << plain << field;
}

TEST(WatermarkTemplate, VersionIsCheckedFirst)
{
    struct Case {
        const char *json;
        const char *error; // empty: read
    };
    // Errors are compared by their beginning, so "version: 0 is outside 1.." leaves the upper
    // limit open. Fractions, strings and null are refused as not whole; none of them is taken as a
    // missing version.
    const Case cases[] = {
        {"{}", ""}, // no version: version 1
        {"{\"version\": 1, \"effects\": {\"Blur\": 2}}", ""},
        {"{\"version\": 2}", "This template is version 2; this Stampel reads version 1 and older."},
        // A newer file is refused for its version, not for what it holds.
        {"{\"version\": 3, \"stickers\": [], \"output\": {\"Format\": \".webp\"}}",
         "This template is version 3; this Stampel reads version 1 and older."},
        {"{\"version\": 0}", "version: 0 is outside 1.."},
        {"{\"version\": -1}", "version: -1 is outside 1.."},
        {"{\"version\": 1.5}", "version: 1.5 is not a whole number"},
        {"{\"version\": \"1\"}", "version: \"1\" is not a whole number"},
        {"{\"version\": null}", "version: null is not a whole number"},
    };
    for (const Case &c : cases) {
        Design t;
        QString error;
        const bool read = parseTemplate(c.json, QStringLiteral("/"), QStringLiteral("/out"), t, &error);
        // An empty string in the table means the template must be accepted.
        if (*c.error == 0) {
            EXPECT_TRUE(read) << c.json << ": " << error.toStdString();
        } else {
            EXPECT_FALSE(read) << c.json;
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error)))
                << c.json << "\n  gave: " << error.toStdString();
        }
    }
    // The message takes the file's version as its argument, while the supported version in it is
    // the constant checked at the end of this test.
    EXPECT_EQ(newerTemplateMessage(7),
              QStringLiteral("This template is version 7; this Stampel reads version 1 and older."));

    // Written: the version this build reads.
    Design t;
    // Even a design with nothing set carries the version.
    const QJsonObject root = QJsonDocument::fromJson(templateToJson(t, QStringLiteral("/"))).object();
    EXPECT_EQ(root.value(QLatin1String("version")), QJsonValue(1));
    EXPECT_EQ(kTemplateVersion, 1);
}

TEST(WatermarkTemplate, OutputSettingsGoByReadableNames)
{
    // Every list at its last item for MKV, the switches away from their
    // defaults, a destination folder.
    OutputSettings choice;
    // Must come before any call of items(), since the lists it returns are those of the selected
    // format.
    ASSERT_TRUE(choice.selectText(OutputList::Format, QStringLiteral(".mkv")));
    struct Key {
        const char *name;
        OutputList list;
    };
    const Key lists[] = {
        {"FrameSize", OutputList::FrameSize},
        {"VideoBitrate", OutputList::VideoBitrate},
        {"VideoEncoder", OutputList::VideoEncoder},
        {"FrameRate", OutputList::FrameRate},
        {"AspectRatio", OutputList::AspectRatio},
        {"Norm", OutputList::Norm},
        {"AudioChannels", OutputList::AudioChannels},
        {"AudioBitrate", OutputList::AudioBitrate},
        {"SampleRate", OutputList::SampleRate},
        {"AudioEncoder", OutputList::AudioEncoder},
        {"Volume", OutputList::Volume},
    };
    // Starts with the entries that are not lists; the loop adds the last item of each list under
    // its template key.
    QJsonObject output{
        {"Format", ".mkv"}, {"VBR", true}, {"Subtitles", false}, {"Destination", "/videos/out"}};
    for (const Key &k : lists) {
        // last() must not be called on an empty list, so the test stops here if the format leaves
        // a list without items.
        ASSERT_GE(choice.items(k.list).size(), 1) << k.name;
        output.insert(QLatin1String(k.name), choice.items(k.list).last());
    }
    const QByteArray json = QJsonDocument(QJsonObject{{"version", 1}, {"output", output}}).toJson();

    Design t;
    QString error;
    ASSERT_TRUE(parseTemplate(json, QStringLiteral("/"), QStringLiteral("/default"), t, &error))
        << error.toStdString();
    EXPECT_EQ(t.output.formatKey(), QStringLiteral(".mkv"));
    for (const Key &k : lists) {
        EXPECT_EQ(t.output.selectedText(k.list), choice.items(k.list).last()) << k.name;
        // The index is checked as well as the text: for a list of five items it must be 4. Two
        // items with the same text would pass the check above with the wrong one selected.
        EXPECT_EQ(t.output.selected(k.list), choice.items(k.list).size() - 1) << k.name;
    }
    EXPECT_TRUE(t.output.vbr);
    EXPECT_FALSE(t.output.subtitles);
    EXPECT_FALSE(t.output.originalFolders);
    EXPECT_EQ(t.output.folder, QStringLiteral("/videos/out"));

    // Written back under the same names, and nothing else.
    const QJsonObject written = QJsonDocument::fromJson(templateToJson(t, QStringLiteral("/")))
                                    .object()
                                    .value(QLatin1String("output"))
                                    .toObject();
    // The input names the format by its key ".mkv", but the writer puts the list's item text
    // there, so this one entry is replaced. Comparing whole objects also catches any extra key.
    QJsonObject expected = output;
    expected.insert(QStringLiteral("Format"), t.output.format().itemText);
    EXPECT_EQ(written, expected);

    // The window's control names are not template keys.
    for (const char *old : {"ComboBox_format", "cboFrameSize", "VBR_CHECK", "Video_Encoder", "grpFrameRate",
                            "Audio_SampleRate", "AudioVolume", "text_check", "destination"}) {
        // The value is true for every name, whatever the control held, because the name alone must
        // cause the refusal.
        const QByteArray bad =
            QJsonDocument(QJsonObject{{"output", QJsonObject{{QLatin1String(old), true}}}}).toJson();
        Design d;
        EXPECT_FALSE(parseTemplate(bad, QStringLiteral("/"), QString(), d, &error)) << old;
        EXPECT_EQ(error, QStringLiteral("output.%1: unknown setting").arg(QLatin1String(old)));
    }
}

TEST(WatermarkTemplate, HostileInputIsRefusedNotCrashed)
{
    QString error;
    Design t;
    // Deep nesting must end in an ordinary parse error and not use up the stack, both at the root
    // and, below, inside the layers list.
    EXPECT_FALSE(parseTemplate(QByteArray(200000, '['), QString(), QString(), t, &error));
    EXPECT_FALSE(parseTemplate(QByteArray("{\"layers\": [") + QByteArray(100000, '{'), QString(), QString(),
                               t, &error));
    QByteArray many = "{\"layers\": [";
    // Here the number of layers is refused: the error names "layers" itself and not one entry such
    // as "layers[3]".
    for (int i = 0; i < 1001; ++i)
        many += "{\"kind\": \"shape\"},";
    // Removes the comma after the last layer. Left in, it would be a JSON syntax error, and the
    // limit would not be tested.
    many.chop(1);
    many += "]}";
    EXPECT_FALSE(parseTemplate(many, QString(), QString(), t, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("layers: "))) << error.toStdString();
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table: start with all ones,
// invert at the end. The nine characters "123456789" give 0xCBF43926.
quint32 crc32Of(const QByteArray &data)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast stops a signed char from being sign-extended. A byte of 0x80 or more would
        // otherwise flip the upper 24 bits as well.
        c ^= quint8(byte);
        // 0u - (c & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The start of a PNG claiming `width` x `height` RGBA pixels: its header and
// a first data chunk cut short.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // PNG numbers have the highest byte first: 30000 is 0x7530 and is appended as 00 00 75 30.
    auto be32 = [](QByteArray &out, quint32 v) {
        for (int i = 3; i >= 0; --i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    // The chunk type is kept with the data because the checksum covers both. The length field does
    // not count the type: 4 + 4 + 5 bytes of data make the 13 written below.
    QByteArray ihdr = "IHDR";
    be32(ihdr, width);
    be32(ihdr, height);
    // The explicit lengths here and below are needed: without one, the text would end at its first
    // zero byte.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    be32(png, 13);
    png += ihdr;
    be32(png, crc32Of(ihdr));
    // Six bytes with the type, so the length is 2. The checksums are right, which leaves the
    // claimed size as the reason to refuse the file; with only 47 bytes in all, it costs nothing
    // to write.
    const QByteArray idat("IDAT\x78\x01", 6);
    be32(png, 2);
    png += idat;
    be32(png, crc32Of(idat));
    return png;
}

// A 1 x 1 GIF animation of `frames` frames.
QByteArray gifFrames(int frames)
{
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    // Each frame adds 8 + 15 = 23 bytes, so 5000 frames make a file of only 115,039 bytes with the
    // 38 before them and the one after.
    for (int i = 0; i < frames; ++i) {
        gif.append("\x21\xf9\x04\x00\x02\x00\x00\x00", 8);
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    }
    gif.append('\x3b');
    return gif;
}

// Builds a template with one text layer for each entry, in order, so an entry's index is also the
// layer index in the error.
QByteArray textTemplate(const QList<QStringList> &layers)
{
    QJsonArray array;
    for (const QStringList &lines : layers)
        array.append(QJsonObject{{"kind", "text"}, {"Lines", QJsonArray::fromStringList(lines)}});
    return QJsonDocument(QJsonObject{{"layers", array}}).toJson(QJsonDocument::Compact);
}

TEST(WatermarkTemplate, TextIsAcceptedUpToTheCharactersThatRenderAndRefusedByFieldBeyond)
{
    const QString w(10000, QLatin1Char('W'));
    struct Case {
        QList<QStringList> layers;
        const char *errorStart; // null: accepted
    };
    // The first two cases reach exactly 1,000,000 characters by different shapes, 100 x 10,000 and
    // 1000 x 1000, and are accepted; 101 x 10,000 is refused. In the last case the first two
    // layers come to 900,000 and the third makes 1,200,000, so the error names layers[2] although
    // that layer is small.
    const Case cases[] = {
        {{QStringList(100, w)}, nullptr},
        {{QStringList(1000, QString(1000, QLatin1Char('x')))}, nullptr},
        {{QStringList(101, w)}, "layers[0].Lines: "},
        {{QStringList(1000, w)}, "layers[0].Lines: "},
        // The bound is on all texts together.
        {{QStringList(60, w), QStringList(30, w), QStringList(30, w)}, "layers[2].Lines: "},
    };
    for (const Case &c : cases) {
        Design t;
        QString error;
        const bool ok = parseTemplate(textTemplate(c.layers), QString(), QString(), t, &error);
        if (!c.errorStart) {
            EXPECT_TRUE(ok) << error.toStdString();
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.startsWith(QLatin1String(c.errorStart))) << error.toStdString();
        // Makes sure the refusal is about the amount of text and not another fault in Lines.
        EXPECT_TRUE(error.contains(QLatin1String("characters"))) << error.toStdString();
    }
}

TEST(WatermarkTemplate, RefusedPicturesSayWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when f goes out of scope on return, so the data is on disk before a
    // template refers to it. EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    auto write = [&](const char *name, const QByteArray &data) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    // Larger once decoded (144 MB) than Qt's own default allows, within the 256 MB stated.
    QImage big(6000, 6000, QImage::Format_ARGB32);
    big.fill(qRgba(10, 200, 30, 255));
    QImageWriter writer(dir.filePath(QStringLiteral("big.png")));
    writer.setQuality(90); // little compression: quick to write
    ASSERT_TRUE(writer.write(big));
    // Frees the 144 MB before the reader decodes the same picture again.
    big = QImage();

    struct Case {
        QString file;
        const char *reason; // null: accepted
    };
    // The files are written while this table is built. The first claims 30000 x 30000 RGBA pixels,
    // about 3.6 GB, far above the limit; the second has tiny frames but too many of them; the
    // third has a picture's name and no picture in it.
    const Case cases[] = {
        {write("huge.png", pngHeaderOnly(30000, 30000)), "too large"},
        {write("frames.gif", gifFrames(5000)), "5000 frames"},
        {write("garbage.png", QByteArray(64, 'x')), "cannot be read"},
        {dir.filePath(QStringLiteral("big.png")), nullptr},
    };
    for (const Case &c : cases) {
        // The names are absolute, so the template's folder can be left empty in the call below.
        const QByteArray json =
            QJsonDocument(
                QJsonObject{{"layers", QJsonArray{QJsonObject{{"kind", "image"}, {"FileName", c.file}}}}})
                .toJson();
        Design t;
        QString error;
        const bool ok = parseTemplate(json, QString(), QString(), t, &error);
        // The large picture must load, which shows that the reader's own limit applies and not the
        // smaller default.
        if (!c.reason) {
            EXPECT_TRUE(ok) << error.toStdString();
            continue;
        }
        EXPECT_FALSE(ok) << c.file.toStdString();
        EXPECT_TRUE(error.startsWith(QLatin1String("layers[0].FileName: "))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

} // namespace
