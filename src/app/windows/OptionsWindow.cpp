/*
 * Builds the dialog at fixed positions and ties each setting to a control. The constructor loads
 * the stored values before it connects the signals, so loading writes nothing back. From then on a
 * control's change signal does the storing, and resetAll() and cancel() mostly set the controls
 * and let those signals run. Priority is the exception: its signal answers user clicks alone, so
 * both methods also store it themselves. showEvent() takes the copy that cancel() plays back, so a
 * cancel needs a show before it.
 */
#include "app/windows/OptionsWindow.h"
#include "look/Look.h"

#include "workspace/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

OptionsWindow::OptionsWindow(workspace::Preferences &preferences, QWidget *parent)
    : QDialog(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("Toption_form"));
    setWindowTitle(QStringLiteral("Option"));
    setFixedSize(kWidth, kHeight);
    look::apply(this);
    // The file dialog gives an empty string when the user backs out, which the click handler below
    // takes as no change; a replacement chooser must keep to that.
    m_chooseSound = [](QWidget *parent, const QString &start) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), start,
                                            QStringLiteral("Wave File *.wav (*.wav)"));
    };

    auto *afterDone = new QLabel(QStringLiteral("After Done:"), this);
    afterDone->setGeometry(16, 16, 90, 24);
    m_afterDoneBox = new QComboBox(this);
    m_afterDoneBox->setGeometry(110, 16, 318, 24);
    m_afterDoneBox->addItems(workspace::Preferences::afterDoneListTexts());

    grpPriority = new QGroupBox(QStringLiteral("Thread Priority"), this);
    grpPriority->setGeometry(16, 52, 412, 56);
    priorityButtons = new QButtonGroup(this);
    const QStringList priorities = workspace::Preferences::priorityTexts();
    for (int i = 0; i < priorities.size(); ++i) {
        auto *b = new QRadioButton(priorities[i], grpPriority);
        b->setObjectName(QStringLiteral("priority%1").arg(i));
        b->setGeometry(8 + i * 67, 24, 66, 22);
        // The loop index serves both as button id and as stored priority, so the order of
        // priorityTexts() is the order of the values. With six texts the last button spans x 343
        // to 409, just inside the 412 wide group.
        priorityButtons->addButton(b, i);
    }

    Sound_complete = new QCheckBox(QStringLiteral("Play sound then the conversion finished."), this);
    Sound_complete->setGeometry(16, 120, 412, 22);
    m_soundFileEdit = new QLineEdit(this);
    m_soundFileEdit->setGeometry(16, 148, 370, 24);
    m_soundFileEdit->setReadOnly(true);
    openfolderbutton = new QPushButton(QStringLiteral("..."), this);
    openfolderbutton->setGeometry(392, 147, 36, 26);
    openfolderbutton->setToolTip(QStringLiteral("Choose the completion sound"));

    update_check = new QCheckBox(QStringLiteral("Check for updates automatically:"), this);
    update_check->setGeometry(16, 196, 240, 22);
    m_updateIntervalBox = new QComboBox(this);
    m_updateIntervalBox->setGeometry(260, 195, 168, 24);
    m_updateIntervalBox->addItems(
        {QStringLiteral("Every Day"), QStringLiteral("Every Week"), QStringLiteral("Every Month")});
    Button_now = new QPushButton(QStringLiteral("Check now"), this);
    Button_now->setGeometry(260, 228, 168, 28);
    Button_now->setEnabled(false);

    RESETALL_BUTTON = new QPushButton(QStringLiteral("Reset"), this);
    RESETALL_BUTTON->setGeometry(16, 304, 96, 32);
    OK_BUTTON = new QPushButton(QStringLiteral("OK"), this);
    look::setPrimary(OK_BUTTON);
    OK_BUTTON->setGeometry(228, 304, 96, 32);
    CANCEL_BUTTON = new QPushButton(QStringLiteral("Cancel"), this);
    CANCEL_BUTTON->setGeometry(332, 304, 96, 32);

// The macro turns the member's own name into the object name, so renaming such a member also
// changes what findChild() or a style sheet has to look for.
#define STAMPEL_NAME(control) control->setObjectName(QStringLiteral(#control))
    m_afterDoneBox->setObjectName(QStringLiteral("ComboBox1"));
    STAMPEL_NAME(grpPriority);
    m_soundFileEdit->setObjectName(QStringLiteral("Edit3"));
    m_soundFileEdit->setAccessibleName(QStringLiteral("Completion sound file"));
    STAMPEL_NAME(openfolderbutton);
    STAMPEL_NAME(Sound_complete);
    STAMPEL_NAME(update_check);
    m_updateIntervalBox->setObjectName(QStringLiteral("ComboBox3"));
    m_updateIntervalBox->setAccessibleName(QStringLiteral("How often to check for updates"));
    STAMPEL_NAME(Button_now);
    STAMPEL_NAME(RESETALL_BUTTON);
    STAMPEL_NAME(OK_BUTTON);
    STAMPEL_NAME(CANCEL_BUTTON);
