/*
 * Lays out the output window, keeps its controls and the design's settings in step, and drives one
 * output::ConversionRun from set-up to its end. A choice in a control is written into the design
 * at once. runOrResume() starts the set-up, onSetUpFinished() switches to the buttons of a working
 * run, and onRunEnded() closes the window and opens the summary. m_settingUp marks the time before
 * the run works. m_records holds one record per video, which the run's signals fill in by task
 * index and the summary shows.
 */
#include "app/run/OutputWindow.h"
#include "look/Look.h"

#include "app/widgets/WindowPlacement.h"

#include "app/widgets/MessageBoxes.h"
#include "app/run/RunSummaryWindow.h"
#include "media/ExclusiveOutput.h"
#include "output/OptionBuilder.h"
#include "output/OutputFormats.h"
#include "workspace/Settings.h"
#include "workspace/TextHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using output::OutputList;

namespace {

const QString kWarningCaption = QStringLiteral("Warning");

// Working files that a conversion which was killed (or lost its machine)
// left in the destination folders. The user decides what becomes of them.
QString leftoversText(const QStringList &files)
{
    // Longer lists are cut: of 13 files the first 10 are named and the text ends with "... and 3
    // more". Lines are separated by "\r", as in the other texts given to ui::tipsBox() here.
    constexpr int kShown = 10;
    QString text = QStringLiteral("A conversion that was killed left these unfinished files. They cannot be "
                                  "played, are hidden (their names begin with a dot) and were not touched:");
    for (int i = 0; i < files.size() && i < kShown; ++i)
        text += QLatin1Char('\r') + QDir::toNativeSeparators(files[i]);
    if (files.size() > kShown)
        text += QStringLiteral("\r... and %1 more").arg(files.size() - kShown);
    return text;
}

// The caption of the run's warning boxes: the application's title.
QString applicationTitle()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Stampel") : name;
}

QString percentText(int value) { return QStringLiteral("%1 %").arg(value); }

// `value` is a percentage from 0 to 100. QProgressBar ignores a value outside its range, but the
// text is written from `value` regardless.
void setGauge(QProgressBar *gauge, int value)
{
    gauge->setRange(0, 100);
    gauge->setValue(value);
    gauge->setFormat(percentText(value));
}

} // namespace

