// The output window on the offscreen platform: its lists per format, its
// start states, and whole runs driven from the main window's RUN button with
// a recording RunActions (never a real shut-down): a broken clip among three,
// pause and resume, stop answered No and Yes, the after-done actions, a
// missing destination, a destination that cannot be written, a video removed
// from disk, stop and a second RUN press while the run sets up, the tray menu
// and the summary.
#include "app/windows/MainWindow.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/windows/OptionsWindow.h"
#include "app/run/DesktopRunActions.h"
#include "app/run/OutputWindow.h"
#include "app/run/RunSummaryWindow.h"
#include "app/run/RunTray.h"
#include "media/ExclusiveOutput.h"
#include "output/ConversionRun.h"
#include "workspace/Settings.h"
#include "TestMedia.h"
#include "TestWait.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using testsupport::waitUntil;

struct Shown {
    QString text, caption;
};

class RecordingActions : public output::RunActions {
public:
    QStringList calls;
    bool opens = true; // what a file manager would answer
    bool showFileInFolder(const QString &f) override
    {
        calls << QStringLiteral("show ") + f;
        return opens;
    }
    bool openFolder(const QString &f) override
    {
        calls << QStringLiteral("folder ") + f;
        return opens;
    }
    void playSound(const QString &f) override { calls << QStringLiteral("sound ") + f; }
    void quitApplication() override { calls << QStringLiteral("quit"); }
    void restartOrPowerOff(bool restart) override
    {
        calls << (restart ? QStringLiteral("restart") : QStringLiteral("poweroff"));
    }
};

class OutputWindowTest : public ::testing::Test {
protected:
    // No sound server is asked for a device here (see the completion sound
    // test, which runs after these in the same program).
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void SetUp() override
    {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_out.isValid());
        workspace::setWorkFolder(m_work.path());
        ui::setMessageBoxHook(
            [this](const QString &text, const QString &caption, QMessageBox::StandardButtons buttons) {
                m_shown.push_back({text, caption});
                if (buttons & QMessageBox::Yes)
                    return m_answerYes ? QMessageBox::Yes : QMessageBox::No;
                if (buttons & QMessageBox::Open)
                    return m_leftoverAnswer;
                return QMessageBox::Ok;
            });
        m_main = std::make_unique<MainWindow>();
        ASSERT_TRUE(m_main->created());
        m_main->setRunActions(&m_actions);
        m_main->preferences().setSound(false);
        m_form = m_main->outputWindow();
        m_form->m_folderEdit->setText(m_out.path());
    }
    void TearDown() override
    {
        m_main.reset();
        ui::setMessageBoxHook({});
    }

    // `count` differently named copies of one clip of `seconds`.
    QStringList clips(int count, double seconds = 0.4)
    {
        const QString source =
            testmedia::makeClip(QStringLiteral("ow-%1.mp4").arg(seconds), seconds, 160, 120, true);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = m_work.filePath(QStringLiteral("clip%1.mp4").arg(m_made++));
            EXPECT_TRUE(QFile::copy(source, path));
            paths << path;
        }
        return paths;
    }

    // Chooses a format in the window's list by its key (".mp4").
    void chooseFormat(const QString &key)
    {
        for (int i = 0; i < m_form->ComboBox_format->count(); ++i)
            if (m_form->ComboBox_format->itemText(i).startsWith(key.mid(1).toUpper() + QLatin1Char(' ')))
                m_form->ComboBox_format->setCurrentIndex(i);
    }

    // A size change makes every frame go through the encoder, so that a run
    // of a few seconds of video lasts long enough to be paused or stopped.
    void encodeSlowly()
    {
        m_form->cboFrameSize->setCurrentIndex(m_form->cboFrameSize->findText(QStringLiteral("1280x720")));
    }

    // RUN on the main window, then the output window's run button; returns
    // once the set-up has ended (the run is going unless it was refused).
    void startRun()
    {
        pressRun();
        ASSERT_TRUE(waitForSetUp());
    }

    // As startRun() without waiting: the run is setting up when it returns
    // (unless refused at once).
    void pressRun()
    {
        QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
        ASSERT_TRUE(m_form->isVisible());
        QTest::mouseClick(m_form->run_button, Qt::LeftButton);
    }

    bool waitForSetUp(int timeoutMs = 60000)
    {
        return waitUntil([this] { return !m_form->isSettingUp(); }, timeoutMs);
    }

    QStringList outputsOnDisk() const
    {
        return QDir(m_out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Waits until the current video has been partly converted.
    bool waitForProgress(int timeoutMs = 60000)
    {
        waitUntil([this] { return m_form->run().currentGauge() > 0 || !m_form->run().isWorking(); }, timeoutMs);
        return m_form->run().currentGauge() > 0;
    }

    bool waitForEnd(int timeoutMs = 120000)
    {
        bool ended = false;
        auto c = QObject::connect(m_form, &OutputWindow::runFinished, [&] { ended = true; });
        waitUntil([&] { return ended; }, timeoutMs);
        QObject::disconnect(c);
        return ended;
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto &s : m_shown)
            texts << s.text;
        return texts;
    }

    QTemporaryDir m_work, m_out;
    RecordingActions m_actions;
    std::unique_ptr<MainWindow> m_main;
    OutputWindow *m_form = nullptr;
    std::vector<Shown> m_shown;
    bool m_answerYes = true;
    QMessageBox::StandardButton m_leftoverAnswer = QMessageBox::Close; // the leftover notice's answer
    int m_made = 0;
};

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

const QStringList kRates = {"Keep Original", "10", "12", "15", "23.97", "25", "29.97", "30"};
const QStringList kSizes = {"Keep Original", "128x96",    "160x120",  "176x144",  "320x200",   "320x240",
                            "352x288",       "640x350",   "640x480",  "704x576",  "720x480",   "720x576",
                            "800x600",       "852x480",   "1024x768", "1280x720", "1280x1024", "1366x768",
                            "1600x1024",     "1600x1200", "1920x1080"};
const QStringList kNorms = {"Auto", "PAL", "NTSC"};

struct FormatCase {
    const char *item;
    QStringList video, audio, norms;
    QString norm;
    QStringList rates, sizes;
    QString size;
};

