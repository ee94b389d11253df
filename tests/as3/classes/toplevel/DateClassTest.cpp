// Date by name: compiled programs look it up at start-up and give its class object and prototype
// members of their own.
#include <gtest/gtest.h>

#include "as3/classes/ClassTestSupport.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::ClassFixture;

namespace {

class DateClassTest : public ClassFixture {};

TEST_F(DateClassTest, FoundByNameWithWritableClassAndPrototype) {
    PropRef ref;
    vm->FindScopeProperty(vm->GetGlobalValue(), Name("Date"), AS3Object::kModeGet, ref);
    ASSERT_TRUE(ref.IsFound());
    AS3Value v;
    ASSERT_TRUE(ref.GetValue(*vm, v, false));
    ASSERT_TRUE(v.IsObject());
    auto* date = static_cast<Class*>(Obj(v));
    EXPECT_EQ(Text(AS3Value(date->GetClassTraits()->GetInstanceTraits()->GetName())), "Date");

    AS3Value fn(int32_t(1));
    EXPECT_TRUE(date->SetProperty(Name("now"), fn));
    AS3Object* proto = date->GetPrototype();
    ASSERT_NE(proto, nullptr);
    EXPECT_TRUE(proto->SetProperty(Name("toString"), fn));
    EXPECT_FALSE(vm->IsExceptionPending());

    // Instances are dynamic and find the prototype's members.
    AS3Value d;
    ASSERT_TRUE(date->Construct(d, 0, nullptr));
    EXPECT_TRUE(Obj(d)->SetProperty(Name("extra"), fn));
    AS3Value got;
    ASSERT_TRUE(Obj(d)->GetProperty(Name("toString"), got));
    EXPECT_EQ(got.AsInt(), 1);
}

} // namespace
