#pragma once
// The three conversion preferences: what happens after the last video has
// been converted (AfterDoneAction), the priority of the conversion work and
// the completion sound. The "After Done" menu and the options window both
// show them; each listens to the change signals, so setting a value from one
// view updates the other at once. Main thread.
//
// AfterDoneAction starts at 2 ("Open Destination Folder") at every start and
// is never stored. Priority ("ThreadMode"), sound switch ("Sound") and sound
// file ("SoundFile") are read from Setup.ini when the object is made and
// written at once whenever they change.
#include "workspace/Settings.h"

#include <QObject>
#include <QStringList>
#include <QThread>

namespace workspace {

class Preferences : public QObject {
    Q_OBJECT
public:
    enum AfterDone {
        NoAction = 0,
        Exit = 1,
        OpenDestinationFolder = 2,
        ExitAndOpenDestinationFolder = 3,
        RestartComputer = 4,
        ShutDown = 5,
    };

    explicit Preferences(const Settings &settings = Settings(), QObject *parent = nullptr);

    int AfterDoneAction() const { return m_afterDone; }
    int priority() const { return m_priority; } // 0 Idle .. 5 Highest
    bool sound() const { return m_sound; }
    QString soundFile() const { return m_soundFile; }

    // Setters ignore values out of range; they emit their signal only on a
    // change, and the last three write their key even when the value is the
    // same (so the file always holds the user's choice).
    void setAfterDoneAction(int action);
    void setPriority(int index);
    void setSound(bool on);
    void setSoundFile(const QString &path);

    // Thread priority of the encoder's worker for a priority index
    // (0 Idle, 1 Lowest, 2 Low, 3 Normal, 4 High, 5 Highest).
    static QThread::Priority threadPriority(int index);

    // Item texts of the two views, index = value.
    static QStringList afterDoneMenuTexts(); // main menu "Tools" > "After Done"
    static QStringList afterDoneListTexts(); // options window "After Done:" list
    static QStringList priorityTexts();      // "Idle" .. "Highest"

signals:
    void afterDoneActionChanged(int action);
    void priorityChanged(int index);
    void soundChanged(bool on);
    void soundFileChanged(const QString &path);

private:
    Settings m_settings;
    int m_afterDone = OpenDestinationFolder;
    int m_priority = 3;
    bool m_sound = true;
    QString m_soundFile;
};

} // namespace workspace
