// The script machine's one value type: a kind in the flags word and a two-word payload that
// holds the datum in place or a counted reference to an interned string or a collected object.
// A weak value counts its object's weak proxy instead of the object. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "as3/vm/gc/GCObject.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
class StringBuilder;

namespace AS3 {

class GCCollector;
class Namespace;
class VMInterface;
class InstanceTraits;
class ClassTraits;
class StringManager;
struct NativeMethodDesc;

class AS3Value {
public:
    enum Kind : uint32_t {
        kUndefined = 0,
        kBoolean = 1,
        kInt = 2,
        kUInt = 3,
        kNumber = 4,
        kThunk = 5,
        kMethodIndex = 6,
        kVTableIndex = 7,
        kInstanceTraitsKind = 8,
        kClassTraitsKind = 9,
        kString = 10,
        kNamespace = 11,
        kObject = 12,
        kThunkClosure = 13,
        kVTableIndexClosure = 14,
    };
    static constexpr uint32_t kKindMask = 0x1F;
    static constexpr uint32_t kWeakBit = 1u << 9;
    // A method-table closure read through super: how many parents above the bound object's
    // traits hold the table the call reads (bits 10-17).
    static constexpr uint32_t kBaseDepthShift = 10;
    static constexpr uint32_t kBaseDepthMask = 0xFFu << kBaseDepthShift;

    union Word {
        uint64_t bits;
        int32_t i32;
        uint32_t u32;
        uint8_t byte;
        double number;
        GCObject* object;
        RIr::ASStringEntry* string;
        const NativeMethodDesc* thunk;
        InstanceTraits* instanceTraits;
        ClassTraits* classTraits;
    };

    AS3Value() { first_.bits = second_.bits = 0; }
    explicit AS3Value(RIr::ASStringEntry* entry) : flags_(kString) {
        first_.string = entry;
        second_.bits = 0;
        entry->AddRef();
    }
    explicit AS3Value(const RIr::ASString& s) : AS3Value(s.GetEntry()) {}
    // A null pointer gives the value null.
    explicit AS3Value(GCObject* object) : flags_(kObject) {
        first_.object = object;
        second_.bits = 0;
        if (object)
            object->AddRef();
    }
    explicit AS3Value(double d) : flags_(kNumber) { first_.number = d, second_.bits = 0; }
    explicit AS3Value(int32_t i) : flags_(kInt) { first_.bits = second_.bits = 0, first_.i32 = i; }
    explicit AS3Value(uint32_t u) : flags_(kUInt) { first_.bits = second_.bits = 0, first_.u32 = u; }
    explicit AS3Value(bool b) : flags_(kBoolean) { first_.bits = second_.bits = 0, first_.byte = b ? 1 : 0; }

    AS3Value(const AS3Value& other) { CopyConstruct(other); }
    AS3Value(AS3Value&& other) noexcept
        : flags_(other.flags_), proxy_(other.proxy_), first_(other.first_), second_(other.second_) {
        other.flags_ &= ~(kKindMask | kWeakBit);
        other.proxy_ = nullptr;
    }
    ~AS3Value() { Release(); }

    AS3Value& operator=(const AS3Value& other) {
        Assign(other);
        return *this;
    }
    AS3Value& operator=(AS3Value&& other) noexcept {
        if (this != &other) {
            Release();
            flags_ = other.flags_, proxy_ = other.proxy_, first_ = other.first_, second_ = other.second_;
            other.flags_ &= ~(kKindMask | kWeakBit);
            other.proxy_ = nullptr;
        }
        return *this;
    }

    static const AS3Value& GetUndefined();
    // The null object (kind 12 without an object).
    static const AS3Value& GetNullObject();

    // Reference primitives ------------------------------------------------------------------

    void AddRefAny() {
        if (flags_ & kWeakBit)
            AddRefWeakProxy();
        else
            AddRef();
    }
    void AddRef() {
        switch (GetKind()) {
        case kString:
            first_.string->AddRef();
            break;
        case kNamespace:
        case kObject:
            if (first_.object)
                first_.object->AddRef();
            break;
        case kThunkClosure:
        case kVTableIndexClosure:
            if (second_.object)
                second_.object->AddRef();
            break;
        default:
            break;
        }
    }
    void AddRefWeakProxy() { proxy_->AddRef(); }

