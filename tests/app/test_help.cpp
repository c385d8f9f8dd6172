// The help page that Help > Help Content opens: beside the program in the
// build tree and under share/ once installed, every picture it shows is
// there and readable, and every link into the page or beside it leads
// somewhere. The pictures are the screenshots of docs/, copied at build time,
// so a copy that fell behind its original is a fault too.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList captures(const QString &text, const QString &pattern)
{
    QStringList found;
    auto it = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(1);
    return found;
}

// Checks the help folder `folder` (holding index.html); returns the pictures
// the page shows, as paths relative to the folder.
QStringList expectCompleteHelp(const QString &folder)
{
    SCOPED_TRACE(folder.toStdString());
    const QString page = QString::fromUtf8(readAll(folder + "/index.html"));
    EXPECT_FALSE(page.isEmpty()) << "no help page";

    const QStringList pictures = captures(page, R"re(<img\b[^>]*\bsrc="([^"]*)")re");
    EXPECT_GE(pictures.size(), 1) << "the page shows no picture";
    for (const QString &src : pictures) {
        SCOPED_TRACE(src.toStdString());
        EXPECT_FALSE(src.contains(':') || src.startsWith('/')) << "pictures are shipped beside the page";
        const QImage picture(folder + '/' + src);
        EXPECT_FALSE(picture.isNull()) << "missing or unreadable";
        EXPECT_GE(picture.width(), 100);
    }

    const QStringList ids = captures(page, R"re(\bid="([^"]*)")re");
    const QSet<QString> idSet(ids.begin(), ids.end());
    EXPECT_EQ(idSet.size(), ids.size()) << "an id is used twice";
    for (const QString &href : captures(page, R"re(<a\b[^>]*\bhref="([^"]*)")re")) {
        SCOPED_TRACE(href.toStdString());
        if (href.startsWith('#')) {
            EXPECT_TRUE(idSet.contains(href.mid(1))) << "no section with that id";
        } else if (!href.contains(':')) {
            EXPECT_TRUE(QFileInfo::exists(folder + '/' + href.section('#', 0, 0))) << "no such file";
        }
    }
    return pictures;
}

} // namespace

TEST(HelpPage, BesideTheProgramEveryPictureAndLinkResolvesAndThePicturesAreTheCurrentScreenshots)
{
    const QString folder = qEnvironmentVariable("STAMPEL_BIN_DIR") + "/data/help";
    const QString docs = qEnvironmentVariable("STAMPEL_SOURCE_DIR") + "/docs";
    const QStringList pictures = expectCompleteHelp(folder);
    for (const QString &src : pictures) {
        SCOPED_TRACE(src.toStdString());
        const QString original = docs + '/' + QFileInfo(src).fileName();
        if (QFileInfo::exists(original)) {
            EXPECT_TRUE(readAll(folder + '/' + src) == readAll(original)) << "the copy differs from docs/";
        }
    }
}

TEST(HelpPage, OnceInstalledEveryPictureAndLinkResolves)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(STAMPEL_CMAKE_COMMAND),
                  {"-DCMAKE_INSTALL_COMPONENT=help", "-DCMAKE_INSTALL_PREFIX=" + prefix.path(), "-P",
                   QStringLiteral(STAMPEL_BUILD_DIR) + "/cmake_install.cmake"});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    expectCompleteHelp(prefix.path() + "/share/stampel/data/help");
}
