// Where shared objects keep their bytes: a state the host may install on the movie. Without
// one, shared objects live in memory only and flush fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/container/Array.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace AS3 {

class SharedObjectStorage : public RIr::State {
public:
    static constexpr int32_t kStateType = RIr::kStateSharedObjectAS3;
    SharedObjectStorage() : State(kStateType) {}

    // True when out received the stored bytes of name under localPath. fileOpener is the movie's
    // file opener state (null when it has none).
    virtual bool Load(const char* name, const char* localPath, RIr::State* fileOpener,
                      Array<uint8_t>& out) = 0;
    // True when the bytes were stored.
    virtual bool Save(const char* name, const char* localPath, RIr::State* fileOpener, const uint8_t* bytes,
                      size_t size) = 0;
    // The stored bytes of name under localPath are damaged (what says how, and what the object
    // got instead): one log line, and a storage that keeps files moves them where the next Save
    // does not overwrite them. Here the line names the key only.
    virtual void SetAside(const char* name, const char* localPath, RIr::State* fileOpener, const char* what);
};

} // namespace AS3
} // namespace Rediduduv
