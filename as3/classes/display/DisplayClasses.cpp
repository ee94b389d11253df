// Declared display classes; the member tables live in the *Members files.
#include "as3/classes/display/DisplayClasses.h"

#include <cstring>

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/Bitmap.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/DisplayObjectReleaseHolder.h"
#include "as3/classes/display/Graphics.h"
#include "as3/classes/display/GraphicsData.h"
#include "as3/classes/display/SceneClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/text/TextFieldMembers.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "rir/display/Sprite.h"
#include "rir/load/data/FrameTimeline.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Serves the Shape getter. When GetGraphicsOf finds no graphics object, the script reads null, and
// no error is raised at this point.
void ShapeGraphics(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (AS3Object* graphics = GetGraphicsOf(vm, self))
        result.SetObject(graphics);
    else
        result.SetNull();
}

// The single member Shape adds to what it inherits. kShapeType takes its method count from the
// size of this array, so a new row is counted without another edit.
const NativeMethodDesc kShapeMethods[] = {
    {ShapeGraphics, nullptr, "graphics", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
};

// The instance size given for the display types and LoaderInfo. It is narrowed to 16 bits, so
// DisplayObjectInstance must stay below 65536 bytes. The MakeInstance methods raise the size again
// if it is smaller than the object they build.
constexpr uint16_t kPlainSize = uint16_t(sizeof(DisplayObjectInstance));

// LoaderInfo needs its own factory because its instances are LoaderInfoInstance objects, made by
// LoaderInfoInstanceTraits and not by the display traits.
ClassTraits* MakeLoaderInfoClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, LoaderInfoInstanceTraits>(vm, desc);
}

// Traits type codes of the display classes: 24 to 35 mark display objects, 25 or above 30
// interactive objects, above 30 containers.
uint32_t DisplayTypeCode(const char* name) {
    // Matched by exact, case-sensitive name against the name in the type descriptor. Sprite gives
    // 32, so it counts as a display object, as interactive and as a container. A display class
    // added without a row here is typed kTypeOther and passes none of those range tests.
    static const struct {
        const char* name;
        uint32_t code;
    } kCodes[] = {{"DisplayObject", 24},
                  {"Shape", 24},
                  {"MorphShape", 27},
                  {"AVM1Movie", 28},
                  {"InteractiveObject", 25},
                  {"TextField", 25},
                  {"DisplayObjectContainer", 31},
                  {"Sprite", 32},
                  {"MovieClip", 33},
                  {"Stage", 34}};
    for (const auto& entry : kCodes)
        if (strcmp(entry.name, name) == 0)
            return entry.code;
    return kTypeOther;
}

// Factory shared by the display class descriptors below. Only the type code differs between them,
// and it is looked up from the descriptor's name.
ClassTraits* MakeDisplayClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, DisplayObjectInstanceTraits>(vm, desc,
                                                                       DisplayTypeCode(desc.type->name));
}

// Describes a type with no class-level methods and no interfaces of its own. Types that have
// either, such as Stage and DisplayObject, are written out in full. The closing semicolon is part
// of the expansion, so uses carry none.
#define RD_DISPLAY_TYPE(var, flags, name, package, parent, methods, count)                                   \
    const NativeTypeDesc var = {NativeTypeDesc::kFlagPresent | (flags),                                      \
                                kPlainSize,                                                                  \
                                0,                                                                           \
                                0,                                                                           \
                                count,                                                                       \
                                0,                                                                           \
                                0,                                                                           \
                                name,                                                                        \
                                package,                                                                     \
                                parent,                                                                      \
                                kToplevelNoInterfaces};

// The parent is found by name: the event classes' EventDispatcher.
const NativeTypeDesc kEventDispatcherType = {NativeTypeDesc::kFlagPresent,
                                             uint16_t(sizeof(EventDispatcher)),
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             "EventDispatcher",
                                             "flash.events",
                                             &kObjectClassType,
                                             kToplevelNoInterfaces};
