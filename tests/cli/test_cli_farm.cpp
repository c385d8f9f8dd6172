// A batch spread over many jobs as a farm runs it: `convert` of one video
// leaves its result file, `jobs` lists what is still to do, `summary` sums
// up the result files and the working files a killed job left.
#include "TestMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Farm : ::testing::Test {
    QTemporaryDir home, in, out;
    QString design;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && in.isValid() && out.isValid());
        const QString clip = testmedia::makeClip(QStringLiteral("farm.avi"), 1, 160, 120, true,
                                                 {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        ASSERT_FALSE(clip.isEmpty());
        for (const char *name : {"a.avi", "b.avi"})
            ASSERT_TRUE(QFile::copy(clip, in.filePath(QLatin1String(name))));
        write(in.filePath(QStringLiteral("broken.avi")), QByteArray(2000, '\x42'));
        write(in.filePath(QStringLiteral("notes.txt")), "not a video");
        design = home.filePath(QStringLiteral("design.json"));
        write(design, R"j({"version": 1, "layers": [{"kind": "text", "Lines": ["farm"]}],
                         "output": {"Format": ".mp4"}})j");
    }

    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    struct Result {
        int status = -1;
        QString out, err;
    };

    Result run(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("STAMPEL_BIN_DIR") + QStringLiteral("/stampel-cli"), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QStringList jobs(const QString &outDir)
    {
        const Result r = run({"jobs", design, in.path(), "--out-dir", outDir});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return r.out.split('\n', Qt::SkipEmptyParts);
    }

    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

TEST_F(Farm, JobsListWhatIsLeftAndSummaryGathersTheResults)
{
    const QString a = in.filePath("a.avi"), b = in.filePath("b.avi"), broken = in.filePath("broken.avi");
    EXPECT_EQ(jobs(out.path()), (QStringList{a, b, broken}));
    const Result nul = run({"jobs", design, in.path(), "--out-dir", out.path(), "--null"});
    EXPECT_EQ(nul.out, a + QChar(0) + b + QChar(0) + broken + QChar(0));

    // One job per video, as the farm runs them.
    const Result ca = run({"convert", design, a, "--out-dir", out.path()});
    ASSERT_EQ(ca.status, 0) << ca.err.toStdString();
    const QJsonObject result = readJson(out.filePath(".a.avi.stampel-result"));
    EXPECT_EQ(result["format"].toString(), "stampel-result");
    EXPECT_EQ(result["version"].toInt(), 1);
    EXPECT_EQ(result["source"].toString(), a);
    EXPECT_EQ(result["output"].toString(), out.filePath("a_(new).mp4"));
    EXPECT_EQ(result["result"].toString(), "converted");
    EXPECT_GT(result["seconds"].toDouble(), 0.0);
    EXPECT_FALSE(result["started"].toString().isEmpty());
    EXPECT_EQ(jobs(out.path()), (QStringList{b, broken}));

    // A summary of a batch that is not through yet fails and says why.
    EXPECT_EQ(run({"convert", design, broken, "--out-dir", out.path()}).status, 1);
    const QJsonObject failed = readJson(out.filePath(".broken.avi.stampel-result"));
    EXPECT_EQ(failed["result"].toString(), "failed");
    EXPECT_TRUE(failed["message"].toString().contains("not recognised")) << failed["message"].toString().toStdString();
    Result s = run({"summary", out.path()});
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.out.contains(QRegularExpression("a\\.avi +Converted  -> a_\\(new\\)\\.mp4\n"))) << s.out.toStdString();
    EXPECT_TRUE(s.out.contains(QRegularExpression("broken\\.avi +Failed: not recognised as a video\n")))
        << s.out.toStdString();
    EXPECT_TRUE(s.out.contains("1 converted, 1 failed. Total time: 00:00:")) << s.out.toStdString();

    // A failed video is listed again; a second job on it leaves a result of
    // its own beside the first, and the summary counts the video once.
    EXPECT_EQ(jobs(out.path()), (QStringList{b, broken}));
    EXPECT_EQ(run({"convert", design, b, broken, "--out-dir", out.path()}).status, 1);
    EXPECT_TRUE(QFileInfo::exists(out.filePath(".broken.avi.2.stampel-result")));
    s = run({"summary", out.path()});
    EXPECT_TRUE(s.out.contains("2 converted, 1 failed. Total time: ")) << s.out.toStdString();

    // The failed one taken out of the batch: everything converted.
    ASSERT_TRUE(QFile::remove(out.filePath(".broken.avi.stampel-result")));
    ASSERT_TRUE(QFile::remove(out.filePath(".broken.avi.2.stampel-result")));
    s = run({"summary", out.path()});
    EXPECT_EQ(s.status, 0) << s.out.toStdString();
    EXPECT_TRUE(s.out.endsWith("2 converted, 0 failed. Total time: " + s.out.section("Total time: ", 1).trimmed() + "\n"));

    // An output deleted since: its video is to be converted again.
    ASSERT_TRUE(QFile::remove(out.filePath("b_(new).mp4")));
    EXPECT_EQ(jobs(out.path()), (QStringList{b, broken}));
}

TEST_F(Farm, BadInputIsNamedAndDoesNotStopTheSummary)
{
    // A folder without videos: nothing to do.
    QTemporaryDir empty;
    write(empty.filePath("notes.txt"), "x");
    const Result none = run({"jobs", design, empty.path(), "--out-dir", out.path()});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, QString());
    EXPECT_EQ(none.err, QString());

    ASSERT_EQ(run({"convert", design, in.filePath("a.avi"), "--out-dir", out.path()}).status, 0);
    // A damaged result file, one of a newer version, and the working file of
    // a job that was killed.
    write(out.filePath(".x.avi.stampel-result"), "{\"format\": \"stampel-res");
    write(out.filePath(".y.avi.stampel-result"),
          R"j({"format": "stampel-result", "version": 2, "source": "/y.avi", "result": "converted"})j");
    write(out.filePath(".z_(new).mp4.stampel-partial"), "half");
    const Result s = run({"summary", out.path()});
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.out.contains("Unreadable: " + out.filePath(".x.avi.stampel-result") + ": is damaged"))
        << s.out.toStdString();
    EXPECT_TRUE(s.out.contains("Unreadable: " + out.filePath(".y.avi.stampel-result")
                               + ": is version 2; this Stampel reads version 1 and older"))
        << s.out.toStdString();
    EXPECT_TRUE(s.out.contains("Unfinished: " + out.filePath(".z_(new).mp4.stampel-partial")))
        << s.out.toStdString();
    EXPECT_TRUE(s.out.contains("1 converted, 0 failed. Total time: ")) << s.out.toStdString();

    // An output folder that cannot be written: the job fails, and its
    // result file (kept in a folder of its own here) says why.
    QTemporaryDir locked, results;
    QString target = locked.path();
    if (::geteuid() == 0)
        target = QStringLiteral("/sys/kernel"); // not even root writes there
    else
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0555), 0);
    const Result c = run({"convert", design, in.filePath("b.avi"), "--out-dir", target, "--results", results.path()});
    EXPECT_EQ(c.status, 1) << c.err.toStdString();
    const QJsonObject r = readJson(results.filePath(".b.avi.stampel-result"));
    EXPECT_EQ(r["result"].toString(), "failed");
    EXPECT_TRUE(r["message"].toString().contains("Permission denied")) << r["message"].toString().toStdString();
    ::chmod(QFile::encodeName(locked.path()).constData(), 0755);
}

} // namespace
