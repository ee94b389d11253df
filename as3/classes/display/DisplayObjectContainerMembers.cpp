// The members of flash.display.DisplayObjectContainer over the player container's display list.
// Child changes go through the container operations of the movie root's glue; an ancestor of the
// container is refused before anything changes (ArgumentError 2150), since adding it would make
// the list cyclic, and so is a child that would nest deeper than the display list's limit (an
// Error that names the limit).
#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/glue/DisplayContainerOps.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/text/TextSnapshotInstance.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/Sprite.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Implements the script-visible container methods and binds them to their names in the table at
// the end. A call first turns self into the player container and its arguments into player objects
// or integers, then checks ranges, and only then lets DisplayContainerOps change the list. An
// object made by script alone has no player container; most methods treat it as an empty list.
// Errors are left pending in the machine and the method returns at once, so the helpers signal
// failure by null or false. Objects handed back to script pass through their glue, which holds the
// script object.
constexpr int32_t kErrorNullChild = 2007;
constexpr int32_t kErrorAddSelf = 2024;
constexpr int32_t kErrorNotChild = 2025;
// Raised as a RangeError, while the self, not-a-child and cycle codes around it are raised as
// ArgumentErrors.
constexpr int32_t kErrorIndex = 2006;
constexpr int32_t kErrorCycle = 2150;
const uint32_t kContainerLogTypeWarning = 0x24000;

// Null when self is no display instance, stands for no player object, or stands for one that is
// not a container. IsContainer must be asked before the static_cast, which checks nothing itself.
// Callers have to expect null.
RIr::DisplayObjContainer* ContainerOf(const AS3Value& self) {
    auto* object = self.IsObject() ? DisplayObjectInstance::FromObject(self.AsObject()) : nullptr;
    RIr::DisplayObjectBase* d = object ? object->GetDisplayObject() : nullptr;
    return d && d->IsContainer() ? static_cast<RIr::DisplayObjContainer*>(d) : nullptr;
}

// A DisplayObject argument: null raises TypeError 2007, another class TypeError 1034.
DisplayObjectInstance* ChildArg(VM& vm, uint32_t argc, AS3Value* argv, uint32_t i) {
    // A missing argument counts as undefined and so raises the same error as an explicit null.
    // After a non-null return, argv[i] is known to exist.
    const AS3Value& v = i < argc ? argv[i] : AS3Value::GetUndefined();
    if (v.IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullChild, {"child"});
        return nullptr;
    }
    // The lookup is a dynamic_cast, so an object of an unrelated class comes back as null and gets
    // the type error.
    auto* child = v.IsObject() ? DisplayObjectInstance::FromObject(v.AsObject()) : nullptr;
    if (!child)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return child;
}

// A missing argument yields the default and counts as success. False means that the conversion
// failed; callers then return without raising an error of their own.
bool IntArg(uint32_t argc, AS3Value* argv, uint32_t i, int32_t def, int32_t& out) {
    out = def;
    return i >= argc || argv[i].ToInt32(out);
}

// Keeps a null pointer out of SetObject, so that script receives a real null value.
void SetObjectOrNull(AS3Value& result, AS3Object* object) {
    if (object)
        result.SetObject(object);
    else
        result.SetNull();
}

// Checks of addChild and addChildAt; the child's player object, or null with an error pending.
RIr::DisplayObjectBase* CheckedChild(VM& vm, const AS3Value& self, RIr::DisplayObjContainer* container,
                                     uint32_t argc, AS3Value* argv) {
    DisplayObjectInstance* child = ChildArg(vm, argc, argv, 0);
    if (!child)
        return nullptr;
    // Compares script objects, not player objects, so adding a container to itself is refused even
    // when it has no player object.
    if (self.IsObject() && self.AsObject() == child) {
        vm.ThrowError(ErrorClass::kArgumentError, kErrorAddSelf);
        return nullptr;
    }
    RIr::DisplayObjectBase* player = child->GetDisplayObject();
    // Null here is not an error: either side may lack a player object. Callers must ask whether an
    // exception is pending to tell this case from a refused argument.
    return container ? player : nullptr;
}

// An ancestor of the container is refused before anything is removed from its old parent.
bool RefuseCycle(VM& vm, RIr::DisplayObjContainer* container, RIr::DisplayObjectBase* child) {
    // A null child ends the test first. CheckedChild gives null whenever the container is null, so
    // WouldCycle gets two real objects.
    if (!child || !DisplayContainerOps::WouldCycle(container, child))
        return false;
    vm.ThrowError(ErrorClass::kArgumentError, kErrorCycle);
    return true;
}

