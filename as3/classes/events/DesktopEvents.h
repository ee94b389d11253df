// The desktop-profile event classes of flash.events that carry fields of their own, as declared
// variables script reads and writes: FileListEvent, NativeDragEvent and
// HTMLUncaughtScriptExceptionEvent; the member tables of the others. Game thread only.
#pragma once

#include <cstdint>

#include "as3/classes/events/MouseEvent.h"

namespace Rediduduv {
namespace AS3 {

class FileListEvent : public Event {
public:
    explicit FileListEvent(InstanceTraits* traits) : Event(traits) {}
    ~FileListEvent() override;

    GCObject* files = nullptr; // declared variable
};

class NativeDragEvent : public MouseEvent {
public:
    explicit NativeDragEvent(InstanceTraits* traits);
    ~NativeDragEvent() override;

    // Declared variables.
    GCObject* allowedActions = nullptr;
    GCObject* clipboard = nullptr;
    RIr::ASStringEntry* dropAction = nullptr;
};

class HTMLUncaughtScriptExceptionEvent : public Event {
public:
    explicit HTMLUncaughtScriptExceptionEvent(InstanceTraits* traits) : Event(traits) {}
    ~HTMLUncaughtScriptExceptionEvent() override;

    // Declared variables.
    AS3Value exceptionValue;
    GCObject* stackTrace = nullptr;
};

// The member tables of a desktop class by its name; null for other classes.
const NativeMethodDesc* GetDesktopEventInstanceMethods(const char* name, uint16_t& count);
const NativeMemberDesc* GetDesktopEventInstanceMembers(const char* name, uint16_t& count);

} // namespace AS3
} // namespace Rediduduv
