// The update check end to end against a local HTTP server: the update file,
// the update window's downloads and their verification, the hand-over to the
// upgrade step (a fake here), and stampel-upgrade installing staged files.
#include "FakeUpdateServer.h"
#include "TestProcess.h"

#include "app/windows/MainWindow.h"
#include "app/widgets/MessageBoxes.h"
#include "app/windows/OptionsWindow.h"
#include "app/update/UpdateCheck.h"
#include "app/update/UpdateFile.h"
#include "app/update/UpdateWindow.h"
#include "upgrade/StagedUpdate.h"
#include "workspace/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkInterface>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>


using ui::update::parseUpdateFile;

namespace {

// Follows an update from the text a server sends to the files copied into an install folder. The
// first tests parse texts, addresses and paths directly. UpdateCheckTest then points the server
// setting at a FakeUpdateServer, lets an UpdateCheck download into a staging folder, and records
// the messages, links, quits and upgrade starts it causes. The upgrade is only a callback there;
// StagedInstall takes over from that point with a staging folder and manifest of its own. Checks
// run on the event loop, so a test must wait for finished() before it looks at the outcome.
const char *kNoNetwork = "Can not updating, please check your network connection!";
const char *kUnavailable = "Server is unavailable, please try again later!";
const char *kNoUpdates = "No updates available now!";
const char *kDownloadError = "Downloading error! Please try again later.";
const char *kFinished = "Downloading finished, the software will restart to complete update.";

// Gives the digest as 64 lower-case hex digits, the form written in the update file and the
// manifest, not as 32 raw bytes.
QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Makes repeatable bytes that differ by seed. i * 7 alone would repeat every 256 bytes, so i >> 8
// shifts each block by one: with seed 3, byte 0 is 3, byte 1 is 10 and byte 256 is 4. A block lost
// or moved therefore changes the contents.
QByteArray payload(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + (i >> 8));
    return data;
}

// Creates the parent folders, replaces what was there and returns the data, so a fixture can write
// a file and keep its contents in one statement. The file is closed on return, before another
// reader opens it.
QByteArray writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return data;
}

// A file that cannot be opened reads as empty. Tests that mean "not there" therefore ask
// QFile::exists instead.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// ------------------------------------------------------------ the update file

TEST(UpdateFile, ReadsMessageDownloadsAndFoldersAsWritten)
{
    // Upper case on purpose: the parser is expected to hand digests back in lower case, the way
    // sha() writes them.
    const QByteArray digest(64, 'A');
    const auto file =
        parseUpdateFile("5.3\nNew things.\nMore lines.\n<download>https://h.example/a/stampel " + digest
                        + "\nTARGET: \n"
                          "https://h.example/b/oldfilm.dat "
                        + digest
                        + "\nTARGET: \\data\\films\\\n"
                          "<end>\nignored\n");
    ASSERT_TRUE(file.readable && file.restValid) << file.error.toStdString();
    EXPECT_DOUBLE_EQ(file.newest, 5.3);
    // The message is everything between the version line and "<download>", line feeds included.
    EXPECT_EQ(file.message, QStringLiteral("New things.\nMore lines.\n"));
    ASSERT_EQ(file.downloads.size(), 2);
    EXPECT_EQ(file.downloads[0].relativePath(), QStringLiteral("stampel"));
    // The folder starts at the ninth character of its line; the eight before it are a label whose
    // wording is free, as "TARGET: ", "FOLDER: " and "12345678" all pass. Here "\data\films\"
    // loses its leading backslash and becomes "data/films/" in front of the file name.
    EXPECT_EQ(file.downloads[1].relativePath(), QStringLiteral("data/films/oldfilm.dat"));
    EXPECT_EQ(file.downloads[1].sha256Hex, QByteArray(64, 'a'));
    EXPECT_TRUE(file.link.isEmpty());

    // "<link>": the page runs to the message's last character, which stays.
    const auto linked = parseUpdateFile("6\nSee the news <link>https://stampel.example.org/news\n<download>");
    // With a link, an empty download section is still valid. Without one, "<download><end>" is
    // refused in the next test.
    ASSERT_TRUE(linked.restValid) << linked.error.toStdString();
    EXPECT_EQ(linked.link, QUrl(QStringLiteral("https://stampel.example.org/news")));
    EXPECT_EQ(linked.message, QStringLiteral("See the news \n"));

    // A message without "<download>" offers nothing; a long file is read whole.
    const auto plain = parseUpdateFile("7\n" + QByteArray(5000, 'x') + "\n");
    EXPECT_TRUE(plain.restValid);
    EXPECT_FALSE(plain.hasDownloadSection);
    const auto longMessage =
        parseUpdateFile("7\n" + QByteArray(5000, 'x') + "<download>https://h.example/f\n12345678\n");
    // A download line without a digest still parses and leaves the digest empty. It is turned down
    // later, when the file is to be downloaded.
    ASSERT_EQ(longMessage.downloads.size(), 1);
    EXPECT_TRUE(longMessage.downloads[0].sha256Hex.isEmpty());
}

