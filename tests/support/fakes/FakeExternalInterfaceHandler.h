// A host external-interface handler that records each call (name, copies of the arguments) and
// answers with a preset value, and a movie-root external-interface side without a movie whose
// handler and log the test chooses.
#pragma once

#include <string>
#include <vector>

#include "as3/movieroot/host/MovieExternalInterfaceHost.h"
#include "rir/script/ExternalInterface.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace Test {

class FakeExternalInterfaceHandler : public RIr::ExternalInterface {
public:
    struct Call {
        bool hasName;
        std::string name;
        std::vector<RIr::Value> args;
    };
    void HandleExternalCall(RIr::MovieImpl*, const char* method, const RIr::Value* args, uint32_t argCount,
                            RIr::Value* result) override {
        calls.push_back({method != nullptr, method ? method : "", {args, args + argCount}});
        if (answer)
            *result = *answer;
        if (onCall)
            onCall();
    }
    std::vector<Call> calls;
    const RIr::Value* answer = nullptr;
    void (*onCall)() = nullptr;
};

class TestExternalInterfaceHost : public AS3::MovieExternalInterfaceHost {
public:
    TestExternalInterfaceHost(AS3::VM& vm, Log* log) : MovieExternalInterfaceHost(vm, nullptr), log_(log) {}
    RIr::ExternalInterface* GetExternalInterfaceHandler() const override { return handler; }
    RIr::ExternalInterface* handler = nullptr;

protected:
    Log* GetLog() const override { return log_; }

private:
    Log* log_;
};

} // namespace Test
} // namespace Rediduduv
