// LoadProgressHandler: the state (type 17) a host installs to follow loads tag by tag.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {

class String;

namespace RIr {

// What a handler learns of each tag, before the tag's loader runs.
struct TagProgressInfo {
    const String* fileURL = nullptr;
    int32_t tagType = 0;
    int32_t tagOffset = 0;
    int32_t tagLength = 0;
    int32_t tagDataOffset = 0;
};

// Called on the loading thread (the caller's or a task-manager worker): implementations that
// are shared between loads guard their own data.
class LoadProgressHandler : public State {
public:
    static constexpr int32_t kStateType = kStateTagHook;

    LoadProgressHandler() : State(kStateType) {}
    ~LoadProgressHandler() override = default;

    // reserved is 0.
    virtual void OnTag(const TagProgressInfo& info, int32_t reserved) = 0;
};

} // namespace RIr
} // namespace Rediduduv
