#pragma once
// The main window: the video list on the left (VideoListView and the Add,
// Remove and Clear buttons), the preview area, the player row and the
// watermark commands on the right, the main menu and the list's context menu.
//
// The window owns the video list for the whole run, the preview player, the
// three watermark editors, the effect, output and options windows and the
// update check. Every handler runs on the main thread. Its code is spread by
// job: MainWindow.cpp (building, list states, adding and removing, window
// events), MainWindowMenus.cpp (the menus and their commands),
// MainWindowEditors.cpp (the windows it opens over the selected video),
// MainWindowPlayer.cpp (the preview player) and MainWindowRun.cpp (the
// conversion run, the tray and the update check).
//
// An add runs to its end inside the call, letting pending events be
// processed between files so that the window keeps painting while a hundred
// files are probed; while an add runs (m_adding), further adds, removes and
// clears are ignored.
#include "layers/TextVariables.h"
#include "output/Design.h"
#include "output/RunActions.h"
#include "workspace/Preferences.h"
#include "workspace/VideoList.h"
#include "layers/LayerList.h"
#include "editors/EditorState.h"
#include "app/widgets/Artwork.h"
#include "media/Player.h"

#include <QActionGroup>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QPushButton;
class QMenu;
class QMenuBar;
class SliderFill;
class Knob;
class VideoListView;
class ImageButton;
class TextEditorWindow;
class ShapeEditorWindow;
class ImageEditorWindow;
class EditorShell;
class OptionsWindow;
class OutputWindow;
class RunTray;
class PlayerDisplay;
class PreviewRenderer;
namespace ui {
class DesignFiles;
class UpdateCheck;
} // namespace ui
class EffectWindow;
class SnapshotTipsWindow;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // False when the media libraries could not be made usable; the message
    // has been shown and the program must end.
    bool created() const { return m_created; }

    workspace::VideoList &videoList() { return m_videoList; }
    int SelectedVideo() const { return m_videoList.SelectedVideo(); }
    bool Closing() const { return m_closing; }
    QString LastOutputFile() const { return m_lastOutputFile; }
    void setLastOutputFile(const QString &path) { m_lastOutputFile = path; }
    workspace::Preferences &preferences() { return m_preferences; }
    // The live design's layer stack: the editors edit it in place.
    layers::LayerList &liveLayers() { return m_design.layers; }
    // The state the watermark editors share (zoom, cursor, selected layer).
    editors::EditorState &editorState() { return m_editorState; }
    // The text watermark editor, made on first use and kept.
    TextEditorWindow &textEditor();
    // The shape editor, made on first use and kept.
    ShapeEditorWindow &shapeEditor();
    // The image editor, made on first use and kept.
    ImageEditorWindow &imageEditor();
    // The effect window, made on first use and kept.
    EffectWindow &effectWindow();
    // The tips window shown after a snapshot (null until the first one).
    SnapshotTipsWindow *snapshotTipsWindow() const { return m_snapTips.get(); }

    // The live design: layers, effect values and output settings. The editors,
    // the effect window and the output window change it; a run copies it.
    output::Design &design() { return m_design; }

    // ---- the conversion run ----
    // The after-done actions of runs (the desktop's by default); set before
    // the first run. Not owned; must outlive the window.
    void setRunActions(output::RunActions *actions);
    // The output window, made at the first call and kept.
    OutputWindow *outputWindow();
    RunTray *runTray() const { return m_tray; }
    // The RUN button, "Start Watermarking" and "Convert to...".
    void startRun();
    // The options window ("Option", the options button), made at the first call.
    OptionsWindow *optionsWindow();
    void showOptions();
    // The update check ("Check Update", "Check now", the automatic check).
    ui::UpdateCheck &updateCheck();

    // The three add paths without their dialogs (the dialogs call these).
    void addFiles(const QStringList &paths);
    void addDroppedPaths(const QStringList &paths);
    void addFolder(const QString &folder);
    // Files and folders handed over from outside (the command line, a second
    // start): folders as Add Folder, the rest as Add Files. Waits for an add
    // that is going on to end first.
    void openPaths(const QStringList &paths);

    // Restores and raises the window (a second copy of the program asked).
    void bringToFront();
    ui::DesignFiles &designFiles() { return *m_designFiles; }
    // "Check all videos" over `parent` (this window or the output window):
    // every listed video with the design drawn; a click on one selects it
    // and opens the text editor on it (MainWindowCheck.cpp).
    void checkAllVideos(QWidget *parent);

    // ---- controls; each carries its design name as objectName (see
    // nameControls() and docs/names.md), which is how tests and other
    // windows find them ----
    QMenuBar *m_menuBar = nullptr; // File, Edit, Tools, Help
    QAction *m_addFilesAction = nullptr, *m_addFolderAction = nullptr, *m_fileInfoAction = nullptr,
            *m_startAction = nullptr, *m_closeAction = nullptr; // the File menu
    // Beyond the design (no design names): designs kept as files.
    QAction *m_newDesignAction = nullptr, *m_openDesignAction = nullptr, *m_saveDesignAsAction = nullptr;
    QMenu *m_recentDesignsMenu = nullptr;
    QAction *m_checkVideosAction = nullptr; // File, "Check all videos" (MainWindowCheck.cpp)
    QAction *m_removeAction = nullptr, *m_clearAction = nullptr, *m_addTextAction = nullptr,
            *m_addImageAction = nullptr, *m_addShapeAction = nullptr; // the Edit menu
    QAction *m_optionsAction = nullptr;                               // Tools, "Option"
    QActionGroup *m_afterDoneGroup = nullptr; // Tools, "After Done": six radio items, index = AfterDoneAction
    QAction *m_helpAction = nullptr, *m_supportAction = nullptr, *m_productInfoAction = nullptr,
            *m_checkUpdateAction = nullptr, *m_aboutAction = nullptr; // the Help menu
    QMenu *m_listMenu = nullptr; // the list's context menu, with these items:
    QAction *m_previewAction = nullptr, *m_listAddTextAction = nullptr, *m_listAddImageAction = nullptr,
            *m_listAddShapeAction = nullptr, *m_convertAction = nullptr;
    QMenu *m_snapshotMenu = nullptr; // the snapshot format and folder, with these items:
    QAction *m_jpegAction = nullptr, *m_bmpAction = nullptr, *m_snapshotFolderAction = nullptr,
            *m_openSnapshotFolderAction = nullptr;

    ImageButton *m_addButton = nullptr, *m_removeButton = nullptr, *m_clearButton = nullptr,
                *m_runButton = nullptr, *m_addTextButton = nullptr, *m_addImageButton = nullptr,
                *m_addShapeButton = nullptr, *m_effectButton = nullptr, *m_optionsButton = nullptr,
                *m_outputFolderButton = nullptr, *m_latestVersionButton = nullptr;
    QPushButton *m_effectCaption = nullptr; // "Effects" beside m_effectButton; opens the effect window too
    // The player's row.
    ImageButton *m_playButton = nullptr, *m_pauseButton = nullptr, *m_stopButton = nullptr,
                *m_snapshotButton = nullptr, *m_snapshotMenuButton = nullptr, *m_soundButton = nullptr,
                *m_muteButton = nullptr;
    PlayerDisplay *m_display = nullptr; // the player draws here; hidden while idle
    // The filled parts of the position and volume tracks, and their knobs.
    SliderFill *m_positionFill = nullptr, *m_volumeFill = nullptr;
    Knob *m_positionKnob = nullptr, *m_volumeKnob = nullptr;
    // The video list, 434 x 408, with its scroll bar from the sixth entry.
    VideoListView *m_listView = nullptr;
    QTimer m_closeTimer; // closes the window on its first tick

    // ---- handlers ----
    void addFilesFromDialog();
    void addFolderFromDialog();
    void removeSelectedVideo();
    void clearList();
    void openHelp();
    void openOutputFolder();
    void play();
    void showVideoInformation();
    void showAbout();
    // "SnapDIR", or the default in place of a folder that no longer exists.
    static QString snapshotFolder();
    // The live design was replaced as a whole (new or opened).
    void designReplaced();
    // The player's row: Pause, Stop, the sound buttons.
    void pausePlayer();
    void stopPlayerButton();
    void soundOff();
    void soundOn();
    // The snapshot button: saves the picture shown as JPEG or BMP (the
    // snapshot menu's choice) in the snapshot folder, never over an existing
    // file (NAME(stamp)_2.JPG, ... within one second); returns the file
    // written, empty when nothing was shown or saving failed.
    QString takeSnapshot();
    media::Player &player() { return *m_player; }
    int64_t PlayDuration() const { return m_editorState.PlayDuration; }