OutputWindow::OutputWindow(output::Design &design, workspace::VideoList &videos,
                           workspace::Preferences &preferences, output::RunActions &actions, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::Dialog), m_design(design), m_videos(videos), m_preferences(preferences),
      m_actions(actions)
{
    setObjectName(QStringLiteral("TOutPut_form"));
    setWindowTitle(QStringLiteral("Output Process"));
    setFixedSize(kWidth, kHeight);
    look::apply(this);
    setWindowModality(Qt::ApplicationModal);

    // Kept as a function object, so another picker can take its place. A cancelled dialog gives an
    // empty string, which chooseFolder() takes as no choice.
    m_chooseFolder = [](QWidget *parent, const QString &start) {
        QFileDialog dialog(parent, QStringLiteral("Select Folder"), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };

    m_run = new output::ConversionRun(actions, this);
    // The run is pointed at the same m_design that the controls write to.
    m_run->setDesign(&m_design);
    m_run->setWorkFolder(workspace::WorkFolder());
    connect(m_run, &output::ConversionRun::message, this, &OutputWindow::onMessage);
    connect(m_run, &output::ConversionRun::progressChanged, this, &OutputWindow::showProgress);
    connect(m_run, &output::ConversionRun::clockChanged, this, &OutputWindow::showClock);
    connect(m_run, &output::ConversionRun::runEnded, this, &OutputWindow::onRunEnded);
    connect(m_run, &output::ConversionRun::setUpFinished, this, &OutputWindow::onSetUpFinished);
    // A finished video with the engine's note (the count of decoding errors
    // it skipped), a failed one, and one cut short by a stop.
    connect(m_run, &output::ConversionRun::taskFinished, this,
            [this](int task, const QString &file, const QString &note) {
                // Task i belongs to m_records[i], as runOrResume() fills both from the list in one
                // order. The check covers a signal that comes while the records are empty, as they
                // are after a failed set-up.
                if (task < 0 || task >= int(m_records.size()))
                    return;
                output::RunRecord &r = m_records[size_t(task)];
                // A partial conversion was reported just before its finish.
                if (r.outcome != output::RunRecord::Outcome::Partial)
                    r.outcome = output::RunRecord::Outcome::Converted;
                r.output = file;
                // An empty note leaves the message alone, so the text that taskPartial stored for
                // a partial conversion survives the finish.
                if (!note.isEmpty()) {
                    r.message = note;
                    r.decodingErrors = output::decodingErrorsIn(note);
                }
            });
    connect(m_run, &output::ConversionRun::taskFailed, this,
            [this](int task, const QString &file, const QString &error) {
                if (task < 0 || task >= int(m_records.size()))
                    return;
                output::RunRecord &r = m_records[size_t(task)];
                // A failure replaces whatever outcome was there before, Partial included.
                r.outcome = output::RunRecord::Outcome::Failed;
                r.output = file;
                r.message = error;
            });
    connect(m_run, &output::ConversionRun::taskPartial, this,
            [this](int task, const QString &file, const QString &note) {
                if (task < 0 || task >= int(m_records.size()))
                    return;
                output::RunRecord &r = m_records[size_t(task)];
                r.outcome = output::RunRecord::Outcome::Partial;
                r.output = file;
                r.message = note;
            });
    connect(m_run, &output::ConversionRun::taskStopped, this, [this](int task, const QString &file) {
        if (task < 0 || task >= int(m_records.size()))
            return;
        output::RunRecord &r = m_records[size_t(task)];
        r.outcome = output::RunRecord::Outcome::Stopped;
        // The name the stopped file was kept under ("..-incomplete").
        if (!file.isEmpty())
            r.output = file;
    });

    // The handlers are connected before the settings are loaded, so loading a design with VBR on
    // also runs the toggle handler, which greys the bitrate list.
    createControls();
    loadFromSettings();
}

OutputWindow::~OutputWindow()
{
    // The run waits for its worker in its own destructor.
}

// Maps a settings list to its combo box, which lets the code that fills, connects and locks the
// lists loop over OutputList values. Callers use the result without a null check, so a new
// enumerator needs a case here.
QComboBox *OutputWindow::listControl(OutputList list) const
{
    switch (list) {
    case OutputList::Format:
        return ComboBox_format;
    case OutputList::FrameSize:
        return cboFrameSize;
    case OutputList::VideoBitrate:
        return VideoBitrate;
    case OutputList::VideoEncoder:
        return Video_Encoder;
    case OutputList::FrameRate:
        return grpFrameRate;
    case OutputList::AspectRatio:
        return grpAspectRatio;
    case OutputList::Norm:
        return Norm;
    case OutputList::AudioChannels:
        return grpAudioChannels;
    case OutputList::AudioBitrate:
        return AudioBitrate;
    case OutputList::SampleRate:
        return Audio_SampleRate;
    case OutputList::AudioEncoder:
        return Audio_Encoder;
    case OutputList::Volume:
        return AudioVolume;
    }
    return nullptr;
}

// Creates the controls at fixed positions, names them and connects them. It runs once, from the
// constructor, and before anything else touches a control: the other methods use the pointers set
// here without checking them.
void OutputWindow::createControls()
{
    auto label = [this](const QString &text, const QRect &place, QWidget *parent = nullptr) {
        auto *l = new QLabel(text, parent ? parent : this);
        l->setGeometry(place);
        return l;
    };
    auto combo = [](QWidget *parent, const QRect &place) {
        auto *box = new QComboBox(parent);
        box->setGeometry(place);
        return box;
    };

    // Destination.
    auto *destination = new QGroupBox(QStringLiteral("Output Folder"), this);
    destination->setGeometry(8, 4, kWidth - 16, 52);
    m_originalFoldersRadio = new QRadioButton(QString::fromLatin1(output::kOriginalFolders), destination);
    m_originalFoldersRadio->setGeometry(10, 22, 140, 22);
    m_newFolderRadio = new QRadioButton(QString::fromLatin1(output::kToNewFolder), destination);
    m_newFolderRadio->setGeometry(150, 22, 110, 22);
    m_newFolderRadio->setChecked(true);
    m_folderEdit = new QLineEdit(destination);
    m_folderEdit->setGeometry(262, 21, 240, 24);
    openfolderbutton = new QPushButton(QStringLiteral("..."), destination);
    openfolderbutton->setGeometry(506, 20, 30, 26);
    openfolderbutton->setToolTip(QStringLiteral("Choose the output folder"));

    // Format.
    label(QStringLiteral("Format:"), {16, 64, 60, 24});
    ComboBox_format = combo(this, {80, 62, kWidth - 88, 26});

    // Video and audio settings, one row of 26 pixels per list.
    auto *video = new QGroupBox(QStringLiteral("Video"), this);
    video->setGeometry(8, 94, 268, 190);
    auto *audio = new QGroupBox(QStringLiteral("Audio"), this);
    audio->setGeometry(284, 94, 268, 190);
    const int x = 118, w = 140;
    // Rows start 20 pixels down and are 27 apart: row(0) is 20 and row(5) is 155. A control 24
    // high in the last row ends at 179, inside the 190 pixels of the group box.
    auto row = [](int i) { return 20 + i * 27; };
    label(QStringLiteral("Resolution:"), {8, row(0), 108, 24}, video);
    cboFrameSize = combo(video, {x, row(0), w, 24});
    label(QStringLiteral("Bit Rate(Quality):"), {8, row(1), 108, 24}, video);
    VideoBitrate = combo(video, {x, row(1), 88, 24});
    // Shares the bitrate row: the list is cut to 88 pixels and this box starts at 118 + 92 = 210,
    // so it ends at 260 of the group's 268.
    VBR_CHECK = new QCheckBox(QStringLiteral("VBR"), video);
    VBR_CHECK->setGeometry(x + 92, row(1), 50, 24);
    label(QStringLiteral("Encoder:"), {8, row(2), 108, 24}, video);
    Video_Encoder = combo(video, {x, row(2), w, 24});
    label(QStringLiteral("Frame Rate:"), {8, row(3), 108, 24}, video);
    grpFrameRate = combo(video, {x, row(3), w, 24});
    label(QStringLiteral("Aspect Ratio:"), {8, row(4), 108, 24}, video);
    grpAspectRatio = combo(video, {x, row(4), w, 24});
    label(QStringLiteral("Norm:"), {8, row(5), 108, 24}, video);
    Norm = combo(video, {x, row(5), w, 24});

    label(QStringLiteral("Channels:"), {8, row(0), 108, 24}, audio);
    grpAudioChannels = combo(audio, {x, row(0), w, 24});
    label(QStringLiteral("Bit Rate(Kbps):"), {8, row(1), 108, 24}, audio);
    AudioBitrate = combo(audio, {x, row(1), w, 24});
    label(QStringLiteral("Sample Rate(Hz):"), {8, row(2), 108, 24}, audio);
    Audio_SampleRate = combo(audio, {x, row(2), w, 24});
    label(QStringLiteral("Encoder:"), {8, row(3), 108, 24}, audio);
    Audio_Encoder = combo(audio, {x, row(3), w, 24});
    label(QStringLiteral("Volume:"), {8, row(4), 108, 24}, audio);
    AudioVolume = combo(audio, {x, row(4), w, 24});
    text_check = new QCheckBox(QString::fromLatin1(output::kSubtitleCaption), audio);
    text_check->setGeometry(8, row(5), 250, 24);
    text_check->setChecked(true);

    // The run's displays.
    m_clipLabel = label(QString(), {12, 292, kWidth - 24, 20});
    Gauge = new QProgressBar(this);
    Gauge->setGeometry(12, 314, kWidth - 24, 20);
    Main_Gauge = new QProgressBar(this);
    Main_Gauge->setGeometry(12, 340, kWidth - 24, 20);
    label(QStringLiteral("Elapsed time:"), {12, 364, 90, 20});
    m_elapsedLabel = label(QString(), {104, 364, 80, 20});
    label(QStringLiteral("Remaining time:"), {200, 364, 110, 20});
    m_remainingLabel = label(QString(), {312, 364, 80, 20});

    // The run's buttons; run and pause share one place.
    run_button = new QPushButton(QStringLiteral("Run"), this);
    look::setPrimary(run_button);
    run_button->setGeometry(12, 396, 100, 32);
    pause = new QPushButton(QStringLiteral("Pause"), this);
    pause->setGeometry(12, 396, 100, 32);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    m_stopButton->setGeometry(120, 396, 100, 32);
    back_button = new QPushButton(QStringLiteral("Back"), this);
    back_button->setGeometry(228, 396, 100, 32);
    back_button->setToolTip(QStringLiteral("Convert in the background; the tray icon shows the progress"));
    showOptionText = new QPushButton(QStringLiteral("Option Text..."), this);
    showOptionText->setGeometry(kWidth - 132, 396, 120, 32);
    showOptionText->setToolTip(QStringLiteral("The encoder options a run would use for the selected video"));
    m_checkVideosButton = new QPushButton(QStringLiteral("Check videos"), this);
    m_checkVideosButton->setObjectName(QStringLiteral("CheckVideosButton"));
    m_checkVideosButton->setGeometry(334, 396, 90, 32);
    m_checkVideosButton->setToolTip(QStringLiteral("Check all videos: each one with the design drawn, before the run"));
    m_checkVideosButton->setAccessibleName(QStringLiteral("Check all videos"));
    // Does nothing until a handler has been put into m_checkVideos, nor while the window is busy.
    connect(m_checkVideosButton, &QPushButton::clicked, this, [this] {
        if (m_checkVideos && !isBusy())
            m_checkVideos(this);
    });

// Uses the member's own name as the object name, so renaming a member here also renames the object
// for whoever looks it up. Controls whose object name differs are named by hand, such as
// m_folderEdit, which is "Edit1".
#define STAMPEL_NAME(control) control->setObjectName(QStringLiteral(#control))
    m_originalFoldersRadio->setObjectName(QStringLiteral("RadioButton1"));
    m_newFolderRadio->setObjectName(QStringLiteral("RadioButton2"));
    m_folderEdit->setObjectName(QStringLiteral("Edit1"));
    m_folderEdit->setAccessibleName(QStringLiteral("Destination folder"));
    STAMPEL_NAME(openfolderbutton);
    STAMPEL_NAME(ComboBox_format);
    STAMPEL_NAME(cboFrameSize);
    STAMPEL_NAME(VideoBitrate);
    STAMPEL_NAME(Video_Encoder);
    STAMPEL_NAME(grpFrameRate);
    STAMPEL_NAME(grpAspectRatio);
    STAMPEL_NAME(Norm);
    STAMPEL_NAME(grpAudioChannels);
    STAMPEL_NAME(AudioBitrate);
    STAMPEL_NAME(Audio_SampleRate);
    STAMPEL_NAME(Audio_Encoder);
    STAMPEL_NAME(AudioVolume);
    STAMPEL_NAME(VBR_CHECK);
    STAMPEL_NAME(text_check);
    m_clipLabel->setObjectName(QStringLiteral("Label20"));
    m_elapsedLabel->setObjectName(QStringLiteral("Label16"));
    m_remainingLabel->setObjectName(QStringLiteral("Label19"));
    STAMPEL_NAME(Gauge);
    STAMPEL_NAME(Main_Gauge);
    STAMPEL_NAME(run_button);
    STAMPEL_NAME(pause);
    m_stopButton->setObjectName(QStringLiteral("PlumeButton2"));
    STAMPEL_NAME(back_button);
    STAMPEL_NAME(showOptionText);
#undef STAMPEL_NAME

    // The hint of "VBR" uses "\r" between its lines.
    QString hint = output::vbrHint();
    hint.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    VBR_CHECK->setToolTip(hint);
    VBR_CHECK->setToolTipDuration(5000);

    // Controls write into the live design's settings.
    for (int i = 0; i < output::kOutputListCount; ++i) {
        const auto list = OutputList(i);
        QComboBox *box = listControl(list);
        if (list == OutputList::Format) {
            // A new format changes what other lists offer, so it goes through formatChosen(),
            // which refills them. The remaining lists only store their index.
            connect(box, &QComboBox::currentIndexChanged, this, &OutputWindow::formatChosen);
            continue;
        }
        // `list` is captured by value because the signal comes long after the loop has ended.
        // Index -1, which a cleared box reports, and changes made under m_updatingLists are not
        // written to the design.
        connect(box, &QComboBox::currentIndexChanged, this, [this, list](int index) {
            if (!m_updatingLists && index >= 0)
                m_design.output.select(list, index);
        });
    }
    connect(VBR_CHECK, &QCheckBox::toggled, this, [this](bool on) {
        m_design.output.vbr = on;
        // The same rule stands in setSettingsEnabled(): the bitrate list is usable only with VBR
        // off and the settings unlocked. Change both together.
        VideoBitrate->setEnabled(!on && !isBusy());
    });
    connect(text_check, &QCheckBox::toggled, this, [this](bool on) { m_design.output.subtitles = on; });
    // clicked is not emitted by setChecked(), so loading the settings does not write them back
    // through these two handlers.
    connect(m_originalFoldersRadio, &QRadioButton::clicked, this, [this] {
        if (m_originalFoldersRadio->isChecked())
            m_design.output.originalFolders = true;
        updateDestinationState();
    });
    connect(m_newFolderRadio, &QRadioButton::clicked, this, [this] {
        if (m_newFolderRadio->isChecked())
            m_design.output.originalFolders = false;
        updateDestinationState();
    });
    // textChanged also fires for setText(), and it is through this connection alone that a folder
    // picked in chooseFolder() reaches the design.
    connect(m_folderEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_design.output.folder = text; });
    connect(openfolderbutton, &QPushButton::clicked, this, &OutputWindow::chooseFolder);

    connect(run_button, &QPushButton::clicked, this, &OutputWindow::runOrResume);
    connect(pause, &QPushButton::clicked, this, &OutputWindow::pauseRun);
    connect(m_stopButton, &QPushButton::clicked, this, &OutputWindow::stopRun);
    connect(back_button, &QPushButton::clicked, this, &OutputWindow::toTrayRequested);
    connect(showOptionText, &QPushButton::clicked, this, &OutputWindow::showOptionTextBox);
}

