/*
 * Counts the days on which it is called and reports an automatic check as due when the chosen
 * interval is reached.
 */
#include "app/ui/UpdateSchedule.h"

#include "app/Settings.h"

namespace ui {

int updateIntervalDays(int autoupdataIndex)
{
    switch (autoupdataIndex) {
    case 0:
        return 1;
    case 2:
        return 30;
    default:
        return 7;
    }
}

bool advanceUpdateSchedule(const app::Settings &settings, const QDate &today)
{
    const int interval = updateIntervalDays(settings.autoupdata());
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
    int count = settings.dateCount();
    if (settings.date() != todayText) {
        ++count;
        settings.setDateCount(count);
        settings.setDate(todayText);
    }
    // With interval 7 the seventh counted day gets past here; the count restarts even when
    // updata() is off.
    if (count < interval)
        return false;
    settings.setDateCount(0);
    return settings.updata();
}

} // namespace ui
