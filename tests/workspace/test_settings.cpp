// Setup.ini access, the working folder and the conversion preferences.
#include "workspace/Preferences.h"
#include "workspace/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace workspace;

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A working folder with both output folders, as a first run leaves it.
        m_work = m_dir.path() + "/work/";
        QDir().mkpath(m_work + "OutputVideo");
        QDir().mkpath(m_work + "OutputPicture");
        setWorkFolder(m_work);
        m_ini = m_work + "Setup.ini";
    }
    QTemporaryDir m_dir;
    QString m_work;
    QString m_ini;
};

// Every typed key against the file's state.
void expectDefaults(const Settings &s, const QString &work)
{
    EXPECT_EQ(s.snapshotFormat(), "JPEG");
    EXPECT_EQ(s.snapshotFolder(), work + "OutputPicture/");
    EXPECT_TRUE(s.snapshotTips());
    EXPECT_EQ(s.outputDir(), work + "OutputVideo/");
    EXPECT_EQ(s.soundFile(), ApplicationFolder() + "Complete.wav");
    EXPECT_TRUE(s.sound());
    EXPECT_EQ(s.threadMode(), 3);
    EXPECT_TRUE(s.checkForUpdates());
    EXPECT_EQ(s.updateInterval(), 1);
    EXPECT_EQ(s.lastUseDate(), "2010-02-02");
    EXPECT_EQ(s.daysOfUse(), 0);
    EXPECT_EQ(s.logo(), "");
    EXPECT_EQ(s.scrollTip(), "0");
}

} // namespace

TEST_F(SettingsTest, MissingEmptyOrGarbledFilesGiveEveryDefault)
{
    const Settings settings;
    EXPECT_EQ(settings.iniPath(), m_ini);
    {
        SCOPED_TRACE("missing");
        expectDefaults(settings, m_work);
    }
    const QByteArray garbled[] = {
        "",
        QByteArray("\x00\xff\xfe[Setup\x01=\x02\n\x89PNG", 13),
        "Snap=BMP\nSound=0\n",               // keys outside any section
        "[Other]\nSnap=BMP\nThreadMode=5\n", // keys of another section
        "[Setup]\nThreadMode=abc\nSound=yes\nDate_count=\nAutoupdata=7\nSnapTips=1.5\n",
        "[Setup]\nThreadMode=9\n", // out of range
        QByteArray(2 << 20, '['),  // far too large to be ours
    };
    for (const QByteArray &bytes : garbled) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        writeAll(m_ini, bytes);
        expectDefaults(settings, m_work);
    }
    // A folder where the file should be: unreadable, still defaults.
    QFile::remove(m_ini);
    QDir().mkpath(m_ini);
    expectDefaults(settings, m_work);
    EXPECT_FALSE(settings.setSnapshotFormat("BMP")) << "a failed write is reported, not fatal";
}

TEST_F(SettingsTest, WritesAreReadBackAndOutsideEditsAreSeenAtOnce)
{
    const Settings settings;
    ASSERT_TRUE(settings.setSnapshotFormat("BMP"));
    ASSERT_TRUE(settings.setSnapshotFolder("/tmp/snaps/"));
    ASSERT_TRUE(settings.setSnapshotTips(false));
    ASSERT_TRUE(settings.setOutputDir("/tmp/out/"));
    ASSERT_TRUE(settings.setSoundFile("/tmp/ding.wav"));
    ASSERT_TRUE(settings.setSound(false));
    ASSERT_TRUE(settings.setThreadMode(0));
    ASSERT_TRUE(settings.setCheckForUpdates(false));
    ASSERT_TRUE(settings.setUpdateInterval(2));
    ASSERT_TRUE(settings.setLastUseDate("2026-12-15"));
    ASSERT_TRUE(settings.setDaysOfUse(6));
    ASSERT_TRUE(settings.setLogo("/tmp/logo, with comma.png"));
    ASSERT_TRUE(settings.setScrollTip("1"));

    const Settings again; // nothing is cached in the object either
    EXPECT_EQ(again.snapshotFormat(), "BMP");
    EXPECT_EQ(again.snapshotFolder(), "/tmp/snaps/");
    EXPECT_FALSE(again.snapshotTips());
    EXPECT_EQ(again.outputDir(), "/tmp/out/");
    EXPECT_EQ(again.soundFile(), "/tmp/ding.wav");
    EXPECT_FALSE(again.sound());
    EXPECT_EQ(again.threadMode(), 0);
    EXPECT_FALSE(again.checkForUpdates());
    EXPECT_EQ(again.updateInterval(), 2);
    EXPECT_EQ(again.lastUseDate(), "2026-12-15");
    EXPECT_EQ(again.daysOfUse(), 6);
    EXPECT_EQ(again.logo(), "/tmp/logo, with comma.png");
    EXPECT_EQ(again.scrollTip(), "1");

    const QString text = readAll(m_ini);
    EXPECT_TRUE(text.startsWith("[Setup]\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nSound=0\r\n")) << "booleans are 1/0";
    EXPECT_TRUE(text.contains("\r\nSnapTips=0\r\n"));
    EXPECT_EQ(text.count("Snap="), 1) << "a key is replaced, not repeated";

    // Someone edits the file by hand (other case, blanks, Unix line ends).
    writeAll(m_ini, "; edited\n[other]\nThreadMode=1\n\n[setup]\n  threadmode = 5 \nSnap=JPEG\nSound=1\n");
    EXPECT_EQ(settings.threadMode(), 5);
    EXPECT_EQ(settings.snapshotFormat(), "JPEG");
    EXPECT_TRUE(settings.sound());
    // Writing keeps what it does not own.
    ASSERT_TRUE(settings.setDaysOfUse(2));
    const QString edited = readAll(m_ini);
    EXPECT_TRUE(edited.contains("; edited")) << edited.toStdString();
    EXPECT_TRUE(edited.contains("[other]\r\nThreadMode=1"));
    EXPECT_EQ(settings.daysOfUse(), 2);
    EXPECT_EQ(settings.threadMode(), 5);
    EXPECT_EQ(Settings(m_ini).readInteger("ThreadMode", -1), 5);

    // A value with a line break cannot smuggle in a key of its own.
    ASSERT_TRUE(settings.setLogo("/tmp/odd\nThreadMode=0.png"));
    EXPECT_EQ(settings.threadMode(), 5);
    EXPECT_EQ(settings.logo(), "/tmp/odd ThreadMode=0.png");
}

