// The tables of the desktop-profile classes. Subclasses of EventDispatcher keep working listener
// members, except NativeApplication, which declares its own three as stubs.
#include "as3/classes/desktop/DesktopProfileClasses.h"

#include "as3/vm/machine/VM.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Describes desktop script classes as constant data, with no behaviour of its own. Arrays of
// constants, slots or member stubs feed a DeclaredClassDecl in the anonymous namespace, and at the
// end of the file one exported DeclaredClassRecord is constructed from each decl. Short macros
// write the rows and most decls, and are undefined once the tables end. A subclass points at the
// type member of its parent's record, while a null parent leaves the base to the declared kind.
#define RD_GET(name) RD_DECLARED_STUB(name, kGetter, 0, 0)
// The setter bounds are 1 and 1 because a property write passes exactly one value. A property
// listed with this macro alone gets no getter row in its table.
#define RD_SET(name) RD_DECLARED_STUB(name, kSetter, 1, 1)
// Expands to two table rows, a getter and a setter with the same name, so a table can hold more
// entries than it has lines. RD_COUNT_OF sees the expanded array, which keeps the counts right.
#define RD_GS(name) RD_GET(name), RD_SET(name)
// The bounds lo and hi are the fewest and the most arguments, so optional parameters show as a gap
// between them. For example, 2, 5 means two required arguments and up to three optional ones.
#define RD_CALL(name, lo, hi) RD_DECLARED_STUB(name, kMethod, lo, hi)

// A class of class constants only, based on Object.
#define RD_CONSTANTS(decl, name, package, flags, constants)                                                  \
    const DeclaredClassDecl decl = {                                                                         \
        name, package, flags, DeclaredKind::kSlots, constants, RD_COUNT_OF(constants), nullptr, 0, nullptr,  \
        0,    nullptr, 0}
// A class with instance members (and class members when cmethods is not null); a null parent is
// Object for kSlots and EventDispatcher for kEventDispatcher.
#define RD_MEMBERS(decl, name, package, flags, kind, cmethods, ncm, methods, parentType)                     \
    const DeclaredClassDecl decl = {name,    package,  flags,     kind,    nullptr,                          \
                                    0,       cmethods, ncm,       methods, RD_COUNT_OF(methods),             \
                                    nullptr, 0,        parentType}

// Passed in the flags argument for final classes. A plain 0 in that position leaves the class open
// to subclassing by script.
constexpr uint32_t kDpFinal = NativeTypeDesc::kFlagFinal;
// Also passed for classes with an explicit parent, as the icon classes below do, since their chain
// still ends in EventDispatcher.
constexpr DeclaredKind kDpDispatcher = DeclaredKind::kEventDispatcher;
constexpr DeclaredKind kDpPlain = DeclaredKind::kSlots;

// flash.security ------------------------------------------------------------------------------------

const ClassConstant kDpSignatureStatusConstants[] = {
    StringConstant("INVALID", "invalid"),
    StringConstant("UNKNOWN", ""),
    StringConstant("VALID", "valid"),
};
// The macro takes the size from the array itself, so its last argument must be the array and not a
// pointer to it. Adding a constant then needs only a new row. The parent field is left out of the
// initializer and so stays null.
RD_CONSTANTS(kDpSignatureStatusDecl, "SignatureStatus", "flash.security", kDpFinal,
             kDpSignatureStatusConstants);

const ClassConstant kDpSignerTrustConstants[] = {
    StringConstant("CODE_SIGNING", "codeSigning"),
    StringConstant("PLAYLIST_SIGNING", "playlistSigning"),
    StringConstant("SIGNING", "signing"),
};
RD_CONSTANTS(kDpSignerTrustDecl, "SignerTrustSettings", "flash.security", kDpFinal, kDpSignerTrustConstants);

// Script sees both halves of a row: the first string is the property name and the second the value
// it reads. They differ in form, as VALID_OR_UNKNOWN_IDENTITY reads "validOrUnknownIdentity", so a
// value cannot be derived by lower-casing the name.
const ClassConstant kDpReferencesConstants[] = {
    StringConstant("NEVER", "never"),
    StringConstant("VALID_IDENTITY", "validIdentity"),
    StringConstant("VALID_OR_UNKNOWN_IDENTITY", "validOrUnknownIdentity"),
};
RD_CONSTANTS(kDpReferencesDecl, "ReferencesValidationSetting", "flash.security", kDpFinal,
             kDpReferencesConstants);

