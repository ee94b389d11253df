// ContextMenu hands out fresh item objects on every read so that script which reads and then
// changes them keeps working; everything else here keeps plain slots or warns.
#include "as3/classes/system/ContextMenuClasses.h"

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

void CMWarn(const char* text) {
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", text);
}

// A script that runs menu.builtInItems.zoom = false changes an object that the menu does not hold,
// so the next read gives a new one with zoom true again.
void CMBuiltInItemsGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    CMWarn("The method instance::ContextMenu::builtInItemsGet() is not implemented\n");
    GCPtr<AS3Object> items;
    // If construction fails, result keeps whatever the caller put in it. SetObject is used, not
    // the NoAddRef form, because items gives up its own reference on return.
    if (vm.ConstructByClassName(items, "flash.ui.ContextMenuBuiltInItems", 0, nullptr))
        result.SetObject(items.Get());
}
// The assigned object is dropped after the warning, so a later read still builds a default one.
void CMBuiltInItemsSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    CMWarn("The method instance::ContextMenu::builtInItemsSet() is not implemented\n");
}
// The array goes straight into result and is not stored on the menu. Pushing an item onto it
// works, but the next read returns another array without that item.
void CMCustomItemsGet(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    NewArray(vm, result);
    CMWarn("The method instance::ContextMenu::customItemsGet() is not implemented\n");
}
// The assigned array is not looked at, so its items have no effect on what customItems returns
// later.
void CMCustomItemsSet(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    CMWarn("The method instance::ContextMenu::customItemsSet() is not implemented\n");
}
// Changes no state: builtInItems read after this call still has its flags at true.
void CMHideBuiltInItems(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    CMWarn("The method instance::ContextMenu::hideBuiltInItems() is not implemented\n");
}

// A readable and writable property takes two entries with the same name, told apart by the kind
// packed into the fifth field. The two numbers beside the kind are the lowest and highest argument
// counts, so a getter has 0, 0 and a setter 1, 1.
const NativeMethodDesc kContextMenuMethods[] = {
    {CMBuiltInItemsGet, nullptr, "builtInItems", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {CMBuiltInItemsSet, nullptr, "builtInItems", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1),
     nullptr},
    {CMCustomItemsGet, nullptr, "customItems", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {CMCustomItemsSet, nullptr, "customItems", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1), nullptr},
    {CMHideBuiltInItems, nullptr, "hideBuiltInItems", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
     nullptr},
};
// With kEventDispatcher and no parent given, the record picks EventDispatcher as the parent.
// Instances of this kind have no DeclaredInstance cells, so the slot fields must stay null and 0;
// state has to be exposed through methods instead.
const DeclaredClassDecl kContextMenuDecl = {
    "ContextMenu", "flash.ui", NativeTypeDesc::kFlagFinal, DeclaredKind::kEventDispatcher,   nullptr, 0,
    nullptr,       0,          kContextMenuMethods,        RD_COUNT_OF(kContextMenuMethods), nullptr, 0};

// These are accessor stubs and not slots because the class is an event dispatcher and has no cells
// to hold values. The getter and setter of a property share no storage, so a caption that script
// assigns is not what it reads back.
const NativeMethodDesc kContextMenuItemMethods[] = {
    RD_DECLARED_STUB("caption", kGetter, 0, 0),         RD_DECLARED_STUB("caption", kSetter, 1, 1),
    RD_DECLARED_STUB("separatorBefore", kGetter, 0, 0), RD_DECLARED_STUB("separatorBefore", kSetter, 1, 1),
    RD_DECLARED_STUB("visible", kGetter, 0, 0),         RD_DECLARED_STUB("visible", kSetter, 1, 1),
    RD_DECLARED_STUB("clone", kMethod, 0, 0),
};
// RD_COUNT_OF takes the count from the table, so a method added above is picked up without a
// change here.
const DeclaredClassDecl kContextMenuItemDecl = {"ContextMenuItem",
                                                "flash.ui",
                                                NativeTypeDesc::kFlagFinal,
                                                DeclaredKind::kEventDispatcher,
                                                nullptr,
                                                0,
                                                nullptr,
                                                0,
                                                kContextMenuItemMethods,
                                                RD_COUNT_OF(kContextMenuItemMethods),
                                                nullptr,
                                                0};