// Replaces the items without the handlers taking it for a choice: clear() and addItems() emit
// currentIndexChanged, for instance with 0 when the first item goes into an empty box, and that
// index would overwrite the stored one. The old flag is put back rather than cleared, so calls
// nested in loadFromSettings() leave it set.
void OutputWindow::fillList(QComboBox *box, const QStringList &items, int selected)
{
    const bool was = m_updatingLists;
    m_updatingLists = true;
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(selected);
    m_updatingLists = was;
}

void OutputWindow::loadFromSettings()
{
    // The destination starts at the stored output folder.
    output::OutputSettings &settings = m_design.output;
    // Only an empty folder is filled in, so a design that brings its own keeps it.
    if (settings.folder.isEmpty())
        settings.folder = workspace::Settings().outputDir();
    m_updatingLists = true;
    QStringList formats;
    // The position in OutputFormats() becomes the index in the box, which formatChosen() hands to
    // setFormat(). Sorting or filtering here would select the wrong format.
    for (const auto &f : output::OutputFormats())
        formats << f.itemText;
    fillList(ComboBox_format, formats, settings.formatIndex());
    // The format list has just been filled from its own table, so the loop starts at 1; this
    // relies on OutputList::Format being 0.
    for (int i = 1; i < output::kOutputListCount; ++i)
        fillList(listControl(OutputList(i)), settings.items(OutputList(i)), settings.selected(OutputList(i)));
    m_updatingLists = false;
    VBR_CHECK->setChecked(settings.vbr);
    text_check->setChecked(settings.subtitles);
    (settings.originalFolders ? m_originalFoldersRadio : m_newFolderRadio)->setChecked(true);
    m_folderEdit->setText(settings.folder);
    updateDestinationState();
}

