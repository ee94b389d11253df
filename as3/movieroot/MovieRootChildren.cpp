// The movie root's children made for the host: an empty Sprite or an exported class's instance
// put into a container at an index, and the scripts a host's timeline move runs at once.
#include <cstdio>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/host/AS3ValueObjectInterface.h"
#include "as3/movieroot/host/HostValueConverter.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Clears a pending exception without a word.
void DropPendingException(MovieRoot& root) {
    // An error may be pending in the VM, in the interpreter or in both; clearing only one would
    // leave IsExceptionPending true.
    root.GetVM()->ClearException();
    if (root.GetInterpreter())
        root.GetInterpreter()->ClearPendingException();
}

bool IsExceptionPending(MovieRoot& root) {
    // The interpreter may not exist, in which case the VM's answer decides alone.
    return root.GetVM()->IsExceptionPending() ||
           (root.GetInterpreter() && root.GetInterpreter()->IsExceptionPending());
}

// new Name() in domain; null (nothing pending) when the class is unknown or its constructor raised.
AS3Object* ConstructByName(MovieRoot& root, const char* name, VMAppDomain* domain, GCPtr<AS3Object>& held) {
    VM* vm = root.GetVM();
    AS3Value klass, result;
    // For an unknown class Construct is skipped and result stays without an object, so the test
    // below handles that case together with a constructor that raised.
    if (vm->GetClassByName(vm->GetStringManager().CreateCopyFromCString(name), domain, klass))
        vm->Construct(klass, result, 0, nullptr);
    if (IsExceptionPending(root) || !result.IsObject() || !result.AsObject()) {
        DropPendingException(root);
        return nullptr;
    }
    // The returned pointer is good only as long as the caller keeps held, since the local result
    // ends here.
    held = static_cast<AS3Object*>(result.AsObject());
    return held.Get();
}

size_t ChildCount(AS3Object* container) {
    // The cast is unchecked: callers must have passed IsContainerObject first. An object without a
    // display object counts as having no children.
    auto* display =
        static_cast<RIr::DisplayObjContainer*>(AS3ValueObjectInterface::GetDisplayObject(container));
    return display ? display->GetChildCount() : 0;
}

// name = instanceName, then container.addChildAt(child, index).
bool NameAndInsert(MovieRoot& root, AS3Object* container, AS3Object* child, const char* instanceName,
                   size_t index) {
    VM* vm = root.GetVM();
    StringManager& sm = vm->GetStringManager();
    // Null leaves the name as the constructor set it. The name goes on before the insertion, so
    // the child already carries it when it enters the container, and a failure here means it is
    // not inserted.
    if (instanceName) {
        Multiname name =
            Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(sm.CreateFromCString("name")));
        if (!child->SetProperty(name, AS3Value(sm.CreateCopyFromCString(instanceName)))) {
            root.ReportAndClearException();
            return false;
        }
    }
    AS3Value receiver, result;
    receiver.SetObject(container);
    AS3Value args[2];
    args[0].SetObject(child);
    args[1].SetInt(int32_t(index));
    Multiname addChildAt =
        Multiname::FromValue(vm->GetPublicNamespace(), AS3Value(sm.CreateFromCString("addChildAt")));
    // Goes through the script method, looked up by name on the container; an error it raises is
    // reported here, so both callers simply return false.
    if (!vm->CallPropertyOnValue(addChildAt, receiver, result, 2, args)) {
        root.ReportAndClearException();
        return false;
    }
    return true;
}

} // namespace

bool MovieRoot::CreateEmptySprite(AS3Object* container, RIr::Value* out, const char* instanceName,
                                  int32_t index) {
    // Init comes before anything that uses vm_, and the container test keeps the cast in
    // ChildCount valid.
    if (!container || !Init() || !AS3ValueObjectInterface::IsContainerObject(container))
        return false;
    GCPtr<AS3Object> held;
    AS3Object* sprite = ConstructByName(*this, "flash.display.Sprite", vm_->GetCurrentAppDomain(), held);
    if (!sprite || HostValueConverter::ClassifyObject(sprite) != RIr::Value::kDisplayObject)
        return false;
    const size_t count = ChildCount(container);
    // Clamps to the end: with 3 children, -1 and 7 both give 3, which appends, while 0 puts the
    // sprite first.
    const size_t at = index < 0 || size_t(index) > count ? count : size_t(index);
    if (!NameAndInsert(*this, container, sprite, instanceName, at))
        return false;
    // Filled only on success, and while held still keeps the sprite alive.
    if (out)
        out->SetManagedObject(GetValueInterface(), uint64_t(uintptr_t(sprite)));
    return true;
}

bool MovieRoot::AttachMovie(AS3Object* container, RIr::Value* out, const char* symbol,
                            const char* instanceName, int32_t index, const RIr::Value::InitMember* members,
                            uint32_t memberCount) {
    if (!container || !Init() || !AS3ValueObjectInterface::IsContainerObject(container))
        return false;
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(container);
    // The name is looked up in the domain of the container's glue when it has one, so the class
    // comes from the content the container belongs to; otherwise the VM's current domain is used.
    VMAppDomain* domain = glue && glue->GetAppDomain() ? glue->GetAppDomain() : vm_->GetCurrentAppDomain();
    GCPtr<AS3Object> held;
    AS3Object* child = ConstructByName(*this, symbol ? symbol : "", domain, held);
    // ConstructByName also returns null when the constructor raised, and it drops that error, so
    // this message covers both cases.
    if (!child) {
        Log::LogMessage(movie_->GetLog(), &kLogScriptError,
                        "attachMovie() failed - export name \"%s\" is not found.", symbol ? symbol : "");
        return false;
    }
    if (HostValueConverter::ClassifyObject(child) != RIr::Value::kDisplayObject)
        return false;
    AS3ValueObjectInterface* values = GetValueInterface();
    // Members are set before the child is inserted. One that fails is reported and the others are
    // still applied, so a bad member does not stop the attach; entries lacking a name or value are
    // skipped.
    for (uint32_t i = 0; members && i < memberCount; ++i) {
        if (!members[i].name || !members[i].value)
            continue;
        AS3Value value;
        ToAS3Value(*members[i].value, value);
        if (!child->SetProperty(values->MakeMemberName(members[i].name), value))
            ReportAndClearException();
    }
    const size_t count = ChildCount(container);
    // Only an index past the end is logged: with 3 children, 7 logs and becomes 3, while -1 is the
    // quiet way to append.
    if (index >= 0 && size_t(index) > count)
        Log::LogMessage(
            movie_->GetLog(), &kLogScriptError,
            "Host AttachMovie() depth requested (%d) for symbol \"%s\" is too large. Using next highest "
            "index (%d) instead.",
            int(index), symbol ? symbol : "", int(count));
    const size_t at = index < 0 || size_t(index) > count ? count : size_t(index);
    if (!NameAndInsert(*this, container, child, instanceName, at))
        return false;
    if (out)
        out->SetManagedObject(values, uint64_t(uintptr_t(child)));
    return true;
}

void MovieRoot::RunTimelineMoveScripts() {
    if (!queue_)
        return;
    // The frame script step goes first, then the queued actions of levels 0, 1 and 3 in that
    // order; level 2 is not among the levels executed here.
    RunFrameScriptStep();
    queue_->ExecuteActionLevel(0);
    queue_->ExecuteActionLevel(1);
    queue_->ExecuteActionLevel(3);
}

} // namespace AS3
} // namespace Rediduduv