// The format table as the design gives it, written out independently.
const std::vector<FormatCase> &formatCases()
{
    static const std::vector<FormatCase> cases = {
        {"AVI  (*.avi) Audio Video Interleaved",
         {"Auto", "DivX", "XviD", "MPEG4", "H264"},
         {"Auto", "MP3"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"MPG (*.mpg) Moving Pictures Experts Group",
         {"Auto", "MPEG1VIDEO", "MPEG2VIDEO"},
         {"Auto"},
         kNorms,
         "NTSC",
         kRates,
         kSizes,
         "Keep Original"},
        {"MP4  (*.mp4) Optimized for portable device",
         {"Auto", "MPEG4", "H264"},
         {"Auto", "AAC", "AC3", "MP3"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"WMV  (*.wmv) Windows media video",
         {"Auto", "WMV1", "WMV2", "WMV3"},
         {"Auto", "WMAV1", "WMAV2"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"MKV  (*.mkv) Matroska video",
         {"Auto", "H264", "AVC1"},
         {"Auto", "AAC", "AC3"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"MOV  (*.mov) Apple QuickTime format",
         {"Auto", "MPEG4", "H264"},
         {"Auto", "AAC", "AC3", "MP3"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"RM   (*.rm) RealMedia",
         {"Auto", "RV10", "RV20"},
         {"Auto"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"3GP  (*.3gp) 3GPP file format",
         {"Auto", "H263"},
         {"Auto"},
         kNorms,
         "Auto",
         kRates,
         {"128x96", "176x144", "352x288", "704x576"},
         "176x144"},
        {"FLV  (*.flv) Flash Video",
         {"Auto", "FLV"},
         {"Auto", "AAC", "MP3"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"SWF  (*.swf) ShockWave Flash",
         {"Auto", "FLV"},
         {"Auto", "MP3"},
         kNorms,
         "Auto",
         kRates,
         kSizes,
         "Keep Original"},
        {"VCD  (*.mpg) Video compact disc",
         {"Auto"},
         {"Auto"},
         {"PAL", "NTSC"},
         "NTSC",
         {"Auto"},
         {"Auto"},
         "Auto"},
        {"DVD  (*.vob) Video object",
         {"Auto"},
         {"Auto"},
         {"PAL", "NTSC"},
         "NTSC",
         {"Auto"},
         {"Auto"},
         "Auto"},
    };
    return cases;
}

} // namespace

TEST_F(OutputWindowTest, StartStatesAndFixedLists)
{
    OutputWindow &w = *m_form;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Output Process"));
    QStringList formats;
    for (const auto &c : formatCases())
        formats << QString::fromLatin1(c.item);
    EXPECT_EQ(itemsOf(w.ComboBox_format), formats);

    const std::pair<const char *, QStringList> fixed[] = {
        {"cboFrameSize", kSizes},
        {"VideoBitrate",
         {"Smart Fit", "64",    "128",   "256",   "384",   "512",   "640",   "768",   "900",
          "1200",      "1500",  "2000",  "2500",  "3000",  "4000",  "6000",  "8000",  "10000",
          "12000",     "15000", "20000", "25000", "30000", "35000", "40000", "45000", "50000"}},
        {"Video_Encoder", {"Auto", "DivX", "XviD", "H264", "MPEG4"}},
        {"grpFrameRate", kRates},
        {"grpAspectRatio", {"Auto", "4:3", "16:9", "37:20", "47:20"}},
        {"Norm", kNorms},
        {"grpAudioChannels", {"Keep Original", "Mono", "Stereo", "5.1 Channel Surround"}},
        {"AudioBitrate",
         {"Smart Fit", "16", "32", "64", "80", "96", "128", "160", "192", "256", "320", "360", "400", "480"}},
        {"Audio_SampleRate", {"Keep Original", "8000", "11025", "22050", "44100", "48000"}},
        {"Audio_Encoder", {"Auto", "AAC", "AC3", "FLAC", "MP3"}},
        {"AudioVolume", {"Keep Original", "255", "225", "200", "180", "150", "100", "50", "0"}},
    };
    for (const auto &[name, items] : fixed) {
        auto *box = w.findChild<QComboBox *>(QLatin1String(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(itemsOf(box), items) << name;
        EXPECT_EQ(box->currentIndex(), 0) << name;
    }
    EXPECT_TRUE(w.m_newFolderRadio->isChecked());
    EXPECT_EQ(w.m_originalFoldersRadio->text(), QStringLiteral("Original Folder(s)"));
    EXPECT_EQ(w.m_newFolderRadio->text(), QStringLiteral("To New Folder"));
    EXPECT_TRUE(w.text_check->isChecked());
    EXPECT_EQ(w.text_check->text(), QStringLiteral("Subtitle (if have subtitle)"));
    EXPECT_FALSE(w.VBR_CHECK->isChecked());
    EXPECT_TRUE(w.VBR_CHECK->toolTip().startsWith(QStringLiteral("What is VBR:\n")));
    EXPECT_TRUE(w.VBR_CHECK->toolTip().endsWith(QStringLiteral("please do not choose VBR.")));

    // Activation on showing: the run's displays at rest.
    m_main->addFiles(clips(3));
    QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.m_clipLabel->text(), QStringLiteral("Current Clip [1/3]: "));
    EXPECT_EQ(w.m_elapsedLabel->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w.m_remainingLabel->text(), QStringLiteral("00:00:00"));
    for (QProgressBar *g : {w.Gauge, w.Main_Gauge}) {
        EXPECT_EQ(g->value(), 0);
        EXPECT_EQ(g->text(), QStringLiteral("0 %"));
    }
    EXPECT_TRUE(w.run_button->isVisible());
    EXPECT_FALSE(w.pause->isVisible());
    EXPECT_FALSE(w.back_button->isEnabled());
    EXPECT_EQ(w.run_button->geometry(), w.pause->geometry());
    // No layers and no effects: the question came first, answered OK.
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, QString::fromLatin1(output::kNoChangesQuestion));
    EXPECT_EQ(m_shown[0].caption, QStringLiteral("Tips"));
}

TEST_F(OutputWindowTest, ChoosingAFormatRebuildsTheLists)
{
    OutputWindow &w = *m_form;
    // A choice in a list the formats do not touch survives every format.
    w.AudioVolume->setCurrentIndex(3);
    // Going through the formats in reverse also checks that every list is
    // rebuilt, not just added to.
    for (int i = int(formatCases().size()) - 1; i >= 0; --i) {
        const FormatCase &c = formatCases()[size_t(i)];
        SCOPED_TRACE(c.item);
        w.Video_Encoder->setCurrentIndex(w.Video_Encoder->count() - 1);
        w.ComboBox_format->setCurrentIndex(i);
        EXPECT_EQ(itemsOf(w.Video_Encoder), c.video);
        EXPECT_EQ(itemsOf(w.Audio_Encoder), c.audio);
        EXPECT_EQ(w.Video_Encoder->currentIndex(), 0);
        EXPECT_EQ(w.Audio_Encoder->currentIndex(), 0);
        EXPECT_EQ(itemsOf(w.Norm), c.norms);
        EXPECT_EQ(w.Norm->currentText(), c.norm);
        EXPECT_EQ(itemsOf(w.grpFrameRate), c.rates);
        EXPECT_EQ(itemsOf(w.cboFrameSize), c.sizes);
        EXPECT_EQ(w.cboFrameSize->currentText(), c.size);
        EXPECT_TRUE(w.cboFrameSize->isEnabled());
        // The live design follows the window.
        const output::OutputSettings &s = m_main->design().output;
        EXPECT_EQ(s.formatIndex(), i);
        EXPECT_EQ(s.selectedText(output::OutputList::Norm), c.norm);
        EXPECT_EQ(s.selectedText(output::OutputList::FrameSize), c.size);
        EXPECT_EQ(w.AudioVolume->currentIndex(), 3);
    }
    w.ComboBox_format->setCurrentIndex(4);
    w.Audio_Encoder->setCurrentIndex(2);
    EXPECT_EQ(m_main->design().output.selectedText(output::OutputList::AudioEncoder), QStringLiteral("AC3"));
}

TEST_F(OutputWindowTest, DestinationAndVbrSwitches)
{
    OutputWindow &w = *m_form;
    w.show();
    EXPECT_TRUE(w.m_folderEdit->isEnabled());
    EXPECT_TRUE(w.openfolderbutton->isEnabled());
    QTest::mouseClick(w.m_originalFoldersRadio, Qt::LeftButton, {}, QPoint(5, w.m_originalFoldersRadio->height() / 2));
    EXPECT_TRUE(w.m_originalFoldersRadio->isChecked());
    EXPECT_FALSE(w.m_folderEdit->isEnabled());
    EXPECT_FALSE(w.openfolderbutton->isEnabled());
    EXPECT_TRUE(m_main->design().output.originalFolders);
    QTest::mouseClick(w.m_newFolderRadio, Qt::LeftButton, {}, QPoint(5, w.m_newFolderRadio->height() / 2));
    EXPECT_TRUE(w.m_folderEdit->isEnabled());
    EXPECT_FALSE(m_main->design().output.originalFolders);

    QTest::mouseClick(w.VBR_CHECK, Qt::LeftButton, {}, QPoint(5, w.VBR_CHECK->height() / 2));
    EXPECT_TRUE(w.VBR_CHECK->isChecked());
    EXPECT_FALSE(w.VideoBitrate->isEnabled());
    EXPECT_TRUE(m_main->design().output.vbr);
    QTest::mouseClick(w.VBR_CHECK, Qt::LeftButton, {}, QPoint(5, w.VBR_CHECK->height() / 2));
    EXPECT_TRUE(w.VideoBitrate->isEnabled());

    // The folder browser's choice goes into the edit box and Setup.ini.
    const QString chosen = m_out.filePath(QStringLiteral("chosen"));
    QDir().mkpath(chosen);
    QString startedAt;
    w.setFolderChooser([&](QWidget *, const QString &start) {
        startedAt = start;
        return chosen;
    });
    QTest::mouseClick(w.openfolderbutton, Qt::LeftButton);
    EXPECT_EQ(w.m_folderEdit->text(), chosen);
    EXPECT_EQ(m_main->design().output.folder, chosen);
    EXPECT_EQ(QDir(workspace::Settings().outputDir()).absolutePath(), QDir(chosen).absolutePath());
    w.close();
}

TEST_F(OutputWindowTest, OptionTextForTheSelectedVideo)
{
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".avi"));
    const QString text = m_form->optionTextForSelectedVideo();
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("-i \"") + m_main->videoList().at(0).FileName + QLatin1Char('"')))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QDir(m_out.path()).filePath(QStringLiteral("clip0_(new).avi")) + QLatin1Char('"')))
        << text.toStdString();
}

