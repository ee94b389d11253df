// Script-level access to a running movie's machine for the class-library tests: class objects by
// qualified name, new instances held for the test's length, member calls as script makes them,
// and property reads and writes. The fixture sets vm_ once its movie runs.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"

namespace Rediduduv {
namespace Test {

class ScriptCalls {
protected:
    RIr::ASString Str(const char* text) { return vm_->GetStringManager().CreateCopyFromCString(text); }
    AS3::AS3Value ClassObject(const char* name) {
        AS3::Multiname mn = AS3::Multiname::FromQualifiedName(*vm_, Str(name));
        AS3::ClassTraits* traits = vm_->GetClassTraits(mn, vm_->GetDefaultDomain());
        EXPECT_TRUE(traits) << name;
        return AS3::AS3Value(
            traits ? static_cast<AS3::GCObject*>(traits->GetInstanceTraits()->GetConstructor()) : nullptr);
    }
    AS3::AS3Value New(const char* name) {
        AS3::GCPtr<AS3::AS3Object> made;
        EXPECT_TRUE(vm_->ConstructByClassName(made, name, 0, nullptr)) << name;
        AS3::AS3Value v;
        v.SetObject(made.Get());
        held_.push_back(v);
        return v;
    }
    // Calls self.name(args); a raised error fails the test and is cleared.
    AS3::AS3Value Call(const AS3::AS3Value& self, const char* name, std::vector<AS3::AS3Value> args = {}) {
        AS3::PropRef ref;
        vm_->FindPropertyBinding(self, Public(name), AS3::AS3Object::kModeCall, ref);
        AS3::AS3Value fn, out;
        EXPECT_TRUE(ref.IsFound()) << name;
        if (ref.IsFound() && ref.GetValue(*vm_, fn, true))
            vm_->CallFunction(fn, self, out, uint32_t(args.size()), args.data());
        EXPECT_FALSE(vm_->IsExceptionPending()) << name;
        vm_->ClearException();
        return out;
    }
    AS3::AS3Value Get(const AS3::AS3Value& self, const char* name) {
        AS3::AS3Value out;
        static_cast<AS3::AS3Object*>(self.AsObject())->GetProperty(Public(name), out);
        return out;
    }
    void Set(const AS3::AS3Value& self, const char* name, const AS3::AS3Value& value) {
        static_cast<AS3::AS3Object*>(self.AsObject())->SetProperty(Public(name), value);
    }

    AS3::VM* vm_ = nullptr;
    std::vector<AS3::AS3Value> held_;

private:
    AS3::Multiname Public(const char* name) {
        return AS3::Multiname::FromValue(vm_->GetPublicNamespace(), AS3::AS3Value(Str(name)));
    }
};

} // namespace Test
} // namespace Rediduduv
