#pragma once
// The main window: the video list on the left (paint box, scroller, the Add,
// Remove and Clear buttons), the preview area, the player row and the
// watermark commands on the right, the main menu and the list's context menu.
//
// The window owns the video list for the whole run. Every handler runs on the
// main thread. An add lets pending events be processed between files, so the
// window keeps painting while a hundred files are probed; while an add runs,
// further adds, removes and clears are ignored.
//
// Commands whose windows are not part of the program yet stay disabled
// whatever the list state says; setAvailable() switches one on once its window
// is wired in.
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
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollBar;
class SliderFill;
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
    // Commands that open a window of their own or drive the player.
    enum class Command {
        Player,          // Play / Pause / Stop, "Preview", sound buttons
        FileInformation, // "File Information", the "More..." link
        TextEditor,      // Add Text (its window is there: available from the start)
        ShapeEditor,     // Add Shape (available from the start)
        ImageEditor,     // Add Image (available from the start)
        Effect,          // the effect button
        Run,             // RUN, "Start Watermarking", "Convert to..."
        Options,         // "Option", the options button
        About,           // "About"
        CheckUpdate,     // "Check Update"
    };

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

    void setAvailable(Command command, bool available);
    bool isAvailable(Command command) const { return m_available.value(command, false); }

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

    // ---- controls, named as the handlers and later windows know them ----
    QMenuBar *MainMenu1 = nullptr;
    QAction *AddFiles1 = nullptr, *AddFolder1 = nullptr, *FileInformation1 = nullptr,
            *StartWatermarking1 = nullptr, *Close1 = nullptr;
    // Beyond the design: designs kept as files.
    QAction *NewDesign1 = nullptr, *OpenDesign1 = nullptr, *SaveDesignAs1 = nullptr;
    QMenu *RecentDesigns1 = nullptr;
    QAction *Remove1 = nullptr, *Clear1 = nullptr, *AddText1 = nullptr, *AddImage1 = nullptr,
            *AddShape1 = nullptr;
    QAction *Option1 = nullptr;
    QActionGroup *AfterDone1 = nullptr; // six radio items, index = AfterDoneAction
    QAction *HelpContent1 = nullptr, *Support1 = nullptr, *ProductInfo1 = nullptr, *CheckUpdate1 = nullptr,
            *About1 = nullptr;
    QMenu *PopupMenu1 = nullptr; // the list's context menu
    QAction *Preview1 = nullptr, *AddText2 = nullptr, *AddImage2 = nullptr, *AddShape2 = nullptr,
            *Convertto1 = nullptr;
    QMenu *snap_menu = nullptr;
    QAction *JPEG1 = nullptr, *BMP1 = nullptr, *SelectOutputFolder1 = nullptr, *OpenOutputFolder1 = nullptr;

    ImageButton *ADD_Button = nullptr, *DELETE_Button = nullptr, *clear_button = nullptr,
                *RUN_Button = nullptr, *ADD_TEXT_BUTTON = nullptr, *ADD_IMAGE_BUTTON = nullptr,
                *ADD_SIGN_BUTTON = nullptr, *EFFECT_BUTTON = nullptr, *PlumeButton1 = nullptr,
                *PlumeButton2 = nullptr, *PlumeButton3 = nullptr;
    ImageButton *Play_Button = nullptr, *Pause_Button = nullptr, *Stop_Button = nullptr,
                *snap_button = nullptr, *snot_button = nullptr, *SOUND_button = nullptr,
                *Mute_button = nullptr;
    PlayerDisplay *Display = nullptr; // the player draws here; hidden while idle
    SliderFill *JD_WIDTH = nullptr, *AUDIO_WIDTH = nullptr;
    QLabel *JD_Button = nullptr, *AUDIO_JD = nullptr;
    QWidget *PaintBox1 = nullptr;     // the video list, 434 x 408
    QScrollBar *ScrollBox1 = nullptr; // shown from the sixth entry
    QTimer Timer_close;               // closes the window on its first tick

    // Row height of the list and the wheel's step, pixels.
    static constexpr int kRowHeight = 81;
    static constexpr int kWheelStep = 30;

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
    // snapshot menu's choice) in the snapshot folder; returns the file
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createArtwork();
    void nameControls();
    void createMenus();
    void createButtons();
    void createPlayerRow();
    void createList();
    ImageButton *makeButton(ui::art::Glyph glyph, const QString &label, const QRect &place);

    void runAdd(const std::function<workspace::AddReport()> &add);
    void setListNotEmptyState();
    void setListEmptyState(bool byClear);
    void setCommand(QObject *control, bool enabled);
    void applyCommand(QObject *control);
    Command commandOf(QObject *control) const;
    void stopPlayer();
    void runUpdateScheduleOnce();
    void createPlayer();
    void onPlayState(media::TPlayState state);
    void onPlayPosition(qint64 ptsUs);
    void positionKnobEvent(QMouseEvent *event);
    void volumeKnobEvent(QMouseEvent *event);
    void setPositionKnob(int left);
    void setVolumeKnob(int left);

    void paintList(QPainter &painter);
    void listMousePress(QMouseEvent *event);
    void listMouseMove(QMouseEvent *event);
    // Whether a point of the list lies on a row's "More..." link.
    bool onMoreLink(const QPointF &position) const;
    void listMouseRelease(QMouseEvent *event);
    void updateScroller();
    void scrollByWheel(int angleDelta);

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
    OutputWindow *m_outputWindow = nullptr;
    ui::DesignFiles *m_designFiles = nullptr; // the design's files and its autosave
    RunTray *m_tray = nullptr;
    OptionsWindow *m_optionsWindow = nullptr;
    ui::UpdateCheck *m_updateCheck = nullptr;
    void connectUpdateCheck();
    void connectRun();
    void goToTray();
    void leaveTray();
    void exitFromTray();
    bool m_created = false;
    bool m_closing = false;
    bool m_firstShow = true;
    bool m_adding = false;
    QString m_lastOutputFile;
    int m_wheelRemainder = 0;

    qreal m_dpr = 1;
    QImage m_background; // 837 x 520
    QImage m_list1, m_list2, m_shadow;
    QImage m_listPicture; // reused by every paint

    QMap<QObject *, bool> m_wanted;       // the state a command's control should have
    QMap<QObject *, Command> m_commandOf; // controls that belong to a later window
    QMap<Command, bool> m_available;
};
