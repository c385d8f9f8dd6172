#include "app/windows/MainWindow.h"

#include "editors/ShapeEditorWindow.h"
#include "editors/ImageEditorWindow.h"
#include "editors/TextEditorWindow.h"

#include "workspace/Settings.h"
#include "app/startup/LibraryCheck.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/SliderFill.h"
#include "app/windows/AboutWindow.h"
#include "app/startup/DesignFiles.h"
#include "app/windows/VideoInfoWindow.h"
#include "app/widgets/WindowPlacement.h"
#include "app/update/WebAddresses.h"
#include "app/widgets/ImageButton.h"
#include "app/run/DesktopRunActions.h"
#include "app/windows/OptionsWindow.h"
#include "app/run/OutputWindow.h"
#include "app/run/RunTray.h"
#include "app/widgets/PlayerDisplay.h"
#include "app/windows/EffectWindow.h"
#include "app/windows/SnapshotTipsWindow.h"
#include "output/ConversionRun.h"
#include "app/update/UpdateCheck.h"
#include "app/update/UpdateSchedule.h"
#include "media/MediaLibs.h"

#include <QApplication>
#include <QPushButton>
#include <QDateTime>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

using ui::art::Glyph;

namespace {

constexpr int kListWidth = 434;
constexpr int kListHeight = 408;
constexpr int kListTop = 82;
constexpr int kPictureWidth = 435; // the list picture is one pixel wider than the box
constexpr int kMaxRowsPainted = 7;

// The help page shipped with the program: beside the executable in a build,
// under share/ once installed.
QString helpPagePath()
{
    const QString base = workspace::ApplicationFolder();
    const QStringList candidates = {
        base + QStringLiteral("data/help/index.html"),
        base + QStringLiteral("../share/stampel/help/index.html"),
    };
    for (const QString &path : candidates)
        if (QFileInfo::exists(path))
            return QFileInfo(path).absoluteFilePath();
    return candidates.first();
}

} // namespace

// "SnapDIR" with the default in place of a folder that no longer exists.
QString MainWindow::snapshotFolder()
{
    const workspace::Settings settings;
    QString folder = settings.snapshotFolder();
    if (!QDir(folder).exists()) {
        // Never the program's own folder: an installed program cannot write there.
        const QString own = workspace::WorkFolder() + QStringLiteral("OutputPicture/");
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (QDir(own).exists())
            folder = own;
        else if (!pictures.isEmpty() && QDir().mkpath(pictures))
            folder = pictures + QLatin1Char('/');
        else
            folder = QDir::homePath() + QLatin1Char('/');
    }
    return folder;
}

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Stampel"));
    setFixedSize(837, 520);
    // Working folder first: everything below reads Setup.ini in it.
    workspace::WorkFolder();
    setAcceptDrops(true);

    if (!ui::checkMediaLibraries())
        return;

    // The list's font is the system's usual dialog face; this machine's
    // metric-compatible face stands in for it.
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_available[Command::TextEditor] = true;
    m_available[Command::ShapeEditor] = true;
    m_available[Command::ImageEditor] = true;
    m_available[Command::Player] = true;
    m_available[Command::About] = true;
    m_available[Command::FileInformation] = true;
    m_available[Command::Effect] = true;
    createArtwork();
    createMenus();
    createButtons();
    createPlayerRow();
    createList();
    nameControls();
    connectRun();
    connectUpdateCheck();

    connect(&m_videoList, &workspace::VideoList::listChanged, this, [this] {
        updateScroller();
        PaintBox1->update();
    });
    connect(&m_videoList, &workspace::VideoList::selectionChanged, PaintBox1, qOverload<>(&QWidget::update));
    m_videoList.setBetweenFilesHook([] { QCoreApplication::processEvents(); });

    Timer_close.setInterval(1000);
    connect(&Timer_close, &QTimer::timeout, this, [this] {
        Timer_close.stop();
        close();
    });

    // Snapshot format chosen in an earlier run.
    const bool jpeg = workspace::Settings().snapshotFormat() == QLatin1String("JPEG");
    JPEG1->setChecked(jpeg);
    BMP1->setChecked(!jpeg);

    // The design of the last session comes back; from now on it is kept.
    m_designFiles->restoreAutosave();
    m_designFiles->startAutosave();

    m_created = true;
}

MainWindow::~MainWindow()
{
    m_closing = true;
    // The output window's run reaches the run actions until it has stopped.
    delete m_outputWindow;
    m_outputWindow = nullptr;
    stopPlayer();
    m_videoList.setBetweenFilesHook({});
}

// ---------------------------------------------------------------- creation

