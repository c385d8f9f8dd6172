#pragma once
// The automatic update schedule, run once on the first showing of the main
// window. It counts days of use, not calendar days: each start on a new day
// adds one to "Date_count"; once the count reaches the interval chosen in
// "Autoupdata" (0: every day = 1, 1: every week = 7, 2: every month = 30) the
// count goes back to 0 (also when automatic checking is switched off) and a
// check is due when "Updata" is on. Main thread (reads and writes Setup.ini).
#include <QDate>

namespace workspace {
class Settings;
}

namespace ui {

// Interval in days of use for an "Autoupdata" index.
int updateIntervalDays(int intervalIndex);

// Advances the schedule for `today`; true when an update check is due now.
bool advanceUpdateSchedule(const workspace::Settings &settings, const QDate &today);

} // namespace ui
