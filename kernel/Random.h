// The player's pseudo-random numbers: a complementary multiply-with-carry generator (lag 8)
// seeded by xorshift steps. One process-wide instance serves Math.random on the game thread.
#pragma once

#include <cstdint>

namespace Rediduduv {

// Not guarded: each instance belongs to one thread (the process-wide one to the game thread).
class RandomGenerator {
public:
    // Seeded from the millisecond clock.
    RandomGenerator();
    explicit RandomGenerator(uint32_t seed) { Seed(seed); }

    // Each state word is one more xorshift step of the seed.
    void Seed(uint32_t seed) {
        uint32_t x = seed;
        for (uint32_t& word : state_) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            word = x;
        }
        carry_ = kInitialCarry;
        index_ = 7;
    }

    uint32_t Next() {
        index_ = (index_ + 1) & 7;
        uint64_t t = uint64_t(state_[index_]) * kMultiplier + carry_;
        carry_ = uint32_t(t >> 32);
        uint32_t x = uint32_t(t) + carry_;
        if (x < carry_) { // the addition wrapped
            ++x;
            ++carry_;
        }
        state_[index_] = 0xFFFFFFFEu - x;
        return state_[index_];
    }

    // The top 24 bits of one step scaled to [0, 1].
    float NextFloat() { return float(Next() >> 8) / 16777215.0f; }

private:
    static constexpr uint32_t kMultiplier = 716514398u;
    static constexpr uint32_t kInitialCarry = 362436u;

    uint32_t state_[8];
    uint32_t carry_ = kInitialCarry;
    uint32_t index_ = 7;
};

// One step of the process-wide generator. Math.random divides it by 4294967295.
uint32_t NextGlobalRandom();

} // namespace Rediduduv
