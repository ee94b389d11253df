// The super object's forwarding and what the collector sees of it.
#include "as2/object/SuperObject.h"

#include "kernel/ref/CycleCollector.h"

namespace Rediduduv {
namespace AS2 {

// Holds counted references to a prototype, a this object and a constructor, and passes member
// operations on to that prototype. The constructor takes the counts, and VisitChildren in drop
// mode gives them back, so the destructor only forgets the pointers. A prototype parked in
// pending_ stays out of lookups until AdvancePrototype swaps it in, which keeps one super call on
// one prototype from start to end.
SuperObject::SuperObject(CycleCollector* collector, Object* proto, Object* thisObject,
                         const FunctionRef& ctor)
    : Object(collector), proto_(proto), this_(thisObject), ctor_(ctor) {
    if (proto_)
        AddRefObject(proto_);
    if (this_)
        AddRefObject(this_);
}

SuperObject::~SuperObject() {
    // Accounted for by the collector.
    proto_ = nullptr;
    this_ = nullptr;
    pending_ = nullptr;
    ctor_.function = ctor_.localFrame = nullptr;
}

void SuperObject::VisitChildren(CycleCollector* collector, CollectableVisit mode) {
    // The fields are copied to locals and nulled before the releases, because a release can
    // destroy an object and run code that reaches this one again. That code then finds null
    // instead of a pointer already given up.
    if (mode == kCollectableDrop) {
        Object* proto = proto_;
        Object* self = this_;
        Object* pending = pending_;
        proto_ = this_ = pending_ = nullptr;
        ctor_.Release();
        if (proto)
            ReleaseObject(proto);
        if (self)
            ReleaseObject(self);
        if (pending)
            ReleaseObject(pending);
    } else {
        // The same references are reported here as are released above. A counted field added to
        // this class has to appear in both branches, or the collector's counts and the real ones
        // drift apart.
        if (proto_)
            collector->VisitChild(proto_, mode);
        if (this_)
            collector->VisitChild(this_, mode);
        if (pending_)
            collector->VisitChild(pending_, mode);
        VisitFunctionRef(collector, ctor_, mode);
    }
    Object::VisitChildren(collector, mode);
}

void SuperObject::AdvancePrototype(const StringContext& st) {
    (void)st;
    if (!pending_)
        return;
    Object* next = pending_;
    pending_ = nullptr;
    Object* old = proto_;
    proto_ = next; // the pending count moves here
    // The object's own prototype follows (members still go to the one searched).
    SetPrototypeSlot(next);
    // Released last, when proto_ and the prototype slot both name the new object, so whatever the
    // old prototype's destruction runs sees the finished switch.
    if (old)
        ReleaseObject(old);
}

bool SuperObject::SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) {
    return proto_ && proto_->SetMember(env, name, value, flags);
}

bool SuperObject::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    return proto_ && proto_->GetMember(env, name, out);
}

bool SuperObject::FindMember(const StringContext& st, const RIr::ASString& name, Value* out) {
    return proto_ && proto_->FindMember(st, name, out);
}

bool SuperObject::DeleteMember(const StringContext& st, const RIr::ASString& name) {
    return proto_ && proto_->DeleteMember(st, name);
}

bool SuperObject::SetMemberFlags(const StringContext& st, const RIr::ASString& name, uint8_t flags) {
    return proto_ && proto_->SetMemberFlags(st, name, flags);
}

void SuperObject::VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                               ObjectInterface* instance) {
    if (proto_)
        proto_->VisitMembers(st, visitor, visitFlags, instance);
}

bool SuperObject::HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) {
    return proto_ && proto_->HasMember(st, name, includePrototypes);
}

bool SuperObject::SetMemberRaw(const StringContext& st, const RIr::ASString& name, const Value& value,
                               uint8_t flags) {
    return proto_ && proto_->SetMemberRaw(st, name, value, flags);
}

bool SuperObject::GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) {
    return proto_ && proto_->GetMemberRaw(st, name, out);
}

FunctionRef SuperObject::AsFunctionRef() {
    return proto_ ? proto_->AsFunctionRef() : FunctionRef();
}

bool SuperObject::SetPrototype(const StringContext& st, Object* proto) {
    // Changes the prototype of the object searched, not which object is searched; AdvancePrototype
    // does the latter.
    return proto_ && proto_->SetPrototype(st, proto);
}

FunctionRef SuperObject::GetConstructor(const StringContext&) {
    // Answered from the held copy, so it works without a prototype too.
    return ctor_;
}

} // namespace AS2
} // namespace Rediduduv
