// Value: reference handling and list registration of managed host values, and the answers of an
// object interface that runs no script.
#include "rir/script/Value.h"

#include <bit>

namespace Rediduduv {
namespace RIr {

Value::ObjectInterface::~ObjectInterface() {
    OrphanAllValues();
}

// Puts the value at the head, so first_ is the newest and last_ the oldest; in an empty list it
// becomes both ends. Its own links are overwritten, so it must not be in a list already. No
// reference is taken here: callers pair this with AddRef.
void Value::ObjectInterface::Link(Value* value) {
    value->prev_ = nullptr;
    value->next_ = first_;
    if (first_)
        first_->prev_ = value;
    else
        last_ = value;
    first_ = value;
    ++valueCount_;
}

// Takes the value out from any position in constant time. It must be linked in this interface's
// list, because the count drops whether or not a neighbour or an end was changed.
void Value::ObjectInterface::Unlink(Value* value) {
    if (value->prev_)
        value->prev_->next_ = value->next_;
    else if (first_ == value)
        first_ = value->next_;
    if (value->next_)
        value->next_->prev_ = value->prev_;
    else if (last_ == value)
        last_ = value->prev_;
    value->prev_ = value->next_ = nullptr;
    --valueCount_;
}

void Value::ObjectInterface::OrphanAllValues() {
    // Oldest first: a value made from another (a wide string from its string) goes before it.
    while (Value* value = last_) {
        // Unlinking first is what makes the loop end. last_ is read afresh on each pass, so a
        // Release that removes further values from the list does no harm.
        Unlink(value);
        // The release reads the type word: the mark comes after it.
        Release(value, value->payload_);
        value->objectInterface_ = nullptr;
        // 0x20 has no managed bit (0x40), so a later Reset or destructor skips both Unlink and
        // Release. It also lies outside kTypeMask (0x8F), so GetType gives 0.
        value->typeWord_ = kOrphaned;
    }
}

// The answers of an interface that runs no script.
bool Value::ObjectInterface::HasMember(uint64_t, const char*) {
    return false;
}
// out is cleared even on failure, which releases whatever it held; a caller that ignores the
// result doesn't read a stale value.
bool Value::ObjectInterface::GetMember(uint64_t, const char*, Value* out) {
    if (out)
        out->SetUndefined();
    return false;
}
bool Value::ObjectInterface::SetMember(uint64_t, const char*, const Value&) {
    return false;
}
// The result value is left as it was, unlike the out of GetMember, so callers have to go by the
// returned false.
bool Value::ObjectInterface::Invoke(uint64_t, Value*, const char*, const Value*, uint64_t) {
    return false;
}
bool Value::ObjectInterface::InvokeClosure(uint64_t, uint64_t, Value*, const Value*, uint64_t) {
    return false;
}
bool Value::ObjectInterface::DeleteMember(uint64_t, const char*) {
    return false;
}
void Value::ObjectInterface::VisitMembers(uint64_t, ObjVisitor*) {}
uint32_t Value::ObjectInterface::GetArraySize(uint64_t) {
    return 0;
}
bool Value::ObjectInterface::SetArraySize(uint64_t, uint32_t) {
    return false;
}
bool Value::ObjectInterface::GetElement(uint64_t, uint32_t, Value* out) {
    if (out)
        out->SetUndefined();
    return false;
}
bool Value::ObjectInterface::SetElement(uint64_t, uint32_t, const Value&) {
    return false;
}
void Value::ObjectInterface::VisitElements(uint64_t, ArrVisitor*, uint32_t, int32_t) {}
bool Value::ObjectInterface::PushBack(uint64_t, const Value&) {
    return false;
}
bool Value::ObjectInterface::PopBack(uint64_t, Value* out) {
    if (out)
        out->SetUndefined();
    return false;
}
bool Value::ObjectInterface::RemoveElements(uint64_t, uint32_t, int32_t) {
    return false;
}
bool Value::ObjectInterface::IsInstanceOf(uint64_t, const char*) {
    return false;
}
bool Value::ObjectInterface::IsByteArray(uint64_t) {
    return false;
}
uint32_t Value::ObjectInterface::GetByteArraySize(uint64_t) {
    return 0;
}
void Value::ObjectInterface::SetByteArraySize(uint64_t, uint32_t) {}
bool Value::ObjectInterface::ReadFromByteArray(uint64_t, uint8_t*, uint32_t) {
    return false;
}
bool Value::ObjectInterface::WriteToByteArray(uint64_t, const uint8_t*, uint32_t) {
    return false;
}
uint8_t* Value::ObjectInterface::GetByteArrayData(uint64_t) {
    return nullptr;
}
bool Value::ObjectInterface::IsDisplayObjectActive(uint64_t) {
    return false;
}
// out is not cleared here, nor in the other display-object getters below.
bool Value::ObjectInterface::GetParent(uint64_t, Value*) {
    return false;
}
bool Value::ObjectInterface::GetDisplayInfo(uint64_t, DisplayInfo*) {
    return false;
}
bool Value::ObjectInterface::SetDisplayInfo(uint64_t, const DisplayInfo&) {
    return false;
}
bool Value::ObjectInterface::GetWorldMatrix(uint64_t, Render::Matrix2x4*) const {
    return false;
}
bool Value::ObjectInterface::GetDisplayMatrix(uint64_t, Render::Matrix2x4*) {
    return false;
}
bool Value::ObjectInterface::SetDisplayMatrix(uint64_t, const Render::Matrix2x4&) {
    return false;
}
bool Value::ObjectInterface::GetMatrix3D(uint64_t, Render::Matrix3x4*) {
    return false;
}
bool Value::ObjectInterface::SetMatrix3D(uint64_t, const Render::Matrix3x4&) {
    return false;
}
bool Value::ObjectInterface::GetCxform(uint64_t, Render::Cxform*) {
    return false;
}
bool Value::ObjectInterface::SetCxform(uint64_t, const Render::Cxform&) {
    return false;
}
bool Value::ObjectInterface::GetText(uint64_t, Value*, bool) {
    return false;
}
bool Value::ObjectInterface::SetText(uint64_t, const char16_t*, bool) {
    return false;
}
bool Value::ObjectInterface::SetText(uint64_t, const char*, bool) {
    return false;
}
bool Value::ObjectInterface::CreateEmptySprite(uint64_t, Value*, const char*, int32_t) {
    return false;
}
bool Value::ObjectInterface::AttachMovie(uint64_t, Value*, const char*, const char*, int32_t,
                                         const InitMember*, uint32_t) {
    return false;
}
bool Value::ObjectInterface::GotoFrame(uint64_t, uint32_t, bool) {
    return false;
}
bool Value::ObjectInterface::GotoLabeledFrame(uint64_t, const char*, bool) {
    return false;
}
// data is neither kept nor given an owner, and its OnDetach is not called; it stays entirely with
// the caller.
void* Value::ObjectInterface::SetUserData(uint64_t, UserData*, bool) {
    return nullptr;
}
Value::ObjectInterface::UserData* Value::ObjectInterface::GetUserData(uint64_t) {
    return nullptr;
}
// This one works without script: out gets linked and counted under the type GetObjectType gives,
// or becomes null when object is 0.
void Value::ObjectInterface::ObjectToValue(Value* out, uint64_t object, bool) {
    if (out)
        out->SetManagedObject(this, object);
}

// Stores the bit pattern, not a converted integer: 1.0 becomes 0x3FF0000000000000, and fractions
// and negative zero survive the round trip.
Value Value::Number(double v) {
    return Value(kNumber, std::bit_cast<uint64_t>(v));
}

// The type is not checked. An integer payload of 1 would read as about 4.9e-324, so callers test
// the type first.
double Value::GetNumber() const {
    return std::bit_cast<double>(payload_);
}

const char* Value::GetString() const {
    // The mask drops the managed bit, so managed and host strings both pass, while a pending
    // conversion request keeps 0x80 and fails.
    if ((typeWord_ & kTypeMask) != kString || !payload_)
        return nullptr;
    // A managed string's payload is the string entry, whose first field is its characters.
    const char* chars = reinterpret_cast<const char*>(uintptr_t(payload_));
    return IsManaged() ? *reinterpret_cast<const char* const*>(chars) : chars;
}

const char16_t* Value::GetStringW() const {
    if ((typeWord_ & kTypeMask) != kStringW)
        return nullptr;
    // Managed or not, the payload points straight at the characters, without the extra step
    // GetString needs.
    return reinterpret_cast<const char16_t*>(uintptr_t(payload_));
}

Value& Value::operator=(const Value& other) {
    // On self-assignment Reset would drop the content before CopyFrom could read it.
    if (this != &other) {
        Reset();
        CopyFrom(other);
    }
    return *this;
}

// Overwrites the fields without releasing anything, so this value must be new or just reset.
void Value::CopyFrom(const Value& other) {
    typeWord_ = other.typeWord_;
    payload_ = other.payload_;
    aux_ = other.aux_;
    objectInterface_ = other.objectInterface_;
    if (IsManaged() && objectInterface_) {
        // The copy gets its own list entry and its own reference; the source's links are not
        // copied.
        objectInterface_->Link(this);
        objectInterface_->AddRef(this, payload_);
    } else if (IsManaged()) {
        typeWord_ = kOrphaned;
    }
}

void Value::SetManaged(uint32_t type, uint64_t payload, uint64_t aux, ObjectInterface* objectInterface) {
    // The old content goes after the new one is counted: a value may be made from itself.
    Value old;
    // old holds an extra reference until the function returns. Setting a value to the object it
    // alone holds takes the count from 1 to 2 here, to 1 after Reset, to 2 after AddRef, and back
    // to 1 when old dies; without it the object would reach 0 in between.
    if (IsManaged() && objectInterface_)
        old = *this;
    Reset();
    if (!objectInterface) {
        SetPlain(kOrphaned, 0);
        return;
    }
    // Only the low four bits of type count: 0x86 gives 0x46. The word must be set before AddRef,
    // which uses the type to know what the payload refers to.
    typeWord_ = (type & 0x0F) | kManagedBit;
    payload_ = payload;
    aux_ = aux;
    objectInterface_ = objectInterface;
    objectInterface->Link(this);
    objectInterface->AddRef(this, payload);
}

void Value::SetManagedObject(ObjectInterface* objectInterface, uint64_t object) {
    if (!objectInterface || !object) {
        SetPlain(kNull, 0);
        return;
    }
    SetManaged(objectInterface->GetObjectType(object), object, 0, objectInterface);
}

void Value::SetPlain(uint32_t type, uint64_t payload, uint64_t aux) {
    Reset();
    // After Reset there is no interface, so the managed bit may not stay: 0x46 is stored as 0x06.
    typeWord_ = type & ~kManagedBit;
    payload_ = payload;
    aux_ = aux;
}

void Value::SetConvertRequest(uint32_t type) {
    Reset();
    // For type 5 the word is 0x85, which GetType returns whole, so it equals no ordinary type
    // until a conversion replaces it.
    typeWord_ = kConvertRequest | (type & 0x0F);
    payload_ = 0;
    aux_ = 0;
}

void Value::Reset() {
    if (IsManaged() && objectInterface_) {
        ObjectInterface* objectInterface = objectInterface_;
        // Unlinked before the release, so an OrphanAllValues running inside Release can't find
        // this value and release it twice.
        objectInterface->Unlink(this);
        // The release reads the type word; the value is out of the list already.
        objectInterface->Release(this, payload_);
    }
    objectInterface_ = nullptr;
    // payload_ and aux_ keep their old bits; only the type word says that they mean nothing now.
    typeWord_ = kUndefined;
}

} // namespace RIr
} // namespace Rediduduv
