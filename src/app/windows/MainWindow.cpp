/*
 * Builds the main window and keeps its commands in step with the video list. Each way of adding
 * videos ends in runAdd, which lets events through while files are probed and relies on m_adding
 * to hold off a second add or a removal. After the list changes, one of the state methods stops
 * the player and switches the buttons and menu actions together. Closing goes through closeEvent,
 * which settles a running output first and then sets m_closing, the flag that later steps check
 * before touching the window.
 */
#include "app/windows/MainWindow.h"
#include "look/Look.h"

#include "editors/ImageEditorWindow.h"
#include "editors/ShapeEditorWindow.h"
#include "editors/TextEditorWindow.h"

#include "app/run/OutputWindow.h"
#include "app/startup/DesignFiles.h"
#include "app/startup/LibraryCheck.h"
#include "app/update/UpdateCheck.h"
#include "app/update/UpdateSchedule.h"
#include "app/update/WebAddresses.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/PlayerDisplay.h"
#include "app/widgets/SliderFill.h"
#include "app/widgets/VideoListView.h"
#include "app/widgets/WindowPlacement.h"
#include "app/windows/EffectWindow.h"
#include "app/windows/OptionsWindow.h"
#include "app/windows/SnapshotTipsWindow.h"
#include "editors/Knob.h"
#include "output/ConversionRun.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

using ui::art::Glyph;

namespace {

constexpr int kListTop = 82; // the list view's top edge in the window

} // namespace

// The order of the steps matters: the artwork comes first because the buttons cut their backdrops
// from it, and the names come after all the controls exist. If the media libraries are not usable,
// construction ends early, before any control is created and before m_created is set.
MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Stampel"));
    setFixedSize(837, 520);
    look::keepKeyboardOrder(this);
    // Working folder first: everything below reads Setup.ini in it.
    workspace::WorkFolder();
    // Without this Qt would not deliver the drag and drop events handled below.
    setAcceptDrops(true);

    if (!ui::checkMediaLibraries())
        return;

    // The list's font is the system's usual dialog face; this machine's
    // metric-compatible face stands in for it.
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
    // paintEvent covers the whole window with the background picture, so Qt need not erase it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    createArtwork();
    createMenus();
    createButtons();
    createPlayerRow();
    createList();
    // Reads each control's pointer, the list's scroll bar included, so it cannot move above the
    // create calls.
    nameControls();
    connectRun();
    connectUpdateCheck();

    // A nested event loop between the files of an add, so that the window
    // keeps painting and the progress box's Cancel works. Re-entry is
    // guarded by m_adding: while it is set, runAdd, the add dialogs, drops,
    // openPaths (which waits), Remove and Clear return at once, so nothing
    // removes entries while the add appends them; m_closing, set by a close
    // meanwhile, skips the add's messages and state changes at its end.
    m_videoList.setBetweenFilesHook([] { QCoreApplication::processEvents(); });

    // The timer stops itself before closing, so a close the user refuses in closeEvent is not
    // asked for again each second.
    m_closeTimer.setInterval(1000);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        m_closeTimer.stop();
        close();
    });

    // Snapshot format chosen in an earlier run.
    const bool jpeg = workspace::Settings().snapshotFormat() == QLatin1String("JPEG");
    // Anything other than "JPEG" in the settings, a missing entry included, selects BMP.
    m_jpegAction->setChecked(jpeg);
    m_bmpAction->setChecked(!jpeg);

    // The design of the last session comes back; from now on it is kept.
    m_designFiles->restoreAutosave();
    // Started after the restore, so an autosave cannot replace the stored design with a blank one
    // before it has been read.
    m_designFiles->startAutosave();

    m_created = true;
}

MainWindow::~MainWindow()
{
    // Set first, so that code reached during the teardown, such as the list view's closing check,
    // already sees the window as closing.
    m_closing = true;
    // The output window's run reaches the run actions until it has stopped.
    delete m_outputWindow;
    // Cleared because stopPlayer and the rest of the teardown run after the delete; a stale
    // pointer would pass the null tests.
    m_outputWindow = nullptr;
    stopPlayer();
    // Removes the hook that runs an event loop, so the list cannot start one while the window is
    // being destroyed.
    m_videoList.setBetweenFilesHook({});
}

// ---------------------------------------------------------------- creation