TEST_F(SettingsTest, SnapReadsAnyOtherValueAsBmp)
{
    const Settings settings;
    for (const char *stored : {"BMP", "jpeg", "PNG", ""}) {
        settings.writeString("Snap", stored);
        EXPECT_EQ(settings.snapshotFormat(), "BMP") << stored;
    }
}

// The user's home and XDG folders of this test, restored afterwards.
class UserFolders {
public:
    explicit UserFolders(const QString &home)
    {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            m_saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        QDir().mkpath(home + "/config"); // no user-dirs.dirs: Videos and Pictures below home
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit());
    }
    ~UserFolders()
    {
        for (const Saved &s : m_saved)
            s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> m_saved;
};

// A folder default whose folder below the working folder is gone points at
// the user's XDG folder (made when missing), never into the installation,
// which the user cannot write.
TEST_F(SettingsTest, FolderDefaultsFallBackToTheUsersVideosAndPictures)
{
    const UserFolders user(m_dir.path() + "/home");
    const QString home = m_dir.path() + "/home/";
    const Settings settings;
    QDir(m_work + "OutputVideo").removeRecursively();
    EXPECT_EQ(settings.outputDir(), home + "Videos/");
    EXPECT_TRUE(QFileInfo(home + "Videos").isDir());
    EXPECT_EQ(settings.snapshotFolder(), m_work + "OutputPicture/");
    QDir(m_work + "OutputPicture").removeRecursively();
    EXPECT_EQ(settings.snapshotFolder(), home + "Pictures/");
    EXPECT_TRUE(QFileInfo(home + "Pictures").isDir());
    for (const QString &folder : {settings.outputDir(), settings.snapshotFolder()})
        EXPECT_FALSE(folder.startsWith(ApplicationFolder())) << folder.toStdString();
}

TEST(WorkFolder, CreatedOnceWithItsOutputFoldersElseTheDataFolder)
{
    QTemporaryDir dir;
    const QString docs = dir.path() + "/Documents";
    const QString data = dir.path() + "/data";
    const QString app = dir.path() + "/app/";
    const QString work = resolveWorkFolder(docs, data, app);
    EXPECT_EQ(work, docs + "/Quarrendel/Stampel/");
    EXPECT_TRUE(QDir(work + "OutputVideo").exists());
    EXPECT_TRUE(QDir(work + "OutputPicture").exists());

    // An existing working folder is used as it is, not repaired.
    QDir(work + "OutputVideo").removeRecursively();
    EXPECT_EQ(resolveWorkFolder(docs, data, app), work);
    EXPECT_FALSE(QDir(work + "OutputVideo").exists());

    // No Documents folder, or one where nothing can be created: the user's
    // data folder (without output folders; their defaults are the user's own).
    const QString inData = data + "/Quarrendel/Stampel/";
    EXPECT_EQ(resolveWorkFolder(QString(), data, app), inData);
    EXPECT_TRUE(QFileInfo(inData).isDir());
    EXPECT_FALSE(QDir(inData + "OutputVideo").exists());
    writeAll(dir.path() + "/plain-file", "x");
    EXPECT_EQ(resolveWorkFolder(dir.path() + "/plain-file", data, app), inData);
    // Neither can hold it: the application folder is the last resort.
    EXPECT_EQ(resolveWorkFolder(QString(), QString(), app), app);
    EXPECT_EQ(resolveWorkFolder(dir.path() + "/plain-file", dir.path() + "/plain-file", dir.path() + "/app"),
              app);
}