void OutputWindow::formatChosen(int index)
{
    if (m_updatingLists || index < 0)
        return;
    output::OutputSettings &settings = m_design.output;
    // Has to come before the refill, which reads the items and selections back from the settings
    // for the new format. The lists not named below, such as the bitrates, the sample rate and the
    // volume, keep their contents.
    settings.setFormat(index);
    for (auto list : {OutputList::VideoEncoder, OutputList::AudioEncoder, OutputList::Norm,
                      OutputList::FrameRate, OutputList::FrameSize})
        fillList(listControl(list), settings.items(list), settings.selected(list));
    cboFrameSize->setEnabled(!isBusy());
}

// The dialog opens at the stored folder, not at the one typed in the edit. A choice goes two ways:
// through the edit into the design, and into the store, where the next dialog starts and a design
// without a folder finds it.
void OutputWindow::chooseFolder()
{
    workspace::Settings store;
    const QString start = store.outputDir();
    const QString chosen = m_chooseFolder ? m_chooseFolder(this, start) : QString();
    if (chosen.isEmpty())
        return;
    m_folderEdit->setText(QDir::toNativeSeparators(chosen));
    store.setOutputDir(chosen);
}

// The folder edit and its button need both the new-folder choice and an unlocked window, so this
// is called after a click on either radio button and after each lock or unlock.
void OutputWindow::updateDestinationState()
{
    const bool locked = isBusy();
    const bool toFolder = m_newFolderRadio->isChecked();
    m_folderEdit->setEnabled(toFolder && !locked);
    openfolderbutton->setEnabled(toFolder && !locked);
}

