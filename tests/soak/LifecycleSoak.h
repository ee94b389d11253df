// The lifecycle soak's program writer: from a seed, a script-3 movie whose document class runs a
// random, valid sequence of display-list work over a pool of display objects (sprites, shapes,
// movie clips, text fields, bitmaps, loaders of bytes, buttons), listeners that are closures
// holding objects, timers, weak-keyed dictionaries, masks, filters and text, one batch of work per
// frame. The program checks the display list's invariants as it goes and traces
// "VIOLATION <what> at <frame.op>" for each one broken; it traces "END" after its last frame.
// The same seed always writes the same movie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv {
namespace Test {

struct SoakOptions {
    uint32_t slots = 10;      // display objects the program names at once
    uint32_t frames = 16;     // frames of work (the program ends one frame later)
    uint32_t opsPerFrame = 14;
};

struct SoakProgram {
    std::vector<uint8_t> movie;
    // One line per operation, "<frame>.<op> <what>", as the program's "where" names them.
    std::vector<std::string> listing;
    uint32_t frames = 0;
};

SoakProgram WriteSoakProgram(uint64_t seed, const SoakOptions& options = {});

} // namespace Test
} // namespace Rediduduv
