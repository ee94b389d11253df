// The 45 classes of flash.events with their bases, native records and constants, and the
// factory that builds a class from its declaration.
#include "as3/classes/events/EventClassTable.h"

#include <cstring>
#include <iterator>

#include "as3/classes/events/DesktopEvents.h"
#include "as3/classes/events/DeviceEvent.h"
#include "as3/classes/events/ErrorEvent.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/events/EventThunks.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/events/GestureEvent.h"
#include "as3/classes/events/KeyboardEvent.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/events/StatusEvent.h"
#include "as3/classes/events/TextEvent.h"
#include "as3/classes/events/TimerEvent.h"
#include "as3/classes/events/TouchEvent.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Static tables describe the flash.events classes, and one factory turns a row into a live script
// class. On first use the rows are expanded into EventClassRecords, whose descriptors carry the
// sizes, member tables and parent links handed to the VM. LoadEventClasses then gives those
// descriptors to the VM in table order, MakeDeclaredEventClass maps a descriptor back to its row
// by address, picks the instance traits and fills the constants into the class object. The row
// index ties all of this together, so a base has to stand before the classes derived from it, and
// descriptors are passed by reference and not copied.
const EventConstant kEventConstants[] = {
    {"ACTIVATE", "activate", 0, kConstText},
    {"ADDED", "added", 0, kConstText},
    {"ADDED_TO_STAGE", "addedToStage", 0, kConstText},
    {"CANCEL", "cancel", 0, kConstText},
    {"CHANGE", "change", 0, kConstText},
    {"CLOSE", "close", 0, kConstText},
    {"CLOSING", "closing", 0, kConstText},
    {"COMPLETE", "complete", 0, kConstText},
    {"CONNECT", "connect", 0, kConstText},
    {"DEACTIVATE", "deactivate", 0, kConstText},
    {"DISPLAYING", "displaying", 0, kConstText},
    {"ENTER_FRAME", "enterFrame", 0, kConstText},
    {"EXITING", "exiting", 0, kConstText},
    {"EXIT_FRAME", "exitFrame", 0, kConstText},
    {"FRAME_CONSTRUCTED", "frameConstructed", 0, kConstText},
    {"FULLSCREEN", "fullScreen", 0, kConstText},
    {"HTML_BOUNDS_CHANGE", "htmlBoundsChange", 0, kConstText},
    {"HTML_DOM_INITIALIZE", "htmlDOMInitialize", 0, kConstText},
    {"HTML_RENDER", "htmlRender", 0, kConstText},
    {"ID3", "id3", 0, kConstText},
    {"INIT", "init", 0, kConstText},
    {"LOCATION_CHANGE", "locationChange", 0, kConstText},
    {"MOUSE_LEAVE", "mouseLeave", 0, kConstText},
    {"NETWORK_CHANGE", "networkChange", 0, kConstText},
    {"OPEN", "open", 0, kConstText},
    {"REMOVED", "removed", 0, kConstText},
    {"REMOVED_FROM_STAGE", "removedFromStage", 0, kConstText},
    {"RENDER", "render", 0, kConstText},
    {"RESIZE", "resize", 0, kConstText},
    {"SCROLL", "scroll", 0, kConstText},
    {"SELECT", "select", 0, kConstText},
    {"SOUND_COMPLETE", "soundComplete", 0, kConstText},
    {"TAB_CHILDREN_CHANGE", "tabChildrenChange", 0, kConstText},
    {"TAB_ENABLED_CHANGE", "tabEnabledChange", 0, kConstText},
    {"TAB_INDEX_CHANGE", "tabIndexChange", 0, kConstText},
    {"UNLOAD", "unload", 0, kConstText},
    {"USER_IDLE", "userIdle", 0, kConstText},
    {"USER_PRESENT", "userPresent", 0, kConstText},
};
// The numbers have to agree with Event::Phase (capturing 1, at target 2, bubbling 3), because the
// native event stores its phase as that number and scripts compare it with these constants. They
// are kConstUInt entries, so the text pointer is null and the third field carries the value.
const EventConstant kEventPhaseConstants[] = {
    {"AT_TARGET", nullptr, 2, kConstUInt},
    {"BUBBLING_PHASE", nullptr, 3, kConstUInt},
    {"CAPTURING_PHASE", nullptr, 1, kConstUInt},
};
const EventConstant kGesturePhaseConstants[] = {
    {"ALL", "all", 0, kConstText},
    {"BEGIN", "begin", 0, kConstText},
    {"END", "end", 0, kConstText},
    {"UPDATE", "update", 0, kConstText},
};
const EventConstant kStageOrientationConstants[] = {
    {"DEFAULT", "default", 0, kConstText},
    {"ROTATED_LEFT", "rotatedLeft", 0, kConstText},
    {"ROTATED_RIGHT", "rotatedRight", 0, kConstText},
    {"UNKNOWN", "unknown", 0, kConstText},
    {"UPSIDE_DOWN", "upsideDown", 0, kConstText},
};
const EventConstant kAccelerometerEventConstants[] = {
    {"UPDATE", "update", 0, kConstText},
};
const EventConstant kActivityEventConstants[] = {
    {"ACTIVITY", "activity", 0, kConstText},
};
const EventConstant kAppLifecycleEventConstants[] = {
    {"ONPAUSE", "onPause", 0, kConstText},
    {"ONRESUME", "onResume", 0, kConstText},
};
// ErrorEvent, DataEvent and IMEEvent derive from TextEvent, so their class objects hold these two
// cells as well. Adding an entry here moves the constants of those classes and of their own
// subclasses up by one cell; the offsets are computed, so no other number needs editing.
const EventConstant kTextEventConstants[] = {
    {"LINK", "link", 0, kConstText},
    {"TEXT_INPUT", "textInput", 0, kConstText},
};
const EventConstant kErrorEventConstants[] = {
    {"ERROR", "error", 0, kConstText},
};
const EventConstant kAsyncErrorEventConstants[] = {
    {"ASYNC_ERROR", "asyncError", 0, kConstText},
};
const EventConstant kBrowserInvokeEventConstants[] = {
    {"BROWSER_INVOKE", "browserInvoke", 0, kConstText},
};
const EventConstant kContextMenuEventConstants[] = {
    {"MENU_ITEM_SELECT", "menuItemSelect", 0, kConstText},
    {"MENU_SELECT", "menuSelect", 0, kConstText},
};
const EventConstant kDataEventConstants[] = {
    {"DATA", "data", 0, kConstText},
    {"UPLOAD_COMPLETE_DATA", "uploadCompleteData", 0, kConstText},
};
const EventConstant kDRMAuthenticateEventConstants[] = {
    {"AUTHENTICATION_TYPE_DRM", "drm", 0, kConstText},
    {"AUTHENTICATION_TYPE_PROXY", "proxy", 0, kConstText},
    {"DRM_AUTHENTICATE", "drmAuthenticate", 0, kConstText},
};
const EventConstant kDRMErrorEventConstants[] = {
    {"DRM_ERROR", "drmError", 0, kConstText},
};
const EventConstant kDRMStatusEventConstants[] = {
    {"DRM_STATUS", "drmStatus", 0, kConstText},
};
const EventConstant kFileListEventConstants[] = {
    {"DIRECTORY_LISTING", "directoryListing", 0, kConstText},
    {"SELECT_MULTIPLE", "selectMultiple", 0, kConstText},
};
const EventConstant kFocusEventConstants[] = {
    {"FOCUS_IN", "focusIn", 0, kConstText},
    {"FOCUS_OUT", "focusOut", 0, kConstText},
    {"KEY_FOCUS_CHANGE", "keyFocusChange", 0, kConstText},
    {"MOUSE_FOCUS_CHANGE", "mouseFocusChange", 0, kConstText},
};
// The text equals that of Event.FULLSCREEN, so both names stand for the same event type string.
// They remain separate constants with separate cells, since FullScreenEvent inherits the cells of
// Event through ActivityEvent.
const EventConstant kFullScreenEventConstants[] = {
    {"FULL_SCREEN", "fullScreen", 0, kConstText},
};
const EventConstant kGeolocationEventConstants[] = {
    {"UPDATE", "update", 0, kConstText},
};
const EventConstant kGestureEventConstants[] = {
    {"GESTURE_TWO_FINGER_TAP", "gestureTwoFingerTap", 0, kConstText},
};
// The one entry of kind kConstUndefined: it has neither text nor number. Its cell is bound as a
// plain value and FillEventConstants writes nothing into it.
const EventConstant kHTMLUncaughtScriptExceptionEventConstants[] = {
    {"UNCAUGHT_SCRIPT_EXCEPTION", nullptr, 0, kConstUndefined},
};
const EventConstant kHTTPStatusEventConstants[] = {
    {"HTTP_RESPONSE_STATUS", "httpResponseStatus", 0, kConstText},
    {"HTTP_STATUS", "httpStatus", 0, kConstText},
};
const EventConstant kIMEEventConstants[] = {
    {"IME_COMPOSITION", "imeComposition", 0, kConstText},
};
const EventConstant kInvokeEventConstants[] = {
    {"INVOKE", "invoke", 0, kConstText},
};
const EventConstant kIOErrorEventConstants[] = {
    {"IO_ERROR", "ioError", 0, kConstText},
};
const EventConstant kKeyboardEventConstants[] = {
    {"KEY_DOWN", "keyDown", 0, kConstText},
    {"KEY_UP", "keyUp", 0, kConstText},
};
const EventConstant kMouseEventConstants[] = {
    {"CLICK", "click", 0, kConstText},
    {"CONTEXT_MENU", "contextMenu", 0, kConstText},
    {"DOUBLE_CLICK", "doubleClick", 0, kConstText},
    {"MIDDLE_CLICK", "middleClick", 0, kConstText},
    {"MIDDLE_MOUSE_DOWN", "middleMouseDown", 0, kConstText},
    {"MIDDLE_MOUSE_UP", "middleMouseUp", 0, kConstText},
    {"MOUSE_DOWN", "mouseDown", 0, kConstText},
    {"MOUSE_MOVE", "mouseMove", 0, kConstText},
    {"MOUSE_OUT", "mouseOut", 0, kConstText},
    {"MOUSE_OVER", "mouseOver", 0, kConstText},
    {"MOUSE_UP", "mouseUp", 0, kConstText},
    {"MOUSE_WHEEL", "mouseWheel", 0, kConstText},
    {"RIGHT_CLICK", "rightClick", 0, kConstText},
    {"RIGHT_MOUSE_DOWN", "rightMouseDown", 0, kConstText},
    {"RIGHT_MOUSE_UP", "rightMouseUp", 0, kConstText},
    {"ROLL_OUT", "rollOut", 0, kConstText},
    {"ROLL_OVER", "rollOver", 0, kConstText},
};
// These follow the inherited cells of MouseEvent. Event takes cells 0 to 37 and MouseEvent 38 to
// 54, so the seven entries here take cells 55 to 61 of the NativeDragEvent class object.
const EventConstant kNativeDragEventConstants[] = {
    {"NATIVE_DRAG_COMPLETE", "nativeDragComplete", 0, kConstText},
    {"NATIVE_DRAG_DROP", "nativeDragDrop", 0, kConstText},
    {"NATIVE_DRAG_ENTER", "nativeDragEnter", 0, kConstText},
    {"NATIVE_DRAG_EXIT", "nativeDragExit", 0, kConstText},
    {"NATIVE_DRAG_OVER", "nativeDragOver", 0, kConstText},
    {"NATIVE_DRAG_START", "nativeDragStart", 0, kConstText},
    {"NATIVE_DRAG_UPDATE", "nativeDragUpdate", 0, kConstText},
};
// RESIZE is also a constant of Event. The subclass gets a cell of its own for it: counted from the
// first constant, Event's RESIZE is cell 28 and this one is cell 40, and both are filled with the
// same text.
const EventConstant kNativeWindowBoundsEventConstants[] = {
    {"MOVE", "move", 0, kConstText},
    {"MOVING", "moving", 0, kConstText},
    {"RESIZE", "resize", 0, kConstText},
    {"RESIZING", "resizing", 0, kConstText},
};
const EventConstant kNativeWindowDisplayStateEventConstants[] = {
    {"DISPLAY_STATE_CHANGE", "displayStateChange", 0, kConstText},
    {"DISPLAY_STATE_CHANGING", "displayStateChanging", 0, kConstText},
};
const EventConstant kNetStatusEventConstants[] = {
    {"NET_STATUS", "netStatus", 0, kConstText},
};
const EventConstant kOutputProgressEventConstants[] = {
    {"OUTPUT_PROGRESS", "outputProgress", 0, kConstText},
};
const EventConstant kPressAndTapGestureEventConstants[] = {
    {"GESTURE_PRESS_AND_TAP", "gesturePressAndTap", 0, kConstText},
};
const EventConstant kProgressEventConstants[] = {
    {"PROGRESS", "progress", 0, kConstText},
    {"SOCKET_DATA", "socketData", 0, kConstText},
};
const EventConstant kSecurityErrorEventConstants[] = {
    {"SECURITY_ERROR", "securityError", 0, kConstText},
};
const EventConstant kStageOrientationEventConstants[] = {
    {"ORIENTATION_CHANGE", "orientationChange", 0, kConstText},
    {"ORIENTATION_CHANGING", "orientationChanging", 0, kConstText},
};
const EventConstant kStatusEventConstants[] = {
    {"STATUS", "status", 0, kConstText},
};
const EventConstant kSyncEventConstants[] = {
    {"SYNC", "sync", 0, kConstText},
};
const EventConstant kTimerEventConstants[] = {
    {"TIMER", "timer", 0, kConstText},
    {"TIMER_COMPLETE", "timerComplete", 0, kConstText},
};
// Two entries share each source line here; std::size counts the entries, so the declaration below
// gets eight constants.
const EventConstant kTouchEventConstants[] = {
    {"TOUCH_BEGIN", "touchBegin", 0, kConstText},        {"TOUCH_END", "touchEnd", 0, kConstText},
    {"TOUCH_MOVE", "touchMove", 0, kConstText},          {"TOUCH_OUT", "touchOut", 0, kConstText},
    {"TOUCH_OVER", "touchOver", 0, kConstText},          {"TOUCH_ROLL_OUT", "touchRollOut", 0, kConstText},
    {"TOUCH_ROLL_OVER", "touchRollOver", 0, kConstText}, {"TOUCH_TAP", "touchTap", 0, kConstText},
};
const EventConstant kTransformGestureEventConstants[] = {
    {"GESTURE_PAN", "gesturePan", 0, kConstText},
    {"GESTURE_ROTATE", "gestureRotate", 0, kConstText},
    {"GESTURE_SWIPE", "gestureSwipe", 0, kConstText},
    {"GESTURE_ZOOM", "gestureZoom", 0, kConstText},
};