// Untyped constants that were never given a value.
const ClassConstant kDpRevocationConstants[] = {
    UndefinedConstant("ALWAYS_REQUIRED"),
    UndefinedConstant("BEST_EFFORT"),
    UndefinedConstant("NEVER"),
    UndefinedConstant("REQUIRED_IF_AVAILABLE"),
};
// The four names resolve on the class, but each reads as undefined. Script therefore cannot tell
// NEVER from BEST_EFFORT by comparing their values.
RD_CONSTANTS(kDpRevocationDecl, "RevocationCheckSettings", "flash.security", kDpFinal,
             kDpRevocationConstants);

// An interface method lives in the namespace of its interface, so the stub spells that out as
// package:Name. The same package and name are passed separately to the decl below, and a rename
// has to change both.
const NativeMethodDesc kDpDereferencerMethods[] = {
    RD_DECLARED_IFACE_STUB("flash.security:IURIDereferencer", "dereference", kMethod, 1, 1),
};
// The interface flag takes the place of the final flag, and the kind is the plain one because an
// interface has no dispatcher behind it.
RD_MEMBERS(kDpDereferencerDecl, "IURIDereferencer", "flash.security", NativeTypeDesc::kFlagInterface,
           kDpPlain, nullptr, 0, kDpDereferencerMethods, nullptr);

// Thirteen lines give fifteen rows, as the two RD_GS lines count twice: eight getters, two getter
// and setter pairs, one lone setter and two methods. The listener members are not listed because
// they come from the EventDispatcher base.
const NativeMethodDesc kDpSignatureValidatorMethods[] = {
    RD_GET("digestStatus"),
    RD_GET("identityStatus"),
    RD_GET("referencesStatus"),
    RD_GS("revocationCheckSetting"),
    RD_GET("signerCN"),
    RD_GET("signerDN"),
    RD_GET("signerExtendedKeyUsages"),
    RD_GET("signerTrustSettings"),
    RD_SET("uriDereferencer"),
    RD_GS("useSystemTrustStore"),
    RD_GET("validityStatus"),
    RD_CALL("addCertificate", 2, 2),
    RD_CALL("verify", 1, 1),
};
RD_MEMBERS(kDpSignatureValidatorDecl, "XMLSignatureValidator", "flash.security", 0, kDpDispatcher, nullptr, 0,
           kDpSignatureValidatorMethods, nullptr);

// flash.desktop -------------------------------------------------------------------------------------

const ClassConstant kDpDragActionsConstants[] = {
    StringConstant("COPY", "copy"),
    StringConstant("LINK", "link"),
    StringConstant("MOVE", "move"),
    StringConstant("NONE", "none"),
};
// The flags are 0 here, unlike the constant classes that pass kDpFinal, so this one is not sealed
// against subclassing.
RD_CONSTANTS(kDpDragActionsDecl, "NativeDragActions", "flash.desktop", 0, kDpDragActionsConstants);

// These rows go into the class-method fields of the decl, so script calls them on the class
// itself, as in NativeDragManager.doDrag(...). The call takes two to five arguments. RD_MEMBERS
// does not count this array, so its size is passed by hand next to it.
const NativeMethodDesc kDpDragManagerClassMethods[] = {
    RD_CALL("acceptDragDrop", 1, 1),
    RD_CALL("doDrag", 2, 5),
};
const NativeMethodDesc kDpDragManagerMethods[] = {RD_SET("dropAction")};
RD_MEMBERS(kDpDragManagerDecl, "NativeDragManager", "flash.desktop", 0, kDpPlain, kDpDragManagerClassMethods,
           RD_COUNT_OF(kDpDragManagerClassMethods), kDpDragManagerMethods, nullptr);