void AddChild(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::DisplayObjContainer* container = ContainerOf(self);
    RIr::DisplayObjectBase* child = CheckedChild(vm, self, container, argc, argv);
    // Tests the pending error instead of a null child, because a child without a player object is
    // accepted: it is returned to script and no list changes.
    if (vm.IsExceptionPending() || RefuseCycle(vm, container, child))
        return;
    // argv[0] can be read without looking at argc, since a missing argument has already raised an
    // error in ChildArg.
    result = argv[0];
    if (child)
        DisplayContainerOps::AddChildInternal(container, child);
}

void AddChildAt(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::DisplayObjContainer* container = ContainerOf(self);
    RIr::DisplayObjectBase* child = CheckedChild(vm, self, container, argc, argv);
    int32_t index = 0;
    // The pending check comes first, so the index is not converted once the child argument has
    // failed.
    if (vm.IsExceptionPending() || !IntArg(argc, argv, 1, 0, index))
        return;
    const int32_t count = container ? int32_t(container->GetChildCount()) : 0;
    // An index equal to the count is allowed and means the end of the list: with 3 children, 0 to
    // 3 pass and 4 is refused. Without a container the count is 0, so only index 0 passes.
    if (index < 0 || index > count) {
        vm.ThrowError(ErrorClass::kRangeError, kErrorIndex);
        return;
    }
    // Comes after the range check, so a call with both a bad index and a cyclic child reports the
    // index.
    if (RefuseCycle(vm, container, child))
        return;
    result = argv[0];
    if (child)
        DisplayContainerOps::AddChildAtInternal(container, child, uint32_t(index));
}

void RemoveChild(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetUndefined();
    // The method table gives removeChild no signature and any number of arguments, so the missing,
    // null and non-object cases have to be caught here.
    if (argc == 0 || !argv[0].IsObject() || !argv[0].AsObject()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullChild, {"child"});
        return;
    }
    auto* object = static_cast<AS3Object*>(argv[0].AsObject());
    // A class object is also an AS3Object, so it is sorted out before the instance lookup. Class
    // objects and objects that are not display instances return undefined without an error, unlike
    // in the methods that use ChildArg.
    auto* child = object->IsClassObject() ? nullptr : DisplayObjectInstance::FromObject(object);
    if (!child)
        return;
    result = argv[0];
    RIr::DisplayObjContainer* container = ContainerOf(self);
    if (RIr::DisplayObjectBase* player = child->GetDisplayObject())
        DisplayContainerOps::RemoveChildInternal(container, player);
}

void RemoveChildAt(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::DisplayObjContainer* container = ContainerOf(self);
    int32_t index = 0;
    if (!IntArg(argc, argv, 0, 0, index))
        return;
    // The sign is tested before the cast to size_t, which would turn -1 into a huge number. No
    // container counts as out of range.
    if (!container || index < 0 || size_t(index) >= container->GetChildCount()) {
        vm.ThrowError(ErrorClass::kRangeError, kErrorIndex);
        return;
    }
    RIr::DisplayObjectBase* child = container->GetChildAt(size_t(index));
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(child);
    // Read while the child is still in the list. Unlike getChildAt, this does not create a missing
    // script object: a child that script has never seen comes back as null.
    SetObjectOrNull(result, glue ? glue->GetScriptObject() : nullptr);
    DisplayContainerOps::RemoveChildAtInternal(container, size_t(index));
}

void RemoveChildren(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjContainer* container = ContainerOf(self);
    // With no arguments the range runs from 0 to the largest int, which clears the whole list.
    int32_t begin = 0, end = 0x7FFFFFFF;
    if (!IntArg(argc, argv, 0, 0, begin) || !IntArg(argc, argv, 1, 0x7FFFFFFF, end))
        return;
    const int32_t count = container ? int32_t(container->GetChildCount()) : 0;
    // begin may equal the count, which removes nothing. An end beyond the count is no error, since
    // the loop stops at the count.
    if (begin < 0 || begin > count || end < 0) {
        vm.ThrowError(ErrorClass::kRangeError, kErrorIndex);
        return;
    }
    // Each removal moves the later children down by one, so the same place is removed again and i
    // only counts. With 5 children, begin 1 and end 3, the loop runs for i = 1 and 2 and takes out
    // the original children 1 and 2. When end is not above begin nothing is removed.
    for (int32_t i = begin; i < end && i < count; ++i)
        DisplayContainerOps::RemoveChildAtInternal(container, size_t(begin));
}

