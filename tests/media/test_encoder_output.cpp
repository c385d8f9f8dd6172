// Where the batch encoder's outputs are written and how a task ends when it
// is stopped: under a working name until the task has finished or was
// stopped, the next free name when another run took the planned one, and a
// stop that drops the queued pictures.
#include "media/Encoder.h"
#include "media/ExclusiveOutput.h"

#include "TestMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using media::Encoder;
using media::TTerminateInfo;

namespace {

QString sourceClip()
{
    return testmedia::makeClip("eo.mp4", 3, 320, 240, true,
                               {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
}

// The name after "x_(new).mp4" is "x_(new_1).mp4", and so on: enough for the
// encoder, which only needs another name to try.
QString testNamer(const QString &taken)
{
    static std::atomic<int> n{0};
    QString name = taken;
    const qsizetype at = name.lastIndexOf(QLatin1String("_(new"));
    name.truncate(at);
    return name + QStringLiteral("_(new_%1).mp4").arg(++n);
}

QString addTask(Encoder &enc, const QString &input, const QString &output, const QString &options,
                bool hook = false)
{
    media::TInputOptions in;
    in.FileName = input;
    const int t = enc.AddTask(input, in);
    if (t < 0)
        return "AddTask: " + enc.LastErrorText();
    media::TOutputOptions out;
    out.FileName = output;
    out.Options = options;
    out.VideoInputHook = hook;
    if (enc.SetOutput(t, output, out) < 0)
        return "SetOutput: " + enc.LastErrorText();
    return {};
}

std::vector<TTerminateInfo> runAll(Encoder &enc)
{
    std::vector<TTerminateInfo> terminates;
    QEventLoop loop;
    QObject::connect(&enc, &Encoder::OnTerminate, &loop, [&](const TTerminateInfo &info) {
        terminates.push_back(info);
        if (info.TaskIndex < 0)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (enc.StartTask(1))
        loop.exec();
    enc.Stop(true);
    return terminates;
}

bool decodes(const QString &file)
{
    QString errors;
    return testmedia::runFfmpeg({"-v", "error", "-i", file, "-f", "null", "-"}, &errors)
           && errors.trimmed().isEmpty();
}

QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void writeFile(const QString &file, const QByteArray &data)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(WorkingName, NamesOfTheWorkingFile)
{
    EXPECT_EQ(media::partialOutputPath("/o/clip_(new).mp4"), "/o/.clip_(new).mp4.stampel-partial");
    EXPECT_EQ(media::finalOutputPath("/o/.clip_(new).mp4.stampel-partial"), "/o/clip_(new).mp4");
    for (const char *notOne :
         {"/o/clip.mp4", "/o/.stampel-partial", "/o/clip.mp4.stampel-partial", "/o/.x.mp4"})
        EXPECT_EQ(media::finalOutputPath(notOne), QString()) << notOne;
}

// While the task writes, only the working file exists and it is held (not a
// leftover); afterwards only the final name does.
TEST(WorkingName, TheFinalNameAppearsOnlyWhenTheTaskHasFinished)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("w_(new).mp4");
    const QString partial = media::partialOutputPath(out);
    Encoder enc;
    std::atomic<int> calls{0};
    bool finalSeen = false, partialSeen = false;
    QStringList leftoversWhileRunning{"(not looked)"};
    enc.setVideoInputHook([&](int, QImage &, qint64) {
        if (++calls == 10) {
            finalSeen = QFileInfo::exists(out);
            partialSeen = QFileInfo::exists(partial);
            leftoversWhileRunning = media::unfinishedOutputsIn(dir.path());
        }
    });
    ASSERT_EQ(addTask(enc, sourceClip(), out, " -r 25", true), QString());
    const auto r = runAll(enc);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].Finished) << r[0].Message.toStdString();
    EXPECT_EQ(r[0].OutputFile, out);
    EXPECT_FALSE(finalSeen);
    EXPECT_TRUE(partialSeen);
    EXPECT_EQ(leftoversWhileRunning, QStringList());
    EXPECT_TRUE(decodes(out));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"w_(new).mp4"});
}

// A working file nobody holds is a leftover; it is listed, never removed.
TEST(WorkingName, LeftoversAreListedNotRemoved)
{
    QTemporaryDir dir;
    const QString left = media::partialOutputPath(dir.filePath("a_(new).mp4"));
    const QString held = media::partialOutputPath(dir.filePath("b_(new).mp4"));
    writeFile(left, "half");
    writeFile(held, "busy");
    writeFile(dir.filePath("c.mp4.stampel-partial"), "not hidden: not ours");
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(media::unfinishedOutputsIn(dir.path()), QStringList{left});
    ::close(fd);
    EXPECT_EQ(media::unfinishedOutputsIn(dir.path()), (QStringList{left, held}));
    EXPECT_EQ(contents(left), "half");
}

