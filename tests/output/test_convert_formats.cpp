// One real conversion per output format: a 2-second clip with a text layer and
// a picture layer, checked with ffprobe (streams, codecs, size, duration) and
// by finding the picture layer's colour where it stands in a written frame.
#include "output/ConversionRun.h"

#include "workspace/ProbeVideoFile.h"
#include "layers/ImageLayer.h"
#include "layers/TextLayer.h"
#include "TestMedia.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

using namespace output;

namespace {

// One row of kFormats. The key is the text picked from the Format list of the settings; the other
// fields are what ffprobe must report for the written file. Width and height belong to the output,
// so the .dvd row holds 720 x 480 although the source clip is 320 x 240.
struct FormatCase {
    const char *key;
    const char *video; // ffprobe codec names
    const char *audio;
    int width, height;
    bool hasDuration; // SWF files carry none
};

// GoogleTest finds this by argument-dependent lookup and shows a failing parameter as its key,
// such as .mkv, instead of a byte dump. To be found it has to stay in the namespace of FormatCase.
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.key; }

class ConvertFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ConvertFormat, WatermarkedCopy)
{
    const FormatCase &c = GetParam();
    const QString clip = testmedia::makeClip(QStringLiteral("src.avi"), 2, 320, 240, true,
                                             {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame"});
    ASSERT_FALSE(clip.isEmpty());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QImage green(100, 80, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    const QString greenPath = out.filePath(QStringLiteral("green.png"));
    ASSERT_TRUE(green.save(greenPath));
    Design design;
    layers::LayerList &layers = design.layers;
    auto text = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("Stampel")});
    text->Settings.PosX = 55;
    text->Settings.PosY = 85;
    text->Settings.FontName = QStringLiteral("Liberation Sans");
    text->Settings.FontSize = 30;
    text->Settings.Color = layers::rgbToColor(qRgb(255, 0, 255));
    layers.insertTop(std::move(text));
    auto image = std::make_unique<layers::TImageLayer>(QImage(), greenPath, QImage());
    image->Settings.PosX = 0;
    image->Settings.PosY = 0;
    layers.insertTop(std::move(image));

    OutputSettings settings(out.path());
    ASSERT_TRUE(settings.selectText(OutputList::Format, QString::fromLatin1(c.key)));
    // Declared before the run that is built on it, so it is destroyed after the run.
    NoRunActions actions;
    ConversionRun run(actions);
    design.output = settings;
    // The run gets the address of the local design, so the layers and output settings are filled
    // in first and the design stays in place until the run has ended.
    run.setDesign(&design);
    run.setWorkFolder(out.filePath(QStringLiteral("work")));
    QStringList messages;
    bool ended = false;
    // Both lambdas write to locals by reference. They are connected before start(), so a message
    // sent during the start is caught too and can be printed if start() fails.
    QObject::connect(&run, &ConversionRun::message, [&](const QString &t, bool) { messages << t; });
    QObject::connect(&run, &ConversionRun::runEnded, [&](bool) { ended = true; });
    auto item = workspace::ProbeVideoFile(clip);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(run.start({*item})) << messages.join('\n').toStdString();
    // The output files are read further down, so the test waits here until runEnded has set the
    // flag. The limit turns a conversion that hangs into a failure.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, 120000));
    // The finished message belongs to a good run. Whatever is left in the list after taking it out
    // counts as a complaint and fails the test with its text.
    messages.removeAll(QString::fromLatin1(kFinishedMessage));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(run.RunAborted());
    ASSERT_EQ(run.outputFiles().size(), 1);
    const QString file = run.outputFiles()[0];

    const QString streams =
        testmedia::runFfprobe({"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
                               "-of", "csv=p=0", file});
    // ffprobe prints the codec name before the codec type, whatever order the request has, so the
    // .mp4 row looks for "h264,video,320,240". A search in the whole text leaves open which stream
    // comes first.
    EXPECT_TRUE(streams.contains(QStringLiteral("%1,video,%2,%3").arg(c.video).arg(c.width).arg(c.height)))
        << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("%1,audio").arg(c.audio))) << streams.toStdString();
    if (c.hasDuration) {
        const double seconds =
            testmedia::runFfprobe({"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file})
                .trimmed()
                .toDouble();
        // A file between 1.8 and 2.2 seconds long passes.
        EXPECT_NEAR(seconds, 2.0, 0.2);
    }

    const QString png = out.filePath(QStringLiteral("frame.png"));
    // Takes the first frame whose index, counted from 0, is at least 25. The backslash keeps the
    // comma inside gte(); without it ffmpeg's filter parser would read the comma as the start of
    // the next filter.
    ASSERT_TRUE(testmedia::runFfmpeg({"-i", file, "-vf", "select=gte(n\\,25)", "-frames:v", "1", png}));
    const QImage frame(png);
    ASSERT_EQ(frame.size(), QSize(c.width, c.height));
    // The picture layer covers the top-left 31 % x 33 % of the source.
    const QRgb px = frame.pixel(int(c.width * 0.12), int(c.height * 0.15));
    // Limits rather than exact values, because the green has been through lossy video compression.
    // In a 320 x 240 frame the sampled point is (38, 36), well inside the 100 x 80 picture at the
    // corner, so the blurred edges of the picture do not reach it.
    EXPECT_LT(qRed(px), 90);
    EXPECT_GT(qGreen(px), 170);
    EXPECT_LT(qBlue(px), 90);
}

// The sizes of .3gp, .vcd and .dvd differ from the 320 x 240 source, so these rows also test the
// scaling. A new row needs a key of its own, as the key becomes the test name.
const FormatCase kFormats[] = {
    {".avi", "mpeg4", "mp3", 320, 240, true},      {".mpg", "mpeg1video", "mp2", 320, 240, true},
    {".mp4", "h264", "aac", 320, 240, true},       {".wmv", "wmv2", "wmav2", 320, 240, true},
    {".mkv", "h264", "ac3", 320, 240, true},       {".mov", "h264", "aac", 320, 240, true},
    {".rm", "rv10", "ac3", 320, 240, true},        {".3gp", "h263", "aac", 176, 144, true},
    {".flv", "flv1", "mp3", 320, 240, true},       {".swf", "flv1", "mp3", 320, 240, false},
    {".vcd", "mpeg1video", "mp2", 352, 240, true}, {".dvd", "mpeg2video", "ac3", 720, 480, true},
};

// GoogleTest allows letters, digits and underscores in a test name, so key + 1 skips the dot:
// ".avi" runs as "avi".
INSTANTIATE_TEST_SUITE_P(Formats, ConvertFormat, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.key + 1); });

} // namespace