TEST(UpdateFile, RefusesBadInput)
{
    const QByteArray digest = " " + QByteArray(64, 'b');
    // 5000 pairs of an address line and a folder line. The text stays below the size limit at
    // about half a megabyte, so it is the number of lines that gets it refused.
    QByteArray tenThousand = "9\nmany\n<download>";
    for (int i = 0; i < 5000; ++i)
        tenThousand += "https://h.example/f" + QByteArray::number(i) + digest + "\n12345678\n";
    // Two depths of refusal: readable is false when the size, the line endings or the version line
    // fail, and true when the version could be read but something after it is not acceptable.
    const struct {
        const char *what;
        QByteArray text;
        bool readable;
    } cases[] = {
        {"empty", "", false},
        {"no line feed", "5.3", false},
        {"empty first line", "\n5.3\n", false},
        {"CR LF endings", "5.3\r\nNew\r\n<download>https://h.example/f" + digest + "\r\n12345678\r\n", false},
        {"over 1 MB", "9\n" + QByteArray(ui::update::kMaxUpdateFileBytes, 'x'), false},
        {"<link> without address", "9\nSee <link>\n<download>", true},
        {"<link> to a non-web address", "9\nSee <link>file:///etc/passwd\n<download>", true},
        {"10,000 download lines", tenThousand, true},
        {"plain http address", "9\nm\n<download>http://h.example/f" + digest + "\n12345678\n", true},
        {"ftp address", "9\nm\n<download>ftp://h.example/f" + digest + "\n12345678\n", true},
        {"address without a file name", "9\nm\n<download>https://h.example/" + digest + "\n12345678\n", true},
        {"folder climbing out", "9\nm\n<download>https://h.example/f" + digest + "\n12345678..\\..\\bin\n",
         true},
        {"folder climbing inside",
         "9\nm\n<download>https://h.example/f" + digest + "\n12345678data/../../x\n", true},
        {"absolute folder", "9\nm\n<download>https://h.example/f" + digest + "\n12345678/usr/bin\n", true},
        {"absolute after the backslash",
         "9\nm\n<download>https://h.example/f" + digest + "\n12345678\\\\etc\n", true},
        {"folder line missing", "9\nm\n<download>https://h.example/f" + digest + "\n", true},
        {"digest not hex", "9\nm\n<download>https://h.example/f " + QByteArray(64, 'z') + "\n12345678\n",
         true},
        {"digest too short", "9\nm\n<download>https://h.example/f abc\n12345678\n", true},
        {"no download lines", "9\nm\n<download><end>\n", true},
        {"a file named twice",
         "9\nm\n<download>https://h.example/f" + digest + "\n12345678\nhttps://g.example/f" + digest
             + "\n12345678\n",
         true},
    };
    // A refusal is all or nothing: even where some entries were good, no download and no link may
    // be left for a caller to act on.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = parseUpdateFile(c.text);
        EXPECT_EQ(file.readable, c.readable);
        EXPECT_FALSE(file.restValid);
        EXPECT_TRUE(file.downloads.isEmpty());
        EXPECT_TRUE(file.link.isEmpty());
    }
}

