// HostFunctionObject: the host call record built from a script call, and the result back.
#include "as3/movieroot/host/HostFunctionObject.h"

#include <cstring>
#include <new>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/vm/machine/VM.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace AS3 {

namespace {
// The memory statistic of script instances.
constexpr uint32_t kStatHostFunction = 338;
} // namespace

HostFunctionObject* HostFunctionObject::Create(MovieRoot* root, RIr::FunctionHandler* handler,
                                               void* userData) {
    VM* vm = root ? root->GetVM() : nullptr;
    InstanceTraits* traits = vm ? vm->GetFunctionObjectTraits() : nullptr;
    if (!traits || !handler)
        return nullptr;
    void* block = Memory::Alloc(sizeof(HostFunctionObject), kStatHostFunction);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(HostFunctionObject));
    return ::new (block) HostFunctionObject(traits, root, handler, userData);
}

HostFunctionObject::HostFunctionObject(InstanceTraits* traits, MovieRoot* root, RIr::FunctionHandler* handler,
                                       void* userData)
    : FunctionObject(traits), root_(root), handler_(handler), userData_(userData) {
    handler_->AddRef();
}

HostFunctionObject::~HostFunctionObject() {
    handler_->Release();
}

void HostFunctionObject::DeleteThis() {
    this->~HostFunctionObject();
    Memory::Free(this);
}

bool HostFunctionObject::Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // this and up to ten arguments on the stack, more from the heap.
    constexpr uint32_t kLocal = 11;
    RIr::Value local[kLocal];
    Array<RIr::Value> heap;
    RIr::Value* values = local;
    if (argc + 1 > kLocal) {
        if (!heap.Resize(argc + 1)) {
            result.SetUndefined();
            return true;
        }
        values = heap.GetData();
    }
    root_->ToRIrValue(self, values[0]);
    for (uint32_t i = 0; i < argc; ++i)
        root_->ToRIrValue(argv[i], values[i + 1]);
    RIr::Value answer;
    RIr::HostCallParams params{&answer, root_->GetMovie(), &values[0], values, argc ? &values[1] : nullptr,
                               argc,    userData_};
    // The handler may drop the last script reference to this object: keep it for the call.
    GCPtr<> keep(this);
    RIr::FunctionHandler* handler = handler_;
    handler->AddRef();
    handler->Call(params);
    handler->Release();
    AS3Value converted;
    root_->ToAS3Value(answer, converted);
    result = converted;
    answer.SetUndefined();
    for (uint32_t i = argc + 1; i-- > 0;)
        values[i].SetUndefined();
    return !root_->GetVM()->IsExceptionPending();
}

} // namespace AS3
} // namespace Rediduduv
