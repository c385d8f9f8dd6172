// Text variables: what each name expands to, the escapes and the limits, and
// a text layer that draws, measures and bounds its expanded text.
#include "layers/TextLayer.h"
#include "layers/TextVariables.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <climits>

using namespace layers;

namespace {

TextVariables sampleVariables()
{
    TextVariables v;
    v.filename = QStringLiteral("holiday.mp4");
    v.basename = QStringLiteral("holiday");
    v.folder = QStringLiteral("clips");
    v.index = 2;
    v.count = 5;
    v.date = QStringLiteral("2026-12-18");
    v.fileDate = QStringLiteral("2025-07-01");
    v.durationUs = 3723500000; // 1:02:03.5
    v.width = 1920;
    v.height = 1080;
    v.frameRate = 25;
    return v;
}

struct Expansion {
    const char *raw;
    int64_t timeUs;
    const char *expected;
};

TEST(TextVariables, ExpandsEveryNameEscapesAndLeavesUnknownNamesAlone)
{
    const TextVariables v = sampleVariables();
    const Expansion cases[] = {
        {"{filename}", 0, "holiday.mp4"},
        {"{basename} ({folder})", 0, "holiday (clips)"},
        {"{index}/{count}", 0, "2/5"},
        {"{date} {filedate}", 0, "2026-12-18 2025-07-01"},
        {"{duration}", 0, "01:02:03"},
        {"{width}x{height}", 0, "1920x1080"},
        {"{timecode}", 0, "00:00:00.00"},
        {"{timecode}", 3723480000, "01:02:03.12"}, // 0.48 s at 25 pictures a second
        {"{timecode}", 40000, "00:00:00.01"},
        {"{{basename}}", 0, "{basename}"},
        {"{{{basename}}}", 0, "{holiday}"},
        {"}} and {{", 0, "} and {"},
        {"{unknown} {Basename} {}", 0, "{unknown} {Basename} {}"},
        {"{base name} {basename", 0, "{base name} {basename"},
        {"lone } brace { here", 0, "lone } brace { here"},
        {"", 0, ""},
    };
    for (const Expansion &c : cases)
        EXPECT_EQ(expandVariables(QString::fromUtf8(c.raw), v, c.timeUs), QString::fromUtf8(c.expected))
            << c.raw;
}

TEST(TextVariables, TimecodeCountsPicturesOrHundredths)
{
    // 29.97 pictures a second: the second picture's time, rounded to a
    // microsecond, is picture 1; without a rate the fraction is hundredths.
    EXPECT_EQ(timecodeText(33367, 30000.0 / 1001), QStringLiteral("00:00:00.01"));
    EXPECT_EQ(timecodeText(999999, 30000.0 / 1001), QStringLiteral("00:00:00.29"));
    EXPECT_EQ(timecodeText(61500000, 0), QStringLiteral("00:01:01.50"));
    EXPECT_EQ(timecodeText(-5, 25), QStringLiteral("00:00:00.00"));
}

TEST(TextVariables, LongExpansionsAreCutToTheTemplateLimitsWithAnEllipsis)
{
    TextVariables v = sampleVariables();
    v.basename = QString(kMaxExpandedLine, QLatin1Char('n'));
    const QString line = expandVariables(QStringLiteral("<{basename}>"), v, 0);
    ASSERT_EQ(line.size(), kMaxExpandedLine);
    EXPECT_TRUE(line.startsWith(QStringLiteral("<nnn")));
    EXPECT_EQ(line.back(), QChar(0x2026));

    // A surrogate pair is never split by the cut.
    v.basename = QString(kMaxExpandedLine - 2, QLatin1Char('n')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString emoji = expandVariables(QStringLiteral("{basename}!"), v, 0);
    EXPECT_FALSE(emoji.at(emoji.size() - 2).isHighSurrogate());
    EXPECT_EQ(emoji.back(), QChar(0x2026));

    // All lines together stay within the limit of all text.
    v.basename = QString(kMaxExpandedLine, QLatin1Char('n'));
    const QStringList many = expandVariables(QStringList(200, QStringLiteral("{basename}")), v, 0);
    qsizetype total = 0;
    for (const QString &l : many)
        total += l.size();
    EXPECT_LE(total, kMaxExpandedText);
    EXPECT_TRUE(many.back().isEmpty());
}

TEST(TextVariables, SpansMarkKnownAndUnknownNames)
{
    const std::vector<VariableSpan> spans = variableSpans(QStringLiteral("{basename} {{x}} {nope}"));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].length, 10);
    EXPECT_TRUE(spans[0].known);
    EXPECT_EQ(spans[1].start, 17);
    EXPECT_FALSE(spans[1].known);
    EXPECT_TRUE(holdsTimecode(QStringLiteral("at {timecode}")));
    EXPECT_FALSE(holdsTimecode(QStringLiteral("at {{timecode}}")));
}

// ------------------------------------------------------------ on a layer

QImage blackFrame(int w, int h)
{
    QImage f(w, h, QImage::Format_RGB32);
    f.fill(0xFF000000u);
    return f;
}

