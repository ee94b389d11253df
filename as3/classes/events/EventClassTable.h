// The classes of flash.events: one declaration per class (name, base, native record, constants)
// from which the native class records are built, and the loading of the whole package.
#pragma once

#include <cstdint>

#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class ClassTraits;
class VM;

// The native record instances of a class are made as.
enum class EventNative : uint8_t {
    kNone,     // plain objects: the class exists for its constants
    kEvent,    // the Event record
    kMouse,    // the MouseEvent record
    kKeyboard, // the KeyboardEvent record
    kFocus,    // the FocusEvent record
    kText,     // the TextEvent record (and that of the classes extending TextEvent)
    kIME,      // the IMEEvent record
    kTouch,    // the TouchEvent record
    kGesture,  // the GestureEvent record
    kTransformGesture,
    kPressAndTap,
    kDispatcher, // the EventDispatcher record
    kInterface,  // an interface
    kError,      // the ErrorEvent record (a TextEvent with an error number)
    kAsyncError,
    kIOError,
    kStatus,
    kNetStatus,
    kProgress,
    kOutputProgress,
    kTimer,
    kStageOrientation,
    kAccelerometer,
    kGeolocation,
    kAppLifecycle,
    kFileList,
    kNativeDrag,
    kHTMLException, // HTMLUncaughtScriptExceptionEvent
};

enum EventConstantKind : uint8_t {
    kConstText,      // a String
    kConstUInt,      // a uint of value number
    kConstUndefined, // a value slot that is never set
};

struct EventConstant {
    const char* name;
    const char* text;
    uint32_t number;
    EventConstantKind kind;
};

struct EventClassDecl {
    const char* name;
    const char* base; // a class of flash.events, or null for Object
    bool final;
    EventNative native;
    const EventConstant* constants;
    uint32_t constantCount;
};

// All 45 declarations, bases before the classes that extend them.
const EventClassDecl* GetEventClassDecls(uint32_t& count);
// The native record of a declared class; null for a name that is not declared.
const NativeClassDesc* FindEventClassDesc(const char* name);
// The declaration a record was built from; null for records of other classes.
const EventClassDecl* FindEventClassDecl(const NativeClassDesc& desc);

// Loads every class of the package not yet loaded; false when one failed.
bool LoadEventClasses(VM& vm);
// The class traits of a flash.events class, loading the package on first use; null when absent.
ClassTraits* FindEventClass(VM& vm, const char* name);

// Method tables of the classes with behaviour.
const NativeMethodDesc* GetEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetSyncEventInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetEventDispatcherInstanceMethods(uint16_t& count);
const NativeMethodDesc* GetEventDispatcherInterfaceMethods(uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