// Every control answers to its design name, so that other windows and the
// tests find it with findChild<>().
void MainWindow::nameControls()
{
#define STAMPEL_NAME(control) control->setObjectName(QStringLiteral(#control))
    STAMPEL_NAME(MainMenu1);
    STAMPEL_NAME(AddFiles1);
    STAMPEL_NAME(AddFolder1);
    STAMPEL_NAME(FileInformation1);
    STAMPEL_NAME(StartWatermarking1);
    STAMPEL_NAME(Close1);
    STAMPEL_NAME(Remove1);
    STAMPEL_NAME(Clear1);
    STAMPEL_NAME(AddText1);
    STAMPEL_NAME(AddImage1);
    STAMPEL_NAME(AddShape1);
    STAMPEL_NAME(Option1);
    STAMPEL_NAME(AfterDone1);
    STAMPEL_NAME(HelpContent1);
    STAMPEL_NAME(Support1);
    STAMPEL_NAME(ProductInfo1);
    STAMPEL_NAME(CheckUpdate1);
    STAMPEL_NAME(About1);
    STAMPEL_NAME(PopupMenu1);
    STAMPEL_NAME(Preview1);
    STAMPEL_NAME(AddText2);
    STAMPEL_NAME(AddImage2);
    STAMPEL_NAME(AddShape2);
    STAMPEL_NAME(Convertto1);
    STAMPEL_NAME(snap_menu);
    STAMPEL_NAME(JPEG1);
    STAMPEL_NAME(BMP1);
    STAMPEL_NAME(SelectOutputFolder1);
    STAMPEL_NAME(OpenOutputFolder1);
    STAMPEL_NAME(ADD_Button);
    STAMPEL_NAME(DELETE_Button);
    STAMPEL_NAME(clear_button);
    STAMPEL_NAME(RUN_Button);
    STAMPEL_NAME(ADD_TEXT_BUTTON);
    STAMPEL_NAME(ADD_IMAGE_BUTTON);
    STAMPEL_NAME(ADD_SIGN_BUTTON);
    STAMPEL_NAME(EFFECT_BUTTON);
    STAMPEL_NAME(PlumeButton1);
    STAMPEL_NAME(PlumeButton2);
    STAMPEL_NAME(PlumeButton3);
    STAMPEL_NAME(Play_Button);
    STAMPEL_NAME(Pause_Button);
    STAMPEL_NAME(Stop_Button);
    STAMPEL_NAME(snap_button);
    STAMPEL_NAME(snot_button);
    STAMPEL_NAME(SOUND_button);
    STAMPEL_NAME(Mute_button);
    STAMPEL_NAME(Display);
    STAMPEL_NAME(JD_WIDTH);
    STAMPEL_NAME(AUDIO_WIDTH);
    STAMPEL_NAME(JD_Button);
    STAMPEL_NAME(AUDIO_JD);
    STAMPEL_NAME(PaintBox1);
    STAMPEL_NAME(ScrollBox1);
    Timer_close.setObjectName(QStringLiteral("Timer_close"));
#undef STAMPEL_NAME
}

