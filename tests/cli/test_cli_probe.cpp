// stampel-cli probe, run as a program: JSON lines, reports, exit status.
#include "TestMedia.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Runs stampel-cli as a separate process and checks its probe command from outside, by exit
// status, standard output and standard error. runCli packs the three into a CliRun, and parse
// turns one output line into an object where a test needs its fields. The input clips are made on
// the spot, so the expected values follow from the arguments given to makeClip.
struct CliRun {
    int status = -1;
    QStringList lines; // standard output
    QString errors;    // standard error
};

CliRun runCli(const QStringList &args)
{
    QProcess p;
    QString bin = qEnvironmentVariable("STAMPEL_BIN_DIR");
    if (bin.isEmpty()) // run by hand from the build tree
        bin = QCoreApplication::applicationDirPath() + "/../bin";
    p.start(bin + "/stampel-cli", args);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so only
    // fit void functions.
    EXPECT_TRUE(p.waitForFinished(120000));
    CliRun run;
    // A crash becomes -1, so it can't pass for one of the statuses 0, 1 and 2 that the tests
    // expect.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Without SkipEmptyParts the newline that ends the output would count as one more, empty line
    // and upset the size checks.
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QJsonObject parse(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

} // namespace

TEST(CliProbe, OneJsonLinePerFileWithReportsAndStatus)
{
    const QString dir = testmedia::tempDir();
    // The quotes in the name have to be escaped in the JSON, or the line would not parse back to
    // the same path.
    const QString good = testmedia::makeClip("cli \"quoted\".mkv", 1, 96, 64, true);
    const QString other = testmedia::makeClip("cli.avi", 1, 96, 64, false);
    const QString broken = dir + "/broken.mp4";
    {
        // The block ends before the program starts, so the file is flushed and closed by then.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage");
    }

    const CliRun ok = runCli({"probe", good, other});
    EXPECT_EQ(ok.status, 0);
    ASSERT_EQ(ok.lines.size(), 2);
    EXPECT_FALSE(ok.errors.contains("Stampel Pro")) << ok.errors.toStdString();
    EXPECT_FALSE(ok.errors.contains("Below file"));
    const QJsonObject first = parse(ok.lines[0]);
    const QStringList keys{"FileName",      "DisplayPath",   "DurationText",     "FileSizeText",
                           "InputFormat",   "FrameRateText", "VideoBitrateText", "AudioBitrateText",
                           "AudioChannels", "AspectRatio",   "AudioCodec",       "VideoCodec",
                           "Width",         "Height",        "Duration"};
    for (const QString &key : keys)
        EXPECT_TRUE(first.contains(key)) << key.toStdString();
    // With each key found above, an equal count means there is no extra field.
    EXPECT_EQ(first.size(), keys.size());
    // The fields keep their declared order on the line.
    qsizetype at = 0;
    for (const QString &key : keys) {
        // Searches the raw line, as QJsonObject sorts its keys. The quotes keep "Duration" from
        // matching "DurationText", and a key that stands before the previous one gives -1.
        const qsizetype next = ok.lines[0].indexOf('"' + key + '"', at);
        EXPECT_GT(next, at - 1) << key.toStdString();
        at = next;
    }
    EXPECT_EQ(first["FileName"].toString(), good);
    EXPECT_EQ(first["Width"].toInt(), 96);
    EXPECT_EQ(first["Height"].toInt(), 64);
    EXPECT_EQ(first["AudioChannels"].toInt(), 1);
    EXPECT_NEAR(first["AspectRatio"].toDouble(), 1.5, 1e-6);
    EXPECT_EQ(first["DurationText"].toString(), "00:00:01");
    // A missing key would read as 0, so -1 shows the field was written.
    EXPECT_EQ(parse(ok.lines[1])["AudioChannels"].toInt(), -1);
    EXPECT_EQ(parse(ok.lines[1])["VideoCodec"].toString(), "mpeg4");

    const CliRun mixed = runCli({"probe", good, broken, good});
    EXPECT_EQ(mixed.status, 1);
    ASSERT_EQ(mixed.lines.size(), 3);
    // Comparing whole objects also proves that a refused file's line carries no other fields.
    EXPECT_EQ(parse(mixed.lines[1]), (QJsonObject{{"FileName", broken}, {"error", "not recognised"}}));
    EXPECT_EQ(parse(mixed.lines[2]), (QJsonObject{{"FileName", good}, {"error", "duplicate"}}));
    EXPECT_TRUE(mixed.errors.contains("Stampel Pro does not recognizing file: 1\n\n" + broken + "\n"))
        << mixed.errors.toStdString();
    EXPECT_TRUE(mixed.errors.contains("Below file has been added to list, please don't repeat the adding.\n\n"
                                      + good + "\n"));
}

TEST(CliProbe, UsageErrors)
{
    // Wrong usage gives 2, apart from the 1 for files that were refused.
    EXPECT_EQ(runCli({}).status, 2);
    EXPECT_EQ(runCli({"probe"}).status, 2);
    EXPECT_EQ(runCli({"no-such-command"}).status, 2);
    const CliRun help = runCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.lines.join('\n').contains("probe FILE..."));
}
