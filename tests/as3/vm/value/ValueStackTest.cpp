// Paged value stacks: segments on the current page, pages of their own for large frames, and
// reuse of freed pages.
#include <gtest/gtest.h>

#include "as3/vm/value/ValueStack.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

TEST(PagedValueStack, SegmentsPagesAndReuse) {
    Rediduduv::Test::FakeVM fake;
    PagedValueStack stack;
    ASSERT_TRUE(stack.IsValid());
    PagedValueStack::Page* first = stack.GetCurrentPage();
    EXPECT_EQ(stack.GetTop() + 1, first->Values());

    PagedValueStack::Segment small;
    ASSERT_TRUE(stack.Reserve(10, small));
    EXPECT_EQ(stack.GetCurrentPage(), first);
    EXPECT_EQ(stack.GetSegmentStart(), first->Values());
    Rediduduv::Test::TestObject* o = fake.Make(1);
    stack.Push(AS3Value(o));
    stack.Push(AS3Value(int32_t(3)));

    // More than a page at once: a page of exactly that capacity.
    PagedValueStack::Segment big;
    ASSERT_TRUE(stack.Reserve(300, big));
    PagedValueStack::Page* own = stack.GetCurrentPage();
    EXPECT_NE(own, first);
    EXPECT_EQ(own->capacity, 300u);
    for (int i = 0; i < 300; ++i)
        stack.Push(AS3Value(o));
    stack.Release(big);
    EXPECT_EQ(stack.GetCurrentPage(), first);
    EXPECT_EQ(stack.GetFreePageCount(), 1u);
    EXPECT_EQ(stack.Top().AsInt(), 3);
    EXPECT_EQ(o->GetRefCount(), 2u) << "the big frame's values were released";

    // A later frame that fits takes the freed page; one that does not gets a new one.
    PagedValueStack::Segment again;
    ASSERT_TRUE(stack.Reserve(260, again));
    EXPECT_EQ(stack.GetCurrentPage(), own);
    EXPECT_EQ(stack.GetFreePageCount(), 0u);
    stack.Release(again);
    PagedValueStack::Segment larger;
    ASSERT_TRUE(stack.Reserve(70000, larger));
    EXPECT_EQ(stack.GetCurrentPage()->capacity, 70000u) << "counts past 16 bits";
    EXPECT_EQ(stack.GetFreePageCount(), 1u);
    stack.Release(larger);

    stack.Release(small);
    EXPECT_EQ(stack.GetTop() + 1, first->Values());
    EXPECT_EQ(o->GetRefCount(), 1u);
    o->Release();
}

} // namespace