TEST_F(OutputWindowTest, MissingDestinationKeepsTheWindowIdle)
{
    m_main->addFiles(clips(1));
    m_form->m_folderEdit->setText(m_out.filePath(QStringLiteral("not-there")));
    startRun();
    EXPECT_EQ(shownTexts().last(), QString::fromLatin1(output::kNoFolderMessage));
    EXPECT_EQ(m_shown.back().caption, QStringLiteral("Tips"));
    EXPECT_FALSE(m_form->run().isWorking());
    EXPECT_TRUE(m_form->run_button->isVisible());
    EXPECT_TRUE(m_form->run_button->isEnabled());
    EXPECT_TRUE(m_form->ComboBox_format->isEnabled());
    EXPECT_TRUE(m_form->m_folderEdit->isEnabled());
    m_form->close();
}

// Escape closes the window while nothing runs, and does nothing (asks
// nothing, stops nothing) during a run.
TEST_F(OutputWindowTest, EscapeClosesTheWindowOnlyWhileNoRunGoes)
{
    m_main->addFiles(clips(1, 8.0));
    QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
    ASSERT_TRUE(m_form->isVisible());
    QTest::keyClick(m_form, Qt::Key_Escape);
    EXPECT_FALSE(m_form->isVisible());

    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    startRun();
    ASSERT_TRUE(m_form->run().isWorking());
    const size_t shown = m_shown.size();
    QTest::keyClick(m_form, Qt::Key_Escape);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_form->run().isWorking());
    EXPECT_EQ(m_shown.size(), shown);
    m_answerYes = true;
    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEnd());
}

TEST_F(OutputWindowTest, ThreeClipsOneBroken)
{
    m_main->preferences().setAfterDoneAction(2);
    m_main->addFiles(clips(3));
    chooseFormat(QStringLiteral(".mp4"));
    const QString broken = m_main->videoList().at(2).FileName;
    // The third video is damaged once its task has been set up, before the
    // run starts: it fails during the run, not at set-up.
    bool damaged = false;
    QObject::connect(m_form, &OutputWindow::progressChanged, m_form, [&] {
        if (damaged || !m_form->isSettingUp() || m_form->run().outputFiles().size() < 3)
            return;
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        damaged = true;
    });
    // The states while the run goes are taken as it starts: these clips are
    // short enough for the run to end before startRun() returns.
    bool started = false, working = false, formatLocked = false, folderLocked = false, radioLocked = false,
         pauseShown = false, runHidden = false, backEnabled = false;
    QObject::connect(m_form, &OutputWindow::runStarted, m_form, [&] {
        started = true;
        working = m_form->run().isWorking();
        // Locked while the run goes; the second press cannot start another run.
        formatLocked = !m_form->ComboBox_format->isEnabled();
        folderLocked = !m_form->m_folderEdit->isEnabled();
        radioLocked = !m_form->m_originalFoldersRadio->isEnabled();
        pauseShown = m_form->pause->isVisible();
        runHidden = !m_form->run_button->isVisible();
        backEnabled = m_form->back_button->isEnabled();
        QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
    });
    bool ended = false;
    QObject::connect(m_form, &OutputWindow::runFinished, m_form, [&] { ended = true; });
    startRun();
    ASSERT_TRUE(damaged);
    ASSERT_TRUE(started);
    EXPECT_TRUE(working);
    EXPECT_TRUE(formatLocked);
    EXPECT_TRUE(folderLocked);
    EXPECT_TRUE(radioLocked);
    EXPECT_TRUE(pauseShown);
    EXPECT_TRUE(runHidden);
    EXPECT_TRUE(backEnabled);
    EXPECT_EQ(shownTexts().count(QString::fromLatin1(output::kNoChangesQuestion)), 1);
    EXPECT_EQ(m_form->run().outputFiles().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return ended; }, 120000));

    const QDir out(m_out.path());
    const QString out0 = out.filePath(QStringLiteral("clip0_(new).mp4"));
    const QString out1 = out.filePath(QStringLiteral("clip1_(new).mp4"));
    const QString out2 = out.filePath(QStringLiteral("clip2_(new).mp4"));
    EXPECT_GT(QFileInfo(out0).size(), 1000);
    EXPECT_GT(QFileInfo(out1).size(), 1000);
    EXPECT_FALSE(QFile::exists(out2));

    // The two messages of the failure, in warning boxes titled with the
    // program's name, and nothing else after the question.
    ASSERT_EQ(m_shown.size(), 3u) << shownTexts().join('|').toStdString();
    const Shown &error = m_shown[1];
    const Shown &name = m_shown[2];
    EXPECT_FALSE(error.text.isEmpty());
    EXPECT_EQ(error.caption, QCoreApplication::applicationName());
    EXPECT_EQ(name.text, out2 + QString::fromLatin1(output::kCannotBeConverted));
    EXPECT_EQ(name.caption, QCoreApplication::applicationName());

    // Gauges at their end, the window closed, no after-done action.
    EXPECT_EQ(m_form->Gauge->value(), 100);
    EXPECT_EQ(m_form->Main_Gauge->value(), 100);
    EXPECT_EQ(m_form->Main_Gauge->text(), QStringLiteral("100 %"));
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(m_actions.calls.isEmpty()) << m_actions.calls.join(',').toStdString();
    EXPECT_EQ(m_main->LastOutputFile(), out1);

    // The summary names every output and the failure.
    RunSummaryWindow *summary = m_form->summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(summary->isVisible());
    ASSERT_EQ(summary->SummaryList->topLevelItemCount(), 3);
    const QStringList outputs = {out0, out1, out2};
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem *row = summary->SummaryList->topLevelItem(i);
        EXPECT_EQ(row->text(0), QStringLiteral("clip%1.mp4").arg(i));
        // The file's name, its path in the hint; no path for the failed one.
        EXPECT_EQ(row->text(2), i < 2 ? QFileInfo(outputs[i]).fileName() : QString());
        EXPECT_EQ(row->toolTip(2), i < 2 ? QDir::toNativeSeparators(outputs[i]) : QString());
        if (i < 2)
            EXPECT_TRUE(row->text(1).startsWith(QStringLiteral("Converted"))) << row->text(1).toStdString();
        else
            EXPECT_EQ(row->text(1), QStringLiteral("Failed: ") + error.text);
    }
    EXPECT_TRUE(summary->TotalLabel->text().startsWith(QStringLiteral("2 converted, 1 failed. Total time: ")))
        << summary->TotalLabel->text().toStdString();
    summary->SummaryList->setCurrentItem(summary->SummaryList->topLevelItem(2));
    EXPECT_FALSE(summary->OpenFileButton->isEnabled());
    summary->SummaryList->setCurrentItem(summary->SummaryList->topLevelItem(0));
    EXPECT_TRUE(summary->OpenFileButton->isEnabled());
}

TEST_F(OutputWindowTest, AfterDoneActionsThroughRunActions)
{
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".mp4"));
    const QString finished = QString::fromLatin1(output::kFinishedMessage);
    struct Case {
        int action;
        QStringList calls; // "%1": the written file
        bool endMessage;
    };
    const Case cases[] = {
        {0, {}, true},           {1, {"quit"}, false},
        {2, {"show %1"}, false}, {3, {"show %1", "quit"}, false},
        {4, {"restart"}, false}, {5, {"poweroff"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        m_actions.calls.clear();
        m_shown.clear();
        m_main->preferences().setAfterDoneAction(c.action);
        m_main->preferences().setSound(c.action == 0);
        startRun();
        ASSERT_TRUE(waitForEnd());
        const QString written = m_main->LastOutputFile();
        ASSERT_TRUE(QFile::exists(written));
        QStringList expected;
        if (c.action == 0)
            expected << QStringLiteral("sound ") + m_main->preferences().soundFile();
        for (const QString &call : c.calls)
            expected << QString(call).replace(QStringLiteral("%1"), written);
        EXPECT_EQ(m_actions.calls, expected);
        EXPECT_EQ(shownTexts().contains(finished), c.endMessage) << shownTexts().join('|').toStdString();
        if (m_form->summary())
            m_form->summary()->close();
    }
}

// "Open Destination Folder" tells the folder's path when no file manager
// opened it, and says nothing more when one did.
TEST_F(OutputWindowTest, DestinationNoFileManagerOpenedIsNamed)
{
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".mp4"));
    m_main->preferences().setAfterDoneAction(2);
    for (bool opens : {false, true}) {
        SCOPED_TRACE(opens);
        m_actions.calls.clear();
        m_actions.opens = opens;
        m_shown.clear();
        startRun();
        ASSERT_TRUE(waitForEnd());
        const QString written = m_main->LastOutputFile();
        ASSERT_TRUE(QFile::exists(written));
        EXPECT_EQ(m_actions.calls, QStringList{QStringLiteral("show ") + written});
        const QString told = QLatin1String(output::kDestinationNotOpened)
                             + QDir::toNativeSeparators(QFileInfo(written).absolutePath());
        EXPECT_EQ(shownTexts().contains(told), !opens) << shownTexts().join('|').toStdString();
        if (m_form->summary())
            m_form->summary()->close();
    }
}

