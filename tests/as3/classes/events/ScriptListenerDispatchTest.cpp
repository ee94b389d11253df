// Dispatch to listeners written in script: a function of the script, a bound method of an object
// and a weak listener. While they run, the heap holds the blocks it held just before the dispatch
// (the event was made before it): once the listeners have run once, the dispatch takes no block of
// its own, for a copy of the list or anything else, on any of a thousand dispatches.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/script/ScriptFileFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ScriptListenerDispatchTest : public ScriptFileFixture {
protected:
    ScriptListenerDispatchTest() {
        // Every trace records the heap's blocks in use at that moment.
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<ScriptListenerDispatchTest*>(context);
                if (kind == 0)
                    self->seen.push_back(HeapBlocks());
                else
                    self->uncaught.append(text, length);
            },
            this);
    }
    std::vector<int64_t> seen;
};

// d = new Timer(1000) (an EventDispatcher the machine itself has); listeners: hear (a script function,
// tracing), box.indexOf (a method bound to an array, answering -1) and weak (held weakly, kept alive by the
// slot keep; tracing). fire(n) makes an Event, traces, then dispatches it, n times.
TEST_F(ScriptListenerDispatchTest, ListenersOfEveryScriptKindRunWithoutABlockTakenByTheDispatch) {
    AbcBuilder b;
    uint32_t d = b.QName("", "d"), box = b.QName("", "box"), fire = b.QName("", "fire");
    uint32_t hear = b.QName("", "hear"), weak = b.QName("", "weak"), traceName = b.QName("", "trace");
    uint32_t dispatcher = b.QName("flash.utils", "Timer"), event = b.QName("flash.events", "Event");
    uint32_t add = b.QName("", "addEventListener"), dispatch = b.QName("", "dispatchEvent");
    uint32_t indexOf = b.QName("", "indexOf"), intType = b.QName("", "int"), keep = b.QName("", "keep");
    AbcMethod hearMethod = b.Method().Params({0});
    hearMethod.Code().FindPropStrict(traceName).PushString("").CallPropVoid(traceName, 1).ReturnVoid();
    AbcMethod weakMethod = b.Method().Params({0});
    weakMethod.Code().FindPropStrict(traceName).PushString("").CallPropVoid(traceName, 1).ReturnVoid();
    AbcMethod fireMethod = b.Method().Params({intType});
    AbcCode& f = fireMethod.Code();
    AbcLabel body = f.NewLabel(), check = f.NewLabel();
    f.GetLocal0().PushScope().PushByte(0).SetLocal(2).Jump(check);
    f.Label(body).FindPropStrict(event).PushString("ping").ConstructProp(event, 1).SetLocal(3);
    f.FindPropStrict(traceName).PushString("").CallPropVoid(traceName, 1);
    f.GetLex(d).GetLocal(3).CallPropVoid(dispatch, 1).IncLocalI(2);
    f.Label(check).GetLocal(2).GetLocal(1).IfLt(body).PushByte(0).ReturnValue();
    AbcMethod main = b.Method();
    AbcCode& c = Enter(main);
    c.FindProperty(d).FindPropStrict(dispatcher).PushShort(1000).ConstructProp(dispatcher, 1).SetProperty(d);
    c.GetLex(d).PushString("ping").GetLex(hear).CallPropVoid(add, 2);
    c.FindProperty(box).NewArray(0).SetProperty(box);
    c.GetLex(d).PushString("ping").GetLex(box).GetProperty(indexOf).CallPropVoid(add, 2);
    c.FindProperty(keep).GetLex(weak).SetProperty(keep);
    c.GetLex(d).PushString("ping").GetLex(keep).PushFalse().PushByte(0).PushTrue().CallPropVoid(add, 5);
    c.ReturnVoid();
    b.Script(main)
        .Traits()
        .Slot(d)
        .Slot(box)
        .Slot(keep)
        .Method(hear, hearMethod)
        .Method(weak, weakMethod)
        .Method(fire, fireMethod);
    ASSERT_TRUE(Run(b));
    ASSERT_EQ(uncaught, "");

    // The first dispatch translates the listeners' code and fills the call sites.
    ASSERT_TRUE(RunTracingCall("fire", 1));
    seen.clear();
    ASSERT_TRUE(RunTracingCall("fire", 1000));
    EXPECT_EQ(uncaught, "");
    // Per dispatch: the trace before it, hear, weak, and the final trace of the call's result.
    ASSERT_EQ(seen.size(), size_t(3 * 1000 + 1));
    for (size_t i = 0; i < 1000; ++i) {
        const int64_t before = seen[3 * i];
        EXPECT_EQ(seen[3 * i + 1], before) << "dispatch " << i << ", the script function";
        EXPECT_EQ(seen[3 * i + 2], before) << "dispatch " << i << ", the weak listener";
        // Nothing piles up from one dispatch to the next (the loop's second turn may still set up
        // its own code once).
        if (i > 1) {
            EXPECT_EQ(before, seen[3 * i - 3]) << "dispatch " << i << " kept a block of an earlier one";
        }
    }
}

} // namespace
