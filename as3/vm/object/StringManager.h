// The script machine's front to the movie's string pool: the strings the machine and the class
// library compare and return all the time, ready as handles by index, and interned handles made
// from C strings, kernel strings, byte and wide-character buffers. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rir/string/ASString.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
class String;

namespace RIr {
class ASStringPool;
}

namespace AS3 {

enum BuiltinString : uint32_t {
    kBuiltinEmpty = 0,
    kBuiltinUndefined = 1,
    kBuiltinNull = 2,
    kBuiltinVoid = 3,
    kBuiltinTrue = 4,
    kBuiltinFalse = 5,
    kBuiltinBoolean = 6,
    kBuiltinNumber = 7,
    kBuiltinString = 8,
    kBuiltinFunction = 9,
    kBuiltinObject = 10,
    kBuiltinXml = 11,
    kBuiltinUnknown = 12,
    kBuiltinHitArea = 13,
    kBuiltinComma = 14,
    kBuiltinZero = 15,
    kBuiltinNaN = 16,
    kBuiltinInfinity = 17,
    kBuiltinMinusInfinity = 18,
    kBuiltinObjectOpen = 19,
    kBuiltinCloseBracket = 20,
    kBuiltinNamespace = 21,
    kBuiltinGlobal = 22,
    kBuiltinLength = 23,
    kBuiltinToString = 24,
    kBuiltinValueOf = 25,
    kBuiltinClass = 26,
    kBuiltinDate = 27,
    // 28-66 event types
    kBuiltinIndex = 67,
    kBuiltinInput = 68,
    kBuiltinCount = 69,
};

class StringManager {
public:
    // The pool makes the built-in handles (flagged built-in); it must outlive the manager.
    explicit StringManager(RIr::ASStringPool* pool);
    ~StringManager() { Release(); }
    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

    // Gives the built-in handles back to the pool (once).
    void Release();

    static const char* const* GetBuiltinTable();

    RIr::ASString GetBuiltin(uint32_t index) const { return RIr::ASString(builtins_[index]); }
    RIr::ASStringEntry* GetBuiltinEntry(uint32_t index) const { return builtins_[index]; }

    RIr::ASString GetEmptyString() const;
    void MakeEmptyASString(RIr::ASString& out) const;
    // A distinct node, not the empty one: a string value holding it counts as null.
    RIr::ASString GetNullString() const;
    // Keeps pointing at text, which must live as long as the pool.
    RIr::ASString CreateFromCString(const char* text) const;
    // A null pointer gives the empty string.
    RIr::ASString CreateCopyFromCString(const char* text) const;
    RIr::ASString CreateFromString(const String& text) const;
    RIr::ASString CreateFromChars(const char* chars, size_t length) const;
    // A result string (of a method, an operator or a conversion): made without a search of the
    // pool's set, interned only when used as a name.
    RIr::ASString CreateResult(const char* chars, size_t length) const {
        return RIr::ASString(pool_->CreateLoose(chars, length));
    }
    // The characters from begin to end (to the terminating NUL without an end); an empty or
    // inverted range gives the empty string.
    RIr::ASString CreateFromRange(const char* begin, const char* end = nullptr) const;
    RIr::ASString CreateFromWideChars(const char16_t* chars, size_t count) const;

    RIr::ASStringPool* GetPool() const { return pool_; }

private:
    RIr::ASStringEntry* builtins_[kBuiltinCount] = {};
    RIr::ASStringPool* pool_;
    const char* const* table_;
};

} // namespace AS3
} // namespace Rediduduv
