// flash.events.Event: the native event record the dispatcher reads and writes directly (type,
// targets, phase, flag byte), its script constructor, clone and text form, and the native class
// objects of Event and EventPhase. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

class ClassTraits;
class VM;

class Event : public Instance {
public:
    enum Flags : uint8_t {
        kBubbles = 0x01,
        kCancelable = 0x02,
        kDefaultPrevented = 0x04,
        kStopPropagation = 0x08,
        kStopImmediatePropagation = 0x10,
        kDispatched = 0x20,
    };
    enum Phase : uint32_t { kCapturingPhase = 1, kAtTarget = 2, kBubblingPhase = 3 };

    explicit Event(InstanceTraits* traits);
    ~Event() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // The script constructor: (type, bubbles, cancelable); ArgumentError 1063 without arguments.
    virtual void AS3Constructor(uint32_t argc, AS3Value* argv);
    // The name toString prints.
    virtual const char* GetClassName() const { return "Event"; }
    // The class a copy is constructed from (the native class that owns the instance).
    virtual ClassTraits* GetEventClass();
    // A new event (one reference for the caller), or null when its construction failed.
    virtual Event* Clone();

    // The native object behind a value, or null when the value is no event.
    static Event* FromValue(const AS3Value& value);

    const RIr::ASString& GetType() const { return type_; }
    void SetType(const RIr::ASString& type) { type_ = type; }
    AS3Object* GetTarget() const { return static_cast<AS3Object*>(target_.Get()); }
    void SetTarget(GCObject* target) { target_ = target; }
    AS3Object* GetCurrentTarget() const { return static_cast<AS3Object*>(currentTarget_.Get()); }
    void SetCurrentTarget(GCObject* target) { currentTarget_ = target; }
    uint32_t GetEventPhase() const { return eventPhase_; }
    void SetEventPhase(uint32_t phase) { eventPhase_ = phase; }
    uint8_t GetFlags() const { return flags_; }
    bool HasFlag(uint8_t flag) const { return (flags_ & flag) != 0; }
    void SetFlag(uint8_t flag, bool on) { flags_ = on ? uint8_t(flags_ | flag) : uint8_t(flags_ & ~flag); }
    bool IsStopped() const { return (flags_ & (kStopPropagation | kStopImmediatePropagation)) != 0; }

    // Script members with behaviour.
    void PreventDefault() {
        if (flags_ & kCancelable)
            flags_ |= kDefaultPrevented;
    }
    // "[name p1=v1 p2=v2]" over the event's own properties; false with ArgumentError 1063,
    // ReferenceError 1069 or a getter's exception pending.
    bool FormatToString(AS3Value& out, uint32_t argc, AS3Value* argv);
    bool ToString(AS3Value& out);

protected:
    // Copies the fields a clone carries into copy (targets, phase, prevent and stop bits).
    void CopyCloneFields(Event* copy);
    bool IsScriptDefined() const;

private:
    RIr::ASString type_;
    GCPtr<> currentTarget_;
    GCPtr<> target_;
    uint32_t eventPhase_ = kAtTarget;
    uint8_t flags_ = 0;
};

// Instance traits that make native Event records.
class EventInstanceTraits : public InstanceTraits {
public:
    EventInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override;
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override;
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

// Loads (once) and returns the class traits of flash.events.Event; null when that failed.
ClassTraits* GetEventClassTraits(VM& vm);

} // namespace AS3
} // namespace Rediduduv
