// Sets the script machine's fast-path switch for a scope and gives the earlier setting back after:
// a test of a fast path itself turns it on, whatever the environment asks of the others.
#pragma once

#include "as3/vm/interp/FastPathSwitch.h"

namespace Rediduduv {
namespace Test {

class ScopedScriptFastPaths {
public:
    explicit ScopedScriptFastPaths(bool on) : before_(AS3::AreScriptFastPathsOn()) { AS3::SetScriptFastPaths(on); }
    ~ScopedScriptFastPaths() { AS3::SetScriptFastPaths(before_); }
    ScopedScriptFastPaths(const ScopedScriptFastPaths&) = delete;
    ScopedScriptFastPaths& operator=(const ScopedScriptFastPaths&) = delete;

private:
    bool before_;
};

} // namespace Test
} // namespace Rediduduv
