// A call site that remembers String's native methods: one site called on Strings and on other
// receivers of a method of the same name answers each by its own class.
#include <string>

#include <gtest/gtest.h>

#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class StringCallSiteTest : public ScriptFileFixture {};

// find(x) { return x.indexOf("c") } called on "abc", ["q", "c"], "zzzc", "nothing" and an
// object without indexOf (TypeError 1006, caught); then the first receivers again.
TEST_F(StringCallSiteTest, OneSiteAnswersStringsAndOtherReceiversByTheirOwnClass) {
    AbcBuilder b;
    uint32_t find = b.QName("", "find"), indexOf = b.QName("", "indexOf"), traceName = b.QName("", "trace");
    uint32_t error = b.QName("", "TypeError"), errorId = b.QName("", "errorID"), e = b.QName("", "e");
    AbcMethod findMethod = b.Method().Params({0});
    findMethod.Code().GetLocal(1).PushString("c").CallProperty(indexOf, 1).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    auto callFind = [&](auto pushReceiver) {
        c.FindPropStrict(traceName).FindPropStrict(find);
        pushReceiver();
        c.CallProperty(find, 1).CallPropVoid(traceName, 1);
    };
    for (int round = 0; round < 2; ++round) {
        callFind([&] { c.PushString("abc"); });
        callFind([&] { c.PushString("q").PushString("c").NewArray(2); });
        callFind([&] { c.PushString("zzzc"); });
        callFind([&] { c.PushString("nothing"); });
    }
    AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel(), end = c.NewLabel();
    c.Label(from).FindPropStrict(find).NewObject(0).CallPropVoid(find, 1).Label(to).Jump(end);
    c.Label(handler).SetLocal(1).GetLocal0().PushScope();
    c.FindPropStrict(traceName).GetLocal(1).GetProperty(errorId).CallPropVoid(traceName, 1);
    c.Label(end);
    callFind([&] { c.PushString("cc"); });
    c.ReturnVoid();
    main.Exception(from, to, handler, error, e);
    b.Script(main).Traits().Method(find, findMethod);

    ASSERT_TRUE(Run(b));
    EXPECT_EQ(trace, "2\n1\n3\n-1\n2\n1\n3\n-1\n1006\n0\n");
    EXPECT_EQ(uncaught, "");
}

} // namespace
