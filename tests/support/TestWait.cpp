/*
 * Polls conditions and values while the Qt event loop keeps running in short slices. The
 * steadiness check spaces its readings with the timer wait, so pending events are served between
 * them.
 */
#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

namespace testsupport {

bool waitUntil(const std::function<bool()> &done, int guardMs)
{
    QDeadlineTimer deadline(guardMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // guard of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool waitUntilSteady(const std::function<qint64()> &read, int spacingMs, int guardMs)
{
    QDeadlineTimer deadline(guardMs);
    qint64 last = read();
    while (!deadline.hasExpired()) {
        letOwnTimerTick(spacingMs, 1);
        const qint64 now = read();
        // Readings of 5, 8, 8 succeed at the third.
        if (now == last)
            return true;
        last = now;
    }
    return false;
}

void letOwnTimerTick(int intervalMs, int ticks)
{
    int fired = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&fired] { ++fired; });
    timer.start(intervalMs);
    while (fired < ticks)
        QTest::qWait(5);
}

} // namespace testsupport
