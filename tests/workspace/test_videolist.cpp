// Probing and the video list: field rules, thumbnails, the three add paths
// with their reports, selection, removal and clearing.
#include "workspace/ProbeVideoFile.h"
#include "workspace/TextHelpers.h"
#include "workspace/VideoList.h"

#include "media/Decoder.h"
#include "TestMedia.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace workspace;

namespace {

// Returns the path so that a call can stand inside a probe or list call. The check is EXPECT
// because ASSERT needs a function that returns void.
QString writeText(const QString &path, const QByteArray &bytes = "not a video\n")
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// "csv=p=0" leaves out the section name, so the bare value remains. An entry that several streams
// have comes back as one line per stream, and the caller has to pick its line.
QString ffprobeValue(const QString &path, const QString &entry)
{
    return testmedia::runFfprobe({"-show_entries", entry, "-of", "csv=p=0", path}).trimmed();
}

// A small valid clip (made once), copied under another name.
QString clipCopy(const QString &target)
{
    const QString source = testmedia::makeClip("copy-source.mp4", 1, 64, 48, false);
    // QFile::copy does not overwrite, so a target left by an earlier call has to go first. The
    // result is not checked, since usually there is nothing to remove.
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(source, target));
    return target;
}

class VideoListTest : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. The tests below feed broken files on
    // purpose, and FFmpeg would fill the output with its messages. The level is global to the
    // process and is not set back.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

} // namespace

TEST_F(VideoListTest, ProbeFillsEveryFieldByItsRule)
{
    // The bit rates and codecs are given explicitly because the checks below compare against them:
    // h264 and aac by name, the audio rate against 96.
    const QString path =
        testmedia::makeClip("probe 640x480.mp4", 5, 640, 480, true,
                            {"-c:v", "libx264", "-b:v", "800k", "-c:a", "aac", "-b:a", "96k"});
    const auto item = ProbeVideoFile(path);
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(item->Selected);
    EXPECT_EQ(item->FileName, path);
    EXPECT_EQ(item->DisplayPath, ShortenPath(path, 45));
    EXPECT_TRUE(item->InputFormat.isEmpty());
    EXPECT_EQ(item->DurationText, "00:00:05");
    // ffprobe gives seconds as decimal text, while Duration holds microseconds. Rounding, not
    // truncation, keeps a product such as 4999999.9999 from ending one too low.
    EXPECT_EQ(item->Duration, qRound64(ffprobeValue(path, "format=duration").toDouble() * 1e6));
    EXPECT_EQ(item->Width, 640);
    EXPECT_EQ(item->Height, 480);
    EXPECT_FLOAT_EQ(item->AspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(item->VideoCodec, "h264");
    EXPECT_EQ(item->AudioCodec, "aac");
    EXPECT_EQ(item->AudioChannels, 1);
    EXPECT_EQ(item->FrameRateText, "25");
    // The first line belongs to the first stream, taken here as the video. The integer division
    // truncates to whole kb/s, as the field does, so the texts can be compared exactly.
    const int streamKbps = ffprobeValue(path, "stream=bit_rate").section('\n', 0, 0).toInt() / 1000;
    EXPECT_EQ(item->VideoBitrateText, QString::number(streamKbps));
    // An AAC encoder only aims at the rate asked for, so the measured rate gets a margin of 10
    // kb/s.
    EXPECT_NEAR(item->AudioBitrateText.toDouble(), 96, 10);
    const qint64 size = QFileInfo(path).size();
    // The expected text is built from the real size on disk with a dot as decimal sign, whatever
    // the locale, so this check assumes a clip whose size is shown in KB.
    EXPECT_EQ(item->FileSizeText, QString::asprintf("%.2f KB", size / 1024.0).toUpper().replace(',', '.'));
    ASSERT_EQ(item->Thumbnail.size(), QSize(100, 80));
    EXPECT_EQ(item->Thumbnail.format(), QImage::Format_RGB32);
    // 640 x 480 scales to 100 x 75, centred: black rows above and below.
    EXPECT_EQ(item->Thumbnail.pixel(50, 0), qRgb(0, 0, 0));
    // The 5 spare rows split into 2 above and 3 below, so the picture covers rows 2 to 76 and row
    // 79 is black.
    EXPECT_EQ(item->Thumbnail.pixel(50, 79), qRgb(0, 0, 0));
    EXPECT_NE(item->Thumbnail.pixel(50, 40), qRgb(0, 0, 0));

    // Without the thumbnail (the command line): the same facts, no picture.
    auto facts = ProbeVideoFile(path, false);
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->Thumbnail.isNull());
    // Flattens an item into texts so that one comparison covers all these fields and a failure
    // prints both lists. Selected and Thumbnail are left out: the thumbnail is the one thing meant
    // to differ. A new field of the item has to be added here to be compared.
    const auto fields = [](const TList_item &i) {
        return QStringList{i.DisplayPath,
                           i.FileName,
                           i.DurationText,
                           i.FileSizeText,
                           i.InputFormat,
                           i.FrameRateText,
                           i.VideoBitrateText,
                           i.AudioBitrateText,
                           i.AudioCodec,
                           i.VideoCodec,
                           QString::number(i.AspectRatio),
                           QString::number(i.Width),
                           QString::number(i.Height),
                           QString::number(i.Duration),
                           QString::number(i.AudioChannels)};
    };
    EXPECT_EQ(fields(*facts), fields(*item));
}