// Display objects can be drawn into a BitmapData.
const NativeTypeDesc* const kDisplayObjectInterfaces[] = {&kIBitmapDrawableType, nullptr};
// Written out because it names an interface, which the macro cannot take. The types derived from
// it below list no interfaces themselves.
const NativeTypeDesc kDisplayObjectType = {NativeTypeDesc::kFlagPresent,
                                           kPlainSize,
                                           0,
                                           0,
                                           kDisplayObjectMethodCount,
                                           0,
                                           0,
                                           "DisplayObject",
                                           "flash.display",
                                           &kEventDispatcherType,
                                           kDisplayObjectInterfaces};
// Each type stores the address of its parent's descriptor, so a parent has to be declared above
// its children.
RD_DISPLAY_TYPE(kInteractiveObjectType, 0, "InteractiveObject", "flash.display", &kDisplayObjectType,
                kInteractiveObjectMethodTable, kInteractiveObjectMethodCount)
RD_DISPLAY_TYPE(kContainerType, 0, "DisplayObjectContainer", "flash.display", &kInteractiveObjectType,
                kContainerMethodTable, kContainerMethodCount)
RD_DISPLAY_TYPE(kSpriteType, 0, "Sprite", "flash.display", &kContainerType, kSpriteMethodTable,
                kSpriteMethodCount)
RD_DISPLAY_TYPE(kMovieClipType, NativeTypeDesc::kFlagDynamic, "MovieClip", "flash.display", &kSpriteType,
                kMovieClipMethodTable, kMovieClipMethodCount)
RD_DISPLAY_TYPE(kShapeType, 0, "Shape", "flash.display", &kDisplayObjectType, kShapeMethods,
                uint16_t(sizeof kShapeMethods / sizeof kShapeMethods[0]))
RD_DISPLAY_TYPE(kMorphShapeType, NativeTypeDesc::kFlagFinal, "MorphShape", "flash.display",
                &kDisplayObjectType, nullptr, 0)
RD_DISPLAY_TYPE(kAVM1MovieType, 0, "AVM1Movie", "flash.display", &kDisplayObjectType, nullptr, 0)
const NativeTypeDesc kStageType = {NativeTypeDesc::kFlagPresent,
                                   kPlainSize,
                                   kStageClassMethodCount,
                                   0,
                                   kStageMethodCount,
                                   0,
                                   0,
                                   "Stage",
                                   "flash.display",
                                   &kContainerType,
                                   kToplevelNoInterfaces};
// Its parent is EventDispatcher and not DisplayObject: a LoaderInfo dispatches events but has no
// place in the display tree.
const NativeTypeDesc kLoaderInfoType = {NativeTypeDesc::kFlagPresent,
                                        kPlainSize,
                                        kLoaderInfoClassMethodCount,
                                        0,
                                        kLoaderInfoMethodCount,
                                        0,
                                        0,
                                        "LoaderInfo",
                                        "flash.display",
                                        &kEventDispatcherType,
                                        kToplevelNoInterfaces};
// The one type here outside the flash.display and flash.events packages. It sits directly under
// InteractiveObject, in line with its type code of 25, and so is no container.
RD_DISPLAY_TYPE(kTextFieldType, 0, "TextField", "flash.text", &kInteractiveObjectType, kTextFieldMethodTable,
                kTextFieldMethodCount)

#undef RD_DISPLAY_TYPE

} // namespace

// Ties a type to MakeDisplayClass and leaves the class-level method table null. Stage and
// LoaderInfo have such a table, so their descriptors are spelled out below.
#define RD_DISPLAY_CLASS(type, methods)                                                                      \
    { &type, MakeDisplayClass, nullptr, nullptr, methods, nullptr }
// Descriptors are identified by address: RunConstructor compares GetClassDesc() with these objects
// to tell the classes apart. There must be one object per class, and a copy would not match.
const NativeClassDesc kDisplayObjectClassDesc =
    RD_DISPLAY_CLASS(kDisplayObjectType, kDisplayObjectMethodTable);
const NativeClassDesc kInteractiveObjectClassDesc =
    RD_DISPLAY_CLASS(kInteractiveObjectType, kInteractiveObjectMethodTable);
