// flash.display.SimpleButton: its class record, the player button a script-made one gets, its
// state objects and flags.
#include "as3/classes/display/SimpleButton.h"

#include "as3/classes/MovieRootServices.h"
#include "as3/classes/display/Bitmap.h"
#include "as3/classes/display/glue/AS3Button.h"
#include "as3/classes/display/glue/DisplayContainerOps.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"
#include "rir/display/DisplayNesting.h"
#include "rir/display/InteractiveObject.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS3 {

// Keeps two views of a button in step: the script objects assigned as its states, held in states_,
// and the display objects the player button shows for them. SetState is the one place that changes
// either, reached from the constructor and from the state setters, while the state getters read
// states_ alone. The enabled, trackAsMenu and useHandCursor members keep nothing here and work on
// the player button's interactive flags. Construction runs the base constructor, then makes a
// player button if there is none, then assigns the states. VisitChildren shows the collector each
// state object, since these references are known only to this class.
void SimpleButtonInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    DisplayObjectInstance::VisitChildren(collector, visitor);
    for (GCPtr<>& state : states_)
        state.Visit(collector, visitor);
}

// Checks come first, then the object leaves its old place, then the player button and states_ are
// updated, so a refusal changes nothing. A state outside 0 to 3 is ignored and also returns 0.
int32_t SimpleButtonInstance::SetState(int32_t state, AS3Object* object) {
    if (state < 0 || state >= kStateCount)
        return 0;
    auto* button = dynamic_cast<AS3Button*>(GetDisplayObject());
    auto* display = DisplayObjectInstance::FromObject(object);
    // The counted pointer keeps the display object alive while its old parent lets go of it below.
    Ptr<RIr::DisplayObjectBase> shown(display ? display->GetDisplayObject() : nullptr);
    // The button itself or one of its ancestors would make the display tree a loop the walks
    // never leave.
    if (button && shown && (shown.Get() == button || RIr::DisplayNesting::IsAncestor(shown.Get(), button))) {
        Log::LogError(nullptr, "SimpleButton state refused: it would hold the button\n");
        return shown.Get() == button ? kErrorAddSelf : kErrorAddAncestor;
    }
    if (button && shown) {
        // An object has one place: a state taken from a display list leaves that list.
        RIr::DisplayObjectBase* parent = shown->GetParent();
        // A container drops the object from its child list, while another button holds it as a
        // state and needs DetachStateObject. When the parent is this same button neither branch
        // detaches it.
        if (parent && parent->IsContainer())
            DisplayContainerOps::RemoveChildInternal(static_cast<RIr::DisplayObjContainer*>(parent),
                                                     shown.Get());
        else if (parent && parent != button)
            if (auto* other = dynamic_cast<RIr::Button*>(parent))
                other->DetachStateObject(shown.Get());
    }
    // Without a player button only states_ changes. A null object, or one with no display object,
    // hands null to the player button.
    if (button)
        button->SetStateObject(state, shown.Get());
    // The script object is kept even when it has no display object yet, so the getter still
    // returns what was assigned.
    states_[state] = display ? object : nullptr;
    return 0;
}

// The loop index doubles as the State value, so the enum's order must match the argument order.
// For arguments (a, 5, c), a becomes up, 5 is skipped and leaves over as it was, and c becomes
// down. Arguments past the fourth are ignored, and an error id from SetState is dropped here, not
// thrown.
void SimpleButtonInstance::Construct(uint32_t argc, AS3Value* argv) {
    // Arguments in order up, over, down, hit test.
    for (uint32_t i = 0; i < argc && i < uint32_t(kStateCount); ++i)
        if (IsOfClassName(argv[i], "flash.display.DisplayObject"))
            SetState(int32_t(i), static_cast<AS3Object*>(argv[i].AsObject()));
}