TEST_F(OutputWindowTest, PauseResumeAndTheTrayMenu)
{
    m_main->addFiles(clips(1, 8.0));
    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    startRun();
    ASSERT_TRUE(m_form->run().isWorking());
    RunTray *tray = m_main->runTray();
    EXPECT_EQ(tray->Pause1->text(), QStringLiteral("Pause"));

    QTest::mouseClick(m_form->pause, Qt::LeftButton);
    EXPECT_TRUE(m_form->run().isPaused());
    EXPECT_TRUE(m_form->run_button->isVisible());
    EXPECT_EQ(m_form->run_button->text(), QStringLiteral("Resume"));
    EXPECT_FALSE(m_form->pause->isVisible());
    EXPECT_EQ(tray->Pause1->text(), QStringLiteral("Resume"));
    // The elapsed clock stands still while paused: it does not tick while a
    // one-second timer of the test's own ticks twice.
    const QString elapsed = m_form->m_elapsedLabel->text();
    testsupport::letOwnTimerTick(1000, 2);
    EXPECT_EQ(m_form->m_elapsedLabel->text(), elapsed);

    // The run button resumes.
    QTest::mouseClick(m_form->run_button, Qt::LeftButton);
    EXPECT_FALSE(m_form->run().isPaused());
    EXPECT_TRUE(m_form->pause->isVisible());
    EXPECT_EQ(tray->Pause1->text(), QStringLiteral("Pause"));

    // The tray item pauses and resumes too, and the tray follows the progress.
    tray->Pause1->trigger();
    EXPECT_TRUE(m_form->run().isPaused());
    EXPECT_TRUE(m_form->run_button->isVisible());
    EXPECT_EQ(tray->Pause1->text(), QStringLiteral("Resume"));
    // "Exit" answered No leaves the run as it was.
    m_answerYes = false;
    tray->Exit1->trigger();
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kCloseQuestion));
    EXPECT_EQ(m_shown.back().caption, QStringLiteral("Warning"));
    EXPECT_TRUE(m_form->run().isWorking());
    EXPECT_TRUE(m_form->run().isPaused());
    tray->Pause1->trigger();
    EXPECT_FALSE(m_form->run().isPaused());

    // Back to the tray and out again: without a system tray the windows are
    // minimised and come back.
    QTest::mouseClick(m_form->back_button, Qt::LeftButton);
    tray->OpenWindow1->trigger();
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_main->isVisible());

    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(m_form->run_button->text(), QStringLiteral("Run"));
    EXPECT_EQ(tray->iconIndex(), 10);
    EXPECT_EQ(tray->hint(), QStringLiteral("100 % Processed"));
    EXPECT_FALSE(tray->isShown());
}

TEST_F(OutputWindowTest, StopAnsweredNoThenYes)
{
    m_main->preferences().setAfterDoneAction(2);
    m_main->addFiles(clips(2, 8.0));
    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    startRun();
    ASSERT_TRUE(m_form->run().isWorking());
    ASSERT_TRUE(waitForProgress());
    // Pictures have reached the file (the gauge follows the decoding, which
    // a loaded machine lets run ahead of the encoder's look-ahead, and a
    // stop before the first picture keeps no file).
    const QString writing = media::partialOutputPath(m_form->run().outputFiles().value(0));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(writing).size() > 65536 || !m_form->run().isWorking(); }, 60000));
    // Paused, so the run is surely still going when the question is answered.
    QTest::mouseClick(m_form->pause, Qt::LeftButton);
    ASSERT_TRUE(m_form->run().isWorking()) << "the first video was converted before it could be stopped";

    m_answerYes = false;
    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kStopQuestion));
    EXPECT_EQ(m_shown.back().caption, QStringLiteral("Warning"));
    EXPECT_TRUE(m_form->run().isWorking());
    EXPECT_TRUE(m_form->isVisible());

    m_answerYes = true;
    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    EXPECT_FALSE(m_form->run().isWorking());
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(m_form->run().RunAborted());
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_actions.calls.isEmpty()) << m_actions.calls.join(',').toStdString();

    // The summary names the half-written file and the video never started.
    RunSummaryWindow *summary = m_form->summary();
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(summary->SummaryList->topLevelItemCount(), 2);
    const QTreeWidgetItem *first = summary->SummaryList->topLevelItem(0);
    EXPECT_EQ(first->text(1), QStringLiteral("Stopped: the output file is incomplete"));
    const QString stopped = QDir(m_out.path()).filePath(QStringLiteral("clip0_(new)-incomplete.mp4"));
    EXPECT_EQ(first->text(2), QStringLiteral("clip0_(new)-incomplete.mp4"));
    EXPECT_EQ(first->toolTip(2), QDir::toNativeSeparators(stopped));
    EXPECT_TRUE(QFile::exists(stopped));
    // The stopped file can be opened and shown; the video never started has
    // no file and names none.
    summary->SummaryList->setCurrentItem(summary->SummaryList->topLevelItem(0));
    EXPECT_TRUE(summary->OpenFileButton->isEnabled());
    summary->OpenFolderButton->click();
    EXPECT_EQ(m_actions.calls, QStringList{QStringLiteral("show ") + stopped});
    m_actions.calls.clear();
    const QTreeWidgetItem *second = summary->SummaryList->topLevelItem(1);
    EXPECT_EQ(second->text(1), QStringLiteral("Not converted"));
    EXPECT_EQ(second->text(2), QString());
    summary->SummaryList->setCurrentItem(summary->SummaryList->topLevelItem(1));
    EXPECT_FALSE(summary->OpenFileButton->isEnabled());

    // A task converted only in part is reported just before its finish and
    // stays "in part".
    emit m_form->run().taskPartial(1, stopped, QStringLiteral("up to 00:00:01"));
    emit m_form->run().taskFinished(1, stopped, QStringLiteral("up to 00:00:01"));
    EXPECT_EQ(m_form->records()[1].outcome, output::RunRecord::Outcome::Partial);
    EXPECT_EQ(RunSummaryWindow::resultText(m_form->records()[1]),
              QStringLiteral("Converted in part: up to 00:00:01"));

    // The window opens idle again for the next run.
    QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_EQ(m_form->Gauge->value(), 0);
    EXPECT_TRUE(m_form->ComboBox_format->isEnabled());
    m_form->close();
}

TEST_F(OutputWindowTest, ClosingTheMainWindowDuringARunAsks)
{
    m_main->addFiles(clips(1, 8.0));
    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    m_main->show();
    startRun();
    QTest::mouseClick(m_form->pause, Qt::LeftButton);
    m_answerYes = false;
    EXPECT_FALSE(m_main->close());
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kCloseQuestion));
    EXPECT_TRUE(m_form->run().isWorking());
    m_answerYes = true;
    EXPECT_TRUE(m_main->close());
    EXPECT_FALSE(m_form->run().isWorking());
    EXPECT_TRUE(m_form->run().RunAborted());
}

// The run sets up on its own thread: the window stays responsive, the gauge
// moves per video, and no press of any RUN button starts a second set-up.
TEST_F(OutputWindowTest, SecondRunPressDuringSetUpDoesNothing)
{
    m_main->addFiles(clips(3));
    chooseFormat(QStringLiteral(".mp4"));
    QList<int> gaugeAtVideo;
    int setUpsEnded = 0;
    QObject::connect(&m_form->run(), &output::ConversionRun::setUpProgress, m_form,
                     [&](int, int) { gaugeAtVideo << m_form->Gauge->value(); });
    QObject::connect(&m_form->run(), &output::ConversionRun::setUpFinished, m_form,
                     [&](bool) { ++setUpsEnded; });
    pressRun();
    ASSERT_TRUE(m_form->isSettingUp());
    EXPECT_TRUE(m_form->isBusy());
    EXPECT_FALSE(m_form->run_button->isEnabled());
    EXPECT_TRUE(m_form->m_stopButton->isEnabled());
    EXPECT_FALSE(m_form->ComboBox_format->isEnabled());
    const size_t shownBefore = m_shown.size();

    QTest::mouseClick(m_form->run_button, Qt::LeftButton);
    m_form->runOrResume(); // as a press that got past the disabled button
    EXPECT_TRUE(m_form->isSettingUp());
    // The main window's RUN only brings the busy window forward.
    QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
    EXPECT_EQ(m_shown.size(), shownBefore) << shownTexts().join('|').toStdString();
    EXPECT_TRUE(m_form->isVisible());

    ASSERT_TRUE(waitForSetUp());
    EXPECT_EQ(setUpsEnded, 1);
    EXPECT_EQ(gaugeAtVideo, (QList<int>{0, 33, 66}));
    EXPECT_EQ(m_form->run().outputFiles().size(), 3);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(setUpsEnded, 1);
    EXPECT_EQ(outputsOnDisk().size(), 3) << outputsOnDisk().join(',').toStdString();
    ASSERT_NE(m_form->summary(), nullptr);
    EXPECT_TRUE(m_form->summary()->TotalLabel->text().startsWith(QStringLiteral("3 converted, 0 failed")));
}