void MainWindow::createArtwork()
{
    m_dpr = qMax<qreal>(1.0, qApp->devicePixelRatio());
    m_background = ui::art::mainBackground(m_dpr).convertToFormat(QImage::Format_RGB32);
    m_list1 = ui::art::listRow(false, m_dpr);
    m_list2 = ui::art::listRow(true, m_dpr);
    m_shadow = ui::art::listShadow(m_dpr).convertToFormat(QImage::Format_RGB32);
    QImage icon = ui::art::appIcon(256);
    setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

void MainWindow::createMenus()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setNativeMenuBar(false);
    MainMenu1->setFixedHeight(23);
    MainMenu1->setStyleSheet(
        QStringLiteral("QMenuBar { background: transparent; border: none; }"
                       "QMenuBar::item { padding: 3px 10px; background: transparent; color: #1f2937; }"
                       "QMenuBar::item:selected { background: #e6eefd; border-radius: 4px; }"));

    QMenu *file = MainMenu1->addMenu(QStringLiteral("File"));
    AddFiles1 = file->addAction(QStringLiteral("Add Files"), this, &MainWindow::addFilesFromDialog);
    AddFolder1 = file->addAction(QStringLiteral("Add Folder"), this, &MainWindow::addFolderFromDialog);
    file->addSeparator();
    m_designFiles = new ui::DesignFiles(m_design, this);
    connect(m_designFiles, &ui::DesignFiles::designReplaced, this, &MainWindow::designReplaced);
    NewDesign1 = file->addAction(QStringLiteral("New Design"), m_designFiles, &ui::DesignFiles::newDesign);
    OpenDesign1 =
        file->addAction(QStringLiteral("Open Design..."), m_designFiles, &ui::DesignFiles::openFromDialog);
    SaveDesignAs1 =
        file->addAction(QStringLiteral("Save Design As..."), m_designFiles, &ui::DesignFiles::saveFromDialog);
    RecentDesigns1 = file->addMenu(QStringLiteral("Recent Designs"));
    connect(RecentDesigns1, &QMenu::aboutToShow, this,
            [this] { m_designFiles->fillRecentMenu(RecentDesigns1); });
    file->addSeparator();
    FileInformation1 =
        file->addAction(QStringLiteral("File Information"), this, &MainWindow::showVideoInformation);
    StartWatermarking1 = file->addAction(QStringLiteral("Start Watermarking"));
    file->addSeparator();
    Close1 = file->addAction(QStringLiteral("Close"), this, &QWidget::close);

    QMenu *edit = MainMenu1->addMenu(QStringLiteral("Edit"));
    Remove1 = edit->addAction(QStringLiteral("Remove"), this, &MainWindow::removeSelectedVideo);
    Clear1 = edit->addAction(QStringLiteral("Clear"), this, &MainWindow::clearList);
    edit->addSeparator();
    AddText1 = edit->addAction(QStringLiteral("Add Text"), this, &MainWindow::openTextEditor);
    AddImage1 = edit->addAction(QStringLiteral("Add Image"), this, &MainWindow::openImageEditor);
    AddShape1 = edit->addAction(QStringLiteral("Add Shape"), this, &MainWindow::openShapeEditor);

    QMenu *tools = MainMenu1->addMenu(QStringLiteral("Tools"));
    Option1 = tools->addAction(QStringLiteral("Option"));
    QMenu *afterDone = tools->addMenu(QStringLiteral("After Done"));
    AfterDone1 = new QActionGroup(this);
    AfterDone1->setExclusive(true);
    const QStringList texts = workspace::Preferences::afterDoneMenuTexts();
    for (int i = 0; i < texts.size(); ++i) {
        QAction *item = afterDone->addAction(texts.at(i));
        item->setCheckable(true);
        item->setChecked(i == m_preferences.AfterDoneAction());
        AfterDone1->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { m_preferences.setAfterDoneAction(i); });
    }
    connect(&m_preferences, &workspace::Preferences::afterDoneActionChanged, this, [this](int action) {
        const auto items = AfterDone1->actions();
        if (action >= 0 && action < items.size())
            items.at(action)->setChecked(true);
    });

    QMenu *help = MainMenu1->addMenu(QStringLiteral("Help"));
    HelpContent1 = help->addAction(QStringLiteral("Help Content"), this, &MainWindow::openHelp);
    Support1 = help->addAction(QStringLiteral("Support"), this, [] {
        QDesktopServices::openUrl(
            QUrl(QStringLiteral("mailto:%1?subject=Stampel").arg(QString::fromLatin1(ui::kSupportAddress))));
    });
    ProductInfo1 = help->addAction(QStringLiteral("Product Info"), this, [] {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(ui::kProductPageUrl)));
    });
    CheckUpdate1 = help->addAction(QStringLiteral("Check Update"));
    CheckUpdate1->setData(99);
    help->addSeparator();
    About1 = help->addAction(QStringLiteral("About"), this, &MainWindow::showAbout);

    // A menu bar outside a main window sizes itself from its items.
    MainMenu1->setGeometry(0, 0, 837, 23);

    PopupMenu1 = new QMenu(this);
    Preview1 = PopupMenu1->addAction(QStringLiteral("Preview"), this, &MainWindow::play);
    PopupMenu1->addSeparator();
    AddText2 = PopupMenu1->addAction(QStringLiteral("Add Text"), this, &MainWindow::openTextEditor);
    AddImage2 = PopupMenu1->addAction(QStringLiteral("Add Image"), this, &MainWindow::openImageEditor);
    AddShape2 = PopupMenu1->addAction(QStringLiteral("Add Shape"), this, &MainWindow::openShapeEditor);
    PopupMenu1->addSeparator();
    Convertto1 = PopupMenu1->addAction(QStringLiteral("Convert to..."));

    snap_menu = new QMenu(this);
    auto *formats = new QActionGroup(this);
    JPEG1 = snap_menu->addAction(QStringLiteral("JPEG"), this,
                                 [] { workspace::Settings().setSnapshotFormat(QStringLiteral("JPEG")); });
    BMP1 = snap_menu->addAction(QStringLiteral("BMP"), this,
                                [] { workspace::Settings().setSnapshotFormat(QStringLiteral("BMP")); });
    for (QAction *a : {JPEG1, BMP1}) {
        a->setCheckable(true);
        formats->addAction(a);
    }
    snap_menu->addSeparator();
    SelectOutputFolder1 = snap_menu->addAction(QStringLiteral("Select output folder"), this, [this] {
        const QString start = snapshotFolder();
        QCoreApplication::processEvents();
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), start);
        workspace::Settings().setSnapshotFolder(chosen.isEmpty() ? start : chosen);
    });
    OpenOutputFolder1 = snap_menu->addAction(QStringLiteral("Open output folder"), this, [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(snapshotFolder()));
    });

    // Commands that belong to windows of their own.
    const std::pair<QObject *, Command> owned[] = {
        {FileInformation1, Command::FileInformation},
        {StartWatermarking1, Command::Run},
        {AddText1, Command::TextEditor},
        {AddImage1, Command::ImageEditor},
        {AddShape1, Command::ShapeEditor},
        {Option1, Command::Options},
        {CheckUpdate1, Command::CheckUpdate},
        {About1, Command::About},
        {Preview1, Command::Player},
        {AddText2, Command::TextEditor},
        {AddImage2, Command::ImageEditor},
        {AddShape2, Command::ShapeEditor},
        {Convertto1, Command::Run},
    };
    for (const auto &[control, command] : owned)
        m_commandOf.insert(control, command);

    // Start states.
    for (QObject *control :
         {FileInformation1, StartWatermarking1, Remove1, Clear1, AddText1, AddImage1, AddShape1})
        setCommand(control, false);
    for (QObject *control : {Option1, CheckUpdate1, About1})
        setCommand(control, true);
}

ImageButton *MainWindow::makeButton(Glyph glyph, const QString &label, const QRect &place)
{
    auto *button = new ImageButton(this);
    const QRect device(qRound(place.x() * m_dpr), qRound(place.y() * m_dpr), qRound(place.width() * m_dpr),
                       qRound(place.height() * m_dpr));
    QImage backdrop = m_background.copy(device);
    backdrop.setDevicePixelRatio(m_dpr);
    button->setPicture(ui::art::buttonStrip(glyph, label, place.size(), backdrop, m_dpr));
    button->move(place.topLeft());
    button->setAccessibleName(label);
    return button;
}