// Position in this table decides the cell: forwardAndBack is cell 0 and zoom is cell 7, which lies
// 56 bytes past the start of the cells. The eight entries fit within the twelve cells an instance
// has. The last field is readOnly, so script may write each flag.
const DeclaredSlot kBuiltInItemsSlots[] = {
    {"forwardAndBack", kBindBoolean, SlotDefault::kTrue, false},
    {"loop", kBindBoolean, SlotDefault::kTrue, false},
    {"play", kBindBoolean, SlotDefault::kTrue, false},
    {"print", kBindBoolean, SlotDefault::kTrue, false},
    {"quality", kBindBoolean, SlotDefault::kTrue, false},
    {"rewind", kBindBoolean, SlotDefault::kTrue, false},
    {"save", kBindBoolean, SlotDefault::kTrue, false},
    {"zoom", kBindBoolean, SlotDefault::kTrue, false},
};
// CMBuiltInItemsGet constructs this class by its full name, so the package and name here must go
// on matching the string used there.
const DeclaredClassDecl kBuiltInItemsDecl = {"ContextMenuBuiltInItems",
                                             "flash.ui",
                                             NativeTypeDesc::kFlagFinal,
                                             DeclaredKind::kSlots,
                                             nullptr,
                                             0,
                                             nullptr,
                                             0,
                                             nullptr,
                                             0,
                                             kBuiltInItemsSlots,
                                             RD_COUNT_OF(kBuiltInItemsSlots)};

// For a boolean slot kZero means false, so a new object starts with selectAll as its one enabled
// flag.
const DeclaredSlot kClipboardItemsSlots[] = {
    {"clear", kBindBoolean, SlotDefault::kZero, false},
    {"copy", kBindBoolean, SlotDefault::kZero, false},
    {"cut", kBindBoolean, SlotDefault::kZero, false},
    {"paste", kBindBoolean, SlotDefault::kZero, false},
    {"selectAll", kBindBoolean, SlotDefault::kTrue, false},
};
// No parentDecl is given, so the five slots start at cell 0 and end at cell 4.
const DeclaredClassDecl kClipboardItemsDecl = {"ContextMenuClipboardItems",
                                               "flash.ui",
                                               NativeTypeDesc::kFlagFinal,
                                               DeclaredKind::kSlots,
                                               nullptr,
                                               0,
                                               nullptr,
                                               0,
                                               nullptr,
                                               0,
                                               kClipboardItemsSlots,
                                               RD_COUNT_OF(kClipboardItemsSlots)};

// Members whose warning is the shared stub's but whose answer is their declared type's default,
// as the reference player answers them.
enum class Typed { kNull, kFalse, kZero };
// Each pair of name and answer becomes a separate function with the plain native method signature,
// so it can sit in a method table without carrying any extra data. The arguments are ignored.
template <const char* kName, Typed kAnswer>
void TypedStub(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // The warning comes first and does not depend on the answer, so a typed member still shows up
    // in the log like the other unimplemented ones.
    LogNotImplemented(nullptr, kName);
    // The choice is made at compile time, leaving one assignment in each instance. kZero gives an
    // unsigned 0 and not a null, so script can use it as a number.
    if constexpr (kAnswer == Typed::kNull)
        result.SetNull();
    else if constexpr (kAnswer == Typed::kFalse)
        result.SetBool(false);
    else
        result.SetUInt(0);
}
// The name is used twice: RD_TYPED(active, kFalse, kGetter, 0, 0) binds TypedStub<k_active,
// Typed::kFalse> and registers it as "active". Every name given to this macro therefore needs a k_
// array of the same spelling.
#define RD_TYPED(name, answer, kind, lo, hi)                                                                 \
    {                                                                                                        \
        TypedStub<k_##name, Typed::answer>, nullptr, #name, nullptr,                                         \
            PackMethod(NativeMethodDesc::kind, lo, hi), nullptr                                              \
    }
