// The script-2 value: a kind byte, the member-flags byte a member table keeps in it, and a payload
// that is a plain datum or a counted reference. Also the function reference and the getter/setter
// pair. Script thread only: counts are plain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Collectable.h"

namespace Rediduduv {
namespace RIr {
class ASString;
struct ASStringEntry;
class DisplayObjectBase;
class DisplayObjectHandle;
} // namespace RIr

namespace AS2 {

class Environment;
class GlobalContext;
class Object;
class ObjectInterface;

// The whole text as a number: "0x" hexadecimal (32 bits, as signed), 0-prefixed octal digits
// without ".Ee", else decimal with '.' whatever the locale. out gets the parsed value either way;
// false unless every character was used.
bool StringToNumber(double* out, const char* text);

// A function object with the collectable that holds its captured local frame. The two flag bits
// say which pointer is borrowed. An empty reference (no function) holds nothing.
struct FunctionRef {
    enum : uint8_t {
        kFrameNotCounted = 1,
        kFunctionNotCounted = 2,
    };

    Object* function = nullptr;
    Object* localFrame = nullptr;
    uint8_t flags = 0;

    FunctionRef() = default;
    // Function only, counted.
    explicit FunctionRef(Object* fn);
    // A copy counts its function, and its frame exactly when the source did.
    FunctionRef(const FunctionRef& src);
    FunctionRef& operator=(const FunctionRef& src) {
        Assign(src);
        return *this;
    }
    ~FunctionRef() { Release(); }

    bool IsEmpty() const { return function == nullptr; }

    // Drops the counted pointers and clears both; the flags stay.
    void Release();
    // Takes src's function (counted unless this reference borrows its function) and frame.
    void Assign(const FunctionRef& src);
    // Frame counted unless notCounted; the new frame is counted before the old one is dropped.
    void SetLocalFrame(Object* frame, bool notCounted);
};

class Value {
public:
    enum Kind : uint8_t {
        kUndefined = 0,
        kNull = 1,
        kBoolean = 2,
        kNumber = 3,
        kInteger = 4,
        kString = 5,
        kObject = 6,
        kDisplayObject = 7,
        kFunction = 8,
        kProperty = 9,
        kUnset = 10,
        kUnresolvedClass = 11,
        kResolveHandler = 12,
    };
    // Kinds from here on hold a counted payload (unset holds nothing but is released harmlessly).
    static constexpr uint8_t kFirstCounted = kString;

    // Member flags kept in the second byte while the value is stored as a member.
    enum MemberFlag : uint8_t {
        kDontEnum = 1,
        kDontDelete = 2,
        kReadOnly = 4,
    };

    Value() = default;
    explicit Value(double number) : kind_(kNumber) { payload_.number = number; }
    // The member-flags byte of a new copy is 0; assignments never touch it.
    Value(const Value& src) { CopyConstruct(src); }
    Value& operator=(const Value& src) {
        Assign(src);
        return *this;
    }
    ~Value() { Release(); }

    static Value Boolean(bool b);
    static Value Integer(int32_t i);
    static Value Null();
    static Value Unset();
    // The entry gains one count.
    static Value String(RIr::ASStringEntry* entry);

    Kind GetKind() const { return Kind(kind_); }
    bool IsUndefined() const { return kind_ == kUndefined; }
    bool IsCounted() const { return kind_ >= kFirstCounted; }
    uint8_t GetMemberFlags() const { return memberFlags_; }
    void SetMemberFlags(uint8_t flags) { memberFlags_ = flags; }

    bool GetBoolean() const { return payload_.boolean != 0; }
    double GetNumber() const { return payload_.number; }
    int32_t GetInteger() const { return payload_.integer; }
    // Strings and unresolved classes.
    RIr::ASStringEntry* GetStringEntry() const { return payload_.string; }
    // Object kind only (null allowed).
    Object* GetObject() const { return payload_.object; }
    class Property* GetProperty() const {
        return payload_.property;
    }
    RIr::DisplayObjectHandle* GetDisplayObject() const { return payload_.handle; }
    // Functions and resolve handlers.
    const FunctionRef& GetFunction() const { return payload_.function; }

    // Copies src into this raw value (nothing held before). Returns this.
    Value* CopyConstruct(const Value& src);
    // Releases what this holds, then copies; src may be this value or live inside what it holds.
    void Assign(const Value& src);
    // Plain kinds cost one compare; the value is undefined afterwards.
    void Release() {
        if (kind_ >= kFirstCounted)
            ReleasePayload();
        kind_ = kUndefined;
    }
    // Drops the payload of a counted kind; the kind byte stays for the caller to overwrite.
    void ReleasePayload();