// The planned name is taken at each moment another run could take it; with a
// namer the task goes on under the next name and leaves the other file alone.
// Without one it fails and leaves it alone too.
TEST(WorkingName, ATakenNameGoesToTheNextOne)
{
    enum When { FinalBeforeRun, WorkingFileBeforeRun, FinalWhileRunning };
    struct Case {
        const char *name;
        When when;
    } const cases[] = {
        {"a finished output appeared after set-up", FinalBeforeRun},
        {"another run is writing it", WorkingFileBeforeRun},
        {"another run finished it while this one ran", FinalWhileRunning},
    };
    const QString src = sourceClip();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool withNamer : {true, false}) {
            SCOPED_TRACE(withNamer ? "with a namer" : "without a namer");
            QTemporaryDir dir;
            const QString out = dir.filePath("t_(new).mp4");
            const QString other = c.when == WorkingFileBeforeRun ? media::partialOutputPath(out) : out;
            Encoder enc;
            if (withNamer)
                enc.setOutputNamer(testNamer);
            QString createdAs;
            QObject::connect(&enc, &Encoder::OnOutputCreated, [&](int, const QString &f) { createdAs = f; });
            std::atomic<int> calls{0};
            enc.setVideoInputHook([&](int, QImage &, qint64) {
                if (++calls == 5 && c.when == FinalWhileRunning)
                    writeFile(other, "theirs");
            });
            ASSERT_EQ(addTask(enc, src, out, " -r 25", true), QString());
            if (c.when != FinalWhileRunning)
                writeFile(other, "theirs");
            const auto r = runAll(enc);
            ASSERT_EQ(r.size(), 2u);
            EXPECT_EQ(contents(other), "theirs");
            if (!withNamer) {
                EXPECT_TRUE(r[0].Failed);
                EXPECT_TRUE(r[0].Message.contains("t_(new).mp4")) << r[0].Message.toStdString();
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                          QStringList{QFileInfo(other).fileName()});
                continue;
            }
            EXPECT_TRUE(r[0].Finished) << r[0].Message.toStdString();
            ASSERT_TRUE(r[0].OutputFile.startsWith(dir.filePath("t_(new_"))) << r[0].OutputFile.toStdString();
            EXPECT_TRUE(decodes(r[0].OutputFile));
            // The name told at creation is the one the file got, except when
            // the name was taken only at the end.
            if (c.when != FinalWhileRunning)
                EXPECT_EQ(createdAs, r[0].OutputFile);
            else
                EXPECT_EQ(createdAs, out);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                      (QStringList{QFileInfo(other).fileName(), QFileInfo(r[0].OutputFile).fileName()}));
        }
    }
}

// Two runs at once into one folder under one name: both succeed, under two
// names.
TEST(WorkingName, TwoRunsRacingForOneNameBothSucceed)
{
    QTemporaryDir dir;
    const QString src = sourceClip();
    const QString out = dir.filePath("r_(new).mp4");
    Encoder a, b;
    for (Encoder *e : {&a, &b}) {
        e->setOutputNamer(testNamer);
        ASSERT_EQ(addTask(*e, src, out, " -r 25 -c:v mpeg4"), QString());
    }
    std::vector<TTerminateInfo> ends;
    int running = 2;
    QEventLoop loop;
    for (Encoder *e : {&a, &b})
        QObject::connect(e, &Encoder::OnTerminate, &loop, [&](const TTerminateInfo &info) {
            if (info.TaskIndex >= 0)
                ends.push_back(info);
            else if (--running == 0)
                loop.quit();
        });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    ASSERT_TRUE(a.StartTask(1));
    ASSERT_TRUE(b.StartTask(1));
    loop.exec();
    ASSERT_EQ(ends.size(), 2u);
    for (const auto &e : ends) {
        EXPECT_TRUE(e.Finished) << e.Message.toStdString();
        EXPECT_TRUE(decodes(e.OutputFile));
    }
    EXPECT_NE(ends[0].OutputFile, ends[1].OutputFile);
    EXPECT_TRUE(ends[0].OutputFile == out || ends[1].OutputFile == out);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A stop with pictures queued behind a slow hook: the hook sees none of the
// queued ones, and the file gets its final name and plays.
TEST(StopRun, DropsTheQueuedPicturesAndKeepsAPlayableFile)
{
    const QString src = testmedia::makeClip("eo-long.mp4", 10, 320, 240, true,
                                            {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    struct Case {
        const char *options;
        const char *codec;
    } const cases[] = {
        {" -r 25 -c:v mpeg4", "mpeg4"}, {" -r 25 -c:v libx264", "h264"}, // with a look-ahead to drop
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        QTemporaryDir dir;
        const QString out = dir.filePath("s_(new).mp4");
        Encoder enc;
        constexpr int kStopAt = 30;
        std::atomic<int> calls{0};
        enc.setVideoInputHook([&](int, QImage &, qint64) {
            if (++calls == kStopAt) {
                // The stages behind fill their queues meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                enc.Stop(false);
            }
        });
        ASSERT_EQ(addTask(enc, src, out, c.options, true), QString());
        const auto r = runAll(enc);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_FALSE(r[0].Finished);
        EXPECT_FALSE(r[0].Failed) << r[0].Message.toStdString();
        // Kept under the name of a stopped file.
        const QString kept = dir.filePath("s_(new)-incomplete.mp4");
        EXPECT_EQ(r[0].OutputFile, kept);
        EXPECT_EQ(calls.load(), kStopAt);
        EXPECT_TRUE(decodes(kept));
        const QString streams = testmedia::runFfprobe({"-v", "error", "-select_streams", "v", "-show_entries",
                                                       "stream=codec_name", "-of", "csv=p=0", kept});
        EXPECT_EQ(streams.trimmed(), c.codec);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"s_(new)-incomplete.mp4"});
    }
}
