// Storage of recorded commands: held objects and the data arena.
#include "platform/gpu/CommandList.h"

#include <algorithm>

namespace Rediduduv::Platform::Gpu {

namespace {
// Keeps alive the objects and data that recorded commands refer to. Hold takes one count per call,
// duplicates included, and Reset gives each back; Allocate cuts pieces from the last arena block.
constexpr size_t kCommandArenaBlock = 64 * 1024;
}

CommandRecording::~CommandRecording() {
    Reset();
}

CommandRecording& CommandRecording::operator=(CommandRecording&& o) noexcept {
    if (this != &o) {
        Reset();
        stream.swap(o.stream);
        held.swap(o.held);
        arena.swap(o.arena);
        arenaUsed = o.arenaUsed;
        commandCount = o.commandCount;
        // The vectors were swapped with emptied ones, so resetting the counters leaves the source
        // ready for reuse.
        o.arenaUsed = 0;
        o.commandCount = 0;
    }
    return *this;
}

void CommandRecording::Hold(Object* object) {
    if (!object)
        return;
    object->AddRef();
    held.push_back(object);
}

uint8_t* CommandRecording::Allocate(size_t bytes) {
    // Sizes go up to a multiple of 16: 20 takes 32.
    size_t rounded = (bytes + 15) / 16 * 16;
    // The unused tail of the previous block is given up. A request above 64 KB gets a block of its
    // own size.
    if (arena.empty() || arenaUsed + rounded > arena.back().Size()) {
        GpuMemory block(std::max(kCommandArenaBlock, rounded));
        if (!block.Data())
            return nullptr;
        arena.push_back(std::move(block));
        arenaUsed = 0;
    }
    uint8_t* p = arena.back().Data() + arenaUsed;
    arenaUsed += rounded;
    return p;
}

void CommandRecording::Reset() {
    // Release newest first, as objects were taken.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        (*it)->Release();
    held.clear();
    stream.clear();
    arena.clear();
    arenaUsed = 0;
    commandCount = 0;
}

} // namespace Rediduduv::Platform::Gpu