QRect inkBox(const QImage &before, const QImage &after)
{
    QRect box;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

std::unique_ptr<TTextLayer> whiteText(const QStringList &lines)
{
    auto l = std::make_unique<TTextLayer>(lines);
    l->Settings.FontName = QStringLiteral("Arial");
    l->Settings.FontSize = 30;
    l->Settings.Color = 0x00FFFFFF;
    l->Settings.PosX = 2;
    l->Settings.PosY = 40;
    return l;
}

TEST(TextVariablesOnALayer, ALongFileNameIsDrawnMeasuredAndBoundedWhole)
{
    auto layer = whiteText({QStringLiteral("{basename}")});
    const QSize size(1280, 120);
    // Measured first as written, as an editor or a run before its first task would.
    const QRect rawArea = layer->paintBounds(size, 0);
    ASSERT_FALSE(rawArea.isEmpty());

    TextVariables v = sampleVariables();
    v.basename = QStringLiteral("a rather long file name from the camera 2026-12-18 take 7");
    layer->setVariables(v);
    const QRect area = layer->paintBounds(size, 0);
    const QImage before = blackFrame(size.width(), size.height());
    QImage frame = before;
    layer->Render(frame, true, 0);
    const QRect ink = inkBox(before, frame);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.width(), 3 * rawArea.width()) << "the name was drawn cut";
    EXPECT_TRUE(area.contains(ink)) << "the area misses part of the name";
    EXPECT_GE(layer->Settings.TextWidth, ink.width() - 2);
    EXPECT_GE(layer->Settings.Bounds.Right, ink.right());

    // Without the variables the text is drawn as written again.
    layer->clearVariables();
    QImage raw = before;
    layer->Render(raw, true, 0);
    EXPECT_LT(inkBox(before, raw).width(), ink.width() / 3);
}

TEST(TextVariablesOnALayer, ATimecodeLineChangesAloneAndDrawsAsAFreshLayerWould)
{
    const QStringList lines{QStringLiteral("{basename}"), QStringLiteral("{timecode}")};
    auto layer = whiteText(lines);
    layer->setVariables(sampleVariables());
    const QImage before = blackFrame(640, 200);
    QImage first = before, second = before;
    layer->Render(first, true, 1000000);
    layer->Render(second, true, 2040000);
    EXPECT_EQ(layer->drawnLines(2040000), QStringList({"holiday", "00:00:02.01"}));

    // The name's line is the same on both pictures, the time code's is not.
    const int split = int(layer->Settings.PosY / 100 * 200) + 8; // below line 0's descent
    EXPECT_EQ(first.copy(0, 0, 640, split), second.copy(0, 0, 640, split));
    EXPECT_NE(first, second);

    // What a layer that kept its sprites draws is what a new one draws.
    auto fresh = whiteText(lines);
    fresh->setVariables(sampleVariables());
    QImage expected = before;
    fresh->Render(expected, true, 2040000);
    EXPECT_EQ(second, expected);
}

// Pixels of `a` and `b` (each cut to its ink, from their common top left)
// that one inks and the other leaves dark: how far two drawings of a text differ.
int inkMismatch(const QImage &a, const QRect &inkA, const QImage &b, const QRect &inkB)
{
    const int w = std::max(inkA.width(), inkB.width()), h = std::max(inkA.height(), inkB.height());
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QPoint pa = inkA.topLeft() + QPoint(x, y), pb = inkB.topLeft() + QPoint(x, y);
            const bool onA = a.rect().contains(pa) && qGreen(a.pixel(pa)) > 128;
            const bool onB = b.rect().contains(pb) && qGreen(b.pixel(pb)) > 128;
            differ += onA != onB;
        }
    return differ;
}

TEST(TextVariablesOnALayer, RightToLeftAndCombiningNamesDrawAsTheFontShapesThem)
{
    // A Hebrew name (drawn from a font that has Hebrew; Arial's stand-in has
    // none) and a name whose accent is a combining mark after its letter.
    const struct {
        const char *font;
        const char *name;
        const char *composed; // the same name with precomposed letters; null: none
    } cases[] = {
        {"DejaVu Sans", "\u05E9\u05DC\u05D5\u05DD-clip.mp4", nullptr},
        {"Arial", "\u05E9\u05DC\u05D5\u05DD-clip.mp4", nullptr},
        {"Arial", "Cafe\u0301 e\u0301tude.mp4", "Caf\u00E9 \u00E9tude.mp4"},
    };
    const QSize size(900, 120);
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const std::string what = std::string(c.font) + " " + c.name;
        auto layer = whiteText({QStringLiteral("{filename}")});
        layer->Settings.FontName = QString::fromLatin1(c.font);
        TextVariables v = sampleVariables();
        v.filename = name;
        layer->setVariables(v);
        const QImage before = blackFrame(size.width(), size.height());
        QImage drawn = before;
        layer->Render(drawn, true, 0);
        const QRect ink = inkBox(before, drawn);
        ASSERT_FALSE(ink.isEmpty()) << what;

        // The same string as Qt lays it out and draws it, fallback fonts and
        // all: every glyph found (no box for a missing one).
        QFont font(layer->Settings.FontName);
        font.setPixelSize(layer->Settings.FontSize);
        QTextLayout layout(name, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                ASSERT_NE(glyph, 0u) << what << ": no font here has every letter of the name";
        QImage expected = before;
        {
            QPainter p(&expected);
            // Outlines, unhinted, as the layer draws them.
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addText(QPointF(40, 60), font, name);
            p.fillPath(path, Qt::white);
        }
        const QRect expectedInk = inkBox(before, expected);
        EXPECT_NEAR(ink.width(), expectedInk.width(), 3) << what;
        EXPECT_NEAR(ink.height(), expectedInk.height(), 3) << what;
        // Letters in the same order and places (mirrored or boxed ones differ by far more).
        EXPECT_LT(inkMismatch(drawn, ink, expected, expectedInk), ink.width() * ink.height() / 20) << what;

        if (c.composed) {
            // The mark sits on its letter: no advance of its own.
            v.filename = QString::fromUtf8(c.composed);
            layer->setVariables(v);
            QImage composed = before;
            layer->Render(composed, true, 0);
            EXPECT_NEAR(inkBox(before, composed).width(), ink.width(), 1) << what;
        }
    }
}

} // namespace
