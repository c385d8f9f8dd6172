#pragma once
// The options window: the after-done choice, the conversion priority, the
// completion sound and the automatic update check. Its controls are views of
// workspace::Preferences (after-done, priority, sound) and of Setup.ini (the
// update keys): a change is written at once. Showing the window remembers
// the six values so that Cancel can put them back; Reset sets after-done to
// "No Action", the sound file to the default, priority "Normal" and the
// sound on (the update settings stay). Modal, main thread.
#include "workspace/Preferences.h"

#include <QDialog>
#include <QString>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 444;
    static constexpr int kHeight = 352;

    explicit OptionsWindow(workspace::Preferences &preferences, QWidget *parent = nullptr);

    // The WAV file dialog; tests replace it. Gives the chosen path or "".
    using SoundChooser = std::function<QString(QWidget *parent, const QString &start)>;
    void setSoundChooser(SoundChooser chooser) { m_chooseSound = std::move(chooser); }

    // "Check now"; unset until the update check exists (the button is then disabled).
    void setUpdateCheck(std::function<void()> check);

    QComboBox *m_afterDoneBox = nullptr; // "After Done:"
    QGroupBox *grpPriority = nullptr;    // "Thread Priority", six radio buttons
    QButtonGroup *priorityButtons = nullptr;
    QLineEdit *m_soundFileEdit = nullptr; // the completion sound (read-only)
    QPushButton *openfolderbutton = nullptr;
    QCheckBox *Sound_complete = nullptr;
    QCheckBox *update_check = nullptr;
    QComboBox *m_updateIntervalBox = nullptr; // "Every Day", "Every Week", "Every Month"
    QPushButton *Button_now = nullptr;
    QPushButton *RESETALL_BUTTON = nullptr, *OK_BUTTON = nullptr, *CANCEL_BUTTON = nullptr;

    void resetAll();
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;
    // Escape is Cancel: it puts the shown values back, as the button does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setPriorityIndex(int index);
    int priorityIndex() const;
    void updateEnabled();

    workspace::Preferences &m_preferences;
    SoundChooser m_chooseSound;
    std::function<void()> m_updateCheck;

    struct Saved {
        int afterDone = 2, priority = 3, interval = 1;
        QString soundFile;
        bool sound = true, updates = true;
    } m_saved;
};
