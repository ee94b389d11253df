// A render sync whose GPU finishes each fence a set number of frame ends after it was issued
// (0: at once, like the software device), so that retirement and pending frees can be tested.
#pragma once

#include <cstdint>
#include <vector>

#include "render/context/RenderSync.h"

namespace Rediduduv {
namespace Test {

class LaggedRenderSync : public Render::RenderSync {
public:
    explicit LaggedRenderSync(uint32_t lag = 0) : lag_(lag) {}

    bool EndFrame() override {
        ++ticks_;
        return RenderSync::EndFrame();
    }
    bool IsFencePending(uint32_t, uint64_t apiId, Render::FrameRecord*) override { return !Passed(apiId); }
    bool WaitFence(uint32_t, uint64_t apiId, Render::FrameRecord*) override {
        ++waits;
        if (apiId > waitedThrough_ && apiId <= issuedAt_.size())
            waitedThrough_ = apiId;
        return true;
    }
    uint64_t InsertFence(uint32_t) override {
        issuedAt_.push_back(ticks_);
        return issuedAt_.size();
    }
    void ReleaseFence(uint64_t) override { ++released; }

    void SetLag(uint32_t lag) { lag_ = lag; }
    uint64_t GetIssuedCount() const { return issuedAt_.size(); }

    int waits = 0;
    int released = 0;

private:
    bool Passed(uint64_t apiId) const {
        if (apiId == 0 || apiId > issuedAt_.size())
            return true;
        return apiId <= waitedThrough_ || ticks_ >= issuedAt_[apiId - 1] + lag_;
    }

    uint32_t lag_;
    uint64_t ticks_ = 0;
    uint64_t waitedThrough_ = 0;
    std::vector<uint64_t> issuedAt_;
};

} // namespace Test
} // namespace Rediduduv