// Locks or unlocks the settings as a whole. The folder controls go by isBusy() and not by `on`, so
// callers have to change the run's state, m_settingUp included, before they call this.
void OutputWindow::setSettingsEnabled(bool on)
{
    m_originalFoldersRadio->setEnabled(on);
    m_newFolderRadio->setEnabled(on);
    for (int i = 0; i < output::kOutputListCount; ++i)
        listControl(OutputList(i))->setEnabled(on);
    // Comes after the loop, which has just treated all lists alike: with VBR on, the bitrate list
    // must stay greyed.
    VideoBitrate->setEnabled(on && !VBR_CHECK->isChecked());
    VBR_CHECK->setEnabled(on);
    text_check->setEnabled(on);
    showOptionText->setEnabled(on);
    updateDestinationState();
}

// Puts the displays and buttons back to idle. It is also what unlocks the settings after a
// completed run, since onRunEnded() leaves them locked until the window is next opened.
void OutputWindow::activate()
{
    m_clipLabel->setText(QStringLiteral("Current Clip [1/%1]: ").arg(m_videos.count()));
    const QString zero = workspace::FormatTimeText(0);
    m_elapsedLabel->setText(zero);
    m_remainingLabel->setText(zero);
    setGauge(Gauge, 0);
    setGauge(Main_Gauge, 0);
    run_button->setText(QStringLiteral("Run"));
    run_button->show();
    run_button->setEnabled(true);
    pause->hide();
    m_stopButton->setEnabled(true);
    back_button->setEnabled(false);
    setSettingsEnabled(true);
}

void OutputWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window that comes back during a run keeps its displays. A spontaneous event is sent by the
    // window system, for instance on restoring a minimised window, and is no new opening.
    if (isBusy() || event->spontaneous())
        return;
    ui::centreOnScreen(this);
    activate();
    // Leftovers of a killed run are named as soon as the window is up, not
    // only when the next run starts.
    QTimer::singleShot(0, this, [this] {
        // Asked when the timer fires, because the window may have been closed or a run started
        // since it was shown.
        if (isVisible() && !isBusy())
            noticeLeftovers();
    });
}

