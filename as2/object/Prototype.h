// The prototype of a built-in class: an object of the class's own instance type that also keeps
// the class's constructor (answered for its "constructor" placeholder), the "__constructor__"
// reference and the interfaces the class implements. Script thread only.
#pragma once

#include <cstdint>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/Object.h"
#include "as2/object/ObjectArray.h"
#include "kernel/ref/CycleCollector.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS2 {

template <class Base> class PrototypeOf : public Base {
public:
    using Base::Base;

    ~PrototypeOf() override {
        // Accounted for by the collector, like the base's own children.
        constructor_.function = constructor_.localFrame = nullptr;
        hiddenConstructor_.function = hiddenConstructor_.localFrame = nullptr;
        if (interfaces_) {
            interfaces_->Forget();
            delete interfaces_;
        }
    }

    // Links prototype and constructor: the "constructor" placeholder here, "prototype" there.
    bool Init(const StringContext& st, Object* ctor) {
        constructor_ = FunctionRef(ctor);
        RIr::ASString constructorName(st.global->GetBuiltinName(BuiltinNames::kConstructor));
        RIr::ASString prototypeName(st.global->GetBuiltinName(BuiltinNames::kPrototype));
        if (!this->SetMemberRaw(st, constructorName, Value::Unset(), Value::kDontEnum | Value::kDontDelete))
            return false;
        if (!ctor)
            return true;
        Value self;
        self.SetObject(this);
        return ctor->SetMemberRaw(st, prototypeName, self, Value::kDontEnum | Value::kDontDelete);
    }
    // A copy of the constructor reference (function counted, frame as held).
    FunctionRef CopyConstructor() const { return constructor_; }
    void SetHiddenConstructor(const StringContext& st, const FunctionRef& ctor) {
        hiddenConstructor_.Assign(ctor);
        RIr::ASString name(st.global->GetBuiltinName(BuiltinNames::kConstructorHidden));
        this->SetMemberRaw(st, name, Value::Unset(), Value::kDontEnum | Value::kDontDelete);
    }
    const ObjectArray* GetInterfaces() const { return interfaces_; }

    // A null ctor with no array yet makes the array of index entries; then each interface is
    // stored at its index. A store without the array or past its count is refused.
    bool AddInterface(const StringContext& st, int32_t index, Object* ctor) override {
        if (!interfaces_) {
            if (ctor || index < 0)
                return false;
            ObjectArray* array = new (st.global->GetHeap()) ObjectArray(size_t(index), st.global->GetHeap());
            if (!array)
                return false;
            if (array->GetCount() != size_t(index)) {
                delete array;
                return false;
            }
            interfaces_ = array;
            return true;
        }
        if (!ctor || index < 0 || size_t(index) >= interfaces_->GetCount())
            return false;
        Value prototype;
        RIr::ASString name(st.global->GetBuiltinName(BuiltinNames::kPrototype));
        if (!ctor->GetMemberRaw(st, name, &prototype))
            return false;
        Object* object = prototype.GetKind() == Value::kObject     ? prototype.GetObject()
                         : prototype.GetKind() == Value::kFunction ? prototype.GetFunction().function
                                                                   : nullptr;
        return interfaces_->Set(size_t(index), object);
    }

    // Whether an interface (or one of its own interfaces, each entered once) is the prototype.
    bool ImplementsAny(Environment* env, Object* prototype) {
        if (!interfaces_)
            return false;
        Environment::InterfaceWalk walk(env);
        for (size_t i = 0; i < interfaces_->GetCount(); ++i) {
            Object* face = interfaces_->Get(i);
            if (face && env->EnterInterface(face) && face->InstanceOf(env, prototype, true))
                return true;
        }
        return false;
    }
    bool DoesImplement(Environment* env, Object* prototype) override {
        return this == prototype || ImplementsAny(env, prototype);
    }
    bool IsBuiltinPrototype() const override { return true; }

    // The placeholders answer the references.
    bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) override {
        const FunctionRef* ref = nullptr;
        if (NamesMatch(name.GetEntry(), st.global->GetBuiltinName(BuiltinNames::kConstructor),
                       st.IsCaseSensitive()))
            ref = &constructor_;
        else if (NamesMatch(name.GetEntry(), st.global->GetBuiltinName(BuiltinNames::kConstructorHidden),
                            st.IsCaseSensitive()))
            ref = &hiddenConstructor_;
        if (ref) {
            Value own;
            if (this->FindMember(st, name, &own) && own.GetKind() == Value::kUnset) {
                if (!ref->IsEmpty()) {
                    out->SetFunction(*ref);
                    return true;
                }
                // No reference: the prototype's own prototype answers, else undefined.
                out->SetUndefined();
                if (Object* up = this->GetPrototype())
                    return up->GetMemberRaw(st, name, out);
                return true;
            }
        }
        return Base::GetMemberRaw(st, name, out);
    }

    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override {
        Base::VisitChildren(collector, mode);
        Object::VisitFunctionRef(collector, constructor_, mode);
        Object::VisitFunctionRef(collector, hiddenConstructor_, mode);
        if (!interfaces_)
            return;
        for (size_t i = 0; i < interfaces_->GetCount(); ++i) {
            if (mode == kCollectableDrop)
                interfaces_->Set(i, nullptr);
            else
                collector->VisitChild(interfaces_->Get(i), mode);
        }
    }

private:
    FunctionRef constructor_;
    FunctionRef hiddenConstructor_;
    ObjectArray* interfaces_ = nullptr;
};

using Prototype = PrototypeOf<Object>;

} // namespace AS2
} // namespace Rediduduv