// Each row gives the script name, the base's name within this table, whether the class is final,
// its native record kind, and its constants with their count. A null base makes Object the parent,
// except for the interface, which gets none. A base has to come before its subclasses: the offset
// computation reads the base's finished entry, and classes are loaded in this order. A row
// declared kEvent may still be made as a richer record, see GetRecordKind.
const EventClassDecl kEventClassDecls[] = {
    {"Event", nullptr, false, EventNative::kEvent, kEventConstants, uint32_t(std::size(kEventConstants))},
    {"EventPhase", nullptr, true, EventNative::kNone, kEventPhaseConstants,
     uint32_t(std::size(kEventPhaseConstants))},
    {"GesturePhase", nullptr, true, EventNative::kNone, kGesturePhaseConstants,
     uint32_t(std::size(kGesturePhaseConstants))},
    {"StageOrientation", nullptr, true, EventNative::kNone, kStageOrientationConstants,
     uint32_t(std::size(kStageOrientationConstants))},
    {"IEventDispatcher", nullptr, false, EventNative::kInterface, nullptr, 0},
    {"EventDispatcher", nullptr, false, EventNative::kDispatcher, nullptr, 0},
    {"AccelerometerEvent", "Event", false, EventNative::kAccelerometer, kAccelerometerEventConstants,
     uint32_t(std::size(kAccelerometerEventConstants))},
    {"ActivityEvent", "Event", false, EventNative::kEvent, kActivityEventConstants,
     uint32_t(std::size(kActivityEventConstants))},
    {"AppLifecycleEvent", "Event", true, EventNative::kAppLifecycle, kAppLifecycleEventConstants,
     uint32_t(std::size(kAppLifecycleEventConstants))},
    {"TextEvent", "Event", false, EventNative::kText, kTextEventConstants,
     uint32_t(std::size(kTextEventConstants))},
    {"ErrorEvent", "TextEvent", false, EventNative::kError, kErrorEventConstants,
     uint32_t(std::size(kErrorEventConstants))},
    {"AsyncErrorEvent", "ErrorEvent", false, EventNative::kAsyncError, kAsyncErrorEventConstants,
     uint32_t(std::size(kAsyncErrorEventConstants))},
    {"BrowserInvokeEvent", "Event", false, EventNative::kEvent, kBrowserInvokeEventConstants,
     uint32_t(std::size(kBrowserInvokeEventConstants))},
    {"ContextMenuEvent", "Event", false, EventNative::kEvent, kContextMenuEventConstants,
     uint32_t(std::size(kContextMenuEventConstants))},
    {"DataEvent", "TextEvent", false, EventNative::kEvent, kDataEventConstants,
     uint32_t(std::size(kDataEventConstants))},
    {"DRMAuthenticateEvent", "Event", false, EventNative::kEvent, kDRMAuthenticateEventConstants,
     uint32_t(std::size(kDRMAuthenticateEventConstants))},
    {"DRMErrorEvent", "ErrorEvent", false, EventNative::kEvent, kDRMErrorEventConstants,
     uint32_t(std::size(kDRMErrorEventConstants))},
    {"DRMStatusEvent", "Event", false, EventNative::kEvent, kDRMStatusEventConstants,
     uint32_t(std::size(kDRMStatusEventConstants))},
    {"FileListEvent", "Event", false, EventNative::kFileList, kFileListEventConstants,
     uint32_t(std::size(kFileListEventConstants))},
    {"FocusEvent", "Event", false, EventNative::kFocus, kFocusEventConstants,
     uint32_t(std::size(kFocusEventConstants))},
    {"FullScreenEvent", "ActivityEvent", false, EventNative::kEvent, kFullScreenEventConstants,
     uint32_t(std::size(kFullScreenEventConstants))},
    {"GeolocationEvent", "Event", false, EventNative::kGeolocation, kGeolocationEventConstants,
     uint32_t(std::size(kGeolocationEventConstants))},
    {"GestureEvent", "Event", false, EventNative::kGesture, kGestureEventConstants,
     uint32_t(std::size(kGestureEventConstants))},
    {"HTMLUncaughtScriptExceptionEvent", "Event", false, EventNative::kHTMLException,
     kHTMLUncaughtScriptExceptionEventConstants,
     uint32_t(std::size(kHTMLUncaughtScriptExceptionEventConstants))},
    {"HTTPStatusEvent", "Event", false, EventNative::kEvent, kHTTPStatusEventConstants,
     uint32_t(std::size(kHTTPStatusEventConstants))},
    {"IMEEvent", "TextEvent", false, EventNative::kIME, kIMEEventConstants,
     uint32_t(std::size(kIMEEventConstants))},
    {"InvokeEvent", "Event", false, EventNative::kEvent, kInvokeEventConstants,
     uint32_t(std::size(kInvokeEventConstants))},
    {"IOErrorEvent", "ErrorEvent", false, EventNative::kIOError, kIOErrorEventConstants,
     uint32_t(std::size(kIOErrorEventConstants))},
    {"KeyboardEvent", "Event", false, EventNative::kKeyboard, kKeyboardEventConstants,
     uint32_t(std::size(kKeyboardEventConstants))},
    {"MouseEvent", "Event", false, EventNative::kMouse, kMouseEventConstants,
     uint32_t(std::size(kMouseEventConstants))},
    {"NativeDragEvent", "MouseEvent", false, EventNative::kNativeDrag, kNativeDragEventConstants,
     uint32_t(std::size(kNativeDragEventConstants))},
    {"NativeWindowBoundsEvent", "Event", false, EventNative::kEvent, kNativeWindowBoundsEventConstants,
     uint32_t(std::size(kNativeWindowBoundsEventConstants))},
    {"NativeWindowDisplayStateEvent", "Event", false, EventNative::kEvent,
     kNativeWindowDisplayStateEventConstants, uint32_t(std::size(kNativeWindowDisplayStateEventConstants))},
    {"NetStatusEvent", "Event", false, EventNative::kNetStatus, kNetStatusEventConstants,
     uint32_t(std::size(kNetStatusEventConstants))},
    {"OutputProgressEvent", "Event", false, EventNative::kOutputProgress, kOutputProgressEventConstants,
     uint32_t(std::size(kOutputProgressEventConstants))},
    {"PressAndTapGestureEvent", "GestureEvent", false, EventNative::kPressAndTap,
     kPressAndTapGestureEventConstants, uint32_t(std::size(kPressAndTapGestureEventConstants))},
    {"ProgressEvent", "Event", false, EventNative::kProgress, kProgressEventConstants,
     uint32_t(std::size(kProgressEventConstants))},
    {"ScreenMouseEvent", "MouseEvent", false, EventNative::kMouse, nullptr, 0},
    {"SecurityErrorEvent", "ErrorEvent", false, EventNative::kEvent, kSecurityErrorEventConstants,
     uint32_t(std::size(kSecurityErrorEventConstants))},
    {"StageOrientationEvent", "Event", true, EventNative::kStageOrientation, kStageOrientationEventConstants,
     uint32_t(std::size(kStageOrientationEventConstants))},
    {"StatusEvent", "Event", false, EventNative::kStatus, kStatusEventConstants,
     uint32_t(std::size(kStatusEventConstants))},
    {"SyncEvent", "Event", false, EventNative::kEvent, kSyncEventConstants,
     uint32_t(std::size(kSyncEventConstants))},
    {"TimerEvent", "Event", false, EventNative::kTimer, kTimerEventConstants,
     uint32_t(std::size(kTimerEventConstants))},
    {"TouchEvent", "Event", false, EventNative::kTouch, kTouchEventConstants,
     uint32_t(std::size(kTouchEventConstants))},
    {"TransformGestureEvent", "GestureEvent", false, EventNative::kTransformGesture,
     kTransformGestureEventConstants, uint32_t(std::size(kTransformGestureEventConstants))},
};