TEST(UpdateFile, AddressesAndPathsAllowed)
{
    // https needs a host, and plain http is accepted for loopback alone. The whole host has to
    // match: "127.0.0.1.example.org" only begins like a loopback address.
    const struct {
        const char *url;
        bool allowed;
    } addresses[] = {
        {"https://stampel.example.org/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:9/x", true},
        {"http://stampel.example.org/x", false},
        {"http://127.0.0.1.example.org/x", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
    };
    for (const auto &a : addresses)
        EXPECT_EQ(ui::update::isAllowedAddress(QUrl(QString::fromLatin1(a.url))), a.allowed) << a.url;

    // A path must be relative, use forward slashes, and have no part that is empty, "." or "..".
    // "a//b" and "data/" fail on an empty part, "C:/x" on the drive.
    const struct {
        const char *path;
        bool confined;
    } paths[] = {
        {"stampel", true}, {"data/help/index.html", true},
        {"", false},       {"/etc/passwd", false},
        {"..", false},     {"data/../../x", false},
        {"a//b", false},   {"./a", false},
        {"a\\b", false},   {"C:/x", false},
        {"data/", false},
    };
    for (const auto &p : paths)
        EXPECT_EQ(upgrade::isConfinedPath(QString::fromLatin1(p.path)), p.confined) << p.path;

    // Versions are plain decimal numbers, so "5.10" equals 5.1 and is older than 5.2. Text that is
    // no such number gives 0, which is not newer than a running version.
    EXPECT_DOUBLE_EQ(ui::update::readVersion(QStringLiteral("5.10")), 5.1);
    EXPECT_DOUBLE_EQ(ui::update::readVersion(QStringLiteral("five")), 0);
    EXPECT_DOUBLE_EQ(ui::update::readVersion(QStringLiteral("5,3")), 0);
}

// ------------------------------------------------------ the check end to end

class UpdateCheckTest : public ::testing::Test {
protected:
    // Replaces everything the check would do outside itself: the message boxes, the upgrade start,
    // the quit and the opening of links only leave a record in the members.
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        workspace::setWorkFolder(m_work.path());
        // The address is looked up when a check runs, not when the UpdateCheck is made: later
        // tests overwrite this key and the same m_check then goes to the new address.
        workspace::Settings().writeString(QString::fromLatin1(ui::update::kServerKey), m_server.base());
        ui::setMessageBoxHook(
            [this](const QString &text, const QString &, QMessageBox::StandardButtons buttons) {
                m_shown << text;
                // m_answer has to be set before the box comes up, and it applies to boxes that
                // offer Ok. A box without that button is answered with Ok whatever m_answer says.
                return (buttons & QMessageBox::Ok) ? m_answer : QMessageBox::Ok;
            });
        m_parent.resize(200, 100);
        m_parent.show();
        m_check = new ui::UpdateCheck(&m_parent);
        m_check->setStagingFolder(m_work.filePath(QStringLiteral("staging")));
        // Kept below the 20 seconds that runCheck() waits, so a request that hangs ends as a
        // time-out of the check and not of the test.
        m_check->setTimeout(5000);
        // Returning true means that the upgrade step was started, which is what lets the check go
        // on to quit.
        m_check->setUpgradeStarter([this](const QString &staging) {
            m_upgradeStarted << staging;
            return true;
        });
        m_check->setQuit([this] { ++m_quits; });
        m_check->setLinkOpener([this](const QUrl &url) { m_links << url; });
    }
    void TearDown() override { ui::setMessageBoxHook({}); }

    // Without an argument this is the staging folder itself, with its trailing slash.
    QString staging(const QString &relative = {}) const
    {
        return m_work.filePath(QStringLiteral("staging/") + relative);
    }

    void serveUpdateFile(const QByteArray &text) { m_server.set(ui::update::kUpdateFilePath, {text}); }

    // Runs a check to its end.
    void runCheck(bool reportAll = true)
    {
        // The spy must exist before check() is called, because it only counts signals sent after
        // it was connected.
        QSignalSpy finished(m_check, &ui::UpdateCheck::finished);
        m_check->check(reportAll);
        ASSERT_TRUE(finished.wait(20000));
    }

    QTemporaryDir m_work;
    FakeUpdateServer m_server;
    QWidget m_parent;
    ui::UpdateCheck *m_check = nullptr;
    QStringList m_shown;
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    QStringList m_upgradeStarted;
    QList<QUrl> m_links;
    int m_quits = 0;
};

// Missing leaves the digest off the download line altogether, which has to end like a wrong one.
enum class Digest { Right, Wrong, Missing };
// CutShort announces the full length and sends less of it; Longer announces less than the body
// holds.
enum class Body { Complete, CutShort, Longer };
// The order matters: the value is the index into the test's list of version texts. The running
// version counts as 5.2, so 5.3 is newer and "5.x" is no number.
enum class Version { Newer, Equal, Older, NotANumber };

// Joins the fixture with the parameters, so each combination gets its own server, staging folder
// and records.
class UpdateMatrix : public UpdateCheckTest,
                     public ::testing::WithParamInterface<std::tuple<Digest, Body, Version>> {};

TEST_P(UpdateMatrix, OnlyAVerifiedCompleteNewerFileReachesTheUpgrade)
{
    const auto [digest, body, version] = GetParam();
    const QByteArray content = payload(300000, 3);

    // The file is 300000 bytes long. Cut short, 230000 of them are sent; in the longer case 299900
    // are announced and 100 more follow.
    FakeUpdateServer::Route file{content};
    if (body == Body::CutShort)
        file.sendOnly = content.size() - 70000;
    if (body == Body::Longer)
        file.announced = content.size() - 100;
    m_server.set("/files/stampel", file);

    const QByteArray versions[] = {"5.3", "5.2", "5.1", "5.x"};
    // The digest follows the address after one space. The wrong digest is a well-formed one of
    // other data, so it passes the parser and fails only against the downloaded bytes.
    QByteArray line = m_server.base().toLatin1() + "/files/stampel";
    if (digest == Digest::Right)
        line += " " + sha(content);
    if (digest == Digest::Wrong)
        line += " " + sha("something else");
    serveUpdateFile(versions[int(version)] + "\nStampel 5.3 is ready.\n<download>" + line
                    + "\nFOLDER: \\bin\n<end>\n");

    runCheck();

    // One of the 36 combinations goes through: right digest, complete body and newer version
    // together.
    const bool proceeds = digest == Digest::Right && body == Body::Complete && version == Version::Newer;
    if (version != Version::Newer) {
        EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoUpdates)});
        // The version is judged first. When it is not newer, the file is not even asked for,
        // whatever its digest or body would have been.
        EXPECT_FALSE(m_server.requested.contains("/files/stampel"));
    } else if (proceeds) {
        EXPECT_EQ(m_shown,
                  (QStringList{QStringLiteral("Stampel 5.3 is ready.\n"), QString::fromLatin1(kFinished)}));
        EXPECT_EQ(m_upgradeStarted, QStringList{m_check->stagingFolder()});
        EXPECT_EQ(m_quits, 1);
        EXPECT_EQ(readFile(staging(QStringLiteral("bin/stampel"))), content);
        // Read back with the upgrade step's own reader, which proves that what the check writes is
        // what the next program can use.
        QList<upgrade::StagedFile> staged;
        QString error;
        ASSERT_TRUE(upgrade::readManifest(staging(), &staged, &error)) << error.toStdString();
        ASSERT_EQ(staged.size(), 1);
        EXPECT_EQ(staged[0].relativePath, QStringLiteral("bin/stampel"));
        EXPECT_EQ(staged[0].sha256Hex, sha(content));
        // An update that went through also restarts the schedule, with the count at 0 and today as
        // the last day of use.
        EXPECT_EQ(workspace::Settings().daysOfUse(), 0);
        EXPECT_EQ(workspace::Settings().lastUseDate(), QDate::currentDate().toString(Qt::ISODate));
    } else {
        EXPECT_EQ(m_shown, (QStringList{QStringLiteral("Stampel 5.3 is ready.\n"),
                                        QString::fromLatin1(kDownloadError)}));
        // A failed download leaves neither the file nor a manifest in staging, so an upgrade
        // started later would find nothing to install.
        EXPECT_FALSE(QFile::exists(staging(QStringLiteral("bin/stampel"))));
        EXPECT_FALSE(QFile::exists(staging(QString::fromLatin1(upgrade::kManifestName))));
    }
    if (!proceeds) {
        EXPECT_TRUE(m_upgradeStarted.isEmpty());
        EXPECT_EQ(m_quits, 0);
    }
    EXPECT_FALSE(m_check->isRunning());
}

