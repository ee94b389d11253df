// ByteArray instances: a growable zero-filled byte buffer with a position, a byte order and an
// object encoding; fixed-size and text reads and writes, zlib compression, and the two byte
// streams other native code reads and writes through. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "as3/vm/amf/AmfStream.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

extern const NativeClassDesc kByteArrayClassDesc;
extern const NativeClassDesc kIDataInputClassDesc;
extern const NativeClassDesc kIDataOutputClassDesc;

// The two interfaces ByteArray implements, for other classes that implement them too.
extern const NativeTypeDesc kIDataInputType;
extern const NativeTypeDesc kIDataOutputType;

// Valid UTF-8 of the bytes (up to the first NUL unless keepNul); each invalid sequence becomes
// U+FFFD.
std::string BASanitizedUtf8(const uint8_t* p, size_t n, bool keepNul = false);

// Loads IDataInput and IDataOutput, then ByteArray, into the system domain; the ByteArray class
// traits with one reference for the caller, null on failure.
ClassTraits* LoadByteArrayClass(VM& vm);

class ByteArray : public Instance {
public:
    // The reader side the AMF3 reader uses: bytes and UTF-8 text at the position.
    class InputStream : public AmfInput {
    public:
        explicit InputStream(ByteArray& array) : array_(array) {}
        // n bytes, or 0 with EOFError raised when fewer remain.
        uint32_t Read(void* buffer, uint32_t n) override;
        // n bytes as text (invalid sequences replaced); false with EOFError raised.
        bool ReadUtf8(uint32_t n, RIr::ASString& out) override;
        uint32_t GetBytesLeft() const override {
            return array_.position_ < array_.length_ ? array_.length_ - array_.position_ : 0;
        }

    private:
        ByteArray& array_;
    };
    // The writer side the AMF3 writer uses.
    class OutputStream : public AmfOutput {
    public:
        explicit OutputStream(ByteArray& array) : array_(array) {}
        bool Write(const void* buffer, uint32_t n) override;

    private:
        ByteArray& array_;
    };

    explicit ByteArray(InstanceTraits* traits);
    ~ByteArray() override;

    // Element access: names that are array indices read, write and test single bytes.
    bool GetProperty(const Multiname& mn, AS3Value& out) override;
    bool SetProperty(const Multiname& mn, const AS3Value& value) override;
    bool HasProperty(const Multiname& mn, bool withPrototypes) override;

    uint32_t GetLength() const { return length_; }
    uint32_t GetPosition() const { return position_; }
    const uint8_t* GetData() const { return data_; }
    bool IsLittleEndian() const { return littleEndian_; }
    void SetLittleEndian(bool little) { littleEndian_ = little; }
    uint32_t GetObjectEncoding() const { return objectEncoding_; }
    void SetObjectEncoding(uint32_t encoding) { objectEncoding_ = encoding; }

    // Grows (zero-filled) or cuts the data; the position stays within it. False with
    // MemoryError 1000 raised when memory ran out.
    bool SetLength(uint32_t n);
    // Moves the position, growing the data to it first.
    bool SetPosition(uint32_t p);
    // n bytes at the position, growing the data; false (nothing changed) with MemoryError 1000
    // when the end would pass 2^32 - 1 or memory ran out.
    bool Write(const void* bytes, uint32_t n);
    // n bytes from the position; false with EOFError raised (nothing changed) when fewer remain.
    bool Read(void* bytes, uint32_t n);
    // Bytes become the data from position 0; the position ends at 0.
    bool SetFromBuffer(const void* bytes, uint32_t n);
    // The first n bytes; false with EOFError when the data is shorter.
    bool ReadToBuffer(void* bytes, uint32_t n);
    void Clear();

    // Typed values in the array's byte order.
    template <class T> bool ReadValue(T& out);
    template <class T> bool WriteValue(T value);

    // readBytes / writeBytes (the source read as it was when it is this array).
    bool ReadBytesInto(ByteArray* target, uint32_t offset, uint32_t length);
    bool WriteBytesFrom(const ByteArray* source, uint32_t offset, uint32_t length);
    // n bytes as text after an optional byte-order mark, NUL bytes included; invalid sequences
    // become U+FFFD.
    bool ReadUtfBytes(uint32_t n, RIr::ASString& out);
    // zlib at level 9; false with nothing changed when the library failed.
    bool Compress();
    // The data replaced by its inflated form; Error 1509 with nothing changed on a bad stream.
    bool Uncompress();
    // The text of the whole data by its byte-order mark.
    RIr::ASString ToText() const;

    // The instance a value holds, or null.
    static ByteArray* FromValue(const AS3Value& value);
    // Raises the "flash.errors.EOFError" object made by name.
    static void RaiseEOFError(VM& vm);

private:
    bool Reserve(uint64_t capacity);

    uint8_t* data_ = nullptr;
    uint64_t capacity_ = 0;
    uint32_t length_ = 0;
    uint32_t position_ = 0;
    uint32_t objectEncoding_ = 3;
    bool littleEndian_ = false;
};

} // namespace AS3
} // namespace Rediduduv
