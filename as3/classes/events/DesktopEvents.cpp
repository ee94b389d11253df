// The desktop-profile event classes: the records with declared variables, and the member tables
// whose entries are not built (each warns and yields undefined).
#include "as3/classes/events/DesktopEvents.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "as3/classes/events/EventThunks.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

// Holds the desktop event records that keep fields of their own, and answers by class name which
// native members a class has. The records own what script stores in their declared variables, so
// their destructors drop those references. Script reaches these variables through member rows that
// give a byte offset and a kind, so a field's type and its row must change together. The two
// lookup functions at the end walk name-keyed lists and hand back a pointer to a static table plus
// its length.
FileListEvent::~FileListEvent() {
    ReleaseDeclaredObject(files);
}

NativeDragEvent::NativeDragEvent(InstanceTraits* traits) : MouseEvent(traits) {
    // dropAction starts as the empty string, not null, so a read before any write finds a string
    // entry.
    RIr::ASString empty = traits->GetVM().GetStringManager().GetEmptyString();
    dropAction = empty.GetEntry();
    // The record keeps a raw entry pointer, so it takes a reference of its own that outlives the
    // local string. ReleaseEntry in the destructor is the other half of this pair.
    dropAction->AddRef();
}

NativeDragEvent::~NativeDragEvent() {
    RIr::ASString::ReleaseEntry(dropAction);
    // Cleared after the release so that no stale pointer remains while the base destructors run.
    dropAction = nullptr;
    ReleaseDeclaredObject(clipboard);
    ReleaseDeclaredObject(allowedActions);
}

HTMLUncaughtScriptExceptionEvent::~HTMLUncaughtScriptExceptionEvent() {
    ReleaseDeclaredObject(stackTrace);
    // This field is a whole value, not an object pointer, so it is emptied by setting it to
    // undefined instead of going through ReleaseDeclaredObject.
    exceptionValue.SetUndefined();
}

