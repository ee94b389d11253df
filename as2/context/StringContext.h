// What a member operation needs to compare and intern names: the global context and the movie's
// SWF version. Names match by identity from version 7 on, through lower-case twins below.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS2 {

class GlobalContext;

struct StringContext {
    GlobalContext* global = nullptr;
    uint8_t version = 0;

    bool IsCaseSensitive() const { return version > 6; }
};

} // namespace AS2
} // namespace Rediduduv
