/*
 * Reads big-endian "@UTF" tables in place: rows, strings and data stay in the caller's buffer,
 * which must outlive the table and the pointers taken from it. Opening allocates the table object
 * and its column array, then UtfParse checks the layout once; the getters rely on those checks and
 * test just the row, column and pool offsets. A value comes from the row or from a constant in the
 * column's descriptor. Lookups by name turn into an index first, and a missing column ends as 0 or
 * null. Each opened table needs one VadUtfTable_Close.
 */
#include "movie/engine/container/VadUtf.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/base/VadHeap.h"

namespace Rediduduv {

namespace {

const char kUtfBanner[] = "\nVAD UTF Retriever/PCx64 Ver.1.00.02 Build:Jun  1 2016 13:17:51\n";
// Null until the first parse is attempted. Relaxed order is enough, because the pointer leads to
// constant data that needs no publishing.
std::atomic<const char*> utfBanner{nullptr};

constexpr uint32_t kUtfMagic = 0x40555446; // "@UTF"
constexpr uint32_t kUtfTableHeaderSize = 24;

// Put together byte by byte, so the fields may lie at any address and the host's byte order does
// not matter.
inline uint16_t UtfBe16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t UtfBe32(const uint8_t* p) {
    // Widened before the shift: a byte of 0x80 or more moved up 24 places as a signed int would
    // run into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t UtfBe64(const uint8_t* p) {
    return uint64_t(UtfBe32(p)) << 32 | UtfBe32(p + 4);
}

// The end of a pool: the nearest later area start (rows, the other pool) or the table's end.
uint32_t UtfPoolEnd(uint32_t start, uint32_t size, uint32_t rows, uint32_t strings, uint32_t data) {
    // With strings at 100, data at 180, rows at 60 and a size of 200, the string pool ends at 180
    // and the data pool at 200. Areas starting at or before this one are ignored.
    uint32_t end = size;
    for (uint32_t other : {rows, strings, data}) {
        if (other > start && other < end)
            end = other;
    }
    return end;
}

// A string at that pool offset, when it ends with its zero byte inside the pool.
const char* UtfPoolString(const VadUtfTable* t, uint32_t offset) {
    // Tested first so that the subtraction in the search length cannot wrap.
    if (offset >= t->stringsSize)
        return nullptr;
    const void* zero = std::memchr(t->strings + offset, 0, t->stringsSize - offset);
    return zero ? reinterpret_cast<const char*>(t->strings + offset) : nullptr;
}

const uint8_t* UtfPoolData(const VadUtfTable* t, uint32_t offset, uint32_t size) {
    // Summed in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would come out as 0x10 in 32 bits and
    // pass.
    if (size == 0 || uint64_t(offset) + size > t->dataSize)
        return nullptr;
    return t->data + offset;
}

// The value's pointers resolved against the pools (null when they leave them).
void UtfResolve(const VadUtfTable* t, VadUtfValue* v) {
    // String offset 0 stands for "no string" and gives null, even if the pool has text there.
    if (v->type == kVadUtfString)
        v->value.string = v->value.bits ? UtfPoolString(t, uint32_t(v->value.bits)) : nullptr;
    else if (v->type == kVadUtfData) {
        v->value.data = UtfPoolData(t, uint32_t(v->value.bits), uint32_t(v->second));
        if (!v->value.data)
            v->second = 0;
    }
}

// Accepts a null table and the -1 of a failed name search, which lets the getters by name chain
// calls without checks of their own.
const VadUtfColumn* UtfColumnAt(const VadUtfTable* t, int32_t column) {
    if (!t || column < 0 || column >= t->columnCount)
        return nullptr;
    return &t->columns[column];
}

// The column's bytes in that row; null when the value is not stored there.
const uint8_t* UtfCell(const VadUtfTable* t, const VadUtfColumn* c, uint32_t row) {
    if (!c->stored || row >= t->rowCount)
        return nullptr;
    // Needs no further bounds test: UtfParse has shown that the rows fit in the table and that
    // each stored column fits in the row width.
    return t->rows + uint64_t(row) * t->rowWidth + c->rowOffset;
}

void UtfFail(const char* text) {
    vadErr_NotifyMessage(kVadErrLevelError, text);
}

// Lays the table over the buffer after checking every offset against the table's size.
bool UtfParse(VadUtfTable* t, const uint8_t* buffer, int32_t bufferSize) {
    utfBanner.store(kUtfBanner, std::memory_order_relaxed);
    if (!buffer || bufferSize < 8 || UtfBe32(buffer) != kUtfMagic) {
        UtfFail("E06100301:Invalid IFF header (mismatched four_cc).");
        return false;
    }
    const uint32_t size = UtfBe32(buffer + 4);
    // The stored size leaves out the first 8 bytes: a size of 1,016 needs a buffer of at least
    // 1,024. Added in 64 bits so that a size near 2^32 cannot wrap past the test.
    if (uint64_t(size) + 8 > uint64_t(bufferSize)) {
        vadErr_NotifyFormat(kVadErrLevelError, "E06100311:UTF header size error. (%d)+(8)>(%d)",
                            intptr_t(size), intptr_t(bufferSize));
        return false;
    }
    if (!t->columns) {
        vadErr_NotifyCode(kVadErrLevelError, "E06100302", -3);
        return false;
    }
    if (size < kUtfTableHeaderSize) {
        UtfFail("E2026121310:UTF table is shorter than its header.");
        return false;
    }
    // The offsets in the table header count from here, after the magic and the size word.
    const uint8_t* base = buffer + 8;
    const uint32_t rowsOff = UtfBe16(base + 2), stringsOff = UtfBe32(base + 4), dataOff = UtfBe32(base + 8),
                   nameOff = UtfBe32(base + 12);
    t->base = base;
    t->size = size;
    t->columnCount = UtfBe16(base + 16);
    t->rowWidth = UtfBe16(base + 18);
    t->rowCount = UtfBe32(base + 20);
    // Multiplied in 64 bits. Rows at 200 with 10 rows of 12 bytes end at 320, so the table must be
    // at least that long.
    if (rowsOff > size || stringsOff > size || dataOff > size ||
        uint64_t(rowsOff) + uint64_t(t->rowCount) * t->rowWidth > size) {
        UtfFail("E2026121311:UTF table offset lies outside the table.");
        return false;
    }
    t->rows = base + rowsOff;
    t->strings = base + stringsOff;
    t->data = base + dataOff;
    // Both pool sizes have to be known before the table name, the column names and the constants
    // are looked up.
    t->stringsSize = UtfPoolEnd(stringsOff, size, rowsOff, stringsOff, dataOff) - stringsOff;
    t->dataSize = UtfPoolEnd(dataOff, size, rowsOff, stringsOff, dataOff) - dataOff;
    t->name = UtfPoolString(t, nameOff);
    if (!t->name) {
        UtfFail("E2026121311:UTF table offset lies outside the table.");
        return false;
    }
    uint32_t pos = kUtfTableHeaderSize;
    uint32_t rowOffset = 0;
    // The column array was sized from the same two bytes that gave columnCount, as base + 16 is
    // buffer + 24, so the index stays inside it.
    for (uint32_t i = 0; i < t->columnCount; ++i) {
        VadUtfColumn& c = t->columns[i];
        if (pos >= size) {
            UtfFail("E2026121312:UTF column descriptor lies outside the table.");
            return false;
        }
        const uint8_t flags = base[pos];
        c.type = flags & 0x0F;
        // A descriptor is one flag byte, then an optional 4-byte name offset and an optional
        // constant. A named column with a 4-byte constant takes 1 + 4 + 4 = 9 bytes; the length is
        // checked before any of it is read.
        const uint32_t valueSize = uint32_t(VadUtf_TypeSize(c.type));
        const uint32_t length =
            1 + ((flags & kVadUtfHasName) ? 4 : 0) + ((flags & kVadUtfHasConstant) ? valueSize : 0);
        if (uint64_t(pos) + length > size) {
            UtfFail("E2026121312:UTF column descriptor lies outside the table.");
            return false;
        }
        const uint8_t* p = base + pos + 1;
        c.name = nullptr;
        if (flags & kVadUtfHasName) {
            const uint32_t off = UtfBe32(p);
            p += 4;
            // Offset 0 leaves the column nameless: it can be reached by index but is never matched
            // by name. Any other offset must lead to a terminated string, or the whole table is
            // refused.
            if (off != 0) {
                c.name = UtfPoolString(t, off);
                if (!c.name) {
                    UtfFail("E2026121311:UTF table offset lies outside the table.");
                    return false;
                }
            }
        }
        c.hasConstant = (flags & kVadUtfHasConstant) ? 1 : 0;
        c.constant.type = kVadUtfNoValue;
        c.constant.value.bits = 0;
        c.constant.second = 0;
        if (c.hasConstant) {
            VadUtfTable_ReadValue(p, c.type, &c.constant);
            // Resolved once here, so the getters can copy the constant as it is.
            UtfResolve(t, &c.constant);
        }
        // A constant wins over the per-row bit: such a column takes no room in the row.
        c.stored = ((flags & kVadUtfPerRow) && !c.hasConstant) ? 1 : 0;
        // Advances for stored columns alone: a stored 4-byte column, a constant and a stored
        // 2-byte column get offsets 0, 4 and 4. It fits 16 bits because the running offset never
        // exceeds rowWidth.
        c.rowOffset = uint16_t(rowOffset);
        if (c.stored) {
            if (rowOffset + valueSize > t->rowWidth) {
                UtfFail("E2026121313:UTF column lies outside the row.");
                return false;
            }
            rowOffset += valueSize;
        }
        pos += length;
    }
    for (VadUtfSubTable& s : t->sub) {
        s.id = -1;
        s.table = nullptr;
    }
    return true;
}

void* UtfAllocCallback(void* user, int32_t size, const char* name, int32_t alignment, int32_t kind) {
    // An out-of-range kind is reported and replaced by 0, so the allocation still goes ahead.
    if (kind < 0 || kind > 3) {
        vadErr_NotifyCode(kVadErrLevelError, "E08092651B", -3);
        kind = 0;
    }
    return static_cast<VadMemAllocator*>(user)->AllocateKind(size, name, alignment, kind);
}

void UtfFreeCallback(void* user, void* pointer) {
    static_cast<VadMemAllocator*>(user)->Free(pointer);
}

// A template with no user pointer; VadUtfTable_OpenWithAllocator fills in the allocator on its own
// copy, so calls share nothing writable.
const VadUtfCallbacks kUtfAllocatorCallbacks = {UtfAllocCallback, UtfFreeCallback, nullptr};

void* UtfAligned(void* raw) {
    // Rounds up to a multiple of 16: 0x1004 becomes 0x1010. The blocks are requested 16 bytes
    // larger to leave room for this shift.
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15));
}

} // namespace