// A write that fails (here: the settings file would lie below a plain file)
// is reported with the key, the file and the reason, by default on standard
// error, and returns false.
TEST(SettingsWrite, AFailedWriteIsReported)
{
    QTemporaryDir dir;
    writeAll(dir.path() + "/plain-file", "x");
    const Settings settings(dir.path() + "/plain-file/Setup.ini");

    struct Report {
        QString key, path, reason;
    };
    std::vector<Report> reports;
    setSettingsWriteFailureHandler(
        [&reports](const QString &key, const QString &path, const QString &reason) {
            reports.push_back({key, path, reason});
        });
    EXPECT_FALSE(settings.setOutputDir("/tmp/out/"));
    EXPECT_FALSE(settings.setSound(false));
    setSettingsWriteFailureHandler({});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].key, "OutputDIR");
    EXPECT_EQ(reports[0].path, settings.iniPath());
    EXPECT_FALSE(reports[0].reason.isEmpty());
    EXPECT_EQ(reports[1].key, "Sound");

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.setThreadMode(1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ThreadMode"), std::string::npos) << err;
    EXPECT_NE(err.find("plain-file/Setup.ini"), std::string::npos) << err;

    // A write that succeeds reports nothing.
    reports.clear();
    setSettingsWriteFailureHandler([&reports](const QString &key, const QString &, const QString &) {
        reports.push_back({key, {}, {}});
    });
    EXPECT_TRUE(Settings(dir.path() + "/Setup.ini").setSound(true));
    setSettingsWriteFailureHandler({});
    EXPECT_TRUE(reports.empty());
}

TEST_F(SettingsTest, PreferencesStartFromTheFileAndWriteEveryChange)
{
    {
        Preferences fresh;
        EXPECT_EQ(fresh.AfterDoneAction(), Preferences::OpenDestinationFolder);
        EXPECT_EQ(fresh.priority(), 3);
        EXPECT_TRUE(fresh.sound());
        EXPECT_EQ(fresh.soundFile(), ApplicationFolder() + "Complete.wav");

        QSignalSpy afterDone(&fresh, &Preferences::afterDoneActionChanged);
        QSignalSpy priority(&fresh, &Preferences::priorityChanged);
        QSignalSpy sound(&fresh, &Preferences::soundChanged);
        QSignalSpy soundFile(&fresh, &Preferences::soundFileChanged);

        fresh.setAfterDoneAction(Preferences::ShutDown);
        fresh.setAfterDoneAction(Preferences::ShutDown); // no change, no signal
        fresh.setAfterDoneAction(6);                     // out of range: ignored
        fresh.setAfterDoneAction(-1);
        ASSERT_EQ(afterDone.count(), 1);
        EXPECT_EQ(afterDone.at(0).at(0).toInt(), 5);
        EXPECT_EQ(fresh.AfterDoneAction(), 5);

        fresh.setPriority(0);
        fresh.setPriority(7);
        fresh.setSound(false);
        fresh.setSoundFile("/tmp/bell.wav");
        EXPECT_EQ(priority.count(), 1);
        EXPECT_EQ(sound.count(), 1);
        EXPECT_EQ(soundFile.count(), 1);

        const Settings file;
        EXPECT_EQ(file.threadMode(), 0);
        EXPECT_FALSE(file.sound());
        EXPECT_EQ(file.soundFile(), "/tmp/bell.wav");
        EXPECT_EQ(file.readString("AfterDoneAction", "none"), "none") << "never stored";
    }
    // The next start: stored choices come back, after-done starts at 2 again.
    Preferences next;
    EXPECT_EQ(next.AfterDoneAction(), 2);
    EXPECT_EQ(next.priority(), 0);
    EXPECT_FALSE(next.sound());
    EXPECT_EQ(next.soundFile(), "/tmp/bell.wav");
}

TEST(Preferences, TextsAndThreadPriorities)
{
    EXPECT_EQ(Preferences::afterDoneMenuTexts().at(3), "Exit and Open Destination Folder");
    EXPECT_EQ(Preferences::afterDoneListTexts().at(0), "No Action");
    EXPECT_EQ(Preferences::afterDoneListTexts().at(5), Preferences::afterDoneMenuTexts().at(5));
    EXPECT_EQ(Preferences::priorityTexts().at(3), "Normal");
    const QThread::Priority expected[] = {QThread::IdlePriority, QThread::LowestPriority,
                                          QThread::LowPriority,  QThread::NormalPriority,
                                          QThread::HighPriority, QThread::HighestPriority};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Preferences::threadPriority(i), expected[i]) << i;
}
