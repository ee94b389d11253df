// Traits whose members come from a traits list of a byte-code file, declared when first needed:
// either the list of a method body (by body number) or a list at a position of the file, after
// an owner's own list. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/Traits.h"

namespace Rediduduv {
namespace AS3 {

class VMAbcFile;

class MethodBodyTraits : public InstanceTraits {
public:
    // The traits of method body number body of file.
    MethodBodyTraits(VM& vm, const RIr::ASString& name, VMAbcFile* file, uint32_t body);
    // The traits list at position (its count first); owner, when given, declares its members first.
    MethodBodyTraits(VM& vm, const RIr::ASString& name, VMAbcFile* file, uint32_t position,
                     MethodBodyTraits* owner);
    ~MethodBodyTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    GCObject* GetAbcFile() const override;

    // Declares the members from the file once; later calls answer the first result. False when
    // the owner's declaration failed (nothing is read then), the body or position is out of the
    // file, or a record is bad (VerifyError 1053 pending).
    bool DeclareMembers();

private:
    enum class State : uint8_t { kPending, kDeclared, kFailed };

    GCPtr<> file_;
    GCPtr<MethodBodyTraits> owner_;
    uint32_t index_; // body number, or the list's position
    bool byPosition_;
    State state_ = State::kPending;
};

} // namespace AS3
} // namespace Rediduduv
