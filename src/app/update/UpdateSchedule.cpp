/*
 * Decides when an automatic update check is due by counting days of use, with all of its state
 * kept in the settings object that is passed in.
 */
#include "app/update/UpdateSchedule.h"

#include "workspace/Settings.h"

namespace ui {

int updateIntervalDays(int intervalIndex)
{
    switch (intervalIndex) {
    case 0:
        return 1;
    case 2:
        return 30;
    default:
        return 7;
    }
}

bool advanceUpdateSchedule(const workspace::Settings &settings, const QDate &today)
{
    const int interval = updateIntervalDays(settings.updateInterval());
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
    int count = settings.daysOfUse();
    if (settings.lastUseDate() != todayText) {
        ++count;
        settings.setDaysOfUse(count);
        settings.setLastUseDate(todayText);
    }
    // With an interval of 7 and a stored count of 6, a new day gives 7 and passes.
    if (count < interval)
        return false;
    settings.setDaysOfUse(0);
    return settings.checkForUpdates();
}

} // namespace ui