const NativeClassDesc kDisplayObjectContainerClassDesc =
    RD_DISPLAY_CLASS(kContainerType, kContainerMethodTable);
const NativeClassDesc kSpriteClassDesc = RD_DISPLAY_CLASS(kSpriteType, kSpriteMethodTable);
const NativeClassDesc kMovieClipClassDesc = RD_DISPLAY_CLASS(kMovieClipType, kMovieClipMethodTable);
const NativeClassDesc kShapeClassDesc = RD_DISPLAY_CLASS(kShapeType, kShapeMethods);
const NativeClassDesc kMorphShapeClassDesc = RD_DISPLAY_CLASS(kMorphShapeType, nullptr);
const NativeClassDesc kAVM1MovieClassDesc = RD_DISPLAY_CLASS(kAVM1MovieType, nullptr);
const NativeClassDesc kStageClassDesc = {
    &kStageType, MakeDisplayClass, kStageClassMethodTable, nullptr, kStageMethodTable, nullptr};
const NativeClassDesc kLoaderInfoClassDesc = {
    &kLoaderInfoType, MakeLoaderInfoClass, kLoaderInfoClassMethodTable, nullptr, kLoaderInfoMethodTable, nullptr};
const NativeClassDesc kTextFieldClassDesc = RD_DISPLAY_CLASS(kTextFieldType, kTextFieldMethodTable);
#undef RD_DISPLAY_CLASS

// The node is the glue tied to this script object, looked up at each call, so no second pointer
// has to be kept in step. The const_cast is needed because the lookup takes a non-const object.
EventDisplayNode* DisplayObjectInstance::GetDisplayNode() const {
    return AS3DisplayObj::FromScriptObject(const_cast<DisplayObjectInstance*>(this));
}

bool DisplayObjectInstanceTraits::MakeInstance(AS3Value& out) {
    // The size is raised before AllocInstance because the placement new below needs a block at
    // least as large as the native object. A larger size already set is kept.
    if (GetInstanceSize() < sizeof(DisplayObjectInstance))
        SetInstanceSize(sizeof(DisplayObjectInstance));
    void* block = AllocInstance();
    if (!block)
        return false;
    out.SetObjectNoAddRef(::new (block) DisplayObjectInstance(this));
    return true;
}

// The traits passed as layout belong to the subclass, while the native part of the object stays a
// DisplayObjectInstance.
bool DisplayObjectInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    return MakeNativeSubclassInstance<DisplayObjectInstance>(layout, out);
}

// Runs the EventDispatcher constructor and then, for the classes a script can create directly,
// supplies the player object. The parent display class's RunConstructor is not called: a Sprite
// goes straight to EventDispatcher and so never meets the container's error.
void DisplayObjectInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    const NativeClassDesc* desc = GetClassDesc();
    // These two classes cannot be constructed themselves. The error text carries the traits name
    // with a dollar sign, for example InteractiveObject$. Other classes carry another descriptor
    // and pass this test.
    if (desc == &kInteractiveObjectClassDesc || desc == &kDisplayObjectContainerClassDesc) {
        GetVM().ThrowError(ErrorClass::kArgumentError, 2012, {object->GetTraitsName().ConcatCString("$")});
        return;
    }
    EventDispatcherInstanceTraits::RunConstructor(object, argc, argv);
    // If the base constructor raised an error, no player object is made for the failed instance.
    if (GetVM().IsExceptionPending())
        return;
    // A sprite, shape, bitmap or text field made by script (not by a timeline, whose glue made the
    // object) gets its player object here.
    if (desc == &kSpriteClassDesc || desc == &kMovieClipClassDesc || desc == &kTextFieldClassDesc ||
        desc == &kShapeClassDesc || desc == &kBitmapClassDesc) {
        // The cast to MovieRootServices rests on the version test, so the root is used only when
        // its GetAVMVersion is 2. Without a movie or such a root the object is still constructed,
        // but gets no player object here.
        RIr::MovieImpl* movie = GetVM().GetScriptMovie();
        auto* root = movie && movie->GetScriptRoot() && movie->GetScriptRoot()->GetAVMVersion() == 2
                         ? static_cast<MovieRootServices*>(movie->GetScriptRoot())
                         : nullptr;
        auto* display = DisplayObjectInstance::FromObject(object);
        // An object that already has a player object, such as one placed by a timeline, must not
        // be given a second one.
        if (root && display && !display->GetDisplayObject()) {
            // Sprite and MovieClip share the last branch, where the flag tells the root which of
            // the two it is making.
            if (desc == &kTextFieldClassDesc)
                root->MakeScriptTextField(object);
            else if (desc == &kShapeClassDesc)
                root->MakeScriptShape(object);
            else if (desc == &kBitmapClassDesc)
                root->MakeScriptBitmap(object);
            else
                root->MakeScriptSprite(object, desc == &kMovieClipClassDesc);
        }
        // The first frame's children exist, and named ones are bound, before the subclass
        // constructor goes on past super().
        if (desc == &kSpriteClassDesc || desc == &kMovieClipClassDesc)
            if (auto* sprite = display ? dynamic_cast<AS3Sprite*>(display->GetDisplayObject()) : nullptr)
                sprite->FinishConstruction();
    }
}

