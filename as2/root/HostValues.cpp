// Script-2 values as host values.
#include "as2/root/HostValues.h"

#include <cmath>
#include <new>

#include "as2/call/Environment.h"
#include "as2/classes/ClassSupport.h"
#include "as2/object/Object.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/value/Value.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"
#include "kernel/string/Utf8.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// The text of a wide string value: the interned string it came from and its characters as
// 16-bit units, zero-terminated. Counted by the values that point into it.
class WideStringCopy {
public:
    // Makes the header and its characters in one block. UTF-8 never takes fewer bytes than the
    // 16-bit units it turns into (two bytes give one unit, four bytes give a surrogate pair), so
    // the byte size plus one unit for the zero is always room enough. The caller gets the first
    // count and must release it; null means no memory.
    static WideStringCopy* Make(const RIr::ASString& text) {
        const size_t size = text.GetSize();
        void* memory = ::operator new(sizeof(WideStringCopy) + (size + 1) * sizeof(char16_t), std::nothrow);
        if (!memory)
            return nullptr;
        return new (memory) WideStringCopy(text);
    }
    // The characters start right behind the object, so the pointer is good only while somebody
    // counts the copy.
    const char16_t* GetChars() const { return reinterpret_cast<const char16_t*>(this + 1); }
    void AddRef() { ++count_; }
    void Release() {
        if (--count_ == 0) {
            // Built by placement new in a raw block, so it is destroyed by hand and the block
            // given back to the matching operator delete.
            this->~WideStringCopy();
            ::operator delete(this);
        }
    }

private:
    explicit WideStringCopy(const RIr::ASString& text) : text_(text) {
        auto* chars = reinterpret_cast<char16_t*>(this + 1);
        const size_t written =
            Utf8ToWide(chars, text.GetSize() + 1, text.ToCStr(), ptrdiff_t(text.GetSize()));
        // The zero goes behind the last unit written, but never past the block. With 3 bytes of
        // text there are 4 units: 2 written puts it at index 2, and a full 4 written puts it over
        // index 3.
        chars[written < text.GetSize() + 1 ? written : text.GetSize()] = 0;
    }
    RIr::ASString text_;
    // Starts at one for the caller of Make, not for a value; ToHostValue drops that count once the
    // value has taken its own.
    uint32_t count_ = 1;
};

Object* ObjectOf(uint64_t payload) {
    return reinterpret_cast<Object*>(uintptr_t(payload));
}

// A display object of a value: its own reference, or the display object a script object of a
// clip stands for.
RIr::DisplayObject* DisplayObjectOf(Environment* env, const Value& v) {
    RIr::DisplayObjectBase* object = nullptr;
    if (v.GetKind() == Value::kDisplayObject) {
        object = v.ToDisplayObject(env);
    } else if (Object* o = v.ToObject(env)) {
        ObjectHold hold(o);
        object = o->GetBoundDisplayObject();
    }
    // The static_cast holds only after IsDisplayObject, so a character of another sort answers
    // null, as does a script object bound to none.
    return object && object->IsDisplayObject() ? static_cast<RIr::DisplayObject*>(object) : nullptr;
}

} // namespace

HostObjectInterface::~HostObjectInterface() {
    // Host values may outlive the movie. They are cut loose while this interface still exists,
    // since they would otherwise call AddRef and Release through a destroyed object.
    OrphanAllValues();
}

void HostObjectInterface::AddRef(RIr::Value* value, uint64_t payload) {
    // The low four bits are the type; the flags above them must not take part in the choice.
    switch (value->GetTypeWord() & 0x0F) {
    case RIr::Value::kString:
        reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload))->AddRef();
        return;
    case RIr::Value::kStringW:
        // A wide string's payload is the address of its characters, which has no count; the copy
        // that owns them is in aux.
        reinterpret_cast<WideStringCopy*>(uintptr_t(value->GetAux()))->AddRef();
        return;
    case RIr::Value::kDisplayObject:
        reinterpret_cast<RIr::DisplayObjectHandle*>(uintptr_t(payload))->AddRef();
        return;
    default:
        AddRefObject(ObjectOf(payload));
        return;
    }
}