// 3 digests by 3 bodies by 4 versions give 36 tests.
INSTANTIATE_TEST_SUITE_P(AllCases, UpdateMatrix,
                         ::testing::Combine(::testing::Values(Digest::Right, Digest::Wrong, Digest::Missing),
                                            ::testing::Values(Body::Complete, Body::CutShort, Body::Longer),
                                            ::testing::Values(Version::Newer, Version::Equal, Version::Older,
                                                              Version::NotANumber)));

TEST_F(UpdateCheckTest, SeveralFilesCountInTheWindowAndAllAreStaged)
{
    const QByteArray a = payload(200000, 1), b = payload(1234, 9);
    m_server.set("/a/stampel", {a});
    m_server.set("/b/oldfilm.dat", {b});
    serveUpdateFile("6.0\nTwo files.\n<download>" + m_server.base().toLatin1() + "/a/stampel " + sha(a)
                    + "\n12345678\n" + m_server.base().toLatin1() + "/b/oldfilm.dat " + sha(b)
                    + "\n12345678\\data\n");
    QStringList counters;
    QString gaugeAtEnd;
    // Replaces the fixture's hook to look at the window while a box is up. The update message
    // comes before there is a window and adds no counter; the closing message finds it, so exactly
    // one "[2/2]" is collected.
    ui::setMessageBoxHook([&](const QString &text, const QString &, QMessageBox::StandardButtons) {
        m_shown << text;
        if (ui::UpdateWindow *w = m_check->window()) {
            counters << w->counterLabel->text();
            gaugeAtEnd = w->gauge->text();
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Update"));
            EXPECT_EQ(w->size(), QSize(436, 145));
            EXPECT_EQ(w->updatingLabel->text(), QStringLiteral("Updating ..."));
            EXPECT_TRUE(w->isVisible());
            EXPECT_FALSE(w->downloadNowButton->isVisible());
        }
        return QMessageBox::Ok;
    });
    runCheck();
    EXPECT_EQ(m_shown.last(), QString::fromLatin1(kFinished));
    EXPECT_EQ(counters, QStringList{QStringLiteral("[2/2]")});
    EXPECT_EQ(gaugeAtEnd, QStringLiteral("100 %"));
    // The first folder line holds nothing after its eight characters, so the file lands in the
    // staging folder itself; the second one puts its file under data.
    EXPECT_EQ(readFile(staging(QStringLiteral("stampel"))), a);
    EXPECT_EQ(readFile(staging(QStringLiteral("data/oldfilm.dat"))), b);
    EXPECT_EQ(m_upgradeStarted.size(), 1);
}

