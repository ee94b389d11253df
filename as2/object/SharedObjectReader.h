// The stream through which shared-object data passes between script objects and the host's
// store: named values inside containers that are opened and closed in nesting order. Counted,
// not thread-safe.
#pragma once

#include <cstdint>

#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace AS2 {

class SharedObjectReader : public RefCountNTSImpl {
public:
    // The kinds a value's text stands for.
    enum ValueType : int32_t {
        kUndefined = 0,
        kNull = 1,
        kBoolean = 2, // "true" or "false"
        kNumber = 5,  // decimal text with a point
        kString = 6,
    };

    virtual void BeginData() = 0;
    virtual void OpenObject(const String& name) = 0;
    virtual void OpenArray(const String& name) = 0;
    virtual void AddValue(const String& name, const String& text, int32_t type) = 0;
    virtual void CloseObject() = 0;
    virtual void CloseArray() = 0;
    virtual void EndData() = 0;
};

} // namespace AS2
} // namespace Rediduduv