// Must stay the mirror of AddRef, case for case: a type counted through one pointer and released
// through another would corrupt both counts.
void HostObjectInterface::Release(RIr::Value* value, uint64_t payload) {
    switch (value->GetTypeWord() & 0x0F) {
    case RIr::Value::kString:
        reinterpret_cast<RIr::ASStringEntry*>(uintptr_t(payload))->Release();
        return;
    case RIr::Value::kStringW:
        reinterpret_cast<WideStringCopy*>(uintptr_t(value->GetAux()))->Release();
        return;
    case RIr::Value::kDisplayObject:
        reinterpret_cast<RIr::DisplayObjectHandle*>(uintptr_t(payload))->Release();
        return;
    default:
        ReleaseObject(ObjectOf(payload));
        return;
    }
}

uint32_t HostObjectInterface::GetObjectType(uint64_t object) const {
    Object* o = ObjectOf(object);
    // A null object answers kObject, so the caller gets a usable type without a check of its own.
    return o && o->GetObjectType() == ObjectType::kArray ? RIr::Value::kArray : RIr::Value::kObject;
}

void HostObjectInterface::ToString(String& out, const RIr::Value& value) const {
    out = String();
    RIr::DisplayObjContainer* level0 = root_->FindLevel(0);
    GlobalContext* global = root_->GetGlobalContext();
    if (!global)
        return;
    // Converting an object to text may run script, so a temporary environment on level 0 is set up
    // for it.
    Environment env(global, root_->GetVersion(), level0);
    Value v;
    switch (value.GetType()) {
    case RIr::Value::kObject:
    case RIr::Value::kArray:
        v.SetObject(ObjectOf(value.GetPayload()));
        break;
    case RIr::Value::kDisplayObject: {
        auto* handle = reinterpret_cast<RIr::DisplayObjectHandle*>(uintptr_t(value.GetPayload()));
        // A handle that no longer resolves leaves v as it was built, and the text is then whatever
        // that empty value converts to.
        if (RIr::DisplayObjectBase* object = handle->ResolveObject(root_->GetMovie()->GetObjectMovie()))
            v.SetCharacter(object);
        break;
    }
    default:
        // Only objects, arrays and display objects are turned into text here; for other types out
        // stays the empty string set at the top.
        return;
    }
    RIr::ASString text = v.ToString(&env);
    out = String(text.ToCStr(), text.GetSize());
}

void MovieRoot::ToHostValue(Environment* env, const Value& v, RIr::Value* out) {
    AS2::ToHostValue(env, movie_->GetObjectInterface(), v, out);
}