    // Drops the value's reference. A weak value becomes undefined; a strong one keeps its flags.
    // The kind test stays in the caller: scalars, the most common values, make no call.
    void Release() {
        if (GetKind() < kString)
            return;
        ReleaseCounted();
    }
    [[gnu::noinline]] void ReleaseCounted() {
        if (flags_ & kWeakBit)
            ReleaseWeak();
        else
            ReleaseStrong();
    }
    void ReleaseStrong() {
        uint32_t kind = GetKind();
        if (kind == kString)
            first_.string->Release();
        else
            ReleaseGCSlot(kind <= kObject ? first_.object : second_.object);
    }
    void ReleaseWeak();
    void Destroy() { Release(); }

    // Adds the source's reference before dropping the destination's: a shared referent survives.
    void Assign(const AS3Value& src) {
        if (this == &src)
            return;
        const_cast<AS3Value&>(src).AddRefAny();
        Release();
        flags_ = src.flags_, proxy_ = src.proxy_, first_ = src.first_, second_ = src.second_;
    }
    void CopyConstruct(const AS3Value& src) {
        if (this == &src)
            return;
        flags_ = src.flags_, proxy_ = src.proxy_, first_ = src.first_, second_ = src.second_;
        AddRefAny();
    }
    // A weak copy becomes strong again (undefined when its target died).
    void CopyConstructStrong(const AS3Value& src) {
        CopyConstruct(src);
        if (flags_ & kWeakBit)
            MakeStrong();
    }

    // Weak form -------------------------------------------------------------------------------

    // Object kinds only; false (still strong) when the object is null or no proxy can be made.
    bool MakeWeak();
    void MakeStrong();
    bool IsWeak() const { return (flags_ & kWeakBit) != 0; }
    bool IsWeakTargetAlive() const { return proxy_ && proxy_->Get() != nullptr; }
    WeakProxy* GetWeakProxy() const { return proxy_; }

    // Setters -----------------------------------------------------------------------------------

    void SetString(const RIr::ASString& s) { SetStringNode(s.GetEntry()); }
    void SetStringNode(RIr::ASStringEntry* entry) {
        entry->AddRef();
        Release();
        SetKind(kString);
        first_.string = entry;
    }
    // For values that hold nothing.
    void SetStringNodeNoRelease(RIr::ASStringEntry* entry) {
        entry->AddRef();
        SetKind(kString);
        first_.string = entry;
    }
    void SetObject(GCObject* object) {
        if (object)
            object->AddRef();
        Release();
        SetKind(kObject);
        first_.object = object;
    }
    template <class T> void SetObject(const GCPtr<T>& p) { SetObject(static_cast<GCObject*>(p.Get())); }
    void SetObjectNoRelease(GCObject* object) {
        if (object)
            object->AddRef();
        SetKind(kObject);
        first_.object = object;
    }
    // Ownership of one reference passes in.
    void SetObjectNoAddRef(GCObject* object) {
        Release();
        SetKind(kObject);
        first_.object = object;
    }
    // Drops the old content like every other setter.
    void SetNamespace(GCObject* ns) {
        if (ns)
            ns->AddRef();
        Release();
        SetKind(kNamespace);
        first_.object = ns;
    }
    void SetBool(bool b) {
        Release();
        SetKind(kBoolean);
        first_.bits = 0;
        first_.byte = b ? 1 : 0;
    }
    void SetInt(int32_t i) {
        Release();
        SetKind(kInt);
        first_.bits = 0;
        first_.i32 = i;
    }
    void SetUInt(uint32_t u) {
        Release();
        SetKind(kUInt);
        first_.bits = 0;
        first_.u32 = u;
    }
    void SetNumber(double d) {
        Release();
        SetKind(kNumber);
        first_.number = d;
    }
    void SetNull() {
        Release();
        SetKind(kObject);
        first_.object = nullptr;
    }
    void SetUndefined() {
        Release();
        SetKind(kUndefined);
        first_.bits = 0;
    }
    void SetThunk(const NativeMethodDesc* desc) {
        Release();
        SetKind(kThunk);
        first_.thunk = desc;
    }
    // traits: the traits whose method table holds the value (not counted: those traits own the
    // tables these values live in); null when unknown.
    void SetMethodIndex(uint32_t index, GCObject* traits = nullptr) {
        Release();
        SetKind(kMethodIndex);
        first_.bits = 0;
        first_.u32 = index;
        second_.object = traits;
    }
    void SetVTableIndex(int32_t index, GCObject* traits = nullptr) {
        Release();
        SetKind(kVTableIndex);
        first_.bits = 0;
        first_.i32 = index;
        second_.object = traits;
    }
    void SetInstanceTraits(InstanceTraits* traits) {
        Release();
        SetKind(kInstanceTraitsKind);
        first_.instanceTraits = traits;
    }
    void SetClassTraits(ClassTraits* traits) {
        Release();
        SetKind(kClassTraitsKind);
        first_.classTraits = traits;
    }
    // The bound object is counted.
    void SetThunkClosure(const NativeMethodDesc* desc, GCObject* self) {
        if (self)
            self->AddRef();
        Release();
        SetKind(kThunkClosure);
        first_.thunk = desc;
        second_.object = self;
    }
    void SetVTableIndexClosure(int32_t index, GCObject* self) {
        if (self)
            self->AddRef();
        Release();
        SetKind(kVTableIndexClosure);
        flags_ &= ~kBaseDepthMask;
        first_.bits = 0;
        first_.i32 = index;
        second_.object = self;
    }