public slots:
    // The live design changed (an editor's OK, the effect window's knobs):
    // the preview draws the new one from the next picture on.
    void designChanged();
    // The effect button: the effect window, modal, on the selected video; the
    // player keeps running behind it and shows every change at once.
    void openEffectWindow();
    // "Add Text": stops the player, hides this window, shows the text editor
    // modally on the selected video and shows this window again.
    void openTextEditor();
    // "Add Shape": the same for the shape editor.
    void openShapeEditor();
    void openImageEditor();
    void runEditor(EditorShell &editor); // shows an editor on the selected video, modally
    // The text variables of the selected video ({basename} ...); empty without one.
    layers::TextVariables selectedVideoVariables() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createArtwork();
    void nameControls();
    void createMenus();
    void createButtons();
    void createPlayerRow();
    void createList();
    ImageButton *makeButton(ui::art::Glyph glyph, const QString &label, const QRect &place);

    // Enables or disables a command's control: an action or a widget.
    static void setEnabledOf(QObject *control, bool enabled);
    void runAdd(const std::function<workspace::AddReport()> &add);
    void setListNotEmptyState();
    void setListEmptyState(bool byClear);
    // A press on the list selected a row.
    void listRowSelected();
    void showListMenu(const QPoint &globalPosition);
    void stopPlayer();
    void runUpdateScheduleOnce();
    void createPlayer();
    void onPlayState(media::TPlayState state);
    void onPlayPosition(qint64 ptsUs);
    // The knobs' drags (the knobs move themselves).
    void positionKnobMoved(int left);
    void positionKnobReleased();
    void volumeKnobMoved(int left);
    void volumeKnobReleased();
    void setPositionKnob(int left);
    void setVolumeKnob(int left);

    workspace::VideoList m_videoList;
    editors::EditorState m_editorState;
    std::unique_ptr<TextEditorWindow> m_textEditor;
    std::unique_ptr<ShapeEditorWindow> m_shapeEditor;
    std::unique_ptr<ImageEditorWindow> m_imageEditor;
    workspace::Preferences m_preferences;
    std::unique_ptr<PreviewRenderer> m_preview;   // the player's copy of the design
    std::unique_ptr<media::Player> m_player;      // after m_preview: stops first
    std::unique_ptr<EffectWindow> m_effectWindow; // draws through m_preview's renderer
    std::unique_ptr<SnapshotTipsWindow> m_snapTips;
    output::Design m_design; // the live design (main thread)
    std::unique_ptr<output::RunActions> m_desktopActions;
    output::RunActions *m_runActions = nullptr;
    // The actions given by setRunActions(), or the desktop's own.
    output::RunActions &runActions();
    OutputWindow *m_outputWindow = nullptr;
    ui::DesignFiles *m_designFiles = nullptr; // the design's files and its autosave
    RunTray *m_tray = nullptr;
    OptionsWindow *m_optionsWindow = nullptr;
    ui::UpdateCheck *m_updateCheck = nullptr;
    void connectUpdateCheck();
    void connectRun();
    void goToTray();
    void leaveTray();
    // The tray's Exit: asks during a run, then ends the program once the run
    // has stopped (finishExitFromTray()).
    void exitFromTray();
    void finishExitFromTray();
    bool m_exitingFromTray = false;
    bool m_created = false;
    bool m_closing = false;
    bool m_firstShow = true;
    bool m_adding = false;
    QString m_lastOutputFile;

    qreal m_dpr = 1;
    QImage m_background; // 837 x 520
};
