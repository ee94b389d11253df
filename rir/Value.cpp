// Value: reference handling and list registration of managed host values.
#include "rir/Value.h"

namespace Rediduduv {
namespace RIr {

// Keeps managed values and their interface in step through an intrusive doubly linked list, whose
// links live in the values themselves. Taking on a managed payload links the value and then adds a
// reference; Reset unlinks it and then releases. Each value therefore stands for one list entry
// and one reference, and OrphanAllValues can reach them all from first_.
Value::ObjectInterface::~ObjectInterface() {
    OrphanAllValues();
}

void Value::ObjectInterface::Link(Value* value) {
    value->prev_ = nullptr;
    value->next_ = first_;
    if (first_)
        first_->prev_ = value;
    first_ = value;
    ++valueCount_;
}

// The value must be in this list, because the count drops unconditionally.
void Value::ObjectInterface::Unlink(Value* value) {
    if (value->prev_)
        value->prev_->next_ = value->next_;
    else if (first_ == value)
        first_ = value->next_;
    if (value->next_)
        value->next_->prev_ = value->prev_;
    value->prev_ = value->next_ = nullptr;
    --valueCount_;
}

void Value::ObjectInterface::OrphanAllValues() {
    // Restarts from the head each time, so a release that changes the list leaves no stale
    // iterator.
    while (Value* value = first_) {
        Unlink(value);
        // Orphan first: a release that reaches back into the value finds it detached.
        uint64_t payload = value->payload_;
        value->objectInterface_ = nullptr;
        value->typeWord_ = kOrphaned;
        ObjectRelease(value, payload);
    }
}

Value& Value::operator=(const Value& other) {
    // Self-assignment would otherwise reset the source before it is copied.
    if (this != &other) {
        Reset();
        CopyFrom(other);
    }
    return *this;
}

// Expects a value that is not linked, since the old interface is overwritten without a release.
// The links are not copied; Link gives this value its own place.
void Value::CopyFrom(const Value& other) {
    typeWord_ = other.typeWord_;
    payload_ = other.payload_;
    aux_ = other.aux_;
    objectInterface_ = other.objectInterface_;
    if (IsManaged() && objectInterface_) {
        objectInterface_->Link(this);
        objectInterface_->ObjectAddRef(this, payload_);
    } else if (IsManaged()) {
        typeWord_ = kOrphaned;
    }
}

void Value::SetManaged(uint32_t type, uint64_t payload, uint64_t aux, ObjectInterface* objectInterface) {
    Reset();
    if (!objectInterface) {
        SetPlain(kOrphaned, 0);
        return;
    }
    // The mask strips stray flag bits: type 10 is stored as 0x4A, and GetType gives 10 again.
    typeWord_ = (type & kTypeMask) | kManagedBit;
    payload_ = payload;
    aux_ = aux;
    objectInterface_ = objectInterface;
    objectInterface->Link(this);
    objectInterface->ObjectAddRef(this, payload);
}

void Value::SetPlain(uint32_t type, uint64_t payload, uint64_t aux) {
    Reset();
    typeWord_ = type & ~kManagedBit;
    payload_ = payload;
    aux_ = aux;
}

void Value::Reset() {
    if (IsManaged() && objectInterface_) {
        // Detached before the release, so a nested Reset from ObjectRelease finds nothing managed
        // and cannot release twice.
        ObjectInterface* objectInterface = objectInterface_;
        objectInterface->Unlink(this);
        objectInterface_ = nullptr;
        typeWord_ = kUndefined;
        objectInterface->ObjectRelease(this, payload_);
    }
    objectInterface_ = nullptr;
    typeWord_ = kUndefined;
}

} // namespace RIr
} // namespace Rediduduv