namespace {

SimpleButtonInstance* ButtonSelf(const AS3Value& self) {
    return SimpleButtonInstance::FromValue(self);
}

// Shared by the flag getters and setters. Null covers a wrong receiver, a button with no player
// object and an object that is not interactive; the IsInteractive test is what makes the cast
// valid.
RIr::InteractiveObject* PlayerButton(const AS3Value& self) {
    SimpleButtonInstance* b = ButtonSelf(self);
    RIr::DisplayObjectBase* d = b ? b->GetDisplayObject() : nullptr;
    return d && d->IsInteractive() ? static_cast<RIr::InteractiveObject*>(d) : nullptr;
}

// The state is a template argument taken from the enum, so one body serves four properties and
// GetState gets an index within the array.
template <int32_t State>
void GetButtonState(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    SimpleButtonInstance* b = ButtonSelf(self);
    if (b && b->GetState(State))
        result.SetObject(b->GetState(State));
    else
        result.SetNull();
}

template <int32_t State>
void SetButtonState(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    SimpleButtonInstance* b = ButtonSelf(self);
    if (!b)
        return;
    // Null and undefined pass as a request to clear the state. Anything else that is not a
    // DisplayObject throws before SetState runs, so the old state stays.
    if (!argv[0].IsNullOrUndefined() && !IsOfClassName(argv[0], "flash.display.DisplayObject")) {
        vm.ThrowError(ErrorClass::kTypeError, 1034);
        return;
    }
    const int32_t error =
        b->SetState(State, argv[0].IsObject() ? static_cast<AS3Object*>(argv[0].AsObject()) : nullptr);
    // A nonzero result is itself the script error number: 2024 for the button as its own state,
    // 2150 for one of its ancestors.
    if (error)
        vm.ThrowError(ErrorClass::kArgumentError, error);
}

void GetEnabled(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::InteractiveObject* b = PlayerButton(self);
    // With no player button the answer is true, unlike the other two flags, which then read false.
    result.SetBool(b ? b->HasInteractiveFlag(RIr::InteractiveObject::kEnabled) : true);
}

void SetEnabled(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (RIr::InteractiveObject* b = PlayerButton(self)) {
        // The first argument of SetInteractiveFlags names the bits to turn on and the second those
        // to turn off, so clearing passes 0 first.
        if (argv[0].ToBoolean())
            b->SetInteractiveFlags(RIr::InteractiveObject::kEnabled);
        else
            b->SetInteractiveFlags(0, RIr::InteractiveObject::kEnabled);
    }
}

void GetTrackAsMenu(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::InteractiveObject* b = PlayerButton(self);
    result.SetBool(b && b->HasInteractiveFlag(RIr::InteractiveObject::kTrackAsMenu));
}

void SetTrackAsMenu(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (RIr::InteractiveObject* b = PlayerButton(self)) {
        if (argv[0].ToBoolean())
            b->SetInteractiveFlags(RIr::InteractiveObject::kTrackAsMenu);
        else
            b->SetInteractiveFlags(0, RIr::InteractiveObject::kTrackAsMenu);
    }
}

void GetButtonUseHandCursor(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::InteractiveObject* b = PlayerButton(self);
    // Both bits must be on: the value bit counts only together with the bit that marks it as set.
    result.SetBool(b && b->HasInteractiveFlag(RIr::InteractiveObject::kHandCursorValue) &&
                   b->HasInteractiveFlag(RIr::InteractiveObject::kHandCursorSet));
}

void SetButtonUseHandCursor(VM&, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    if (RIr::InteractiveObject* b = PlayerButton(self)) {
        // Assigning false still turns kHandCursorSet on, which keeps an explicit false apart from
        // a value that was never assigned.
        if (argv[0].ToBoolean())
            b->SetInteractiveFlags(RIr::InteractiveObject::kHandCursorValue |
                                   RIr::InteractiveObject::kHandCursorSet);
        else
            b->SetInteractiveFlags(RIr::InteractiveObject::kHandCursorSet,
                                   RIr::InteractiveObject::kHandCursorValue);
    }
}

void GetSoundTransform(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method SimpleButton::soundTransformGet() is not implemented\n");
    result.SetNull();
}

void SetSoundTransform(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    Log::LogMessageById(&kLogTypeScriptWarning,
                        "The method SimpleButton::soundTransformSet() is not implemented\n");
}

constexpr uint32_t kButtonGet = PackMethod(NativeMethodDesc::kGetter, 0, 0);
// Exactly one argument is required, which is why the setters read argv[0] without looking at the
// count.
constexpr uint32_t kButtonSet = PackMethod(NativeMethodDesc::kSetter, 1, 1);

// A property takes two rows under one name, getter and setter. The template argument, not the
// row's position, ties a name to its slot in states_.
const NativeMethodDesc kSimpleButtonMethods[] = {
    {GetButtonState<SimpleButtonInstance::kDown>, nullptr, "downState", nullptr, kButtonGet, nullptr},
    {SetButtonState<SimpleButtonInstance::kDown>, nullptr, "downState", nullptr, kButtonSet, nullptr},
    {GetEnabled, nullptr, "enabled", nullptr, kButtonGet, nullptr},
    {SetEnabled, nullptr, "enabled", nullptr, kButtonSet, nullptr},
    {GetButtonState<SimpleButtonInstance::kHitTest>, nullptr, "hitTestState", nullptr, kButtonGet, nullptr},
    {SetButtonState<SimpleButtonInstance::kHitTest>, nullptr, "hitTestState", nullptr, kButtonSet, nullptr},
    {GetButtonState<SimpleButtonInstance::kOver>, nullptr, "overState", nullptr, kButtonGet, nullptr},
    {SetButtonState<SimpleButtonInstance::kOver>, nullptr, "overState", nullptr, kButtonSet, nullptr},
    {GetSoundTransform, nullptr, "soundTransform", nullptr, kButtonGet, nullptr},
    {SetSoundTransform, nullptr, "soundTransform", nullptr, kButtonSet, nullptr},
    {GetTrackAsMenu, nullptr, "trackAsMenu", nullptr, kButtonGet, nullptr},
    {SetTrackAsMenu, nullptr, "trackAsMenu", nullptr, kButtonSet, nullptr},
    {GetButtonState<SimpleButtonInstance::kUp>, nullptr, "upState", nullptr, kButtonGet, nullptr},
    {SetButtonState<SimpleButtonInstance::kUp>, nullptr, "upState", nullptr, kButtonSet, nullptr},
    {GetButtonUseHandCursor, nullptr, "useHandCursor", nullptr, kButtonGet, nullptr},
    {SetButtonUseHandCursor, nullptr, "useHandCursor", nullptr, kButtonSet, nullptr},
};

class SimpleButtonTraits : public DisplayObjectInstanceTraits {
public:
    SimpleButtonTraits(VM& vm, const NativeClassDesc& desc) : DisplayObjectInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The size is raised before allocation because the placement new below writes a whole
        // SimpleButtonInstance into the block.
        if (GetInstanceSize() < sizeof(SimpleButtonInstance))
            SetInstanceSize(uint32_t(sizeof(SimpleButtonInstance)));
        void* block = AllocInstance();
        if (!block)
            return false;
        out.SetObjectNoAddRef(::new (block) SimpleButtonInstance(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<SimpleButtonInstance>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        // The base constructor gets no arguments, as the ones given are states meant for
        // Construct. If it throws, no player button is made and no state is assigned.
        DisplayObjectInstanceTraits::RunConstructor(object, 0, nullptr);
        if (GetVM().IsExceptionPending())
            return;
        auto* b = dynamic_cast<SimpleButtonInstance*>(object);
        if (!b)
            return;
        // A timeline button has its player object already; one made by script gets it here.
        if (!b->GetDisplayObject()) {
            RIr::MovieImpl* movie = GetVM().GetScriptMovie();
            RIr::MovieRoot* root = movie ? movie->GetScriptRoot() : nullptr;
            // The version test guards the cast: the root is treated as MovieRootServices only when
            // it runs AVM version 2. Otherwise the button stays without a player object and its
            // states live in states_ alone.
            if (root && root->GetAVMVersion() == 2)
                static_cast<MovieRootServices*>(root)->MakeScriptButton(object);
        }
        // This has to follow MakeScriptButton: SetState passes states on only to a player button
        // that exists, so run earlier it would fill states_ and leave the new button with nothing
        // to show.
        b->Construct(argc, argv);
    }
};

// Traits type code of SimpleButton among the display classes.
constexpr uint32_t kSimpleButtonTypeCode = 30;

// The type code goes through MakeNativeClassOf along with the traits class, so instances of this
// class are made by SimpleButtonTraits.
ClassTraits* MakeSimpleButtonClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, SimpleButtonTraits>(vm, desc, kSimpleButtonTypeCode);
}

// The parent is found by name: the display classes' InteractiveObject.
const NativeTypeDesc kSimpleButtonParentType = {NativeTypeDesc::kFlagPresent,
                                                uint16_t(sizeof(DisplayObjectInstance)),
                                                0,
                                                0,
                                                0,
                                                0,
                                                0,
                                                "InteractiveObject",
                                                "flash.display",
                                                nullptr,
                                                kToplevelNoInterfaces};

// The instance size recorded here is that of the C++ class, so a field added to
// SimpleButtonInstance is taken into account by itself.
const NativeTypeDesc kSimpleButtonType = {
    NativeTypeDesc::kFlagPresent,
    uint16_t(sizeof(SimpleButtonInstance)),
    0,
    0,
    uint16_t(sizeof kSimpleButtonMethods / sizeof kSimpleButtonMethods[0]),
    0,
    0,
    "SimpleButton",
    "flash.display",
    &kSimpleButtonParentType,
    kToplevelNoInterfaces};

} // namespace

// Joins the type, the function that makes the class and the method table; the table must stay the
// one whose rows kSimpleButtonType counts.
const NativeClassDesc kSimpleButtonClassDesc = {
    &kSimpleButtonType, MakeSimpleButtonClass, nullptr, nullptr, kSimpleButtonMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
