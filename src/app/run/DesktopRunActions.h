#pragma once
// The real after-done actions of a conversion run on a Linux desktop: the
// freedesktop file manager interface (ShowItems) to show the last written
// file, the default file manager for a folder, SDL for the completion sound,
// and logind (system bus) to restart or power off. Main thread.
//
// Only the desktop program creates one; tests use their own RunActions.
#include "output/RunActions.h"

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

private:
    unsigned m_soundDevice = 0; // SDL audio device of the last sound, 0 none
};

} // namespace ui
