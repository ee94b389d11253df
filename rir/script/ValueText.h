// The text form of a host script value, which the game uses when it logs or forwards values it
// received from script. Reads only the value's type word and payload; object kinds ask the
// value's object interface through a callback.
#pragma once

#include <cstdint>

namespace Rediduduv {
class String;

namespace RIr {

struct ValueText {
    // The type word masked with this gives the type code; a set 0x80 flag matches no type.
    static constexpr uint32_t kTypeMask = 0x8F;
    // A managed string's payload points to a pointer to the characters.
    static constexpr uint32_t kManagedFlag = 0x40;

    enum Type : uint32_t {
        kUndefined = 0,
        kNull = 1,
        kBoolean = 2,
        kInt = 3,
        kUInt = 4,
        kNumber = 5,
        kString = 6,
        kStringW = 7,
        kObject = 8,
        kArray = 9,
        kDisplayObject = 10,
        kClosure = 11,
    };

    // Writes the text of an object-kind value (types 8 to 11) into out.
    using ObjectToString = void (*)(void* context, String& out);

    // Replaces out's content with the value's text and returns out. payload holds the value's
    // 8 bytes as stored (a bool in the low byte, int32 in the low word, a double's bits, or a
    // pointer). A null objectText, or a null string pointer, gives the empty text.
    static String& ToString(String& out, uint32_t typeWord, uint64_t payload,
                            ObjectToString objectText = nullptr, void* context = nullptr);
};

} // namespace RIr
} // namespace Rediduduv