// Every control answers to its design name, so that other windows and the
// tests find it with findChild<>().
void MainWindow::nameControls()
{
    // Pairs each object with its name. The timer is a plain member, so its address is taken, while
    // the other entries are pointers and have to be set by now.
    const std::pair<QObject *, const char *> names[] = {
        {m_menuBar, "MainMenu1"},
        {m_addFilesAction, "AddFiles1"},
        {m_addFolderAction, "AddFolder1"},
        {m_fileInfoAction, "FileInformation1"},
        {m_startAction, "StartWatermarking1"},
        {m_closeAction, "Close1"},
        {m_removeAction, "Remove1"},
        {m_clearAction, "Clear1"},
        {m_addTextAction, "AddText1"},
        {m_addImageAction, "AddImage1"},
        {m_addShapeAction, "AddShape1"},
        {m_optionsAction, "Option1"},
        {m_afterDoneGroup, "AfterDone1"},
        {m_helpAction, "HelpContent1"},
        {m_supportAction, "Support1"},
        {m_productInfoAction, "ProductInfo1"},
        {m_checkUpdateAction, "CheckUpdate1"},
        {m_aboutAction, "About1"},
        {m_listMenu, "PopupMenu1"},
        {m_previewAction, "Preview1"},
        {m_listAddTextAction, "AddText2"},
        {m_listAddImageAction, "AddImage2"},
        {m_listAddShapeAction, "AddShape2"},
        {m_convertAction, "Convertto1"},
        {m_snapshotMenu, "snap_menu"},
        {m_jpegAction, "JPEG1"},
        {m_bmpAction, "BMP1"},
        {m_snapshotFolderAction, "SelectOutputFolder1"},
        {m_openSnapshotFolderAction, "OpenOutputFolder1"},
        {m_addButton, "ADD_Button"},
        {m_removeButton, "DELETE_Button"},
        {m_clearButton, "clear_button"},
        {m_runButton, "RUN_Button"},
        {m_addTextButton, "ADD_TEXT_BUTTON"},
        {m_addImageButton, "ADD_IMAGE_BUTTON"},
        {m_addShapeButton, "ADD_SIGN_BUTTON"},
        {m_effectButton, "EFFECT_BUTTON"},
        {m_effectCaption, "EFFECT_CAPTION"},
        {m_optionsButton, "PlumeButton1"},
        {m_outputFolderButton, "PlumeButton2"},
        {m_latestVersionButton, "PlumeButton3"},
        {m_playButton, "Play_Button"},
        {m_pauseButton, "Pause_Button"},
        {m_stopButton, "Stop_Button"},
        {m_snapshotButton, "snap_button"},
        {m_snapshotMenuButton, "snot_button"},
        {m_soundButton, "SOUND_button"},
        {m_muteButton, "Mute_button"},
        {m_display, "Display"},
        {m_positionFill, "JD_WIDTH"},
        {m_volumeFill, "AUDIO_WIDTH"},
        {m_positionKnob, "JD_Button"},
        {m_volumeKnob, "AUDIO_JD"},
        {m_listView, "PaintBox1"},
        {m_listView->scrollBar(), "ScrollBox1"},
        {&m_closeTimer, "Timer_close"},
    };
    for (const auto &[control, name] : names)
        control->setObjectName(QLatin1String(name));
}

