// The desktop-profile classes of flash.desktop, flash.display and flash.security (windows, menus,
// screens, drag and drop, the application, icons, the updater, signature checks): constants carry
// their values and every member only warns, so that movies naming them load and run.
#pragma once

#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

// Exposes the class records defined in DesktopProfileClasses.cpp and collects their descriptors
// for registration as one group. A record also carries the type that a subclass names as its
// parent, so the declarations serve the tables as well as outside users. Including this header
// before the definitions gives the const records external linkage.
extern const DeclaredClassRecord kSignatureStatusClass;
extern const DeclaredClassRecord kSignerTrustSettingsClass;
extern const DeclaredClassRecord kReferencesValidationSettingClass;
extern const DeclaredClassRecord kRevocationCheckSettingsClass;
extern const DeclaredClassRecord kIURIDereferencerClass;
extern const DeclaredClassRecord kXMLSignatureValidatorClass;
extern const DeclaredClassRecord kNativeDragActionsClass;
extern const DeclaredClassRecord kNativeDragManagerClass;
extern const DeclaredClassRecord kNativeDragOptionsClass;
extern const DeclaredClassRecord kNotificationTypeClass;
extern const DeclaredClassRecord kIconClass;
// Must be declared before the tray and dock tables are compiled, since both take the address of
// its type member long before the record itself is defined.
extern const DeclaredClassRecord kInteractiveIconClass;
extern const DeclaredClassRecord kSystemTrayIconClass;
extern const DeclaredClassRecord kDockIconClass;
extern const DeclaredClassRecord kUpdaterClass;
extern const DeclaredClassRecord kNativeApplicationClass;
extern const DeclaredClassRecord kNativeWindowClass;
extern const DeclaredClassRecord kNativeWindowInitOptionsClass;
extern const DeclaredClassRecord kNativeWindowSystemChromeClass;
extern const DeclaredClassRecord kNativeWindowTypeClass;
extern const DeclaredClassRecord kNativeWindowDisplayStateClass;
extern const DeclaredClassRecord kNativeWindowResizeClass;
extern const DeclaredClassRecord kFocusDirectionClass;
extern const DeclaredClassRecord kScreenClass;
extern const DeclaredClassRecord kNativeMenuClass;
extern const DeclaredClassRecord kNativeMenuItemClass;

// Lists the desc address of each of the 26 records declared above, in the same order, with commas
// between entries and none at the end. A record left out still compiles and links but is missing
// wherever the list is used. Parents come before their subclasses, with Icon first, then
// InteractiveIcon, then the tray and dock icons. Every line but the last needs its trailing
// backslash, or the macro ends early.
#define RD_DESKTOP_PROFILE_CLASS_RECORDS                                                                     \
    &kSignatureStatusClass.desc, &kSignerTrustSettingsClass.desc, &kReferencesValidationSettingClass.desc,   \
        &kRevocationCheckSettingsClass.desc, &kIURIDereferencerClass.desc,                                   \
        &kXMLSignatureValidatorClass.desc, &kNativeDragActionsClass.desc, &kNativeDragManagerClass.desc,     \
        &kNativeDragOptionsClass.desc, &kNotificationTypeClass.desc, &kIconClass.desc,                       \
        &kInteractiveIconClass.desc, &kSystemTrayIconClass.desc, &kDockIconClass.desc, &kUpdaterClass.desc,  \
        &kNativeApplicationClass.desc, &kNativeWindowClass.desc, &kNativeWindowInitOptionsClass.desc,        \
        &kNativeWindowSystemChromeClass.desc, &kNativeWindowTypeClass.desc,                                  \
        &kNativeWindowDisplayStateClass.desc, &kNativeWindowResizeClass.desc, &kFocusDirectionClass.desc,    \
        &kScreenClass.desc, &kNativeMenuClass.desc, &kNativeMenuItemClass.desc

} // namespace AS3
} // namespace Rediduduv