TEST_F(VideoListTest, ProbeRefusesWhatIsNotAVideo)
{
    const QString dir = testmedia::tempDir();
    // 7 pictures at 200 fps: a container duration of 35 ms reads "00:00:00.040".
    const QString clip35 = dir + "/35ms.mp4";
    ASSERT_TRUE(
        testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=200", "-t", "0.035", clip35}));
    // The refusal tested below rests on this exact length. If the muxer rounded the duration up to
    // 40 ms, the clip would be on the accepted side and the test would prove nothing.
    ASSERT_EQ(ffprobeValue(clip35, "format=duration").toDouble(), 0.035);
    // One picture at 25 fps lasts 40 ms: "00:00:00.045", a video.
    const QString clip40 = dir + "/40ms.mp4";
    ASSERT_TRUE(
        testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "1", clip40}));
    // A file that opens and decodes well but holds one sine tone and no video stream, so its
    // refusal has another cause than that of the text file.
    const QString sound = dir + "/sound.m4a";
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "sine=d=1", sound}));

    // With or without the thumbnail, the same decision.
    for (const bool thumbnail : {true, false}) {
        SCOPED_TRACE(thumbnail);
        EXPECT_FALSE(ProbeVideoFile(clip35, thumbnail).has_value());
        EXPECT_TRUE(ProbeVideoFile(clip40, thumbnail).has_value());
        EXPECT_FALSE(ProbeVideoFile(sound, thumbnail).has_value()) << "no video";
        EXPECT_FALSE(ProbeVideoFile(writeText(dir + "/words.avi"), thumbnail).has_value());
        EXPECT_FALSE(ProbeVideoFile(dir + "/nowhere.avi", thumbnail).has_value());
    }

    // The decoder is closed after every probe, refused or not.
    media::Decoder decoder;
    // This overload works on the caller's decoder, which lets the test look at its state
    // afterwards. The same decoder serves both calls, so the second also shows that it can be
    // opened again after a refusal.
    EXPECT_FALSE(ProbeVideoFile(clip35, decoder).has_value());
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_TRUE(ProbeVideoFile(clip40, decoder).has_value());
    EXPECT_FALSE(decoder.isOpen());
}

TEST_F(VideoListTest, ProbeWithoutAudio)
{
    const auto item = ProbeVideoFile(testmedia::makeClip("silent.mkv", 1, 64, 48, false));
    ASSERT_TRUE(item.has_value());
    // Without an audio stream the channel count is -1 and the bit rate text falls back to "128",
    // the same text audioBitrateText gives for -1. Callers can tell silence by the channels or the
    // empty codec, not by the bit rate.
    EXPECT_EQ(item->AudioChannels, -1);
    EXPECT_EQ(item->AudioBitrateText, "128");
    EXPECT_EQ(item->AudioCodec, "");
}