int32_t VadUtf_TypeSize(int32_t type) {
    static const int8_t sizes[16] = {1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 8, 16, 0, 0, 0};
    // The mask keeps any input inside the 16 entries. The sizes must match what
    // VadUtfTable_ReadValue consumes, because row offsets and descriptor lengths are built from
    // them.
    return sizes[type & 0x0F];
}

// Decodes one value without resolving pointers; strings and data come out as raw pool offsets
// until UtfResolve runs. Narrow values are zero-extended, so a byte 0xFF reads as 255 for type 0
// and type 1 alike. Types 13 to 15 read nothing.
void VadUtfTable_ReadValue(const uint8_t* p, int32_t type, VadUtfValue* out) {
    out->type = uint8_t(type);
    out->value.bits = 0;
    out->second = 0;
    switch (type) {
    case 0:
    case 1:
        out->value.bits = p[0];
        break;
    case 2:
    case 3:
        out->value.bits = UtfBe16(p);
        break;
    case 4:
    case 5:
    case 8:
    case 10:
        out->value.bits = UtfBe32(p);
        break;
    case 6:
    case 7:
    case 9:
        out->value.bits = UtfBe64(p);
        break;
    case 11:
        out->value.bits = UtfBe32(p);
        // Types 11 and 12 hold a pair: the first half goes to bits, the other to second.
        out->second = UtfBe32(p + 4);
        break;
    case 12:
        out->value.bits = UtfBe64(p);
        out->second = UtfBe64(p + 8);
        break;
    default:
        break;
    }
}