// Plain script variables, all allowed until script says otherwise.
const DeclaredSlot kDpDragOptionsSlots[] = {
    {"allowCopy", kBindBoolean, SlotDefault::kTrue, false},
    {"allowLink", kBindBoolean, SlotDefault::kTrue, false},
    {"allowMove", kBindBoolean, SlotDefault::kTrue, false},
};
const NativeMethodDesc kDpDragOptionsMethods[] = {RD_CALL("toString", 0, 0)};
// Written out field by field because RD_MEMBERS fixes the slot pointer and count at nullptr and 0,
// and this class needs both methods and slots. The fields are positional: the two empty pairs
// before the methods are the constants and the class methods. The parent is omitted and stays
// null, which with the plain kind means Object.
const DeclaredClassDecl kDpDragOptionsDecl = {"NativeDragOptions",
                                              "flash.desktop",
                                              0,
                                              kDpPlain,
                                              nullptr,
                                              0,
                                              nullptr,
                                              0,
                                              kDpDragOptionsMethods,
                                              RD_COUNT_OF(kDpDragOptionsMethods),
                                              kDpDragOptionsSlots,
                                              RD_COUNT_OF(kDpDragOptionsSlots)};

const ClassConstant kDpNotificationConstants[] = {
    StringConstant("CRITICAL", "critical"),
    StringConstant("INFORMATIONAL", "informational"),
};
RD_CONSTANTS(kDpNotificationDecl, "NotificationType", "flash.desktop", kDpFinal, kDpNotificationConstants);

// One line, two rows: reading and assigning bitmaps are separate stubs, so neither keeps the
// assigned value.
const NativeMethodDesc kDpIconMethods[] = {RD_GS("bitmaps")};
RD_MEMBERS(kDpIconDecl, "Icon", "flash.desktop", 0, kDpDispatcher, nullptr, 0, kDpIconMethods, nullptr);

// Declares bitmaps again although Icon already has it, so this class answers with its own stubs
// instead of the inherited ones. The tray and dock tables below repeat bitmaps, height and width
// in the same way.
const NativeMethodDesc kDpInteractiveIconMethods[] = {RD_GS("bitmaps"), RD_GET("height"), RD_GET("width")};
// The parent is the address of a record defined only near the end of this file. The extern
// declaration in the header makes the name usable here, and only the address is taken at this
// point.
RD_MEMBERS(kDpInteractiveIconDecl, "InteractiveIcon", "flash.desktop", 0, kDpDispatcher, nullptr, 0,
           kDpInteractiveIconMethods, &kIconClass.type);

// A number for script to read. The tooltip member in the table below is a stub, so no length check
// against 63 happens there.
const ClassConstant kDpTrayIconConstants[] = {NumberConstant("MAX_TIP_LENGTH", 63)};
const NativeMethodDesc kDpTrayIconMethods[] = {
    RD_GS("bitmaps"), RD_GET("height"), RD_SET("menu"), RD_GS("tooltip"), RD_GET("width"),
};
// Neither macro fits a class with both constants and instance members: RD_MEMBERS leaves the
// constants empty and RD_CONSTANTS leaves the methods empty. The last field sets the parent,
// giving the chain SystemTrayIcon, InteractiveIcon, Icon, EventDispatcher.
const DeclaredClassDecl kDpTrayIconDecl = {"SystemTrayIcon",
                                           "flash.desktop",
                                           0,
                                           kDpDispatcher,
                                           kDpTrayIconConstants,
                                           RD_COUNT_OF(kDpTrayIconConstants),
                                           nullptr,
                                           0,
                                           kDpTrayIconMethods,
                                           RD_COUNT_OF(kDpTrayIconMethods),
                                           nullptr,
                                           0,
                                           &kInteractiveIconClass.type};

// Differs from the tray table in having no tooltip pair and in adding bounce, whose single
// argument is optional. The five lines expand to six rows.
const NativeMethodDesc kDpDockIconMethods[] = {
    RD_GS("bitmaps"), RD_GET("height"), RD_SET("menu"), RD_GET("width"), RD_CALL("bounce", 0, 1),
};
RD_MEMBERS(kDpDockIconDecl, "DockIcon", "flash.desktop", 0, kDpDispatcher, nullptr, 0, kDpDockIconMethods,
           &kInteractiveIconClass.type);

