// The machine's interpreter host that keeps the class, id and message of each error the
// interpreter raises or the machine raises under it, and how many there were.
#pragma once

#include <cstdint>
#include <string>

#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/object/ErrorInfo.h"

namespace Rediduduv {
namespace Test {

class RecordingInterpreterHost : public AS3::VMInterpreterHost {
public:
    using AS3::VMInterpreterHost::VMInterpreterHost;
    void MakeError(AS3::ErrorClass cls, const AS3::ErrorInfo& info, AS3::AS3Value& out) override {
        lastClass = cls;
        lastId = info.GetNumber();
        lastMessage.assign(info.GetMessage().ToCStr(), info.GetMessage().GetSize());
        ++errors;
        AS3::InterpreterHost::MakeError(cls, info, out);
    }
    void OnErrorForwarded(AS3::ErrorClass cls, int32_t number) override {
        lastClass = cls;
        lastId = number;
        ++errors;
    }
    AS3::ErrorClass lastClass = AS3::ErrorClass::kError;
    int32_t lastId = 0;
    std::string lastMessage;
    int errors = 0;
};

} // namespace Test
} // namespace Rediduduv
