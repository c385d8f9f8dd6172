// The main window's preview player: Play, Pause, Stop, the position and
// volume knobs, sound, snapshots and the effect window over the player.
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

// ------------------------------------------------------------ the player

void MainWindow::createPlayer()
{
    m_preview = std::make_unique<PreviewRenderer>();
    m_preview->refresh(m_design);
    m_player = std::make_unique<media::Player>();
    PreviewRenderer *preview = m_preview.get();
    m_player->setVideoHook([preview](QImage &picture, int64_t timeUs) { preview->render(picture, timeUs); });
    FrameMailbox *mailbox = &Display->mailbox();
    m_player->setFrameSink([mailbox](const QImage &picture, int64_t) { mailbox->put(picture); });
    connect(m_player.get(), &media::Player::OnState, this, &MainWindow::onPlayState);
    connect(m_player.get(), &media::Player::OnPosition, this, &MainWindow::onPlayPosition);
    connect(m_player.get(), &media::Player::OnFileOpen, this,
            [this](qint64 durationUs, int, int) { m_editorState.PlayDuration = durationUs; });
    connect(m_player.get(), &media::Player::OnError, this,
            [](const QString &message) { qWarning("%s", qPrintable(message)); });
    connect(m_player.get(), &media::Player::OnNoAudioDevice, this,
            [](const QString &message) { qWarning("%s", qPrintable(message)); });
}

void MainWindow::designChanged()
{
    if (m_preview)
        m_preview->refresh(m_design);
}

void MainWindow::designReplaced()
{
    // Indices into the old stack mean nothing in the new one.
    m_editorState.currentLayer = -1;
    designChanged();
    if (m_outputWindow && !m_outputWindow->isBusy())
        m_outputWindow->loadFromSettings();
}

void MainWindow::pausePlayer() { m_player->Pause(); }

void MainWindow::stopPlayerButton() { m_player->Stop(false); }

void MainWindow::soundOff()
{
    if (m_videoList.isEmpty())
        return;
    SOUND_button->hide();
    Mute_button->show();
    m_player->setMute(true);
    AUDIO_JD->hide();
    AUDIO_WIDTH->hide();
}

void MainWindow::soundOn()
{
    if (m_videoList.isEmpty())
        return;
    Mute_button->hide();
    SOUND_button->show();
    m_player->setMute(false);
    AUDIO_JD->show();
    AUDIO_WIDTH->show();
}

QString MainWindow::takeSnapshot()
{
    const QImage shown = m_player->CurrentFrame();
    if (shown.isNull() || shown.width() == 0)
        return {};
    const QImage picture = shown.convertToFormat(QImage::Format_RGB888);
    const QString suffix = QLatin1Char('(')
                           + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))
                           + QLatin1Char(')');
    QString folder = snapshotFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const int selected = m_videoList.SelectedVideo();
    const QString base = selected >= 0 && selected < m_videoList.count()
                             ? QFileInfo(m_videoList.at(selected).DisplayPath).completeBaseName()
                             : QFileInfo(m_player->FileName()).completeBaseName();
    const bool jpeg = JPEG1->isChecked();
    const QString path = folder + base + suffix + (jpeg ? QStringLiteral(".JPG") : QStringLiteral(".BMP"));
    const bool saved = jpeg ? picture.save(path, "JPG", 100) : picture.save(path, "BMP");
    if (!saved) {
        ui::tipsBox(this, QStringLiteral("Error, picture has not been saved."));
        return {};
    }
    if (workspace::Settings().snapshotTips()) {
        if (!m_snapTips)
            m_snapTips = std::make_unique<SnapshotTipsWindow>();
        ui::centreOnScreen(m_snapTips.get(), screen());
        // Modal without a nested event loop: the snapshot returns at once.
        m_snapTips->setWindowModality(Qt::ApplicationModal);
        m_snapTips->show();
        m_snapTips->raise();
    }
    return path;
}

void MainWindow::onPlayState(media::TPlayState state)
{
    switch (state) {
    case media::psPlay:
    case media::psResume:
        Pause_Button->show();
        Play_Button->hide();
        setCommand(Stop_Button, true);
        Display->show();
        setCommand(snap_button, true);
        break;
    case media::psPause:
    case media::psStep:
        Pause_Button->hide();
        Play_Button->show();
        break;
    case media::psStop:
        Display->hide();
        Display->clear();
        setCommand(Play_Button, true);
        Play_Button->show();
        Pause_Button->hide();
        setCommand(Stop_Button, false);
        setCommand(snap_button, false);
        setPositionKnob(445);
        break;
    case media::psEnd:
        break;
    }
}

void MainWindow::onPlayPosition(qint64 ptsUs)
{
    if (m_editorState.Dragging || m_editorState.PlayDuration <= 0)
        return;
    setPositionKnob(int(445 + (int64_t(ptsUs) * 370) / m_editorState.PlayDuration));
}

void MainWindow::setPositionKnob(int left)
{
    JD_Button->move(left, JD_Button->y());
    JD_WIDTH->setGeometry(446, JD_WIDTH->y(), std::max(0, left - 446), JD_WIDTH->height());
}

void MainWindow::setVolumeKnob(int left)
{
    AUDIO_JD->move(left, AUDIO_JD->y());
    AUDIO_WIDTH->setGeometry(772, AUDIO_WIDTH->y(), std::max(0, left - 772), AUDIO_WIDTH->height());
}

void MainWindow::positionKnobEvent(QMouseEvent *event)
{
    editors::EditorState &st = m_editorState;
    const int mouseX = int(event->globalPosition().x());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        st.Dragging = true;
        st.DragLastX = mouseX;
        break;
    case QEvent::MouseMove: {
        if (!st.Dragging)
            break;
        const int left = JD_Button->x() + (mouseX - st.DragLastX);
        if (left > 444 && left < 815)
            setPositionKnob(left);
        st.DragLastX = mouseX;
        const int64_t step = std::llround(double(st.PlayDuration) / 370.0);
        const int64_t seekTime = int64_t(JD_Button->x() - 445) * step;
        if (!m_player->Paused()) {
            m_player->Pause();
            st.PausedByDrag = true;
        }
        // The seek is handed to the player's thread; no nested event loop
        // here, which could run this handler again inside itself.
        m_player->Seek(seekTime);
        break;
    }
    case QEvent::MouseButtonRelease:
        st.Dragging = false;
        if (st.PausedByDrag) {
            m_player->Resume();
            st.PausedByDrag = false;
        }
        if (m_player->VideoStreamIndex() < 0 && m_player->AudioStreamIndex() < 0)
            setPositionKnob(445);
        break;
    default:
        break;
    }
}

void MainWindow::volumeKnobEvent(QMouseEvent *event)
{
    editors::EditorState &st = m_editorState;
    const int mouseX = int(event->globalPosition().x());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        st.Dragging = true;
        st.DragLastX = mouseX;
        break;
    case QEvent::MouseMove: {
        if (!st.Dragging)
            break;
        const int left = AUDIO_JD->x() + (mouseX - st.DragLastX);
        if (left > 771 && left < 813)
            setVolumeKnob(left);
        st.DragLastX = mouseX;
        m_player->setAudioVolume((AUDIO_JD->x() - 772) * 6);
        break;
    }
    case QEvent::MouseButtonRelease:
        st.Dragging = false;
        if (m_videoList.isEmpty()) {
            setVolumeKnob(812);
            m_player->setAudioVolume(240);
        }
        break;
    default:
        break;
    }
}