// Asks what to do with unfinished files in the folders that the current settings and videos lead
// to. It is called on opening and again at the start of a run, when the settings may lead
// elsewhere; m_reportedLeftovers keeps a file that was named once from being named again.
void OutputWindow::noticeLeftovers()
{
    std::vector<workspace::TList_item> videos;
    for (int i = 0; i < m_videos.count(); ++i)
        videos.push_back(m_videos.at(i));
    QStringList leftovers;
    for (const QString &f : output::unfinishedOutputs(m_design.output, videos))
        if (!m_reportedLeftovers.contains(f))
            leftovers << f;
    if (leftovers.isEmpty())
        return;
    for (const QString &f : leftovers)
        m_reportedLeftovers.insert(f);
    // "Keep" matches neither branch below, so the files stay as they are.
    const auto answer =
        ui::tipsBox(this, leftoversText(leftovers), kWarningCaption,
                    QMessageBox::Open | QMessageBox::Discard | QMessageBox::Close,
                    {{QMessageBox::Open, QStringLiteral("Show in Folder")},
                     {QMessageBox::Discard, QStringLiteral("Delete")},
                     {QMessageBox::Close, QStringLiteral("Keep")}});
    if (answer == QMessageBox::Open) {
        // Only the first file is shown, even when the leftovers lie in several folders.
        if (!m_actions.showFileInFolder(leftovers.first()))
            ui::tipsBox(this, QStringLiteral("No file manager answered. The files are in:\r%1")
                                  .arg(QDir::toNativeSeparators(QFileInfo(leftovers.first()).absolutePath())));
    } else if (answer == QMessageBox::Discard) {
        // Only what is still a leftover now: a run started meanwhile holds
        // its own working file, and that one stays.
        QStringList kept;
        for (const QString &f : leftovers) {
            // The folder is listed afresh for each file just before the delete. A file no longer
            // listed is passed over silently; only a failed delete is reported to the user.
            const bool stillLeftover = media::unfinishedOutputsIn(QFileInfo(f).absolutePath()).contains(f);
            if (stillLeftover && !QFile::remove(f))
                kept << QDir::toNativeSeparators(f);
        }
        if (!kept.isEmpty())
            ui::tipsBox(this, QStringLiteral("These files could not be deleted:\r") + kept.join(QLatin1Char('\r')));
    }
}

// Serves one button in two roles: it resumes a paused run or starts a new one. During set-up, with
// a run that is working unpaused, or with an empty list it does nothing.
void OutputWindow::runOrResume()
{
    if (m_settingUp)
        return;
    if (m_run->isWorking()) {
        if (m_run->isPaused()) {
            m_run->resume();
            run_button->setText(QStringLiteral("Run"));
            run_button->hide();
            pause->show();
            emit pausedChanged(false);
        }
        return;
    }
    if (m_videos.isEmpty())
        return;

    // Setting up: the run button cannot start another set-up; stop and close
    // ask and cancel it.
    m_settingUp = true;
    setSettingsEnabled(false);
    run_button->setEnabled(false);
    setGauge(Gauge, 0);

    std::vector<workspace::TList_item> videos;
    m_records.clear();
    // The run's list and the records are filled in one pass, so an index means the same video in
    // both. The task signals depend on that.
    for (int i = 0; i < m_videos.count(); ++i) {
        videos.push_back(m_videos.at(i));
        output::RunRecord r;
        r.source = m_videos.at(i).FileName;
        m_records.push_back(r);
    }
    // Old leftovers are asked about before the run is started and makes working files of its own.
    noticeLeftovers();
    m_run->setOutputDir(workspace::Settings().outputDir());
    // Read at each start, so preferences changed since the last run take effect.
    m_run->setPreferences(m_preferences.AfterDoneAction(), m_preferences.priority(), m_preferences.sound(),
                          m_preferences.soundFile());
    // The run sets up on a thread of its own; the gauge moves per video and
    // onSetUpFinished() takes it from there. Stop and close stay available.
    m_setUpCancelled = false;
    // When the start is refused, the lock, the button and the records set above are taken back
    // here.
    if (!m_run->startAsync(videos)) {
        m_settingUp = false;
        run_button->setEnabled(true);
        m_records.clear();
        setSettingsEnabled(true);
    }
}

// Ends the phase that runOrResume() began. After a refusal the window stays open with its settings
// unlocked, so that the user can change them and try again; after a cancelled set-up it closes.
void OutputWindow::onSetUpFinished(bool ok)
{
    m_settingUp = false;
    run_button->setEnabled(true);
    m_stopButton->setEnabled(true);
    if (!ok) {
        // Refused or stopped: nothing was converted; back to idle.
        m_records.clear();
        setGauge(Gauge, 0);
        setSettingsEnabled(true);
        // stopRun() and closeEvent() close the window themselves, but stopForExit() only cancels,
        // so a window that is still visible is closed here. m_settingUp is already false, which
        // keeps closeEvent() from asking about the set-up.
        if (m_setUpCancelled && isVisible())
            close();
        m_setUpCancelled = false;
        return;
    }
    const QStringList outputs = m_run->outputFiles();
    // Gives each record its output name in advance. The task signals overwrite it later, but a
    // stopped task that reports an empty name keeps this one for the summary.
    for (int i = 0; i < outputs.size() && i < int(m_records.size()); ++i)
        m_records[size_t(i)].output = outputs[i];
    setGauge(Gauge, 0);
    back_button->setEnabled(true);
    run_button->hide();
    pause->show();
    emit runStarted();
    emit pausedChanged(false);
}

