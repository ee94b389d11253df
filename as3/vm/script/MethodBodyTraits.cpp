/*
 * Describes the traits of a method body, or of a traits list found at a position in the code file,
 * and reads the members only on demand. The constructors just record where the list is;
 * DeclareMembers finds its count and start and adds the slots once. The outcome stays in state_,
 * so later calls repeat the first answer.
 */
#include "as3/vm/script/MethodBodyTraits.h"

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/abc/AbcCursor.h"

namespace Rediduduv {
namespace AS3 {

MethodBodyTraits::MethodBodyTraits(VM& vm, const RIr::ASString& name, VMAbcFile* file, uint32_t body)
    : InstanceTraits(vm, name, vm.GetPublicNamespace(), nullptr, true, true), file_(file), index_(body),
      byPosition_(false) {
    SetTypeCode(kTypeActivation);
}

MethodBodyTraits::MethodBodyTraits(VM& vm, const RIr::ASString& name, VMAbcFile* file, uint32_t position,
                                   MethodBodyTraits* owner)
    : InstanceTraits(vm, name, vm.GetPublicNamespace(), nullptr, true, true), file_(file), owner_(owner),
      index_(position), byPosition_(true) {
    SetTypeCode(kTypeActivation);
}

MethodBodyTraits::~MethodBodyTraits() {
    owner_.Reset();
    file_.Reset();
}

// Both references are reported to the collector; the owner link can be part of a cycle.
void MethodBodyTraits::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    InstanceTraits::VisitChildren(collector, visitor);
    file_.Visit(collector, visitor);
    owner_.Visit(collector, visitor);
}

GCObject* MethodBodyTraits::GetAbcFile() const {
    return file_.Get();
}

bool MethodBodyTraits::DeclareMembers() {
    if (state_ != State::kPending)
        return state_ == State::kDeclared;
    // Marked as failed before any work, so each early return leaves a lasting failure and a call
    // that comes back here through the owner chain ends with false.
    state_ = State::kFailed;
    auto* file = static_cast<VMAbcFile*>(file_.Get());
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    if (!abc)
        return false;
    uint32_t count = 0, position = 0;
    if (byPosition_) {
        // The owner's members are declared first, and its failure fails this list too.
        if (owner_ && !owner_->DeclareMembers())
            return false;
        if (index_ >= abc->dataLength)
            return false;
        // The list starts with its count. At index_ 120 with a count of 3, stored in one byte, the
        // entries start at 121.
        AbcCursor c = abc->CursorAt(index_);
        count = c.ReadU30();
        position = c.GetPosition();
        if (c.HasFailed())
            return false;
    } else {
        const VMAbcFile::MethodBodyInfo* body = file->GetMethodBodyInfo(index_);
        if (!body || body->traitPosition == kAbcNoPosition)
            return false;
        count = body->traitCount;
        position = body->traitPosition;
    }
    if (!AddAbcTraits(*file, count, position, uint32_t(sizeof(Instance))))
        return false;
    state_ = State::kDeclared;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