TEST_F(VideoListTest, ThumbnailShowsThePictureAtTenPercent)
{
    // Pictures every 40 ms: black up to 0.48 s, white from 0.52 s; 10 % of
    // 5 s is 0.5 s, where the first picture at or after is white.
    const QString path = testmedia::blackToWhiteClip("step-thumb.mkv");
    // An empty path means that the clip could not be made; stopping here keeps that apart from a
    // probe that fails.
    ASSERT_FALSE(path.isEmpty());
    const auto item = ProbeVideoFile(path);
    ASSERT_TRUE(item.has_value());
    // The exact length matters: 10 % of 5,000,000 is 500,000 microseconds, between the last black
    // picture at 480,000 and the first white one at 520,000. Taking the picture before the mark
    // instead of the one after it would give black.
    ASSERT_EQ(item->Duration, 5000000);
    EXPECT_GT(qGray(item->Thumbnail.pixel(50, 40)), 200);
}

// When there is no picture at 10 % (a still with music, a file cut short
// after its first pictures), the thumbnail shows the last picture decoded,
// not a black box. The pictures are bright.
TEST_F(VideoListTest, ThumbnailFallsBackToTheLastPictureDecoded)
{
    const QString dir = testmedia::tempDir();
    const QString still = dir + "/still-with-music.mkv";
    // One picture of 0.04 s beside 5 s of sound: the file lasts about 5 s, so the 10 % mark at 0.5
    // s lies far behind the only picture.
    ASSERT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=0.04", "-f",
                                      "lavfi", "-i", "sine=d=5", "-c:v", "libx264", "-c:a", "aac", still}));
    const QString full = dir + "/full-noise.mkv";
    // 5 s at 25 fps are 125 pictures, fewer than the key frame interval of 250, so the interval
    // itself asks for no second key frame. The noise keeps the pictures from compressing to almost
    // nothing.
    ASSERT_TRUE(
        testmedia::runFfmpeg({"-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=5,noise=alls=30:allf=t",
                              "-c:v", "libx264", "-g", "250", full}));
    // The first 3 % of it: the header still says 5 s, a few pictures remain.
    const QString cut = dir + "/cut-short.mkv";
    {
        // The block closes both files before the probe reads the copy; without it, written bytes
        // could still sit in the buffer of "out".
        QFile in(full), out(cut);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Multiplying before dividing matters with integers: 3 / 100 alone would be 0 and leave an
        // empty file.
        out.write(in.read(in.size() * 3 / 100));
    }
    for (const QString &path : {still, cut}) {
        const auto item = ProbeVideoFile(path);
        ASSERT_TRUE(item.has_value()) << path.toStdString();
        // Proves the premise for both files: with more than 4 s of stated length the 10 % mark
        // lies past 0.4 s, beyond the few pictures there are.
        EXPECT_GT(item->Duration, 4000000) << path.toStdString();
        EXPECT_GT(qGray(item->Thumbnail.pixel(50, 40)), 150) << path.toStdString();
    }
}