    // Readers -----------------------------------------------------------------------------------

    Kind GetKind() const { return Kind(flags_ & kKindMask); }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    bool IsUndefined() const { return GetKind() == kUndefined; }
    bool IsString() const { return GetKind() == kString; }
    bool IsObject() const { return GetKind() == kObject; }
    bool IsNumeric() const { return GetKind() >= kInt && GetKind() <= kNumber; }
    // Kind 12 with a null pointer, or a string holding the pool's null-string node.
    bool IsNull() const;
    bool IsNullOrUndefined() const { return IsUndefined() || IsNull(); }

    bool AsBool() const { return first_.byte != 0; }
    int32_t AsInt() const { return first_.i32; }
    uint32_t AsUInt() const { return first_.u32; }
    double AsNumber() const { return first_.number; }
    RIr::ASStringEntry* AsStringNode() const { return first_.string; }
    GCObject* AsObject() const { return first_.object; }
    Namespace* AsNamespace() const { return reinterpret_cast<Namespace*>(first_.object); }
    const NativeMethodDesc* AsThunk() const { return first_.thunk; }
    uint32_t AsMethodIndex() const { return first_.u32; }
    int32_t AsVTableIndex() const { return first_.i32; }
    InstanceTraits* AsInstanceTraits() const { return first_.instanceTraits; }
    ClassTraits* AsClassTraits() const { return first_.classTraits; }
    GCObject* GetClosureObject() const { return second_.object; }
    // The traits carried by a method-index or method-table value, or null.
    GCObject* GetMethodTraits() const { return second_.object; }
    // Only for method-table closures; depths above 255 are not kept.
    void SetClosureBaseDepth(uint32_t depth) {
        flags_ = (flags_ & ~kBaseDepthMask) | ((depth > 0xFF ? 0xFFu : depth) << kBaseDepthShift);
    }
    uint32_t GetClosureBaseDepth() const { return (flags_ & kBaseDepthMask) >> kBaseDepthShift; }
    // The handle receives the string node with one count added; the caller guarantees the kind.
    void AsString(RIr::ASString& out) const { out.AssignEntry(first_.string); }
    // Kind 12 null gives the manager's null-string node; anything else is read as a String.
    static void ToStringOrNull(RIr::ASString& out, StringManager& sm, const AS3Value& value);