// Sizes the parallel arrays of EventClassRecords as well as the loops, so a new row extends them
// without further edits.
constexpr uint32_t kEventClassCount = uint32_t(std::size(kEventClassDecls));
// Adding or removing a row stops the build until this number is changed too.
static_assert(kEventClassCount == 45);

// Constants live in the class object after its fixed part, one value-sized cell each; a class's
// own cells follow those of its bases, whose constants its slot table inherits.
constexpr uint32_t kEventConstantCell = sizeof(AS3Value);
// Rounds the size of Class up to a multiple of 8 so that the first cell starts aligned for
// pointers. A size of 100 would give 107 & ~7 = 104, while 96 stays 96.
constexpr uint32_t kEventFirstConstantOffset = (sizeof(Class) + 7) & ~7u;

const char* const kEventsPackage = "flash.events";
// Interface lists end with a null entry, so a class without interfaces points to a list holding
// just the terminator.
const NativeTypeDesc* const kEventNoInterfaces[] = {nullptr};
// Names Object as the parent of the package's root classes, for the look-up in the system domain.
const NativeTypeDesc kEventObjectParent = {
    NativeTypeDesc::kFlagPresent, 64, 0, 0, 0, 0, 0, "Object", "", nullptr, kEventNoInterfaces};

// A linear, case-sensitive search by exact name. The index returned is valid for kEventClassDecls
// and for each array of EventClassRecords alike. The name must not be null, since it goes straight
// to strcmp.
int32_t FindEventDeclIndex(const char* name) {
    for (uint32_t i = 0; i < kEventClassCount; ++i) {
        if (std::strcmp(kEventClassDecls[i].name, name) == 0)
            return int32_t(i);
    }
    // Callers have to test for -1 before indexing; the walks up the base chain use it as their end
    // mark.
    return -1;
}