TEST_F(UpdateCheckTest, ServerMessagesAndRefusedFilesDownloadNothing)
{
    const QByteArray content = payload(1000, 5);
    // The file is really served, with a matching digest, so a case that does not fetch it was
    // stopped by the update file or by the user and not by a failing download.
    m_server.set("/f/stampel", {content});
    const QByteArray line = m_server.base().toLatin1() + "/f/stampel " + sha(content) + "\n";
    const struct {
        const char *what;
        QByteArray file;
        QMessageBox::StandardButton answer;
        // False stands for the automatic check, which keeps quiet about refused files and about
        // having no update. The offer of an update is still shown, as in the case where the user
        // cancels.
        bool reportAll;
        QStringList shown;
    } cases[] = {
        {"folder with ..",
         "6\nm\n<download>" + line + "12345678..\\..\\bin\n",
         QMessageBox::Ok,
         true,
         {QString::fromLatin1(kUnavailable)}},
        {"absolute folder",
         "6\nm\n<download>" + line + "12345678/usr/bin\n",
         QMessageBox::Ok,
         true,
         {QString::fromLatin1(kUnavailable)}},
        {"CR LF",
         "6\r\nm\r\n<download>" + line + "12345678\n",
         QMessageBox::Ok,
         true,
         {QString::fromLatin1(kUnavailable)}},
        {"no first line", "6", QMessageBox::Ok, true, {QString::fromLatin1(kUnavailable)}},
        {"no update, automatic", "5.2\nm\n<download>" + line + "12345678\n", QMessageBox::Ok, false, {}},
        {"refused, automatic", "6\nm\n<download>" + line + "12345678..\n", QMessageBox::Ok, false, {}},
        {"the user cancels",
         "6\nm\n<download>" + line + "12345678\n",
         QMessageBox::Cancel,
         false,
         {QStringLiteral("m\n")}},
        {"no <download>", "6\nJust news.\n", QMessageBox::Ok, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_shown.clear();
        // Cleared for each case, so that the comparison below sees the requests of this check
        // alone: the update file and nothing after it.
        m_server.requested.clear();
        m_answer = c.answer;
        serveUpdateFile(c.file);
        runCheck(c.reportAll);
        EXPECT_EQ(m_shown, c.shown);
        EXPECT_EQ(m_server.requested, QList<QByteArray>{ui::update::kUpdateFilePath});
        EXPECT_TRUE(m_upgradeStarted.isEmpty());
        EXPECT_FALSE(QFile::exists(staging(QStringLiteral("stampel"))));
    }

    // A message with "<link>" opens the page after OK and downloads nothing.
    m_shown.clear();
    m_answer = QMessageBox::Ok;
    serveUpdateFile("6\nRead this <link>https://stampel.example.org/news\n<download>" + line + "12345678\n");
    runCheck();
    EXPECT_EQ(m_shown, QStringList{QStringLiteral("Read this \n")});
    EXPECT_EQ(m_links, QList<QUrl>{QUrl(QStringLiteral("https://stampel.example.org/news"))});
    EXPECT_FALSE(m_server.requested.contains("/f/stampel"));
}

TEST_F(UpdateCheckTest, NetworkFailuresAreReportedOnlyWhenAsked)
{
    const struct {
        const char *what;
        // Filled in order: body, announced length, bytes to send, hold. An announced length of -2
        // sends none and -1 gives the true one. The second case announces two megabytes for a body
        // of four bytes, so the announced length is enough to refuse it.
        FakeUpdateServer::Route route;
        bool reportAll;
        QStringList shown;
    } cases[] = {
        {"no length announced", {"6\nm\n", -2}, true, {QString::fromLatin1(kNoNetwork)}},
        {"update file over 1 MB", {"6\nm\n", 2 * 1024 * 1024}, true, {QString::fromLatin1(kNoNetwork)}},
        {"cut short", {"6\nmessage\n", -1, 3}, true, {QString::fromLatin1(kNoNetwork)}},
        {"cut short, automatic", {"6\nmessage\n", -1, 3}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_shown.clear();
        m_server.set(ui::update::kUpdateFilePath, c.route);
        runCheck(c.reportAll);
        EXPECT_EQ(m_shown, c.shown);
    }
    // No server at all.
    workspace::Settings().writeString(QString::fromLatin1(ui::update::kServerKey),
                                      QStringLiteral("http://127.0.0.1:1"));
    // The setting now names a port where no server is expected, and the existing m_check picks it
    // up on its next run.
    m_shown.clear();
    runCheck();
    EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoNetwork)});
}

TEST_F(UpdateCheckTest, RedirectsOnlyToAllowedAddresses)
{
    // The target is on loopback, where plain http is allowed. "No updates" instead of the network
    // message shows that the second address was fetched and read.
    FakeUpdateServer::Route moved;
    moved.location = m_server.base().toLatin1() + "/moved/up.txt";
    m_server.set(ui::update::kUpdateFilePath, moved);
    m_server.set("/moved/up.txt", {"5.2\nnothing new\n"});
    runCheck();
    EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoUpdates)});
}

TEST_F(UpdateCheckTest, ARedirectToPlainHttpOffLoopbackIsNotFollowed)
{
    // To plain http on an address that is not loopback: not followed, though
    // the same server would answer there.
    QHostAddress outside;
    // Any IPv4 address of this machine other than loopback will do; the last one found is used.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            outside = a;
    if (outside.isNull())
        GTEST_SKIP() << "this machine has no IPv4 address other than loopback to be redirected to";
    FakeUpdateServer::Route moved;
    // Listens on all interfaces, so the forbidden address would answer. A failure to connect
    // therefore cannot be mistaken for the refusal to follow.
    FakeUpdateServer everywhere(QHostAddress::AnyIPv4);
    workspace::Settings().writeString(QString::fromLatin1(ui::update::kServerKey), everywhere.base());
    moved.location =
        QStringLiteral("http://%1:%2/moved/up.txt").arg(outside.toString()).arg(everywhere.port()).toLatin1();
    everywhere.set(ui::update::kUpdateFilePath, moved);
    everywhere.set("/moved/up.txt", {"5.2\nnothing new\n"});
    m_shown.clear();
    runCheck();
    EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoNetwork)});
    // The list of requests is the real proof: the second path was not asked for, even though the
    // message is the same as for a dead network.
    EXPECT_EQ(everywhere.requested, QList<QByteArray>{ui::update::kUpdateFilePath});
}

