// A recorded command list: what a deferred context was told, as a byte stream of commands,
// the counts that keep their objects alive, and the data they carry (mapped and updated
// contents). Executed by a context, oldest command first; immutable once finished.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/GpuObject.h"
#include "platform/gpu/resource/Resource.h"

namespace Rediduduv::Platform::Gpu {

// The growing parts of a list while a deferred context records it.
struct CommandRecording {
    std::vector<uint8_t> stream;
    std::vector<Object*> held; // one count each
    std::vector<GpuMemory> arena;
    size_t arenaUsed = 0; // bytes used in the last arena block
    uint32_t commandCount = 0;

    CommandRecording() = default;
    CommandRecording(CommandRecording&& o) noexcept { *this = std::move(o); }
    CommandRecording& operator=(CommandRecording&& o) noexcept;
    CommandRecording(const CommandRecording&) = delete;
    CommandRecording& operator=(const CommandRecording&) = delete;
    ~CommandRecording();

    void Hold(Object* object);
    // Data space that stays put until the list is destroyed; null when memory runs out.
    uint8_t* Allocate(size_t bytes);
    void Reset();
};

class CommandList : public Object {
public:
    uint32_t CommandCount() const { return recording_.commandCount; }
    const CommandRecording& Recording() const { return recording_; }

private:
    friend class DeviceContext;
    explicit CommandList(CommandRecording&& recording) : recording_(std::move(recording)) {}
    CommandRecording recording_;
};

} // namespace Rediduduv::Platform::Gpu