// Declared ahead because the records store this function's address in each class descriptor, while
// its body in turn needs those records to find the declaration.
ClassTraits* MakeDeclaredEventClass(VM& vm, const NativeClassDesc& desc);

// The record a class's instances are made as: a class declared with the plain Event record takes
// the record of its nearest base with a richer one, so its instances serve the inherited members.
EventNative GetRecordKind(int32_t index) {
    // Starts at the class itself and climbs by base name. DataEvent is declared kEvent, so the
    // walk moves on to TextEvent and returns kText; DRMErrorEvent reaches ErrorEvent and returns
    // kError.
    for (int32_t i = index; i >= 0;) {
        const EventClassDecl& decl = kEventClassDecls[i];
        // The first kind other than kEvent ends the walk. A class's own kind is returned
        // unchanged; an inherited one is too, except that kIME becomes kText, so only the class
        // declared kIME itself is made as an IMEEvent.
        if (decl.native != EventNative::kEvent)
            return i == index || decl.native != EventNative::kIME ? decl.native : EventNative::kText;
        // A null base gives -1 and ends the loop.
        i = decl.base ? FindEventDeclIndex(decl.base) : -1;
    }
    // Reached when the whole chain is declared kEvent, as with FullScreenEvent, then
    // ActivityEvent, then Event.
    return EventNative::kEvent;
}