namespace {

// The disc and phone formats demand their own codecs. Sources whose codecs
// no container is named after (WMA, Vorbis, PCM) and sources the default
// would copy, with and without a layer: every output holds what its format
// demands, never a copy of the source under the format's name.
struct DemandCase {
    // Becomes the test name, so it has to be unique and free of dots.
    std::string name;
    const char *source; // file name; its extension picks the container
    // Encoder options for the source clip, not for the output.
    QStringList codecArgs;
    const char *key;
    const char *video, *audio;
    int width, height;
    bool layer;
};

void PrintTo(const DemandCase &c, std::ostream *os) { *os << c.name; }

class DemandedCodecs : public ::testing::TestWithParam<DemandCase> {};

TEST_P(DemandedCodecs, OutputHoldsTheFormatsCodecs)
{
    const DemandCase &c = GetParam();
    const QString clip = testmedia::makeClip(QString::fromLatin1(c.source), 1, 320, 240, true, c.codecArgs);
    ASSERT_FALSE(clip.isEmpty());
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    Design design;
    // Without the layer the design holds nothing but the output settings, so no drawing forces the
    // video to be encoded again. That is the case where a plain stream copy would be tempting.
    if (c.layer) {
        auto text = std::make_unique<layers::TTextLayer>(QStringList{QStringLiteral("Stampel")});
        text->Settings.FontName = QStringLiteral("Liberation Sans");
        design.layers.insertTop(std::move(text));
    }
    OutputSettings settings(out.path());
    ASSERT_TRUE(settings.selectText(OutputList::Format, QString::fromLatin1(c.key)));
    design.output = settings;
    NoRunActions actions;
    ConversionRun run(actions);
    run.setDesign(&design);
    run.setWorkFolder(out.filePath(QStringLiteral("work")));
    QStringList messages;
    bool ended = false;
    QObject::connect(&run, &ConversionRun::message, [&](const QString &t, bool) { messages << t; });
    QObject::connect(&run, &ConversionRun::runEnded, [&](bool) { ended = true; });
    auto item = workspace::ProbeVideoFile(clip);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(run.start({*item})) << messages.join('\n').toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }, 120000));
    messages.removeAll(QString::fromLatin1(kFinishedMessage));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(run.outputFiles().size(), 1);
    // Looks for ffmpeg's "copy" among the options of the first run. The ffprobe check below would
    // notice a copy as well, since no source in demandCases() has a video or audio codec that a
    // target asks for.
    EXPECT_FALSE(run.optionTexts().value(0).contains(QLatin1String("copy")))
        << run.optionTexts().value(0).toStdString();
    const QString streams =
        testmedia::runFfprobe({"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
                               "-of", "csv=p=0", run.outputFiles()[0]});
    EXPECT_TRUE(streams.contains(QStringLiteral("%1,video,%2,%3").arg(c.video).arg(c.width).arg(c.height)))
        << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("%1,audio").arg(c.audio))) << streams.toStdString();
}

// Crosses 3 targets with 4 sources, with and without a layer, which gives 24 cases. The char
// pointers in the cases point to string literals, so they stay valid after the local tables are
// gone.
std::vector<DemandCase> demandCases()
{
    struct Source {
        const char *tag, *file;
        QStringList args;
    };
    const Source sources[] = {
        {"mpeg4_mp3", "d_mpeg4.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
        {"wmv_wma", "d_wmv.wmv", {"-c:v", "wmv2", "-c:a", "wmav2"}},
        {"mkv_vorbis", "d_vorbis.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libvorbis"}},
        {"mov_pcm", "d_pcm.mov", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
    };
    struct Target {
        const char *key, *video, *audio;
        int width, height;
    };
    const Target targets[] = {
        {".vcd", "mpeg1video", "mp2", 352, 240},
        {".dvd", "mpeg2video", "ac3", 720, 480},
        {".3gp", "h263", "aac", 176, 144},
    };
    std::vector<DemandCase> cases;
    for (const Target &t : targets)
        for (const Source &s : sources)
            for (bool layer : {false, true}) {
                // The key is turned into a std::string first, so that + joins text instead of
                // moving a pointer. The first case is named "vcd_mpeg4_mp3_plain". The values are
                // given by position and must follow the field order of DemandCase.
                cases.push_back({std::string(t.key + 1) + "_" + s.tag + (layer ? "_layer" : "_plain"), s.file,
                                 s.args, t.key, t.video, t.audio, t.width, t.height, layer});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, DemandedCodecs, ::testing::ValuesIn(demandCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
