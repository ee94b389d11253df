// MovieValueCaller: screens and the pause requester are called through the movie's value
// interface, as script calls them.
#include "app/game/MovieValueCaller.h"

#include <vector>

#include "app/game/GameLog.h"
#include "rir/script/Value.h"

namespace Rediduduv {

namespace {

// Forwards the host's calls on script values to the object interface that each value carries, and
// reports failures as a log warning and a false result. Both methods first use this check, since
// only types from kObject to kClosure are asked for their interface; it depends on the order of
// those constants. What the script returns is dropped.
bool ValueIsObject(const RIr::Value& v) {
    const uint32_t type = v.GetType();
    return type >= RIr::Value::kObject && type <= RIr::Value::kClosure;
}

} // namespace

bool MovieValueCaller::invokeMethod(RIr::MovieImpl* movie, const RIr::Value& object, const char* method,
                                    const RIr::Value* args, uint32_t argCount, bool isDisplayObject) {
    (void)movie, (void)isDisplayObject;
    RIr::Value::ObjectInterface* values = ValueIsObject(object) ? object.GetObjectInterface() : nullptr;
    RIr::Value result;
    // The tests run left to right, so Invoke is reached only with a method name and an interface.
    if (!method || !values || !values->Invoke(object.GetPayload(), &result, method, args, argCount)) {
        GameLog::warning("[Platform] The call of %s on a held script value failed.\n",
                         method ? method : "(null)");
        return false;
    }
    return true;
}

bool MovieValueCaller::callFunction(RIr::MovieImpl* movie, const RIr::Value& function, const RIr::Value* args,
                                    uint32_t argCount) {
    (void)movie;
    RIr::Value::ObjectInterface* values = ValueIsObject(function) ? function.GetObjectInterface() : nullptr;
    RIr::Value result;
    bool called = false;
    // A closure needs its aux value along with the payload, so it has an entry point of its own.
    if (values && function.GetType() == RIr::Value::kClosure) {
        called = values->InvokeClosure(function.GetPayload(), function.GetAux(), &result, args, argCount);
    } else if (values) {
        // A function object runs through its own call(), with null for the receiver.
        std::vector<RIr::Value> withReceiver;
        // The sum is made in size_t, so the largest argCount cannot wrap to 0.
        withReceiver.reserve(size_t(argCount) + 1);
        withReceiver.push_back(RIr::Value::Null());
        // With null args only the receiver is passed, whatever argCount says.
        for (uint32_t i = 0; i < argCount && args; ++i)
            withReceiver.push_back(args[i]);
        called = values->Invoke(function.GetPayload(), &result, "call", withReceiver.data(), withReceiver.size());
    }
    if (!called)
        GameLog::warning("[Platform] The call of a held script function failed.\n");
    return called;
}

} // namespace Rediduduv
