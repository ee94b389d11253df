// The frame stack's pages: frames are copied in, pages are added as the stack grows and kept
// when it shrinks, and no live frame ever moves.
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/interp/CallFrame.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

using CallFrameTest = VMFixture;

TEST_F(CallFrameTest, PagesGrowAndStayWithoutMovingLiveFrames) {
    AS3Value invocation(static_cast<GCObject*>(vm->GetGlobalObject()));
    const uint32_t base = vm->GetGlobalObject()->GetRefCount();
    std::vector<CallFrame*> placed;
    {
        FrameStack frames;
        // Each copy is told apart by its instruction place.
        std::vector<CodeWord> words(FrameStack::kMaxFrames);
        CallFrame record;
        record.HoldFunction(invocation);
        for (uint32_t i = 0; i < FrameStack::kMaxFrames; ++i) {
            record.ip = &words[i];
            CallFrame* f = frames.PushBack(record);
            ASSERT_NE(f, nullptr) << i;
            placed.push_back(f);
            // Frames already placed stay where they are while pages are added; the top is the
            // last one placed, across page ends too.
            ASSERT_EQ(&frames.At(i / 2), placed[i / 2]);
            ASSERT_EQ(&frames.Top(), f) << i;
        }
        EXPECT_EQ(frames.GetPageCount(), FrameStack::kMaxFrames / FrameStack::kPageFrames);
        EXPECT_EQ(frames.PushBack(record), nullptr) << "the 1,025th frame is refused";
        EXPECT_EQ(frames.Push(), nullptr);
        EXPECT_EQ(frames.GetCount(), FrameStack::kMaxFrames);
        // Each copy holds its invocation value.
        EXPECT_EQ(vm->GetGlobalObject()->GetRefCount(), base + 1 + FrameStack::kMaxFrames);
        for (uint32_t i = 0; i < FrameStack::kMaxFrames; ++i)
            ASSERT_EQ(frames.At(i).ip, &words[i]);

        // Shrinking keeps the pages; growing again reuses the same places.
        while (frames.GetCount() > 3) {
            frames.Pop();
            ASSERT_EQ(&frames.Top(), placed[frames.GetCount() - 1]) << frames.GetCount();
        }
        EXPECT_EQ(vm->GetGlobalObject()->GetRefCount(), base + 1 + 3);
        EXPECT_EQ(frames.GetPageCount(), FrameStack::kMaxFrames / FrameStack::kPageFrames);
        for (uint32_t i = 3; i < 200; ++i) {
            ASSERT_EQ(frames.PushBack(record), placed[i]);
            ASSERT_EQ(&frames.Top(), placed[i]);
        }
        EXPECT_EQ(frames.At(2).ip, &words[2]);
        EXPECT_EQ(frames.GetPageCount(), FrameStack::kMaxFrames / FrameStack::kPageFrames);
        // Pages are added in order only.
        EXPECT_EQ(frames.AddPage(frames.GetPageCount() + 1), nullptr);
    }
    EXPECT_EQ(vm->GetGlobalObject()->GetRefCount(), base) << "the stack released every frame";
}

} // namespace
