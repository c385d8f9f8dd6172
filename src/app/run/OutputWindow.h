#pragma once
// The output window: the output settings of a conversion (destination,
// format, video and audio lists) over the run's displays (clip text, the
// current and total gauges, elapsed and remaining time) and the run's
// buttons (run / resume, pause, stop, minimise to the tray).
//
// Design. The settings controls are a view of the live design's
// OutputSettings: a change of a control selects the same item there, and a
// format change rebuilds the lists from what OutputSettings says the format
// offers. The window owns one output::ConversionRun, which copies the design
// when it starts; its queued progress, clock and terminate signals drive the
// displays here. All on the main thread.
//
// States: idle (settings editable, run button shown) -> setting up (the run
// sets up on its own thread while the window paints and the gauge moves per
// video; every setting and the run button locked, so a second press cannot
// start another set-up; stop and close ask as during a run and cancel the
// set-up, which writes no file) -> converting (pause shown) <-> paused (run
// button shown, reading "Resume") -> ended (the buttons are reset, the end
// message shown, then the window closes and the summary opens). A refused set-up goes back to idle with its message shown; a
// cancelled one goes back to idle without a summary (nothing was converted).
#include "output/RunRecord.h"
#include "app/run/RunSummaryWindow.h"
#include "output/ConversionRun.h"
#include "output/Design.h"
#include "output/RunActions.h"
#include "workspace/Preferences.h"
#include "workspace/VideoList.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class OutputWindow : public QWidget {
    Q_OBJECT
public:
    // Client size of the window, logical pixels.
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 440;

    // `design`, `videos`, `preferences` and `actions` must outlive the window.
    OutputWindow(output::Design &design, workspace::VideoList &videos, workspace::Preferences &preferences,
                 output::RunActions &actions, QWidget *parent = nullptr);
    ~OutputWindow() override;

    output::ConversionRun &run() { return *m_run; }
    bool isSettingUp() const { return m_settingUp; }
    // A run is set up, going or paused.
    bool isBusy() const { return m_settingUp || m_run->isWorking(); }
    // The run has ended while one of its messages is open: the end waits
    // for the answer.
    bool endWaitsForAnAnswer() const { return m_endWaiting; }

    // The records of the current or last run, in list order.
    const std::vector<output::RunRecord> &records() const { return m_records; }
    // The summary of the last run while it is open (null otherwise).
    RunSummaryWindow *summary() const { return m_summary; }

    // The folder browser; tests replace it. Receives the start folder and
    // gives the chosen folder or an empty text.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &start)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // What "Check videos" opens (the main window's check of every video),
    // called with this window as the parent; not while a run is busy.
    void setCheckVideos(std::function<void(QWidget *parent)> open) { m_checkVideos = std::move(open); }

    // The option text that a run would hand the encoder for the selected
    // video (or the first one when none is selected); empty without videos.
    QString optionTextForSelectedVideo() const;

    // ---- controls; each carries its design name as objectName, and the
    // numbered ones are named for their role here ----
    QRadioButton *m_originalFoldersRadio = nullptr; // "Original Folder(s)"
    QRadioButton *m_newFolderRadio = nullptr;       // "To New Folder"
    QLineEdit *m_folderEdit = nullptr;
    QPushButton *openfolderbutton = nullptr;
    QComboBox *ComboBox_format = nullptr, *cboFrameSize = nullptr, *VideoBitrate = nullptr,
              *Video_Encoder = nullptr, *grpFrameRate = nullptr, *grpAspectRatio = nullptr, *Norm = nullptr,
              *grpAudioChannels = nullptr, *AudioBitrate = nullptr, *Audio_SampleRate = nullptr,
              *Audio_Encoder = nullptr, *AudioVolume = nullptr;
    QCheckBox *VBR_CHECK = nullptr, *text_check = nullptr;
    QPushButton *showOptionText = nullptr; // the option text for the selected video
    QPushButton *m_checkVideosButton = nullptr; // "CheckVideosButton": "Check all videos" before the run

    QLabel *m_clipLabel = nullptr;      // clip text
    QLabel *m_elapsedLabel = nullptr;   // elapsed time
    QLabel *m_remainingLabel = nullptr; // remaining time
    QProgressBar *Gauge = nullptr, *Main_Gauge = nullptr;
    QPushButton *run_button = nullptr, *pause = nullptr, *m_stopButton = nullptr, *back_button = nullptr;

    // The list control of each OutputSettings list, in OutputList order.
    QComboBox *listControl(output::OutputList list) const;

    // ---- handlers ----
    void runOrResume();
    // Names the working files a killed run left where this run's outputs
    // go (each file once), and offers to show them or delete them.
    void noticeLeftovers();
    void pauseRun();
    // The stop button: asks while the run sets up or works; true when the run
    // was stopped (a set-up is cancelled and ends a moment later).
    bool stopRun();
    // Cancels a set-up without asking (the caller has asked).
    void cancelSetUp();
    // Asks `question` (Yes / No) about the going run with the run paused
    // while the box is open; No resumes a run that was going. False on No,
    // and when the run ended while the box was open (the box of an ended
    // run closes itself).
    bool askAboutRun(const char *question, QWidget *parent = nullptr);
    // Exit from the tray: stops the run (the stopped file is kept as by a
    // stop) and ends it without a summary; runFinished() follows.
    void stopForExit();

    // Fills the controls from the live design's output settings (at creation,
    // and when the design is replaced as a whole while no run goes).
    void loadFromSettings();

signals:
    void runStarted();
    void pausedChanged(bool paused);
    void progressChanged(); // gauges, clip text, tray index and hint
    // The back button: the application goes to the tray.
    void toTrayRequested();
    // A message is about to be shown while this window is hidden or
    // minimised: the application comes back from the tray.
    void comeBackRequested();
    // The run has ended and the window has closed.
    void runFinished(bool aborted);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape closes the window while no run is set up or going; during a
    // run it does nothing (Stop and the close button ask first).
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    void fillList(QComboBox *box, const QStringList &items, int selected);
    void formatChosen(int index);
    void chooseFolder();
    void activate();
    void setSettingsEnabled(bool on);
    void updateDestinationState();
    void showProgress();
    void showClock();
    void onMessage(const QString &text, bool warning);
    void onSetUpFinished(bool ok);
    void onRunEnded(bool aborted);
    void showRunEndedButtons();
    void showSummary();
    void showOptionTextBox();

    output::Design &m_design;
    workspace::VideoList &m_videos;
    workspace::Preferences &m_preferences;
    output::ConversionRun *m_run = nullptr;
    output::RunActions &m_actions;
    FolderChooser m_chooseFolder;

    bool m_settingUp = false;
    bool m_setUpCancelled = false; // stop or close answered Yes while setting up
    bool m_updatingLists = false;
    std::vector<output::RunRecord> m_records;
    QStringList m_warnings; // per task: the engine's message for a finished video
    QString m_totalTime;
    QPointer<RunSummaryWindow> m_summary;
    QSet<QString> m_reportedLeftovers; // unfinished files already named to the user
    // Message boxes of the run that are open: the run's end waits for them,
    // so that nothing closes a box the user has not answered.
    int m_openMessages = 0;
    bool m_endWaiting = false, m_endWaitingAborted = false;
    int m_runsEnded = 0;       // counts ends, so that a question knows its run has gone
    bool m_noSummary = false;  // the run was stopped to exit the program
    std::function<void(QWidget *)> m_checkVideos;
};