namespace {

const NativeMethodDesc kInvokeEventMethods[] = {
    RD_EVENT_UNBUILT("arguments", kEventGetter),
    RD_EVENT_UNBUILT("currentDirectory", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
};
const NativeMethodDesc kDRMAuthenticateEventMethods[] = {
    RD_EVENT_UNBUILT("authenticationType", kEventGetter),
    RD_EVENT_UNBUILT("header", kEventGetter),
    RD_EVENT_UNBUILT("passwordPrompt", kEventGetter),
    RD_EVENT_UNBUILT("urlPrompt", kEventGetter),
    RD_EVENT_UNBUILT("usernamePrompt", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kDRMStatusEventMethods[] = {
    RD_EVENT_UNBUILT("detail", kEventGetter),
    RD_EVENT_UNBUILT("isAnonymous", kEventGetter),
    RD_EVENT_UNBUILT("isAvailableOffline", kEventGetter),
    RD_EVENT_UNBUILT("offlineLeasePeriod", kEventGetter),
    RD_EVENT_UNBUILT("policies", kEventGetter),
    RD_EVENT_UNBUILT("voucherEndDate", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kNativeWindowBoundsEventMethods[] = {
    RD_EVENT_UNBUILT("afterBounds", kEventGetter),
    RD_EVENT_UNBUILT("beforeBounds", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kBrowserInvokeEventMethods[] = {
    RD_EVENT_UNBUILT("arguments", kEventGetter),      RD_EVENT_UNBUILT("isHTTPS", kEventGetter),
    RD_EVENT_UNBUILT("isUserEvent", kEventGetter),    RD_EVENT_UNBUILT("sandboxType", kEventGetter),
    RD_EVENT_UNBUILT("securityDomain", kEventGetter), RD_EVENT_UNBUILT("clone", kEventCall0),
};
const NativeMethodDesc kNativeWindowDisplayStateEventMethods[] = {
    RD_EVENT_UNBUILT("afterDisplayState", kEventGetter),
    RD_EVENT_UNBUILT("beforeDisplayState", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kScreenMouseEventMethods[] = {
    RD_EVENT_UNBUILT("screenX", kEventGetter),
    RD_EVENT_UNBUILT("screenY", kEventGetter),
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kNativeDragEventMethods[] = {
    RD_EVENT_UNBUILT("clone", kEventCall0),
    RD_EVENT_UNBUILT("toString", kEventCall0),
};
const NativeMethodDesc kHTMLUncaughtScriptExceptionEventMethods[] = {
    RD_EVENT_UNBUILT("clone", kEventCall0),
};

// The records are single-inheritance chains, laid out at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const NativeMemberDesc kFileListEventMembers[] = {
    {"files", nullptr, PackMember(uint32_t(offsetof(FileListEvent, files)), kBindObject)},
};
// Each row packs the field's offset with the kind of storage found there: kBindObject for a
// GCObject pointer, kBindString for a string entry pointer. The offset counts from the start of
// the whole record, the MouseEvent part included.
const NativeMemberDesc kNativeDragEventMembers[] = {
    {"allowedActions", nullptr, PackMember(uint32_t(offsetof(NativeDragEvent, allowedActions)), kBindObject)},
    {"clipboard", nullptr, PackMember(uint32_t(offsetof(NativeDragEvent, clipboard)), kBindObject)},
    {"dropAction", nullptr, PackMember(uint32_t(offsetof(NativeDragEvent, dropAction)), kBindString)},
};
// exceptionValue is bound with kBindValue because the field is an AS3Value that can hold any kind,
// while stackTrace is a plain object pointer.
const NativeMemberDesc kHTMLUncaughtScriptExceptionEventMembers[] = {
    {"exceptionValue", nullptr,
     PackMember(uint32_t(offsetof(HTMLUncaughtScriptExceptionEvent, exceptionValue)), kBindValue)},
    {"stackTrace", nullptr,
     PackMember(uint32_t(offsetof(HTMLUncaughtScriptExceptionEvent, stackTrace)), kBindObject)},
};
#pragma GCC diagnostic pop

struct MethodTable {
    const char* name;
    const NativeMethodDesc* entries;
    uint16_t count;
};
// Serves both list types, since MethodTable and MemberTable have the same field order. The table
// argument must be the array itself, because std::size does not accept a pointer;
// kInvokeEventMethods, for example, gives a count of 3.
#define RD_TABLE(cls, table)                                                                                 \
    { cls, table, uint16_t(std::size(table)) }
// FileListEvent has no row here because it has declared variables but no method table, so a null
// from the method lookup does not mean that the class is unknown.
const MethodTable kMethodTables[] = {
    RD_TABLE("InvokeEvent", kInvokeEventMethods),
    RD_TABLE("DRMAuthenticateEvent", kDRMAuthenticateEventMethods),
    RD_TABLE("DRMStatusEvent", kDRMStatusEventMethods),
    RD_TABLE("NativeWindowBoundsEvent", kNativeWindowBoundsEventMethods),
    RD_TABLE("BrowserInvokeEvent", kBrowserInvokeEventMethods),
    RD_TABLE("NativeWindowDisplayStateEvent", kNativeWindowDisplayStateEventMethods),
    RD_TABLE("ScreenMouseEvent", kScreenMouseEventMethods),
    RD_TABLE("NativeDragEvent", kNativeDragEventMethods),
    RD_TABLE("HTMLUncaughtScriptExceptionEvent", kHTMLUncaughtScriptExceptionEventMethods),
};

struct MemberTable {
    const char* name;
    const NativeMemberDesc* entries;
    uint16_t count;
};
const MemberTable kMemberTables[] = {
    RD_TABLE("FileListEvent", kFileListEventMembers),
    RD_TABLE("NativeDragEvent", kNativeDragEventMembers),
    RD_TABLE("HTMLUncaughtScriptExceptionEvent", kHTMLUncaughtScriptExceptionEventMembers),
};
#undef RD_TABLE

} // namespace

const NativeMethodDesc* GetDesktopEventInstanceMethods(const char* name, uint16_t& count) {
    for (const MethodTable& t : kMethodTables) {
        // The match is exact and case-sensitive, and name must not be null because strcmp reads
        // it.
        if (std::strcmp(t.name, name) == 0) {
            count = t.count;
            return t.entries;
        }
    }
    // The count is set on a miss too, so a caller that loops up to it does nothing.
    count = 0;
    return nullptr;
}

// Works like the method lookup but over the member list. "NativeDragEvent" is in both and gives 3
// members here and 2 methods there, while "InvokeEvent" gives null and 0 here.
const NativeMemberDesc* GetDesktopEventInstanceMembers(const char* name, uint16_t& count) {
    for (const MemberTable& t : kMemberTables) {
        if (std::strcmp(t.name, name) == 0) {
            count = t.count;
            return t.entries;
        }
    }
    count = 0;
    return nullptr;
}

} // namespace AS3
} // namespace Rediduduv
