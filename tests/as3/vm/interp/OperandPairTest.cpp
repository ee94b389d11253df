// Operand preparation of the numeric instructions: conversion order (right, then left), the
// result slot over the left operand, and the scratch slot after a raising conversion.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "as3/vm/interp/OperandPair.h"
#include "support/fakes/FakeVM.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::FakeVM;
using Rediduduv::Test::TestObject;

namespace {

// Two values in raw storage, as on the operand stack.
struct TwoSlots {
    TwoSlots(const AS3Value& left, const AS3Value& right) {
        new (&At(0)) AS3Value(left);
        new (&At(1)) AS3Value(right);
        top = &At(1);
    }
    ~TwoSlots() { DestroyAS3ValueArray(&At(0), size_t(top - &At(0)) + 1); }
    AS3Value& At(size_t i) { return reinterpret_cast<AS3Value*>(storage)[i]; }

    alignas(AS3Value) unsigned char storage[2 * sizeof(AS3Value)];
    AS3Value* top;
};

TEST(OperandPair, ConvertsBothAndLeavesTheResultSlotOnTheLeft) {
    FakeVM vm;
    {
        TwoSlots s(AS3Value(vm.Str(" 6 ")), AS3Value(true));
        auto r = OperandPair::PopNumber(s.top);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(s.top, &s.At(0));
        EXPECT_EQ(r.right, 1.0);
        EXPECT_EQ(*r.left, 6.0);
        *r.left -= r.right;
        ASSERT_EQ(s.At(0).GetKind(), AS3Value::kNumber);
        EXPECT_EQ(s.At(0).AsNumber(), 5.0);
    }
    {
        TwoSlots s(AS3Value(3.9), AS3Value(-7.5));
        auto r = OperandPair::PopInt32(s.top);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.right, -7);
        EXPECT_EQ(*r.left, 3);
        EXPECT_EQ(s.At(0).GetKind(), AS3Value::kInt);
    }
    {
        TwoSlots s(AS3Value(int32_t(-1)), AS3Value(vm.Str("2")));
        auto r = OperandPair::PopUInt32(s.top);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.right, 2u);
        EXPECT_EQ(*r.left, 4294967295u);
        EXPECT_EQ(s.At(0).GetKind(), AS3Value::kUInt);
    }
}

TEST(OperandPair, ARaisingConversionStopsAndPointsAtScratch) {
    FakeVM vm;
    std::vector<int> order;
    auto make = [&](int id, bool raise) {
        TestObject* o = vm.Make(id);
        o->defaultValue = [&order, &vm, id, raise](AS3Value& out, int) {
            order.push_back(id);
            if (raise) {
                vm.pendingError = 1006;
                return false;
            }
            out.SetNumber(id);
            return true;
        };
        AS3Value v(o);
        o->Release();
        return v;
    };
    {
        // The right operand raises: the left one is never asked and stays as it was.
        TwoSlots s(make(1, false), make(2, true));
        auto r = OperandPair::PopNumber(s.top);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(order, std::vector<int>{2});
        EXPECT_EQ(s.top, &s.At(0));
        EXPECT_EQ(s.At(0).GetKind(), AS3Value::kObject);
        EXPECT_EQ(*r.left, 0.0);
        *r.left = 99; // the scratch takes a write and is zero again next time
    }
    order.clear();
    {
        // The left operand raises after the right one converted.
        TwoSlots s(make(3, true), make(4, false));
        auto r = OperandPair::PopNumber(s.top);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(order, (std::vector<int>{4, 3}));
        EXPECT_EQ(r.right, 4.0);
        EXPECT_EQ(*r.left, 0.0);
        EXPECT_EQ(s.At(0).GetKind(), AS3Value::kObject);
    }
}

} // namespace
