// Byte code a hostile or careless game might run, end to end on the machine: a rethrow near the
// frame limit, fromCharCode with several characters, array lengths past 2^31, a long
// throw/catch loop, and the collector forced at every allocation while frames hold objects.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/AbcBuilder.h"
#include "support/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class HostileScriptTest : public VMFixture {
protected:
    HostileScriptTest() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<HostileScriptTest*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    ~HostileScriptTest() override {
        collector->SetCollectOnEveryAllocation(false);
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    bool Run(AbcBuilder& b) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        if (!file)
            return false;
        files.push_back(file);
        return true;
    }

    static AbcCode& Enter(AbcMethod& m) { return m.Code().GetLocal0().PushScope(); }

    std::string trace;
    std::string uncaught;
    std::vector<ReadResult> reads;
    std::vector<GCPtr<VMAbcFile>> files;
};

} // namespace

// deep(n) nests n more frames, then throws an Error and rethrows it from its catch. Whatever the
// depth the rethrow happens at, the outer handler in the script's own frame gets the original
// error and the code after it runs.
TEST_F(HostileScriptTest, ARethrowNearTheFrameLimitReachesTheOuterHandler) {
    AbcBuilder b;
    uint32_t traceName = b.QName("", "trace"), deep = b.QName("", "deep"), error = b.QName("", "Error");
    uint32_t message = b.QName("", "message"), e = b.QName("", "e"), intType = b.QName("", "int");

    AbcMethod deepMethod = b.Method().Params({intType});
    AbcCode& d = deepMethod.Code();
    AbcLabel bottom = d.NewLabel(), from = d.NewLabel(), to = d.NewLabel(), handler = d.NewLabel();
    d.GetLocal(1).PushByte(0).IfLe(bottom);
    d.FindPropStrict(deep).GetLocal(1).DecrementI().CallPropVoid(deep, 1).ReturnVoid();
    d.Label(bottom).GetLocal0().PushScope();
    d.Label(from).FindPropStrict(error).PushString("original").ConstructProp(error, 1).Throw().Label(to);
    d.Label(handler).Throw();
    deepMethod.Exception(from, to, handler, error, e);

    // for (n = 1000; n < 1024; n++) { try { deep(n) } catch (e:Error) { trace(n + " " + e.message) } }
    // then trace("after").
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    AbcLabel loop = c.NewLabel(), tryFrom = c.NewLabel(), tryTo = c.NewLabel(), caught = c.NewLabel();
    AbcLabel next = c.NewLabel(), done = c.NewLabel();
    c.PushShort(1000).SetLocal(1);
    c.Label(loop).GetLocal(1).PushShort(1024).IfGe(done);
    c.Label(tryFrom).FindPropStrict(deep).GetLocal(1).CallPropVoid(deep, 1).Label(tryTo);
    c.FindPropStrict(traceName).GetLocal(1).PushString(" returned").Add().CallPropVoid(traceName, 1).Jump(next);
    c.Label(caught).SetLocal(2).GetLocal0().PushScope();
    c.FindPropStrict(traceName).GetLocal(1).PushString(" ").Add().GetLocal(2).GetProperty(message).Add();
    c.CallPropVoid(traceName, 1);
    c.Label(next).IncLocalI(1).Jump(loop);
    c.Label(done).FindPropStrict(traceName).PushString("after").CallPropVoid(traceName, 1).ReturnVoid();
    main.Exception(tryFrom, tryTo, caught, error, e);
    b.Script(main).Traits().Method(deep, deepMethod);

    ASSERT_TRUE(Run(b));
    // Frames: the script's own, then deep(n) .. deep(0): n + 2 in all. Up to 1,022 the throw
    // happens below the limit; past it the call itself fails with Error #1023.
    std::string expected;
    for (int n = 1000; n < 1024; ++n)
        expected += std::to_string(n) + (n + 2 <= int(FrameStack::kMaxFrames) ? " original\n" : " Error #1023\n");
    expected += "after\n";
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(uncaught, "");
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
}