// Sets the screen ratio and the background that makeButton and createList use later, so it has to
// run before them.
void MainWindow::createArtwork()
{
    // Never below 1, so the artwork is not drawn smaller than its logical size.
    m_dpr = qMax<qreal>(1.0, qApp->devicePixelRatio());
    // A format without transparency suits a window that paints itself opaquely, and the button
    // backdrops are cut from the same picture.
    m_background = ui::art::mainBackground(m_dpr).convertToFormat(QImage::Format_RGB32);
    QImage icon = ui::art::appIcon(256);
    setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

// Makes a button that looks see-through without being so: the piece of background under it is cut
// out and drawn into its pictures. A button moved later would carry the wrong piece with it. The
// window owns the button as its parent.
ImageButton *MainWindow::makeButton(Glyph glyph, const QString &label, const QRect &place)
{
    auto *button = new ImageButton(this);
    // The background is cut in device pixels. At a ratio of 1.5 the Add Text place, 485, 425, 87
    // by 33, becomes 728, 638, 131 by 50, halves rounded up.
    const QRect device(qRound(place.x() * m_dpr), qRound(place.y() * m_dpr), qRound(place.width() * m_dpr),
                       qRound(place.height() * m_dpr));
    QImage backdrop = m_background.copy(device);
    // Marks the piece as high resolution, so it counts as the button's logical size again.
    backdrop.setDevicePixelRatio(m_dpr);
    button->setPicture(ui::art::buttonStrip(glyph, label, place.size(), backdrop, m_dpr));
    button->move(place.topLeft());
    button->setAccessibleName(label);
    return button;
}

// Creates the command buttons and connects most of them. Run and Options get no click connection
// here. The places are fixed, which works because the window's size is fixed too.
void MainWindow::createButtons()
{
    m_addButton = makeButton(Glyph::Add, QStringLiteral("Add Files"), {0, 24, 150, 58});
    m_removeButton = makeButton(Glyph::Remove, QStringLiteral("Remove"), {152, 24, 136, 58});
    m_clearButton = makeButton(Glyph::Clear, QStringLiteral("Clear List"), {290, 24, 145, 58});
    m_runButton = makeButton(Glyph::Run, QStringLiteral("RUN"), {745, 433, 82, 82});
    m_addTextButton = makeButton(Glyph::Text, QStringLiteral("Add Text"), {485, 425, 87, 33});
    m_addImageButton = makeButton(Glyph::Image, QStringLiteral("Add Image"), {598, 425, 87, 33});
    m_addShapeButton = makeButton(Glyph::Shape, QStringLiteral("Add Shape"), {553, 481, 87, 33});
    m_effectButton = makeButton(Glyph::Effect, QString(), {585, 377, 25, 25});
    m_outputFolderButton = makeButton(Glyph::Folder, QStringLiteral("Output Folder"), {0, 492, 162, 28});
    m_latestVersionButton = makeButton(Glyph::Update, QStringLiteral("Latest Version"), {164, 492, 163, 28});
    m_optionsButton = makeButton(Glyph::Options, QStringLiteral("Options"), {329, 492, 106, 28});

    m_addButton->setToolTip(QStringLiteral("Add video files to the list"));
    m_removeButton->setToolTip(QStringLiteral("Remove the selected video from the list"));
    m_clearButton->setToolTip(QStringLiteral("Remove every video from the list"));
    m_runButton->setToolTip(QStringLiteral("Convert every video of the list"));
    m_effectButton->setToolTip(QStringLiteral("Video effects"));
    // The caption beside the effect button is a button of its own: it opens
    // the effect window too, and looks enabled exactly when that button is.
    m_effectCaption = new QPushButton(QStringLiteral("Effects"), this);
    // Starts 4 pixels to the right of the effect button, which ends at 610.
    m_effectCaption->setGeometry(614, 377, 80, 25);
    m_effectCaption->setFlat(true);
    m_effectCaption->setCursor(Qt::PointingHandCursor);
    m_effectCaption->setToolTip(m_effectButton->toolTip());
    m_effectCaption->setAccessibleName(QStringLiteral("Effects"));
    m_effectCaption->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                                  "text-align: left; color: #1f2937; font-size: 12px; }"
                                                  "QPushButton:disabled { color: #9aa3af; }"
                                                  "QPushButton:hover { text-decoration: underline; }"));
    m_outputFolderButton->setToolTip(QStringLiteral("Open the folder of the converted videos"));
    m_latestVersionButton->setToolTip(QStringLiteral("Open the download page of the latest version"));

    connect(m_addButton, &QAbstractButton::clicked, this, &MainWindow::addFilesFromDialog);
    connect(m_removeButton, &QAbstractButton::clicked, this, &MainWindow::removeSelectedVideo);
    connect(m_clearButton, &QAbstractButton::clicked, this, &MainWindow::clearList);
    connect(m_addTextButton, &QAbstractButton::clicked, this, &MainWindow::openTextEditor);
    connect(m_addImageButton, &QAbstractButton::clicked, this, &MainWindow::openImageEditor);
    connect(m_addShapeButton, &QAbstractButton::clicked, this, &MainWindow::openShapeEditor);
    connect(m_effectButton, &QAbstractButton::clicked, this, &MainWindow::openEffectWindow);
    connect(m_effectCaption, &QAbstractButton::clicked, this, &MainWindow::openEffectWindow);
    connect(m_outputFolderButton, &QAbstractButton::clicked, this, &MainWindow::openOutputFolder);
    // Opens the page through the system's handler for web addresses, so nothing in this window
    // waits for it.
    connect(m_latestVersionButton, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(ui::kLatestVersionUrl))); });

    // These commands need a video in the list, so they start disabled; setListNotEmptyState
    // enables them after the first add.
    for (QObject *control : {m_removeButton, m_clearButton, m_runButton, m_addTextButton, m_addImageButton,
                             m_addShapeButton, m_effectButton})
        setEnabledOf(control, false);
    // Switched together with the effect button here and in the state methods, so the two do not
    // drift apart.
    setEnabledOf(m_effectCaption, false);
    setEnabledOf(m_optionsButton, true);
}