TEST_F(UpdateCheckTest, SilentServerTimesOutWhileTheWindowKeepsWorking)
{
    // Short, because this test waits the time-out through twice.
    m_check->setTimeout(400);
    // The server takes the request and holds the connection without an answer, so only the
    // time-out can end the check.
    m_server.set(ui::update::kUpdateFilePath, {"", -1, -1, true});

    // The check returns at once; events go on being handled while it waits.
    QSignalSpy finished(m_check, &ui::UpdateCheck::finished);
    m_check->check(true);
    EXPECT_TRUE(m_check->isRunning());
    int ticks = 0;
    QTimer tick;
    // The timer can only fire if the event loop is free. A check that blocked while waiting would
    // leave ticks at 0.
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoNetwork)});

    // A download that never answers: the update window stays usable and the
    // request times out.
    m_shown.clear();
    m_server.set("/f/stampel", {"", -1, -1, true});
    // Any well-formed digest will do, as no byte arrives that could be compared with it.
    serveUpdateFile("6\nm\n<download>" + m_server.base().toLatin1() + "/f/stampel " + QByteArray(64, 'a')
                    + "\n12345678\n");
    m_check->check(true);
    // Once the file has been asked for, the update window exists, so it can be taken and looked at
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requested.contains("/f/stampel"); }, 20000));
    // A guarded pointer, because the window may be deleted when the check ends; it then turns null
    // instead of dangling.
    QPointer<ui::UpdateWindow> window = m_check->window();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->cancelButton->isEnabled());
    EXPECT_EQ(window->gauge->text(), QStringLiteral("0 %"));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(m_shown, (QStringList{QStringLiteral("m\n"), QString::fromLatin1(kNoNetwork)}));
    EXPECT_TRUE(m_upgradeStarted.isEmpty());

    // Cancel while it waits closes the window without a question (nothing
    // arrived yet) and starts nothing.
    m_shown.clear();
    // A minute, so that the end seen below comes from the Cancel button and not from the time-out.
    m_check->setTimeout(60000);
    // Without this the wait below would be met at once by the request from the round before,
    // possibly before the new window is there.
    m_server.requested.clear();
    m_check->check(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requested.contains("/f/stampel"); }, 20000));
    window = m_check->window();
    ASSERT_FALSE(window.isNull());
    // Taken before the click, since the check may end inside it. Waiting for the count to rise
    // notices that, while finished.wait() only sees signals sent after it was called.
    const qsizetype ended = finished.count();
    QTest::mouseClick(window->cancelButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > ended; }, 5000));
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(m_shown, QStringList{QStringLiteral("m\n")});
    EXPECT_TRUE(m_upgradeStarted.isEmpty());
    EXPECT_FALSE(m_check->isRunning());
}

TEST_F(UpdateCheckTest, CancelPartWayAsksFirstAndKeepsWhatArrived)
{
    const QByteArray content = payload(100000, 2);
    // 40000 of 100000 bytes are sent and then the connection is held, which leaves the gauge at 40
    // % for as long as the test needs.
    FakeUpdateServer::Route stalls{content};
    stalls.sendOnly = 40000;
    stalls.hold = true;
    m_server.set("/f/stampel", stalls);
    serveUpdateFile("6\nm\n<download>" + m_server.base().toLatin1() + "/f/stampel " + sha(content)
                    + "\n12345678\n");
    QSignalSpy finished(m_check, &ui::UpdateCheck::finished);
    m_check->check(true);
    // The gauge is the sign that a part has arrived; a Cancel before that would close the window
    // without asking.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_check->window() && m_check->window()->gauge->text() == QStringLiteral("40 %"); },
        20000));
    QPointer<ui::UpdateWindow> window = m_check->window();

    // The question, answered Cancel: the download goes on.
    m_answer = QMessageBox::Cancel;
    QTest::mouseClick(window->cancelButton, Qt::LeftButton);
    // The hook answers within the click, so the question is already recorded when the click
    // returns, with no wait in between.
    EXPECT_EQ(m_shown.last(), QStringLiteral("In updating process, are you sure to exit?"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m_check->isRunning());

    // Answered OK: the window closes, the part stays, nothing starts.
    m_answer = QMessageBox::Ok;
    QTest::mouseClick(window->cancelButton, Qt::LeftButton);
    // The second click may already have ended the check, so the count is looked at first; a plain
    // wait would then run into its limit.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    // Unlike a file that failed its check, the part received before a cancel stays in the staging
    // folder, 40000 bytes long.
    EXPECT_EQ(readFile(staging(QStringLiteral("stampel"))), content.left(40000));
    EXPECT_TRUE(m_upgradeStarted.isEmpty());
    // The update message and the question twice, once for each click.
    EXPECT_EQ(m_shown.size(), 3);
}

