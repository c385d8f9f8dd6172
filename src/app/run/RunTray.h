#pragma once
// The tray icon of a conversion run and its menu ("Open Window", "Pause" /
// "Resume", "Exit"). Shown while the application waits in the tray; its
// picture (11 steps, 0 to 100 %) and hint follow the run's progress.
//
// Where the desktop has no tray the icon is never shown and the application
// is minimised instead; the menu's actions still exist, so the output window
// stays the way to drive the run. Main thread.
#include <QIcon>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

class RunTray : public QObject {
    Q_OBJECT
public:
    explicit RunTray(QObject *parent = nullptr);
    ~RunTray() override;

    // True when the desktop offers a tray.
    static bool available();
    // Tests stand in for a desktop with (true) or without (false) a tray;
    // nullopt asks the desktop again.
    static void setAvailableForTesting(std::optional<bool> available);

    // Shows or hides the icon (only where a tray exists); the state is kept
    // either way.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // Icon index 0..10 (tens of percent) and hint text ("\n" between lines).
    void setProgress(int iconIndex, const QString &hint);
    int iconIndex() const { return m_iconIndex; }
    QString hint() const { return m_hint; }
    // The pause item's caption: "Pause" while running, "Resume" while paused.
    void setPaused(bool paused);

    // A picture of `iconIndex` tenths of a full ring (16 x 16 and up).
    static QIcon progressIcon(int iconIndex);

    QMenu *TrayPopupMenu2 = nullptr;
    QAction *OpenWindow1 = nullptr, *Pause1 = nullptr, *Exit1 = nullptr;

signals:
    void openWindowRequested(); // double-click or "Open Window"
    void pauseRequested();      // the item read "Pause"
    void resumeRequested();     // the item read "Resume"
    void exitRequested();

private:
    QSystemTrayIcon *m_icon = nullptr; // null where there is no tray
    bool m_shown = false;
    int m_iconIndex = 0;
    QString m_hint;
};
