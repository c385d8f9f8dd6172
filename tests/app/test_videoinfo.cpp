// "Video Info": the twelve boxes for known clips, a file that has gone, and
// the OK button.
#include "app/windows/VideoInfoWindow.h"
#include "app/widgets/ImageButton.h"
#include "TestMedia.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Finds a box by its Qt object name. A box that isn't there gives a marker such as "<missing
// Edit1>" instead of a null dereference, so the failing comparison prints which name was not
// found.
QString boxText(const ui::VideoInfoWindow &w, const char *name)
{
    auto *box = w.findChild<QLineEdit *>(QString::fromLatin1(name));
    return box ? box->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// Filled by position in the table below, so the order of the fields must match the initialisers
// there.
struct InfoCase {
    const char *title;
    const char *clip; // made by makeClip
    bool audio;
    QStringList codecArgs;
    const char *fileName; // the copy the window opens
    // expected boxes; nullptr: not checked
    const char *name, *videoCodec, *size, *fps, *audioCodec, *audioRate, *sampleRate, *channels;
    bool bitRateFromStream; // "Edit3" in "N kbps" from the stream, else the container's "N kb/s"
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// InfoCase. Failures then print the title instead of the raw bytes of the struct.
void PrintTo(const InfoCase &c, std::ostream *os) { *os << c.title; }

class VideoInfoTable : public ::testing::TestWithParam<InfoCase> {};

TEST_P(VideoInfoTable, BoxesShowTheFactsOfTheFile)
{
    const InfoCase &c = GetParam();
    // The picture size follows the audio flag: 320x240 with sound, 1280x720 without. A case's size
    // text has to agree with its flag.
    const QString source =
        testmedia::makeClip(c.clip, 1.0, c.audio ? 320 : 1280, c.audio ? 240 : 720, c.audio, c.codecArgs);
    ASSERT_FALSE(source.isEmpty());
    // Declared before the window, so the window is destroyed first and the directory with the copy
    // is removed after it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(c.fileName));
    // QFile::copy refuses to overwrite; the fresh directory guarantees that the target name is
    // free.
    ASSERT_TRUE(QFile::copy(source, path));

    ui::VideoInfoWindow w;
    ASSERT_TRUE(w.load(path));
    EXPECT_EQ(boxText(w, "Edit1"), QString::fromUtf8(c.name));
    // Only tenths are fixed, since a container may round one second differently: "00:00:01.04"
    // passes, "00:00:01.10" does not.
    EXPECT_TRUE(boxText(w, "Edit2").startsWith("00:00:01.0")) << qPrintable(boxText(w, "Edit2"));
    const QString rate = boxText(w, "Edit3");
    // Neither suffix ends with the other, so this tells which source the rate came from. The
    // number itself is not compared.
    EXPECT_TRUE(rate.endsWith(c.bitRateFromStream ? " kbps" : " kb/s")) << qPrintable(rate);
    // Two decimals and a KB or MB unit are required: "85.20 KB" passes, "85.2 KB" and "900 B"
    // fail.
    EXPECT_TRUE(boxText(w, "edit5").contains(QRegularExpression("^\\d+\\.\\d\\d [KM]B$")))
        << qPrintable(boxText(w, "edit5"));
    const QDateTime shown = QDateTime::fromString(boxText(w, "edit6"), QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
    // Must stop here on a bad date: secsTo returns 0 for an invalid one, which would pass the next
    // check.
    ASSERT_TRUE(shown.isValid()) << qPrintable(boxText(w, "edit6"));
    // The files are made during the test, so ten minutes either way leaves room for a slow run.
    EXPECT_LE(qAbs(shown.secsTo(QDateTime::currentDateTime())), 600);
    EXPECT_EQ(boxText(w, "edit7"), QString::fromLatin1(c.videoCodec));
    EXPECT_EQ(boxText(w, "edit8"), QString::fromLatin1(c.size));
    EXPECT_EQ(boxText(w, "edit9"), QString::fromLatin1(c.fps));
    EXPECT_EQ(boxText(w, "edit10"), QString::fromLatin1(c.audioCodec));
    EXPECT_EQ(boxText(w, "edit11"), QString::fromLatin1(c.audioRate));
    EXPECT_EQ(boxText(w, "edit12"), QString::fromLatin1(c.sampleRate));
    EXPECT_EQ(boxText(w, "edit13"), QString::fromLatin1(c.channels));
    // Covers every line edit in the window, including those not named above.
    for (QLineEdit *box : w.findChildren<QLineEdit *>())
        EXPECT_TRUE(box->isReadOnly()) << qPrintable(box->objectName());
}

// The lambda turns each title into the test name's suffix, so titles must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Clips, VideoInfoTable,
    ::testing::Values(
        // 44.1 kHz stereo at 128 kbit/s; a low video rate comes from the stream.
        InfoCase{"stereo",
                 "info-stereo.avi",
                 true,
                 {"-c:v", "mpeg4", "-b:v", "300k", "-c:a", "mp2", "-b:a", "128k", "-ac", "2"},
                 "with sound.avi",
                 "with sound.avi",
                 "mpeg4",
                 "320 X 240 pixels",
                 "25 fps",
                 "mp2",
                 "128 kbps",
                 "44100 Hz",
                 "2",
                 true},
        // A comma in the name stays in the name box.
        InfoCase{"comma",
                 "info-stereo.avi",
                 true,
                 {"-c:v", "mpeg4", "-b:v", "300k", "-c:a", "mp2", "-b:a", "128k", "-ac", "2"},
                 "holiday, day 2.avi",
                 "holiday, day 2.avi",
                 "mpeg4",
                 "320 X 240 pixels",
                 "25 fps",
                 "mp2",
                 "128 kbps",
                 "44100 Hz",
                 "2",
                 true},
        // Above 5 Mbit/s the container's own rate is kept; no audio leaves
        // the audio boxes empty.
        InfoCase{"highrate",
                 "info-highrate.mp4",
                 false,
                 {"-c:v", "mpeg4", "-q:v", "1"},
                 "silent.mp4",
                 "silent.mp4",
                 "mpeg4",
                 "1280 X 720 pixels",
                 "25 fps",
                 "",
                 "",
                 "",
                 "",
                 false}),
    [](const auto &info) { return std::string(info.param.title); });

TEST(VideoInfoWindow, AFileThatHasGoneShowsNothingAndOkCloses)
{
    // The same window is used for both loads, so a failed load must leave it able to open a good
    // file.
    ui::VideoInfoWindow w;
    EXPECT_FALSE(w.load(QStringLiteral("/nonexistent/clip.mp4")));

    const QString source =
        testmedia::makeClip("info-stereo.avi", 1.0, 320, 240, true,
                            {"-c:v", "mpeg4", "-b:v", "300k", "-c:a", "mp2", "-b:a", "128k", "-ac", "2"});
    ASSERT_TRUE(w.load(source));
    EXPECT_EQ(w.size(), QSize(444, 510));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Video Info"));
    w.show();
    // The window has to be on screen before the click is sent to its button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *ok = w.findChild<ImageButton *>(QStringLiteral("OK_BUTTON"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->pos(), QPoint(351, 481));
    // With no position given, the click lands in the button's centre. It is delivered before the
    // call returns, so the results can be checked at once.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // Tells acceptance from a plain close, because a dialog's result starts as Rejected.
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

} // namespace