// Reports to the collector what this object holds, starting with the base class. A new member that
// holds a collected object must be visited here too, or the collector will not learn of that
// reference.
void DisplayObjectInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    EventDispatcher::VisitChildren(collector, visitor);
    loaderInfo_.Visit(collector, visitor);
    contextMenu_.Visit(collector, visitor);
    graphics_.Visit(collector, visitor);
    VisitChildScriptObjects(collector, visitor);
}

// The nearest LoaderInfo wins: the object's own, then that of each ancestor in turn. If only the
// grandparent has one, the loop passes the parent and returns on its second round. Null means that
// none was found up to the root.
AS3Object* DisplayObjectInstance::FindLoaderInfo() const {
    if (AS3Object* own = GetOwnLoaderInfo())
        return own;
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(const_cast<DisplayObjectInstance*>(this));
    for (AS3DisplayObj* up = glue ? glue->GetParentGlue() : nullptr; up; up = up->GetParentGlue()) {
        auto* object = DisplayObjectInstance::FromObject(up->GetScriptObject());
        // An ancestor may have glue but no script object; it is stepped over and the climb goes
        // on.
        if (object && object->GetOwnLoaderInfo())
            return object->GetOwnLoaderInfo();
    }
    return nullptr;
}

// Child script objects are reached through the player's child list and not through a member of
// this class, so VisitChildren needs this extra step to report them.
void DisplayObjectInstance::VisitChildScriptObjects(GCCollector* collector, GCVisitor visitor) {
    // The children are reported only during a collecting pass. Other visits see just the members
    // listed in VisitChildren.
    if (!collector || !(collector->GetFlags() & GCCollector::kFlagCollecting))
        return;
    RIr::DisplayObjectBase* d = GetDisplayObject();
    if (!d || !d->IsContainer())
        return;
    auto* container = static_cast<RIr::DisplayObjContainer*>(d);
    // Children without glue have nothing held for scripts and are skipped.
    for (size_t i = 0; i < container->GetChildCount(); ++i)
        if (AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(container->GetChildAt(i)))
            glue->VisitHeld(collector, visitor);
}

DisplayObjectInstance::~DisplayObjectInstance() {
    // The glue lets go of this object first: releasing the player object may destroy the glue,
    // which must not reach back into an object being destroyed.
    if (AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(this)) {
        // The glue is told first and the link back to it is cleared afterwards, because finding
        // the glue depends on that link.
        glue->OnScriptObjectDestroyed(nullptr, this);
        SetHostUserData(nullptr, nullptr);
    }
    // The player object is handed to the release holder with the VM's collector, so that its final
    // release need not happen inside this destructor. Objects that were never bound skip this.
    if (displayObject_)
        DisplayObjectReleaseHolder::ReleaseLater(GetVM().GetCollector(), displayObject_);
}

