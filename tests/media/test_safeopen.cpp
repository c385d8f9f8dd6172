// The one opener of untrusted media files, and that the decoder and the
// transcoder both give the same verdict through it.
#include "media/Decoder.h"
#include "media/SafeOpen.h"
#include "media/Transcoder.h"

#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace media;

namespace {

// Missing parent folders are made first, and an existing file is truncated. The bytes reach the
// disk when `f` is destroyed at the return, so the caller can open the path at once. A failed open
// is recorded but does not stop the test.
QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = testmedia::tempDir() + "/safeopen/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// One row of the table both verdict tests walk. An empty `forcedFormat` leaves the format to be
// detected, and `message` is matched as a substring, for refused rows only.
struct OpenCase {
    const char *what;
    QString path;
    QString forcedFormat;
    bool opens;
    const char *message; // part of the refusal; empty when it opens
};

class SafeOpenTest : public ::testing::Test {
protected:
    // The level is process-wide, so it also silences what the decoder and the transcoder would log
    // for the refused rows.
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    // Builds the files as well as the rows, and runs once per calling test, so each step must cope
    // with files left by an earlier call.
    static std::vector<OpenCase> cases()
    {
        const QString dir = testmedia::tempDir() + "/safeopen";
        // The folder is named like a clip, so its name alone does not give it away.
        QDir().mkpath(dir + "/a-folder.mp4");
        const QString good = testmedia::makeClip("safeopen-good.mp4", 1, 160, 120, true);
        const QString target = QFileInfo(good).fileName();

        const QString fifo = dir + "/pipe.mp4";
        // mkfifo fails on an existing path, hence the check. Nothing ever writes to this pipe: a
        // plain blocking open for reading would hang the test instead of failing it.
        if (!QFileInfo::exists(fifo)) {
            EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        }
        // A real local file whose name reads like a protocol: it stays a file.
        const QString protocolName = dir + "/http:clip.mp4";
        // QFile::copy does not overwrite, so a copy from an earlier call has to go first.
        QFile::remove(protocolName);
        EXPECT_TRUE(QFile::copy(good, protocolName));
        // The list carries a video's extension, so only its content tells what it is. Its entry is
        // relative to safeopen/, hence the `../`.
        const QString hls =
            writeFile("list.mp4", QString("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n../%1\n"
                                          "#EXT-X-ENDLIST\n")
                                      .arg(target)
                                      .toUtf8());
        const QString concat =
            writeFile("list.avi", QString("ffconcat version 1.0\nfile '../%1'\n").arg(target).toUtf8());
        const QString wide = dir + "/too-wide.nut";
        // Only the width is extreme: 16400 x 16 is 262,400 pixels, fewer than the 307,200 of a 640
        // x 480 picture. At 25 pictures a second, 0.2 s keeps the raw file to about five of them.
        if (!QFileInfo::exists(wide)) {
            EXPECT_TRUE(testmedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=16400x16:rate=25", "-t",
                                              "0.2", "-c:v", "rawvideo", "-pix_fmt", "gray", wide}));
        }

        // Forcing concat on the good clip shows that the named format is enough for a refusal,
        // whatever the file holds.
        return {
            {"a good clip", good, {}, true, ""},
            {"a good clip, its format named", good, "mp4", true, ""},
            {"a local file named like a URL", protocolName, {}, true, ""},
            {"a FIFO", fifo, {}, false, "Not a regular file"},
            {"a folder", dir + "/a-folder.mp4", {}, false, "Not a regular file"},
            {"a device", "/dev/zero", {}, false, "Not a regular file"},
            {"a URL", "http://127.0.0.1:9/clip.mp4", {}, false, "Not a local file"},
            {"a file URL", "file://" + good, {}, false, "Not a local file"},
            {"a missing file", dir + "/missing.mp4", {}, false, "No such file or directory"},
            {"an HLS playlist", hls, {}, false, "list of other files"},
            {"a concat list", concat, {}, false, "list of other files"},
            {"the concat format forced", good, "concat", false, "reads other files"},
            {"the HLS format forced", hls, "hls", false, "reads other files"},
            {"an unknown format forced", good, "nosuchformat", false, "Unknown input format"},
            {"a picture too wide", wide, {}, false, "too large"},
            {"text", writeFile("text.mp4", "this is not a video\n"), {}, false, "Invalid data"},
        };
    }
};