void GetChildAt(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::DisplayObjContainer* container = ContainerOf(self);
    int32_t index = 0;
    if (!IntArg(argc, argv, 0, 0, index))
        return;
    // Here an index equal to the count is refused, since it names no child: with 3 children only 0
    // to 2 pass.
    if (!container || index < 0 || size_t(index) >= container->GetChildCount()) {
        vm.ThrowError(ErrorClass::kRangeError, kErrorIndex);
        return;
    }
    // Children placed by the player may have no script object yet; ScriptObjectOf makes it on this
    // first access.
    SetObjectOrNull(result, ScriptObjectOf(container->GetChildAt(size_t(index))));
}

void GetChildByName(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    RIr::DisplayObjContainer* container = ContainerOf(self);
    // Only a starting value that ToText replaces. An empty name ends the search before it begins,
    // so it cannot match children without a name.
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!container || argc == 0 || argv[0].IsNullOrUndefined() || !NativeArgs::ToText(vm, argv[0], name) ||
        name.IsEmpty())
        return;
    // The first child in list order (nearest the back) of that exact name.
    for (size_t i = 0; i < container->GetChildCount(); ++i) {
        RIr::DisplayObjectBase* child = container->GetChildAt(i);
        // Only a DisplayObject has a name to read, so other children must be skipped before the
        // cast below.
        if (!child->IsDisplayObject())
            continue;
        RIr::ASString childName = static_cast<RIr::DisplayObject*>(child)->GetName();
        // Equal sizes are required first, so memcmp stays inside both texts and "ab" does not
        // match "abc". The comparison is by bytes and therefore case-sensitive.
        if (childName.GetSize() == name.GetSize() &&
            std::memcmp(childName.ToCStr(), name.ToCStr(), name.GetSize()) == 0) {
            SetObjectOrNull(result, ScriptObjectOf(child));
            return;
        }
    }
}

void GetChildIndex(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // -1 is what remains in the result when an error is raised; a normal return overwrites it with
    // the real index.
    result.SetInt(-1);
    DisplayObjectInstance* child = ChildArg(vm, argc, argv, 0);
    if (!child)
        return;
    RIr::DisplayObjContainer* container = ContainerOf(self);
    RIr::DisplayObjectBase* player = child->GetDisplayObject();
    // A missing container or player object is folded into -1, so it raises the same error as an
    // object that is not in the list.
    const int32_t at = container && player ? container->GetDisplayList().FindIndexOf(player) : -1;
    if (at < 0)
        vm.ThrowError(ErrorClass::kArgumentError, kErrorNotChild);
    else
        result.SetInt(at);
}

void SetChildIndex(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    DisplayObjectInstance* child = ChildArg(vm, argc, argv, 0);
    int32_t index = 0;
    if (!child || !IntArg(argc, argv, 1, 0, index))
        return;
    RIr::DisplayObjContainer* container = ContainerOf(self);
    const int32_t count = container ? int32_t(container->GetChildCount()) : 0;
    // Moving a child adds no place to the list, so an index equal to the count is refused, unlike
    // in addChildAt. Without a container the count is 0 and every index fails, which is why the
    // container can be used below without a null test.
    if (index < 0 || index >= count) {
        vm.ThrowError(ErrorClass::kRangeError, kErrorIndex);
        return;
    }
    if (RIr::DisplayObjectBase* player = child->GetDisplayObject())
        DisplayContainerOps::SetChildIndexInternal(container, player, size_t(index));
}

void SwapChildren(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    DisplayObjectInstance* a = ChildArg(vm, argc, argv, 0);
    // The second argument is checked only when the first one passed, so at most one error is
    // raised.
    DisplayObjectInstance* b = a ? ChildArg(vm, argc, argv, 1) : nullptr;
    RIr::DisplayObjContainer* container = ContainerOf(self);
    if (!b || !container || !a->GetDisplayObject() || !b->GetDisplayObject())
        return;
    const int32_t i = container->GetDisplayList().FindIndexOf(a->GetDisplayObject());
    const int32_t j = container->GetDisplayList().FindIndexOf(b->GetDisplayObject());
    // Both must be direct children of this container. If either is not, the list stays as it is
    // and no error is raised.
    if (i >= 0 && j >= 0)
        DisplayContainerOps::SwapChildrenAtInternal(container, size_t(i), size_t(j));
}