// A bound player object takes precedence over the one the glue knows. RunConstructor relies on the
// null answer, given when there is neither, to decide whether one must be made.
RIr::DisplayObjectBase* DisplayObjectInstance::GetDisplayObject() const {
    if (displayObject_)
        return displayObject_.Get();
    AS3DisplayObj* glue = AS3DisplayObj::FromScriptObject(const_cast<DisplayObjectInstance*>(this));
    return glue ? glue->GetDisplayObject() : nullptr;
}

// After this the object answers GetDisplayObject itself without asking the glue, and its
// destructor takes care of the release. Binding null returns it to the glue's answer.
void DisplayObjectInstance::BindDisplayObject(RIr::DisplayObjectBase* object) {
    displayObject_ = object;
}

bool LoaderInfoInstanceTraits::MakeInstance(AS3Value& out) {
    // As for display objects, the block must be large enough for the native type before the
    // placement new, and here that type is LoaderInfoInstance.
    if (GetInstanceSize() < sizeof(LoaderInfoInstance))
        SetInstanceSize(sizeof(LoaderInfoInstance));
    void* block = AllocInstance();
    if (!block)
        return false;
    out.SetObjectNoAddRef(::new (block) LoaderInfoInstance(this));
    return true;
}

bool LoaderInfoInstanceTraits::MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) {
    return MakeNativeSubclassInstance<LoaderInfoInstance>(layout, out);
}

// Creates a LoaderInfo and makes it the display object's own, which FindLoaderInfo then returns
// for that object and for descendants with none nearer. The class is looked up in the system
// domain, so LoadDisplayClasses must have run before; otherwise this returns false.
bool AttachLoaderInfo(VM& vm, AS3Object* displayObject) {
    DisplayObjectInstance* target = DisplayObjectInstance::FromObject(displayObject);
    ClassTraits* ct = vm.FindParentClassTraits(&kLoaderInfoType, vm.GetSystemDomain());
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    AS3Value made;
    // The tests run from left to right, so no instance is made when the target or the traits are
    // missing.
    if (!target || !it || !it->MakeInstance(made) || !made.IsObject())
        return false;
    it->RunConstructor(static_cast<AS3Object*>(made.AsObject()), 0, nullptr);
    // A constructor error is cleared here and reported only through the false result, so it does
    // not stay pending in the machine. The target keeps the LoaderInfo it had.
    if (vm.IsExceptionPending()) {
        vm.ClearException();
        return false;
    }
    target->SetOwnLoaderInfo(static_cast<AS3Object*>(made.AsObject()));
    return true;
}

bool LoadDisplayClasses(VM& vm) {
    // The event classes come first because DisplayObject and LoaderInfo have EventDispatcher as
    // their parent, and that parent is found by name.
    if (!LoadEventClasses(vm))
        return false;
    // Parents stand before their children, as in DisplayObject, InteractiveObject,
    // DisplayObjectContainer, Sprite, MovieClip. A class added here belongs after its parent.
    const NativeClassDesc* const order[] = {
        &kDisplayObjectClassDesc, &kInteractiveObjectClassDesc, &kDisplayObjectContainerClassDesc,
        &kSpriteClassDesc,        &kMovieClipClassDesc,         &kShapeClassDesc,
        &kStageClassDesc,         &kLoaderInfoClassDesc,        &kTextFieldClassDesc,
        &kSceneClassDesc,         &kFrameLabelClassDesc,        &kGraphicsClassDesc,
    };
    for (const NativeClassDesc* desc : order) {
        // A class the machine already has is kept.
        if (vm.FindParentClassTraits(desc->type, vm.GetSystemDomain()))
            continue;
        GCPtr<ClassTraits> traits;
        // Adopt takes over the reference that LoadNativeClass returns; the local pointer lets it
        // go at the end of each round.
        traits.Adopt(vm.LoadNativeClass(*desc));
        // A failure stops the loop but leaves the classes loaded so far in place. A later call
        // skips those through the lookup above and goes on with the rest.
        if (!traits || vm.IsExceptionPending())
            return false;
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
