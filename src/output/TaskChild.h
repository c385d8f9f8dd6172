#pragma once
// The child's side of a task process (see TaskOrder.h for the lines): one
// conversion task, its events written as lines on one descriptor, steered by
// lines read from another. The same code serves a child started as
// `stampel-cli task` and a child forked from a run's own process.
#include "output/TaskOrder.h"

#include <QByteArray>

namespace output {

// Runs `order` and ends the process with its exit status (0 when the task did
// not fail) as soon as the end line is written, without tearing the codecs
// down; returns the status only when the task could not begin.
// `pending` holds steering input read before the call (the lines that came
// with the order). When `inFd` ends, the parent is gone: the process ends at
// once, its output left under the working name, as a killed program's is.
// The caller has set up the process: it dies with its parent and leaves
// SIGINT and SIGTERM to the parent, which decides. For the tests, STAMPEL_TEST_CRASH_AT
// and STAMPEL_TEST_HANG_AT (an input's file name) make the task crash in the
// picture hook or hang after its first progress line; both are ignored
// unless STAMPEL_TESTING=1 is set too.
int runTaskChild(const TaskOrder &order, int inFd, int outFd, QByteArray pending = {});
// The same for an order still in its JSON line (a started child reads it
// first): one that cannot be read ends the task with an end line that says why.
int runTaskChild(const QByteArray &orderLine, int inFd, int outFd, QByteArray pending);
// The same for a child that has yet to read its order: the first line of
// `inFd`. Returns 1 at once when `inFd` ends before it (the parent has gone).
int runTaskChildReadingOrder(int inFd, int outFd);

} // namespace output
