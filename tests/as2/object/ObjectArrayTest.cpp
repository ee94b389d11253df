// The object and value arrays: null elements, and release from the last element to the first.
#include <gtest/gtest.h>

#include <vector>

#include "as2/object/ObjectArray.h"
#include "as2/support/AS2Rig.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CountOf;
using Rediduduv::AS2::Test::Rig;

// Both tests fill an array with rig objects, drop their own references so the array holds the last
// ones, then destroy it and compare the rig's record of deaths with the ids in creation order. The
// rig comes first because it must outlive them.
TEST(AS2ObjectArray, NullElementsReleasedLastToFirst) {
    Rig rig;
    auto* array = new ObjectArray(5, &rig.heap);
    ASSERT_EQ(array->GetCount(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(array->Get(i), nullptr);
    std::vector<int> ids;
    // Only slots 0, 2 and 4 are filled, so release must step over the nulls in 1 and 3.
    for (size_t i = 0; i < 5; i += 2) {
        Object* o = rig.NewObject();
        ids.push_back(static_cast<AS2::Test::RigObject*>(o)->GetId());
        ASSERT_TRUE(array->Set(i, o));
        ReleaseObject(o);
    }
    EXPECT_FALSE(array->Set(5, nullptr));
    EXPECT_EQ(rig.LiveObjects(), 3);
    delete array;
    EXPECT_EQ(rig.LiveObjects(), 0);
    EXPECT_EQ(rig.Deaths(), (std::vector<int>{ids[2], ids[1], ids[0]}));

    ObjectArray empty(0);
    EXPECT_EQ(empty.GetCount(), 0u);
    // With every allocation refused, asking for 3 elements must give a count of 0.
    rig.heap.RefuseAfter(0);
    ObjectArray refused(3, &rig.heap);
    EXPECT_EQ(refused.GetCount(), 0u);
    rig.heap.Allow();
}

TEST(AS2ValueArray, ReleasedLastToFirst) {
    Rig rig;
    std::vector<int> ids;
    {
        // The inner scope destroys the array before the deaths are read.
        ValueArray values;
        ASSERT_TRUE(values.Resize(3));
        EXPECT_TRUE(values[2].IsUndefined());
        for (size_t i = 0; i < 3; ++i) {
            Object* o = rig.NewObject();
            ids.push_back(static_cast<AS2::Test::RigObject*>(o)->GetId());
            values[i] = Rig::Obj(o);
            ReleaseObject(o);
        }
        ASSERT_TRUE(values.Resize(8)); // grows past the capacity: values keep their counts
        EXPECT_GE(values.GetCapacity(), 10u);
        // A count of 1 shows that growing left no extra reference behind.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(CountOf(values[i].GetObject()), 1u);
        EXPECT_EQ(rig.LiveObjects(), 3);
    }
    EXPECT_EQ(rig.Deaths(), (std::vector<int>{ids[2], ids[1], ids[0]}));
}
