// Errors the interpreter raises are error objects that handlers catch by class: a handler of a
// base class takes a subclass's error, one of an unrelated class passes it by.
#include <gtest/gtest.h>

#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "support/script/VMFixture.h"
#include "support/writer/WordCodeBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

class ErrorCatchTest : public VMFixture {
protected:
    ErrorCatchTest() : host(*vm), interp(*vm, host) {}
    ~ErrorCatchTest() override {
        result.SetUndefined();
        interp.ClearPendingException();
    }

    // convert_o of null raises TypeError 1009 under two handlers: the first for catchFirst
    // (answers 1), the second for catchSecond (answers the error).
    bool Run(ErrorClass catchFirst, ErrorClass catchSecond) {
        WordCodeBuilder b;
        b.Op(kOp_pushnull);
        size_t at = b.Here();
        b.Op(kOp_convert_o).Op(kOp_returnvalue);
        size_t first = b.Here();
        b.Op(kOp_pop).Op(kOp_pushint).I(1).Op(kOp_returnvalue);
        size_t second = b.Here();
        b.Op(kOp_returnvalue);
        uint32_t m = file.Add(b, 2);
        file.AddHandler(m, uint32_t(at), uint32_t(at + 1), uint32_t(first), 1);
        file.AddHandler(m, uint32_t(at), uint32_t(at + 1), uint32_t(second), 2);
        MethodCodeTable* table = file.Table();
        uint32_t firstType = table->catchTypeCount - 2;
        table->catchTypes[firstType].classTraits = vm->GetErrorClassTraits(catchFirst);
        table->catchTypes[firstType + 1].classTraits = vm->GetErrorClassTraits(catchSecond);
        result.SetUndefined();
        if (!interp.AddFrame(AS3Value(), table, m, &result, nullptr, nullptr, nullptr, AS3Value(), 0, nullptr,
                             false))
            return false;
        interp.ExecuteCode(1);
        return !interp.IsExceptionPending();
    }

    VMInterpreterHost host;
    Interpreter interp;
    TestCodeFile file;
    AS3Value result;
};

TEST_F(ErrorCatchTest, HandlersMatchTheErrorsClassAndItsBases) {
    // RangeError passes it by; Error, its base, takes it.
    ASSERT_TRUE(Run(ErrorClass::kRangeError, ErrorClass::kError));
    ASSERT_TRUE(result.IsObject() && result.AsObject());
    auto* error = static_cast<AS3Object*>(result.AsObject());
    EXPECT_STREQ(error->GetTraitsName().ToCStr(), "TypeError");
    EXPECT_EQ(GetErrorId(error), 1009);
    EXPECT_STREQ(GetErrorMessage(error).ToCStr(),
                 "Error #1009: Cannot access a property or method of a null object reference.");

    ASSERT_TRUE(Run(ErrorClass::kTypeError, ErrorClass::kError));
    EXPECT_EQ(result.AsInt(), 1);

    // No handler of a matching class: the error object stays pending.
    EXPECT_FALSE(Run(ErrorClass::kRangeError, ErrorClass::kVerifyError));
    const AS3Value& pending = interp.GetPendingException();
    ASSERT_TRUE(pending.IsObject() && pending.AsObject());
    EXPECT_EQ(GetErrorId(static_cast<AS3Object*>(pending.AsObject())), 1009);
}

} // namespace
