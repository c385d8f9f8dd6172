// The one rule for a taken output name, as the option builder (the planned
// name) and the encoder's namer (the next name during a run) both apply it.
#include "output/OutputName.h"

#include "media/ExclusiveOutput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

using namespace output;

namespace {

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

struct Taker {
    const char *what;
    // Takes `name` in `dir` (on disk, or by adding it to `reserved`).
    std::function<bool(const QTemporaryDir &dir, const QString &name, QSet<QString> &reserved)> take;
};

const Taker kTakers[] = {
    {"a name given to an earlier video of the run",
     [](const QTemporaryDir &, const QString &name, QSet<QString> &reserved) {
         reserved.insert(name);
         return true;
     }},
    {"a file", [](const QTemporaryDir &, const QString &name, QSet<QString> &) { return touch(name); }},
    {"a link to a file",
     [](const QTemporaryDir &dir, const QString &name, QSet<QString> &) {
         return touch(dir.filePath("target")) && QFile::link(dir.filePath("target"), name);
     }},
    {"a dangling link", [](const QTemporaryDir &dir, const QString &name,
                           QSet<QString> &) { return QFile::link(dir.filePath("nowhere"), name); }},
    {"a working file", [](const QTemporaryDir &, const QString &name,
                          QSet<QString> &) { return touch(media::partialOutputPath(name)); }},
    {"a linked working file",
     [](const QTemporaryDir &dir, const QString &name, QSet<QString> &) {
         return QFile::link(dir.filePath("nowhere"), media::partialOutputPath(name));
     }},
};

} // namespace

TEST(OutputName, WorkingFilesAreHiddenBesideTheOutput)
{
    // The rule's "working file" is the encoder's: a hidden name in the same
    // folder. Checked here so that a change of that name is seen.
    EXPECT_EQ(media::partialOutputPath(QStringLiteral("/o/clip_(new).mp4")),
              QStringLiteral("/o/.clip_(new).mp4.stampel-partial"));
}

TEST(OutputName, OneRuleForThePlannedAndTheNextName)
{
    for (const Taker &t : kTakers) {
        SCOPED_TRACE(t.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString base = dir.filePath(QStringLiteral("clip"));
        const QString first = base + QStringLiteral("_(new).mp4");
        QSet<QString> reserved;
        EXPECT_FALSE(outputNameTaken(first, reserved));
        EXPECT_EQ(freeOutputName(base, QStringLiteral(".mp4"), reserved), first);

        ASSERT_TRUE(t.take(dir, base + QStringLiteral("_(new_1).mp4"), reserved));
        ASSERT_TRUE(t.take(dir, first, reserved));
        EXPECT_TRUE(outputNameTaken(first, reserved));
        // The builder's planned name and the namer's next one skip the same names.
        EXPECT_EQ(freeOutputName(base, QStringLiteral(".mp4"), reserved),
                  base + QStringLiteral("_(new_2).mp4"));
        EXPECT_EQ(nextFreeOutputName(first, reserved), base + QStringLiteral("_(new_2).mp4"));
        // Another extension is another name.
        EXPECT_FALSE(outputNameTaken(base + QStringLiteral("_(new).mkv"), reserved));
    }
}
