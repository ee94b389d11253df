// Class registrations and built-in prototypes of the global context.
#include "as2/context/GlobalContext.h"

#include "as2/object/Object.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

GlobalContext::GlobalContext(RIr::ASStringPool* pool, Heap* heap, CycleCollector* collector)
    : pool_(pool), heap_(heap), collector_(collector) {
    names_.Init(pool);
}

GlobalContext::~GlobalContext() {
    classes_.Destroy();
    prototypes_.Destroy();
    names_.Release();
}

bool GlobalContext::RegisterClass(const StringContext& st, const RIr::ASString& name,
                                  const FunctionRef& constructor) {
    return classes_.Set(heap_, name.GetEntry(), constructor, st.IsCaseSensitive());
}

bool GlobalContext::UnregisterClass(const StringContext& st, const RIr::ASString& name) {
    return classes_.RemoveName(name.GetEntry(), st.IsCaseSensitive());
}

FunctionRef GlobalContext::FindRegisteredClass(const StringContext& st, const RIr::ASString& name) const {
    int64_t i = classes_.FindName(name.GetEntry(), st.IsCaseSensitive());
    return i < 0 ? FunctionRef() : classes_.At(i).constructor;
}

bool GlobalContext::AddPrototype(int32_t classId, Object* prototype) {
    bool stored = prototypes_.Set(heap_, classId, prototype);
    if (prototype)
        ReleaseObject(prototype);
    return stored;
}

} // namespace AS2
} // namespace Rediduduv
