// Statistics ids, their static descriptions (a tree of groups) and the per-type interfaces
// that read, add and compare value records. Ids below 4096 only.
// Registration happens at start-up; the tree is built once under a spin word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {

enum StatType : uint8_t { kStatTypeGroup = 0, kStatTypeMemory = 1, kStatTypeTimer = 2, kStatTypeCounter = 3 };

enum StatId : uint32_t {
    kStatGeneral = 0,
    kStatMemory = 1,
    kStatMemoryGeneral = 2,
    kStatImage = 3,
    kStatSound = 4,
    kStatString = 5,
    kStatVideo = 6,
    kStatDebugMemory = 7,
    kStatDebugHud = 8,
    kStatDebugTracker = 9,
    kStatStatBag = 10,

    kStatHeapSummary = 16,
    kStatHeapTotalFootprint = 17,
    kStatHeapLocalFootprint = 18,
    kStatHeapChildFootprint = 19,
    kStatHeapChildHeaps = 20,
    kStatHeapLocalUsedSpace = 21,
    kStatHeapSysDirectSpace = 22,
    kStatHeapBookkeeping = 23,
    kStatHeapDebugInfo = 24,
    kStatHeapSegments = 25,
    kStatHeapGranularity = 26,
    kStatHeapDynamicGranularity = 27,
    kStatHeapReserve = 28,

    kStatRenderer = 65,
    kStatRendererMeshStagingBuffer = 66,
    kStatRendererRenderPipelineManagement = 67,
    kStatRendererMeshCacheManagement = 68,
    kStatRendererContext = 69,
    kStatRendererNodeData = 70,
    kStatRendererTreeCache = 71,
    kStatRendererTextureManager = 72,
    kStatRendererMatrixPool = 73,
    kStatRendererText = 74,
    kStatRendererFont = 75,

    kStatFontCache = 193,
    kStatFontCacheBatches = 194,
    kStatFontCacheGlyphCache = 195,
    kStatFontCacheOther = 196,

    kStatMovieDef = 257,
    kStatMovieDefCharDefs = 258,
    kStatMovieDefShapeData = 259,
    kStatMovieDefTags = 260,
    kStatMovieDefFonts = 261,
    kStatMovieDefImages = 262,
    kStatMovieDefSounds = 263,
    kStatMovieDefAsBinaryData = 264,
    kStatMovieDefOther = 265,

    kStatTime = 266,
    kStatTimeLoad = 267,
    kStatTimeBind = 268,

    kStatMovieView = 321,
    kStatMovieViewMovieClip = 322,
    kStatMovieViewActionScript = 323,
    kStatMovieViewAsString = 324,
    kStatMovieViewText = 325,
    kStatMovieViewXml = 326,
    kStatMovieViewOther = 327,
    kStatMovieViewVm = 328,
    kStatVmAs3Vm = 329,
    kStatVmCallFrame = 330,
    kStatVmVTable = 331,
    kStatVmDynAttrHash = 332,
    kStatVmSlotInfo = 333,
    kStatVmSlotInfoHash = 334,
    kStatVmClassTraits = 335,
    kStatVmClass = 336,
    kStatVmInstanceTraits = 337,
    kStatVmInstance = 338,
    kStatVmAbcFile = 339,
    kStatVmAbcConstPool = 340,
    kStatVmVmAbcFile = 341,
    kStatVmIntNamespace = 342,
    kStatVmIntNamespaceSet = 343,
    kStatVmIntString = 344,
    kStatVmBubble = 345,
    kStatVmMbiArray = 346,
    kStatVmWordCode = 347,
    kStatVmTracer = 348,
    kStatVmDebugInfo = 349,

    kStatTicks = 350,
    kStatTicksAdvance = 351,
    kStatTicksAction = 352,
    kStatTicksSeek = 353,
    kStatTicksTimeline = 354,
    kStatTicksInput = 355,
    kStatTicksMouse = 356,
    kStatTicksScriptCommunication = 357,
    kStatTicksGetVariable = 358,
    kStatTicksSetVariable = 359,
    kStatTicksInvoke = 360,
    kStatTicksInvokeAction = 361,
    kStatTicksDisplay = 362,
    kStatTicksFontThrash = 363,
    kStatTicksGradientGen = 364,
    kStatTicksFontMiss = 365,

    kStatCounters = 366,
    kStatCountersInvoke = 367,
    kStatCountersMcAdvance = 368,
    kStatCountersTessellate = 369,

    kStatIme = 513,
    kStatRemoteProfiler = 577,
    kStatRemoteFrameProfile = 578,
    kStatRemoteServer = 579,
    kStatRemoteMessages = 580,
    kStatRemoteCallStack = 581,
    kStatRemoteAsInstructions = 582,

    kStatIdLimit = 4096 // ids at or above this are refused
};

// One static record per id. firstChild and nextSibling are filled when the tree is built.
struct StatDesc {
    uint8_t type;
    uint8_t flags;
    uint32_t id;
    uint32_t parentId;
    const char* name;
    StatDesc* firstChild;
    StatDesc* nextSibling;
};

// What GetValue writes for one value of a record.
struct StatValueInfo {
    uint32_t kind; // 1 memory/count, 2 ticks
    const char* name;
    uint64_t value;
};

// A memory record: three 64-bit numbers.
struct StatMemoryValue {
    uint64_t allocated = 0;
    uint64_t used = 0;
    uint64_t allocCount = 0;
};

// Reads and combines the value records of one statistic type. Records are arrays of
// 64-bit numbers (3 for memory, 1 for timers and counters).
class StatInterface {
public:
    StatInterface(uint8_t type, unsigned valueCount, uint32_t kind, const char* const* names)
        : type_(type), valueCount_(valueCount), kind_(kind), names_(names) {}
    virtual ~StatInterface() = default;

    virtual uint8_t GetType() const { return type_; }
    virtual unsigned GetValueCount() const { return valueCount_; }
    // Writes nothing for an index at or beyond the value count.
    virtual void GetValue(const void* record, StatValueInfo* out, unsigned index) const;
    virtual size_t GetRecordSize() const { return valueCount_ * sizeof(uint64_t); }
    virtual void Init(void* record) const;
    virtual void Add(void* record, const void* value) const;
    virtual void Min(void* record, const void* other) const;
    virtual void Max(void* record, const void* other) const;
    virtual void Clear(void* record) const { Init(record); }

private:
    uint8_t type_;
    unsigned valueCount_;
    uint32_t kind_;
    const char* const* names_;
};

// Puts a description into the id index and the tree (the registry keeps the pointer).
void RegisterStat(StatDesc* desc);
// The description of an id, or null when none is registered (or it did not fit the index).
const StatDesc* GetStatDesc(uint32_t id);
// The type interface of an id's description; null for groups and unknown ids.
const StatInterface* GetStatInterface(uint32_t id);

} // namespace Rediduduv