void MainWindow::createButtons()
{
    ADD_Button = makeButton(Glyph::Add, QStringLiteral("Add Files"), {0, 24, 150, 58});
    DELETE_Button = makeButton(Glyph::Remove, QStringLiteral("Remove"), {152, 24, 136, 58});
    clear_button = makeButton(Glyph::Clear, QStringLiteral("Clear List"), {290, 24, 145, 58});
    RUN_Button = makeButton(Glyph::Run, QStringLiteral("RUN"), {745, 433, 82, 82});
    ADD_TEXT_BUTTON = makeButton(Glyph::Text, QStringLiteral("Add Text"), {485, 425, 87, 33});
    ADD_IMAGE_BUTTON = makeButton(Glyph::Image, QStringLiteral("Add Image"), {598, 425, 87, 33});
    ADD_SIGN_BUTTON = makeButton(Glyph::Shape, QStringLiteral("Add Shape"), {553, 481, 87, 33});
    EFFECT_BUTTON = makeButton(Glyph::Effect, QString(), {585, 377, 25, 25});
    PlumeButton2 = makeButton(Glyph::Folder, QStringLiteral("Output Folder"), {0, 492, 162, 28});
    PlumeButton3 = makeButton(Glyph::Update, QStringLiteral("Latest Version"), {164, 492, 163, 28});
    PlumeButton1 = makeButton(Glyph::Options, QStringLiteral("Options"), {329, 492, 106, 28});

    ADD_Button->setToolTip(QStringLiteral("Add video files to the list"));
    DELETE_Button->setToolTip(QStringLiteral("Remove the selected video from the list"));
    clear_button->setToolTip(QStringLiteral("Remove every video from the list"));
    RUN_Button->setToolTip(QStringLiteral("Convert every video of the list"));
    EFFECT_BUTTON->setToolTip(QStringLiteral("Video effects"));
    PlumeButton2->setToolTip(QStringLiteral("Open the folder of the converted videos"));
    PlumeButton3->setToolTip(QStringLiteral("Open the download page of the latest version"));

    connect(ADD_Button, &QAbstractButton::clicked, this, &MainWindow::addFilesFromDialog);
    connect(DELETE_Button, &QAbstractButton::clicked, this, &MainWindow::removeSelectedVideo);
    connect(clear_button, &QAbstractButton::clicked, this, &MainWindow::clearList);
    connect(ADD_TEXT_BUTTON, &QAbstractButton::clicked, this, &MainWindow::openTextEditor);
    connect(ADD_IMAGE_BUTTON, &QAbstractButton::clicked, this, &MainWindow::openImageEditor);
    connect(ADD_SIGN_BUTTON, &QAbstractButton::clicked, this, &MainWindow::openShapeEditor);
    connect(EFFECT_BUTTON, &QAbstractButton::clicked, this, &MainWindow::openEffectWindow);
    connect(PlumeButton2, &QAbstractButton::clicked, this, &MainWindow::openOutputFolder);
    connect(PlumeButton3, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(ui::kLatestVersionUrl))); });

    const std::pair<QObject *, Command> owned[] = {
        {RUN_Button, Command::Run},
        {ADD_TEXT_BUTTON, Command::TextEditor},
        {ADD_IMAGE_BUTTON, Command::ImageEditor},
        {ADD_SIGN_BUTTON, Command::ShapeEditor},
        {EFFECT_BUTTON, Command::Effect},
        {PlumeButton1, Command::Options},
    };
    for (const auto &[control, command] : owned)
        m_commandOf.insert(control, command);

    for (QObject *control : {DELETE_Button, clear_button, RUN_Button, ADD_TEXT_BUTTON, ADD_IMAGE_BUTTON,
                             ADD_SIGN_BUTTON, EFFECT_BUTTON})
        setCommand(control, false);
    setCommand(PlumeButton1, true);
}

void MainWindow::createPlayerRow()
{
    Display = new PlayerDisplay(this);
    Display->setGeometry(436, 47, 400, 300);
    Display->hide();

    Play_Button = makeButton(Glyph::Play, QString(), {448, 377, 25, 25});
    Pause_Button = makeButton(Glyph::Pause, QString(), {448, 377, 25, 25});
    Stop_Button = makeButton(Glyph::Stop, QString(), {481, 377, 25, 25});
    snap_button = makeButton(Glyph::Snapshot, QString(), {524, 377, 25, 25});
    snot_button = makeButton(Glyph::SnapMenu, QString(), {550, 377, 13, 25});
    SOUND_button = makeButton(Glyph::Sound, QString(), {742, 377, 25, 25});
    Mute_button = makeButton(Glyph::Mute, QString(), {742, 377, 25, 25});
    Pause_Button->hide();
    Mute_button->hide();
    Play_Button->setToolTip(QStringLiteral("Play"));
    Pause_Button->setToolTip(QStringLiteral("Pause"));
    Stop_Button->setToolTip(QStringLiteral("Stop"));
    snap_button->setToolTip(QStringLiteral("Take a snapshot"));
    snot_button->setToolTip(QStringLiteral("Snapshot format and folder"));
    SOUND_button->setToolTip(QStringLiteral("Sound on"));
    Mute_button->setToolTip(QStringLiteral("Sound off"));

    JD_WIDTH = new SliderFill(5, this);
    JD_WIDTH->setGeometry(446, 357, 0, 14);
    JD_Button = new QLabel(this);
    JD_Button->setPixmap(QPixmap::fromImage(ui::art::positionKnob(m_dpr)));
    JD_Button->setGeometry(445, 357, 13, 14);
    AUDIO_WIDTH = new SliderFill(5, this);
    AUDIO_WIDTH->setGeometry(772, 384, 45, 10);
    AUDIO_JD = new QLabel(this);
    AUDIO_JD->setPixmap(QPixmap::fromImage(ui::art::volumeKnob(m_dpr)));
    AUDIO_JD->setGeometry(812, 383, 10, 10);

    connect(Play_Button, &QAbstractButton::clicked, this, &MainWindow::play);
    connect(Pause_Button, &QAbstractButton::clicked, this, &MainWindow::pausePlayer);
    connect(Stop_Button, &QAbstractButton::clicked, this, &MainWindow::stopPlayerButton);
    connect(SOUND_button, &QAbstractButton::clicked, this, &MainWindow::soundOff);
    connect(Mute_button, &QAbstractButton::clicked, this, &MainWindow::soundOn);
    connect(snap_button, &QAbstractButton::clicked, this, [this] { takeSnapshot(); });
    JD_Button->installEventFilter(this);
    AUDIO_JD->installEventFilter(this);
    createPlayer();
    connect(snot_button, &QAbstractButton::clicked, this,
            [this] { snap_menu->popup(mapToGlobal(QPoint(snot_button->x(), snot_button->y() + 28))); });

    for (QObject *control : {static_cast<QObject *>(Play_Button), static_cast<QObject *>(Pause_Button),
                             static_cast<QObject *>(Stop_Button), static_cast<QObject *>(snap_button),
                             static_cast<QObject *>(SOUND_button), static_cast<QObject *>(Mute_button)})
        m_commandOf.insert(control, Command::Player);
    for (QObject *control : {Play_Button, Stop_Button, snap_button})
        setCommand(control, false);
    setCommand(Pause_Button, true);
    setCommand(SOUND_button, true);
    setCommand(Mute_button, true);
    setCommand(snot_button, true);
}