// Both arguments are required, since the lower and upper bounds are equal.
const NativeMethodDesc kDpUpdaterMethods[] = {RD_CALL("update", 2, 2)};
RD_MEMBERS(kDpUpdaterDecl, "Updater", "flash.desktop", kDpFinal, kDpPlain, nullptr, 0, kDpUpdaterMethods,
           nullptr);

// Its own listener members replace the dispatcher's: nothing registers on the application.
const NativeMethodDesc kDpApplicationMethods[] = {
    RD_GET("applicationDescriptor"),
    RD_GET("applicationID"),
    RD_GS("autoExit"),
    RD_GET("icon"),
    RD_GS("idleThreshold"),
    RD_SET("menu"),
    RD_GET("openedWindows"),
    RD_GET("publisherID"),
    RD_GET("runtimePatchLevel"),
    RD_GET("runtimeVersion"),
    RD_GS("startAtLogin"),
    RD_GET("timeSinceLastUserInput"),
    RD_CALL("activate", 0, 1),
    RD_CALL("addEventListener", 2, 5),
    RD_CALL("clear", 0, 0),
    RD_CALL("copy", 0, 0),
    RD_CALL("cut", 0, 0),
    RD_CALL("dispatchEvent", 1, 1),
    RD_CALL("exit", 0, 1),
    RD_CALL("getDefaultApplication", 1, 1),
    RD_CALL("isSetAsDefaultApplication", 1, 1),
    RD_CALL("paste", 0, 0),
    RD_CALL("removeAsDefaultApplication", 1, 1),
    RD_CALL("removeEventListener", 2, 3),
    RD_CALL("selectAll", 0, 0),
    RD_CALL("setAsDefaultApplication", 1, 1),
};
// The dispatcher kind stays even though addEventListener, removeEventListener and dispatchEvent
// are replaced, so the object still counts as an EventDispatcher in type checks. Other dispatcher
// members, such as hasEventListener, are not in the table and still come from the base.
RD_MEMBERS(kDpApplicationDecl, "NativeApplication", "flash.desktop", kDpFinal, kDpDispatcher, nullptr, 0,
           kDpApplicationMethods, nullptr);

// flash.display -------------------------------------------------------------------------------------

const NativeMethodDesc kDpWindowMethods[] = {
    RD_GET("active"),
    RD_GS("alwaysInFront"),
    RD_GS("bounds"),
    RD_GET("closed"),
    RD_GET("displayState"),
    RD_GS("height"),
    RD_GET("maximizable"),
    RD_GS("maxSize"),
    RD_SET("menu"),
    RD_GET("minimizable"),
    RD_GS("minSize"),
    RD_GET("resizable"),
    RD_GET("stage"),
    RD_GET("systemChrome"),
    RD_GS("title"),
    RD_GET("transparent"),
    RD_GET("type"),
    RD_GS("visible"),
    RD_GS("width"),
    RD_GS("x"),
    RD_GS("y"),
    RD_CALL("activate", 0, 0),
    RD_CALL("close", 0, 0),
    RD_CALL("globalToScreen", 1, 1),
    RD_CALL("maximize", 0, 0),
    RD_CALL("minimize", 0, 0),
    RD_CALL("notifyUser", 1, 1),
    RD_CALL("orderInBackOf", 1, 1),
    RD_CALL("orderInFrontOf", 1, 1),
    RD_CALL("orderToBack", 0, 0),
    RD_CALL("orderToFront", 0, 0),
    RD_CALL("restore", 0, 0),
    RD_CALL("startMove", 0, 0),
    RD_CALL("startResize", 1, 1),
};
// The null parent combined with the dispatcher kind makes EventDispatcher the direct base, so
// listeners can be added to a window object although its own members are stubs.
RD_MEMBERS(kDpWindowDecl, "NativeWindow", "flash.display", 0, kDpDispatcher, nullptr, 0, kDpWindowMethods,
           nullptr);

