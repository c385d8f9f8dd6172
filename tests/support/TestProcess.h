#pragma once
// Facts about the test's own process, and running a test of this program
// again as another user.
#include <QString>

namespace testsupport {

// Resident memory of this process, in MB.
double residentMb();

// Whether this process runs as root, whom no file permission stops.
bool runningAsRoot();

// Runs the one test `testName` ("Suite.Name") of this same program again, as
// the unprivileged user "nobody", and waits for it. True when that run passed
// it (and did not skip it); `why` tells what went wrong otherwise, or is
// "unavailable" when no such run can be made here (no such user, no setpriv).
bool runTestAsNobody(const QString &testName, QString *why);

} // namespace testsupport