void ToHostValue(Environment* env, RIr::Value::ObjectInterface* objects, const Value& v, RIr::Value* out) {
    uint32_t type;
    // The request and the wanted type are both in out's own type word, so they must be read before
    // SetUndefined below overwrites it.
    if (out->GetTypeWord() & RIr::Value::kConvertRequest) {
        type = out->GetTypeWord() & 0x0F;
    } else {
        switch (v.GetKind()) {
        case Value::kUndefined:
        case Value::kUnset:
            type = RIr::Value::kUndefined;
            break;
        case Value::kNull:
            type = RIr::Value::kNull;
            break;
        case Value::kBoolean:
            type = RIr::Value::kBoolean;
            break;
        case Value::kNumber:
        case Value::kInteger:
            type = RIr::Value::kNumber;
            break;
        case Value::kObject:
        case Value::kFunction:
            type = RIr::Value::kObject;
            break;
        case Value::kDisplayObject:
            type = RIr::Value::kDisplayObject;
            break;
        // Kinds not listed above, strings among them, go out as text.
        default:
            type = RIr::Value::kString;
            break;
        }
    }
    // From here on a case that cannot convert just returns, and the host sees undefined.
    out->SetUndefined();
    switch (type) {
    case RIr::Value::kNull:
        out->SetPlain(RIr::Value::kNull, 0);
        return;
    case RIr::Value::kBoolean:
        out->SetPlain(RIr::Value::kBoolean, v.ToBool(env) ? 1 : 0);
        return;
    case RIr::Value::kInt:
        *out = RIr::Value::Int(v.ToInt32(env));
        return;
    case RIr::Value::kUInt: {
        // The range test comes before the cast because converting a double outside the 64-bit
        // range is undefined in C++. NaN fails both comparisons and gives 0; -1 becomes 4294967295
        // and 4294967297 becomes 1.
        double n = v.ToNumber(env);
        // Through a 64-bit count: only the low 32 bits are kept.
        int64_t whole = n > -9223372036854775808.0 && n < 9223372036854775808.0 ? int64_t(n) : 0;
        *out = RIr::Value::UInt(uint32_t(uint64_t(whole)));
        return;
    }
    case RIr::Value::kNumber:
        *out = RIr::Value::Number(v.ToNumber(env));
        return;
    case RIr::Value::kString: {
        RIr::ASString text = v.ToString(env);
        // The local text drops its count at the end of this case, so the entry stays alive through
        // the count the value takes by way of objects.
        out->SetManaged(RIr::Value::kString, uint64_t(uintptr_t(text.GetEntry())), 0, objects);
        return;
    }
    case RIr::Value::kStringW: {
        WideStringCopy* copy = WideStringCopy::Make(v.ToString(env));
        if (!copy)
            return;
        // The host reads the characters straight from the payload; aux carries the copy for AddRef
        // and Release.
        out->SetManaged(RIr::Value::kStringW, uint64_t(uintptr_t(copy->GetChars())),
                        uint64_t(uintptr_t(copy)), objects);
        copy->Release(); // the value holds its own count
        return;
    }
    case RIr::Value::kObject: {
        Object* object = v.ToObject(env);
        if (!object)
            return;
        // Keeps the object alive until the value has taken its own count, even if the conversion
        // made it just now.
        ObjectHold hold(object);
        // The type follows the object, not the request: an array sent out as kObject arrives as
        // kArray, which is how arrays reach the host.
        uint32_t kind =
            object->GetObjectType() == ObjectType::kArray ? RIr::Value::kArray : RIr::Value::kObject;
        out->SetManaged(kind, uint64_t(uintptr_t(object)), 0, objects);
        return;
    }
    case RIr::Value::kDisplayObject: {
        // Without a display object or a handle for it, out stays undefined. The value keeps the
        // handle, not the object, so it does not keep the clip alive.
        RIr::DisplayObject* object = DisplayObjectOf(env, v);
        RIr::DisplayObjectHandle* handle = object ? object->GetHandle() : nullptr;
        if (handle)
            out->SetManaged(RIr::Value::kDisplayObject, uint64_t(uintptr_t(handle)), 0, objects);
        return;
    }
    default:
        return; // undefined, and arrays only on request: nothing is converted
    }
}

bool FromHostObject(RIr::Value::ObjectInterface* objects, const RIr::Value& in, Value* out) {
    // The interface must be the very same one: a value of another movie carries pointers that
    // belong to that movie's script memory. A false answer leaves out untouched.
    if (!objects || in.GetObjectInterface() != objects || !in.IsManaged())
        return false;
    switch (in.GetType() & 0x0F) {
    case RIr::Value::kObject:
    case RIr::Value::kArray:
        out->SetObject(ObjectOf(in.GetPayload()));
        return true;
    case RIr::Value::kDisplayObject:
        // The handle may outlast its display object; once that is gone there is nothing to hand to
        // the script.
        if (RIr::DisplayObject* object =
                reinterpret_cast<RIr::DisplayObjectHandle*>(uintptr_t(in.GetPayload()))->GetObject()) {
            out->SetCharacter(object);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace AS2
} // namespace Rediduduv
