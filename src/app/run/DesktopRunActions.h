#pragma once
// The real after-done actions of a conversion run on a Linux desktop: the
// freedesktop file manager interface (ShowItems) to show the last written
// file, the default file manager for a folder, SDL for the completion sound,
// and logind (system bus) to restart or power off. Main thread.
//
// Only the desktop program creates one; tests use their own RunActions.
#include "output/RunActions.h"

#include <memory>

class QTimer;

namespace ui {

class DesktopRunActions : public output::RunActions {
public:
    DesktopRunActions();
    ~DesktopRunActions() override;

    bool showFileInFolder(const QString &file) override;
    bool openFolder(const QString &folder) override;
    void playSound(const QString &file) override;
    void quitApplication() override;
    // Asks logind, allowing it to ask the user for permission.
    void restartOrPowerOff(bool restart) override;

    // True while the sound's audio device is held: from playSound() until
    // the sound has played.
    bool soundDeviceOpen() const { return m_soundDevice != 0; }

private:
    void closeSound();

    unsigned m_soundDevice = 0; // SDL audio device of the sound, 0 none
    // Watches the sound play out, then lets the device go: where the system
    // has a single device the preview player could not open it otherwise.
    std::unique_ptr<QTimer> m_soundWatch;
    bool m_soundDrained = false; // the queue was empty at the last look
};

} // namespace ui
