// The @UTF table reader: a self-describing big-endian table of typed, named columns with a string
// pool and a data pool, read in place in the caller's buffer. Header, metadata and index chunks of
// movie files carry their contents this way. Every offset is checked against the table's size at
// open; a table that fails is refused, and a string or data value that leaves its pool reads as
// null.
#pragma once

#include <cstdint>

namespace Rediduduv {

struct VadMemAllocator;

struct VadUtfCallbacks {
    void* (*allocate)(void* user, int32_t size, const char* name, int32_t alignment, int32_t kind);
    void (*free)(void* user, void* pointer);
    void* user;
};

enum : uint8_t {
    kVadUtfInt8 = 0,
    kVadUtfUInt8 = 1,
    kVadUtfInt16 = 2,
    kVadUtfUInt16 = 3,
    kVadUtfInt32 = 4,
    kVadUtfUInt32 = 5,
    kVadUtfInt64 = 6,
    kVadUtfUInt64 = 7,
    kVadUtfFloat = 8,
    kVadUtfDouble = 9,
    kVadUtfString = 10,
    kVadUtfData = 11,
    kVadUtfId128 = 12,
    kVadUtfNoValue = 255, // a column without a constant
};

enum : uint8_t {
    kVadUtfHasName = 0x10,
    kVadUtfHasConstant = 0x20,
    kVadUtfPerRow = 0x40,
};

// Bytes a value of the type takes in a row or as a constant (0 for codes 13-15).
int32_t VadUtf_TypeSize(int32_t type);

struct VadUtfValue {
    uint8_t type;
    union {
        uint64_t bits; // integers zero-extended; float and double as their bit patterns
        const char* string;
        const uint8_t* data;
    } value;
    uint64_t second; // the data size (type 11), the second half of a 16-byte value
};

struct VadUtfColumn {
    int32_t type;
    const char* name; // null when unnamed
    uint8_t hasConstant;
    uint8_t stored; // in every row
    uint16_t rowOffset;
    VadUtfValue constant;
};

struct VadUtfTable;
struct VadUtfSubTable {
    int32_t id; // -1 when empty
    VadUtfTable* table;
};

struct VadUtfTable {
    VadUtfCallbacks* callbacks; // points at `copy`
    VadUtfCallbacks copy;
    int32_t kind;
    const uint8_t* base; // byte 8 of the buffer
    uint32_t size;       // bytes from base
    const uint8_t* strings;
    const uint8_t* data;
    const uint8_t* rows;
    const char* name;
    uint16_t columnCount;
    uint16_t rowWidth;
    uint32_t rowCount;
    VadUtfColumn* columns;
    VadUtfSubTable sub[4];
    void* rawObject;
    void* rawColumns;
    uint32_t stringsSize; // the pools' extents, for the value checks
    uint32_t dataSize;
};

// Bytes 24-25 of the buffer when it is longer than 25 bytes, else 0.
uint16_t VadUtfTable_PeekColumnCount(const uint8_t* buffer, int32_t size);
VadUtfTable* VadUtfTable_Open(VadUtfCallbacks* callbacks, int32_t kind, const uint8_t* buffer, int32_t size);
VadUtfTable* VadUtfTable_OpenWithAllocator(VadMemAllocator* allocator, int32_t kind, const uint8_t* buffer,
                                           int32_t size);
// Allocated from the head: how the engine opens every header table.
VadUtfTable* VadUtfTable_OpenHeaderTable(VadMemAllocator* allocator, const uint8_t* buffer, int32_t size);
void VadUtfTable_Close(VadUtfTable* table);
void VadUtfTable_ReleaseSubTable(VadUtfTable* table, int32_t slot);

// One value of the type as a row or constant holds it; strings and data still as offsets (their
// pointers need the table).
void VadUtfTable_ReadValue(const uint8_t* bytes, int32_t type, VadUtfValue* out);

// The first column of that exact name; -1 when none. Unnamed columns never match.
int32_t VadUtfTable_FindColumn(const VadUtfTable* table, const char* name);
// 8-, 16- and 32-bit columns, zero-extended; 0 for other types, absent rows without a constant.
int32_t VadUtfTable_GetIntByIndex(const VadUtfTable* table, uint32_t row, int32_t column);
// Eight bytes as one number; a narrower column gives its own value.
uint64_t VadUtfTable_GetInt64ByIndex(const VadUtfTable* table, uint32_t row, int32_t column);
// Null for offset 0 and for a string that does not end inside the string pool.
const char* VadUtfTable_GetStringByIndex(const VadUtfTable* table, uint32_t row, int32_t column);
// Null (size 0) for an empty value and one that does not lie inside the data pool.
const uint8_t* VadUtfTable_GetDataByIndex(const VadUtfTable* table, uint32_t row, int32_t column,
                                          uint32_t* size);
int32_t VadUtfTable_GetValue(const VadUtfTable* table, uint32_t row, int32_t column, VadUtfValue* out);
int32_t VadUtfTable_GetInt(const VadUtfTable* table, uint32_t row, const char* name);
const uint8_t* VadUtfTable_GetData(const VadUtfTable* table, uint32_t row, const char* name,
                                   uint32_t* size = nullptr);
const char* VadUtfTable_GetString(const VadUtfTable* table, uint32_t row, const char* name);
const char* VadUtfTable_GetBanner();

} // namespace Rediduduv
