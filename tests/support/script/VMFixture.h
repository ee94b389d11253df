// A real script machine over its own collector and string pool, and helpers that make classes
// from native records or by hand (named instance traits with laid-out slots).
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VM.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace Test {

class VMFixture : public ::testing::Test {
public:
    VMFixture()
        : collector(AdoptRef(new AS3::GCCollector())),
          pool(AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()))), strings(pool.Get()) {
        vm = new AS3::VM(strings, *collector);
    }
    ~VMFixture() override {
        delete vm;
        collector = nullptr;
    }

    RIr::ASString Str(const char* text) { return strings.CreateCopyFromCString(text); }
    AS3::Namespace* Ns(int32_t kind, const char* uri) {
        AS3::GCPtr<AS3::Namespace> ns;
        ns.Adopt(vm->MakeInternedNamespace(kind, Str(uri)));
        return ns.Get(); // the machine keeps interned namespaces
    }
    AS3::Multiname Name(const char* name, AS3::Namespace* ns = nullptr) {
        return AS3::Multiname::FromValue(ns ? ns : vm->GetPublicNamespace(), AS3::AS3Value(Str(name)));
    }
    int32_t TakeError() {
        int32_t n = vm->IsExceptionPending() ? vm->GetPendingErrorNumber() : 0;
        vm->ClearException();
        return n;
    }
    // Loads a native class into the system domain; the domain keeps it.
    AS3::ClassTraits* Load(const AS3::NativeClassDesc& desc) {
        AS3::GCPtr<AS3::ClassTraits> t;
        t.Adopt(vm->LoadNativeClass(desc));
        return t.Get();
    }
    // A class by hand: named instance traits under parent, the caller's slots laid out, then a
    // class object. The returned class traits carry one reference for the caller.
    AS3::ClassTraits* MakeClass(const char* name, AS3::ClassTraits* parent, bool dynamic,
                                void (*addSlots)(VMFixture&, AS3::InstanceTraits*) = nullptr) {
        AS3::InstanceTraits* pit = parent ? parent->GetInstanceTraits() : nullptr;
        auto* it = new AS3::InstanceTraits(*vm, Str(name), vm->GetPublicNamespace(), pit, dynamic, false);
        if (addSlots)
            addSlots(*this, it);
        it->ComputeSlotLayout(pit ? pit->GetInstanceSize() : uint32_t(sizeof(AS3::Instance)));
        auto* ct = new AS3::ClassTraits(*vm, parent ? static_cast<AS3::Traits*>(parent) : nullptr);
        ct->SetInstanceTraits(it);
        AS3::Class::Create(ct);
        return ct;
    }
    AS3::AS3Object* New(AS3::ClassTraits* ct, AS3::AS3Value& holder) {
        EXPECT_TRUE(ct->GetInstanceTraits()->GetConstructor()->Construct(holder, 0, nullptr));
        return static_cast<AS3::AS3Object*>(holder.AsObject());
    }

    Ptr<AS3::GCCollector> collector;
    Ptr<RIr::ASStringPool> pool;
    AS3::StringManager strings;
    AS3::VM* vm = nullptr;
};

} // namespace Test
} // namespace Rediduduv