// Stop while the run sets up: asked as during a run; No goes on setting up,
// Yes cancels the set-up, closes the window and leaves no file.
TEST_F(OutputWindowTest, StopDuringSetUp)
{
    // Clips without sound: set-up writes silent tracks, which must go too.
    const QString source = testmedia::makeClip(QStringLiteral("ow-mute.mp4"), 0.4, 160, 120, false);
    ASSERT_FALSE(source.isEmpty());
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << m_work.filePath(QStringLiteral("mute%1.mp4").arg(i));
        ASSERT_TRUE(QFile::copy(source, paths.last()));
    }
    m_main->addFiles(paths);
    chooseFormat(QStringLiteral(".mp4"));
    bool setUpOk = true;
    QObject::connect(&m_form->run(), &output::ConversionRun::setUpFinished, m_form,
                     [&](bool ok) { setUpOk = ok; });
    pressRun();
    ASSERT_TRUE(m_form->isSettingUp());

    m_answerYes = false;
    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kStopQuestion));
    EXPECT_EQ(m_shown.back().caption, QStringLiteral("Warning"));
    EXPECT_TRUE(m_form->isSettingUp());
    EXPECT_TRUE(m_form->isVisible());

    m_answerYes = true;
    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    EXPECT_FALSE(m_form->isVisible());
    ASSERT_TRUE(waitForSetUp());
    EXPECT_FALSE(setUpOk);
    EXPECT_FALSE(m_form->run().isWorking());
    EXPECT_TRUE(m_form->run().RunAborted());
    EXPECT_EQ(m_form->run().encoder().TaskCount(), 0);
    EXPECT_TRUE(outputsOnDisk().isEmpty()) << outputsOnDisk().join(',').toStdString();
    EXPECT_TRUE(QDir(m_work.path()).entryList({QStringLiteral("silent-*")}, QDir::AllEntries).isEmpty());
    EXPECT_EQ(m_form->summary(), nullptr);
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kStopQuestion));
    EXPECT_TRUE(m_actions.calls.isEmpty()) << m_actions.calls.join(',').toStdString();

    // The window opens idle again, and the next run converts every video.
    QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
    ASSERT_TRUE(m_form->isVisible());
    EXPECT_TRUE(m_form->run_button->isEnabled());
    EXPECT_TRUE(m_form->ComboBox_format->isEnabled());
    EXPECT_EQ(m_form->Gauge->value(), 0);
    QTest::mouseClick(m_form->run_button, Qt::LeftButton);
    ASSERT_TRUE(waitForSetUp());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(outputsOnDisk().size(), 4) << outputsOnDisk().join(',').toStdString();
}

// Closing the output window while the run sets up asks as during a run.
TEST_F(OutputWindowTest, CloseDuringSetUpAsks)
{
    m_main->addFiles(clips(3));
    pressRun();
    ASSERT_TRUE(m_form->isSettingUp());
    m_answerYes = false;
    EXPECT_FALSE(m_form->close());
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kCloseQuestion));
    EXPECT_TRUE(m_form->isSettingUp());
    m_answerYes = true;
    EXPECT_TRUE(m_form->close());
    ASSERT_TRUE(waitForSetUp());
    EXPECT_FALSE(m_form->run().isWorking());
    EXPECT_TRUE(outputsOnDisk().isEmpty()) << outputsOnDisk().join(',').toStdString();
}