TEST(ProbeRules, VideoBitrateText)
{
    // A stream rate above 1000 and below 5,000,000 bit/s is divided by 1000 and used; otherwise
    // the container's number is. The result must then lie in 200 to 5000, both included, or "1000"
    // replaces it. So 4999999 gives "4999", and 1001 gives 1 and then "1000": a stream rate that
    // was chosen does not fall back to the container's 300.
    struct {
        const char *containerKbps;
        int64_t streamBitRate;
        const char *text;
    } cases[] = {
        {"6000", 6000000, "1000"}, // stream rate not below 5,000,000: container's, too high
        {"6000", 800000, "800"},   // stream rate wins
        {"150", 0, "1000"},        // too low
        {"", 0, "1000"},           // nothing known
        {"", 1000, "1000"},        // 1000 bit/s is not above 1000
        {"300", 1001, "1000"},     // 1 kb/s: too low
        {"300", 4999999, "4999"},  {"200", 0, "200"},   {"5000", 0, "5000"}, {"5001", 0, "1000"},
        {"199", 0, "1000"},        {" 250 ", 0, "250"}, {"abc", 0, "1000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(videoBitrateText(c.containerKbps, c.streamBitRate), c.text)
            << c.containerKbps << " / " << c.streamBitRate;
}

TEST(ProbeRules, AudioBitrateText)
{
    // The argument is in bit/s, and -1 stands for an unknown rate. Unlike the video rate, the
    // quotient keeps its fraction: 64830 / 1000 is "64.83", not "64".
    EXPECT_EQ(audioBitrateText(-1), "128");
    EXPECT_EQ(audioBitrateText(128000), "128");
    EXPECT_EQ(audioBitrateText(64830), "64.83");
    EXPECT_EQ(audioBitrateText(96000), "96");
}

TEST(ProbeRules, ThumbnailScalesDownKeepingProportionsOnBlack)
{
    // The smaller of the two scale factors wins and leftovers are halved downwards. 1920 x 1080
    // becomes 100 x 56 (56.25 cut), with (80 - 56) / 2 = 12 rows above. 100 x 400 scales by 0.2 to
    // 20 x 80, with 40 columns on the left.
    struct {
        QSize picture;
        QRect expected; // where the picture lands in the 100 x 80 box
    } cases[] = {
        {{640, 480}, {0, 2, 100, 75}}, {{1920, 1080}, {0, 12, 100, 56}},
        {{100, 400}, {40, 0, 20, 80}}, {{50, 40}, {25, 20, 50, 40}}, // never scaled up
        {{100, 80}, {0, 0, 100, 80}},
    };
    for (const auto &c : cases) {
        QImage picture(c.picture, QImage::Format_RGB32);
        // With one flat colour, smoothing during scaling has nothing to blend, so each pixel can
        // be compared exactly, edges included.
        picture.fill(qRgb(200, 100, 50));
        const QImage thumb = makeThumbnail(picture);
        ASSERT_EQ(thumb.size(), QSize(100, 80));
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(thumb.pixel(x, y), c.expected.contains(x, y) ? qRgb(200, 100, 50) : qRgb(0, 0, 0))
                    << c.picture.width() << "x" << c.picture.height() << " at " << x << "," << y;
    }
}

TEST_F(VideoListTest, ReportsListNineNamesThenDotsWithTheCount)
{
    const QString dir = testmedia::tempDir() + "/reports";
    QDir().mkpath(dir);
    QStringList bad;
    for (int i = 1; i <= 12; ++i)
        bad << writeText(QString("%1/bad%2.avi").arg(dir).arg(i, 2, 10, QLatin1Char('0')));

    // 9 and 10 stand on either side of the limit: nine names are listed in full, and the tenth
    // brings the dots in place of its name. The count in the message still covers all the files.
    struct {
        int count;
        bool dots;
    } cases[] = {{1, false}, {9, false}, {10, true}, {12, true}};
    for (const auto &c : cases) {
        VideoList list;
        const AddReport report = list.addFiles(bad.mid(0, c.count));
        EXPECT_EQ(report.notRecognisedCount, c.count);
        QString expected = "\n\n";
        for (int i = 0; i < std::min(c.count, 9); ++i)
            expected += bad[i] + "\n";
        // The dots close the text without a line break, unlike the names, which end in one each.
        if (c.dots)
            expected += "......";
        EXPECT_EQ(report.notRecognisedReport.toStdString(), expected.toStdString());
        if (c.count == 1)
            EXPECT_EQ(report.notRecognisedMessage(), "Stampel Pro does not recognizing file: 1" + expected);
        else
            EXPECT_EQ(report.notRecognisedMessage(),
                      QString("Stampel Pro does not recognizing files (%1):").arg(c.count) + expected);
        EXPECT_TRUE(report.duplicateMessage().isEmpty());
        EXPECT_TRUE(list.isEmpty());
        // An add that takes nothing leaves an empty list, and an empty list has the selection -1,
        // not 0.
        EXPECT_EQ(list.SelectedVideo(), -1);
    }
}

TEST_F(VideoListTest, DuplicatesAreReportedAndNotProbed)
{
    const QString dir = testmedia::tempDir() + "/dups";
    QDir().mkpath(dir);
    const QString a = clipCopy(dir + "/a.mp4");
    const QString b = clipCopy(dir + "/b.mp4");
    const QString upper = clipCopy(dir + "/A.mp4");

    VideoList list;
    // The signal carries whether the list holds entries and is sent when that changes, not on each
    // add. This spy sees the whole test, so the one signal of the first add must still be the only
    // one at the end.
    QSignalSpy state(&list, &VideoList::listStateChanged);
    AddReport first = list.addFiles({a});
    EXPECT_EQ(first.addedCount, 1);
    EXPECT_TRUE(first.notRecognisedMessage().isEmpty());
    EXPECT_TRUE(first.duplicateMessage().isEmpty());
    ASSERT_EQ(state.count(), 1);
    EXPECT_TRUE(state.at(0).at(0).toBool());

    const AddReport again = list.addFiles({a});
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(again.duplicateMessage(),
              "Below file has been added to list, please don't repeat the adding.\n\n" + a + "\n");

    // The test is on the whole text, case-sensitive; a repeat inside one add counts too.
    const AddReport mixed = list.addFiles({b, a, upper, b});
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(mixed.addedCount, 2);
    EXPECT_EQ(mixed.duplicateMessage(),
              "Below files have been added to list, please don't repeat the adding. (2):\n\n" + a + "\n" + b
                  + "\n");
    // Refused repeats get an entry too: four paths give four entries, in the order given, so an
    // index into the paths is also an index into the entries.
    ASSERT_EQ(mixed.entries.size(), 4u);
    EXPECT_EQ(mixed.entries[1].outcome, AddReport::Outcome::Duplicate);
    EXPECT_EQ(mixed.entries[2].outcome, AddReport::Outcome::Added);
    EXPECT_EQ(state.count(), 1) << "still not empty";
}

TEST_F(VideoListTest, ParallelProbesKeepTheOrderGivenAndCancelKeepsWhatWasTaken)
{
    const QString dir = testmedia::tempDir() + "/parallel";
    QDir().mkpath(dir);
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        // Every third one is not a video: its place in the report must hold.
        const QString path = QStringLiteral("%1/clip-%2.mp4").arg(dir).arg(i);
        // Indices 2 and 5 hold plain text, which leaves six clips. Refusing them takes a different
        // time from probing a clip, so parallel probes may finish out of order.
        if (i % 3 == 2) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a video");
        } else
            clipCopy(path);
        paths << path;
    }
    // The same eight paths with one, two and four threads must give the same report and the same
    // list; the thread count may change the speed but not the result.
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        VideoList list;
        list.setProbeThreads(threads);
        // The two arguments are the files done and the total. Just the last signal is checked, 8
        // of 8, so the test does not fix how many come before it.
        QSignalSpy progress(&list, &VideoList::addProgress);
        const AddReport report = list.addFiles(paths);
        EXPECT_FALSE(report.cancelled);
        ASSERT_EQ(report.entries.size(), 8u);
        QStringList added;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(report.entries[size_t(i)].path, paths[i]);
            EXPECT_EQ(report.entries[size_t(i)].outcome,
                      i % 3 == 2 ? AddReport::Outcome::NotRecognised : AddReport::Outcome::Added);
            if (i % 3 != 2)
                added << paths[i];
        }
        QStringList listed;
        for (int i = 0; i < list.count(); ++i)
            listed << list.at(i).FileName;
        // The rows follow the order of the paths as well, with the refused ones closed up: 0, 1,
        // 3, 4, 6, 7.
        EXPECT_EQ(listed, added);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last().at(0).toInt(), 8);
        EXPECT_EQ(progress.last().at(1).toInt(), 8);
    }

    // Cancelled while the third file is due: two stay, nothing else is reported.
    VideoList list;
    int calls = 0;
    // The hook runs inside addFiles, so cancelAdd is called while the add is under way. It also
    // runs while a probe is awaited, so the third call can come before the third file; this is why
    // the check below allows two rows or fewer.
    list.setBetweenFilesHook([&] {
        if (++calls == 3)
            list.cancelAdd();
    });
    const AddReport report = list.addFiles(paths);
    EXPECT_TRUE(report.cancelled);
    EXPECT_LE(list.count(), 2);
    // Files not yet taken get no entry. The first refused path is the third, so what was taken
    // before the cancel consists of added clips alone, and entries and rows agree.
    EXPECT_EQ(int(report.entries.size()), list.count());
    EXPECT_EQ(report.notRecognisedCount, 0);
}