// Swaps the pause button for the run button, now labelled "Resume"; runOrResume() swaps them back.
// With no working run, or one already paused, it does nothing, so askAboutRun() can call it
// without checking.
void OutputWindow::pauseRun()
{
    if (!m_run->isWorking() || m_run->isPaused())
        return;
    m_run->pause();
    run_button->setText(QStringLiteral("Resume"));
    run_button->show();
    pause->hide();
    emit pausedChanged(true);
}

// Holds the run while the question is open and returns true only for a Yes about a run that is
// still working; that run stays paused and the caller stops it. After a No the run goes on, unless
// it was paused before the question.
bool OutputWindow::askAboutRun(const char *question, QWidget *parent)
{
    const bool wasPaused = m_run->isPaused();
    pauseRun();
    // Tells runs apart where isWorking() cannot: with 2 before the box and 3 after it, the run in
    // question is over even if another one is working by then.
    const int ends = m_runsEnded;
    const auto answer = ui::tipsBox(parent ? parent : this, QString::fromLatin1(question), kWarningCaption,
                                    QMessageBox::Yes | QMessageBox::No);
    // The run ended while the box was open (it was resumed from the tray):
    // the answer is about a run that has gone.
    if (ends != m_runsEnded || !m_run->isWorking())
        return false;
    if (answer == QMessageBox::Yes)
        return true;
    // The run is working at this point, so runOrResume() can only resume it, and does nothing if
    // that has already happened from elsewhere.
    if (!wasPaused)
        runOrResume();
    return false;
}

// Ends a set-up or a run without a question, and for a run without the summary.
void OutputWindow::stopForExit()
{
    if (m_settingUp) {
        cancelSetUp();
        return;
    }
    if (!m_run->isWorking())
        return;
    // Set before stop(), because onRunEnded() reads it when the end is reported. It is cleared
    // there, so it holds for one run only.
    m_noSummary = true;
    m_run->stop();
}

// Returns true only when the user agreed to stop. Nothing under way, a set-up already cancelled
// and a No all give false.
bool OutputWindow::stopRun()
{
    if (m_settingUp) {
        // Stopped while setting up: nothing has been written yet.
        if (m_setUpCancelled
            || ui::tipsBox(this, QString::fromLatin1(output::kStopQuestion), kWarningCaption,
                           QMessageBox::Yes | QMessageBox::No)
                   != QMessageBox::Yes)
            return false;
        // While the set-up is still going, cancelling first sets m_setUpCancelled, so the close()
        // below brings no second question.
        cancelSetUp();
        close();
        return true;
    }
    if (!m_run->isWorking())
        return false;
    if (!askAboutRun(output::kStopQuestion))
        return false;
    m_run->stop();
    close();
    return true;
}

