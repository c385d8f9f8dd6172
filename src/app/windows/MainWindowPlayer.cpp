// The main window's preview player: Play, Pause, Stop, the position and
// volume knobs (the editors' Knob), sound and snapshots.
#include "app/windows/MainWindow.h"

#include "app/widgets/ImageButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/PlayerDisplay.h"
#include "app/widgets/SliderFill.h"
#include "app/widgets/WindowPlacement.h"
#include "app/windows/SnapshotTipsWindow.h"
#include "app/run/OutputWindow.h"
#include "editors/Knob.h"
#include "output/DesignVariables.h"
#include "workspace/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cmath>

// ------------------------------------------------------------ the player

void MainWindow::createPlayer()
{
    m_preview = std::make_unique<PreviewRenderer>();
    // Loads the design before any hook can ask for a picture.
    m_preview->refresh(m_design);
    m_player = std::make_unique<media::Player>();
    // The hooks and the frame sink hold plain pointers to the renderer and to the display's
    // mailbox, so both must live for as long as the player may call them.
    PreviewRenderer *preview = m_preview.get();
    m_player->setVideoHook([preview](QImage &picture, int64_t timeUs) { preview->render(picture, timeUs); });
    m_player->setAreaHook([preview](QSize frameSize, int64_t timeUs) { return preview->areas(frameSize, timeUs); });
    FrameMailbox *mailbox = &m_display->mailbox();
    m_player->setFrameSink([mailbox](const QImage &picture, int64_t) { mailbox->put(picture); });
    connect(m_player.get(), &media::Player::OnState, this, &MainWindow::onPlayState);
    connect(m_player.get(), &media::Player::OnPosition, this, &MainWindow::onPlayPosition);
    // Keeps the duration in microseconds; onPlayPosition() and positionKnobMoved() convert between
    // time and knob position with it.
    connect(m_player.get(), &media::Player::OnFileOpen, this,
            [this](qint64 durationUs, int, int) { m_editorState.PlayDuration = durationUs; });
    connect(m_player.get(), &media::Player::OnError, this,
            [](const QString &message) { qWarning("%s", qPrintable(message)); });
    connect(m_player.get(), &media::Player::OnNoAudioDevice, this,
            [](const QString &message) { qWarning("%s", qPrintable(message)); });
}

void MainWindow::designChanged()
{
    // Lets the method be called before createPlayer() has made the renderer.
    if (!m_preview)
        return;
    // The player plays the selected video: its text shows that one's variables.
    const int selected = m_videoList.SelectedVideo();
    if (selected < 0 || selected >= m_videoList.count()) {
        m_preview->refresh(m_design);
        return;
    }
    const layers::TextVariables vars =
        output::videoVariables(m_videoList.at(selected), selected + 1, m_videoList.count(), QDate::currentDate());
    m_preview->refresh(m_design, &vars);
}

void MainWindow::designReplaced()
{
    // Indices into the old stack mean nothing in the new one.
    m_editorState.currentLayer = -1;
    designChanged();
    // A window with a run going keeps the settings it started with; an idle one reloads them for
    // the new design.
    if (m_outputWindow && !m_outputWindow->isBusy())
        m_outputWindow->loadFromSettings();
}

void MainWindow::play()
{
    const int selected = m_videoList.SelectedVideo();
    if (selected < 0 || selected >= m_videoList.count())
        return;
    const QString file = m_videoList.at(selected).FileName;
    // The same file with at least one open stream is resumed where it stands. With both stream
    // indexes negative there is nothing to resume, so the file is opened again.
    if (m_player->FileName() == file
        && (m_player->VideoStreamIndex() >= 0 || m_player->AudioStreamIndex() >= 0)) {
        m_player->Resume();
    } else {
        m_player->Stop(true);
        // Done before Open(), so the first picture already carries the new video's text variables.
        designChanged();
        // Pictures come scaled to the panel; snapshots are still full size.
        m_player->setPanelSize(m_display->pixelSize());
        m_player->Open(file);
    }
    // Applied after both branches, so the player matches the knob. Each pixel right of 772 counts
    // 6: at 812 that gives 40 * 6 = 240.
    m_player->setAudioVolume((m_volumeKnob->x() - 772) * 6);
}

void MainWindow::pausePlayer() { m_player->Pause(); }

void MainWindow::stopPlayerButton() { m_player->Stop(false); }

void MainWindow::soundOff()
{
    if (m_videoList.isEmpty())
        return;
    // Only hides the volume knob and its fill. Their positions stay as they are, so soundOn()
    // shows the same volume again.
    m_soundButton->hide();
    m_muteButton->show();
    m_player->setMute(true);
    m_volumeKnob->hide();
    m_volumeFill->hide();
}

void MainWindow::soundOn()
{
    if (m_videoList.isEmpty())
        return;
    m_muteButton->hide();
    m_soundButton->show();
    m_player->setMute(false);
    m_volumeKnob->show();
    m_volumeFill->show();
}

