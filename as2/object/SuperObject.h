// The super object: a stand-in that forwards every member operation to the prototype it stands
// for, while natives called through it run with the saved this. Script thread only.
#pragma once

#include "as2/object/Object.h"

namespace Rediduduv {
namespace AS2 {

class SuperObject : public Object {
public:
    // Holds proto, thisObject and the constructor (each may be empty). Count 1.
    SuperObject(CycleCollector* collector, Object* proto, Object* thisObject, const FunctionRef& ctor);
    ~SuperObject() override;

    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override;

    Object* GetSuperPrototype() const { return proto_; }
    const FunctionRef& GetSuperConstructor() const { return ctor_; }
    ObjectInterface* GetSuperThis() const override { return this_ ? this_->GetInterface() : nullptr; }
    bool IsSuper() const override { return true; }

    // The prototype a call through this super object moved up to (counted); it takes effect
    // when the call is over (AdvancePrototype). Null clears it.
    void SetPendingPrototype(Object* proto) { AssignObjectRef(&pending_, proto); }
    Object* GetPendingPrototype() const { return pending_; }
    // A pending prototype becomes the one searched and this object's own prototype; without one
    // nothing changes.
    void AdvancePrototype(const StringContext& st);
    void AfterSuperCall(const StringContext& st) override { AdvancePrototype(st); }

    // Forwarded to the prototype; without one, reads find nothing and stores are refused.
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    bool FindMember(const StringContext& st, const RIr::ASString& name, Value* out) override;
    bool DeleteMember(const StringContext& st, const RIr::ASString& name) override;
    bool SetMemberFlags(const StringContext& st, const RIr::ASString& name, uint8_t flags) override;
    void VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                      ObjectInterface* instance) override;
    bool HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) override;
    bool SetMemberRaw(const StringContext& st, const RIr::ASString& name, const Value& value,
                      uint8_t flags) override;
    bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) override;
    FunctionRef AsFunctionRef() override;
    bool SetPrototype(const StringContext& st, Object* proto) override;
    FunctionRef GetConstructor(const StringContext& st) override;

private:
    Object* proto_;
    Object* this_;
    Object* pending_ = nullptr;
    FunctionRef ctor_;
};

} // namespace AS2
} // namespace Rediduduv
