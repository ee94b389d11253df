// Writes to typed slots, by every instruction that writes one: the value is coerced to the
// slot's declared class, and a value the class refuses raises TypeError #1034 and leaves the
// slot as it was. Expected values are the language's coercions worked by hand: undefined
// becomes null in an Object, Function or class slot; a `*` slot keeps it.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/script/ScriptFileFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

struct ValueRow {
    const char* type; // the slot's declared class, "" for `*`
    const char* value;
    std::function<void(AbcBuilder&, AbcCode&)> push;
    const char* expected; // what trace prints of the slot afterwards, or "1034"
};

class TypedSlotWriteTest : public ScriptFileFixture {
protected:
    // Runs the file: it traces the row's expected text, or ends uncaught with TypeError #1034.
    void RunAndExpect(AbcBuilder& b, const ValueRow& row) {
        trace.clear();
        uncaught.clear();
        ASSERT_TRUE(Run(b));
        if (std::string(row.expected) == "1034") {
            EXPECT_EQ(trace, "");
            EXPECT_NE(uncaught.find("Error #1034"), std::string::npos) << uncaught;
        } else {
            EXPECT_EQ(trace, std::string(row.expected) + "\n");
            EXPECT_EQ(uncaught, "");
        }
    }
};

std::vector<ValueRow> ValueRows() {
    auto text = [](const char* s) { return [s](AbcBuilder&, AbcCode& c) { c.PushString(s); }; };
    auto undefinedValue = [](AbcBuilder&, AbcCode& c) { c.PushUndefined(); };
    auto rangeError = [](AbcBuilder& b, AbcCode& c) {
        uint32_t name = b.QName("", "RangeError");
        c.FindPropStrict(name).PushString("r").ConstructProp(name, 1);
    };
    auto function = [](AbcBuilder& b, AbcCode& c) {
        AbcMethod f = b.Method();
        f.Code().ReturnVoid();
        c.NewFunction(f.Index());
    };
    return {
        {"Error", "a String", text("abc"), "1034"},
        {"Error", "undefined", undefinedValue, "null"},
        {"Error", "a RangeError", rangeError, "RangeError: r"},
        {"Function", "a String", text("abc"), "1034"},
        {"Function", "undefined", undefinedValue, "null"},
        {"Function", "a function", function, "function Function() {}"},
        {"Object", "undefined", undefinedValue, "null"},
        {"Object", "a String", text("abc"), "abc"},
        {"", "undefined", undefinedValue, "undefined"},
    };
}

// One way to write the slot: code that declares the slot (named "v", of the row's type), stores
// the pushed value into it and traces it.
struct PathRow {
    const char* name;
    std::function<void(AbcBuilder&, const ValueRow&)> make;
};

uint32_t TypeName(AbcBuilder& b, const ValueRow& row) {
    return *row.type ? b.QName("", row.type) : 0;
}

void TraceTop(AbcBuilder& b, AbcCode& c) {
    uint32_t traceName = b.QName("", "trace");
    c.SetLocal(1).FindPropStrict(traceName).GetLocal(1).CallPropVoid(traceName, 1);
}