// A string literal cannot be a template argument, so each name needs a named array with static
// storage. The text in the array is what gets logged, while the script-visible name comes from the
// macro argument; the two must be kept equal.
constexpr char k_active[] = "active";
constexpr char k_accLocation[] = "accLocation";
constexpr char k_get_accDefaultAction[] = "get_accDefaultAction";
constexpr char k_get_accFocus[] = "get_accFocus";
constexpr char k_get_accName[] = "get_accName";
constexpr char k_get_accSelection[] = "get_accSelection";
constexpr char k_get_accValue[] = "get_accValue";
constexpr char k_getChildIDArray[] = "getChildIDArray";
constexpr char k_isLabeledBy[] = "isLabeledBy";

// These go in as class methods, so script reads Accessibility.active on the class itself. The
// answer is a real false, which sends a script that tests it down its path for no accessibility.
const NativeMethodDesc kAccessibilityClassMethods[] = {
    RD_TYPED(active, kFalse, kGetter, 0, 0),
    RD_DECLARED_STUB("updateProperties", kMethod, 0, 0),
};
// The tables sit in the class method fields, and the instance fields are empty.
const DeclaredClassDecl kAccessibilityDecl = {"Accessibility",
                                              "flash.accessibility",
                                              NativeTypeDesc::kFlagFinal,
                                              DeclaredKind::kSlots,
                                              nullptr,
                                              0,
                                              kAccessibilityClassMethods,
                                              RD_COUNT_OF(kAccessibilityClassMethods),
                                              nullptr,
                                              0,
                                              nullptr,
                                              0};

// The strings start empty and not null, so script can take their length or append to them before
// assigning anything. The constructor takes a string reference for each of these three cells and
// the destructor releases it.
const DeclaredSlot kAccessibilityPropertiesSlots[] = {
    {"description", kBindString, SlotDefault::kEmptyString, false},
    {"name", kBindString, SlotDefault::kEmptyString, false},
    {"shortcut", kBindString, SlotDefault::kEmptyString, false},
    {"forceSimple", kBindBoolean, SlotDefault::kZero, false},
    {"noAutoLabeling", kBindBoolean, SlotDefault::kZero, false},
    {"silent", kBindBoolean, SlotDefault::kZero, false},
};
// The flags are 0, without kFlagFinal, so script may derive from this class; a derived object is
// then made through MakeSubclassInstance with the same six cells.
const DeclaredClassDecl kAccessibilityPropertiesDecl = {"AccessibilityProperties",
                                                        "flash.accessibility",
                                                        0,
                                                        DeclaredKind::kSlots,
                                                        nullptr,
                                                        0,
                                                        nullptr,
                                                        0,
                                                        nullptr,
                                                        0,
                                                        kAccessibilityPropertiesSlots,
                                                        RD_COUNT_OF(kAccessibilityPropertiesSlots)};

// Both slots read as 0 or false until script writes them.
const DeclaredSlot kAccessibilityImplementationSlots[] = {
    {"errno", kBindUInt, SlotDefault::kZero, false},
    {"stub", kBindBoolean, SlotDefault::kZero, false},
};
// Members with a typed answer return null, 0 or false to suit the type script expects; the others
// return whatever the shared stub leaves. The argument counts are exact here: accSelect takes two,
// and get_accFocus takes none.
const NativeMethodDesc kAccessibilityImplementationMethods[] = {
    RD_DECLARED_STUB("accDoDefaultAction", kMethod, 1, 1),
    RD_TYPED(accLocation, kNull, kMethod, 1, 1),
    RD_DECLARED_STUB("accSelect", kMethod, 2, 2),
    RD_TYPED(get_accDefaultAction, kNull, kMethod, 1, 1),
    RD_TYPED(get_accFocus, kZero, kMethod, 0, 0),
    RD_TYPED(get_accName, kNull, kMethod, 1, 1),
    RD_DECLARED_STUB("get_accRole", kMethod, 1, 1),
    RD_TYPED(get_accSelection, kNull, kMethod, 0, 0),
    RD_DECLARED_STUB("get_accState", kMethod, 1, 1),
    RD_TYPED(get_accValue, kNull, kMethod, 1, 1),
    RD_TYPED(getChildIDArray, kNull, kMethod, 0, 0),
    RD_TYPED(isLabeledBy, kFalse, kMethod, 1, 1),
};
// Uses methods and slots together, which kSlots allows because its instances carry the cells. It
// is not final, so script classes can extend it and override the stubs.
const DeclaredClassDecl kAccessibilityImplementationDecl = {"AccessibilityImplementation",
                                                            "flash.accessibility",
                                                            0,
                                                            DeclaredKind::kSlots,
                                                            nullptr,
                                                            0,
                                                            nullptr,
                                                            0,
                                                            kAccessibilityImplementationMethods,
                                                            RD_COUNT_OF(kAccessibilityImplementationMethods),
                                                            kAccessibilityImplementationSlots,
                                                            RD_COUNT_OF(kAccessibilityImplementationSlots)};