// The unbuilt members of classes that make a base's record; null for the rest.
const NativeMethodDesc* GetSharedRecordMethods(const char* name, uint16_t& count) {
    // Pairs a class name with the getter of its method table; the getter reports the table's
    // length through the reference.
    struct Entry {
        const char* name;
        const NativeMethodDesc* (*get)(uint16_t&);
    };
    // SecurityErrorEvent and AsyncErrorEvent draw on the same getter, though the latter has its
    // own record and is therefore handled in the switch of EventClassRecords. The names have to
    // match the declaration table exactly, because a misspelt entry would simply never be found.
    static const Entry kEntries[] = {
        {"SecurityErrorEvent", GetUnbuiltErrorEventInstanceMethods},
        {"DRMErrorEvent", GetDRMErrorEventInstanceMethods},
        {"HTTPStatusEvent", GetHTTPStatusEventInstanceMethods},
        {"DataEvent", GetDataEventInstanceMethods},
        {"ActivityEvent", GetActivityEventInstanceMethods},
        {"FullScreenEvent", GetFullScreenEventInstanceMethods},
    };
    // The list is searched first, so a name in it never reaches the desktop look-up below.
    for (const Entry& e : kEntries) {
        if (std::strcmp(e.name, name) == 0)
            return e.get(count);
    }
    // Names outside the list are passed on, and the caller takes a null result to mean that the
    // methods chosen so far stay in force.
    return GetDesktopEventInstanceMethods(name, count);
}

// The declared variables of a class's own record; null for classes without.
const NativeMemberDesc* GetDeclaredVariables(const char* name, uint16_t& count) {
    // AsyncErrorEvent is the one class whose variables come from the error event code; other names
    // go to the desktop look-up.
    if (std::strcmp(name, "AsyncErrorEvent") == 0)
        return GetAsyncErrorEventInstanceMembers(count);
    return GetDesktopEventInstanceMembers(name, count);
}

// The records of every class, built once from the declarations.
struct EventClassRecords {
    // All arrays here share the row index of kEventClassDecls. The entries point at each other: a
    // type at its base's type, a class descriptor at its type and its member array. A copy or move
    // of the whole object would leave those pointers aimed at the old one, so a single static
    // instance is used.
    NativeTypeDesc types[kEventClassCount];
    NativeClassDesc classes[kEventClassCount];
    // One heap array per class, describing only the constants the class declares itself. The
    // arrays are not freed, in keeping with the lifetime of the static instance.
    NativeMemberDesc* members[kEventClassCount];
    // Byte offset in the class object of the first constant the class declares itself, behind
    // those of its bases.
    uint32_t firstOffset[kEventClassCount];
    const NativeTypeDesc* dispatcherInterfaces[2];