std::vector<PathRow> PathRows() {
    return {
        {"setglobalslot",
         [](AbcBuilder& b, const ValueRow& row) {
             uint32_t v = b.QName("", "v");
             AbcMethod main = b.Method();
             AbcCode& c = main.Code().GetLocal0().PushScope();
             row.push(b, c);
             c.SetGlobalSlot(1).GetGlobalSlot(1);
             TraceTop(b, c);
             c.ReturnVoid();
             b.Script(main).Traits().Slot(v, TypeName(b, row), 1);
         }},
        {"setproperty on a script variable",
         [](AbcBuilder& b, const ValueRow& row) {
             uint32_t v = b.QName("", "v");
             AbcMethod main = b.Method();
             AbcCode& c = main.Code().GetLocal0().PushScope().FindProperty(v);
             row.push(b, c);
             c.SetProperty(v).GetLex(v);
             TraceTop(b, c);
             c.ReturnVoid();
             b.Script(main).Traits().Slot(v, TypeName(b, row), 1);
         }},
        {"initproperty on a script variable",
         [](AbcBuilder& b, const ValueRow& row) {
             uint32_t v = b.QName("", "v");
             AbcMethod main = b.Method();
             AbcCode& c = main.Code().GetLocal0().PushScope().GetLocal0();
             row.push(b, c);
             c.InitProperty(v).GetLex(v);
             TraceTop(b, c);
             c.ReturnVoid();
             b.Script(main).Traits().Slot(v, TypeName(b, row), 1);
         }},
        {"setproperty on a class variable",
         [](AbcBuilder& b, const ValueRow& row) {
             // The files of one test share a domain, where a class name is taken once.
             static int made = 0;
             const std::string name = "K" + std::to_string(made++);
             uint32_t v = b.QName("", "v"), k = b.QName("", name.c_str()), object = b.QName("", "Object");
             AbcMethod init = b.Method();
             init.Code().ReturnVoid();
             AbcMethod staticInit = b.Method();
             staticInit.Code().ReturnVoid();
             AbcClass cls = b.Class(k, object, init, staticInit);
             cls.Static().Slot(v, TypeName(b, row), 1);
             AbcMethod main = b.Method();
             AbcCode& c = main.Code().GetLocal0().PushScope();
             c.GetScopeObject(0)
                 .GetLex(object)
                 .PushScope()
                 .GetLex(object)
                 .NewClass(cls)
                 .PopScope()
                 .InitProperty(k);
             c.GetLex(k);
             row.push(b, c);
             c.SetProperty(v).GetLex(k).GetProperty(v);
             TraceTop(b, c);
             c.ReturnVoid();
             b.Script(main).Traits().Class(k, cls);
         }},
        {"setslot on an activation",
         [](AbcBuilder& b, const ValueRow& row) {
             uint32_t v = b.QName("", "v"), f = b.QName("", "f");
             AbcMethod body = b.Method();
             AbcCode& a = body.Code().NewActivation().Dup().SetLocal(2).PushScope().GetLocal(2);
             row.push(b, a);
             a.SetSlot(1).GetLocal(2).GetSlot(1);
             TraceTop(b, a);
             a.ReturnVoid();
             body.Activation().Slot(v, TypeName(b, row), 1);
             body.Locals(3).ScopeDepths(0, 1);
             AbcMethod main = b.Method();
             main.Code().GetLocal0().PushScope().FindPropStrict(f).CallPropVoid(f, 0).ReturnVoid();
             b.Script(main).Traits().Method(f, body);
         }},
    };
}

TEST_F(TypedSlotWriteTest, EveryWriteCoercesToTheSlotsClass) {
    for (const PathRow& path : PathRows()) {
        for (const ValueRow& row : ValueRows()) {
            SCOPED_TRACE(std::string(path.name) + ": " + (*row.type ? row.type : "*") + " slot given " +
                         row.value);
            AbcBuilder b;
            path.make(b, row);
            RunAndExpect(b, row);
        }
    }
}

// A catch variable is a slot of the catch scope typed by the handler's class: the caught error
// goes in, and a later write of a value that class refuses raises TypeError #1034.
TEST_F(TypedSlotWriteTest, ACatchVariableKeepsItsClass) {
    for (const ValueRow& row : ValueRows()) {
        if (std::string(row.type) != "Error")
            continue;
        SCOPED_TRACE(row.value);
        AbcBuilder b;
        uint32_t error = b.QName("", "Error"), e = b.QName("", "e");
        AbcMethod main = b.Method();
        AbcCode& c = main.Code().GetLocal0().PushScope();
        AbcLabel from = c.NewLabel(), to = c.NewLabel(), handler = c.NewLabel();
        c.Label(from).FindPropStrict(error).PushString("x").ConstructProp(error, 1).Throw().Label(to);
        // The handler: the catch scope in register 2 takes the error, then the row's value.
        c.Label(handler).GetLocal0().PushScope().NewCatch(0).Dup().SetLocal(2).Swap().SetSlot(1);
        c.GetLocal(2);
        row.push(b, c);
        c.SetSlot(1).GetLocal(2).GetSlot(1);
        TraceTop(b, c);
        c.ReturnVoid();
        main.Exception(from, to, handler, error, e).Locals(3);
        b.Script(main);
        RunAndExpect(b, row);
    }
}

} // namespace