void MainWindow::createList()
{
    PaintBox1 = new QWidget(this);
    PaintBox1->setGeometry(0, kListTop, kListWidth, kListHeight);
    PaintBox1->setAttribute(Qt::WA_OpaquePaintEvent);
    PaintBox1->setMouseTracking(true);
    PaintBox1->installEventFilter(this);

    ScrollBox1 = new QScrollBar(Qt::Vertical, this);
    ScrollBox1->setGeometry(kListWidth - 17, kListTop, 17, kListHeight);
    ScrollBox1->setSingleStep(kWheelStep);
    ScrollBox1->setPageStep(kListHeight);
    ScrollBox1->setRange(0, 0);
    ScrollBox1->setFocusPolicy(Qt::ClickFocus);
    ScrollBox1->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: #f1f4f8; width: 17px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: #c3ccd8; min-height: 30px;"
                       " border-radius: 4px; margin: 2px 4px; }"
                       "QScrollBar::handle:vertical:hover { background: #9fb0c6; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    ScrollBox1->hide();
    ScrollBox1->installEventFilter(this);
    connect(ScrollBox1, &QScrollBar::valueChanged, PaintBox1, qOverload<>(&QWidget::update));
}

// --------------------------------------------------------- command states

void MainWindow::setAvailable(Command command, bool available)
{
    m_available[command] = available;
    for (auto it = m_commandOf.cbegin(); it != m_commandOf.cend(); ++it)
        if (it.value() == command)
            applyCommand(it.key());
}

void MainWindow::setCommand(QObject *control, bool enabled)
{
    m_wanted[control] = enabled;
    applyCommand(control);
}

void MainWindow::applyCommand(QObject *control)
{
    bool on = m_wanted.value(control, true);
    const auto owner = m_commandOf.constFind(control);
    if (owner != m_commandOf.cend() && !m_available.value(owner.value(), false))
        on = false;
    if (auto *action = qobject_cast<QAction *>(control))
        action->setEnabled(on);
    else if (auto *widget = qobject_cast<QWidget *>(control))
        widget->setEnabled(on);
}

void MainWindow::setListNotEmptyState()
{
    for (QObject *control : {static_cast<QObject *>(DELETE_Button), static_cast<QObject *>(Remove1),
                             static_cast<QObject *>(FileInformation1), static_cast<QObject *>(Clear1),
                             static_cast<QObject *>(clear_button)})
        setCommand(control, true);
    setCommand(Play_Button, true);
    Play_Button->show();
    Pause_Button->hide();
    setCommand(Stop_Button, false);
    stopPlayer();
    for (QObject *control : {static_cast<QObject *>(EFFECT_BUTTON), static_cast<QObject *>(ADD_TEXT_BUTTON),
                             static_cast<QObject *>(ADD_IMAGE_BUTTON),
                             static_cast<QObject *>(ADD_SIGN_BUTTON), static_cast<QObject *>(AddText1),
                             static_cast<QObject *>(AddImage1), static_cast<QObject *>(AddShape1),
                             static_cast<QObject *>(RUN_Button), static_cast<QObject *>(StartWatermarking1)})
        setCommand(control, true);
}

void MainWindow::setListEmptyState(bool byClear)
{
    for (QObject *control : {static_cast<QObject *>(Clear1), static_cast<QObject *>(clear_button),
                             static_cast<QObject *>(RUN_Button), static_cast<QObject *>(StartWatermarking1)})
        setCommand(control, false);
    PaintBox1->update();
    for (QObject *control : {static_cast<QObject *>(FileInformation1), static_cast<QObject *>(Remove1),
                             static_cast<QObject *>(DELETE_Button)})
        setCommand(control, false);
    stopPlayer();
    Display->hide();
    // Clear leaves Play enabled (it then does nothing without a selection);
    // removing the last entry disables it.
    setCommand(Play_Button, byClear);
    Play_Button->show();
    Pause_Button->hide();
    setCommand(Stop_Button, false);
    for (QObject *control : {static_cast<QObject *>(EFFECT_BUTTON), static_cast<QObject *>(ADD_TEXT_BUTTON),
                             static_cast<QObject *>(ADD_IMAGE_BUTTON),
                             static_cast<QObject *>(ADD_SIGN_BUTTON), static_cast<QObject *>(AddText1),
                             static_cast<QObject *>(AddImage1), static_cast<QObject *>(AddShape1)})
        setCommand(control, false);
}

