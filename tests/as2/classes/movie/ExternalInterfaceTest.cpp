// ExternalInterface.call through a recording host handler: the host types of the primitive
// arguments, eleven arguments, the answer or undefined (also after an earlier answer), an empty
// name passed as none, and the warning without a handler.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "as2/classes/CoreClassRig.h"
#include "as2/classes/movie/ExternalInterfaceClass.h"
#include "rir/state/StateSetImpl.h"
#include "support/fakes/FakeExternalInterfaceHandler.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CoreRig;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::Test::FakeExternalInterfaceHandler;

namespace {

struct ExternalRig : CoreRig {
    ExternalRig() {
        RegisterExternalInterfaceClass(&global);
        AttachMovie();
    }
    ~ExternalRig() {
        if (movie)
            movie->GetImpl()->SetState(RIr::kStateExternalInterface, nullptr);
    }
    Value ExtCall(std::vector<Value> args) { return Call(Global("ExternalInterface"), "call", std::move(args)); }
};

} // namespace

TEST(AS2ExternalInterface, CallWithoutHandlerWarns) {
    ExternalRig rig;
    EXPECT_TRUE(rig.ExtCall({rig.Str("f")}).IsUndefined());
    EXPECT_TRUE(rig.Logged("ExternalInterface.call - handler is not installed.\n"));
}

TEST(AS2ExternalInterface, CallHandsHostValuesAndReturnsTheAnswer) {
    ExternalRig rig;
    Ptr<FakeExternalInterfaceHandler> handler = MakePtr<FakeExternalInterfaceHandler>();
    rig.movie->GetImpl()->SetState(RIr::kStateExternalInterface, handler.Get());

    RIr::Value answer;
    answer.SetPlain(RIr::Value::kNumber, std::bit_cast<uint64_t>(2.5));
    handler->answer = &answer;
    Value r = rig.ExtCall({rig.Str("f"), Value(), Value::Null(), Value::Boolean(true), Rig::Num(1.5), Value::Integer(7),
                           rig.Str("text")});
    EXPECT_EQ(r.GetKind(), Value::kNumber);
    EXPECT_EQ(r.GetNumber(), 2.5);
    ASSERT_EQ(handler->calls.size(), 1u);
    const auto& c = handler->calls[0];
    EXPECT_TRUE(c.hasName);
    EXPECT_EQ(c.name, "f");
    ASSERT_EQ(c.args.size(), 6u);
    EXPECT_EQ(c.args[0].GetType(), uint32_t(RIr::Value::kUndefined));
    EXPECT_EQ(c.args[1].GetType(), uint32_t(RIr::Value::kNull));
    EXPECT_EQ(c.args[2].GetType(), uint32_t(RIr::Value::kBoolean));
    EXPECT_TRUE(c.args[2].GetBool());
    EXPECT_EQ(c.args[3].GetType(), uint32_t(RIr::Value::kNumber));
    EXPECT_EQ(c.args[3].GetNumber(), 1.5);
    EXPECT_EQ(c.args[4].GetType(), uint32_t(RIr::Value::kNumber));
    EXPECT_EQ(c.args[4].GetNumber(), 7);
    EXPECT_EQ(c.args[5].GetType(), uint32_t(RIr::Value::kString));

    // A string answer, then none: the second call reads undefined, not the earlier answer.
    RIr::Value text = RIr::Value::CString("back");
    handler->answer = &text;
    EXPECT_EQ(rig.Text(rig.ExtCall({rig.Str("g")})), "back");
    handler->answer = nullptr;
    EXPECT_TRUE(rig.ExtCall({rig.Str("g")}).IsUndefined());

    // Eleven arguments after the name; an empty name goes as none.
    std::vector<Value> many{rig.Str("")};
    for (int i = 0; i < 11; ++i)
        many.push_back(Rig::Num(i));
    rig.ExtCall(many);
    ASSERT_EQ(handler->calls.size(), 4u);
    EXPECT_FALSE(handler->calls[3].hasName);
    ASSERT_EQ(handler->calls[3].args.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(handler->calls[3].args[size_t(i)].GetNumber(), i);
}
