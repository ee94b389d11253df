// Decoders of the ABC records read on demand.
#include "as3/vm/abc/AbcRecords.h"

namespace Rediduduv {

namespace {

// Bit 31 is the sign when the u30 is taken as a signed 32-bit number, so 0x7FFFFFFF passes and
// 0x80000000 counts as negative.
bool IsNegative(uint32_t value) {
    return (value & 0x80000000u) != 0;
}

} // namespace

bool IsValidValueKind(uint8_t kind) {
    switch (kind) {
    case kAbcValueUndefined:
    case kAbcValueString:
    case kAbcValueInt:
    case kAbcValueUInt:
    case kAbcValueDouble:
    case kAbcValueFalse:
    case kAbcValueTrue:
    case kAbcValueNull:
        return true;
    default:
        // The namespace kinds are listed once, in the function below. A gap such as 0x02 or 0x07
        // fails both switches and is invalid.
        return IsNamespaceValueKind(kind);
    }
}

bool IsNamespaceValueKind(uint8_t kind) {
    switch (kind) {
    // 0x05 lies apart from the run 0x16 to 0x1A, so a plain range test would miss it.
    case kAbcValuePrivateNs:
    case kAbcValueNamespace:
    case kAbcValuePackageNs:
    case kAbcValuePackageInternalNs:
    case kAbcValueProtectedNs:
    case kAbcValueExplicitNs:
    case kAbcValueStaticProtectedNs:
        return true;
    default:
        return false;
    }
}

// Reads the same two leading fields as DecodeMethodInfo, so their order must stay in step. The
// cursor is left at the first parameter type.
bool DecodeMethodSignature(AbcCursor& cursor, uint32_t& paramCount, uint32_t& returnType) {
    paramCount = cursor.ReadU30();
    returnType = cursor.ReadU30();
    return !cursor.HasFailed();
}

bool DecodeMethodInfo(AbcCursor& cursor, AbcMethodInfo& info) {
    info.paramCount = cursor.ReadU30();
    info.returnType = cursor.ReadU30();
    info.paramTypesPosition = cursor.GetPosition();
    cursor.SkipU30s(info.paramCount);
    cursor.ReadU30(); // name
    info.flags = cursor.ReadU8();
    if (info.flags & kAbcMethodHasOptional) {
        info.optionCount = cursor.ReadU30();
        info.optionsPosition = cursor.GetPosition();
        // Each option is an index and a kind byte, the layout DecodeValueRef reads. Testing for
        // failure on each turn keeps a huge count in a truncated block from spinning the loop.
        for (uint32_t i = 0; i < info.optionCount && !cursor.HasFailed(); ++i) {
            cursor.ReadU30();
            cursor.ReadU8();
        }
    }
    // The names are located but not passed over, so the cursor ends at the first name rather than
    // at the end of the record.
    if (info.flags & kAbcMethodHasParamNames)
        info.paramNamesPosition = cursor.GetPosition();
    return !cursor.HasFailed();
}

bool DecodeTraitHeader(AbcCursor& cursor, AbcTraitInfo& trait) {
    trait.nameIndex = cursor.ReadU30();
    trait.kind = cursor.ReadU8();
    // A negative name ends the decode here, with slotId and index left as the caller set them.
    if (IsNegative(trait.nameIndex))
        return false;
    trait.slotId = cursor.ReadU30();
    trait.index = cursor.ReadU30();
    return !cursor.HasFailed() && !IsNegative(trait.slotId) && !IsNegative(trait.index);
}

bool DecodeTraitMetadata(AbcCursor& cursor, AbcTraitInfo& trait) {
    trait.metadataCount = cursor.ReadU30();
    trait.metadataPosition = cursor.GetPosition();
    return cursor.SkipU30s(trait.metadataCount);
}

bool DecodeTrait(AbcCursor& cursor, AbcTraitInfo& trait) {
    if (!DecodeTraitHeader(cursor, trait))
        return false;
    // A bad value kind is only remembered, so the metadata is still decoded and the cursor still
    // reaches the end of the trait before false is returned.
    bool valid = true;
    // Both nibbles matter: a kind byte of 0x46 gives kind 6, a constant, and its 0x40 bit says
    // that metadata follows.
    uint8_t kind = trait.GetKind();
    if (kind == kAbcTraitSlot || kind == kAbcTraitConst) {
        trait.valueIndex = cursor.ReadU30();
        // Index 0 means no default value, and then no kind byte is stored. Reading one anyway
        // would shift every later field by a byte.
        if (trait.valueIndex != 0) {
            trait.valueKind = cursor.ReadU8();
            valid = IsValidValueKind(trait.valueKind);
        }
    }
    if ((trait.kind & kAbcTraitHasMetadata) && !DecodeTraitMetadata(cursor, trait))
        return false;
    return valid && !cursor.HasFailed();
}

bool DecodeTraits(AbcCursor& cursor, AbcTraitsRef& traits) {
    traits.count = cursor.ReadU30();
    traits.position = cursor.GetPosition();
    // Traits vary in length, so the end of the list is found only by decoding each one.
    // DecodeTrait reports a failed cursor, which also ends the loop early.
    for (uint32_t i = 0; i < traits.count; ++i) {
        AbcTraitInfo trait;
        if (!DecodeTrait(cursor, trait))
            return false;
    }
    return !cursor.HasFailed();
}

bool DecodeInstanceInfoHeader(AbcCursor& cursor, AbcInstanceInfoHeader& header) {
    header.nameIndex = cursor.ReadU30();
    header.superNameIndex = cursor.ReadU30();
    header.flags = cursor.ReadU8();
    if (IsNegative(header.nameIndex) || IsNegative(header.superNameIndex))
        return false;
    // The field is present in the block only when flagged; otherwise protectedNamespace keeps its
    // earlier value.
    if (header.flags & kAbcInstanceProtectedNs)
        header.protectedNamespace = cursor.ReadU30();
    return !cursor.HasFailed();
}

bool DecodeExceptionInfo(AbcCursor& cursor, AbcExceptionInfo& info) {
    info.from = cursor.ReadU30();
    info.to = cursor.ReadU30();
    info.target = cursor.ReadU30();
    info.typeIndex = cursor.ReadU30();
    info.variableIndex = cursor.ReadU30();
    return !cursor.HasFailed();
}

// The kind is stored unchecked; IsValidValueKind is the separate test for it.
bool DecodeValueRef(AbcCursor& cursor, AbcValueRef& value) {
    value.index = cursor.ReadU30();
    value.kind = cursor.ReadU8();
    return !cursor.HasFailed() && !IsNegative(value.index);
}

bool DecodeMetadataHeader(AbcCursor& cursor, const AbcConstPool& pool, AbcMetadataInfo& info) {
    uint32_t name = cursor.ReadU30();
    // Name index 0 yields empty bytes without a pool lookup.
    info.name = name != 0 ? pool.GetString(name) : AbcBytes{};
    info.itemCount = cursor.ReadU30();
    return !cursor.HasFailed();
}

bool SkipU30List(AbcCursor& cursor) {
    return cursor.SkipU30s(cursor.ReadU30());
}

bool DecodeMethodBodyInfo(AbcCursor& cursor, AbcMethodBodyInfo& body) {
    body.methodIndex = cursor.ReadU30();
    body.maxStack = cursor.ReadU30();
    body.localCount = cursor.ReadU30();
    body.initScopeDepth = cursor.ReadU30();
    body.maxScopeDepth = cursor.ReadU30();
    body.codeLength = cursor.ReadU30();
    // Taken before the skip, so it marks the first code byte; the exception count follows
    // codeLength bytes later.
    body.codePosition = cursor.GetPosition();
    cursor.Skip(body.codeLength);
    body.exceptionCount = cursor.ReadU30();
    body.exceptionsPosition = cursor.GetPosition();
    // Five u30 make one entry, matching the fields of DecodeExceptionInfo.
    for (uint32_t i = 0; i < body.exceptionCount && !cursor.HasFailed(); ++i)
        cursor.SkipU30s(5);
    // Unlike DecodeTraits, this does not walk the traits: the cursor stays at the first one.
    body.traits.count = cursor.ReadU30();
    body.traits.position = cursor.GetPosition();
    return !cursor.HasFailed();
}

} // namespace Rediduduv
