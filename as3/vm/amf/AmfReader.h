// Reads one AMF3 value (with everything it references) from an input stream into a script
// value. One reader serves one readObject call: its string, object and traits tables start
// empty. Untrusted input: every length is checked against the bytes left before anything is
// made for it, and nesting deeper than kMaxDepth fails the read. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/amf/AmfStream.h"
#include "as3/vm/value/AS3Value.h"
#include "kernel/container/Array.h"

namespace Rediduduv {
namespace AS3 {

class AS3Object;
class Class;
class ClassTraits;
class InstanceTraits;
class VM;
class VectorInstance;

class AmfReader {
public:
    static constexpr uint32_t kMaxDepth = 1024;

    // owner: the script object whose readObject runs (handed to readExternal).
    AmfReader(VM& vm, AS3Object* owner, AmfInput& input);
    AmfReader(const AmfReader&) = delete;
    AmfReader& operator=(const AmfReader&) = delete;

    // One marker and its value into target; true when no exception is pending afterwards.
    bool ReadValue(AS3Value& target);

    bool ReadString(RIr::ASString& out);
    bool ReadU29(uint32_t& out);
    bool ReadByte(uint8_t& out) { return input_.Read(&out, 1) == 1; }
    bool ReadDouble(double& out);
    bool ReadInt32BE(uint32_t& out);
    // n bytes into a new string through the stream's text read.
    bool ReadBytesAsString(uint32_t n, RIr::ASString& out);

    // Table operations: an index past a table raises RangeError 1506.
    bool AddObject(GCObject* object);
    bool GetObject(uint32_t index, AS3Value& out);
    bool AddTraits(InstanceTraits* traits);

private:
    bool ReadArray(AS3Value& target);
    bool ReadObject(AS3Value& target);
    bool ReadDate(AS3Value& target);
    bool ReadXML(AS3Value& target);
    bool ReadByteArray(AS3Value& target);
    bool ReadVector(uint8_t marker, AS3Value& target);
    // A vector's header and fixed flag; done (with the result returned) when it was a reference.
    bool ReadVectorHeader(AS3Value& target, uint32_t& length, uint8_t& fixed, bool& done);
    // The new vector of length items, registered and stored in target; null (exception raised)
    // when it could not be made.
    VectorInstance* StartVector(ClassTraits* vectorClass, uint32_t length, AS3Value& target);
    bool ReadObjectVector(AS3Value& target);
    bool ReadDictionary(AS3Value& target);
    // The object header: true in done when it was a reference (then fetched into target).
    bool ReadObjectHeader(uint32_t& header, AS3Value& target, bool& done);
    // A count read from the stream that needs at least bytesEach bytes per item.
    bool CheckCount(uint64_t count, uint32_t bytesEach);
    bool Fail();
    Class* FindClassNamed(const char* package, const char* name);

    VM& vm_;
    AS3Object* owner_;
    AmfInput& input_;
    uint32_t depth_ = 0;
    Array<AS3Value> strings_;
    Array<AS3Value> objects_;
    Array<GCPtr<>> traits_;
};

} // namespace AS3
} // namespace Rediduduv