void SwapChildrenAt(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    int32_t i = 0, j = 0;
    if (!IntArg(argc, argv, 0, 0, i) || !IntArg(argc, argv, 1, 0, j))
        return;
    RIr::DisplayObjContainer* container = ContainerOf(self);
    const int32_t count = container ? int32_t(container->GetChildCount()) : 0;
    // Rejects every pair when there is no container, as the count is then 0; past this point the
    // container is not null. Equal indexes pass.
    if (i < 0 || i >= count || j < 0 || j >= count) {
        vm.ThrowError(ErrorClass::kRangeError, kErrorIndex);
        return;
    }
    DisplayContainerOps::SwapChildrenAtInternal(container, size_t(i), size_t(j));
}

void Contains(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Set first, so that an early return, whether from a bad argument or a missing player object,
    // answers false.
    result.SetBool(false);
    DisplayObjectInstance* child = ChildArg(vm, argc, argv, 0);
    RIr::DisplayObjContainer* container = ContainerOf(self);
    RIr::DisplayObjectBase* player = child ? child->GetDisplayObject() : nullptr;
    if (!container || !player)
        return;
    result.SetBool(DisplayContainerOps::IsInside(player, container));
}

void NumChildren(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjContainer* container = ContainerOf(self);
    result.SetInt(container ? int32_t(container->GetChildCount()) : 0);
}

void GetMouseChildren(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjContainer* container = ContainerOf(self);
    // The player stores the opposite of the script property: a set flag means disabled. Without a
    // container the property reads false.
    result.SetBool(container &&
                   !container->HasInteractiveFlag(RIr::InteractiveObject::kMouseChildrenDisabled));
}
void SetMouseChildren(VM&, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    if (RIr::DisplayObjContainer* container = ContainerOf(self)) {
        // The first parameter holds the flags to set and the second the flags to clear, so true
        // clears the disabled flag and false sets it. A missing argument counts as false.
        if (argc > 0 && argv[0].ToBoolean())
            container->SetInteractiveFlags(0, RIr::InteractiveObject::kMouseChildrenDisabled);
        else
            container->SetInteractiveFlags(RIr::InteractiveObject::kMouseChildrenDisabled);
    }
}

void GetTabChildren(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::DisplayObjContainer* container = ContainerOf(self);
    result.SetBool(container && !container->HasInteractiveFlag(RIr::InteractiveObject::kTabChildrenDisabled));
}
void SetTabChildren(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::DisplayObjContainer* container = ContainerOf(self);
    if (!container)
        return;
    // The stage keeps its own setting: the root clip takes it.
    if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(container); glue && glue->IsStage()) {
        MovieRootServices* root = glue->GetMovieRoot();
        // Without a root clip there is nothing to hold the setting, so the call ends here and
        // sends no event.
        if (!root || !root->GetRootClip())
            return;
        container = root->GetRootClip();
    }
    if (argc > 0 && argv[0].ToBoolean())
        container->SetInteractiveFlags(0, RIr::InteractiveObject::kTabChildrenDisabled);
    else
        container->SetInteractiveFlags(RIr::InteractiveObject::kTabChildrenDisabled);
    // Sent to the object script addressed, even when the flag went to the root clip, and also when
    // the value did not change.
    DispatchDisplayChangeEvent(vm, self, "tabChildrenChange");
}

// A new snapshot of the children's static texts on every read.
void GetTextSnapshot(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (!TextSnapshotInstance::Create(vm, ContainerOf(self), result))
        result.SetNull();
}