// These six properties also appear on NativeWindow, but only as getters: they are chosen before a
// window exists and are read-only afterwards. Here each is a getter and setter pair, which makes
// twelve rows.
const NativeMethodDesc kDpWindowOptionsMethods[] = {
    RD_GS("maximizable"),  RD_GS("minimizable"), RD_GS("resizable"),
    RD_GS("systemChrome"), RD_GS("transparent"), RD_GS("type"),
};
RD_MEMBERS(kDpWindowOptionsDecl, "NativeWindowInitOptions", "flash.display", 0, kDpPlain, nullptr, 0,
           kDpWindowOptionsMethods, nullptr);

const ClassConstant kDpChromeConstants[] = {StringConstant("NONE", "none"),
                                            StringConstant("STANDARD", "standard")};
RD_CONSTANTS(kDpChromeDecl, "NativeWindowSystemChrome", "flash.display", kDpFinal, kDpChromeConstants);

const ClassConstant kDpWindowTypeConstants[] = {
    StringConstant("LIGHTWEIGHT", "lightweight"),
    StringConstant("NORMAL", "normal"),
    StringConstant("UTILITY", "utility"),
};
RD_CONSTANTS(kDpWindowTypeDecl, "NativeWindowType", "flash.display", kDpFinal, kDpWindowTypeConstants);

const ClassConstant kDpDisplayStateConstants[] = {
    StringConstant("MAXIMIZED", "maximized"),
    StringConstant("MINIMIZED", "minimized"),
    StringConstant("NORMAL", "normal"),
};
RD_CONSTANTS(kDpDisplayStateDecl, "NativeWindowDisplayState", "flash.display", kDpFinal,
             kDpDisplayStateConstants);

// Edges are single letters, and a corner joins two of them with the vertical edge first, so
// TOP_RIGHT is "TR" and never "RT". A new value should keep that order, because script compares
// the whole string.
const ClassConstant kDpResizeConstants[] = {
    StringConstant("BOTTOM", "B"), StringConstant("BOTTOM_LEFT", "BL"), StringConstant("BOTTOM_RIGHT", "BR"),
    StringConstant("LEFT", "L"),   StringConstant("NONE", ""),          StringConstant("RIGHT", "R"),
    StringConstant("TOP", "T"),    StringConstant("TOP_LEFT", "TL"),    StringConstant("TOP_RIGHT", "TR"),
};
RD_CONSTANTS(kDpResizeDecl, "NativeWindowResize", "flash.display", kDpFinal, kDpResizeConstants);

// TOP and BOTTOM also exist in the resize table above but with other values, "top" here against
// "T" there, so the two tables cannot share rows.
const ClassConstant kDpFocusDirectionConstants[] = {
    StringConstant("BOTTOM", "bottom"),
    StringConstant("NONE", "none"),
    StringConstant("TOP", "top"),
};
RD_CONSTANTS(kDpFocusDirectionDecl, "FocusDirection", "flash.display", kDpFinal, kDpFocusDirectionConstants);

// Called on the class and not on a screen object, so it sits apart from the three getters below,
// which belong to instances.
const NativeMethodDesc kDpScreenClassMethods[] = {RD_CALL("getScreensForRectangle", 1, 1)};
const NativeMethodDesc kDpScreenMethods[] = {RD_GET("bounds"), RD_GET("colorDepth"), RD_GET("visibleBounds")};
RD_MEMBERS(kDpScreenDecl, "Screen", "flash.display", kDpFinal, kDpDispatcher, kDpScreenClassMethods,
           RD_COUNT_OF(kDpScreenClassMethods), kDpScreenMethods, nullptr);

// The At forms take one argument more than their plain partners, for the position: addItem has one
// and addItemAt two, addSubmenu has two and addSubmenuAt three. Keep the pairs in step when
// changing a bound.
const NativeMethodDesc kDpMenuMethods[] = {
    RD_GET("items"),
    RD_GET("numItems"),
    RD_CALL("addItem", 1, 1),
    RD_CALL("addItemAt", 2, 2),
    RD_CALL("addSubmenu", 2, 2),
    RD_CALL("addSubmenuAt", 3, 3),
    RD_CALL("containsItem", 1, 1),
    RD_CALL("display", 3, 3),
    RD_CALL("getItemAt", 1, 1),
    RD_CALL("getItemByName", 1, 1),
    RD_CALL("getItemIndex", 1, 1),
    RD_CALL("removeItem", 1, 1),
    RD_CALL("removeItemAt", 1, 1),
    RD_CALL("setItemIndex", 2, 2),
};
RD_MEMBERS(kDpMenuDecl, "NativeMenu", "flash.display", 0, kDpDispatcher, nullptr, 0, kDpMenuMethods, nullptr);

