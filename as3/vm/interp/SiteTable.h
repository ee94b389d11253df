// The side table of a translated method: what each of its remembering instructions found, one
// record per instruction, at the byte offset the instruction carries as its site operand. Code
// never changes once translated; only these records do. Offset 0 is the empty record, which
// every guard fails and nothing fills (the site of hand-made code and of code translated with
// the fast paths switched off). Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace AS3 {

class GCObject;

// Hits are counted in builds with assertions, where the counting tests run: counted in every
// build, each fast answer would carry a store. Every other exit runs the general operation and is
// counted in every build.
#ifndef RD_SITE_HIT_COUNTS
#ifdef NDEBUG
#define RD_SITE_HIT_COUNTS 0
#else
#define RD_SITE_HIT_COUNTS 1
#endif
#endif

// The remembered answers, by what remembers them; each fast path is counted by family and exit.
enum SiteFamily : uint8_t {
    kSiteCall,      // callpropcache: what a receiver's traits call by the name
    kSiteMethod,    // the by-name call's own memory: a script method of the receiver's traits
    kSitePrototype, // a call by name found on the receiver's class prototype
    kSiteProperty,  // getpropcache: the slot a receiver's traits hold the name at
    kSiteWrite,     // setpropcache: the data slot a write by name reaches
    kSiteScope,     // findpropcache, getlexcache: where the search found the name
    kSiteScopeRead, // a fused getlex and getproperty: the read through the slot found
    kSiteConstruct, // constructpropcache: the class a global's slot holds
    kSiteElement,   // getelement, setelement: an element by number, without a name (no memory)
    kSiteFamilyCount
};

enum SiteExit : uint8_t {
    kSiteHit,      // the guard held: the fast answer
    kSiteFilled,   // the guard failed: the general operation ran and the site keeps its answer now
    kSiteGeneral,  // the general operation ran and nothing was kept (no site, or nothing to keep)
    kSiteDeclined, // the guard held, but the answer could not be taken here: the general operation
    kSiteExitCount
};

const char* SiteFamilyName(SiteFamily family);

// A binding a call or write by name found last: the receiver's traits and the slot index there.
struct NameBinding {
    const void* traits;
    int64_t slot;
};

// callpropcache and callpropvoidcache. The loop's memory: the last two receivers' traits serials,
// the newer first (0: empty), and what the name called on each (Interpreter::CallSiteTarget).
// The by-name call's memory: the last two script method bindings it found, and a script function
// found on the receiver's class prototype (valid for receivers of that traits serial without a
// dynamic property of their own, while that class's prototype is holder and holds key at
// position).
struct CallSiteRecord {
    uint64_t serial[2];
    uint64_t target[2];
    NameBinding methods[2];
    uint64_t protoSerial; // 0: none
    const void* protoHolder;
    const void* protoKey;
    uint64_t protoNative; // the native method's site word when the prototype holds one, else 0
    uint32_t protoPosition;
    uint8_t nextMethod;
};

// getpropcache: the last two receivers' traits and the slot index + 1 of the name there.
struct PropertySiteRecord {
    const void* traits[2];
    uint64_t slot[2];
};

// setpropcache and initpropcache: the last two writable data slots a write by name reached. The
// loop's memory beside each: the receiver's traits serial (0: none) and, for a numeric or Boolean
// slot, its kind and byte offset (MakeSlotWord's form, kind in bits 8-15), which the loop stores
// at without the name.
struct WriteSiteRecord {
    NameBinding writes[2];
    uint64_t serial[2];
    uint64_t store[2];
    uint8_t next;
};

// Where a search of a fixed name found it: the scope entries passed, innermost first, with their
// traits (a sealed entry finds a name by its traits alone), and the holder: one of them or a
// global. Valid while the machine's scope version, the two scope depths and those traits are
// what they were.
struct ScopeFind {
    static constexpr uint32_t kEntries = 6;
    uint64_t version; // 0: empty
    uint32_t localDepth;
    uint32_t savedDepth;
    uint32_t checked; // entries whose traits must match
    int32_t holder;   // the holding entry, or -1 for a global
    const void* traits[kEntries];
    GCObject* global;
    int64_t slot; // the name's data slot in the holder's traits, or -1
};

// findpropcache and getlexcache. The loop's memory, compiled from a find whose passed entries are
// plain objects: valid under version, for the frame's two scope depths and the entries' traits;
// the holder (an entry, or global), and for getlex the holder's data slot (binding kind | byte
// offset << 8, 0 for none). A getlex fused with the getproperty after it also keeps what that read
// found on the value the slot held (its traits, 0 for none, and data slot, under readVersion).
// The search by name keeps its last two finds as well.
struct ScopeSiteRecord {
    static constexpr uint32_t kMaxChecked = 4;
    static constexpr uint8_t kHolderGlobal = 0xFF;
    uint64_t version;
    uint16_t localDepth;
    uint16_t savedDepth;
    uint8_t checked;
    uint8_t holder;
    GCObject* global;
    uint64_t slot;
    const void* traits[kMaxChecked];
    uint64_t readVersion;
    const void* readTraits;
    uint64_t readSlot;
    ScopeFind finds[2];
    uint8_t nextFind;
};

// constructpropcache of a fixed name on a global object: the class object the global's read-only
// slot of the name holds (null: none to construct directly), valid while the holder and the
// machine's scope version are those it was found under.
struct ConstructSiteRecord {
    const void* holder;
    uint64_t version;
    void* klass;
};

// The empty record's size: every record fits in it.
inline constexpr size_t kSiteRecordMax = sizeof(ScopeSiteRecord);
static_assert(sizeof(CallSiteRecord) <= kSiteRecordMax && sizeof(PropertySiteRecord) <= kSiteRecordMax &&
              sizeof(WriteSiteRecord) <= kSiteRecordMax && sizeof(ConstructSiteRecord) <= kSiteRecordMax);

// The record at a site operand of a body's table.
template <class Record> inline Record& SiteRecordAt(uint8_t* table, uint64_t operand) {
    return *reinterpret_cast<Record*>(table + uint32_t(operand));
}
// The record to fill at a site operand: null for the empty record, which stays empty.
template <class Record> inline Record* FillableSite(uint8_t* table, uint64_t operand) {
    return uint32_t(operand) ? reinterpret_cast<Record*>(table + uint32_t(operand)) : nullptr;
}

// The record size a remembering opcode's site needs; 0 for an opcode without a site.
size_t SiteRecordSize(uint8_t opcode);

} // namespace AS3
} // namespace Rediduduv
