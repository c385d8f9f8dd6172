#pragma once
// The worker threads of the effect filters: a small process-wide pool that a
// filter borrows for the length of one call.
//
// A job is a function that several threads run at the same time; it must
// share its work out itself (an atomic counter of rows or bands) so that it
// gives the full result with any number of threads from one up, because a
// helper that is busy with another job simply does not join. The caller
// always runs the job too and runJob returns only after every helper that
// joined has left it, so nothing of the job outlives the call.
#include <functional>

namespace output {

// The number of threads for a picture of `pixels` pixels: the cores (at most
// eight), one for small pictures where starting helpers costs more than it
// saves. setEffectThreads overrides it (0 goes back to automatic), for tests
// that want several threads even on tiny pictures, and for benchmarks.
int effectThreads(long long pixels);
void setEffectThreads(int count);

// Runs job() on the calling thread and on up to threads - 1 helpers.
void runJob(int threads, const std::function<void()> &job);

} // namespace output
