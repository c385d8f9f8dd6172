/*
 * Keeps the current preferences in memory beside a Settings object that stores three of them. Each
 * setter updates its member before emitting, so a slot that reads the getter sees the new value,
 * and a slot that sets the same value again ends at the equality test instead of looping.
 */
#include "workspace/Preferences.h"

namespace workspace {

Preferences::Preferences(const Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_priority(settings.threadMode()), m_sound(settings.sound()),
      m_soundFile(settings.soundFile())
{
}

void Preferences::setAfterDoneAction(int action)
{
    if (action < NoAction || action > ShutDown || action == m_afterDone)
        return;
    m_afterDone = action;
    emit afterDoneActionChanged(action);
}

void Preferences::setPriority(int index)
{
    // The range test comes before the write, so a bad index does not reach the settings.
    if (index < 0 || index > 5)
        return;
    m_settings.setThreadMode(index);
    if (index == m_priority)
        return;
    m_priority = index;
    emit priorityChanged(index);
}

void Preferences::setSound(bool on)
{
    m_settings.setSound(on);
    if (on == m_sound)
        return;
    m_sound = on;
    emit soundChanged(on);
}

void Preferences::setSoundFile(const QString &path)
{
    m_settings.setSoundFile(path);
    if (path == m_soundFile)
        return;
    m_soundFile = path;
    emit soundFileChanged(path);
}

// The table order must match priorityTexts(): index 2 is "Lower" and gives LowPriority. An index
// outside 0..5 falls back to NormalPriority.
QThread::Priority Preferences::threadPriority(int index)
{
    static const QThread::Priority table[] = {
        QThread::IdlePriority,   QThread::LowestPriority, QThread::LowPriority,
        QThread::NormalPriority, QThread::HighPriority,   QThread::HighestPriority,
    };
    return index >= 0 && index <= 5 ? table[index] : QThread::NormalPriority;
}

// Positions must follow the AfterDone values, so entry 4 is RestartComputer.
QStringList Preferences::afterDoneMenuTexts()
{
    return {QStringLiteral("No Actions"),
            QStringLiteral("Exit"),
            QStringLiteral("Open Destination Folder"),
            QStringLiteral("Exit and Open Destination Folder"),
            QStringLiteral("Restart Computer"),
            QStringLiteral("Shut Down")};
}

// Same order as the menu texts, but the wording is separate, so neither list can be searched with
// the other's strings.
QStringList Preferences::afterDoneListTexts()
{
    return {QStringLiteral("No Action"),
            QStringLiteral("Exit"),
            QStringLiteral("Open Destination Folder"),
            QStringLiteral("Exit and Open Destinaltion Folder"),
            QStringLiteral("Restart Computer"),
            QStringLiteral("Shut Down")};
}

QStringList Preferences::priorityTexts()
{
    return {QStringLiteral("Idle"),   QStringLiteral("Lowest"), QStringLiteral("Lower"),
            QStringLiteral("Normal"), QStringLiteral("Higher"), QStringLiteral("Highest")};
}

} // namespace workspace