// Lays out the display, the playback buttons and the two sliders, then creates the player. Play
// and Pause share one place, as do the two sound buttons, and one of each pair is hidden.
void MainWindow::createPlayerRow()
{
    m_display = new PlayerDisplay(this);
    m_display->setGeometry(436, 47, 400, 300);
    // Stays hidden while there is nothing to show; selecting a row or emptying the list hides it
    // again.
    m_display->hide();

    m_playButton = makeButton(Glyph::Play, QString(), {448, 377, 25, 25});
    m_pauseButton = makeButton(Glyph::Pause, QString(), {448, 377, 25, 25});
    m_stopButton = makeButton(Glyph::Stop, QString(), {481, 377, 25, 25});
    m_snapshotButton = makeButton(Glyph::Snapshot, QString(), {524, 377, 25, 25});
    m_snapshotMenuButton = makeButton(Glyph::SnapMenu, QString(), {550, 377, 13, 25});
    m_soundButton = makeButton(Glyph::Sound, QString(), {742, 377, 25, 25});
    m_muteButton = makeButton(Glyph::Mute, QString(), {742, 377, 25, 25});
    m_pauseButton->hide();
    m_muteButton->hide();
    m_playButton->setToolTip(QStringLiteral("Play"));
    m_pauseButton->setToolTip(QStringLiteral("Pause"));
    m_stopButton->setToolTip(QStringLiteral("Stop"));
    m_snapshotButton->setToolTip(QStringLiteral("Take a snapshot"));
    m_snapshotMenuButton->setToolTip(QStringLiteral("Snapshot format and folder"));
    // The tip names the present state, not what a click does: this button is the one shown while
    // the sound is on.
    m_soundButton->setToolTip(QStringLiteral("Sound on"));
    m_muteButton->setToolTip(QStringLiteral("Sound off"));

    // Begins with no width, matching the position knob at the left end of its range.
    m_positionFill = new SliderFill(5, this);
    m_positionFill->setGeometry(446, 357, 0, 14);
    // Each knob's left edge stays strictly between the two bounds.
    m_positionKnob = new Knob(QSize(13, 14), 444, 815, this);
    m_positionKnob->setPicture(QPixmap::fromImage(ui::art::positionKnob(m_dpr)));
    // Drops the knob's own pointer shape, so it shows the one of the window around it.
    m_positionKnob->unsetCursor();
    m_positionKnob->move(445, 357);
    m_volumeFill = new SliderFill(5, this);
    // Ends at 817, the middle of the volume knob, which starts at 812 and is 10 wide.
    m_volumeFill->setGeometry(772, 384, 45, 10);
    m_volumeKnob = new Knob(QSize(10, 10), 771, 813, this);
    m_volumeKnob->setPicture(QPixmap::fromImage(ui::art::volumeKnob(m_dpr)));
    m_volumeKnob->unsetCursor();
    // 812 is the highest place the bounds of 771 and 813 allow, so the volume slider starts at its
    // top end.
    m_volumeKnob->move(812, 383);
    // Their tracks are the artwork's; the knobs carry their names.
    m_positionKnob->setLabel(QStringLiteral("Position"));
    m_volumeKnob->setLabel(QStringLiteral("Volume"));

    connect(m_playButton, &QAbstractButton::clicked, this, &MainWindow::play);
    connect(m_pauseButton, &QAbstractButton::clicked, this, &MainWindow::pausePlayer);
    connect(m_stopButton, &QAbstractButton::clicked, this, &MainWindow::stopPlayerButton);
    // The connections look crossed but are not: the Sound button is visible while sound is on, so
    // clicking it turns sound off, and Mute turns it on again.
    connect(m_soundButton, &QAbstractButton::clicked, this, &MainWindow::soundOff);
    connect(m_muteButton, &QAbstractButton::clicked, this, &MainWindow::soundOn);
    connect(m_snapshotButton, &QAbstractButton::clicked, this, [this] { takeSnapshot(); });
    // Either knob's drag holds back the position reports (EditorState::Dragging).
    for (Knob *knob : {m_positionKnob, m_volumeKnob})
        connect(knob, &Knob::pressed, this, [this] { m_editorState.Dragging = true; });
    connect(m_positionKnob, &Knob::moved, this, &MainWindow::positionKnobMoved);
    connect(m_positionKnob, &Knob::released, this, &MainWindow::positionKnobReleased);
    connect(m_volumeKnob, &Knob::moved, this, &MainWindow::volumeKnobMoved);
    connect(m_volumeKnob, &Knob::released, this, &MainWindow::volumeKnobReleased);
    // Called once the display, the knobs and the buttons exist.
    createPlayer();
    connect(m_snapshotMenuButton, &QAbstractButton::clicked, this, [this] {
        // Opens the menu 28 pixels below the button's top, which leaves a gap of 3 under the 25
        // pixel button. The position is converted because popup expects screen coordinates.
        m_snapshotMenu->popup(mapToGlobal(QPoint(m_snapshotMenuButton->x(), m_snapshotMenuButton->y() + 28)));
    });

    // There is nothing to play or capture yet. Pause, the sound buttons and the snapshot menu are
    // enabled from the start, since hiding or the list's state decides whether they matter.
    for (QObject *control : {m_playButton, m_stopButton, m_snapshotButton})
        setEnabledOf(control, false);
    setEnabledOf(m_pauseButton, true);
    setEnabledOf(m_soundButton, true);
    setEnabledOf(m_muteButton, true);
    setEnabledOf(m_snapshotMenuButton, true);
}

