// What ships with the program: its read-only files (the completion sound
// that the sound setting names by default, the old-film overlay, the help,
// the picture gallery) lie where the program looks for them: beside it in
// the build tree, under PREFIX/share/stampel once installed (cmake --install
// of this build tree into a temporary prefix).
#include "workspace/Settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace workspace;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

uint32_t le32(const QByteArray &b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
           | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t le16(const QByteArray &b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// A short, audible PCM WAV that the player's WAV reader takes: RIFF/WAVE,
// 16-bit PCM, a data chunk that the file holds whole, 0.3 to 3 seconds, and
// not silence.
void expectChime(const QString &path)
{
    SCOPED_TRACE(path.toStdString());
    const QByteArray wav = readAll(path);
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(le32(wav, 4), uint32_t(wav.size() - 8));
    ASSERT_EQ(wav.mid(12, 4), "fmt ");
    EXPECT_EQ(le16(wav, 20), 1); // PCM
    const int channels = le16(wav, 22), rate = int(le32(wav, 24)), bits = le16(wav, 34);
    EXPECT_TRUE(channels == 1 || channels == 2);
    EXPECT_EQ(bits, 16);
    ASSERT_EQ(wav.mid(36, 4), "data");
    const uint32_t dataBytes = le32(wav, 40);
    ASSERT_EQ(qsizetype(dataBytes), wav.size() - 44);
    const double seconds = double(dataBytes) / (rate * channels * 2);
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 3.0);
    int peak = 0;
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(le16(wav, int(i))))));
    EXPECT_GT(peak, 3000);
}

} // namespace

TEST(ShippedFiles, CompletionSoundLiesBesideTheProgramInTheBuildTree)
{
    const QString bin = qEnvironmentVariable("STAMPEL_BIN_DIR");
    EXPECT_EQ(QDir(dataFolderFor(bin)), QDir(bin));
    expectChime(defaultSoundFile(dataFolderFor(bin)));
}

TEST(ShippedFiles, CompletionSoundIsInstalledBesideTheProgram)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(STAMPEL_CMAKE_COMMAND),
                  {"--install", QStringLiteral(STAMPEL_BUILD_DIR), "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    // The programs in PREFIX/bin find their files in PREFIX/share/stampel:
    // the sound setting's default names the chime there.
    const QString bin = prefix.path() + "/bin";
    ASSERT_TRUE(QFile::exists(bin + "/stampel-cli"));
    const QString data = dataFolderFor(bin);
    EXPECT_EQ(QDir(data), QDir(prefix.path() + "/share/stampel"));
    const QString sound = defaultSoundFile(data);
    expectChime(sound);
    EXPECT_EQ(readAll(sound), readAll(defaultSoundFile(qEnvironmentVariable("STAMPEL_BIN_DIR"))));
    const QString built = qEnvironmentVariable("STAMPEL_BIN_DIR") + "/";
    QStringList files{QStringLiteral("data/oldfilm.dat")};
    if (STAMPEL_WITH_HELP)
        files << QStringLiteral("data/help/index.html");
    for (const QString &file : files) {
        EXPECT_FALSE(readAll(data + file).isEmpty()) << file.toStdString();
        EXPECT_EQ(readAll(data + file), readAll(built + file)) << file.toStdString();
    }
    EXPECT_FALSE(QDir(data + "Example").entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