    // Conversions. A false result means a script exception is now pending; stop then. -------

    bool ToBoolean() const;
    bool ToNumber(double& out) const;
    bool ToInt32(int32_t& out) const;
    bool ToUInt32(uint32_t& out) const;
    // Hints 0 and 1 ask for a Number, 2 for a String, a negative one for none. strings gives
    // the interned "null" (hint 2 on null).
    bool ToPrimitive(StringManager* strings, AS3Value& out, int hint) const;
    bool ToPrimitiveNumber(AS3Value& out) const;
    // The result is interned in the pool of the handle passed in (callers pass the empty string).
    bool ToString(RIr::ASString& inOut) const;
    bool AppendToStringBuffer(StringBuilder& buffer) const;
    // A diagnostic text; never runs script.
    RIr::ASString Describe(StringManager& strings) const;

    bool ConvertToStringInPlace(StringManager& strings);
    bool ConvertToNumberInPlace();
    // ToPrimitive with no hint; on failure the value is unchanged.
    bool ConvertToPrimitiveInPlace();

    // The index test of property names: strings in canonical decimal form, and numbers through
    // ToUInt32.
    static bool GetArrayIndex(const AS3Value& value, uint32_t& index);
    // The array methods' test: a non-negative integral numeric value up to 4294967295, from a
    // number or from any string that converts to one.
    static bool IsArrayIndexValue(const AS3Value& value, uint32_t& index);
    bool ConvertToUInt32InPlace();

    // The machine of the value's object (null for other kinds or without one).
    VMInterface* GetObjectVM() const;

    const Word& GetFirstWord() const { return first_; }
    // In-place payload for the interpreter's typed instructions, which know the kind.
    Word& GetFirstWordRef() { return first_; }
    const Word& GetSecondWord() const { return second_; }

    // Hands the collector the address of a strong value's object word.
    void VisitReferents(GCCollector* collector, GCVisitor visitor) {
        if (flags_ & kWeakBit)
            return;
        switch (GetKind()) {
        case kNamespace:
        case kObject:
            if (first_.object)
                visitor(collector, &first_.object);
            break;
        case kThunkClosure:
        case kVTableIndexClosure:
            if (second_.object)
                visitor(collector, &second_.object);
            break;
        default:
            break;
        }
    }

private:
    void SetKind(uint32_t kind) { flags_ = (flags_ & ~kKindMask) | kind; }

    uint32_t flags_ = 0;
    WeakProxy* proxy_ = nullptr;
    Word first_;
    Word second_;
};

static_assert(sizeof(AS3Value) == 32);

// The string form of a value; empty when the conversion raised.
RIr::ASString ValueToString(StringManager& strings, const AS3Value& value);
// The text of a namespace kind (its low four bits read as a signed number).
const char* NamespaceKindName(int32_t kind);
// ECMAScript ToInt32 of a double, with the range checks a plain cast lacks.
int32_t DoubleToInt32(double x);
// Number text into buffer (at least 40 bytes advised; cut to size); returns the text length.
size_t AS3NumberToString(char* buffer, size_t size, double v);
size_t Int32ToText(int32_t v, char* buffer, size_t size);
size_t UInt32ToText(uint32_t v, char* buffer, size_t size);
// The white space of script number parsing.
bool IsNumberWhitespace(uint32_t c);
// ToNumber of string text.
double StringToNumber(const char* text, size_t length);
// "0" or decimal digits without a leading zero, up to 4294967295.
bool GetArrayIndexFromString(const RIr::ASString& s, uint32_t& index);

// Ends the lives of count values in raw storage, from the last to the first.
inline void DestroyAS3ValueArray(AS3Value* first, size_t count) {
    while (count > 0)
        first[--count].~AS3Value();
}

// A value stack in raw storage, addressed by a pointer to its top value.
struct ValueStack {
    static void PopN(AS3Value*& top, size_t n) {
        for (; n > 0; --n) {
            top->~AS3Value();
            --top;
        }
    }
};

} // namespace AS3
} // namespace Rediduduv