// A folder this process cannot create files in: a read-only folder, or, for
// a user who may write anywhere, a folder of the kernel's own file system.
QString unwritableFolder(const QString &scratch)
{
    QDir().mkpath(scratch);
    QFile::setPermissions(scratch, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(QDir(scratch).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return scratch;
    probe.remove();
    QFile sys(QStringLiteral("/sys/stampel-probe"));
    if (QFileInfo(QStringLiteral("/sys")).isDir() && !sys.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("/sys");
    return QString();
}

// Every task fails with a message naming the file and the reason, the run
// goes on to the next video, and the summary lists each failure.
TEST_F(OutputWindowTest, DestinationThatCannotBeWritten)
{
    const QString folder = unwritableFolder(m_work.filePath(QStringLiteral("read-only")));
    if (folder.isEmpty())
        GTEST_SKIP() << "no folder that this user cannot write";
    m_main->addFiles(clips(2));
    chooseFormat(QStringLiteral(".mp4"));
    m_form->m_folderEdit->setText(folder);
    // Tasks that fail at once may end the run before startRun() returns.
    bool ended = false;
    QObject::connect(m_form, &OutputWindow::runFinished, m_form, [&] { ended = true; });
    startRun();
    const QStringList outputs = m_form->run().outputFiles();
    ASSERT_EQ(outputs.size(), 2) << shownTexts().join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
    QFile::setPermissions(m_work.filePath(QStringLiteral("read-only")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Two warnings per video: the reason, then the video's name.
    ASSERT_EQ(m_shown.size(), 5u) << shownTexts().join('|').toStdString();
    for (int i = 0; i < 2; ++i) {
        const Shown &reason = m_shown[size_t(1 + 2 * i)];
        EXPECT_TRUE(reason.text.contains(outputs[i])) << reason.text.toStdString();
        EXPECT_EQ(reason.caption, QCoreApplication::applicationName());
        EXPECT_EQ(m_shown[size_t(2 + 2 * i)].text,
                  outputs[i] + QString::fromLatin1(output::kCannotBeConverted));
        EXPECT_FALSE(QFile::exists(outputs[i]));
    }
    RunSummaryWindow *summary = m_form->summary();
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(summary->SummaryList->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(summary->SummaryList->topLevelItem(i)->text(1),
                  QStringLiteral("Failed: ") + m_shown[size_t(1 + 2 * i)].text);
    EXPECT_TRUE(summary->TotalLabel->text().startsWith(QStringLiteral("0 converted, 2 failed")))
        << summary->TotalLabel->text().toStdString();
    EXPECT_TRUE(m_actions.calls.isEmpty()) << m_actions.calls.join(',').toStdString();
}

// The destination fills up part way through a video: that task fails with
// the system's reason within seconds, the run goes on with the next video,
// and the summary says which failed. A file-size limit on this process
// stands in for the full disk: the writes fail the same way.
TEST_F(OutputWindowTest, DestinationFillsUpDuringTheRun)
{
    m_main->addFiles(clips(1, 3.0) + clips(1, 0.2));
    ASSERT_EQ(m_main->videoList().count(), 2);
    chooseFormat(QStringLiteral(".mp4"));
    m_form->cboFrameSize->setCurrentIndex(m_form->cboFrameSize->findText(QStringLiteral("1280x720")));
    startRun();
    ASSERT_TRUE(m_form->run().isWorking());
    const QStringList outputs = m_form->run().outputFiles();
    ASSERT_EQ(outputs.size(), 2);

    // From now on no file of this process grows past 96 KB.
    constexpr rlim_t kLimit = 96 * 1024;
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool ended = waitForEnd();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);

    // The long video failed and left no file; the short one was converted.
    EXPECT_FALSE(QFile::exists(outputs[0]));
    EXPECT_GT(QFileInfo(outputs[1]).size(), 1000);
    EXPECT_LT(QFileInfo(outputs[1]).size(), qint64(kLimit));
    const QStringList texts = shownTexts();
    ASSERT_TRUE(texts.contains(outputs[0] + QString::fromLatin1(output::kCannotBeConverted)))
        << texts.join('|').toStdString();
    RunSummaryWindow *summary = m_form->summary();
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(summary->SummaryList->topLevelItemCount(), 2);
    EXPECT_TRUE(summary->SummaryList->topLevelItem(0)->text(1).startsWith(QStringLiteral("Failed: ")))
        << summary->SummaryList->topLevelItem(0)->text(1).toStdString();
    EXPECT_TRUE(summary->TotalLabel->text().startsWith(QStringLiteral("1 converted, 1 failed")))
        << summary->TotalLabel->text().toStdString();
}

// A listed video that is gone from disk: before RUN, the set-up refuses with
// the open error and the window stays idle; after its task was set up, only
// that task fails and the run converts the others.
TEST_F(OutputWindowTest, VideoRemovedFromDiskAfterListing)
{
    struct Case {
        const char *name;
        bool afterSetUp;
    };
    for (const Case &c : {Case{"before the run", false}, Case{"after its set-up", true}}) {
        SCOPED_TRACE(c.name);
        m_main->videoList().clear();
        m_shown.clear();
        m_main->addFiles(clips(3));
        ASSERT_EQ(m_main->videoList().count(), 3);
        chooseFormat(QStringLiteral(".mp4"));
        const QString removed = m_main->videoList().at(1).FileName;
        QMetaObject::Connection conn;
        if (c.afterSetUp) {
            conn = QObject::connect(&m_form->run(), &output::ConversionRun::setUpProgress, m_form,
                                    [&](int done, int count) {
                                        if (done == count)
                                            QFile::remove(removed);
                                    });
        } else {
            ASSERT_TRUE(QFile::remove(removed));
        }
        const QStringList before = outputsOnDisk();
        bool ended = false;
        auto endConn = QObject::connect(m_form, &OutputWindow::runFinished, m_form, [&] { ended = true; });
        startRun();
        QObject::disconnect(conn);
        ASSERT_FALSE(QFile::exists(removed));
        if (!c.afterSetUp) {
            ASSERT_FALSE(m_form->run().isWorking());
            EXPECT_TRUE(shownTexts().last().startsWith(QString::fromLatin1(output::kFileOpenError)))
                << shownTexts().join('|').toStdString();
            EXPECT_TRUE(shownTexts().last().contains(removed)) << shownTexts().last().toStdString();
            EXPECT_EQ(m_shown.back().caption, QStringLiteral("Tips"));
            EXPECT_TRUE(m_form->run_button->isEnabled());
            EXPECT_TRUE(m_form->ComboBox_format->isEnabled());
            EXPECT_EQ(outputsOnDisk(), before);
            EXPECT_FALSE(ended);
            QObject::disconnect(endConn);
            m_form->close();
            continue;
        }
        const QStringList outputs = m_form->run().outputFiles();
        ASSERT_EQ(outputs.size(), 3) << shownTexts().join('|').toStdString();
        waitUntil([&] { return ended; }, 60000);
        QObject::disconnect(endConn);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(QFile::exists(outputs[0]));
        EXPECT_FALSE(QFile::exists(outputs[1]));
        EXPECT_TRUE(QFile::exists(outputs[2]));
        EXPECT_EQ(shownTexts().last(), outputs[1] + QString::fromLatin1(output::kCannotBeConverted));
        RunSummaryWindow *summary = m_form->summary();
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(summary->SummaryList->topLevelItem(1)->text(1).startsWith(QStringLiteral("Failed: ")));
        EXPECT_TRUE(summary->TotalLabel->text().startsWith(QStringLiteral("2 converted, 1 failed")))
            << summary->TotalLabel->text().toStdString();
        summary->close();
    }
}

// ---------------------------------------------------------- options window

TEST_F(OutputWindowTest, OptionsCancelPutsTheShownValuesBack)
{
    OptionsWindow *o = m_main->optionsWindow();
    EXPECT_EQ(o->windowTitle(), QStringLiteral("Option"));
    EXPECT_EQ(o->size(), QSize(444, 352));
    EXPECT_EQ(o->m_afterDoneBox->currentText(), QStringLiteral("Open Destination Folder"));
    EXPECT_EQ(o->priorityButtons->checkedButton()->text(), QStringLiteral("Normal"));
    EXPECT_EQ(o->m_updateIntervalBox->currentText(), QStringLiteral("Every Week"));
    EXPECT_TRUE(o->update_check->isChecked());
    o->Sound_complete->setChecked(true);

    const QString otherSound = m_work.filePath(QStringLiteral("other.wav"));
    o->setSoundChooser([&](QWidget *, const QString &) { return otherSound; });
    // Cancel and Escape alike.
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"Cancel", [&] { QTest::mouseClick(o->CANCEL_BUTTON, Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(o, Qt::Key_Escape); }},
    };
    for (const auto &[way, leave] : ways) {
        SCOPED_TRACE(way);
        o->show();
        const QString shownSound = o->m_soundFileEdit->text();
        // Change every value as a user would.
        o->m_afterDoneBox->setCurrentIndex(5);
        EXPECT_TRUE(m_main->m_afterDoneGroup->actions().at(5)->isChecked()); // the menu follows at once
        QTest::mouseClick(o->priorityButtons->button(0), Qt::LeftButton, {}, QPoint(5, 8));
        EXPECT_EQ(m_main->preferences().priority(), 0);
        QTest::mouseClick(o->openfolderbutton, Qt::LeftButton);
        EXPECT_EQ(o->m_soundFileEdit->text(), otherSound);
        EXPECT_EQ(workspace::Settings().soundFile(), otherSound);
        QTest::mouseClick(o->Sound_complete, Qt::LeftButton, {}, QPoint(5, 8));
        EXPECT_FALSE(o->m_soundFileEdit->isEnabled());
        EXPECT_FALSE(o->openfolderbutton->isEnabled());
        QTest::mouseClick(o->update_check, Qt::LeftButton, {}, QPoint(5, 8));
        EXPECT_FALSE(o->m_updateIntervalBox->isEnabled());
        EXPECT_FALSE(workspace::Settings().checkForUpdates());

        leave();
        EXPECT_FALSE(o->isVisible());
        EXPECT_EQ(o->m_afterDoneBox->currentIndex(), 2);
        EXPECT_TRUE(m_main->m_afterDoneGroup->actions().at(2)->isChecked());
        EXPECT_EQ(m_main->preferences().AfterDoneAction(), 2);
        EXPECT_EQ(m_main->preferences().priority(), 3);
        EXPECT_EQ(workspace::Settings().threadMode(), 3);
        EXPECT_EQ(o->m_soundFileEdit->text(), shownSound);
        EXPECT_EQ(workspace::Settings().soundFile(), shownSound);
        EXPECT_TRUE(o->Sound_complete->isChecked());
        EXPECT_TRUE(o->m_soundFileEdit->isEnabled());
        EXPECT_TRUE(o->update_check->isChecked());
        EXPECT_TRUE(workspace::Settings().checkForUpdates());
    }
}

TEST_F(OutputWindowTest, OptionsResetAndTheMenuInStep)
{
    OptionsWindow *o = m_main->optionsWindow();
    // The menu's choice shows in the list.
    m_main->m_afterDoneGroup->actions().at(4)->trigger();
    EXPECT_EQ(o->m_afterDoneBox->currentText(), QStringLiteral("Restart Computer"));
    o->show();
    QTest::mouseClick(o->priorityButtons->button(5), Qt::LeftButton, {}, QPoint(5, 8));
    o->Sound_complete->setChecked(false);
    o->m_updateIntervalBox->setCurrentIndex(0);
    QTest::mouseClick(o->RESETALL_BUTTON, Qt::LeftButton);
    EXPECT_EQ(o->m_afterDoneBox->currentText(), QStringLiteral("No Action"));
    EXPECT_TRUE(m_main->m_afterDoneGroup->actions().at(0)->isChecked());
    EXPECT_EQ(m_main->preferences().priority(), 3);
    EXPECT_EQ(o->priorityButtons->checkedId(), 3);
    EXPECT_TRUE(o->Sound_complete->isChecked());
    EXPECT_EQ(o->m_soundFileEdit->text(), workspace::ApplicationFolder() + QStringLiteral("Complete.wav"));
    EXPECT_EQ(o->m_updateIntervalBox->currentIndex(), 0); // the update settings stay
    QTest::mouseClick(o->OK_BUTTON, Qt::LeftButton);
    EXPECT_FALSE(o->isVisible());
    EXPECT_EQ(m_main->preferences().AfterDoneAction(), 0);
}

// A run that was killed left a working file in the destination: the next run
// into that folder names it once, leaves it alone and converts as usual.
TEST_F(OutputWindowTest, LeftoversOfAKilledRunAreNamedNotTouched)
{
    const QString leftover = media::partialOutputPath(m_out.filePath(QStringLiteral("old_(new).mp4")));
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(48, 'x'));
    }
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".mp4"));
    startRun();
    ASSERT_TRUE(waitForEnd());
    const auto naming = [&] {
        int n = 0;
        for (const QString &t : shownTexts())
            n += t.contains(QDir::toNativeSeparators(leftover)) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(naming(), 1);
    EXPECT_EQ(QFileInfo(leftover).size(), 48);
    EXPECT_TRUE(QFile::exists(m_out.filePath(QStringLiteral("clip0_(new).mp4"))));
    // Named once per session.
    startRun();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(naming(), 1);
    EXPECT_TRUE(QFile::exists(leftover));
}

// The leftover notice comes up when the output window opens, says what the
// files are, and does what the user answers: Keep leaves them, Show in
// Folder shows the first one, Delete removes them but never a working file
// that a running task holds.
TEST_F(OutputWindowTest, LeftoverNoticeOnOpeningKeepsShowsOrDeletes)
{
    struct Case {
        const char *name;
        QMessageBox::StandardButton answer;
        bool removed;   // the free leftover is gone afterwards
        bool shown;     // the file manager was asked to show it
    };
    const Case cases[] = {
        {"keep", QMessageBox::Close, false, false},
        {"show in folder", QMessageBox::Open, false, true},
        {"delete", QMessageBox::Discard, true, false},
    };
    m_main->addFiles(clips(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString free = media::partialOutputPath(m_out.filePath(QStringLiteral("a-%1_(new).mp4").arg(c.name)));
        const QString held = media::partialOutputPath(m_out.filePath(QStringLiteral("b-%1_(new).mp4").arg(c.name)));
        for (const QString &path : {free, held}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(48, 'x'));
        }
        m_leftoverAnswer = c.answer;
        m_shown.clear();
        m_actions.calls.clear();
        // The held one is found free at opening, and held by the time the
        // user answers (a run elsewhere took it up meanwhile).
        const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto previous = ui::setMessageBoxHook({});
        ui::setMessageBoxHook([&](const QString &text, const QString &caption, QMessageBox::StandardButtons b) {
            if (b & QMessageBox::Open)
                ::flock(fd, LOCK_EX);
            return previous(text, caption, b);
        });
        QTest::mouseClick(m_main->m_runButton, Qt::LeftButton);
        ASSERT_TRUE(m_form->isVisible());
        // (RUN with no layer asks first whether only the format changes.)
        const auto notice = [&] {
            for (const Shown &box : m_shown)
                if (box.text.contains(QStringLiteral("cannot be played")))
                    return box.text;
            return QString();
        };
        QElapsedTimer t;
        t.start();
        while (notice().isEmpty() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString text = notice();
        ::close(fd);
        ui::setMessageBoxHook(previous);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(free))) << text.toStdString();
        EXPECT_EQ(QFile::exists(free), !c.removed);
        EXPECT_TRUE(QFile::exists(held));
        EXPECT_EQ(m_actions.calls.contains(QStringLiteral("show ") + free), c.shown)
            << m_actions.calls.join(',').toStdString();
        m_form->close();
        QFile::remove(free);
        QFile::remove(held);
    }
}