TEST_F(UpdateCheckTest, FailedUpgradeStartKeepsTheProgramRunning)
{
    const QByteArray content = payload(1000, 5);
    m_server.set("/f/stampel", {content});
    serveUpdateFile("6\nm\n<download>" + m_server.base().toLatin1() + "/f/stampel " + sha(content)
                    + "\n12345678\n");
    // False means that the upgrade step did not start. The download itself was good, so the
    // finished message still comes first, then the failure, and the program must not quit.
    m_check->setUpgradeStarter([](const QString &) { return false; });
    runCheck();
    EXPECT_EQ(m_shown,
              (QStringList{QStringLiteral("m\n"), QString::fromLatin1(kFinished),
                           QStringLiteral("Restart failed, please close other programs and try again.")}));
    EXPECT_EQ(m_quits, 0);
}

// ------------------------------------------------- the main window's commands

TEST_F(UpdateCheckTest, CheckUpdateAndCheckNowReportNoUpdate)
{
    serveUpdateFile("5.2\nnothing new\n");
    MainWindow form;
    ASSERT_TRUE(form.created());
    EXPECT_TRUE(form.m_checkUpdateAction->isEnabled());
    // The window has an UpdateCheck of its own, apart from m_check. It reads the same server
    // setting, and its boxes reach the fixture's hook as well.
    QSignalSpy finished(&form.updateCheck(), &ui::UpdateCheck::finished);

    form.m_checkUpdateAction->trigger();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoUpdates)});

    m_shown.clear();
    OptionsWindow *options = form.optionsWindow();
    options->show();
    ASSERT_TRUE(options->Button_now->isEnabled());
    QTest::mouseClick(options->Button_now, Qt::LeftButton);
    // The button is disabled within the click and comes back when the check has finished, so a
    // second check cannot be started from it meanwhile.
    EXPECT_FALSE(options->Button_now->isEnabled()); // while the check runs
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(m_shown, QStringList{QString::fromLatin1(kNoUpdates)});
    EXPECT_TRUE(options->Button_now->isEnabled());
    options->hide();
}

TEST_F(UpdateCheckTest, AutomaticCheckAtFirstShowingIsSilentUnlessAnUpdateExists)
{
    const struct {
        const char *what;
        QByteArray file; // empty: no server answers
        QStringList shown;
    } cases[] = {
        {"no update", "5.2\nnothing new\n", {}},
        {"no server", {}, {}},
        {"refused file", "6\nm\n<download>https://h.example/f\n12345678..\n", {}},
        {"an update",
         "6\nStampel 6 is out.\n<download>https://h.example/f\n12345678\n",
         {QStringLiteral("Stampel 6 is out.\n"), QString::fromLatin1(kDownloadError)}},
    };
    // Each case needs a new window, because the automatic check belongs to a window's first
    // showing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_shown.clear();
        const workspace::Settings settings;
        settings.setCheckForUpdates(true);
        settings.setUpdateInterval(0); // every day of use
        // Yesterday as the last day of use makes today a new one, so a check is due. It is set
        // again for each case, since the check before has recorded today.
        settings.setLastUseDate(QDate::currentDate().addDays(-1).toString(Qt::ISODate));
        settings.writeString(QString::fromLatin1(ui::update::kServerKey),
                             c.file.isEmpty() ? QStringLiteral("http://127.0.0.1:1") : m_server.base());
        if (!c.file.isEmpty())
            serveUpdateFile(c.file);
        MainWindow form;
        ASSERT_TRUE(form.created());
        // Must come before show(), which starts the check; a staging folder set later could miss
        // the download.
        form.updateCheck().setStagingFolder(staging());
        QSignalSpy finished(&form.updateCheck(), &ui::UpdateCheck::finished);
        form.show();
        // The check may already have ended while the window was being shown, so the count is tried
        // before waiting.
        ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
        // In the last case the offered file has no digest, so it ends in the download error after
        // the user has agreed to the update.
        EXPECT_EQ(m_shown, c.shown);
    }
}

// ------------------------------------------------------------ the upgrade step

class StagedInstall : public ::testing::Test {
protected:
    // Builds the state a finished download leaves: an old program installed, a new one staged next
    // to a data file that the install folder does not have yet, and a manifest with the digest of
    // each staged file.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_staging = m_dir.filePath(QStringLiteral("staging/"));
        m_install = m_dir.filePath(QStringLiteral("install/"));
        QDir().mkpath(m_install);
        m_old = writeFile(m_install + QStringLiteral("stampel"), "old program");
        m_new = writeFile(m_staging + QStringLiteral("stampel"), payload(5000, 1));
        m_data = writeFile(m_staging + QStringLiteral("data/help/index.html"), "<html>new</html>");
        ASSERT_TRUE(
            upgrade::writeManifest(m_staging, {{QStringLiteral("stampel"), sha(m_new)},
                                               {QStringLiteral("data/help/index.html"), sha(m_data)}}));
    }

    // Runs the real upgrade program and returns its exit code: 0 when the files were installed, 4
    // when the install folder could not be written. It is told to wait for no process and not to
    // restart the program, and the offscreen platform lets it run without a display.
    int runUpgrade()
    {
        QProcess p;
        p.start(QStringLiteral(STAMPEL_UPGRADE_PROGRAM),
                {QStringLiteral("--staging"), m_staging, QStringLiteral("--install"), m_install,
                 QStringLiteral("--wait-pid"), QStringLiteral("0"), QStringLiteral("--no-restart"),
                 QStringLiteral("-platform"), QStringLiteral("offscreen")});
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    }

    QTemporaryDir m_dir;
    QString m_staging, m_install;
    QByteArray m_old, m_new, m_data;
};

