// Arrays of host values: copies count managed values through their object interface, and
// destruction, shrinking and reallocation release them from the last to the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"
#include "rir/script/Value.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// Records the order of the counting calls, by payload.
class OrderInterface : public Value::ObjectInterface {
public:
    void AddRef(Value*, uint64_t payload) override { log.push_back("+" + std::to_string(payload)); }
    void Release(Value* value, uint64_t payload) override {
        // The value is still managed while its release runs, and leaves undefined.
        EXPECT_TRUE(value->IsManaged());
        log.push_back("-" + std::to_string(payload));
    }
    void ToString(String& out, const Value&) const override { out = "x"; }

    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST(HostValueArray, CopiesCountAndDestructionReleasesLastFirst) {
    OrderInterface objects;
    {
        Array<Value> values;
        for (uint64_t id : {1, 2, 3}) {
            Value v;
            v.SetManaged(Value::kObject, id, 0, &objects);
            ASSERT_TRUE(values.PushBack(v));
        }
        ASSERT_TRUE(values.PushBack(Value::Int(7))); // plain: nothing to count
        EXPECT_EQ(objects.GetValueCount(), 3u);
        objects.log.clear();

        Value copy(values[1]);
        EXPECT_EQ(copy.GetTypeWord(), values[1].GetTypeWord());
        EXPECT_EQ(copy.GetObjectInterface(), &objects);
        copy.Reset();
        EXPECT_EQ(copy.GetTypeWord(), uint32_t(Value::kUndefined));
        EXPECT_EQ(copy.GetObjectInterface(), nullptr);
        EXPECT_EQ(objects.log, (Log{"+2", "-2"}));
        objects.log.clear();

        // Shrinking drops the removed values from the last one.
        ASSERT_TRUE(values.Resize(1));
        EXPECT_EQ(objects.log, (Log{"-3", "-2"}));
        objects.log.clear();
        Value four;
        four.SetManaged(Value::kArray, 4, 0, &objects);
        ASSERT_TRUE(values.PushBack(four));
        four.Reset();
        objects.log.clear();
    }
    EXPECT_EQ(objects.log, (Log{"-4", "-1"}));
    EXPECT_EQ(objects.GetValueCount(), 0u);
}

TEST(HostValueArray, CapacityChangesKeepTheValuesCounted) {
    OrderInterface objects;
    Array<Value> values;
    ASSERT_TRUE(values.SetCapacity(5));
    EXPECT_EQ(values.GetCapacity(), 8u);
    for (uint64_t id = 1; id <= 6; ++id) {
        Value v;
        v.SetManaged(Value::kObject, id, 0, &objects);
        ASSERT_TRUE(values.PushBack(v));
    }
    ASSERT_TRUE(values.SetCapacity(16)); // a new block: each value copied, the old one released
    EXPECT_EQ(objects.GetValueCount(), 6u);
    for (uint64_t id = 1; id <= 6; ++id)
        EXPECT_EQ(values[id - 1].GetPayload(), id);
    objects.log.clear();
    // Rounds to 4: the last two go, last first; the kept ones move to a new block, each copied
    // (counted) before its old slot is released.
    ASSERT_TRUE(values.SetCapacity(3));
    EXPECT_EQ(values.GetCapacity(), 4u);
    EXPECT_EQ(values.GetSize(), 4u);
    EXPECT_EQ(objects.log, (Log{"-6", "-5", "+1", "-1", "+2", "-2", "+3", "-3", "+4", "-4"}));
    objects.log.clear();
    ASSERT_TRUE(values.SetCapacity(0));
    EXPECT_EQ(objects.log, (Log{"-4", "-3", "-2", "-1"}));
    EXPECT_EQ(values.GetData(), nullptr);
}