void GetObjectsUnderPoint(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    result.SetNull();
    if (argc == 0 || argv[0].IsNullOrUndefined()) {
        vm.ThrowError(ErrorClass::kTypeError, kErrorNullChild, {"point"});
        return;
    }
    // Null when the value is not a Point, which gives the type error below.
    PointInstance* p = PointInstance::FromValue(argv[0]);
    if (!p) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    // The container glue's query (masks, hidden children, drawings) from the container's own
    // space; every listed object gets its script object, made when missing.
    Array<AS3Value> found;
    RIr::DisplayObjContainer* container = ContainerOf(self);
    AS3DisplayObj* glue = container ? AS3DisplayObj::FromDisplayObject(container) : nullptr;
    if (glue) {
        Render::Matrix2x4 world;
        container->GetWorldMatrix(&world);
        // The point is given in the space the world matrix maps to, so it is scaled by 20 and
        // taken back through the inverse matrix into the container's own space. Point (10, 5)
        // enters the transform as (200, 100).
        const Render::PointF local =
            world.TransformByInverse(Render::PointF(float(p->X()) * 20.0f, float(p->Y()) * 20.0f));
        // Counted pointers keep the hits alive while the loop below creates script objects.
        Array<Ptr<RIr::DisplayObjectBase>> objects;
        glue->CollectObjectsUnderPoint(&objects, local, true);
        for (const Ptr<RIr::DisplayObjectBase>& object : objects)
            if (AS3Object* scriptObject = ScriptObjectOf(object.Get())) {
                AS3Value v;
                v.SetObject(scriptObject);
                found.PushBack(v);
            }
    }
    // Reached without a container too, so script then gets an empty array and not null.
    if (!NativeArgs::MakeArray(vm, found.GetData(), found.GetSize(), result))
        result.SetNull();
}

// Compared with the type code of a script object's traits, to recognise a movie clip when its glue
// reports another kind.
constexpr uint32_t kMovieClipTypeCode = 33;

// Stops the container, when it is a movie clip, and every movie clip inside it.
void StopMovieClipsIn(RIr::DisplayObjectBase* object) {
    // Ends the recursion: a null object or one that is not a sprite has nothing to stop and is not
    // searched further. ContainerOf may pass null in directly.
    if (!object || !object->IsSprite())
        return;
    auto* sprite = static_cast<RIr::Sprite*>(object);
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(sprite);
    AS3Object* script = glue ? glue->GetScriptObject() : nullptr;
    // Either sign is enough: the glue's own kind, or the type of the script object if there is
    // one. A plain sprite is not stopped itself, but its children are still searched.
    if (glue && (glue->GetKind() == AS3DisplayObj::kKindMovieClip ||
                 (script && script->GetTraits()->GetTypeCode() == kMovieClipTypeCode)))
        sprite->SetPlayState(RIr::Sprite::kStopped);
    // Holds the sprite for the length of the walk, so it cannot be freed while its children are
    // being stopped. The child count is read afresh on each pass.
    Ptr<RIr::Sprite> hold(sprite);
    for (size_t i = 0; i < sprite->GetChildCount(); ++i)
        StopMovieClipsIn(sprite->GetChildAt(i));
}

void StopAllMovieClips(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    result.SetUndefined();
    StopMovieClipsIn(ContainerOf(self));
}

void AreInaccessibleObjectsUnderPoint(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(
        &kContainerLogTypeWarning,
        "The method DisplayObjectContainer::areInaccessibleObjectsUnderPoint() is not implemented\n");
    result.SetBool(false);
}

// The two numbers are the least and the greatest argument count: none for a getter, exactly one
// for a setter.
constexpr uint32_t kDOCGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
constexpr uint32_t kDOCSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);
constexpr uint32_t kDOCMethod1 = PackMethod(NativeMethodDesc::kMethod, 1, 1);
constexpr uint32_t kDOCMethod2 = PackMethod(NativeMethodDesc::kMethod, 2, 2);

// In these signatures the first entry is the result type and the rest are the arguments in order;
// a null first entry stands for void.
const NativeArgType* const kDOCSigChildOfChild[] = {&kArgTypeDisplayObject, &kArgTypeDisplayObject};
const NativeArgType* const kDOCSigChildOfChildInt[] = {&kArgTypeDisplayObject, &kArgTypeDisplayObject,
                                                       &kArgTypeInt};
const NativeArgType* const kDOCSigBooleanOfPoint[] = {&kArgTypeBoolean, &kArgTypePoint};
const NativeArgType* const kDOCSigBooleanOfChild[] = {&kArgTypeBoolean, &kArgTypeDisplayObject};
const NativeArgType* const kDOCSigChildOfInt[] = {&kArgTypeDisplayObject, &kArgTypeInt};
const NativeArgType* const kDOCSigChildOfString[] = {&kArgTypeDisplayObject, &kArgTypeString};
const NativeArgType* const kDOCSigIntOfChild[] = {&kArgTypeInt, &kArgTypeDisplayObject};
const NativeArgType* const kDOCSigArrayOfPoint[] = {&kArgTypeArray, &kArgTypePoint};
// Shared by removeChildren and swapChildrenAt, which differ only in how many arguments they
// require.
const NativeArgType* const kDOCSigVoidOfInt2[] = {nullptr, &kArgTypeInt, &kArgTypeInt};
const NativeArgType* const kDOCSigVoidOfChildInt[] = {nullptr, &kArgTypeDisplayObject, &kArgTypeInt};
const NativeArgType* const kDOCSigVoidOfChild2[] = {nullptr, &kArgTypeDisplayObject, &kArgTypeDisplayObject};
// removeChildren's begin index takes the int default 0, its end index the largest int.
const NativeArgDefault kDOCRemoveChildrenDefaults[] = {{3, 0x7FFFFFFF, 0.0, nullptr}};

} // namespace