TEST_F(SafeOpenTest, RefusesWhatIsNotARegularLocalMediaFile)
{
    for (const OpenCase &c : cases()) {
        SCOPED_TRACE(c.what);
        SafeOpenRequest request;
        request.format = c.forcedFormat;
        UntrustedInput input;
        QString error;
        const bool opened = openUntrustedInput(c.path, request, input, &error);
        EXPECT_EQ(opened, c.opens) << error.toStdString();
        EXPECT_EQ(input.isOpen(), c.opens);
        if (c.opens) {
            // The lines below dereference `fmt`, so a null one ends the test here, with the
            // remaining rows not run.
            ASSERT_TRUE(input.fmt);
            EXPECT_EQ(input.fmt->nb_streams, 2u);
            // The guards stay on the context for whatever the demuxer opens later.
            EXPECT_STREQ(input.fmt->protocol_whitelist, "file");
            // A null list would become an empty QByteArray, and the two checks for absent formats
            // would then pass without proving anything.
            ASSERT_NE(input.fmt->format_whitelist, nullptr);
            // Splitting compares whole names, so a longer name that merely contains "hls" would
            // not count.
            const QList<QByteArray> formats = QByteArray(input.fmt->format_whitelist).split(',');
            EXPECT_TRUE(formats.contains("mov"));
            EXPECT_FALSE(formats.contains("concat"));
            EXPECT_FALSE(formats.contains("hls"));
        } else {
            EXPECT_TRUE(error.startsWith(QString("Cannot open '%1': ").arg(c.path))) << error.toStdString();
            EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        }
    }
}

TEST_F(SafeOpenTest, TheDecoderAndTheTranscoderGiveTheSameVerdict)
{
    for (const OpenCase &c : cases()) {
        SCOPED_TRACE(c.what);
        Decoder decoder;
        EXPECT_EQ(decoder.LoadFile(c.path, c.forcedFormat), c.opens);

        TInputOptions input;
        input.FileName = c.path;
        // The transcoder takes the format as option text, where the decoder takes it as an
        // argument. Without a forced format no `-f` may be left without its value.
        if (!c.forcedFormat.isEmpty())
            input.Options = " -f " + c.forcedFormat;
        QString error;
        EXPECT_EQ(Transcoder::probeInput(input, &error), c.opens) << error.toStdString();
        if (!c.opens) {
            EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        }
    }
}

TEST_F(SafeOpenTest, AnAbortFlagEndsTheOpening)
{
    const QString good = testmedia::makeClip("safeopen-good.mp4", 1, 160, 120, true);
    // The request holds a pointer to this flag, not its value. Declared before `input`, the flag
    // is also destroyed after it.
    std::atomic<bool> abort{true};
    SafeOpenRequest request;
    request.abort = &abort;
    UntrustedInput input;
    QString error;
    EXPECT_FALSE(openUntrustedInput(good, request, input, &error));
    EXPECT_FALSE(input.isOpen());
    EXPECT_TRUE(error.startsWith("Cannot open")) << error.toStdString();

    // The same request opens once the flag is down, and the flag stays the
    // one the callback reads for later calls.
    abort = false;
    ASSERT_TRUE(openUntrustedInput(good, request, input, &error)) << error.toStdString();
    EXPECT_FALSE(input.interrupt().shouldStop());
    // Raised after the opening, the flag must still be seen through the open input.
    abort = true;
    EXPECT_TRUE(input.interrupt().shouldStop());
}

TEST_F(SafeOpenTest, UnknownDemuxerOptionsAreRefused)
{
    const QString good = testmedia::makeClip("safeopen-good.mp4", 1, 160, 120, true);
    SafeOpenRequest request;
    // The key has no dash; the message checked below shows it with one. libavformat itself hands
    // unknown options back and opens the file anyway, so the refusal has to come from the opener.
    request.demuxerOptions = {{"nosuchoption", "1"}};
    UntrustedInput input;
    QString error;
    EXPECT_FALSE(openUntrustedInput(good, request, input, &error));
    EXPECT_TRUE(error.contains("Invalid input option '-nosuchoption'")) << error.toStdString();
}

} // namespace
