// Host value text form: one case per host type code.
#include "rir/script/ValueText.h"

#include <bit>

#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace RIr {

// Picks how to read the eight payload bytes from the type word, then replaces out's content in
// every branch, so no earlier text survives. Numbers are formatted in a local buffer first,
// strings are read through the pointer in the payload, and object kinds are left to the callback.
// An unlisted code gives a marker text instead of failing.
String& ValueText::ToString(String& out, uint32_t typeWord, uint64_t payload, ObjectToString objectText,
                            void* context) {
    char buffer[64];
    // The mask drops the 0x40 flag but keeps 0x80: 0x46 becomes 6 and reaches kString, while 0x86
    // stays 0x86 and ends in default.
    switch (typeWord & kTypeMask) {
    case kUndefined:
        out.AssignCString("undefined");
        break;
    case kNull:
        out.AssignCString("null");
        break;
    case kBoolean:
        out.AssignCString((payload & 0xFF) ? "true" : "false");
        break;
    case kInt:
        FormatToBuffer(buffer, 32, "%d", int32_t(uint32_t(payload)));
        out.AssignCString(buffer);
        break;
    case kUInt:
        FormatToBuffer(buffer, 32, "%u", uint32_t(payload));
        out.AssignCString(buffer);
        break;
    case kNumber:
        out.AssignCString(NumberToString(std::bit_cast<double>(payload), buffer, sizeof(buffer), 10));
        break;
    case kString: {
        const char* chars = reinterpret_cast<const char*>(uintptr_t(payload));
        // The payload is checked before this extra dereference, and the pointer read through it
        // can be null too, hence the second check below.
        if (chars && (typeWord & kManagedFlag))
            chars = *reinterpret_cast<const char* const*>(chars);
        out.AssignCString(chars ? chars : "");
        break;
    }
    case kStringW: {
        const char16_t* wide = reinterpret_cast<const char16_t*>(uintptr_t(payload));
        if (wide)
            out.AssignWide(wide);
        else
            out.Clear();
        break;
    }
    case kObject:
    case kArray:
    case kDisplayObject:
    case kClosure:
        out.Clear();
        if (objectText)
            objectText(context, out);
        break;
    default:
        out.AssignCString("<bad type>");
        break;
    }
    return out;
}

} // namespace RIr
} // namespace Rediduduv
