// The weak form of values, null tests and the string-or-null read.
#include "as3/vm/value/AS3Value.h"

#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

// Moves a value between counting its object and counting that object's weak proxy, and answers
// null, string and machine queries by kind. MakeWeak gives up the strong count for the proxy;
// MakeStrong takes it back while the target lives, else leaves undefined. Flags and proxy must
// change together, since Release chooses what to drop from them.
const AS3Value& AS3Value::GetNullObject() {
    static const AS3Value kNull(static_cast<GCObject*>(nullptr));
    return kNull;
}

const AS3Value& AS3Value::GetUndefined() {
    static const AS3Value undefined;
    return undefined;
}

void AS3Value::ReleaseWeak() {
    proxy_->Release();
    proxy_ = nullptr;
    first_.bits = second_.bits = 0;
    // Kind 0 makes a later Release return at once, so the proxy is not dropped twice.
    flags_ &= ~(kKindMask | kWeakBit);
}

bool AS3Value::MakeWeak() {
    if (flags_ & kWeakBit)
        return true;
    uint32_t kind = GetKind();
    if (kind < kNamespace)
        return false;
    // Kinds 11 and 12 keep the object in the first word; closures (13, 14) keep it in the second,
    // beside their thunk or index.
    GCObject*& word = kind <= kObject ? first_.object : second_.object;
    if (!word || IsTaggedGCPointer(word))
        return false;
    WeakProxy* proxy = word->GetWeakProxy();
    if (!proxy)
        return false;
    flags_ |= kWeakBit;
    proxy_ = proxy;
    // The strong count goes last: it may free the object, which clears the proxy's target.
    word->Release();
    return true;
}

void AS3Value::MakeStrong() {
    if (!(flags_ & kWeakBit))
        return;
    WeakProxy* proxy = proxy_;
    if (GCObject* live = proxy->Get()) {
        // Counted before the proxy is released below.
        live->AddRef();
        flags_ &= ~kWeakBit;
        proxy_ = nullptr;
    } else {
        first_.bits = second_.bits = 0;
        flags_ &= ~(kKindMask | kWeakBit);
        proxy_ = nullptr;
    }
    proxy->Release();
}

bool AS3Value::IsNull() const {
    uint32_t kind = GetKind();
    if (kind == kObject)
        return first_.object == nullptr;
    // Compares nodes, not text, so an ordinary empty string is not null.
    if (kind == kString)
        return first_.string == first_.string->pool->GetNullEntry();
    return false;
}

void AS3Value::ToStringOrNull(RIr::ASString& out, StringManager& sm, const AS3Value& value) {
    // AsString would read the null object pointer as a string node.
    if (value.GetKind() == kObject && !value.first_.object)
        out = sm.GetNullString();
    else
        value.AsString(out);
}

VMInterface* AS3Value::GetObjectVM() const {
    GCObject* object = nullptr;
    switch (GetKind()) {
    case kNamespace:
    case kObject:
        object = first_.object;
        break;
    case kThunkClosure:
    case kVTableIndexClosure:
        object = second_.object;
        break;
    default:
        break;
    }
    // Tag bits must come off before the pointer is followed.
    object = object ? UntagGCPointer(object) : nullptr;
    return object ? object->GetCollector()->GetVM() : nullptr;
}

} // namespace AS3
} // namespace Rediduduv
