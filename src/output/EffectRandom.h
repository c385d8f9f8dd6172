#pragma once
// The random source of noise, film grain and scratch lines.
//
// Each effect renderer owns one (see EffectRenderer.h), seeded from the clock
// or, in tests, with a fixed value; it is used only under that renderer's
// lock, so it needs none itself.
#include <cstdint>

namespace output {

class EffectRandom {
public:
    explicit EffectRandom(uint64_t seed = 0) : m_state(seed) {}

    void seed(uint64_t value) { m_state = value; }

    // Moves on by `draws` numbers at once (the state only adds a constant per
    // draw). Streams that start far apart on one sequence stay independent:
    // the noise gives each row of a picture its own.
    void skip(uint64_t draws) { m_state += draws * kGamma; }

    // 64 random bits (splitmix64: fast, passes the usual statistical tests).
    uint64_t next()
    {
        uint64_t z = (m_state += kGamma);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A uniform integer in [0, n); 0 when n is 0. Exact (multiply-shift with
    // rejection of the few biased draws).
    uint32_t below(uint32_t n)
    {
        if (n == 0)
            return 0;
        uint64_t m = uint64_t(uint32_t(next() >> 32)) * n;
        if (uint32_t(m) < n) {
            const uint32_t threshold = uint32_t(-n) % n;
            while (uint32_t(m) < threshold)
                m = uint64_t(uint32_t(next() >> 32)) * n;
        }
        return uint32_t(m >> 32);
    }

private:
    static constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ull;
    uint64_t m_state;
};

} // namespace output
