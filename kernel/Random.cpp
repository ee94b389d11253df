// The clock-seeded constructor and the process-wide generator.
#include "kernel/Random.h"

#include "kernel/Timer.h"

namespace Rediduduv {

RandomGenerator::RandomGenerator() {
    Seed(Timer::MillisecondsNow());
}

uint32_t NextGlobalRandom() {
    // Made on first use, which is start-up for the player: seeded once from the
    // clock.
    static RandomGenerator globalRandom;
    return globalRandom.Next();
}

} // namespace Rediduduv
