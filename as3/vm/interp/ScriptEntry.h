// What entering a script method body needs, resolved once for a method-table entry of some
// traits or for a function object: the body, the scope chain it runs under, the global object
// and the declared parameter count. The interpreter sets a frame up from it without a name
// look-up or a signature read. Owned by the traits' method table or by the function object,
// and lives as long as its owner. Game thread only.
#pragma once

#include <cstdint>

namespace Rediduduv {
namespace AS3 {

class GCObject;
class Traits;
class VMAbcFile;
struct FixedValueStack;

struct ScriptEntry {
    // The method's file; its code table holds the body.
    VMAbcFile* file = nullptr;
    uint32_t bodyIndex = 0;
    // The signature's parameter count: a call with exactly this many arguments needs no
    // completion and no count check.
    uint32_t params = 0;
    // The traits that define the method (the frame's origin); null for a function object.
    Traits* origin = nullptr;
    FixedValueStack* scope = nullptr;
    // The frame's global object; null: the receiver (a method of a script's global object).
    GCObject* global = nullptr;
    // A function object takes extra arguments without a check; a method does not.
    bool function = false;
};

// A call site's memory of what it called last: the receiver's traits (by their serial number,
// never reused) and a tagged word, a ScriptEntry (bits 0 and 1 clear), a native method (bit 0
// set) or a data slot of the receiver holding the function to call (bit 1 set, the slot's byte
// offset above bit 2). A zero word after a matching serial means the site's callee takes the
// generic path.
inline constexpr uint64_t kSiteNativeTag = 1;
inline constexpr uint64_t kSiteSlotTag = 2;
inline constexpr uint64_t MakeSiteSlotTarget(int32_t offset) {
    return (uint64_t(uint32_t(offset)) << 2) | kSiteSlotTag;
}
inline constexpr int32_t SiteSlotOffset(uint64_t target) {
    return int32_t(uint32_t(target >> 2));
}

} // namespace AS3
} // namespace Rediduduv
