// The one place a design is drawn on a picture (a run's hook, its task
// children, the preview player, the render command): the layers, then the
// effects, and the rectangles that drawing may change.
#include "output/RunFrame.h"
#include "output/WatermarkTemplate.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace output;

namespace {

// Parses a fixed text layer and shape layer with the given effects. Each call returns a separate
// Design, so a test can draw two equal designs without shared state. A parse failure is reported
// with the parser's message, but the Design is still returned.
Design designWith(const QByteArray &effects)
{
    QByteArray json = R"j({"version": 1, "layers": [
        {"kind": "text", "Lines": ["run"], "PosX": 10, "PosY": 20, "Color": "#FF00FF"},
        {"kind": "shape", "ShapeKind": 0, "Points": [[4, 4], [40, 30]], "DrawColor": "#0000FF"}],
        "effects": )j";
    // The literal stops right after the "effects" key, so the argument must be a complete JSON
    // object; the added brace closes the root.
    json += effects + '}';
    Design d;
    QString error;
    EXPECT_TRUE(parseTemplate(json, QString(), QString(), d, &error)) << error.toStdString();
    return d;
}

// Colour depends on position, so a mirrored picture differs from the source. No channel overflows:
// the last pixel (159, 119) gets blue 139.
QImage gradient()
{
    QImage frame(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(x, y, (x + y) / 2));
    return frame;
}

} // namespace

TEST(RunFrame, LayersFromTheBottomThenTheEffects)
{
    const struct Case {
        const char *what;
        QByteArray effects;
    } cases[] = {
        {"no effect", R"j({"Brightness": 0})j"},
        {"contrast", R"j({"Contrast": 30})j"},
        {"noise (the renderer's random state)", R"j({"Noise": 40, "MirrorH": 1})j"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Design shared = designWith(c.effects);
        Design byHand = designWith(c.effects);
        // Both renderers start from 11 and live through both times, so the noise case matches only
        // while they get the same calls in the same order.
        EffectRenderer sharedEffects(11), byHandEffects(11);
        for (const qint64 timeUs : {qint64(0), qint64(400000)}) {
            QImage drawn = gradient();
            renderRunFrame(shared, sharedEffects, drawn, timeUs);
            QImage expected = gradient();
            byHand.layers.render(expected, true, timeUs);
            byHandEffects.ApplyEffects(expected, true, byHand.effects);
            EXPECT_EQ(drawn, expected);
            // Without this the comparison above would also hold if neither side drew anything.
            EXPECT_NE(drawn, gradient());
        }
        // The player's form draws the same while nothing else is in the chain.
        Design player = designWith(c.effects);
        EffectRenderer playerEffects(11);
        QImage once = gradient(), skipped = gradient();
        EffectRenderer onceEffects(11);
        // Fresh designs and renderers again, because those above have already drawn two frames.
        Design run = designWith(c.effects);
        renderRunFrame(run, onceEffects, once, 0);
        renderRunFrame(player, playerEffects, skipped, 0, BusyEffects::Skip);
        EXPECT_EQ(skipped, once);
    }
}

TEST(RunFrame, AreasAreTheLayersUntilAnEffectIsOn)
{
    Design plain = designWith(R"j({"Brightness": 0})j");
    const QSize size(160, 120);
    const std::vector<QRect> areas = runFrameAreas(plain, size, 0);
    EXPECT_EQ(areas, plain.layers.paintAreas(size, 0));
    EXPECT_FALSE(areas.empty());

    // An effect also changes pixels outside the layers, so the one area is the whole 160 x 120
    // frame.
    Design withEffect = designWith(R"j({"Brightness": 20})j");
    EXPECT_EQ(runFrameAreas(withEffect, size, 0), (std::vector<QRect>{QRect(0, 0, 160, 120)}));
}
