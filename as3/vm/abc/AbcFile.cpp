// Look-ups of a read ABC block that decode an entry from its stored position.
#include "as3/vm/abc/AbcFile.h"

namespace Rediduduv {

// Decodes single entries on demand: a look-up bounds its index, puts a fresh cursor at the entry's
// position and reads there, so nothing is cached or changed. An index beyond the table gives a
// neutral value (empty bytes, 0.0, 0 or 0xFFFFFFFF) instead of an error.
AbcBytes AbcConstPool::GetString(uint32_t index) const {
    if (index >= strings.GetSize() || strings[index] == kAbcNoPosition)
        return {};
    AbcCursor cursor(data, dataLength, strings[index]);
    uint32_t length = cursor.ReadU30();
    if (cursor.HasFailed() || length > cursor.GetRemaining())
        return {};
    return {reinterpret_cast<const char*>(data + cursor.GetPosition()), length};
}

double AbcConstPool::GetDouble(uint32_t index) const {
    if (index == 0 || index >= doubleCount)
        return 0.0;
    // Entry 0 isn't stored, so index 1 sits at doublePosition and index 3 sixteen bytes on; 64
    // bits keep the sum from wrapping.
    uint64_t position = uint64_t(doublePosition) + uint64_t(index - 1) * 8;
    if (position >= dataLength)
        return 0.0;
    AbcCursor cursor(data, dataLength, uint32_t(position));
    return cursor.ReadD64();
}

uint32_t AbcFile::GetMethodParamCount(uint32_t method) const {
    if (method >= methodInfos.GetSize())
        return 0;
    return CursorAt(methodInfos[method]).ReadU30();
}

uint32_t AbcFile::GetBodyMethodIndex(uint32_t body) const {
    if (body >= methodBodies.GetSize())
        return 0xFFFFFFFF;
    return CursorAt(methodBodies[body]).ReadU30();
}

} // namespace Rediduduv