// Builds the view over the window's own video list; the view and the window share that list, so
// changes need a repaint and not a copy.
void MainWindow::createList()
{
    m_listView = new VideoListView(m_videoList, m_background, kListTop, m_dpr, this);
    m_listView->move(0, kListTop);
    // Passed as a function so that the view reads the flag at the moment it asks, not its value at
    // creation.
    m_listView->setClosingFlag([this] { return m_closing; });
    connect(m_listView, &VideoListView::rowSelected, this, &MainWindow::listRowSelected);
    connect(m_listView, &VideoListView::moreLinkClicked, this, &MainWindow::showVideoInformation);
    connect(m_listView, &VideoListView::contextMenuRequested, this, &MainWindow::showListMenu);
}

// --------------------------------------------------------- command states

void MainWindow::setEnabledOf(QObject *control, bool enabled)
{
    // Actions and widgets both have setEnabled, but their common base QObject does not, so the
    // type is looked up first. A null pointer matches neither and is ignored.
    if (auto *action = qobject_cast<QAction *>(control))
        action->setEnabled(enabled);
    else if (auto *widget = qobject_cast<QWidget *>(control))
        widget->setEnabled(enabled);
}

// Puts the commands into the state for a list with videos. runAdd calls it after each add that
// leaves the list non-empty, so it also stops a video that was playing and brings Play back.
void MainWindow::setListNotEmptyState()
{
    // The casts give the braced list a single element type, as widgets and actions would not agree
    // on one.
    for (QObject *control : {static_cast<QObject *>(m_removeButton), static_cast<QObject *>(m_removeAction),
                             static_cast<QObject *>(m_fileInfoAction), static_cast<QObject *>(m_clearAction),
                             static_cast<QObject *>(m_clearButton)})
        setEnabledOf(control, true);
    setEnabledOf(m_playButton, true);
    m_playButton->show();
    m_pauseButton->hide();
    // Stop is disabled because the player is stopped just below.
    setEnabledOf(m_stopButton, false);
    stopPlayer();
    for (QObject *control :
         {static_cast<QObject *>(m_effectButton), static_cast<QObject *>(m_effectCaption),
          static_cast<QObject *>(m_addTextButton),
          static_cast<QObject *>(m_addImageButton), static_cast<QObject *>(m_addShapeButton),
          static_cast<QObject *>(m_addTextAction), static_cast<QObject *>(m_addImageAction),
          static_cast<QObject *>(m_addShapeAction), static_cast<QObject *>(m_runButton),
          static_cast<QObject *>(m_startAction)})
        setEnabledOf(control, true);
}