TEST_F(VideoListTest, SelectionFollowsAddsClicksRemovalAndClearing)
{
    const QString dir = testmedia::tempDir() + "/select";
    QDir().mkpath(dir);
    QStringList clips;
    for (const char *name : {"0.mp4", "1.mp4", "2.mp4", "3.mp4"})
        clips << clipCopy(dir + "/" + name);
    // Writes the Selected flags as a text, one digit per row: "010" means that row 1 alone is
    // marked. Used beside SelectedVideo, it catches a flag left on an old row when the index has
    // moved.
    auto selectedFlags = [](const VideoList &list) {
        QString flags;
        for (int i = 0; i < list.count(); ++i)
            flags += list.at(i).Selected ? '1' : '0';
        return flags.toStdString();
    };

    VideoList list;
    int hookCalls = 0;
    list.setBetweenFilesHook([&] { ++hookCalls; });
    list.addFiles(clips.mid(0, 3));
    EXPECT_GE(hookCalls, 3) << "before each file, and while waiting for a probe";
    EXPECT_EQ(list.SelectedVideo(), 2);
    EXPECT_EQ(selectedFlags(list), "001");

    // The result tells whether the selection changed: row 0 is new, row 3 lies past the last index
    // 2, and row 0 again is already selected.
    EXPECT_TRUE(list.selectAt(0));
    EXPECT_FALSE(list.selectAt(3)) << "below the last row the selection stays";
    EXPECT_FALSE(list.selectAt(0));
    EXPECT_EQ(selectedFlags(list), "100");

    // Every add selects the last entry, also when nothing new was added.
    list.addFiles({clips[1]});
    EXPECT_EQ(list.SelectedVideo(), 2);
    EXPECT_EQ(selectedFlags(list), "001");

    list.addFiles({clips[3]}); // 0 1 2 3, selected 3
    list.selectAt(1);
    // From 0 1 2 3 with row 1 selected, clip 1 goes and clip 2 takes its place. The index stays 1,
    // but the flag has to be set on the entry that moved in.
    ASSERT_TRUE(list.removeSelected()); // the next entry moves up into the selection
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.SelectedVideo(), 1);
    EXPECT_EQ(list.at(1).FileName, clips[2]);
    EXPECT_EQ(selectedFlags(list), "010");

    list.selectAt(2);
    ASSERT_TRUE(list.removeSelected()); // the last one: the selection moves back
    EXPECT_EQ(list.SelectedVideo(), 1);
    EXPECT_EQ(selectedFlags(list), "01");

    // Created here, after the earlier adds, so it counts from a list of two. The two removals
    // below send one signal, with false, as the second empties the list.
    QSignalSpy state(&list, &VideoList::listStateChanged);
    ASSERT_TRUE(list.removeSelected());
    ASSERT_TRUE(list.removeSelected());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.SelectedVideo(), -1);
    EXPECT_FALSE(list.removeSelected()) << "nothing selected";
    ASSERT_EQ(state.count(), 1);
    EXPECT_FALSE(state.at(0).at(0).toBool());

    list.addFiles(clips);
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.listNotEmpty());
    EXPECT_EQ(list.SelectedVideo(), -1);
    // One signal from emptying by removal, one from the add that follows and one from clear().
    EXPECT_EQ(state.count(), 3);
}

