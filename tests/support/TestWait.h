#pragma once
// Waiting in tests: every wait is a condition with a deadline. The deadline
// only catches a hang; a loaded machine makes a wait longer, never wrong.
#include <QtGlobal>

#include <functional>

namespace testsupport {

// Lets events through (deferred deletes included) until `done` holds; false
// when it did not within `guardMs`.
bool waitUntil(const std::function<bool()> &done, int guardMs = 30000);

// Lets events through until `read` gives the same value twice in a row,
// `spacingMs` apart: something that was still moving has come to rest.
// False when it did not within `guardMs`.
bool waitUntilSteady(const std::function<qint64()> &read, int spacingMs, int guardMs = 30000);

// Lets events through until a timer of the test's own, started now with
// `intervalMs`, has fired `ticks` times. A timer of the program's with the
// same interval that is still running fires in that time too, however loaded
// the machine is: the event loop serves timers in the order they fall due.
void letOwnTimerTick(int intervalMs, int ticks);

} // namespace testsupport