#undef STAMPEL_NAME

    // Start values: the preferences and Setup.ini.
    const workspace::Settings settings;
    m_afterDoneBox->setCurrentIndex(m_preferences.AfterDoneAction());
    setPriorityIndex(m_preferences.priority());
    m_soundFileEdit->setText(m_preferences.soundFile());
    Sound_complete->setChecked(m_preferences.sound());
    update_check->setChecked(settings.checkForUpdates());
    m_updateIntervalBox->setCurrentIndex(settings.updateInterval());
    // Called by hand because the toggled signals that normally lead to it are not connected yet.
    updateEnabled();

    // The controls write at once; the preferences keep the other view in step.
    connect(m_afterDoneBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            m_preferences.setAfterDoneAction(i);
    });
    // The way back from the preferences. It cannot circle for ever, as setCurrentIndex() emits
    // nothing when the index is already the current one.
    connect(&m_preferences, &workspace::Preferences::afterDoneActionChanged, m_afterDoneBox,
            &QComboBox::setCurrentIndex);
    // idClicked comes from a user's click, not from setChecked(), so code that picks a button must
    // call setPriority() as well.
    connect(priorityButtons, &QButtonGroup::idClicked, this,
            [this](int id) { m_preferences.setPriority(id); });
    connect(m_soundFileEdit, &QLineEdit::textChanged, this,
            [this](const QString &t) { m_preferences.setSoundFile(t); });
    connect(openfolderbutton, &QPushButton::clicked, this, [this] {
        const QString chosen = m_chooseSound ? m_chooseSound(this, m_soundFileEdit->text()) : QString();
        if (!chosen.isEmpty())
            m_soundFileEdit->setText(chosen);
    });
    connect(Sound_complete, &QCheckBox::toggled, this, [this](bool on) {
        m_preferences.setSound(on);
        updateEnabled();
    });
    connect(update_check, &QCheckBox::toggled, this, [this](bool on) {
        workspace::Settings().setCheckForUpdates(on);
        updateEnabled();
    });
    connect(m_updateIntervalBox, &QComboBox::currentIndexChanged, this, [](int i) {
        if (i >= 0)
            workspace::Settings().setUpdateInterval(i);
    });
    connect(Button_now, &QPushButton::clicked, this, [this] {
        if (m_updateCheck)
            m_updateCheck();
    });
    connect(RESETALL_BUTTON, &QPushButton::clicked, this, &OptionsWindow::resetAll);
    // OK has nothing to save, since each change was stored as it was made.
    connect(OK_BUTTON, &QPushButton::clicked, this, &QDialog::accept);
    connect(CANCEL_BUTTON, &QPushButton::clicked, this, &OptionsWindow::cancel);
}

void OptionsWindow::setUpdateCheck(std::function<void()> check)
{
    m_updateCheck = std::move(check);
    Button_now->setEnabled(bool(m_updateCheck));
}

// An index without a button leaves the present choice as it is. Nothing is stored here.
void OptionsWindow::setPriorityIndex(int index)
{
    if (QAbstractButton *b = priorityButtons->button(index))
        b->setChecked(true);
}

int OptionsWindow::priorityIndex() const { return priorityButtons->checkedId(); }

// Greys out the sound row and the interval list while their check box is off; the values in them
// stay, and cancel() can still restore them.
void OptionsWindow::updateEnabled()
{
    m_soundFileEdit->setEnabled(Sound_complete->isChecked());
    openfolderbutton->setEnabled(Sound_complete->isChecked());
    m_updateIntervalBox->setEnabled(update_check->isChecked());
}

void OptionsWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Taking the copy again then would make half-edited values the ones Cancel returns
    // to.
    if (event->spontaneous())
        return;
    m_saved.afterDone = m_afterDoneBox->currentIndex();
    m_saved.priority = priorityIndex();
    m_saved.soundFile = m_soundFileEdit->text();
    m_saved.sound = Sound_complete->isChecked();
    m_saved.updates = update_check->isChecked();
    m_saved.interval = m_updateIntervalBox->currentIndex();
}

void OptionsWindow::keyPressEvent(QKeyEvent *event)
{
    // QDialog's own handling of Escape calls reject(), which would close the window and leave the
    // changes stored.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

// m_saved is not touched, so Cancel after Reset still brings back the values from when the window
// was shown.
void OptionsWindow::resetAll()
{
    m_afterDoneBox->setCurrentIndex(workspace::Preferences::NoAction);
    m_soundFileEdit->setText(workspace::defaultSoundFile(workspace::ApplicationDataFolder()));
    setPriorityIndex(3);
    m_preferences.setPriority(3);
    Sound_complete->setChecked(true);
}

// Apart from the priority, a control whose value differs from the copy emits its change signal and
// its handler stores the old value: a sound box switched off since the show goes back on through
// setSound(true) and updateEnabled(). Unchanged controls emit nothing. reject() comes last, with
// the old values already in place.
void OptionsWindow::cancel()
{
    m_afterDoneBox->setCurrentIndex(m_saved.afterDone);
    setPriorityIndex(m_saved.priority);
    m_preferences.setPriority(m_saved.priority);
    m_soundFileEdit->setText(m_saved.soundFile);
    Sound_complete->setChecked(m_saved.sound);
    update_check->setChecked(m_saved.updates);
    m_updateIntervalBox->setCurrentIndex(m_saved.interval);
    reject();
}