TEST_F(VideoListTest, FolderAddFiltersByExtensionAndEntersNoSubFolder)
{
    // A folder of its own, because addFolder looks at whatever lies in it; files left by other
    // tests would change the rows and the report.
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    clipCopy(dir + "/good.mp4");
    clipCopy(dir + "/LOUD.MKV");          // compared lower-cased
    clipCopy(dir + "/no-extension");      // a video, but never opened
    clipCopy(dir + "/video.xyz");         // likewise: ".xyz" is not in the filter
    writeText(dir + "/fake.avi");         // opened, then refused
    clipCopy(dir + "/.hidden.mp4");       // skipped
    QDir().mkpath(dir + "/sub.mp4");      // sub-folders are skipped ...
    clipCopy(dir + "/sub.mp4/inner.mp4"); // ... and not entered

    VideoList list;
    const AddReport report = list.addFolder(dir);
    QStringList added;
    for (int i = 0; i < list.count(); ++i)
        added << QFileInfo(list.at(i).FileName).fileName();
    // Names come in character code order, where capitals precede small letters: "L" is 76 and "g"
    // is 103. A sort that ignored case would put good.mp4 first.
    EXPECT_EQ(added, (QStringList{"LOUD.MKV", "good.mp4"}));
    EXPECT_EQ(list.at(0).FileName, dir + "/LOUD.MKV");
    // fake.avi fails the probe and the other two fail by name, yet all three count as not
    // recognised. The hidden file and the sub-folder are passed over without a report.
    EXPECT_EQ(report.notRecognisedCount, 3);
    EXPECT_EQ(report.notRecognisedReport,
              "\n\n" + dir + "/fake.avi\n" + dir + "/no-extension\n" + dir + "/video.xyz\n");
    EXPECT_EQ(list.SelectedVideo(), 1);

    // Dropped paths: a folder is not recognised; files are probed whatever their name.
    VideoList dropped;
    // The same video.xyz that the folder add refused is taken here, since the extension filter
    // applies to folder adds and not to dropped paths.
    const AddReport drop = dropped.addDroppedPaths({dir + "/sub.mp4", dir + "/video.xyz"});
    EXPECT_EQ(drop.notRecognisedCount, 1);
    EXPECT_EQ(dropped.count(), 1);
}