    // Typed stores: whatever was held is released.
    void SetUndefined() { Release(); }
    void SetNull();
    void SetBoolean(bool b);
    void SetNumber(double n);
    void SetInteger(int32_t i);
    void SetUnset();
    void SetString(RIr::ASStringEntry* entry);
    void SetUnresolvedClass(RIr::ASStringEntry* className);
    // A function object (type 23) becomes a function value; null an object value without object.
    void SetObject(Object* object);
    void SetFunction(const FunctionRef& ref);
    void SetResolveHandler(const FunctionRef& ref);
    void SetProperty(class Property* property);
    void SetDisplayObject(RIr::DisplayObjectHandle* handle);

    // Calls the function this value holds (or builds, for an unresolved class) with the argCount
    // arguments already on the environment's stack (argument 0 at firstArgIndex). result, when
    // given, is made undefined first. False when the value names no function or the call is not
    // made.
    bool Invoke(Value* result, ObjectInterface* thisObject, Environment* env, int32_t argCount,
                uint32_t firstArgIndex, const char* methodName = nullptr) const;

    // Moves raw bytes (no count changes): the source must then be forgotten, not released.
    static void Relocate(Value* dst, Value* src);

    // --- conversions: the value never changes; env may be null (version 0, no script calls) ---
    // Objects go through "valueOf"; strings through StringToNumber; undefined and null are 0
    // up to SWF 6.
    double ToNumber(Environment* env) const;
    // Integers keep their bits; numbers truncate, outside the range modulo 2^32.
    int32_t ToInt32(Environment* env) const;
    uint32_t ToUInt32(Environment* env) const;
    bool ToBool(Environment* env) const;
    // Objects go through "toString". precision < 0: up to 14 significant digits; else that
    // many. Needs a string pool: env, or else the given global context.
    RIr::ASString ToString(Environment* env, int precision = -1) const;
    RIr::ASString ToStringEx(Environment* env, GlobalContext* global, int precision) const;
    // Undefined is "" up to SWF 6 (the text an addition joins); everything else ToString.
    RIr::ASString ToStringForConcat(Environment* env, uint8_t version) const;
    // Not counted; null when the value designates no object.
    Object* ToObject(Environment* env) const;
    ObjectInterface* ToObjectInterface(Environment* env) const;
    // The live display object of a display-object value, else null.
    RIr::DisplayObjectBase* ToDisplayObject(Environment* env) const;
    // A counted reference; empty when the value names no function.
    FunctionRef ToFunction(Environment* env) const;
    // A property's setter called with value and thisObject; without a setter "Setter method is
    // null." when the environment wants script messages. Nothing for other kinds or no env.
    void SetPropertyValue(Environment* env, ObjectInterface* thisObject, const Value& value) const;
    FunctionRef ResolveNamedFunction(Environment* env) const;
    // Objects and functions as "valueOf" answers them (once, no second conversion); named
    // functions resolved; the rest copied.
    void ToPrimitive(Value* out, Environment* env) const;
    // This value becomes ToNumber(this) * ToNumber(other), read in that order.
    void MultiplyBy(Environment* env, const Value& other);
    // This value becomes this + other by the script's addition: both made primitives; with a
    // string on either side the two texts joined, else the sum of the numbers.
    void Add(Environment* env, const Value& other);
    // Display-object interfaces have no value form here (null); others SetObject.
    void SetObjectInterface(ObjectInterface* iface);
    // A display-object value holding the object's handle (made on first use), or a null handle.
    void SetCharacter(RIr::DisplayObjectBase* object);

private:
    // Function object folding of a copy or SetObject: dst payload raw.
    void StoreObjectRaw(Object* object);
    // Releases this, then takes other's payload without counting; other becomes undefined.
    void TakeFrom(Value& other);

    uint8_t kind_ = kUndefined;
    uint8_t memberFlags_ = 0;
    union Payload {
        Payload() : function() {}
        ~Payload() {}
        uint8_t boolean;
        double number;
        int32_t integer;
        RIr::ASStringEntry* string;
        Object* object;
        class Property* property;
        RIr::DisplayObjectHandle* handle;
        FunctionRef function;
    } payload_;
};

static_assert(sizeof(Value) == 32, "values live in fixed-size stack pages and table slots");

// The getter and setter pair a member of kind property holds. Collectable: the collector sees
// both functions and both frames; dying by the count drops them, a collected pair leaves them to
// the collection.
class Property : public Collectable {
public:
    RD_HEAP_NEW_DELETE(324)

    explicit Property(CycleCollector* collector) : Collectable(collector) {}
    ~Property() override;

    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override;

    FunctionRef getter;
    FunctionRef setter;
};

// Counting a collectable object and dropping one count (the collector decides what happens then).
void AddRefObject(Object* object);
void ReleaseObject(Object* object);
// Holds the new object before the old one goes.
void AssignObjectRef(Object** holder, Object* object);

} // namespace AS2
} // namespace Rediduduv