// Prepares for the newly selected video: the previous one stops, its picture is hidden and Play
// takes the place of Pause. Run, Clear and File Information are left alone here, since they depend
// on the list having entries and not on the selection.
void MainWindow::listRowSelected()
{
    for (QObject *control : {static_cast<QObject *>(m_removeButton), static_cast<QObject *>(m_removeAction),
                             static_cast<QObject *>(m_playButton)})
        setEnabledOf(control, true);
    m_playButton->show();
    m_pauseButton->hide();
    for (QObject *control :
         {static_cast<QObject *>(m_effectButton), static_cast<QObject *>(m_effectCaption),
          static_cast<QObject *>(m_addTextButton),
          static_cast<QObject *>(m_addImageButton), static_cast<QObject *>(m_addShapeButton),
          static_cast<QObject *>(m_addTextAction), static_cast<QObject *>(m_addImageAction),
          static_cast<QObject *>(m_addShapeAction)})
        setEnabledOf(control, true);
    setEnabledOf(m_stopButton, false);
    // Hidden so that the last picture of the previous video does not stay beside a different
    // selected row.
    m_display->hide();
    stopPlayer();
}

// Copies the states of the window's buttons into the menu each time it opens, so the menu entries
// need no upkeep elsewhere.
void MainWindow::showListMenu(const QPoint &globalPosition)
{
    // Play is hidden while Pause takes its place, so Preview is offered just while Play is the
    // visible one. isVisibleTo asks about the button itself and does not depend on the window
    // being shown.
    setEnabledOf(m_previewAction, m_playButton->isVisibleTo(this));
    setEnabledOf(m_listAddTextAction, m_addTextButton->isEnabled());
    setEnabledOf(m_listAddImageAction, m_addImageButton->isEnabled());
    setEnabledOf(m_listAddShapeAction, m_addShapeButton->isEnabled());
    setEnabledOf(m_convertAction, m_runButton->isEnabled());
    m_listMenu->popup(globalPosition);
}

// The counterpart of setListNotEmptyState, used after Clear and after the last entry was removed.
// It disables what needs a video, stops the player and hides its display.
void MainWindow::setListEmptyState(bool byClear)
{
    for (QObject *control : {static_cast<QObject *>(m_clearAction), static_cast<QObject *>(m_clearButton),
                             static_cast<QObject *>(m_runButton), static_cast<QObject *>(m_startAction)})
        setEnabledOf(control, false);
    m_listView->update();
    for (QObject *control : {static_cast<QObject *>(m_fileInfoAction), static_cast<QObject *>(m_removeAction),
                             static_cast<QObject *>(m_removeButton)})
        setEnabledOf(control, false);
    stopPlayer();
    m_display->hide();
    // Clear leaves Play enabled (it then does nothing without a selection);
    // removing the last entry disables it.
    setEnabledOf(m_playButton, byClear);
    m_playButton->show();
    m_pauseButton->hide();
    setEnabledOf(m_stopButton, false);
    for (QObject *control :
         {static_cast<QObject *>(m_effectButton), static_cast<QObject *>(m_effectCaption),
          static_cast<QObject *>(m_addTextButton),
          static_cast<QObject *>(m_addImageButton), static_cast<QObject *>(m_addShapeButton),
          static_cast<QObject *>(m_addTextAction), static_cast<QObject *>(m_addImageAction),
          static_cast<QObject *>(m_addShapeAction)})
        setEnabledOf(control, false);
}

void MainWindow::stopPlayer()
{
    // There may be no player yet, for example when construction ended early at the library check.
    if (m_player)
        m_player->Stop(false);
}

// ------------------------------------------------------------------ adding

