// Value: the host's handle on a script value (undefined, null, booleans, numbers, strings and
// script objects). A value that refers to a script object is managed: it holds a reference
// through its object interface and is registered in that interface's list of host values.
#pragma once

#include <cstdint>

#include "rir/ValueText.h"

namespace Rediduduv {

class String;

namespace Render {
struct Matrix2x4;
}

namespace RIr {

class MovieImpl;

// Game thread only, like the movie whose script objects the values refer to.
class Value {
public:
    // The type codes are those of the value text conversion.
    using Type = ValueText::Type;
    using enum ValueText::Type;
    static constexpr uint32_t kTypeMask = 0x8F;
    static constexpr uint32_t kManagedBit = 0x40;
    // What a managed value becomes when its movie dies before it: refers to nothing.
    static constexpr uint32_t kOrphaned = 0x20;

    // The script side's bridge for managed values. It keeps the list of every managed host
    // value so that the movie's destruction can cut them loose.
    class ObjectInterface {
    public:
        ObjectInterface() = default;
        ObjectInterface(const ObjectInterface&) = delete;
        ObjectInterface& operator=(const ObjectInterface&) = delete;
        // Orphans whatever is still registered.
        virtual ~ObjectInterface();

        // A value took a reference to the script object behind payload.
        virtual void ObjectAddRef(Value* value, uint64_t payload) = 0;
        // A value dropped its reference.
        virtual void ObjectRelease(Value* value, uint64_t payload) = 0;
        // Text of an object-kind value (types 8 to 11).
        virtual void ToString(String& out, const Value& value) const = 0;
        // The world matrix of a display object value; false when it has none.
        virtual bool GetWorldMatrix(uint64_t payload, Render::Matrix2x4* out) const = 0;

        // Releases every registered value through ObjectRelease and leaves each orphaned
        // (type word kOrphaned, no interface), so it releases nothing when it dies later.
        void OrphanAllValues();
        uint32_t GetValueCount() const { return valueCount_; }

    private:
        friend class Value;
        void Link(Value* value);
        void Unlink(Value* value);

        Value* first_ = nullptr;
        uint32_t valueCount_ = 0;
    };

    Value() = default;
    Value(const Value& other) { CopyFrom(other); }
    Value& operator=(const Value& other);
    ~Value() { Reset(); }

    static Value Int(int32_t v) { return Value(kInt, uint64_t(uint32_t(v))); }
    static Value Boolean(bool v) { return Value(kBoolean, v ? 1 : 0); }
    static Value Null() { return Value(kNull, 0); }

    // The script side makes managed values: registers this value and takes a reference.
    void SetManaged(uint32_t type, uint64_t payload, uint64_t aux, ObjectInterface* objectInterface);
    // Plain (unmanaged) contents.
    void SetPlain(uint32_t type, uint64_t payload, uint64_t aux = 0);
    // Releases a managed value and becomes undefined.
    void Reset();

    uint32_t GetTypeWord() const { return typeWord_; }
    uint32_t GetType() const { return typeWord_ & kTypeMask; }
    bool IsManaged() const { return (typeWord_ & kManagedBit) != 0; }
    bool IsUndefined() const { return typeWord_ == kUndefined; }
    uint64_t GetPayload() const { return payload_; }
    uint64_t GetAux() const { return aux_; }
    ObjectInterface* GetObjectInterface() const { return objectInterface_; }
    int32_t GetInt() const { return int32_t(uint32_t(payload_)); }
    bool GetBool() const { return (payload_ & 0xFF) != 0; }

private:
    Value(uint32_t type, uint64_t payload) : typeWord_(type), payload_(payload) {}
    void CopyFrom(const Value& other);

    // Links in the interface's list while managed.
    Value* prev_ = nullptr;
    Value* next_ = nullptr;
    ObjectInterface* objectInterface_ = nullptr;
    uint32_t typeWord_ = kUndefined;
    uint64_t payload_ = 0;
    uint64_t aux_ = 0;
};

// A native function the host hands to script (MovieImpl::CreateFunction).
class FunctionHandler {
public:
    struct Params {
        MovieImpl* movie;
        Value* result;
        const Value* thisValue;
        const Value* args;
        uint32_t argCount;
        void* userData;
    };
    virtual ~FunctionHandler() = default;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void Call(const Params& params) = 0;
};

} // namespace RIr
} // namespace Rediduduv
