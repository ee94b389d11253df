// HostFunctionObject: a script Function instance that calls a native handler of the host
// (MovieRoot::CreateFunction). It holds one reference to the handler while it lives; a call
// converts this and the arguments into host values, hands the handler the call record and
// converts its result back. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/toplevel/object/FunctionClass.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace AS3 {

class MovieRoot;

class HostFunctionObject final : public FunctionObject {
public:
    // One reference for the caller; null when memory ran out or the Function traits are missing.
    static HostFunctionObject* Create(MovieRoot* root, RIr::FunctionHandler* handler, void* userData);
    ~HostFunctionObject() override;

    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // Its own block: the Function traits' blocks are smaller.
    void DeleteThis() override;

    RIr::FunctionHandler* GetHandler() const { return handler_; }
    void* GetUserData() const { return userData_; }

private:
    HostFunctionObject(InstanceTraits* traits, MovieRoot* root, RIr::FunctionHandler* handler,
                       void* userData);

    MovieRoot* root_; // not counted: the root outlives its machine's objects
    RIr::FunctionHandler* handler_;
    void* userData_;
};

} // namespace AS3
} // namespace Rediduduv
