// Copy, assignment and release of script-2 values and function references.
#include "as2/value/Value.h"

#include <cstring>
#include <new>

#include "as2/object/Object.h"
#include "kernel/ref/CycleCollector.h"
#include "rir/display/DisplayObject.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

// Keeps one count for each counted reference a value or function reference holds, with the kind
// byte telling which union member is live. New references are counted before old ones are dropped,
// because a release can destroy the very thing being assigned. Where building the new content
// takes several steps, it is made in a local Value and moved over by TakeFrom, which transfers the
// count instead of changing it. Function references add two flags that mark a pointer as borrowed,
// and those pointers are never released.
void AddRefObject(Object* object) {
    AddRefCollectable(object);
}

void ReleaseObject(Object* object) {
    ReleaseCollectable(object);
}

// Storing the object already held is harmless: its count goes up before it comes down, so it
// cannot reach zero in between.
void AssignObjectRef(Object** holder, Object* object) {
    if (object)
        AddRefCollectable(object);
    // The slot is overwritten before the release, so code that the release sets off finds the new
    // object there.
    Object* old = *holder;
    *holder = object;
    if (old)
        ReleaseCollectable(old);
}

// --- FunctionRef ---

FunctionRef::FunctionRef(Object* fn) : function(fn) {
    if (fn)
        AddRefCollectable(fn);
}

// The borrowed-function flag is not carried over: a copy made from a borrowing reference owns a
// count of its own.
FunctionRef::FunctionRef(const FunctionRef& src) {
    if (!src.function)
        return; // an empty reference holds nothing, whatever its frame says
    function = src.function;
    AddRefCollectable(function);
    SetLocalFrame(src.localFrame, (src.flags & kFrameNotCounted) != 0);
}

void FunctionRef::Release() {
    Object* fn = function;
    Object* frame = localFrame;
    // Both pointers are cleared before any count drops, so a release that leads back here finds
    // nothing to release twice.
    function = nullptr;
    localFrame = nullptr;
    if (fn && !(flags & kFunctionNotCounted))
        ReleaseCollectable(fn);
    if (frame && !(flags & kFrameNotCounted))
        ReleaseCollectable(frame);
}

void FunctionRef::SetLocalFrame(Object* frame, bool notCounted) {
    Object* old = localFrame;
    // Read before the flags change, since they describe the old frame only until then.
    bool oldCounted = !(flags & kFrameNotCounted);
    if (frame && !notCounted)
        AddRefCollectable(frame);
    localFrame = frame;
    flags = uint8_t(notCounted ? (flags | kFrameNotCounted) : (flags & ~kFrameNotCounted));
    if (old && oldCounted)
        ReleaseCollectable(old);
}

// Whether the function is counted belongs to the receiving reference, not to src: one that borrows
// keeps borrowing the new function. The frame follows src's flag instead.
void FunctionRef::Assign(const FunctionRef& src) {
    if (this == &src)
        return;
    Object* old = function;
    bool borrows = (flags & kFunctionNotCounted) != 0;
    if (old != src.function) {
        if (src.function && !borrows)
            AddRefCollectable(src.function);
        function = src.function;
    }
    // The frame goes before the old function, which may be what keeps src alive.
    if (src.localFrame && src.function) {
        SetLocalFrame(src.localFrame, (src.flags & kFrameNotCounted) != 0);
    } else {
        // A frame without a function is not taken over, which keeps an empty reference free of
        // pointers.
        SetLocalFrame(nullptr, false);
    }
    if (old && old != function && !borrows)
        ReleaseCollectable(old);
}

// --- Property ---

void Property::VisitChildren(CycleCollector* collector, CollectableVisit mode) {
    // Drop mode gives up the counts itself; the other modes only show the four pointers to the
    // collector.
    if (mode == kCollectableDrop) {
        getter.Release();
        setter.Release();
        return;
    }
    collector->VisitChild(getter.function, mode);
    collector->VisitChild(getter.localFrame, mode);
    collector->VisitChild(setter.function, mode);
    collector->VisitChild(setter.localFrame, mode);
}

// The members' own destructors run after this body and would release what they hold; with null
// pointers they do nothing.
Property::~Property() {
    // A collected pair's references were accounted for by the collection: forget them.
    getter.function = getter.localFrame = nullptr;
    setter.function = setter.localFrame = nullptr;
}

// --- Value ---

Value Value::Boolean(bool b) {
    // A new value is undefined and holds no count, so these makers set kind and payload directly
    // without a release.
    Value v;
    v.kind_ = kBoolean;
    v.payload_.boolean = b ? 1 : 0;
    return v;
}

Value Value::Integer(int32_t i) {
    Value v;
    v.kind_ = kInteger;
    v.payload_.integer = i;
    return v;
}

Value Value::Null() {
    Value v;
    v.kind_ = kNull;
    return v;
}

Value Value::Unset() {
    Value v;
    v.kind_ = kUnset;
    return v;
}

Value Value::String(RIr::ASStringEntry* entry) {
    Value v;
    v.SetString(entry);
    return v;
}

void Value::StoreObjectRaw(Object* object) {
    if (object && object->GetObjectType() == ObjectType::kFunction) {
        kind_ = kFunction;
        FunctionRef own = object->AsFunctionRef();
        // Built in place because the payload bytes are raw: an assignment would read and release
        // whatever they held.
        new (&payload_.function) FunctionRef(own);
        return;
    }
    kind_ = kObject;
    payload_.object = object;
    if (object)
        AddRefCollectable(object);
}