uint16_t VadUtfTable_PeekColumnCount(const uint8_t* buffer, int32_t size) {
    // Needs 26 bytes to reach the count at offsets 24 and 25. A shorter buffer gives 0, and
    // UtfParse refuses it later.
    return buffer && size > 25 ? UtfBe16(buffer + 24) : 0;
}

VadUtfTable* VadUtfTable_Open(VadUtfCallbacks* callbacks, int32_t kind, const uint8_t* buffer, int32_t size) {
    if (!callbacks) {
        vadErr_NotifyCode(kVadErrLevelError, "E06100303", -2);
        return nullptr;
    }
    void* rawObject =
        callbacks->allocate(callbacks->user, int32_t(sizeof(VadUtfTable)) + 16, "@UTF1", 16, kind);
    if (!rawObject)
        return nullptr;
    auto* t = static_cast<VadUtfTable*>(UtfAligned(rawObject));
    // Zeroed before parsing, so that VadUtfTable_Close can run on a half-built table and finds its
    // sub-table slots empty.
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    const int32_t columnBytes =
        int32_t(VadUtfTable_PeekColumnCount(buffer, size) * sizeof(VadUtfColumn)) + 16;
    void* rawColumns = callbacks->allocate(callbacks->user, columnBytes, "@UTF2", 16, kind);
    if (!rawColumns) {
        callbacks->free(callbacks->user, rawObject);
        return nullptr;
    }
    std::memset(rawColumns, 0, size_t(columnBytes));
    // Taken by value because the caller's callbacks may be a local, as in
    // VadUtfTable_OpenWithAllocator; a stored pointer to them would dangle after the return.
    t->copy = *callbacks;
    t->callbacks = &t->copy;
    t->kind = kind;
    // The unaligned addresses are kept because the free callback has to get back what the allocate
    // callback returned.
    t->rawObject = rawObject;
    t->rawColumns = rawColumns;
    t->columns = static_cast<VadUtfColumn*>(UtfAligned(rawColumns));
    if (!UtfParse(t, buffer, size)) {
        // Frees both blocks, so a failed open leaves nothing for the caller to close.
        VadUtfTable_Close(t);
        return nullptr;
    }
    return t;
}