TEST(OpenDialogFilter, QtFiltersMirrorTheFilterText)
{
    const QStringList filters = openDialogNameFilters();
    ASSERT_EQ(filters.size(), 11);
    // The label keeps the semicolons of the filter text, while the brackets repeat the patterns
    // with spaces, the form in which Qt's file dialog reads them.
    EXPECT_EQ(filters.first(), "AVI *.avi;*.avm;*.avs (*.avi *.avm *.avs)");
    EXPECT_EQ(filters.at(kOpenDialogStartFilterIndex), "All Files *.* (*)");
}

// The dialog starts on "All Files *.*", which must show every file, also the
// names without a dot (on Linux "*.*" matches only names that hold one).
TEST(OpenDialogFilter, AllFilesShowsNamesWithoutAnExtension)
{
    const QString filter = openDialogNameFilters().at(kOpenDialogStartFilterIndex);
    // Searches from the end, since the patterns stand in the last brackets and a label may contain
    // brackets too.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    ASSERT_GT(open, 0);
    // Takes what follows the bracket and drops the closing one: "All Files *.* (*)" leaves "*)"
    // and then "*". Splitting on blanks also handles entries with several patterns.
    const QStringList patterns = filter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Stands in for the dialog: a name is shown if one of the patterns matches it.
    // wildcardToRegularExpression anchors the expression, so the pattern must fit the whole name,
    // not a part of it.
    auto shown = [&patterns](const QString &name) {
        for (const QString &p : patterns)
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch())
                return true;
        return false;
    };
    for (const char *name : {"holiday.mp4", "capture", "VIDEO_TS", "clip.2024.mkv", "trailing."})
        EXPECT_TRUE(shown(QString::fromLatin1(name))) << name;
}