// Exit from the tray menu during a paused run that waits in the tray: the
// run stops (its file kept as by a stop) and the program asks to quit; no
// window comes back and no summary opens.
TEST_F(OutputWindowTest, TrayExitDuringARunEndsTheProgram)
{
    m_main->addFiles(clips(1, 8.0));
    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    m_main->show();
    startRun();
    ASSERT_TRUE(waitForProgress());
    QTest::mouseClick(m_form->pause, Qt::LeftButton);
    QTest::mouseClick(m_form->back_button, Qt::LeftButton);
    bool ended = false;
    QObject::connect(m_form, &OutputWindow::runFinished, m_form, [&] { ended = true; });
    m_main->runTray()->Exit1->trigger();
    EXPECT_EQ(m_shown.back().text, QString::fromLatin1(output::kCloseQuestion));
    ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_actions.calls, QStringList{QStringLiteral("quit")});
    EXPECT_FALSE(m_main->isVisible());
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_EQ(m_form->summary(), nullptr);
    EXPECT_FALSE(m_main->runTray()->isShown());
    EXPECT_TRUE(m_main->Closing());
    EXPECT_TRUE(QFile::exists(QDir(m_out.path()).filePath(QStringLiteral("clip0_(new)-incomplete.mp4"))))
        << outputsOnDisk().join(',').toStdString();
}

// The stop question pauses the run while it is open and No resumes it; a
// run that ends while the question is open (resumed from the tray) is not
// stopped by a later Yes.
TEST_F(OutputWindowTest, StopQuestionHoldsTheRunAndGoesWithIt)
{
    m_main->addFiles(clips(1, 3.0));
    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    startRun();
    ASSERT_TRUE(waitForProgress());
    const QString stopQuestion = QString::fromLatin1(output::kStopQuestion);
    bool ended = false;
    QObject::connect(m_form, &OutputWindow::runFinished, m_form, [&] { ended = true; });
    bool pausedWhileAsked = false, resumeShown = false, endedWhileAsked = false;
    bool resumeFromTray = false;
    ui::setMessageBoxHook([&](const QString &text, const QString &caption, QMessageBox::StandardButtons) {
        m_shown.push_back({text, caption});
        if (text != stopQuestion)
            return QMessageBox::Ok;
        pausedWhileAsked = m_form->run().isPaused();
        resumeShown = m_form->run_button->isVisible() && m_form->run_button->text() == QStringLiteral("Resume");
        if (!resumeFromTray)
            return QMessageBox::No;
        // The user resumes from the tray and the run ends under the box.
        m_main->runTray()->Pause1->trigger();
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        endedWhileAsked = ended;
        return QMessageBox::Yes;
    });

    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    EXPECT_TRUE(pausedWhileAsked);
    EXPECT_TRUE(resumeShown);
    EXPECT_TRUE(m_form->run().isWorking());
    EXPECT_FALSE(m_form->run().isPaused());
    EXPECT_TRUE(m_form->pause->isVisible());

    resumeFromTray = true;
    pausedWhileAsked = false;
    QTest::mouseClick(m_form->m_stopButton, Qt::LeftButton);
    EXPECT_TRUE(pausedWhileAsked);
    ASSERT_TRUE(endedWhileAsked);
    EXPECT_FALSE(m_form->run().RunAborted());
    ASSERT_NE(m_form->summary(), nullptr);
    EXPECT_EQ(m_form->summary()->SummaryList->topLevelItem(0)->text(1), QStringLiteral("Converted"));
    EXPECT_FALSE(m_form->isVisible());
}