VadUtfTable* VadUtfTable_OpenWithAllocator(VadMemAllocator* allocator, int32_t kind, const uint8_t* buffer,
                                           int32_t size) {
    if (kind < 0 || kind > 3) {
        vadErr_NotifyCode(kVadErrLevelError, "E08092650B", -3);
        kind = 0;
    }
    VadUtfCallbacks callbacks = kUtfAllocatorCallbacks;
    callbacks.user = allocator;
    return VadUtfTable_Open(&callbacks, kind, buffer, size);
}

VadUtfTable* VadUtfTable_OpenHeaderTable(VadMemAllocator* allocator, const uint8_t* buffer, int32_t size) {
    return VadUtfTable_OpenWithAllocator(allocator, 1, buffer, size);
}

void VadUtfTable_Close(VadUtfTable* table) {
    if (!table)
        return;
    // Copied out because the originals sit inside the object block, which is released last.
    // Sub-tables go first, while the parent's slots can still be read.
    const VadUtfCallbacks callbacks = table->copy;
    for (int32_t i = 0; i < 4; ++i) {
        if (table->sub[i].table)
            VadUtfTable_ReleaseSubTable(table, i);
    }
    if (table->rawColumns)
        callbacks.free(callbacks.user, table->rawColumns);
    callbacks.free(callbacks.user, table->rawObject);
}

void VadUtfTable_ReleaseSubTable(VadUtfTable* table, int32_t slot) {
    if (slot < 0 || slot >= 4) {
        vadErr_NotifyMessage(kVadErrLevelError, "E08012804:Invalid table no");
        return;
    }
    VadUtfSubTable& s = table->sub[slot];
    if (!s.table) {
        vadErr_NotifyMessage(kVadErrLevelError, "E08012805:Internal Error");
        return;
    }
    // Closes recursively through the sub-table's own callbacks, then empties the slot so that it
    // cannot be closed a second time.
    VadUtfTable_Close(s.table);
    s.id = -1;
    s.table = nullptr;
}

int32_t VadUtfTable_FindColumn(const VadUtfTable* table, const char* name) {
    if (!table || !name)
        return -1;
    // A linear search by exact, case-sensitive name; the first match wins. Code that reads many
    // rows does better to look the index up once and use the ByIndex getters.
    for (int32_t i = 0; i < table->columnCount; ++i) {
        const char* n = table->columns[i].name;
        if (n && std::strcmp(n, name) == 0)
            return i;
    }
    return -1;
}

