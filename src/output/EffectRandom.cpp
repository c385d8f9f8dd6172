/*
 * Supplies one process-wide generator, seeded from two clocks on first use. effectRandom() takes
 * no lock, so callers hold effectMutex() while drawing, as seedEffectRandom() does.
 */
#include "output/EffectRandom.h"

#include "output/Effects.h"

#include <chrono>
#include <mutex>

namespace output {

EffectRandom &effectRandom()
{
    static EffectRandom generator(
        uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ uint64_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return generator;
}

void seedEffectRandom(uint64_t seed)
{
    std::lock_guard lock(effectMutex());
    effectRandom().seed(seed);
}

} // namespace output