    EventClassRecords() {
        // The index is used without a test, so the row IEventDispatcher has to stay in the table
        // under this name.
        int32_t iface = FindEventDeclIndex("IEventDispatcher");
        // Only the address is taken here. The entry itself is filled later, when the loop reaches
        // that row.
        dispatcherInterfaces[0] = &types[iface];
        dispatcherInterfaces[1] = nullptr;
        for (uint32_t i = 0; i < kEventClassCount; ++i) {
            const EventClassDecl& decl = kEventClassDecls[i];
            int32_t base = decl.base ? FindEventDeclIndex(decl.base) : -1;
            // Own constants start where the base's own constants end. With F as the first offset,
            // Event starts at F, TextEvent 38 cells on, ErrorEvent at 40 and IOErrorEvent at 41.
            // The base's entry has to be computed already, which the row order ensures; a base
            // placed later would be read before it was set.
            firstOffset[i] =
                base < 0 ? kEventFirstConstantOffset
                         : firstOffset[base] + kEventClassDecls[base].constantCount * kEventConstantCell;
            // A class without constants, such as ScreenMouseEvent, still gets an array of one
            // element; its constant count remains 0, so that element is not counted as a member.
            members[i] = new NativeMemberDesc[decl.constantCount ? decl.constantCount : 1];
            for (uint32_t c = 0; c < decl.constantCount; ++c) {
                const EventConstant& k = decl.constants[c];
                // The binding kind tells how the cell is read, so it has to match what
                // FillEventConstants stores: a char pointer for text, a uint32_t for a number.
                // Other kinds are bound as a general value.
                uint32_t kind = k.kind == kConstText   ? uint32_t(kBindCString)
                                : k.kind == kConstUInt ? uint32_t(kBindUInt)
                                                       : uint32_t(kBindValue);
                // Constant c lies c cells behind the class's first offset. FillEventConstants uses
                // the same formula, and the two have to change together, or scripts would read a
                // cell that was not the one written.
                members[i][c] = {k.name, nullptr,
                                 PackMember(firstOffset[i] + c * kEventConstantCell, kind, true)};
            }
            // Count and table start out empty, so a class for which no case below sets a table
            // describes no methods.
            uint16_t methodCount = 0;
            const NativeMethodDesc* methods = nullptr;
            uint32_t flags =
                NativeTypeDesc::kFlagPresent | (decl.final ? uint32_t(NativeTypeDesc::kFlagFinal) : 0u);
            // The size for classes without an event record, which are the constant holders and the
            // interface; the other cases replace it.
            uint16_t size = uint16_t(sizeof(Instance));
            // False for a class declared kEvent, which may borrow its record from a base. The
            // borrowed record sets the instance size, but the base's method table must not be
            // listed a second time, since the parent type already provides those methods.
            const bool own = decl.native != EventNative::kEvent;
            // Switches on the resolved kind and not on decl.native, just as MakeDeclaredEventClass
            // does. The size stated here and the record made there thus belong to the same type.
            switch (GetRecordKind(int32_t(i))) {
            case EventNative::kEvent:
                // Many classes end up in this case, so the name decides who gets a table. The
                // rest, for instance ActivityEvent, leave with null and may be given one by
                // GetSharedRecordMethods.
                size = uint16_t(sizeof(Event));
                if (std::strcmp(decl.name, "Event") == 0)
                    methods = GetEventInstanceMethods(methodCount);
                else if (std::strcmp(decl.name, "SyncEvent") == 0)
                    methods = GetSyncEventInstanceMethods(methodCount);
                else if (std::strcmp(decl.name, "ContextMenuEvent") == 0)
                    methods = GetContextMenuEventInstanceMethods(methodCount);
                break;
            case EventNative::kFocus:
                size = uint16_t(sizeof(FocusEvent));
                methods = own ? GetFocusEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kText:
                // DataEvent comes through here with own false: it takes the size of TextEvent and
                // no methods, and receives its own table from GetSharedRecordMethods afterwards.
                size = uint16_t(sizeof(TextEvent));
                methods = own ? GetTextEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kGesture:
                size = uint16_t(sizeof(GestureEvent));
                methods = own ? GetGestureEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kTransformGesture:
                size = uint16_t(sizeof(TransformGestureEvent));
                methods = own ? GetTransformGestureEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kPressAndTap:
                size = uint16_t(sizeof(PressAndTapGestureEvent));
                methods = own ? GetPressAndTapGestureEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kTouch:
                size = uint16_t(sizeof(TouchEvent));
                methods = own ? GetTouchEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kIME:
                size = uint16_t(sizeof(IMEEvent));
                methods = own ? GetIMEEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kMouse:
                size = uint16_t(sizeof(MouseEvent));
                // The own flag would not do here: ScreenMouseEvent is itself declared kMouse and
                // would list the methods of its parent MouseEvent again.
                if (std::strcmp(decl.name, "MouseEvent") == 0)
                    methods = GetMouseEventInstanceMethods(methodCount);
                break;
            case EventNative::kKeyboard:
                size = uint16_t(sizeof(KeyboardEvent));
                methods = own ? GetKeyboardEventInstanceMethods(methodCount) : nullptr;
                break;
            case EventNative::kDispatcher:
                size = uint16_t(sizeof(EventDispatcher));
                methods = GetEventDispatcherInstanceMethods(methodCount);
                break;
            case EventNative::kInterface:
                // The interface keeps the default size and adds a flag; its methods come from a
                // table separate from that of EventDispatcher.
                flags |= NativeTypeDesc::kFlagInterface;
                methods = GetEventDispatcherInterfaceMethods(methodCount);
                break;
            // EventPhase, GesturePhase and StageOrientation only carry constants, so size and
            // methods stay at their defaults.
            case EventNative::kNone:
                break;
// Expands to the same three steps as the cases above: the size of the record, the methods if the
// class declared the record itself, and the break. For kError that means ErrorEvent gets its
// table, while SecurityErrorEvent and DRMErrorEvent get only the size.
#define RD_OWN_RECORD(kind, Type, getter)                                                                    \
    case EventNative::kind:                                                                                  \
        size = uint16_t(sizeof(Type));                                                                       \
        methods = own ? getter(methodCount) : nullptr;                                                       \
        break;
                RD_OWN_RECORD(kError, ErrorEvent, GetErrorEventInstanceMethods)
                RD_OWN_RECORD(kAsyncError, AsyncErrorEvent, GetUnbuiltErrorEventInstanceMethods)
                RD_OWN_RECORD(kIOError, IOErrorEvent, GetIOErrorEventInstanceMethods)
                RD_OWN_RECORD(kStatus, StatusEvent, GetStatusEventInstanceMethods)
                RD_OWN_RECORD(kNetStatus, NetStatusEvent, GetNetStatusEventInstanceMethods)
                RD_OWN_RECORD(kProgress, ProgressEvent, GetProgressEventInstanceMethods)
                RD_OWN_RECORD(kOutputProgress, OutputProgressEvent, GetOutputProgressEventInstanceMethods)
                RD_OWN_RECORD(kTimer, TimerEvent, GetTimerEventInstanceMethods)
                RD_OWN_RECORD(kStageOrientation, StageOrientationEvent,
                              GetStageOrientationEventInstanceMethods)
                RD_OWN_RECORD(kAccelerometer, AccelerometerEvent, GetAccelerometerEventInstanceMethods)
                RD_OWN_RECORD(kGeolocation, GeolocationEvent, GetGeolocationEventInstanceMethods)
                RD_OWN_RECORD(kAppLifecycle, AppLifecycleEvent, GetAppLifecycleEventInstanceMethods)
#undef RD_OWN_RECORD
            case EventNative::kFileList:
                // This case and the two after it set only the size; methods for these classes can
                // come solely from GetSharedRecordMethods.
                size = uint16_t(sizeof(FileListEvent));
                break;
            case EventNative::kNativeDrag:
                size = uint16_t(sizeof(NativeDragEvent));
                break;
            case EventNative::kHTMLException:
                size = uint16_t(sizeof(HTMLUncaughtScriptExceptionEvent));
                break;
            }
            // Classes on a base's record with unbuilt members of their own.
            uint16_t sharedCount = 0;
            // A table found here replaces the one chosen in the switch, and it is not merged with
            // it. Pointer and count are taken over together, as a count from one table with the
            // pointer of another would run past its end or cut it short.
            if (const NativeMethodDesc* shared = GetSharedRecordMethods(decl.name, sharedCount)) {
                methods = shared;
                methodCount = sharedCount;
            }
            uint16_t memberCount = 0;
            // These are instance variables, unlike members[i], which describes constants of the
            // class object. The count starts at 0 so that classes without variables report none.
            const NativeMemberDesc* instanceMembers = GetDeclaredVariables(decl.name, memberCount);
            // Only the class declared kDispatcher names IEventDispatcher in its interface list;
            // the others get the empty list.
            bool implements = decl.native == EventNative::kDispatcher;
            // Filled by position, so the values have to follow the field order of NativeTypeDesc.
            // The parent is the base's entry in this same array if there is one, null for the
            // interface, and Object for the remaining root classes. The constant count covers the
            // class's own constants only, since inherited ones are described by the base.
            types[i] = {flags,
                        size,
                        0,
                        uint16_t(decl.constantCount),
                        methodCount,
                        memberCount,
                        0,
                        decl.name,
                        kEventsPackage,
                        base >= 0                                ? &types[base]
                        : decl.native == EventNative::kInterface ? nullptr
                                                                 : &kEventObjectParent,
                        implements ? dispatcherInterfaces : kEventNoInterfaces};
            // The same factory serves each row. It receives the descriptor by reference and
            // recovers the row from its address, which is why nothing else in the descriptor needs
            // to name the row.
            classes[i] = {&types[i], MakeDeclaredEventClass, nullptr, members[i], methods, instanceMembers};
        }
    }
};