QString MainWindow::takeSnapshot()
{
    // Returns an empty path when no picture is available, without a message; a failed save returns
    // one too, but shows a box first.
    const QImage shown = m_player->CurrentFrame();
    if (shown.isNull() || shown.width() == 0)
        return {};
    const QImage picture = shown.convertToFormat(QImage::Format_RGB888);
    // The time is written with dots because a colon is not allowed in Windows file names.
    const QString suffix = QLatin1Char('(')
                           + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))
                           + QLatin1Char(')');
    QString folder = snapshotFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const int selected = m_videoList.SelectedVideo();
    // Only the last suffix is dropped, so "trip.part1.mp4" gives "trip.part1". Without a valid
    // selection the name comes from the file the player has open.
    const QString base = selected >= 0 && selected < m_videoList.count()
                             ? QFileInfo(m_videoList.at(selected).DisplayPath).completeBaseName()
                             : QFileInfo(m_player->FileName()).completeBaseName();
    const bool jpeg = m_jpegAction->isChecked();
    const QString extension = jpeg ? QStringLiteral(".JPG") : QStringLiteral(".BMP");
    // Two snapshots in the same second share a stamp: the later one takes the
    // next free "_2", "_3", ... and the file is created exclusively, so no
    // picture is ever written over another.
    QString path;
    bool saved = false;
    for (int n = 1; n <= 9999; ++n) {
        path = folder + base + suffix + (n > 1 ? QStringLiteral("_%1").arg(n) : QString()) + extension;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a name that is taken leads to another try. Any other failure, such as a folder
            // without write permission, would hit the next name as well, so the loop ends. If all
            // 9999 names are taken, saved is still false and the error box appears.
            if (QFileInfo::exists(path))
                continue; // taken: try the next name
            break;
        }
        saved = jpeg ? picture.save(&file, "JPG", 100) : picture.save(&file, "BMP");
        file.close();
        // Buffered data may reach the disk only in close(), so a full disk can show up here
        // although save() reported success.
        if (saved && file.error() != QFileDevice::NoError)
            saved = false;
        if (!saved)
            file.remove(); // our own half-written file, never someone else's
        break;
    }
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
    // Play and Pause share one place: one is shown while the other is hidden. Only a stop hides
    // the picture and returns the knob to the start; reaching the end changes nothing here.
    switch (state) {
    case media::psPlay:
    case media::psResume:
        m_pauseButton->show();
        m_playButton->hide();
        setEnabledOf(m_stopButton, true);
        m_display->show();
        setEnabledOf(m_snapshotButton, true);
        break;
    case media::psPause:
    case media::psStep:
        m_pauseButton->hide();
        m_playButton->show();
        break;
    case media::psStop:
        m_display->hide();
        m_display->clear();
        setEnabledOf(m_playButton, true);
        m_playButton->show();
        m_pauseButton->hide();
        setEnabledOf(m_stopButton, false);
        setEnabledOf(m_snapshotButton, false);
        setPositionKnob(445);
        break;
    case media::psEnd:
        break;
    }
}

void MainWindow::onPlayPosition(qint64 ptsUs)
{
    // While the knob is dragged, the player's reports must not pull it away from the mouse. The
    // duration test also prevents a division by zero before a file has been opened.
    if (m_editorState.Dragging || m_editorState.PlayDuration <= 0)
        return;
    // The knob travels 370 pixels from 445. At 2,500,000 of 10,000,000 microseconds the offset is
    // 92 after rounding down, so the knob goes to 537. The product is taken in 64 bits because a
    // minute of video already exceeds 32.
    setPositionKnob(int(445 + (int64_t(ptsUs) * 370) / m_editorState.PlayDuration));
}

void MainWindow::setPositionKnob(int left)
{
    m_positionKnob->move(left, m_positionKnob->y());
    // The fill starts one pixel right of the knob's start, so at 445 the width would be -1 and is
    // held at 0.
    m_positionFill->setGeometry(446, m_positionFill->y(), std::max(0, left - 446), m_positionFill->height());
}

void MainWindow::setVolumeKnob(int left)
{
    m_volumeKnob->move(left, m_volumeKnob->y());
    m_volumeFill->setGeometry(772, m_volumeFill->y(), std::max(0, left - 772), m_volumeFill->height());
}

// The position knob was dragged to `left`: the player pauses for the drag
// and seeks there.
void MainWindow::positionKnobMoved(int left)
{
    editors::EditorState &st = m_editorState;
    setPositionKnob(left);
    // Microseconds per pixel, rounded. For 10,000,000 the step is 27,027, so a knob at 537 seeks
    // to 92 * 27,027 = 2,486,484.
    const int64_t step = std::llround(double(st.PlayDuration) / 370.0);
    const int64_t seekTime = int64_t(left - 445) * step;
    // Only the first move of a drag finds the player running and pauses it. The flag records that
    // the drag did this, so that releasing the knob does not start a video the user had paused.
    if (!m_player->Paused()) {
        m_player->Pause();
        st.PausedByDrag = true;
    }
    // The seek is handed to the player's thread; no nested event loop
    // here, which could run this handler again inside itself.
    m_player->Seek(seekTime);
}

void MainWindow::positionKnobReleased()
{
    editors::EditorState &st = m_editorState;
    st.Dragging = false;
    if (st.PausedByDrag) {
        m_player->Resume();
        st.PausedByDrag = false;
    }
    // With no stream open there is no position to show, so the knob returns to the start.
    if (m_player->VideoStreamIndex() < 0 && m_player->AudioStreamIndex() < 0)
        setPositionKnob(445);
}

// The volume knob was dragged to `left`: 0 at the left end, 240 at the right.
void MainWindow::volumeKnobMoved(int left)
{
    setVolumeKnob(left);
    m_player->setAudioVolume((left - 772) * 6);
}

void MainWindow::volumeKnobReleased()
{
    m_editorState.Dragging = false;
    // With an empty list the volume cannot be changed: knob and player go back to the full 240.
    if (m_videoList.isEmpty()) {
        setVolumeKnob(812);
        m_player->setAudioVolume(240);
    }
}
