// Statistics registry: the built-in descriptions, the id index, the tree of descriptions and
// the three value-record types.
#include "kernel/log/Stat.h"

#include <atomic>

namespace Rediduduv {

namespace {

// Keeps a process-wide registry of statistic descriptions, found by id through a two-level table
// and linked into a tree by parent id. The registry fills itself with the built-in entries on
// first use, and RegisterStat adds others under a spin lock. Descriptions wait in a list until the
// first GetStatDesc call attaches them to their parents, so up to then a child may be registered
// before its parent. Value records are plain arrays of 64-bit words, and a description's type
// selects the StatInterface that handles them.
const char* const kStatMemoryNames[] = {"Allocated", "Used", "AllocCount"};
const char* const kStatTimerNames[] = {"Ticks"};
const char* const kStatCounterNames[] = {"Count"};

const StatInterface statMemoryInterface(kStatTypeMemory, 3, 1, kStatMemoryNames);
const StatInterface statTimerInterface(kStatTypeTimer, 1, 2, kStatTimerNames);
const StatInterface statCounterInterface(kStatTypeCounter, 1, 1, kStatCounterNames);

// Type and flags are not stored in the row but computed from the id when the registry is filled. A
// new row therefore also needs a look at StatBuiltinType and StatBuiltinFlags: an id they do not
// name becomes a memory statistic with flags 0.
struct StatBuiltin {
    uint32_t id;
    uint32_t parentId;
    const char* name;
};

// Roots are their own parents.
constexpr StatBuiltin kStatBuiltins[] = {
    {0, 0, "General"},
    {1, 1, "Memory"},
    {2, 1, "General"},
    {3, 1, "Image"},
    {4, 1, "Sound"},
    {5, 1, "String"},
    {6, 1, "Video"},
    {7, 1, "Debug Memory"},
    {8, 7, "Debug HUD"},
    {9, 7, "Debug Tracker"},
    {10, 7, "StatBag"},
    {16, 16, "Heap Summary"},
    {17, 16, "Total Footprint"},
    {18, 16, "Local Footprint"},
    {19, 16, "Child Footprint"},
    {20, 16, "Child Heaps"},
    {21, 16, "Local Used Space"},
    {22, 16, "Sys Direct Space"},
    {23, 16, "Bookkeeping"},
    {24, 16, "DebugInfo"},
    {25, 16, "Segments"},
    {26, 16, "Granularity"},
    {27, 16, "Dynamic Granularity"},
    {28, 16, "Reserve"},
    {65, 1, "Renderer"},
    {66, 65, "MeshStagingBuffer"},
    {67, 65, "RenderPipelineManagement"},
    {68, 65, "MeshCacheManagement"},
    {69, 65, "Context"},
    {70, 65, "NodeData"},
    {71, 65, "TreeCache"},
    {72, 65, "TextureManager"},
    {73, 65, "MatrixPool"},
    {74, 65, "Text"},
    {75, 65, "Font"},
    {193, 1, "FontCache"},
    {194, 193, "Batches"},
    {195, 193, "GlyphCache"},
    {196, 193, "FC_Other"},
    {257, 1, "MovieDef"},
    {258, 257, "CharDefs"},
    {259, 257, "ShapeData"},
    {260, 257, "Tags"},
    {261, 257, "Fonts"},
    {262, 257, "Images"},
    {263, 257, "Sounds"},
    {264, 257, "ASBinaryData"},
    {265, 257, "MD_Other"},
    {266, 266, "Time"},
    {267, 266, "Load"},
    {268, 266, "Bind"},
    {321, 1, "MovieView"},
    {322, 321, "MovieClip"},
    {323, 321, "ActionScript"},
    {324, 323, "ASString"},
    {325, 321, "Text"},
    {326, 321, "XML"},
    {327, 321, "MV_Other"},
    {328, 321, "VM"},
    {329, 328, "AS3 VM"},
    {330, 328, "CallFrame"},
    {331, 328, "VTable"},
    {332, 328, "DynAttrHash"},
    {333, 328, "SlotInfo"},
    {334, 333, "SlotInfoHash"},
    {335, 328, "ClassTraits"},
    {336, 328, "Class"},
    {337, 328, "InstanceTraits"},
    {338, 328, "Instance"},
    {339, 328, "AbcFile"},
    {340, 339, "AbcConstPool"},
    {341, 328, "VMAbcFile"},
    {342, 341, "IntNamespace"},
    {343, 341, "IntNamespaceSet"},
    {344, 341, "IntString"},
    {345, 341, "Bubble"},
    {346, 341, "MBIArray"},
    {347, 341, "WordCode"},
    {348, 328, "Tracer"},
    {349, 328, "DebugInfo"},
    {350, 350, "Ticks"},
    {351, 350, "Advance"},
    {352, 351, "Action"},
    {353, 352, "Seek"},
    {354, 351, "Timeline"},
    {355, 351, "Input"},
    {356, 355, "Mouse"},
    {357, 350, "Script Communication"},
    {358, 357, "GetVariable"},
    {359, 357, "SetVariable"},
    {360, 357, "Invoke"},
    {361, 360, "InvokeAction"},
    {362, 350, "Display"},
    {363, 362, "FontThrash"},
    {364, 362, "GradientGen"},
    {365, 362, "FontMiss"},
    {366, 366, "Counters"},
    {367, 366, "Invoke"},
    {368, 366, "MCAdvance"},
    {369, 366, "Tessellate"},
    {513, 1, "IME"},
    {577, 1, "Remote Profiler"},
    {578, 577, "Frame Profile"},
    {579, 577, "Server"},
    {580, 577, "Messages"},
    {581, 577, "Call stack"},
    {582, 577, "AS Instructions"},
};
constexpr size_t kStatBuiltinCount = sizeof(kStatBuiltins) / sizeof(kStatBuiltins[0]);

// The type follows from the id's range, not from the name or the parent: 360 and 367 are both
// called "Invoke", yet the first is a timer and the second a counter.
uint8_t StatBuiltinType(uint32_t id) {
    if (id == 0 || id == 16)
        return kStatTypeGroup;
    if (id >= 17 && id <= 28)
        return kStatTypeCounter;
    if ((id >= 266 && id <= 268) || (id >= 350 && id <= 365))
        return kStatTypeTimer;
    if (id >= 366 && id <= 369)
        return kStatTypeCounter;
    return kStatTypeMemory;
}

uint8_t StatBuiltinFlags(uint32_t id) {
    switch (id) {
    case 0:
    case 16:
        return 1;
    case 266:
    case 351:
    case 352:
    case 362:
    case 366:
        return 3;
    case 1:
    case 7:
    case 65:
    case 193:
    case 257:
    case 321:
    case 323:
    case 328:
    case 332:
    case 333:
    case 339:
    case 341:
    case 350:
    case 357:
    case 577:
        return 5;
    default:
        return 0;
    }
}

constexpr size_t kStatIndexGroups = kStatIdLimit / 8;
// Handed out eight at a time, so there is room for 128 groups of ids.
constexpr size_t kStatSlots = 1024;

// Once the built-ins are in, the table and the pending list change only while spin is held. built
// goes from false to true once and never back.
struct StatRegistry {
    uint16_t index[kStatIndexGroups] = {}; // 1-based slot of each 8-id group's first entry
    StatDesc* slots[kStatSlots] = {};
    uint32_t slotsUsed = 0;
    StatDesc* pendingFirst = nullptr; // registration order, through nextSibling
    StatDesc* pendingLast = nullptr;
    std::atomic<bool> built{false};
    std::atomic<uint32_t> spin{0};
    StatDesc builtins[kStatBuiltinCount];
};

StatRegistry& StatRegistryInstance();

// Not recursive: a thread that already holds the lock would spin here forever.
void StatLock(StatRegistry& r) {
    uint32_t expected = 0;
    while (!r.spin.compare_exchange_weak(expected, 1, std::memory_order_acquire))
        expected = 0;
}

void StatUnlock(StatRegistry& r) {
    r.spin.store(0, std::memory_order_release);
}

// The upper bits of the id choose the group and the low three bits the entry in it. Id 325 is 40 *
// 8 + 5, so if index[40] holds 73 the result is slots[77]. Null for an id out of range, a group
// never used or an entry never filled.
StatDesc* StatFind(StatRegistry& r, uint32_t id) {
    if (id >= kStatIdLimit)
        return nullptr;
    uint16_t group = r.index[id >> 3];
    return group ? r.slots[group - 1 + (id & 7)] : nullptr;
}

// Appends at the end of the parent's chain, so children keep the order in which they are attached.
// A root, or a description whose parent is not found, is left unlinked but can still be looked up
// by id.
void StatAttach(StatRegistry& r, StatDesc* desc) {
    desc->nextSibling = nullptr;
    if (desc->parentId == desc->id)
        return;
    StatDesc* parent = StatFind(r, desc->parentId);
    if (!parent)
        return;
    StatDesc** link = &parent->firstChild;
    while (*link)
        link = &(*link)->nextSibling;
    *link = desc;
}

void StatRegisterLocked(StatRegistry& r, StatDesc* desc) {
    if (desc->id < kStatIdLimit) {
        uint16_t& group = r.index[desc->id >> 3];
        // The first id of a group reserves slots for all eight. With no room left group stays 0,
        // and the description is linked but not found by id.
        if (!group && r.slotsUsed + 8 <= kStatSlots) {
            group = uint16_t(r.slotsUsed + 1);
            r.slotsUsed += 8;
        }
        if (group)
            r.slots[group - 1 + (desc->id & 7)] = desc;
    }
    desc->firstChild = nullptr;
    // Relaxed is enough because the lock already orders this read with the store in StatBuildTree.
    if (r.built.load(std::memory_order_relaxed)) {
        StatAttach(r, desc);
        return;
    }
    desc->nextSibling = nullptr;
    if (r.pendingLast)
        r.pendingLast->nextSibling = desc;
    else
        r.pendingFirst = desc;
    r.pendingLast = desc;
}

// The initializer passes the instance straight to StatRegisterLocked. Going through RegisterStat
// would enter this function again while its static is still being initialized. No lock is needed,
// as no other thread can reach the instance yet.
StatRegistry& StatRegistryInstance() {
    static StatRegistry* registry = [] {
        static StatRegistry instance;
        for (size_t i = 0; i < kStatBuiltinCount; ++i) {
            const StatBuiltin& b = kStatBuiltins[i];
            instance.builtins[i] = {
                StatBuiltinType(b.id), StatBuiltinFlags(b.id), b.id, b.parentId, b.name, nullptr, nullptr};
            StatRegisterLocked(instance, &instance.builtins[i]);
        }
        return &instance;
    }();
    return *registry;
}

void StatBuildTree(StatRegistry& r) {
    if (r.built.load(std::memory_order_acquire))
        return;
    StatLock(r);
    // Checked again under the lock, since another thread may have built the tree while this one
    // waited.
    if (!r.built.load(std::memory_order_relaxed)) {
        for (StatDesc* desc = r.pendingFirst; desc;) {
            // Read before StatAttach, which clears nextSibling: the same field links the pending
            // list and, later, the children of a parent.
            StatDesc* next = desc->nextSibling;
            StatAttach(r, desc);
            desc = next;
        }
        r.pendingFirst = r.pendingLast = nullptr;
        // Stored after the links are in place, so a thread that reads true without the lock sees
        // the finished tree.
        r.built.store(true, std::memory_order_release);
    }
    StatUnlock(r);
}

} // namespace

// An index past the last value leaves out untouched. names_ runs parallel to the words of the
// record.
void StatInterface::GetValue(const void* record, StatValueInfo* out, unsigned index) const {
    if (index >= valueCount_)
        return;
    out->kind = kind_;
    out->name = names_[index];
    out->value = static_cast<const uint64_t*>(record)[index];
}

void StatInterface::Init(void* record) const {
    auto* r = static_cast<uint64_t*>(record);
    for (unsigned i = 0; i < valueCount_; ++i)
        r[i] = 0;
}

void StatInterface::Add(void* record, const void* value) const {
    auto* r = static_cast<uint64_t*>(record);
    auto* v = static_cast<const uint64_t*>(value);
    for (unsigned i = 0; i < valueCount_; ++i)
        r[i] += v[i];
}

// The comparison is unsigned, so a record fresh from Init stays at 0. To gather a minimum, start
// from a first sample instead.
void StatInterface::Min(void* record, const void* other) const {
    auto* r = static_cast<uint64_t*>(record);
    auto* o = static_cast<const uint64_t*>(other);
    for (unsigned i = 0; i < valueCount_; ++i)
        r[i] = o[i] < r[i] ? o[i] : r[i];
}

void StatInterface::Max(void* record, const void* other) const {
    auto* r = static_cast<uint64_t*>(record);
    auto* o = static_cast<const uint64_t*>(other);
    for (unsigned i = 0; i < valueCount_; ++i)
        r[i] = o[i] > r[i] ? o[i] : r[i];
}

// The registry keeps the pointer, not a copy, and writes the description's link fields, so the
// object must stay alive as long as statistics are looked up.
void RegisterStat(StatDesc* desc) {
    if (!desc)
        return;
    StatRegistry& r = StatRegistryInstance();
    StatLock(r);
    StatRegisterLocked(r, desc);
    StatUnlock(r);
}

// The first call ends the pending stage. After it, a description registered before its parent
// stays out of the tree.
const StatDesc* GetStatDesc(uint32_t id) {
    StatRegistry& r = StatRegistryInstance();
    StatBuildTree(r);
    return StatFind(r, id);
}

// Null for an unknown id and for types without a value record, such as the groups 0 and 16.
const StatInterface* GetStatInterface(uint32_t id) {
    const StatDesc* desc = GetStatDesc(id);
    if (!desc)
        return nullptr;
    switch (desc->type) {
    case kStatTypeMemory:
        return &statMemoryInterface;
    case kStatTypeTimer:
        return &statTimerInterface;
    case kStatTypeCounter:
        return &statCounterInterface;
    default:
        return nullptr;
    }
}

} // namespace Rediduduv
