// A read ABC block: the constant pool (integers, namespaces and multinames decoded, the rest as
// positions into the bytes) and the positions of every method, metadata entry, class, script and
// method body. The bytes stay where they are and must outlive the file; AbcReader fills it.
#pragma once

#include <cstdint>
#include <string_view>

#include "as3/vm/abc/AbcCursor.h"
#include "kernel/container/Array.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/String.h"

namespace Rediduduv {

inline constexpr uint32_t kAbcNoPosition = 0xFFFFFFFF;

// Bytes inside the block (UTF-8, not checked) with their length.
struct AbcBytes {
    const char* data = "";
    uint32_t length = 0;

    std::string_view View() const { return std::string_view(data, length); }
};

// Namespace kind codes (the kind bytes of the file mapped onto six codes).
enum AbcNamespaceKind : uint32_t {
    kAbcNamespacePublic = 0,
    kAbcNamespaceProtected = 1,
    kAbcNamespaceStaticProtected = 2,
    kAbcNamespacePrivate = 3,
    kAbcNamespaceExplicit = 4,
    kAbcNamespacePackageInternal = 5,
};

struct AbcNamespace {
    uint32_t kind = kAbcNamespacePublic;
    AbcBytes name;
};

// Multiname kind code bits, shared with the VM's run-time multiname.
enum AbcMultinameKind : uint32_t {
    kAbcMultinameRtNamespace = 1,
    kAbcMultinameNamespaceSet = 2,
    kAbcMultinameRtName = 4,
    kAbcMultinameAttribute = 8,
    kAbcMultinameTypeName = 16,
    kAbcMultinameInvalid = 32,
};

struct AbcMultiname {
    uint32_t namespaceIndex = 0xFFFFFFFF; // a namespace or a namespace-set index, as kind says
    int32_t typeParameter = -1;           // multiname index of the type argument, -1 for none
    uint32_t nameIndex = 0;
    uint32_t kind = 0;
};

// Heap statistics of the tables (ids of the VM's statistics tree).
inline constexpr uint32_t kAbcFileStatId = kStatVmAbcFile;
inline constexpr uint32_t kAbcConstPoolStatId = kStatVmAbcConstPool;

class AbcConstPool {
public:
    template <class T> using Table = ArrayNear<T, kAbcConstPoolStatId>;

    // Bytes of string entry index; the empty string for entry 0 and for an index beyond the table.
    AbcBytes GetString(uint32_t index) const;
    // Double index: 0 gives +0.0, so does an index beyond the stored doubles.
    double GetDouble(uint32_t index) const;
    // Entries of the double table as the other tables count them: the implicit entry 0 is there
    // even when the file stores a count of 0.
    uint32_t GetDoubleTableSize() const { return doubleCount ? doubleCount : 1; }

    uint32_t doubleCount = 0; // as stored, the implicit entry 0 included
    uint32_t doublePosition = kAbcNoPosition;
    Table<int32_t> ints;
    Table<uint32_t> uints;
    Table<uint32_t> strings; // position of each string's length; entry 0 has none
    Table<AbcNamespace> namespaces;
    Table<uint32_t> namespaceSets; // position of each set's count; entry 0 has none
    Table<AbcMultiname> multinames;

    // The block the positions point into (set by the reader).
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
};

// Reference counted and shared between threads once read; nothing in it changes after the read.
class AbcFile : public RefCountBase<AbcFile, kAbcFileStatId> {
public:
    template <class T> using Table = ArrayNear<T, kAbcFileStatId>;

    AbcFile() = default;
    AbcFile(const AbcFile&) = delete;
    AbcFile& operator=(const AbcFile&) = delete;

    // A cursor over the whole block, standing at position.
    AbcCursor CursorAt(uint32_t position) const { return AbcCursor(data, dataLength, position); }

    uint32_t GetMethodCount() const { return uint32_t(methodInfos.GetSize()); }
    uint32_t GetClassCount() const { return uint32_t(classInfos.GetSize()); }
    uint32_t GetMethodBodyCount() const { return uint32_t(methodBodies.GetSize()); }

    // The first u30 of a method info; 0 for an index beyond the table.
    uint32_t GetMethodParamCount(uint32_t method) const;
    // The method index a body starts with; 0xFFFFFFFF for a body number beyond the table.
    uint32_t GetBodyMethodIndex(uint32_t body) const;
    // The body number of a method, -1 for a method without a body (or beyond the table).
    int32_t GetMethodBody(uint32_t method) const {
        return method < bodyIndex.GetSize() ? bodyIndex[method] : -1;
    }

    uint32_t dataLength = 0;
    const uint8_t* data = nullptr;
    String sourceName{String::kNearHeap};
    uint16_t minorVersion = 0;
    uint16_t majorVersion = 0;
    uint32_t scriptSectionPosition = kAbcNoPosition;
    Table<uint32_t> methodInfos;
    Table<uint32_t> metadata;
    Table<uint32_t> classInfos;
    Table<uint32_t> instanceInfos;
    Table<uint32_t> methodBodies; // position of each body's method index
    Table<int32_t> bodyIndex;     // per method info: its body number, -1 when it has none
    AbcConstPool constPool;
};

} // namespace Rediduduv