TextEditorWindow &MainWindow::textEditor()
{
    if (!m_textEditor) {
        m_textEditor = std::make_unique<TextEditorWindow>(m_design.layers, m_editorState);
        m_textEditor->setClosingFlag([this] { return m_closing; });
    }
    return *m_textEditor;
}

void MainWindow::openTextEditor()
{
    if (m_closing)
        return;
    runEditor(textEditor());
}

ShapeEditorWindow &MainWindow::shapeEditor()
{
    if (!m_shapeEditor) {
        m_shapeEditor = std::make_unique<ShapeEditorWindow>(m_design.layers, m_editorState);
        m_shapeEditor->setClosingFlag([this] { return m_closing; });
    }
    return *m_shapeEditor;
}

void MainWindow::openShapeEditor()
{
    if (m_closing)
        return;
    runEditor(shapeEditor());
}

ImageEditorWindow &MainWindow::imageEditor()
{
    if (!m_imageEditor) {
        m_imageEditor = std::make_unique<ImageEditorWindow>(m_design.layers, m_editorState);
        m_imageEditor->setClosingFlag([this] { return m_closing; });
    }
    return *m_imageEditor;
}

void MainWindow::openImageEditor()
{
    if (m_closing)
        return;
    runEditor(imageEditor());
}

void MainWindow::runEditor(EditorShell &editor)
{
    const int selected = m_videoList.SelectedVideo();
    if (m_closing || selected < 0 || selected >= m_videoList.count())
        return;
    stopPlayer();
    hide();
    const workspace::TList_item &item = m_videoList.at(selected);
    editor.setVideo(item.FileName, item.Duration);
    ui::centreOnScreen(&editor, screen());
    editor.exec();
    designChanged();
    show();
}

EffectWindow &MainWindow::effectWindow()
{
    if (!m_effectWindow)
        m_effectWindow = std::make_unique<EffectWindow>(m_design.effects, m_preview->effects(), m_editorState,
                                                        [this] { designChanged(); });
    return *m_effectWindow;
}

void MainWindow::openEffectWindow()
{
    const int selected = m_videoList.SelectedVideo();
    if (m_closing || selected < 0 || selected >= m_videoList.count())
        return;
    EffectWindow &window = effectWindow();
    const workspace::TList_item &item = m_videoList.at(selected);
    window.setVideo(item.FileName, item.Duration);
    ui::centreOnScreen(&window, screen());
    window.exec();
    designChanged();
}

void MainWindow::stopPlayer()
{
    if (m_player)
        m_player->Stop(false);
}

// ------------------------------------------------------------------ adding

void MainWindow::runAdd(const std::function<workspace::AddReport()> &add)
{
    if (m_adding || m_closing)
        return;
    m_adding = true;
    // The busy pointer, not the plain hourglass: the progress box's Cancel
    // stays clickable.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    // Shown only when the add takes a while (many or large videos).
    QProgressDialog progress(QStringLiteral("Adding videos..."), QStringLiteral("Cancel"), 0, 0, this);
    progress.setWindowTitle(QStringLiteral("Stampel"));
    progress.setWindowModality(Qt::NonModal);
    progress.setMinimumDuration(800);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    const QMetaObject::Connection step = connect(&m_videoList, &workspace::VideoList::addProgress, &progress,
                                                 [&progress](int done, int total) {
                                                     progress.setMaximum(total);
                                                     progress.setValue(done);
                                                 });
    connect(&progress, &QProgressDialog::canceled, &m_videoList, &workspace::VideoList::cancelAdd);
    const workspace::AddReport report = add();
    disconnect(step);
    progress.hide();
    if (!m_closing) {
        const QString notRecognised = report.notRecognisedMessage();
        if (!notRecognised.isEmpty())
            ui::tipsBox(this, notRecognised);
        const QString duplicates = report.duplicateMessage();
        if (!duplicates.isEmpty())
            ui::tipsBox(this, duplicates);
        if (!m_videoList.isEmpty()) {
            updateScroller();
            PaintBox1->update();
            setListNotEmptyState();
        }
    }
    QApplication::restoreOverrideCursor();
    m_adding = false;
}