// Returns the script object of a player object and makes it when missing. The result is null for a
// null object or one without glue, so callers still have to handle null.
AS3Object* ScriptObjectOf(RIr::DisplayObjectBase* object) {
    AS3DisplayObj* glue = object ? AS3DisplayObj::FromDisplayObject(object) : nullptr;
    if (!glue)
        return nullptr;
    // Creation runs only when nothing exists yet, so repeated reads give script the same object.
    if (!glue->HasScriptObject())
        glue->CreateObject(true);
    return glue->GetScriptObject();
}

// Binds each function to its script name, signature and argument counts. A property with a setter
// has two rows. The addChildAt row demands exactly two arguments, while removeChildren accepts
// none to two and takes its end index from the defaults table. A new row also needs
// kContainerMethodCount raised.
const NativeMethodDesc kContainerMethodTable[kContainerMethodCount] = {
    {GetMouseChildren, kSigBoolean, "mouseChildren", nullptr, kDOCGet, nullptr},
    {SetMouseChildren, kSigVoidOfBoolean, "mouseChildren", nullptr, kDOCSet, nullptr},
    {NumChildren, kSigInt, "numChildren", nullptr, kDOCGet, nullptr},
    {GetTabChildren, kSigBoolean, "tabChildren", nullptr, kDOCGet, nullptr},
    {SetTabChildren, kSigVoidOfBoolean, "tabChildren", nullptr, kDOCSet, nullptr},
    {GetTextSnapshot, nullptr, "textSnapshot", nullptr, kDOCGet, nullptr},
    {AddChild, kDOCSigChildOfChild, "addChild", nullptr, kDOCMethod1, nullptr},
    {AddChildAt, kDOCSigChildOfChildInt, "addChildAt", nullptr, kDOCMethod2, nullptr},
    {AreInaccessibleObjectsUnderPoint, kDOCSigBooleanOfPoint, "areInaccessibleObjectsUnderPoint", nullptr,
     kDOCMethod1, nullptr},
    {Contains, kDOCSigBooleanOfChild, "contains", nullptr, kDOCMethod1, nullptr},
    {GetChildAt, kDOCSigChildOfInt, "getChildAt", nullptr, kDOCMethod1, nullptr},
    {GetChildByName, kDOCSigChildOfString, "getChildByName", nullptr, kDOCMethod1, nullptr},
    {GetChildIndex, kDOCSigIntOfChild, "getChildIndex", nullptr, kDOCMethod1, nullptr},
    {GetObjectsUnderPoint, kDOCSigArrayOfPoint, "getObjectsUnderPoint", nullptr, kDOCMethod1, nullptr},
    {RemoveChild, nullptr, "removeChild", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, NativeMethodDesc::kAnyArgCount), nullptr},
    {RemoveChildAt, kDOCSigChildOfInt, "removeChildAt", nullptr, kDOCMethod1, nullptr},
    {RemoveChildren, kDOCSigVoidOfInt2, "removeChildren", nullptr,
     PackMethod(NativeMethodDesc::kMethod, 0, 2, 1), kDOCRemoveChildrenDefaults},
    {SetChildIndex, kDOCSigVoidOfChildInt, "setChildIndex", nullptr, kDOCMethod2, nullptr},
    {SwapChildren, kDOCSigVoidOfChild2, "swapChildren", nullptr, kDOCMethod2, nullptr},
    {SwapChildrenAt, kDOCSigVoidOfInt2, "swapChildrenAt", nullptr, kDOCMethod2, nullptr},
    {StopAllMovieClips, kSigVoid, "stopAllMovieClips", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
     nullptr},
};

} // namespace AS3
} // namespace Rediduduv
