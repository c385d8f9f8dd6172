#pragma once
// The working folder and the settings file Setup.ini.
//
// Setup.ini is a plain INI file with one section "Setup". It is opened, read
// or rewritten and closed at every access, never cached, so an outside edit is
// seen at once. Every read supplies its own default: a missing, empty,
// unreadable or garbled file (or key, or value) gives the default, and a write
// that fails returns false and is reported (setSettingsWriteFailureHandler).
// Booleans are "1"/"0".
// Main thread (every access touches the file).
#include <QString>

#include <functional>

namespace workspace {

// Folder of the running program, ending with "/".
QString ApplicationFolder();

// Folder of the program's read-only files, ending with "/": the old-film
// overlay (data/oldfilm.dat), the help (data/help/), the picture gallery
// (Example/) and the completion sound (Complete.wav). Beside the program in
// a build tree (its data/ folder is there); once installed, with the program
// in PREFIX/bin, PREFIX/share/stampel/.
QString ApplicationDataFolder();
// The same rule for a program in `applicationFolder`.
QString dataFolderFor(const QString &applicationFolder);

// The completion sound that ships beside the program in `applicationFolder`
// ("Complete.wav"); the default of the SoundFile key.
QString defaultSoundFile(const QString &applicationFolder);

// The working folder, ending with "/": Documents + "Quarrendel/Stampel/",
// else the user's data folder ($XDG_DATA_HOME) + "Quarrendel/Stampel/",
// resolved (and created) once per process by resolveWorkFolder(), unless
// setWorkFolder() chose one first.
QString WorkFolder();
// Chooses the working folder for this process (tests, tools). A "/" is added
// when missing.
void setWorkFolder(const QString &folder);

// Resolves the working folder below `documentsFolder`: when
// documentsFolder/Quarrendel/Stampel/ does not exist it is created with all
// missing parents, and then also its "OutputVideo/" and "OutputPicture/"
// (only in the run that creates it). When it cannot be created, or
// documentsFolder is empty, dataFolder/Quarrendel/Stampel/ is used (created
// when missing, without output folders: their defaults are then the user's
// Videos and Pictures folders). When that fails too, or dataFolder is empty,
// the result is `applicationFolder`.
QString resolveWorkFolder(const QString &documentsFolder, const QString &dataFolder,
                          const QString &applicationFolder);

// Told when a write of a settings file fails: the key, the file and the
// system's reason. Without a handler (or after setting an empty one) one line
// goes to standard error. Any thread; the handler runs on the writing thread.
using SettingsWriteFailure =
    std::function<void(const QString &key, const QString &path, const QString &reason)>;
void setSettingsWriteFailureHandler(SettingsWriteFailure handler);

// Key names, exactly as stored.
namespace keys {
inline constexpr const char *Snap = "Snap";
inline constexpr const char *SnapDIR = "SnapDIR";
inline constexpr const char *SnapTips = "SnapTips";
inline constexpr const char *OutputDIR = "OutputDIR";
inline constexpr const char *SoundFile = "SoundFile";
inline constexpr const char *Sound = "Sound";
inline constexpr const char *ThreadMode = "ThreadMode";
inline constexpr const char *Updata = "Updata";
inline constexpr const char *Autoupdata = "Autoupdata";
inline constexpr const char *Date = "Date";
inline constexpr const char *Date_count = "Date_count";
inline constexpr const char *logo = "logo";
inline constexpr const char *ScrollTip = "ScrollTip";
} // namespace keys

class Settings {
public:
    // Setup.ini in WorkFolder().
    Settings();
    // Another file (tests).
    explicit Settings(const QString &iniPath);

    QString iniPath() const { return m_iniPath; }

    // Raw access to section "Setup". Key names are matched without regard to
    // case, as INI files are. Reads return `def` when the file, the key or a
    // readable value is missing; writes return false when the file cannot be
    // written (never fatal).
    QString readString(const QString &key, const QString &def) const;
    int readInteger(const QString &key, int def) const;
    bool readBool(const QString &key, bool def) const;
    bool writeString(const QString &key, const QString &value) const;
    bool writeInteger(const QString &key, int value) const;
    bool writeBool(const QString &key, bool value) const;

    // Typed keys with their defaults. Folder defaults end with "/".
    QString snapshotFormat() const; // "JPEG" or "BMP"; any other stored value reads as "BMP"
    bool setSnapshotFormat(const QString &format) const;
    QString snapshotFolder()
        const; // default WorkFolder()+"OutputPicture/" if it exists, else the user's Pictures folder
    bool setSnapshotFolder(const QString &folder) const;
    bool snapshotTips() const; // default true
    bool setSnapshotTips(bool on) const;
    QString
    outputDir() const; // default WorkFolder()+"OutputVideo/" if it exists, else the user's Videos folder
    bool setOutputDir(const QString &folder) const;
    QString soundFile() const; // default defaultSoundFile(ApplicationDataFolder())
    bool setSoundFile(const QString &path) const;
    bool sound() const; // default true
    bool setSound(bool on) const;
    int threadMode() const; // 0..5, default 3 (out-of-range values read as 3)
    bool setThreadMode(int mode) const;
    bool checkForUpdates() const; // default true
    bool setCheckForUpdates(bool on) const;
    int updateInterval() const; // 0..2, default 1 (out-of-range values read as 1)
    bool setUpdateInterval(int interval) const;
    QString lastUseDate() const; // "YYYY-MM-DD", default "2010-02-02"
    bool setLastUseDate(const QString &yyyyMmDd) const;
    int daysOfUse() const; // default 0
    bool setDaysOfUse(int count) const;
    QString logo() const; // default empty
    bool setLogo(const QString &path) const;
    QString scrollTip() const; // "0" or "1", default "0"
    bool setScrollTip(const QString &value) const;

private:
    QString m_iniPath;
};

} // namespace workspace
