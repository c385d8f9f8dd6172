// The main window's side of a conversion run: RUN, the output and options
// windows, the tray and the after-done actions.
#include "app/windows/MainWindow.h"

#include "app/run/DesktopRunActions.h"
#include "app/run/OutputWindow.h"
#include "app/run/RunTray.h"
#include "app/update/UpdateCheck.h"
#include "app/widgets/ImageButton.h"
#include "app/widgets/MessageBoxes.h"
#include "app/widgets/WindowPlacement.h"
#include "app/windows/OptionsWindow.h"
#include "output/TaskForkServer.h"
#include "output/ConversionRun.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

// ------------------------------------------------------- the conversion run

void MainWindow::connectRun()
{
    for (QObject *control : {static_cast<QObject *>(m_runButton), static_cast<QObject *>(m_startAction),
                             static_cast<QObject *>(m_convertAction)}) {
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            connect(button, &QAbstractButton::clicked, this, &MainWindow::startRun);
        else if (auto *action = qobject_cast<QAction *>(control))
            connect(action, &QAction::triggered, this, &MainWindow::startRun);
    }
    m_tray = new RunTray(this);
    connect(m_optionsAction, &QAction::triggered, this, &MainWindow::showOptions);
    connect(m_optionsButton, &QAbstractButton::clicked, this, &MainWindow::showOptions);
}

OptionsWindow *MainWindow::optionsWindow()
{
    if (!m_optionsWindow) {
        m_optionsWindow = new OptionsWindow(m_preferences, this);
        m_optionsWindow->setUpdateCheck([this] { updateCheck().check(true); });
    }
    return m_optionsWindow;
}

ui::UpdateCheck &MainWindow::updateCheck()
{
    if (!m_updateCheck) {
        m_updateCheck = new ui::UpdateCheck(this);
        connect(m_updateCheck, &ui::UpdateCheck::busyChanged, this, [this](bool busy) {
            if (m_optionsWindow)
                m_optionsWindow->Button_now->setEnabled(!busy);
        });
    }
    return *m_updateCheck;
}

void MainWindow::connectUpdateCheck()
{
    connect(m_checkUpdateAction, &QAction::triggered, this, [this] {
        if (!m_closing)
            updateCheck().check(m_checkUpdateAction->data().toInt() == 99);
    });
}

void MainWindow::showOptions()
{
    if (m_closing)
        return;
    OptionsWindow *w = optionsWindow();
    ui::centreOnScreen(w, screen());
    w->exec();
}

void MainWindow::setRunActions(output::RunActions *actions) { m_runActions = actions; }

output::RunActions &MainWindow::runActions()
{
    if (!m_runActions) {
        m_desktopActions = std::make_unique<ui::DesktopRunActions>();
        m_runActions = m_desktopActions.get();
    }
    return *m_runActions;
}

OutputWindow *MainWindow::outputWindow()
{
    if (m_outputWindow)
        return m_outputWindow;
    m_outputWindow = new OutputWindow(m_design, m_videoList, m_preferences, runActions(), this);
    OutputWindow *w = m_outputWindow;
    w->setCheckVideos([this](QWidget *parent) { checkAllVideos(parent); });
    // Each task in a child process of the headless program beside this one.
    w->run().setTaskProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/stampel-cli"));
    // Forked by the helper made at start, as cheaply as the headless program's.
    w->run().setTaskServer(output::TaskForkServer::processHelper());
    connect(w, &OutputWindow::progressChanged, this,
            [this, w] { m_tray->setProgress(w->run().trayIconIndex(), w->run().trayHint()); });
    connect(w, &OutputWindow::pausedChanged, m_tray, &RunTray::setPaused);
    connect(w, &OutputWindow::toTrayRequested, this, &MainWindow::goToTray);
    // A message of a run that waits in the tray brings the windows back, so
    // that its box is seen (and not left open behind hidden windows).
    connect(w, &OutputWindow::comeBackRequested, this, [this, w] {
        if (!m_tray->isShown() || m_exitingFromTray)
            return;
        leaveTray();
        if (w->isHidden())
            w->show();
    });
    connect(w, &OutputWindow::runFinished, this, [this, w] {
        m_lastOutputFile = w->run().LastOutputFile();
        if (m_exitingFromTray)
            finishExitFromTray();
        else
            leaveTray();
    });
    connect(m_tray, &RunTray::pauseRequested, w, &OutputWindow::pauseRun);
    connect(m_tray, &RunTray::resumeRequested, w, &OutputWindow::runOrResume);
    connect(m_tray, &RunTray::openWindowRequested, this, &MainWindow::leaveTray);
    connect(m_tray, &RunTray::exitRequested, this, &MainWindow::exitFromTray);
    return w;
}

void MainWindow::startRun()
{
    if (m_closing || m_videoList.isEmpty())
        return;
    OutputWindow *w = outputWindow();
    if (w->isBusy()) {
        // One run at a time: show the one that goes.
        leaveTray();
        return;
    }
    if (m_design.layers.empty() && m_design.effects.clamped().isZero()
        && ui::tipsBox(this, QString::fromLatin1(output::kNoChangesQuestion),
                       QString::fromLatin1(ui::kTipsCaption), QMessageBox::Ok | QMessageBox::Cancel)
               != QMessageBox::Ok)
        return;
    stopPlayer();
    w->show();
    w->raise();
    w->activateWindow();
}

void MainWindow::goToTray()
{
    if (RunTray::available()) {
        m_tray->setShown(true);
        if (m_outputWindow)
            m_outputWindow->hide();
        hide();
    } else {
        // No tray on this desktop: minimise; the window stays the way back.
        if (m_outputWindow)
            m_outputWindow->showMinimized();
        showMinimized();
    }
}

void MainWindow::leaveTray()
{
    m_tray->setShown(false);
    if (isHidden() || isMinimized())
        showNormal();
    if (m_outputWindow && m_outputWindow->isBusy()) {
        if (m_outputWindow->isMinimized())
            m_outputWindow->showNormal();
        else
            m_outputWindow->show();
        m_outputWindow->raise();
        // Once more after this window's own showing has been handled, so that
        // the run's window ends on top: a queued step, not a nested loop.
        QTimer::singleShot(0, m_outputWindow, [w = m_outputWindow] {
            if (w->isBusy() && w->isVisible())
                w->raise();
        });
    }
}

void MainWindow::exitFromTray()
{
    if (m_outputWindow && m_outputWindow->run().isWorking()) {
        if (!m_outputWindow->askAboutRun(output::kCloseQuestion, this))
            return;
        // The program ends once the run has stopped and kept the stopped
        // file (see the run's end in outputWindow()); no window comes back.
        m_exitingFromTray = true;
        m_tray->setShown(false);
        m_outputWindow->hide();
        hide();
        m_outputWindow->stopForExit();
        return;
    }
    if (m_outputWindow)
        m_outputWindow->close();
    m_tray->setShown(false);
    if (close() && m_runActions)
        m_runActions->quitApplication();
}

void MainWindow::finishExitFromTray()
{
    m_exitingFromTray = false;
    if (m_outputWindow && m_outputWindow->summary())
        m_outputWindow->summary()->close();
    m_tray->setShown(false);
    close();
    if (m_runActions)
        m_runActions->quitApplication();
}