// A plain Escape closes an idle window and is swallowed during a set-up or a run, so that a stray
// key does not bring up the close question. Escape with a modifier goes to QWidget like other
// keys.
void OutputWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!m_settingUp && !m_run->isWorking())
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Ignoring the event keeps the window open. Once it is accepted the window goes at once, while the
// set-up or the run may still be winding down; onSetUpFinished() or onRunEnded() then finds it
// hidden, which is why both look at isVisible() before closing.
void OutputWindow::closeEvent(QCloseEvent *event)
{
    if (m_settingUp) {
        if (!m_setUpCancelled
            && ui::tipsBox(this, QString::fromLatin1(output::kCloseQuestion), kWarningCaption,
                           QMessageBox::Yes | QMessageBox::No)
                   != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        cancelSetUp();
        event->accept();
        return;
    }
    if (m_run->isWorking()) {
        // An aborted run is not asked about again. stopRun() relies on this, since it calls
        // close() straight after stop().
        if (!m_run->RunAborted() && !askAboutRun(output::kCloseQuestion)) {
            event->ignore();
            return;
        }
        if (m_run->isWorking())
            m_run->stop();
    }
    event->accept();
}

void OutputWindow::showProgress()
{
    setGauge(Gauge, m_run->currentGauge());
    setGauge(Main_Gauge, m_run->totalGauge());
    // During set-up the gauge counts prepared videos and no clip is being converted yet, so the
    // label keeps its earlier text.
    if (!m_settingUp)
        m_clipLabel->setText(m_run->clipText());
    emit progressChanged();
}

// Only requests the cancel: the window stays in its set-up state until onSetUpFinished() runs, so
// the run and stop buttons are disabled until then. A second call does nothing.
void OutputWindow::cancelSetUp()
{
    if (!m_settingUp || m_setUpCancelled)
        return;
    m_setUpCancelled = true;
    run_button->setEnabled(false);
    m_stopButton->setEnabled(false);
    m_run->cancelSetUp();
}

void OutputWindow::showClock()
{
    m_elapsedLabel->setText(m_run->elapsedText());
    m_remainingLabel->setText(m_run->remainingText());
    // The same signal as in showProgress(), so a listener also hears of changes in the time alone.
    emit progressChanged();
}

// Shows a message from the run and holds back the run's end while a box is open. Events go on
// arriving during a box, so a second message can open over the first; that is why m_openMessages
// is a count and not a flag. The box that brings it back to 0 delivers the end that onRunEnded()
// put off.
void OutputWindow::onMessage(const QString &text, bool warning)
{
    // The end message comes just before the run's end: the window no longer
    // offers to pause or go to the tray.
    if (text == QLatin1String(output::kFinishedMessage))
        showRunEndedButtons();
    if (isHidden() || isMinimized())
        emit comeBackRequested();
    // Looked at again after the signal, whose receiver may already have restored the window.
    if (warning && isMinimized())
        showNormal();
    if (warning)
        raise();
    ++m_openMessages;
    ui::tipsBox(this, text, warning ? applicationTitle() : ui::kTipsCaption);
    --m_openMessages;
    if (m_openMessages == 0 && m_endWaiting) {
        // Cleared before the call, so the end is delivered once. The count is 0 here, so
        // onRunEnded() does not put it off again.
        m_endWaiting = false;
        onRunEnded(m_endWaitingAborted);
    }
}

// Runs twice when the finished message comes before the end, once from onMessage() and once from
// onRunEnded(); the second call sets the same states again.
void OutputWindow::showRunEndedButtons()
{
    run_button->setText(QStringLiteral("Run"));
    run_button->show();
    pause->hide();
    back_button->setEnabled(false);
}

// Handles the end of a run, whether complete or aborted: counts it, resets the buttons, closes the
// window, tells the listeners and then opens the summary. With a message open it only notes the
// end and returns, and onMessage() calls it again later.
void OutputWindow::onRunEnded(bool aborted)
{
    // A question about this run closes itself; a message waits for its
    // answer, and the window closes after it.
    ui::dismissQuestions({QString::fromLatin1(output::kStopQuestion), QString::fromLatin1(output::kCloseQuestion)});
    if (m_openMessages > 0) {
        m_endWaiting = true;
        m_endWaitingAborted = aborted;
        return;
    }
    ++m_runsEnded;
    // Both gauges go to 100 after an aborted run too; activate() sets them back to 0 at the next
    // opening.
    setGauge(Gauge, 100);
    setGauge(Main_Gauge, 100);
    showRunEndedButtons();
    // Kept for showSummary(), which passes it on with the records.
    m_totalTime = m_run->elapsedText();
    if (isVisible())
        close();
    // Copied and cleared before runFinished is emitted, so whatever a receiver does, the next run
    // starts with its summary allowed.
    const bool summary = !m_noSummary;
    m_noSummary = false;
    emit runFinished(aborted);
    if (summary)
        showSummary();
}

// Closes the previous summary if there is one, so at most one is open. The new window belongs to
// this window's parent, as this one has already been closed, and it deletes itself when the user
// closes it.
void OutputWindow::showSummary()
{
    if (m_summary)
        m_summary->close();
    auto *summary = new RunSummaryWindow(m_records, m_totalTime, parentWidget(), &m_actions);
    summary->setAttribute(Qt::WA_DeleteOnClose);
    m_summary = summary;
    summary->show();
}

// Builds the options from the design as it stands, without starting anything. With no video
// selected the index is negative and the first one in the list is used, for example -1 becomes 0.
QString OutputWindow::optionTextForSelectedVideo() const
{
    if (m_videos.isEmpty())
        return QString();
    const int index = m_videos.SelectedVideo() >= 0 ? m_videos.SelectedVideo() : 0;
    const output::TCurrentSource source = output::CurrentSourceFrom(m_videos.at(index));
    const bool hook = output::hookWanted(m_design.layers, m_design.effects.clamped());
    const media::TOutputOptions out = output::BuildOutputOptions(m_design.output, source, hook);
    // There is no space before %2, so the options are expected to begin with one. The three values
    // go in with a single arg() call, so a file name that contains "%2" is not taken for a
    // placeholder.
    return QStringLiteral("-i \"%1\"%2 \"%3\"").arg(source.FileName, out.Options, out.FileName);
}

// Shows the text read-only for copying. The box lives on the stack and owns its layout and
// controls, so they go with it when exec() returns. An empty video list gives an empty text and no
// box.
void OutputWindow::showOptionTextBox()
{
    const QString text = optionTextForSelectedVideo();
    if (text.isEmpty())
        return;
    QDialog box(this);
    box.setObjectName(QStringLiteral("OptionTextBox"));
    box.setWindowTitle(QStringLiteral("Option Text"));
    auto *layout = new QVBoxLayout(&box);
    auto *view = new QPlainTextEdit(text, &box);
    view->setReadOnly(true);
    layout->addWidget(view);
    auto *ok = new QPushButton(QStringLiteral("OK"), &box);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(ok);
    box.resize(520, 160);
    box.exec();
}
