#pragma once
// What a conversion run asks of the desktop: open the destination, play the
// completion sound, quit, restart or power off. ConversionRun calls these on
// the main thread; tests hand it a recording fake. DesktopRunActions is the
// real one (file manager and logind over D-Bus, SDL for the sound).
#include <QString>

namespace output {

class RunActions {
public:
    virtual ~RunActions() = default;
    // Shows the folder of `file` with the file selected; false when nothing
    // on the desktop answered.
    virtual bool showFileInFolder(const QString &file) = 0;
    // Opens a folder in the file manager; false when none answered.
    virtual bool openFolder(const QString &folder) = 0;
    // Plays a WAV file without waiting for it to end.
    virtual void playSound(const QString &file) = 0;
    // Closes the application (after the run's window has closed).
    virtual void quitApplication() = 0;
    // Asks the system to restart (true) or to power off (false).
    virtual void restartOrPowerOff(bool restart) = 0;
};

// Does nothing; for front ends without a desktop (the command line). A
// folder counts as opened: there is no one to tell otherwise.
class NoRunActions : public RunActions {
public:
    bool showFileInFolder(const QString &) override { return true; }
    bool openFolder(const QString &) override { return true; }
    void playSound(const QString &) override {}
    void quitApplication() override {}
    void restartOrPowerOff(bool) override {}
};

} // namespace output