// The caller must hold nothing here, as old content is overwritten without a release. The member
// flags are left alone.
Value* Value::CopyConstruct(const Value& src) {
    switch (src.kind_) {
    case kBoolean:
        payload_.boolean = src.payload_.boolean;
        break;
    case kNumber:
        payload_.number = src.payload_.number;
        break;
    case kInteger:
        payload_.integer = src.payload_.integer;
        break;
    case kString:
    case kUnresolvedClass:
        payload_.string = src.payload_.string;
        payload_.string->AddRef();
        break;
    case kObject:
        StoreObjectRaw(src.payload_.object);
        // Returns early because StoreObjectRaw has set the kind, possibly to kFunction; the common
        // line below would overwrite it with kObject.
        return this;
    case kDisplayObject:
        payload_.handle = src.payload_.handle;
        if (payload_.handle)
            payload_.handle->AddRef();
        break;
    case kFunction:
    case kResolveHandler:
        new (&payload_.function) FunctionRef(src.payload_.function);
        break;
    case kProperty:
        payload_.property = src.payload_.property;
        AddRefCollectable(payload_.property);
        break;
    default:
        break;
    }
    kind_ = src.kind_;
    return this;
}

void Value::Assign(const Value& src) {
    if (this == &src)
        return;
    // Copy first: src may live inside what this value holds.
    Value copy(src);
    // The copy's count passes to this value, so the copy's destructor has nothing to drop.
    TakeFrom(copy);
}

// other must not live inside what this value holds, since the release comes first; the callers
// here pass locals. Member flags stay with their own values.
void Value::TakeFrom(Value& other) {
    Release();
    kind_ = other.kind_;
    // The whole union is copied whatever the kind, so a function reference brings its borrow flags
    // along.
    std::memcpy(static_cast<void*>(&payload_), static_cast<const void*>(&other.payload_), sizeof(payload_));
    other.kind_ = kUndefined;
}

// Unlike an assignment this carries the member flags too, and dst's earlier content is overwritten
// without a release.
void Value::Relocate(Value* dst, Value* src) {
    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(Value));
}

void Value::ReleasePayload() {
    switch (kind_) {
    case kString:
    case kUnresolvedClass:
        payload_.string->Release();
        break;
    case kObject:
    case kProperty: {
        Collectable* object = kind_ == kObject ? static_cast<Collectable*>(payload_.object)
                                               : static_cast<Collectable*>(payload_.property);
        // The kind byte still says object or property while the release runs, so the pointer is
        // cleared first and a look at this value meanwhile finds null.
        payload_.object = nullptr;
        if (object)
            ReleaseCollectable(object);
        break;
    }
    case kDisplayObject:
        if (RIr::DisplayObjectHandle* handle = payload_.handle) {
            payload_.handle = nullptr;
            handle->Release();
        }
        break;
    case kFunction:
    case kResolveHandler:
        payload_.function.Release();
        break;
    default:
        break;
    }
}

void Value::SetNull() {
    Release();
    kind_ = kNull;
}

void Value::SetBoolean(bool b) {
    Release();
    kind_ = kBoolean;
    payload_.boolean = b ? 1 : 0;
}

void Value::SetNumber(double n) {
    Release();
    kind_ = kNumber;
    payload_.number = n;
}

void Value::SetInteger(int32_t i) {
    Release();
    kind_ = kInteger;
    payload_.integer = i;
}

void Value::SetUnset() {
    Release();
    kind_ = kUnset;
}

// This value may hold the only count on entry: adding first takes it from 1 to 2, and the release
// brings it back to 1 instead of freeing it. entry must not be null.
void Value::SetString(RIr::ASStringEntry* entry) {
    entry->AddRef();
    Release();
    kind_ = kString;
    payload_.string = entry;
}

void Value::SetUnresolvedClass(RIr::ASStringEntry* className) {
    className->AddRef();
    Release();
    kind_ = kUnresolvedClass;
    payload_.string = className;
}

// The new content is complete before TakeFrom releases the old, so object may be reachable only
// through this value.
void Value::SetObject(Object* object) {
    Value copy;
    copy.StoreObjectRaw(object);
    TakeFrom(copy);
}

void Value::SetFunction(const FunctionRef& ref) {
    Value copy;
    copy.kind_ = kFunction;
    new (&copy.payload_.function) FunctionRef(ref);
    TakeFrom(copy);
}

// Same payload as a function value, but ToFunction answers empty for this kind.
void Value::SetResolveHandler(const FunctionRef& ref) {
    Value copy;
    copy.kind_ = kResolveHandler;
    new (&copy.payload_.function) FunctionRef(ref);
    TakeFrom(copy);
}

void Value::SetProperty(Property* property) {
    AddRefCollectable(property);
    Release();
    kind_ = kProperty;
    payload_.property = property;
}

// A null handle is allowed and still leaves the kind as display object, not undefined.
void Value::SetDisplayObject(RIr::DisplayObjectHandle* handle) {
    if (handle)
        handle->AddRef();
    Release();
    kind_ = kDisplayObject;
    payload_.handle = handle;
}

} // namespace AS2
} // namespace Rediduduv