void MainWindow::runAdd(const std::function<workspace::AddReport()> &add)
{
    // The event loops below can deliver another add or a close. A second add is dropped here, not
    // queued; openPaths is the caller that waits instead.
    if (m_adding || m_closing)
        return;
    // Set before the first nested event loop, as anything let through there has to see it.
    m_adding = true;
    // The busy pointer, not the plain hourglass: the progress box's Cancel
    // stays clickable.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // A nested event loop, so the pointer changes before the first file is
    // probed; re-entry is guarded by m_adding, set above (see the
    // between-files hook in the constructor).
    QCoreApplication::processEvents();
    // Shown only when the add takes a while (many or large videos).
    QProgressDialog progress(QStringLiteral("Adding videos..."), QStringLiteral("Cancel"), 0, 0, this);
    // The box was created with the range 0 to 0, which shows a moving bar without a percentage
    // until the first progress report brings a total.
    progress.setWindowTitle(QStringLiteral("Stampel"));
    // A modal box would block the rest of the window while the add runs.
    progress.setWindowModality(Qt::NonModal);
    progress.setMinimumDuration(800);
    // By default the box would reset and hide itself when the value reaches the maximum. Here it
    // stays until the add has returned and hides it.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // The box is both the receiver and the lambda's context, so the connection cannot outlive this
    // local object.
    const QMetaObject::Connection step = connect(&m_videoList, &workspace::VideoList::addProgress, &progress,
                                                 [&progress](int done, int total) {
                                                     // The total goes in first, so the count that follows
                                                     // is measured against the right range.
                                                     progress.setMaximum(total);
                                                     progress.setValue(done);
                                                 });
    // Cancelling is a request to the list. add() still returns normally, and its report is handled
    // like any other.
    connect(&progress, &QProgressDialog::canceled, &m_videoList, &workspace::VideoList::cancelAdd);
    // Runs to the end on this thread. The hook between files is what delivers repaints and the
    // Cancel click meanwhile.
    const workspace::AddReport report = add();
    disconnect(step);
    progress.hide();
    // Tested again because the window may have been closed from one of the nested event loops
    // since the check at the top.
    if (!m_closing) {
        const QString notRecognised = report.notRecognisedMessage();
        if (!notRecognised.isEmpty())
            ui::tipsBox(this, notRecognised);
        const QString duplicates = report.duplicateMessage();
        if (!duplicates.isEmpty())
            ui::tipsBox(this, duplicates);
        // True also when nothing new was added but older entries exist; the player is stopped in
        // that case too.
        if (!m_videoList.isEmpty()) {
            m_listView->updateScroller();
            m_listView->update();
            setListNotEmptyState();
        }
    }
    // Override pointers are stacked, so the one set above needs exactly one restore.
    QApplication::restoreOverrideCursor();
    // Cleared last, so an add cannot start from the event loop of a message box above.
    m_adding = false;
}

void MainWindow::addFiles(const QStringList &paths)
{
    // Capturing by reference works because runAdd calls the function before it returns and does
    // not keep it.
    runAdd([&] { return m_videoList.addFiles(paths); });
}

void MainWindow::addDroppedPaths(const QStringList &paths)
{
    runAdd([&] { return m_videoList.addDroppedPaths(paths); });
}

void MainWindow::addFolder(const QString &folder)
{
    runAdd([&] { return m_videoList.addFolder(folder); });
}

// Adds paths handed over as a whole, files and folders mixed. The files go in as one add and each
// folder as its own, so two files and two folders make three adds, each with its own messages.
void MainWindow::openPaths(const QStringList &paths)
{
    // Also ends the waiting below once the window is closing.
    if (m_closing || paths.isEmpty())
        return;
    if (m_adding) {
        // Tries again after 100 ms with its own copy of the paths, because the caller's list may
        // be gone by then. The timer is tied to the window and dies with it.
        QTimer::singleShot(100, this, [this, paths] { openPaths(paths); });
        return;
    }
    QStringList files;
    QStringList folders;
    for (const QString &path : paths)
        (QFileInfo(path).isDir() ? folders : files) << path;
    if (!files.isEmpty())
        addFiles(files);
    for (const QString &folder : folders)
        addFolder(folder);
}

void MainWindow::addFilesFromDialog()
{
    // Checked before the dialog opens; runAdd would otherwise drop the files the user had just
    // picked.
    if (m_adding)
        return;
    QFileDialog OpenDialog1(this);
    OpenDialog1.setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1.setOption(QFileDialog::ReadOnly, false);
    const QStringList filters = workspace::openDialogNameFilters();
    OpenDialog1.setNameFilters(filters);
    // The start filter is chosen by index, so a shorter filter list must not be read past its end.
    if (workspace::kOpenDialogStartFilterIndex < filters.size())
        OpenDialog1.selectNameFilter(filters.at(workspace::kOpenDialogStartFilterIndex));
    if (OpenDialog1.exec() != QDialog::Accepted)
        return;
    addFiles(OpenDialog1.selectedFiles());
}