void MainWindow::addFiles(const QStringList &paths)
{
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

void MainWindow::openPaths(const QStringList &paths)
{
    if (m_closing || paths.isEmpty())
        return;
    if (m_adding) {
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
    if (m_adding)
        return;
    QFileDialog OpenDialog1(this);
    OpenDialog1.setFileMode(QFileDialog::ExistingFiles);
    OpenDialog1.setOption(QFileDialog::ReadOnly, false);
    const QStringList filters = workspace::openDialogNameFilters();
    OpenDialog1.setNameFilters(filters);
    if (workspace::kOpenDialogStartFilterIndex < filters.size())
        OpenDialog1.selectNameFilter(filters.at(workspace::kOpenDialogStartFilterIndex));
    if (OpenDialog1.exec() != QDialog::Accepted)
        return;
    addFiles(OpenDialog1.selectedFiles());
}

void MainWindow::addFolderFromDialog()
{
    if (m_adding)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Please Select Folder..."),
                                                             QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    addFolder(folder);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_adding && !m_closing && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    event->acceptProposedAction();
    // Let the file manager finish the drag before the probing starts.
    QTimer::singleShot(0, this, [this, paths] { addDroppedPaths(paths); });
}

// --------------------------------------------------------- removing, clear

void MainWindow::removeSelectedVideo()
{
    if (m_adding || m_videoList.SelectedVideo() == -1)
        return;
    m_videoList.removeSelected();
    if (!m_videoList.isEmpty()) {
        PaintBox1->update();
        stopPlayer();
    } else {
        setListEmptyState(false);
    }
}

void MainWindow::clearList()
{
    if (m_adding)
        return;
    m_videoList.clear();
    PaintBox1->update();
    setListEmptyState(true);
}

// ---------------------------------------------------------- other commands

void MainWindow::openHelp() { QDesktopServices::openUrl(QUrl::fromLocalFile(helpPagePath())); }

void MainWindow::openOutputFolder()
{
    const QString folder = workspace::Settings().outputDir();
    if (m_lastOutputFile.isEmpty() || !QFileInfo::exists(m_lastOutputFile))
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_lastOutputFile).absolutePath()));
}

void MainWindow::play()
{
    const int selected = m_videoList.SelectedVideo();
    if (selected < 0 || selected >= m_videoList.count() || !isAvailable(Command::Player))
        return;
    const QString file = m_videoList.at(selected).FileName;
    if (m_player->FileName() == file
        && (m_player->VideoStreamIndex() >= 0 || m_player->AudioStreamIndex() >= 0)) {
        m_player->Resume();
    } else {
        m_player->Stop(true);
        designChanged();
        m_player->Open(file);
    }
    m_player->setAudioVolume((AUDIO_JD->x() - 772) * 6);
}

void MainWindow::showVideoInformation()
{
    if (m_videoList.SelectedVideo() == -1 || !isAvailable(Command::FileInformation))
        return;
    stopPlayer();
    ui::VideoInfoWindow info(this);
    info.showFor(m_videoList.at(m_videoList.SelectedVideo()).FileName);
}

void MainWindow::showAbout()
{
    ui::AboutWindow about(this);
    about.showCentred();
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        return;
    showNormal();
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
    if (!event->spontaneous())
        ui::centreOnScreen(this);
    if (m_firstShow) {
        m_firstShow = false;
        QCoreApplication::processEvents();
        runUpdateScheduleOnce();
    }
}