int32_t VadUtfTable_GetIntByIndex(const VadUtfTable* table, uint32_t row, int32_t column) {
    const VadUtfColumn* c = UtfColumnAt(table, column);
    if (!c)
        return 0;
    VadUtfValue v;
    if (const uint8_t* cell = UtfCell(table, c, row))
        VadUtfTable_ReadValue(cell, c->type, &v);
    else if (c->hasConstant)
        v = c->constant;
    else
        return 0;
    // Types above kVadUtfUInt32 give 0 here, even when a value is present. A 32-bit 0xFFFFFFFF
    // comes back as -1.
    return c->type <= kVadUtfUInt32 ? int32_t(uint32_t(v.value.bits)) : 0;
}

uint64_t VadUtfTable_GetInt64ByIndex(const VadUtfTable* table, uint32_t row, int32_t column) {
    const VadUtfColumn* c = UtfColumnAt(table, column);
    if (!c)
        return 0;
    if (const uint8_t* cell = UtfCell(table, c, row)) {
        // Never past the column's own bytes: a narrower column gives its own value.
        if (VadUtf_TypeSize(c->type) >= 8)
            return UtfBe64(cell);
        VadUtfValue v;
        VadUtfTable_ReadValue(cell, c->type, &v);
        return v.value.bits;
    }
    // Reached for constants and for rows past the end; a stored column has no constant, so such a
    // row gives 0.
    return c->hasConstant ? c->constant.value.bits : 0;
}

// Returns 1 in every case; a missing column or value shows as type kVadUtfNoValue in out. A column
// that is neither stored nor constant gets there through its empty constant.
int32_t VadUtfTable_GetValue(const VadUtfTable* table, uint32_t row, int32_t column, VadUtfValue* out) {
    const VadUtfColumn* c = UtfColumnAt(table, column);
    out->type = kVadUtfNoValue;
    out->value.bits = 0;
    out->second = 0;
    if (!c)
        return 1;
    if (const uint8_t* cell = UtfCell(table, c, row)) {
        VadUtfTable_ReadValue(cell, c->type, out);
        UtfResolve(table, out);
    } else {
        *out = c->constant;
    }
    return 1;
}

const char* VadUtfTable_GetStringByIndex(const VadUtfTable* table, uint32_t row, int32_t column) {
    const VadUtfColumn* c = UtfColumnAt(table, column);
    if (!c || c->type != kVadUtfString)
        return nullptr;
    VadUtfValue v;
    VadUtfTable_GetValue(table, row, column, &v);
    return v.type == kVadUtfString ? v.value.string : nullptr;
}

const uint8_t* VadUtfTable_GetDataByIndex(const VadUtfTable* table, uint32_t row, int32_t column,
                                          uint32_t* size) {
    // Cleared up front so that each null return also reports size 0.
    if (size)
        *size = 0;
    const VadUtfColumn* c = UtfColumnAt(table, column);
    if (!c || c->type != kVadUtfData)
        return nullptr;
    VadUtfValue v;
    VadUtfTable_GetValue(table, row, column, &v);
    if (v.type != kVadUtfData || !v.value.data)
        return nullptr;
    if (size)
        *size = uint32_t(v.second);
    return v.value.data;
}

int32_t VadUtfTable_GetInt(const VadUtfTable* table, uint32_t row, const char* name) {
    // The -1 of a failed search passes straight through and comes back as 0.
    return VadUtfTable_GetIntByIndex(table, row, VadUtfTable_FindColumn(table, name));
}

const uint8_t* VadUtfTable_GetData(const VadUtfTable* table, uint32_t row, const char* name, uint32_t* size) {
    return VadUtfTable_GetDataByIndex(table, row, VadUtfTable_FindColumn(table, name), size);
}

const char* VadUtfTable_GetString(const VadUtfTable* table, uint32_t row, const char* name) {
    return VadUtfTable_GetStringByIndex(table, row, VadUtfTable_FindColumn(table, name));
}

const char* VadUtfTable_GetBanner() {
    return utfBanner.load(std::memory_order_relaxed);
}

} // namespace Rediduduv