// An interface member is registered under the interface's own namespace, written as package,
// colon, name. That string must agree with the package and name in the declaration below.
const NativeMethodDesc kISearchableTextMethods[] = {
    RD_DECLARED_IFACE_STUB("flash.accessibility:ISearchableText", "searchText", kGetter, 0, 0),
};
// kFlagInterface marks the type as an interface. The kind is kSlots simply because that needs no
// factory and no special parent; there are no slots.
const DeclaredClassDecl kISearchableTextDecl = {"ISearchableText",
                                                "flash.accessibility",
                                                NativeTypeDesc::kFlagInterface,
                                                DeclaredKind::kSlots,
                                                nullptr,
                                                0,
                                                nullptr,
                                                0,
                                                kISearchableTextMethods,
                                                RD_COUNT_OF(kISearchableTextMethods),
                                                nullptr,
                                                0};

// Both getters repeat the same namespace string, since each table entry carries its own.
const NativeMethodDesc kISimpleTextSelectionMethods[] = {
    RD_DECLARED_IFACE_STUB("flash.accessibility:ISimpleTextSelection", "selectionActiveIndex", kGetter, 0, 0),
    RD_DECLARED_IFACE_STUB("flash.accessibility:ISimpleTextSelection", "selectionAnchorIndex", kGetter, 0, 0),
};
const DeclaredClassDecl kISimpleTextSelectionDecl = {"ISimpleTextSelection",
                                                     "flash.accessibility",
                                                     NativeTypeDesc::kFlagInterface,
                                                     DeclaredKind::kSlots,
                                                     nullptr,
                                                     0,
                                                     nullptr,
                                                     0,
                                                     kISimpleTextSelectionMethods,
                                                     RD_COUNT_OF(kISimpleTextSelectionMethods),
                                                     nullptr,
                                                     0};

} // namespace

// Each record is built during static initialization and keeps a pointer to its declaration, so the
// declarations must have static storage. None of them names another record as its parent, so the
// order of these lines does not matter. A class added here must also be added to
// RD_CONTEXT_MENU_CLASS_RECORDS in the header to be in that list.
const DeclaredClassRecord kContextMenuClass(kContextMenuDecl);
const DeclaredClassRecord kContextMenuItemClass(kContextMenuItemDecl);
const DeclaredClassRecord kContextMenuBuiltInItemsClass(kBuiltInItemsDecl);
const DeclaredClassRecord kContextMenuClipboardItemsClass(kClipboardItemsDecl);
const DeclaredClassRecord kAccessibilityClass(kAccessibilityDecl);
const DeclaredClassRecord kAccessibilityPropertiesClass(kAccessibilityPropertiesDecl);
const DeclaredClassRecord kAccessibilityImplementationClass(kAccessibilityImplementationDecl);
const DeclaredClassRecord kISearchableTextClass(kISearchableTextDecl);
const DeclaredClassRecord kISimpleTextSelectionClass(kISimpleTextSelectionDecl);

} // namespace AS3
} // namespace Rediduduv
