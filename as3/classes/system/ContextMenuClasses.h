// The context-menu classes of flash.ui and the flash.accessibility package: declared so that
// movies built against them run; this host has neither a context menu nor accessibility.
#pragma once

#include "as3/classes/system/DeclaredClass.h"

namespace Rediduduv {
namespace AS3 {

extern const DeclaredClassRecord kContextMenuClass;
extern const DeclaredClassRecord kContextMenuItemClass;
extern const DeclaredClassRecord kContextMenuBuiltInItemsClass;
extern const DeclaredClassRecord kContextMenuClipboardItemsClass;
extern const DeclaredClassRecord kAccessibilityClass;
extern const DeclaredClassRecord kAccessibilityPropertiesClass;
extern const DeclaredClassRecord kAccessibilityImplementationClass;
extern const DeclaredClassRecord kISearchableTextClass;
extern const DeclaredClassRecord kISimpleTextSelectionClass;

#define RD_CONTEXT_MENU_CLASS_RECORDS                                                                        \
    &kContextMenuClass.desc, &kContextMenuItemClass.desc, &kContextMenuBuiltInItemsClass.desc,               \
        &kContextMenuClipboardItemsClass.desc, &kAccessibilityClass.desc,                                    \
        &kAccessibilityPropertiesClass.desc, &kAccessibilityImplementationClass.desc,                        \
        &kISearchableTextClass.desc, &kISimpleTextSelectionClass.desc

} // namespace AS3
} // namespace Rediduduv
