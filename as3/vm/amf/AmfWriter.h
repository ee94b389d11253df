// Writes one script value (with everything it references) as AMF3 to an output stream. One
// writer serves one writeObject call: its string, object and traits tables start empty, so no
// reference crosses two calls. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/amf/AmfRefTable.h"
#include "as3/vm/amf/AmfStream.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"

namespace Rediduduv {
namespace AS3 {

class AmfSlotVisitor;
class AS3Object;
class InstanceTraits;
class Traits;
class VM;

class AmfWriter {
public:
    static constexpr uint32_t kMaxU29 = 0x1FFFFFFF;

    // owner: the script object whose writeObject runs (handed to writeExternal).
    AmfWriter(VM& vm, AS3Object* owner, AmfOutput& output);
    AmfWriter(const AmfWriter&) = delete;
    AmfWriter& operator=(const AmfWriter&) = delete;

    // True when every byte was taken and nothing raised; bytes already written stay written.
    // Values nested deeper than the reader takes (AmfReader::kMaxDepth) raise a RangeError.
    bool WriteValue(const AS3Value& value);

    // A string without marker: the empty string inline as 0x01, a repeated one as a reference.
    bool WriteString(const RIr::ASString& s);
    bool WriteU29(uint32_t value);
    bool WriteByte(uint8_t b) { return WriteBytes(&b, 1); }
    bool WriteBytes(const void* bytes, uint32_t n) { return output_.Write(bytes, n); }
    bool WriteDouble(double d);
    bool WriteInt32BE(uint32_t v);

    // The object's index, or -1.
    int32_t FindObject(const void* object) const { return objects_.Find(object); }
    // Always -1: every object is written with inline traits.
    int32_t FindTraits(const void* traits) const { return traits_.Find(traits); }
    bool AddObjectReference(GCObject* object);

    VM& GetVM() const { return vm_; }
    StringManager& GetStrings() const;

private:
    bool WriteValueKind(const AS3Value& value);
    // The marker and the reference or inline form of an object by its kind.
    bool WriteObjectValue(AS3Object* object);
    bool WriteArray(AS3Object* object);
    bool WriteObject(AS3Object* object);
    bool WriteDate(AS3Object* object);
    bool WriteXML(AS3Object* object);
    bool WriteByteArray(AS3Object* object);
    bool WriteVector(AS3Object* object, uint32_t typeCode);
    bool WriteDictionary(AS3Object* object);
    // Writes the marker; true in done when the object went out as a reference.
    bool WriteReferenceOrEnter(uint8_t marker, AS3Object* object, bool& done);

    // Visits the sealed members of traits in slot order; false when a visit stopped it.
    bool WalkSealedMembers(Traits* traits, AmfSlotVisitor& visitor);
    // The slot indices of traits' sealed members, computed once per traits and call.
    bool GetSealedMembers(Traits* traits, uint32_t& start, uint32_t& count);
    bool IsExternalizable(Traits* traits);

    VM& vm_;
    AS3Object* owner_;
    AmfOutput& output_;
    InstanceTraits* externalizable_ = nullptr;
    bool externalizableLooked_ = false;
    AmfRefTable strings_;
    AmfRefTable objects_;
    AmfRefTable traits_;
    struct SealedRange {
        uint32_t start;
        uint32_t count;
    };
    HashTable<const void*, SealedRange, PointerKeyHash> sealedByTraits_;
    Array<int64_t> sealedSlots_;
    uint32_t depth_ = 0; // values being written, the outermost included
};

// True for an object value whose traits make it a function object.
bool IsFunctionObjectValue(const AS3Value& value);

} // namespace AS3
} // namespace Rediduduv