TEST_F(StagedInstall, UpgradeProgramCopiesVerifiedFilesIntoAWritableFolder)
{
    EXPECT_EQ(runUpgrade(), 0);
    EXPECT_EQ(readFile(m_install + QStringLiteral("stampel")), m_new);
    // The folders data/help did not exist in the install folder, so the upgrade has to create
    // them.
    EXPECT_EQ(readFile(m_install + QStringLiteral("data/help/index.html")), m_data);
}

TEST_F(StagedInstall, NothingIsCopiedFromATamperedOrBadStaging)
{
    const struct {
        const char *what;
        QByteArray manifest; // empty: keep it, change a staged file instead
    } cases[] = {
        {"file changed after the download", {}},
        {"path climbing out", sha("x") + " ../escape\n"},
        {"absolute path", sha("x") + " /tmp/escape\n"},
        {"digest not hex", "xyz stampel\n"},
    };
    // The first case alters the data file and keeps the manifest. Each later case replaces the
    // whole manifest, so that file is no longer listed and only the bad line can cause the
    // refusal.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.manifest.isEmpty())
            writeFile(m_staging + QStringLiteral("data/help/index.html"), "<html>evil</html>");
        else
            writeFile(m_staging + QString::fromLatin1(upgrade::kManifestName), c.manifest);
        QString message;
        EXPECT_EQ(upgrade::installStaged(m_staging, m_install, &message), upgrade::InstallResult::BadStaging);
        EXPECT_FALSE(message.isEmpty());
        // In the first case the program is listed before the changed file and its own digest is
        // right, yet it is not copied. Verification of the whole list has to come before the first
        // copy.
        EXPECT_EQ(readFile(m_install + QStringLiteral("stampel")), m_old);
        EXPECT_FALSE(QFile::exists(m_install + QStringLiteral("data")));
        // This is where "../escape" would end up, one level above the install folder.
        EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("escape"))));
    }
}

TEST_F(StagedInstall, UnwritableInstallFolderTellsWhereTheFilesAre)
{
    // A target that cannot be made (a file where its folder should be):
    // nothing at all is copied.
    writeFile(m_install + QStringLiteral("data"), "a file in the way");
    QString message;
    // The program file itself could have been replaced. That it stays old shows that the targets
    // are tried before anything is copied, so an install is not left half new.
    EXPECT_EQ(upgrade::installStaged(m_staging, m_install, &message), upgrade::InstallResult::NotWritable);
    // The staged files remain usable, so the message has to name their folder, in the notation of
    // the platform.
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(QDir::cleanPath(m_staging))));
    EXPECT_TRUE(message.contains(QStringLiteral("package manager")));
    EXPECT_EQ(runUpgrade(), 4);
    EXPECT_EQ(readFile(m_install + QStringLiteral("stampel")), m_old);
}

TEST_F(StagedInstall, AFolderTheUserMayNotWriteToTellsWhereTheFilesAre)
{
    // Root may write anywhere: as root the test runs again as "nobody".
    if (testsupport::runningAsRoot()) {
        QString why;
        const bool passed = testsupport::runTestAsNobody(
            QStringLiteral("StagedInstall.AFolderTheUserMayNotWriteToTellsWhereTheFilesAre"), &why);
        // Having no way to change the user skips the test; any other reason is a real failure and
        // is reported below.
        if (!passed && why == QLatin1String("unavailable"))
            GTEST_SKIP() << "running as root, and this test cannot be run again as the user nobody "
                            "(no such user, or no setpriv): a folder root may not write to cannot be made";
        EXPECT_TRUE(passed) << "the run as nobody: " << why.toStdString();
        // The assertions that follow have already run in the other process. Here, as root, the
        // folder would still be writable and they would fail.
        return;
    }
    // The owner may read and enter the folder but not create files in it.
    QFile::setPermissions(m_install, QFile::ReadOwner | QFile::ExeOwner);
    QString message;
    EXPECT_EQ(upgrade::installStaged(m_staging, m_install, &message), upgrade::InstallResult::NotWritable);
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(QDir::cleanPath(m_staging))));
    EXPECT_EQ(runUpgrade(), 4);
    // The right to write is given back once the upgrade has run, so the temporary folder can be
    // removed at the end.
    QFile::setPermissions(m_install, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(m_install + QStringLiteral("stampel")), m_old);
    EXPECT_FALSE(QFile::exists(m_install + QStringLiteral("data")));
}
