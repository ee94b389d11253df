// Operand records take values off a stack without count changes and give each back once; value
// stacks hand out windows in chunks and reuse emptied ones.
#include <gtest/gtest.h>

#include <new>

#include "as3/vm/interp/ChunkedValueStack.h"
#include "as3/vm/interp/OperandRecord.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

struct RawStack {
    // One slot below the first value, so the empty stack's top still points into the storage.
    alignas(AS3Value) unsigned char storage[17 * sizeof(AS3Value)];
    AS3Value* first = reinterpret_cast<AS3Value*>(storage) + 1;
    AS3Value* top = first - 1;
    void Push(const AS3Value& v) { new (++top) AS3Value(v); }
};

} // namespace

TEST(OperandRecord, ArgumentsStayInlineUpToEightAndOverflowBeyond) {
    FakeVM vm;
    for (uint32_t count : {0u, 8u, 9u}) {
        TestObject* obj = vm.Make(int(count));
        RawStack stack;
        stack.Push(AS3Value(int32_t(-1))); // stays below the arguments
        for (uint32_t i = 0; i < count; ++i)
            stack.Push(i == 0 ? AS3Value(static_cast<GCObject*>(obj)) : AS3Value(int32_t(i)));
        {
            ArgumentsRecord rec(&stack.top);
            ASSERT_TRUE(rec.args.Take(stack.top, count));
            EXPECT_EQ(stack.top, stack.first) << count;
            EXPECT_EQ(rec.args.GetCount(), count);
            EXPECT_EQ(rec.args.UsesOverflow(), count > 8) << count;
            if (count) {
                // First argument deepest, no count change while the record holds it.
                EXPECT_EQ(rec.args.GetValues()[0].AsObject(), obj);
                EXPECT_EQ(rec.args.GetValues()[count - 1].AsInt(), int32_t(count - 1));
                EXPECT_EQ(obj->GetRefCount(), 2u);
            }
        }
        // The record gave back its one reference; the object only the stack held is freed.
        obj->Release();
        EXPECT_TRUE(vm.ledger.IsDestroyed(int(count))) << count;
        stack.top->~AS3Value();
    }
}

TEST(OperandRecord, PartlyFilledRecordReleasesWhatItTook) {
    FakeVM vm;
    TestObject* value = vm.Make(1);
    TestObject* object = vm.Make(2);
    RawStack stack;
    stack.Push(AS3Value(static_cast<GCObject*>(object)));
    stack.Push(AS3Value(static_cast<GCObject*>(value)));
    value->Release();
    object->Release();
    {
        ValueNameValueRecord rec(&stack.top);
        rec.value.Take(stack.top); // unwinding now must release only the value taken
    }
    EXPECT_TRUE(vm.ledger.IsDestroyed(1));
    EXPECT_FALSE(vm.ledger.IsDestroyed(2));
    {
        TwoValuesRecord rec(&stack.top);
        rec.object.Take(stack.top);
    }
    EXPECT_TRUE(vm.ledger.IsDestroyed(2));
    EXPECT_EQ(stack.top, stack.first - 1);
}

TEST(OperandRecord, TracerArgumentsAppendAndPrepend) {
    TraceValue* v[12];
    for (int i = 0; i < 12; ++i)
        v[i] = reinterpret_cast<TraceValue*>(uintptr_t(16 * (i + 1)));
    TracerArguments earlier, later;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(earlier.Append(v[i]));
    for (int i = 5; i < 12; ++i)
        ASSERT_TRUE(later.Append(v[i]));
    ASSERT_TRUE(later.Prepend(earlier));
    ASSERT_EQ(later.GetCount(), 12u);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(later.Get(i), v[i]) << i;
}

TEST(ChunkedValueStack, WindowsNestAndEmptiedChunksAreReused) {
    ChunkedValueStack stack;
    ChunkedValueStack::Mark m0 = stack.GetMark();
    AS3Value* a = stack.Reserve(10, true);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a[9].IsUndefined());
    ChunkedValueStack::Mark m1 = stack.GetMark();
    AS3Value* b = stack.Reserve(20, true);
    EXPECT_EQ(b, a + 10); // same chunk, right after
    ChunkedValueStack::Mark m2 = stack.GetMark();
    // A window larger than what is left gets a chunk of its own, at least its size.
    AS3Value* c = stack.Reserve(1000, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(stack.GetChunkCount(), 2u);
    stack.Restore(m2);
    EXPECT_EQ(stack.GetMark().position, b + 20);
    // The freed big chunk serves the next window that does not fit.
    AS3Value* d = stack.Reserve(600, false);
    EXPECT_EQ(d, c);
    EXPECT_EQ(stack.GetChunkCount(), 2u);
    stack.Restore(m2);
    stack.Restore(m1);
    stack.Restore(m0);
    EXPECT_EQ(stack.GetMark().position, nullptr);
}

// A callee's window laid over the top of the latest one (a caller's pushed arguments): the mark
// moves only when the window ends past it, a window that would pass the chunk's end is refused,
// and giving back windows of two chunks at once frees both for reuse.
TEST(ChunkedValueStack, WindowsOverTheLatestOneAndRestoresAcrossChunks) {
    ChunkedValueStack stack;
    const ChunkedValueStack::Mark m0 = stack.GetMark();
    AS3Value* a = stack.Reserve(10, true);
    ASSERT_NE(a, nullptr);
    const ChunkedValueStack::Mark m1 = stack.GetMark();
    // Ends inside the first window: the mark stays.
    EXPECT_EQ(stack.ReserveOver(a + 6, 3), a + 6);
    EXPECT_EQ(stack.GetMark().position, a + 10);
    stack.Restore(m1);
    // Ends past it: the mark moves to its end.
    EXPECT_EQ(stack.ReserveOver(a + 8, 12), a + 8);
    EXPECT_EQ(stack.GetMark().position, a + 20);
    stack.Restore(m1);
    EXPECT_EQ(stack.GetMark().position, a + 10);
    // Past the chunk's end: nothing reserved.
    const uint32_t room = ChunkedValueStack::kMinChunkValues - 10;
    EXPECT_EQ(stack.ReserveOver(a + 9, room + 2), nullptr);
    EXPECT_EQ(stack.GetMark().position, a + 10);
    EXPECT_EQ(stack.ReserveOver(a + 9, room + 1), a + 9);
    EXPECT_EQ(stack.GetMark().position, a + ChunkedValueStack::kMinChunkValues);
    EXPECT_EQ(stack.ReserveInChunk(1), nullptr) << "the chunk is full";

    // Two more chunks, then back to m1 in one step: both go to the free list and serve again.
    AS3Value* b = stack.Reserve(300, false);
    AS3Value* c = stack.Reserve(400, false);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(stack.GetChunkCount(), 3u);
    stack.Restore(m1);
    EXPECT_EQ(stack.GetMark().position, a + 10);
    EXPECT_NE(stack.ReserveInChunk(5), nullptr) << "the first chunk's end is its own again";
    stack.Restore(m1);
    AS3Value* d = stack.Reserve(ChunkedValueStack::kMinChunkValues, false);
    AS3Value* e = stack.Reserve(ChunkedValueStack::kMinChunkValues, false);
    EXPECT_TRUE((d == b && e == c) || (d == c && e == b));
    EXPECT_EQ(stack.GetChunkCount(), 3u);
    stack.Restore(m1);
    stack.Restore(m0);
    EXPECT_EQ(stack.GetMark().position, nullptr);
    EXPECT_EQ(stack.ReserveInChunk(1), nullptr);
}