// Built on the first call, after which the addresses inside it stay fixed. Callers may therefore
// keep pointers to descriptors, and the look-ups by address depend on that.
const EventClassRecords& GetEventClassRecords() {
    static const EventClassRecords records; // lives to process exit, like the static tables
    return records;
}

// Writes the texts and numbers of decl's constants, and of its bases', into the class object.
void FillEventConstants(Class* klass, int32_t index) {
    const EventClassRecords& r = GetEventClassRecords();
    // Walks from the class to its root, because each class object has its own cells for the
    // inherited constants too. For IOErrorEvent that is 1 cell of its own, 1 of ErrorEvent, 2 of
    // TextEvent and 38 of Event, 42 in total.
    for (int32_t i = index; i >= 0;) {
        const EventClassDecl& decl = kEventClassDecls[i];
        for (uint32_t c = 0; c < decl.constantCount; ++c) {
            const EventConstant& k = decl.constants[c];
            // Takes the first offset of the class that declares the constant, not of the class
            // being filled; an inherited constant thus sits at the same offset in the base and in
            // its subclasses.
            int32_t offset = int32_t(r.firstOffset[i] + c * kEventConstantCell);
            // Only the pointer is stored, and the literals in the tables outlive the class object.
            // An undefined constant matches neither branch, so its cell stays as Class::Create
            // left it.
            if (k.kind == kConstText)
                klass->SlotAt<const char*>(offset) = k.text;
            else if (k.kind == kConstUInt)
                klass->SlotAt<uint32_t>(offset) = k.number;
        }
        i = decl.base ? FindEventDeclIndex(decl.base) : -1;
    }
}

// Builds class traits, instance traits and class object in that order, and hands the class traits
// to the caller. When a step fails, what was made up to then is released and null is returned.
ClassTraits* MakeDeclaredEventClass(VM& vm, const NativeClassDesc& desc) {
    // Works only for a descriptor that lies inside EventClassRecords; a copy of one has another
    // address and yields null.
    const EventClassDecl* decl = FindEventClassDecl(desc);
    if (!decl)
        return nullptr;
    auto* classTraits = new ClassTraits(vm, desc);
    if (!classTraits)
        return nullptr;
    InstanceTraits* instanceTraits = nullptr;
    // The record type made here has to be the one whose size EventClassRecords stated for the same
    // kind. A new kind needs a case in both switches; without one here it would fall to the
    // default and be given plain instances with no event record.
    switch (GetRecordKind(int32_t(decl - kEventClassDecls))) {
    case EventNative::kEvent:
        // Classes whose whole chain is plain get this traits class, which makes Event records; the
        // richer records go through the EventRecordInstanceTraits template.
        instanceTraits = new EventInstanceTraits(vm, desc);
        break;
    case EventNative::kMouse:
        instanceTraits = new EventRecordInstanceTraits<MouseEvent>(vm, desc);
        break;
    case EventNative::kKeyboard:
        instanceTraits = new EventRecordInstanceTraits<KeyboardEvent>(vm, desc);
        break;
    case EventNative::kFocus:
        instanceTraits = new EventRecordInstanceTraits<FocusEvent>(vm, desc);
        break;
    case EventNative::kText:
        instanceTraits = new EventRecordInstanceTraits<TextEvent>(vm, desc);
        break;
    case EventNative::kGesture:
        instanceTraits = new EventRecordInstanceTraits<GestureEvent>(vm, desc);
        break;
    case EventNative::kTransformGesture:
        instanceTraits = new EventRecordInstanceTraits<TransformGestureEvent>(vm, desc);
        break;
    case EventNative::kPressAndTap:
        instanceTraits = new EventRecordInstanceTraits<PressAndTapGestureEvent>(vm, desc);
        break;
    case EventNative::kTouch:
        instanceTraits = new EventRecordInstanceTraits<TouchEvent>(vm, desc);
        break;
    case EventNative::kIME:
        instanceTraits = new EventRecordInstanceTraits<IMEEvent>(vm, desc);
        break;
    case EventNative::kDispatcher:
        // EventDispatcher is no event, so it has traits of its own in place of the template.
        instanceTraits = new EventDispatcherInstanceTraits(vm, desc);
        break;
// One case per record that needs nothing but the template with its type; the kind and the type
// have to be paired as in RD_OWN_RECORD.
#define RD_RECORD_TRAITS(kind, Type)                                                                         \
    case EventNative::kind:                                                                                  \
        instanceTraits = new EventRecordInstanceTraits<Type>(vm, desc);                                      \
        break;
        RD_RECORD_TRAITS(kError, ErrorEvent)
        RD_RECORD_TRAITS(kAsyncError, AsyncErrorEvent)
        RD_RECORD_TRAITS(kIOError, IOErrorEvent)
        RD_RECORD_TRAITS(kStatus, StatusEvent)
        RD_RECORD_TRAITS(kNetStatus, NetStatusEvent)
        RD_RECORD_TRAITS(kProgress, ProgressEvent)
        RD_RECORD_TRAITS(kOutputProgress, OutputProgressEvent)
        RD_RECORD_TRAITS(kTimer, TimerEvent)
        RD_RECORD_TRAITS(kStageOrientation, StageOrientationEvent)
        RD_RECORD_TRAITS(kAccelerometer, AccelerometerEvent)
        RD_RECORD_TRAITS(kGeolocation, GeolocationEvent)
        RD_RECORD_TRAITS(kAppLifecycle, AppLifecycleEvent)
        RD_RECORD_TRAITS(kFileList, FileListEvent)
        RD_RECORD_TRAITS(kHTMLException, HTMLUncaughtScriptExceptionEvent)
        RD_RECORD_TRAITS(kNativeDrag, NativeDragEvent)
#undef RD_RECORD_TRAITS
    default:
        // Takes the constant holders and the interface, whose instances carry no native event
        // data.
        instanceTraits = new InstanceTraits(vm, desc);
        break;
    }
    // The constructors receive the VM and may leave an exception pending, so a non-null pointer
    // alone does not mean success. At this point the two traits are not linked yet, and each has
    // to be released separately.
    if (!instanceTraits || vm.IsExceptionPending()) {
        if (instanceTraits)
            instanceTraits->Release();
        classTraits->Release();
        return nullptr;
    }
    // Once the instance traits are attached, the failure path below releases the class traits
    // alone.
    classTraits->SetInstanceTraits(instanceTraits);
    // The class object is created from the traits with their instance traits already set, and it
    // holds the cells that the constants are written to.
    Class* klass = Class::Create(classTraits);
    if (!klass) {
        classTraits->Release();
        return nullptr;
    }
    // Has to come after the class object exists and before the traits are returned, so that the
    // caller gets a class whose text and number constants can be read.
    FillEventConstants(klass, int32_t(decl - kEventClassDecls));
    return classTraits;
}

} // namespace

