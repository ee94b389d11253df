// A heap for tessellation tests that forwards to the global heap and can refuse allocations
// after a given number of successful ones.
#pragma once

#include <cstdint>

#include "support/fakes/ForwardingTestHeap.h"

namespace Rediduduv {
namespace Render {

class CountingHeap : public ForwardingTestHeap {
public:
    CountingHeap() : ForwardingTestHeap("Counting") {}

    // Allocations left before the heap refuses; negative never refuses.
    int64_t allowance = -1;

protected:
    bool Refuses() override {
        if (allowance == 0)
            return true;
        if (allowance > 0)
            --allowance;
        return false;
    }
};

} // namespace Render
} // namespace Rediduduv