void MainWindow::addFolderFromDialog()
{
    // As with the file dialog, there is no point in asking for a folder that runAdd would refuse.
    if (m_adding)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Please Select Folder..."),
                                                             QString(), QFileDialog::ShowDirsOnly);
    // An empty name means the dialog was cancelled.
    if (folder.isEmpty())
        return;
    addFolder(folder);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here brings no drop event, so drops are refused while an add
    // runs or the window closes.
    if (!m_adding && !m_closing && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    // Local files become plain paths. Other addresses are passed on as text and left for
    // addDroppedPaths to judge.
    for (const QUrl &url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    event->acceptProposedAction();
    // Let the file manager finish the drag before the probing starts.
    QTimer::singleShot(0, this, [this, paths] { addDroppedPaths(paths); });
}

// --------------------------------------------------------- removing, clear

void MainWindow::removeSelectedVideo()
{
    // -1 means no row is selected. Removing during an add would change the list while it is being
    // appended to.
    if (m_adding || m_videoList.SelectedVideo() == -1)
        return;
    m_videoList.removeSelected();
    if (!m_videoList.isEmpty()) {
        m_listView->update();
        // The player may still be showing the video that was just removed.
        stopPlayer();
    } else {
        // The last entry is gone, so the commands that need a video are disabled, Play among them.
        setListEmptyState(false);
    }
}

void MainWindow::clearList()
{
    if (m_adding)
        return;
    m_videoList.clear();
    m_listView->update();
    // Passing true leaves Play enabled, the one difference from removing the last entry by hand.
    setListEmptyState(true);
}

// ---------------------------------------------------------- other commands

void MainWindow::bringToFront()
{
    // Clears the minimised flag alone and keeps the other state bits.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // A hidden window is left hidden; this method does not show it.
    if (!isVisible())
        return;
    showNormal();
    // Raising changes the stacking order and activating asks for the keyboard focus; one does not
    // imply the other.
    raise();
    activateWindow();
}

// --------------------------------------------------------- window events

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_background);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centres when the program shows the window, but not when the window system restores it, so a
    // place the user chose survives minimising.
    if (!event->spontaneous())
        ui::centreOnScreen(this);
    if (m_firstShow) {
        // Cleared before the step is queued, so later shows do not queue it again.
        m_firstShow = false;
        // Once the window has painted: a queued step, not a nested loop.
        QTimer::singleShot(0, this, &MainWindow::runUpdateScheduleOnce);
    }
}

void MainWindow::runUpdateScheduleOnce()
{
    // Passes the settings and today's date, and a check is started just when the schedule answers
    // true.
    if (ui::advanceUpdateSchedule(workspace::Settings(), QDate::currentDate())) {
        // The argument tells whether the options window is open. That window may not have been
        // created yet, so its pointer is tested first.
        updateCheck().check(m_optionsWindow && m_optionsWindow->isVisible());
    }
}

// Lets a busy output window object before anything is given up. While it is setting up or running,
// the user is asked, and a refusal leaves both windows as they were, with m_closing still unset.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_outputWindow && m_outputWindow->isSettingUp()) {
        // Compared with Yes, so dismissing the box in another way also counts as a refusal.
        if (ui::tipsBox(this, QString::fromLatin1(output::kCloseQuestion), QStringLiteral("Warning"),
                        QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // The set-up is cancelled before its window is closed, the same order as for a run below.
        m_outputWindow->cancelSetUp();
        m_outputWindow->close();
    } else if (m_outputWindow && m_outputWindow->isBusy()) {
        // The run waits paused while the question is open.
        if (!m_outputWindow->askAboutRun(output::kCloseQuestion, this)) {
            event->ignore();
            return;
        }
        // Reached after the user agreed: the run is stopped first and its window closed
        // afterwards.
        m_outputWindow->run().stop();
        m_outputWindow->close();
    }
    // Set after the last point where the close can be refused. From here on adds are refused, and
    // one still on the stack skips its messages.
    m_closing = true;
    // Saves the design as it stands now, without waiting for the next regular autosave.
    m_designFiles->autosaveNow();
    event->accept();
}

void MainWindow::wheelEvent(QWheelEvent *event)
{
    // The wheel anywhere over the window scrolls the list.
    m_listView->scrollByWheel(event->angleDelta().y());
    // Accepting the event keeps it from being passed on to a parent.
    event->accept();
}