// Gives out the static table itself, together with its length; the pointer stays valid for the
// life of the process and the index order is that of the descriptors.
const EventClassDecl* GetEventClassDecls(uint32_t& count) {
    count = kEventClassCount;
    return kEventClassDecls;
}

// Null for an unknown name. Otherwise the result points into the static records and must be passed
// on as it is, since FindEventClassDecl recognises a descriptor by its address. This call loads
// nothing.
const NativeClassDesc* FindEventClassDesc(const char* name) {
    int32_t i = FindEventDeclIndex(name);
    return i < 0 ? nullptr : &GetEventClassRecords().classes[i];
}

// The inverse of FindEventClassDesc: it turns a descriptor's position into a row without comparing
// names.
const EventClassDecl* FindEventClassDecl(const NativeClassDesc& desc) {
    const EventClassRecords& r = GetEventClassRecords();
    // A descriptor from another table fails this range test and gives null, before the subtraction
    // could produce a meaningless index.
    if (&desc < r.classes || &desc >= r.classes + kEventClassCount)
        return nullptr;
    // The distance from the start of the array is the row index; the descriptor at classes[9], for
    // example, belongs to row 9, TextEvent.
    return &kEventClassDecls[&desc - r.classes];
}

// Asks the system domain without loading anything. Null means either that the name is not in the
// table or that the class is not there yet; FindEventClass tells the two apart with a second index
// look-up.
static ClassTraits* FindLoadedEventClass(VM& vm, const char* name) {
    int32_t i = FindEventDeclIndex(name);
    return i < 0 ? nullptr : vm.FindParentClassTraits(&GetEventClassRecords().types[i], vm.GetSystemDomain());
}

// Goes through the rows in table order, so a base is loaded before its subclasses. It can be
// called again at any time, also after a failure part way, because rows the domain already knows
// are passed over.
bool LoadEventClasses(VM& vm) {
    const EventClassRecords& r = GetEventClassRecords();
    for (uint32_t i = 0; i < kEventClassCount; ++i) {
        // Without this test a repeated call would load a class a second time, next to the one that
        // existing subclasses and instances refer to.
        if (vm.FindParentClassTraits(&r.types[i], vm.GetSystemDomain()))
            continue;
        GCPtr<ClassTraits> traits;
        // LoadNativeClass returns a reference, which the smart pointer takes over and drops at the
        // end of each pass. The result is needed only for the null test; later users get the class
        // through the domain look-up.
        traits.Adopt(vm.LoadNativeClass(r.classes[i]));
        if (!traits)
            return false;
    }
    return true;
}

// Returns the class by name and loads the whole package if it is not there yet. The pointer comes
// from the domain look-up and no reference is added for the caller here.
ClassTraits* FindEventClass(VM& vm, const char* name) {
    if (ClassTraits* found = FindLoadedEventClass(vm, name))
        return found;
    // The name is checked before loading, so an unknown one returns null without setting up the
    // package. For a known name all rows are loaded, not just the one asked for, and a failure in
    // any of them gives null.
    if (FindEventDeclIndex(name) < 0 || !LoadEventClasses(vm))
        return nullptr;
    // A second look-up is needed because LoadEventClasses reports only success or failure and
    // hands back no traits.
    return FindLoadedEventClass(vm, name);
}

// Uses the general look-up, so the first request for Event also brings in the other classes of the
// package; later requests end at the look-up of loaded classes.
ClassTraits* GetEventClassTraits(VM& vm) {
    return FindEventClass(vm, "Event");
}

} // namespace AS3
} // namespace Rediduduv
