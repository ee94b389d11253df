// A bank and its strings bank. Every load and unload calls its completion exactly once, on the
// calling thread, before returning. Game thread.
#pragma once

#include <functional>

namespace Rediduduv {

class IAudioBank {
public:
    virtual ~IAudioBank() = default;
    virtual void load(std::function<void(bool)> completion) = 0;
    virtual void unload(std::function<void(bool)> completion) = 0;
};

} // namespace Rediduduv