void MainWindow::runUpdateScheduleOnce()
{
    if (ui::advanceUpdateSchedule(workspace::Settings(), QDate::currentDate())
        && isAvailable(Command::CheckUpdate)) {
        updateCheck().check(m_optionsWindow && m_optionsWindow->isVisible());
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_outputWindow && m_outputWindow->isBusy()) {
        if (ui::tipsBox(this, QString::fromLatin1(output::kCloseQuestion), QStringLiteral("Warning"),
                        QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        if (m_outputWindow->isSettingUp())
            m_outputWindow->cancelSetUp();
        else
            m_outputWindow->run().stop();
        m_outputWindow->close();
    }
    m_closing = true;
    m_designFiles->autosaveNow();
    event->accept();
}

void MainWindow::wheelEvent(QWheelEvent *event)
{
    scrollByWheel(event->angleDelta().y());
    event->accept();
}

void MainWindow::scrollByWheel(int angleDelta)
{
    // One notch (120) moves the list 30 pixels; finer wheels add up to notches.
    m_wheelRemainder += angleDelta;
    int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        ScrollBox1->setValue(ScrollBox1->value() - steps * kWheelStep);
    PaintBox1->update();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel anywhere over the list scrolls it, whichever child has it.
    if ((watched == ScrollBox1 || watched == PaintBox1) && event->type() == QEvent::Wheel) {
        scrollByWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        return true;
    }
    if ((watched == JD_Button || watched == AUDIO_JD)
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (watched == JD_Button)
            positionKnobEvent(mouse);
        else
            volumeKnobEvent(mouse);
        return true;
    }
    if (watched != PaintBox1)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter painter(PaintBox1);
        paintList(painter);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        listMousePress(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseMove:
        listMouseMove(static_cast<QMouseEvent *>(event));
        return true;
    case QEvent::MouseButtonRelease:
        listMouseRelease(static_cast<QMouseEvent *>(event));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ------------------------------------------------------------- the list

void MainWindow::updateScroller()
{
    const int count = m_videoList.count();
    if (count * kRowHeight >= kListHeight) {
        ScrollBox1->setRange(0, count * kRowHeight - kListHeight);
        ScrollBox1->show();
    } else {
        ScrollBox1->setRange(0, 0);
        ScrollBox1->hide();
    }
}

void MainWindow::paintList(QPainter &painter)
{
    if (m_closing)
        return;
    updateScroller();
    const QSize device(qRound(kPictureWidth * m_dpr), qRound(kListHeight * m_dpr));
    if (m_listPicture.size() != device) {
        m_listPicture = QImage(device, QImage::Format_RGB32);
        m_listPicture.setDevicePixelRatio(m_dpr);
    }
    {
        QPainter p(&m_listPicture);
        p.drawImage(QRectF(0, 0, kPictureWidth, kListHeight), m_background,
                    QRectF(0, kListTop * m_dpr, device.width(), device.height()));
        const int count = m_videoList.count();
        if (count == 0) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(0x9a, 0xa3, 0xaf));
            QFont title(QStringLiteral("Liberation Sans"));
            title.setPixelSize(15);
            title.setBold(true);
            p.setFont(title);
            p.drawText(QRectF(0, 160, kListWidth, 22), Qt::AlignCenter,
                       QStringLiteral("No videos in the list"));
            QFont hint(QStringLiteral("Liberation Sans"));
            hint.setPixelSize(12);
            p.setFont(hint);
            p.drawText(QRectF(0, 186, kListWidth, 18), Qt::AlignCenter,
                       QStringLiteral("Click Add Files, or drop videos here"));
        } else {
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QFont font(QStringLiteral("Tahoma"));
            font.setPointSize(9);
            QFont link = font;
            link.setUnderline(true);
            const QFontMetrics fm(font);
            const int offset = ScrollBox1->isVisible() ? ScrollBox1->value() : 0;
            const int first = offset / kRowHeight;
            int y = -(offset % kRowHeight);
            for (int row = first; row < count && row < first + kMaxRowsPainted; ++row) {
                const workspace::TList_item &item = m_videoList.at(row);
                p.drawImage(QPointF(0, y), item.Selected ? m_list2 : m_list1);
                p.setPen(item.Selected ? QColor(Qt::black) : QColor(80, 80, 80));
                p.drawImage(QRectF(2, y + 2, 100, 80), item.Thumbnail);
                p.setFont(font);
                const QRect pathBox(110, y + 10, 280, 18);
                p.drawText(pathBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                           fm.elidedText(item.DisplayPath, Qt::ElideRight, pathBox.width()));
                const auto textAt = [&](int x, int top, const QString &text) {
                    p.drawText(QRect(x, top, 300, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
                };
                textAt(110, y + 25, QStringLiteral("File Size: ") + item.FileSizeText);
                textAt(110, y + 40,
                       QStringLiteral("Resolution: ") + QString::number(item.Width) + QLatin1Char('x')
                           + QString::number(item.Height));
                textAt(110, y + 55, QStringLiteral("Duration: ") + item.DurationText);
                p.setFont(link);
                textAt(350, y + 55, QStringLiteral("More..."));
                y += kRowHeight;
            }
        }
    }
    // Multiply with the shading: byte := byte x shade div 256.
    for (int row = 0; row < device.height(); ++row) {
        uchar *d = m_listPicture.scanLine(row);
        const uchar *s = m_shadow.constScanLine(qMin(row, m_shadow.height() - 1));
        const int bytes = qMin(device.width(), m_shadow.width()) * 4;
        for (int i = 0; i < bytes; i += 4) {
            d[i] = uchar(d[i] * s[i] >> 8);
            d[i + 1] = uchar(d[i + 1] * s[i + 1] >> 8);
            d[i + 2] = uchar(d[i + 2] * s[i + 2] >> 8);
        }
    }
    painter.drawImage(QPoint(0, 0), m_listPicture);
}

bool MainWindow::onMoreLink(const QPointF &position) const
{
    const int x = int(position.x());
    const int y = int(position.y()) + (ScrollBox1->isVisible() ? ScrollBox1->value() : 0);
    const int row = y / kRowHeight;
    return x > 350 && x < 390 && row < m_videoList.count() && y > row * kRowHeight + 56
           && y < row * kRowHeight + 71;
}

void MainWindow::listMouseMove(QMouseEvent *event)
{
    PaintBox1->setCursor(onMoreLink(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MainWindow::listMousePress(QMouseEvent *event)
{
    const int y = int(event->position().y()) + (ScrollBox1->isVisible() ? ScrollBox1->value() : 0);
    const int index = y / kRowHeight;
    if (ScrollBox1->isVisible() && ScrollBox1->isEnabled())
        ScrollBox1->setFocus();
    if (!m_videoList.selectAt(index))
        return;
    setCommand(DELETE_Button, true);
    setCommand(Remove1, true);
    setCommand(Play_Button, true);
    Play_Button->show();
    Pause_Button->hide();
    for (QObject *control : {static_cast<QObject *>(EFFECT_BUTTON), static_cast<QObject *>(ADD_TEXT_BUTTON),
                             static_cast<QObject *>(ADD_IMAGE_BUTTON),
                             static_cast<QObject *>(ADD_SIGN_BUTTON), static_cast<QObject *>(AddText1),
                             static_cast<QObject *>(AddImage1), static_cast<QObject *>(AddShape1)})
        setCommand(control, true);
    setCommand(Stop_Button, false);
    Display->hide();
    stopPlayer();
    PaintBox1->update();
}

void MainWindow::listMouseRelease(QMouseEvent *event)
{
    // Where the button went up, not the cursor's last shape: a click that
    // came without a move (a touch, a test) is judged by its own place.
    if (m_videoList.SelectedVideo() != -1 && event->button() == Qt::LeftButton
        && onMoreLink(event->position()))
        showVideoInformation();
    if (event->button() != Qt::RightButton)
        return;
    const int y = int(event->position().y()) + (ScrollBox1->isVisible() ? ScrollBox1->value() : 0);
    if (y / kRowHeight >= m_videoList.count())
        return;
    setCommand(Preview1, Play_Button->isVisibleTo(this));
    setCommand(AddText2, ADD_TEXT_BUTTON->isEnabled());
    setCommand(AddImage2, ADD_IMAGE_BUTTON->isEnabled());
    setCommand(AddShape2, ADD_SIGN_BUTTON->isEnabled());
    setCommand(Convertto1, RUN_Button->isEnabled());
    PopupMenu1->popup(event->globalPosition().toPoint());
}