// Twelve entries expand to twenty rows: eight getter and setter pairs, one lone getter, one lone
// setter and two methods without arguments.
const NativeMethodDesc kDpMenuItemMethods[] = {
    RD_GS("checked"),      RD_GS("data"),          RD_GS("enabled"),
    RD_GET("isSeparator"), RD_GS("keyEquivalent"), RD_GS("keyEquivalentModifiers"),
    RD_GS("label"),        RD_GS("mnemonicIndex"), RD_GS("name"),
    RD_SET("submenu"),     RD_CALL("clone", 0, 0), RD_CALL("toString", 0, 0),
};
RD_MEMBERS(kDpMenuItemDecl, "NativeMenuItem", "flash.display", 0, kDpDispatcher, nullptr, 0,
           kDpMenuItemMethods, nullptr);

#undef RD_MEMBERS
#undef RD_CONSTANTS
#undef RD_CALL
#undef RD_GS
#undef RD_SET
#undef RD_GET

} // namespace

// The records stand outside the anonymous namespace because other files refer to them. A const
// object at namespace scope is normally private to its file, and the extern declaration in the
// included header is what gives these external linkage. Without it, other files would fail to
// link.
const DeclaredClassRecord kSignatureStatusClass(kDpSignatureStatusDecl);
const DeclaredClassRecord kSignerTrustSettingsClass(kDpSignerTrustDecl);
const DeclaredClassRecord kReferencesValidationSettingClass(kDpReferencesDecl);
const DeclaredClassRecord kRevocationCheckSettingsClass(kDpRevocationDecl);
const DeclaredClassRecord kIURIDereferencerClass(kDpDereferencerDecl);
const DeclaredClassRecord kXMLSignatureValidatorClass(kDpSignatureValidatorDecl);
const DeclaredClassRecord kNativeDragActionsClass(kDpDragActionsDecl);
const DeclaredClassRecord kNativeDragManagerClass(kDpDragManagerDecl);
const DeclaredClassRecord kNativeDragOptionsClass(kDpDragOptionsDecl);
const DeclaredClassRecord kNotificationTypeClass(kDpNotificationDecl);
const DeclaredClassRecord kIconClass(kDpIconDecl);
// Objects in one file are initialized in the order of their definitions, so Icon is built before
// InteractiveIcon, and that before the tray and dock icons. Keep parents above their subclasses,
// so that a parent type is complete when a child record is constructed.
const DeclaredClassRecord kInteractiveIconClass(kDpInteractiveIconDecl);
const DeclaredClassRecord kSystemTrayIconClass(kDpTrayIconDecl);
const DeclaredClassRecord kDockIconClass(kDpDockIconDecl);
const DeclaredClassRecord kUpdaterClass(kDpUpdaterDecl);
const DeclaredClassRecord kNativeApplicationClass(kDpApplicationDecl);
const DeclaredClassRecord kNativeWindowClass(kDpWindowDecl);
const DeclaredClassRecord kNativeWindowInitOptionsClass(kDpWindowOptionsDecl);
const DeclaredClassRecord kNativeWindowSystemChromeClass(kDpChromeDecl);
const DeclaredClassRecord kNativeWindowTypeClass(kDpWindowTypeDecl);
const DeclaredClassRecord kNativeWindowDisplayStateClass(kDpDisplayStateDecl);
const DeclaredClassRecord kNativeWindowResizeClass(kDpResizeDecl);
const DeclaredClassRecord kFocusDirectionClass(kDpFocusDirectionDecl);
const DeclaredClassRecord kScreenClass(kDpScreenDecl);
const DeclaredClassRecord kNativeMenuClass(kDpMenuDecl);
// A decl without a record here is invisible outside the file, so a new class needs this definition
// as well as its tables.
const DeclaredClassRecord kNativeMenuItemClass(kDpMenuItemDecl);

} // namespace AS3
} // namespace Rediduduv