// A failure message stays until it is answered: the box of the last video's
// failure is left open while the run's worker finishes; under it the window
// stays and no summary opens, and after the answer the run ends as usual.
TEST_F(OutputWindowTest, FailureMessageStaysUntilAnswered)
{
    m_main->addFiles(clips(2));
    chooseFormat(QStringLiteral(".mp4"));
    const QString broken = m_main->videoList().at(1).FileName;
    bool damaged = false;
    QObject::connect(m_form, &OutputWindow::progressChanged, m_form, [&] {
        if (damaged || !m_form->isSettingUp() || m_form->run().outputFiles().size() < 2)
            return;
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        damaged = true;
    });
    bool finished = false;
    QObject::connect(m_form, &OutputWindow::runFinished, m_form, [&] { finished = true; });
    int warnings = 0;
    bool heldUntilIdle = false, visibleUnderBox = false, summaryUnderBox = true, finishedUnderBox = true,
         endWaitedUnderBox = false;
    ui::setMessageBoxHook([&](const QString &text, const QString &caption, QMessageBox::StandardButtons buttons) {
        m_shown.push_back({text, caption});
        if (caption == QCoreApplication::applicationName() && warnings++ == 0) {
            // The first failure box is left open while the run goes on.
            QElapsedTimer t;
            t.start();
            while (m_form->run().isWorking() && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The run's end reaches the window a moment after the run stops
            // working: either it waits for this box, or (the fault) it goes
            // on and closes the window under it.
            t.restart();
            while (!finished && !m_form->endWaitsForAnAnswer() && t.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            heldUntilIdle = !m_form->run().isWorking();
            visibleUnderBox = m_form->isVisible();
            summaryUnderBox = m_form->summary() != nullptr;
            finishedUnderBox = finished;
            endWaitedUnderBox = m_form->endWaitsForAnAnswer();
        }
        return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    startRun();
    ASSERT_TRUE(damaged);
    waitUntil([&] { return finished; }, 60000);
    ASSERT_TRUE(heldUntilIdle);
    EXPECT_TRUE(visibleUnderBox);
    EXPECT_FALSE(summaryUnderBox);
    EXPECT_FALSE(finishedUnderBox);
    EXPECT_TRUE(endWaitedUnderBox);
    // Both messages of the failure were shown, then the run ended.
    EXPECT_EQ(warnings, 2) << shownTexts().join('|').toStdString();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(m_form->isVisible());
    ASSERT_NE(m_form->summary(), nullptr);
}

// The end message comes once the window no longer offers to pause or to go
// to the tray.
TEST_F(OutputWindowTest, EndMessageAfterTheButtonsAreReset)
{
    m_main->preferences().setAfterDoneAction(0);
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".mp4"));
    const QString finishedText = QString::fromLatin1(output::kFinishedMessage);
    int told = 0;
    bool pauseShown = true, backEnabled = true;
    QString runCaption;
    ui::setMessageBoxHook([&](const QString &text, const QString &caption, QMessageBox::StandardButtons buttons) {
        m_shown.push_back({text, caption});
        if (text == finishedText) {
            ++told;
            pauseShown = m_form->pause->isVisible();
            backEnabled = m_form->back_button->isEnabled();
            runCaption = m_form->run_button->text();
        }
        return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    startRun();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(told, 1);
    EXPECT_FALSE(pauseShown);
    EXPECT_FALSE(backEnabled);
    EXPECT_EQ(runCaption, QStringLiteral("Run"));
}

// A failure of a run that waits in the tray brings the windows back before
// its box is shown.
TEST_F(OutputWindowTest, FailureInTheTrayBringsTheWindowsBack)
{
    RunTray::setAvailableForTesting(true);
    struct TrayBack {
        ~TrayBack() { RunTray::setAvailableForTesting(std::nullopt); }
    } trayBack;
    m_main->addFiles(clips(1, 3.0));
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".mp4"));
    encodeSlowly();
    const QString broken = m_main->videoList().at(1).FileName;
    bool damaged = false;
    QObject::connect(m_form, &OutputWindow::progressChanged, m_form, [&] {
        if (damaged || !m_form->isSettingUp() || m_form->run().outputFiles().size() < 2)
            return;
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        damaged = true;
    });
    int failures = 0;
    bool formShown = false, mainShown = false, trayShown = true;
    ui::setMessageBoxHook([&](const QString &text, const QString &caption, QMessageBox::StandardButtons buttons) {
        m_shown.push_back({text, caption});
        if (caption == QCoreApplication::applicationName() && failures++ == 0) {
            formShown = m_form->isVisible() && !m_form->isMinimized();
            mainShown = m_main->isVisible();
            trayShown = m_main->runTray()->isShown();
        }
        return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    m_main->show();
    startRun();
    ASSERT_TRUE(damaged);
    QTest::mouseClick(m_form->back_button, Qt::LeftButton);
    ASSERT_TRUE(m_main->runTray()->isShown());
    ASSERT_FALSE(m_form->isVisible());
    ASSERT_FALSE(m_main->isVisible());
    ASSERT_TRUE(waitForEnd());
    ASSERT_GE(failures, 1) << shownTexts().join('|').toStdString();
    EXPECT_TRUE(formShown);
    EXPECT_TRUE(mainShown);
    EXPECT_FALSE(trayShown);
}

// The tray of the next run starts at nought, not at the last run's end.
TEST_F(OutputWindowTest, TrayHintStartsAfreshWithTheNextRun)
{
    m_main->addFiles(clips(1));
    chooseFormat(QStringLiteral(".mp4"));
    startRun();
    ASSERT_TRUE(waitForEnd());
    RunTray *tray = m_main->runTray();
    ASSERT_EQ(tray->hint(), QStringLiteral("100 % Processed"));
    if (m_form->summary())
        m_form->summary()->close();
    QStringList hintsWhileSettingUp;
    QList<int> iconsWhileSettingUp;
    QObject::connect(m_form, &OutputWindow::progressChanged, m_form, [&] {
        if (m_form->isSettingUp()) {
            hintsWhileSettingUp << tray->hint();
            iconsWhileSettingUp << tray->iconIndex();
        }
    });
    startRun();
    ASSERT_FALSE(hintsWhileSettingUp.isEmpty());
    for (const QString &hint : hintsWhileSettingUp)
        EXPECT_TRUE(hint.endsWith(QStringLiteral("\n0 % Processed"))) << hint.toStdString();
    for (int icon : iconsWhileSettingUp)
        EXPECT_EQ(icon, 0);
    ASSERT_TRUE(waitForEnd());
}

// The main window's Output Folder button shows the last converted video
// selected in its folder, or opens the output folder before any.
TEST_F(OutputWindowTest, OutputFolderButtonSelectsTheLastVideo)
{
    const QString written = clips(1).first();
    struct Case {
        QString last;
        QString call;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("folder ") + workspace::Settings().outputDir()},
        {m_work.filePath(QStringLiteral("gone.mp4")), QStringLiteral("folder ") + workspace::Settings().outputDir()},
        {written, QStringLiteral("show ") + written},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.last.toStdString());
        m_actions.calls.clear();
        m_main->setLastOutputFile(c.last);
        QTest::mouseClick(m_main->m_outputFolderButton, Qt::LeftButton);
        EXPECT_EQ(m_actions.calls, QStringList{c.call});
    }
}

// The completion sound lets its audio device go once it has played, so the
// preview player can open a system's only device after it.
TEST(DesktopRunActionsTest, SoundReleasesItsDeviceWhenPlayed)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A fifth of a second of 16-bit mono silence at 8 kHz.
    const quint32 rate = 8000, bytes = rate * 2 / 5;
    QByteArray wav("RIFF");
    auto put32 = [&wav](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&wav](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char *>(&v), 2); };
    put32(36 + bytes);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(bytes);
    wav.append(QByteArray(int(bytes), '\0'));
    const QString path = dir.filePath(QStringLiteral("done.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();

    ui::DesktopRunActions actions;
    actions.playSound(path);
    ASSERT_TRUE(actions.soundDeviceOpen());
    EXPECT_TRUE(waitUntil([&] { return !actions.soundDeviceOpen(); }));
    // A second sound opens a device again.
    actions.playSound(path);
    EXPECT_TRUE(actions.soundDeviceOpen());
}

// The summary names each kept file (converted, stopped, converted in part)
// by its name with the path in the hint, names no file where none was kept,
// and opens or shows every kept file.
TEST(RunSummaryWindowTest, KeptFilesByNameAndNoPathWithoutAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto made = [&](const QString &name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    };
    struct Case {
        output::RunRecord::Outcome outcome;
        QString output, message, result;
        bool kept;
    };
    const Case cases[] = {
        {output::RunRecord::Outcome::Converted, made("a_(new).mp4"), {}, "Converted", true},
        {output::RunRecord::Outcome::Stopped, made("b_(new)-incomplete.mp4"), {}, "Stopped: the output file is incomplete",
         true},
        {output::RunRecord::Outcome::Partial, made("c_(new)-incomplete.mp4"),
         "'c.mp4' was converted only in part: converted 00:00:02 of 00:00:04",
         "Converted in part: 00:00:02 of 00:00:04", true},
        {output::RunRecord::Outcome::Failed, dir.filePath("d_(new).mp4"), "no room", "Failed: no room", false},
        {output::RunRecord::Outcome::NotStarted, dir.filePath("e_(new).mp4"), {}, "Not converted", false},
    };
    std::vector<output::RunRecord> records;
    for (const Case &c : cases) {
        output::RunRecord r;
        r.source = dir.filePath(QStringLiteral("source.mp4"));
        r.outcome = c.outcome;
        r.output = c.output;
        r.message = c.message;
        records.push_back(r);
    }
    RecordingActions actions;
    RunSummaryWindow summary(records, QStringLiteral("00:00:05"), nullptr, &actions);
    ASSERT_EQ(summary.SummaryList->topLevelItemCount(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.result.toStdString());
        QTreeWidgetItem *row = summary.SummaryList->topLevelItem(i);
        EXPECT_EQ(row->text(1), c.result);
        EXPECT_EQ(row->text(2), c.kept ? QFileInfo(c.output).fileName() : QString());
        EXPECT_EQ(row->toolTip(2), c.kept ? QDir::toNativeSeparators(c.output) : QString());
        summary.SummaryList->setCurrentItem(row);
        EXPECT_EQ(summary.OpenFileButton->isEnabled(), c.kept);
        EXPECT_EQ(summary.OpenFolderButton->isEnabled(), c.kept);
        if (c.kept) {
            actions.calls.clear();
            summary.OpenFolderButton->click();
            EXPECT_EQ(actions.calls, QStringList{QStringLiteral("show ") + c.output});
        }
    }
    EXPECT_TRUE(summary.TotalLabel->text().startsWith(
        QStringLiteral("1 converted, 1 failed, 1 converted in part, 2 stopped or not started")))
        << summary.TotalLabel->text().toStdString();
}
