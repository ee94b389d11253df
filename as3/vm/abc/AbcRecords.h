// The records of an ABC block decoded on demand from a position the reader stored, and their
// decoders. A decoder answers false when its record is malformed or the cursor ran out; the
// reader has checked every record of a file it accepted, so on such a file they all succeed.
#pragma once

#include <cstdint>

#include "as3/vm/abc/AbcCursor.h"
#include "as3/vm/abc/AbcFile.h"

namespace Rediduduv {

// Method info flags.
enum AbcMethodFlags : uint8_t {
    kAbcMethodNeedArguments = 0x01,
    kAbcMethodNeedActivation = 0x02,
    kAbcMethodNeedRest = 0x04,
    kAbcMethodHasOptional = 0x08,
    kAbcMethodIgnoreRest = 0x10, // extra arguments are dropped without an error
    kAbcMethodSetDxns = 0x40,
    kAbcMethodHasParamNames = 0x80,
};

// Instance info flags.
enum AbcInstanceFlags : uint8_t {
    kAbcInstanceSealed = 0x01,
    kAbcInstanceFinal = 0x02,
    kAbcInstanceInterface = 0x04,
    kAbcInstanceProtectedNs = 0x08,
};

// Trait kinds (low nibble of the kind byte) and attribute bits (high nibble).
enum AbcTraitKind : uint8_t {
    kAbcTraitSlot = 0,
    kAbcTraitMethod = 1,
    kAbcTraitGetter = 2,
    kAbcTraitSetter = 3,
    kAbcTraitClass = 4,
    kAbcTraitFunction = 5,
    kAbcTraitConst = 6,
};
inline constexpr uint8_t kAbcTraitFinal = 0x10;
inline constexpr uint8_t kAbcTraitOverride = 0x20;
inline constexpr uint8_t kAbcTraitHasMetadata = 0x40;

// Constant-value kinds a slot, constant or optional parameter may name.
enum AbcValueKind : uint8_t {
    kAbcValueUndefined = 0x00,
    kAbcValueString = 0x01,
    kAbcValueInt = 0x03,
    kAbcValueUInt = 0x04,
    kAbcValuePrivateNs = 0x05,
    kAbcValueDouble = 0x06,
    kAbcValueNamespace = 0x08,
    kAbcValueFalse = 0x0A,
    kAbcValueTrue = 0x0B,
    kAbcValueNull = 0x0C,
    kAbcValuePackageNs = 0x16,
    kAbcValuePackageInternalNs = 0x17,
    kAbcValueProtectedNs = 0x18,
    kAbcValueExplicitNs = 0x19,
    kAbcValueStaticProtectedNs = 0x1A,
};

bool IsValidValueKind(uint8_t kind);
// True for the value kinds whose index names a namespace entry.
bool IsNamespaceValueKind(uint8_t kind);

struct AbcMethodInfo {
    uint32_t paramCount = 0;
    uint32_t returnType = 0; // multiname index
    uint8_t flags = 0;
    uint32_t optionCount = 0;
    uint32_t paramTypesPosition = kAbcNoPosition;
    uint32_t optionsPosition = kAbcNoPosition;    // only with kAbcMethodHasOptional
    uint32_t paramNamesPosition = kAbcNoPosition; // only with kAbcMethodHasParamNames
};

struct AbcTraitInfo {
    uint8_t kind = 0; // as stored: trait kind in the low nibble, attributes above
    uint32_t nameIndex = 0;
    uint32_t slotId = 0; // slot or dispatch id
    uint32_t index = 0;  // type name, class, method or function index, as the kind says
    uint8_t valueKind = 0;
    uint32_t valueIndex = 0;
    uint32_t metadataCount = 0;
    uint32_t metadataPosition = kAbcNoPosition;

    uint8_t GetKind() const { return kind & 0x0F; }
};

struct AbcTraitsRef {
    uint32_t count = 0;
    uint32_t position = kAbcNoPosition; // of the first trait
};

struct AbcExceptionInfo {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t target = 0;
    uint32_t typeIndex = 0;     // multiname index, 0 catches anything
    uint32_t variableIndex = 0; // multiname index
};

struct AbcValueRef {
    uint8_t kind = 0;
    uint32_t index = 0;
};

struct AbcMetadataInfo {
    AbcBytes name;
    uint32_t itemCount = 0;
};

struct AbcInstanceInfoHeader {
    uint32_t nameIndex = 0;
    uint32_t superNameIndex = 0;
    uint8_t flags = 0;
    uint32_t protectedNamespace = 0; // only with kAbcInstanceProtectedNs
};

// A method body up to its traits: the fixed header, where the code and the exception table lie.
struct AbcMethodBodyInfo {
    uint32_t methodIndex = 0;
    uint32_t maxStack = 0;
    uint32_t localCount = 0;
    uint32_t initScopeDepth = 0;
    uint32_t maxScopeDepth = 0;
    uint32_t codeLength = 0;
    uint32_t codePosition = kAbcNoPosition;
    uint32_t exceptionCount = 0;
    uint32_t exceptionsPosition = kAbcNoPosition;
    AbcTraitsRef traits; // the activation's traits
};

// The first two u30 of a method info.
bool DecodeMethodSignature(AbcCursor& cursor, uint32_t& paramCount, uint32_t& returnType);
bool DecodeMethodInfo(AbcCursor& cursor, AbcMethodInfo& info);
// Name, kind byte and the two index fields; false when any of the three is negative.
bool DecodeTraitHeader(AbcCursor& cursor, AbcTraitInfo& trait);
// The whole trait; false for a negative field or an invalid value kind (which is still stored).
bool DecodeTrait(AbcCursor& cursor, AbcTraitInfo& trait);
bool DecodeTraitMetadata(AbcCursor& cursor, AbcTraitInfo& trait);
// The count and position of a traits list, every trait passed over and checked.
bool DecodeTraits(AbcCursor& cursor, AbcTraitsRef& traits);
// True when neither name index is negative; reads the protected namespace when flagged.
bool DecodeInstanceInfoHeader(AbcCursor& cursor, AbcInstanceInfoHeader& header);
bool DecodeExceptionInfo(AbcCursor& cursor, AbcExceptionInfo& info);
// An optional parameter's default: index then kind; false when the index is negative.
bool DecodeValueRef(AbcCursor& cursor, AbcValueRef& value);
// Name and item count; the item keys, then the values, follow at the cursor.
bool DecodeMetadataHeader(AbcCursor& cursor, const AbcConstPool& pool, AbcMetadataInfo& info);
// A u30 count, then that many u30 (an interface list).
bool SkipU30List(AbcCursor& cursor);
// The body header, then past the code and the exception table to the traits count.
bool DecodeMethodBodyInfo(AbcCursor& cursor, AbcMethodBodyInfo& body);

} // namespace Rediduduv
