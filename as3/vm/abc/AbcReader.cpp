// The one-pass ABC block reader: bounded reads, every index checked against its table, tables
// reserved from their counts once the counts are known to fit the bytes left.
#include "as3/vm/abc/AbcReader.h"

#include "kernel/log/Log.h"

namespace Rediduduv {

namespace {

// Checks an ABC block from front to back and fills an AbcFile with decoded pool entries and the
// positions of everything else. ReadFile runs the sections in file order, which is also the order
// of dependency: a section checks its indices against tables that earlier ones completed. They all
// share one cursor, whose failed mark stays set once a read passes the end, so a run of fields can
// be read first and tested afterwards. ReadCount bounds the loops and reservations, CheckIndex the
// references. The first failure is recorded and logged, and false then travels straight up to the
// caller.
constexpr uint32_t kNoBase = 0xFFFFFFFF;

// Smallest encodings, which bound how many entries a count may announce.
constexpr uint32_t kMinNamespaceBytes = 2;  // kind, name
constexpr uint32_t kMinMethodInfoBytes = 4; // params, return type, name, flags
constexpr uint32_t kMinMetadataBytes = 2;   // name, item count
// Instance infos and class infos are two separate runs under one count, so a class costs at least
// the sum of both: name, base, flags, interface count, initializer and trait count, then
// initializer and trait count again.
constexpr uint32_t kMinClassBytes = 8;      // instance info (6) and class info (2)
constexpr uint32_t kMinScriptBytes = 2;     // init, trait count
constexpr uint32_t kMinMethodBodyBytes = 8; // six header fields, exception and trait counts
constexpr uint32_t kMinTraitBytes = 4;      // name, kind, slot id, index
constexpr uint32_t kMinExceptionBytes = 5;  // five u30
constexpr uint32_t kMinOptionBytes = 2;     // index, kind

// Two bytes, 0x08 and 0x16, share the public code, so the file's kind byte can't be recovered from
// the result. An unlisted byte returns false and leaves kind as it was.
bool MapNamespaceKind(uint8_t kindByte, uint32_t& kind) {
    switch (kindByte) {
    case 0x08:
    case 0x16:
        kind = kAbcNamespacePublic;
        return true;
    case 0x18:
        kind = kAbcNamespaceProtected;
        return true;
    case 0x1A:
        kind = kAbcNamespaceStaticProtected;
        return true;
    case 0x05:
        kind = kAbcNamespacePrivate;
        return true;
    case 0x19:
        kind = kAbcNamespaceExplicit;
        return true;
    case 0x17:
        kind = kAbcNamespacePackageInternal;
        return true;
    default:
        return false;
    }
}

} // namespace

// The switch has no default, so a value outside the listed errors falls through to the text after
// it.
const char* AbcReadErrorText(AbcReadError error) {
    switch (error) {
    case AbcReadError::None:
        return "no error";
    case AbcReadError::Truncated:
        return "the data ends inside an entry";
    case AbcReadError::TooLarge:
        return "the block is larger than 4 GB";
    case AbcReadError::Version:
        return "unsupported version";
    case AbcReadError::NamespaceKind:
        return "invalid namespace kind";
    case AbcReadError::EmptyNamespaceSet:
        return "namespace set entry 0 used";
    case AbcReadError::MultinameKind:
        return "invalid multiname kind";
    case AbcReadError::TypeParameterCount:
        return "type name with other than one parameter";
    case AbcReadError::TypeNameBase:
        return "type name with an invalid base or a parameter cycle";
    case AbcReadError::StringIndex:
        return "string index out of range";
    case AbcReadError::NamespaceIndex:
        return "namespace index out of range";
    case AbcReadError::NamespaceSetIndex:
        return "namespace set index out of range";
    case AbcReadError::MultinameIndex:
        return "multiname index out of range";
    case AbcReadError::MethodIndex:
        return "method index out of range";
    case AbcReadError::ClassIndex:
        return "class index out of range";
    case AbcReadError::MetadataIndex:
        return "metadata index out of range";
    case AbcReadError::ValueKind:
        return "invalid constant value kind";
    case AbcReadError::ValueIndex:
        return "constant value index out of range";
    case AbcReadError::TraitKind:
        return "invalid trait kind";
    case AbcReadError::ExceptionRange:
        return "exception entry outside the method's code";
    case AbcReadError::OptionCount:
        return "more optional parameters than parameters";
    }
    return "unknown error";
}

// A length that doesn't fit 32 bits gives the cursor no bytes at all, since its positions are
// 32-bit. The full length stays in length_, where ReadFile tests it and Fail prints it.
AbcReader::AbcReader(const uint8_t* data, uint64_t length, Log* log)
    : length_(length), cursor_(data, length <= 0xFFFFFFFFu ? uint32_t(length) : 0), log_(log) {}

// Keeps the first error: once error_ is set, later calls neither replace it nor log a second line.
// The result is false in both cases, so a caller can fail and leave with one return statement.
bool AbcReader::Fail(AbcReadError error, uint32_t position) {
    if (error_ != AbcReadError::None)
        return false;
    error_ = error;
    errorPosition_ = position;
    static const uint32_t kType = kLogTypeScriptError;
    const char* name = file_ ? file_->sourceName.ToCStr() : "";
    const char* format = "VerifyError: ABC data \"%s\" is unreadable: %s (byte %u of %llu)";
    unsigned long long length = (unsigned long long)length_;
    if (log_)
        Log::LogMessage(log_, &kType, format, name, AbcReadErrorText(error), position, length);
    else
        Log::LogMessageById(&kType, format, name, AbcReadErrorText(error), position, length);
    return false;
}

// Accepts 0 to size - 1, so index 0 passes for the pool tables, which hold an implicit entry 0;
// callers that must refuse 0 test it themselves. Callers often pass a cursor read as the argument;
// it is evaluated before the body, so the failure test below covers that read too.
bool AbcReader::CheckIndex(uint32_t index, size_t size, AbcReadError error, uint32_t position) {
    // Values read after the end are zeros; report the end, not the index they make.
    if (cursor_.HasFailed())
        return Truncated();
    return index < size || Fail(error, position);
}

// Refuses a count whose entries couldn't fit in the bytes left: with 10 bytes left and 4 per
// entry, 2 passes and 3 fails. Dividing the remainder, rather than multiplying the count, can't
// overflow. Callers reserve tables and run loops on the strength of this bound, so minBytes must
// be non-zero and no larger than the smallest real encoding.
bool AbcReader::ReadCount(uint32_t& count, uint32_t minBytes) {
    count = cursor_.ReadU30();
    if (cursor_.HasFailed() || count > cursor_.GetRemaining() / minBytes)
        return Truncated();
    return true;
}

bool AbcReader::ReadFile(AbcFile* file) {
    // Set before anything can fail, because Fail takes the source name for its message from here.
    file_ = file;
    file->data = cursor_.GetData();
    file->dataLength = cursor_.GetEnd();
    // The pool keeps its own copy of the pointer and length, and needs it already during the read:
    // ReadNamespace calls GetString, which decodes from the pool's data.
    file->constPool.data = file->data;
    file->constPool.dataLength = file->dataLength;
    if (length_ > 0xFFFFFFFFu)
        return Fail(AbcReadError::TooLarge, 0);

    file->minorVersion = cursor_.ReadU16();
    file->majorVersion = cursor_.ReadU16();
    if (cursor_.HasFailed())
        return Truncated();
    // The minor number comes first in the bytes. Exactly 46.16 is accepted, neither lower nor
    // higher.
    if (file->majorVersion != 46 || file->minorVersion != 16)
        return Fail(AbcReadError::Version, 0);

    // The order is fixed by the file and the chain stops at the first failure, leaving the tables
    // filled up to that point. A file for which this returned false is therefore incomplete.
    if (!ReadConstPool(file->constPool) || !ReadMethodInfos(*file) || !ReadMetadata(*file) ||
        !ReadClassInfos(*file) || !ReadScripts(*file) || !ReadMethodBodies(*file))
        return false;
    // Every section tests the cursor, but a read past the end must never pass unnoticed.
    return !cursor_.HasFailed() || Truncated();
}

bool AbcReader::ReadConstPool(AbcConstPool& pool) {
    // Each pool count announces one entry fewer than it says; entry 0 is implicit.
    uint32_t count;
    if (!ReadCount(count))
        return false;
    // Counts 0 and 1 both mean no stored entries. A count of 5 means 4 stored ones, which with the
    // entry 0 pushed below make a table of 5, so indices from the file can be used unshifted.
    uint32_t entries = count ? count - 1 : 0;
    pool.ints.Reserve(entries + 1);
    pool.ints.PushBack(0);
    for (uint32_t i = 0; i < entries; ++i)
        pool.ints.PushBack(int32_t(cursor_.ReadU30()));
    // The loop above runs on after a failed read and collects zeros; the count was bounded
    // beforehand, so one test after the loop is enough.
    if (cursor_.HasFailed())
        return Truncated();

    if (!ReadCount(count))
        return false;
    entries = count ? count - 1 : 0;
    pool.uints.Reserve(entries + 1);
    pool.uints.PushBack(0);
    for (uint32_t i = 0; i < entries; ++i)
        pool.uints.PushBack(cursor_.ReadU30());
    if (cursor_.HasFailed())
        return Truncated();

    // This bound includes the implicit entry and so asks for 8 bytes more than the doubles take. A
    // complete block still passes, because nine more counts of at least one byte each follow the
    // doubles.
    if (!ReadCount(count, 8))
        return false;
    pool.doubleCount = count;
    pool.doublePosition = cursor_.GetPosition();
    // Doubles stay in the bytes and GetDouble finds them by arithmetic from doublePosition. The
    // test keeps a count of 0 from wrapping in count - 1.
    if (count > 1)
        cursor_.Skip(uint64_t(count - 1) * 8);

    if (!ReadCount(count))
        return false;
    entries = count ? count - 1 : 0;
    pool.strings.Reserve(entries + 1);
    pool.strings.PushBack(kAbcNoPosition);
    for (uint32_t i = 0; i < entries; ++i) {
        // The position is that of the length, not of the text, because GetString reads the length
        // again. A length cut off by the end reads as 0, which Skip accepts; the failed mark
        // stays, and the next ReadCount stops the read.
        pool.strings.PushBack(cursor_.GetPosition());
        if (!cursor_.Skip(cursor_.ReadU30()))
            return Truncated();
    }

    if (!ReadCount(count, kMinNamespaceBytes))
        return false;
    entries = count ? count - 1 : 0;
    pool.namespaces.Reserve(entries + 1);
    // Entry 0 is a public namespace with an empty name, so a multiname that refers to namespace 0
    // still finds an entry.
    pool.namespaces.PushBack(AbcNamespace{});
    for (uint32_t i = 0; i < entries; ++i) {
        AbcNamespace ns;
        if (!ReadNamespace(pool, ns))
            return false;
        pool.namespaces.PushBack(ns);
    }

    if (!ReadCount(count))
        return false;
    entries = count ? count - 1 : 0;
    pool.namespaceSets.Reserve(entries + 1);
    pool.namespaceSets.PushBack(kAbcNoPosition);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t start = cursor_.GetPosition();
        pool.namespaceSets.PushBack(start);
        uint32_t members;
        if (!ReadCount(members))
            return false;
        // Members are read just to check them; the table keeps the set's position, and a later
        // user decodes the members again from there. A read past the end also gives 0, hence the
        // cursor test that keeps it from being reported as a use of entry 0.
        for (uint32_t m = 0; m < members; ++m) {
            uint32_t ns = cursor_.ReadU30();
            if (ns == 0 && !cursor_.HasFailed())
                return Fail(AbcReadError::EmptyNamespaceSet, start);
            if (!CheckIndex(ns, pool.namespaces.GetSize(), AbcReadError::NamespaceIndex, start))
                return false;
        }
    }

    if (!ReadCount(count))
        return false;
    entries = count ? count - 1 : 0;
    // The final table size, known before the entries are read, so references to later entries can
    // be checked at once.
    uint32_t total = entries + 1;
    pool.multinames.Reserve(total);
    pool.multinames.PushBack(AbcMultiname{0, -1, 0, 0});
    // Type names whose base comes later: {table index, base index}, resolved after the table.
    struct Pending {
        uint32_t index, base, position;
    };
    Array<Pending> pending;
    bool hasTypeNames = false;
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t start = cursor_.GetPosition();
        AbcMultiname multiname;
        uint32_t base = kNoBase;
        if (!ReadMultiname(pool, multiname, base))
            return false;
        if (multiname.kind & kAbcMultinameTypeName) {
            hasTypeNames = true;
            // A parameter may name a later entry, so it is compared with the final size, not the
            // current one. The negative test catches the -2 that ReadMultiname stores for an index
            // too large for a signed number.
            if (multiname.typeParameter < 0 || uint32_t(multiname.typeParameter) >= total)
                return Fail(AbcReadError::MultinameIndex, start);
            uint32_t index = uint32_t(pool.multinames.GetSize());
            // A base before this entry is already in the table and can be copied now. A base equal
            // to index is the entry itself; it goes to the pending list and is refused there, as
            // it still carries the type-name bit.
            if (base < index) {
                const AbcMultiname& baseName = pool.multinames[base];
                // A resolved type name has taken over its base's kind and lost this bit, so the
                // bit here means that the base is itself still pending.
                if (baseName.kind & kAbcMultinameTypeName)
                    return Fail(AbcReadError::TypeNameBase, start);
                int32_t parameter = multiname.typeParameter;
                // The entry becomes its base plus a parameter: entry 7 with base 3 and parameter 5
                // ends up with the name, namespace and kind of entry 3 and typeParameter 5. The
                // parameter has to be saved first because the copy overwrites it.
                multiname = baseName;
                multiname.typeParameter = parameter;
            } else {
                pending.PushBack({index, base, start});
            }
        }
        pool.multinames.PushBack(multiname);
    }
    // Pending bases never lie before their own entry. If entry 2 waits for entry 5 and 5 is
    // waiting too, 2 comes up first, finds the bit still set on 5, and the block is refused.
    for (const Pending& p : pending) {
        // A base beyond the table, or one still unresolved, would leave an entry without a name.
        if (p.base >= total || (pool.multinames[p.base].kind & kAbcMultinameTypeName))
            return Fail(AbcReadError::TypeNameBase, p.position);
        AbcMultiname& entry = pool.multinames[p.index];
        int32_t parameter = entry.typeParameter;
        entry = pool.multinames[p.base];
        entry.typeParameter = parameter;
    }
    if (hasTypeNames) {
        // Parameters may name later entries, so a chain of type names could close on itself;
        // each entry has one parameter, so one walk per chain with a visit mark finds a cycle.
        Array<uint8_t> state;
        state.Resize(total, 0); // 0 unseen, 1 on the current walk, 2 done
        for (uint32_t i = 0; i < total; ++i) {
            uint32_t at = i;
            // Follows parameters until an entry without one or one already done. With 2 naming 3
            // and 3 naming 2, the walk marks 2, then 3, and steps back onto 2 with state 1: a
            // cycle. The test sits right after the step because the loop condition alone would end
            // the walk on states 1 and 2 alike.
            while (state[at] == 0) {
                state[at] = 1;
                int32_t next = pool.multinames[at].typeParameter;
                if (next < 0)
                    break;
                at = uint32_t(next);
                if (state[at] == 1)
                    return Fail(AbcReadError::TypeNameBase, cursor_.GetPosition());
            }
            // Walks the same chain again to turn its marks from 1 to 2. Without this, a later walk
            // that joins the chain, such as a second type name sharing the parameter, would meet a
            // 1 and be taken for a cycle.
            for (at = i; state[at] == 1;) {
                state[at] = 2;
                int32_t next = pool.multinames[at].typeParameter;
                if (next < 0)
                    break;
                at = uint32_t(next);
            }
        }
    }
    return true;
}

// Needs the complete string table and the pool's data pointer. Both fields are read before the end
// test, so a kind byte that is merely missing isn't reported as an invalid kind. The resulting
// name points into the block rather than owning a copy.
bool AbcReader::ReadNamespace(AbcConstPool& pool, AbcNamespace& ns) {
    uint32_t start = cursor_.GetPosition();
    uint8_t kindByte = cursor_.ReadU8();
    uint32_t name = cursor_.ReadU30();
    if (cursor_.HasFailed())
        return Truncated();
    if (!MapNamespaceKind(kindByte, ns.kind))
        return Fail(AbcReadError::NamespaceKind, start);
    if (!CheckIndex(name, pool.strings.GetSize(), AbcReadError::StringIndex, start))
        return false;
    ns.name = pool.GetString(name);
    return true;
}

// Reads the kind byte, then just the fields that kind stores; whatever is supplied at run time has
// no bytes here. pendingBase is written for type names alone and otherwise keeps the caller's
// value. The three helpers read one field and check it at once, reporting the start of the entry.
bool AbcReader::ReadMultiname(const AbcConstPool& pool, AbcMultiname& multiname, uint32_t& pendingBase) {
    uint32_t start = cursor_.GetPosition();
    uint8_t kindByte = cursor_.ReadU8();
    auto name = [&] {
        multiname.nameIndex = cursor_.ReadU30();
        return CheckIndex(multiname.nameIndex, pool.strings.GetSize(), AbcReadError::StringIndex, start);
    };
    auto ns = [&] {
        multiname.namespaceIndex = cursor_.ReadU30();
        return CheckIndex(multiname.namespaceIndex, pool.namespaces.GetSize(), AbcReadError::NamespaceIndex,
                          start);
    };
    auto set = [&] {
        multiname.namespaceIndex = cursor_.ReadU30();
        if (multiname.namespaceIndex == 0 && !cursor_.HasFailed())
            return Fail(AbcReadError::EmptyNamespaceSet, start);
        return CheckIndex(multiname.namespaceIndex, pool.namespaceSets.GetSize(),
                          AbcReadError::NamespaceSetIndex, start);
    };
    // The attribute forms differ from their plain forms by the attribute bit only.
    const uint32_t attribute =
        (kindByte == 0x0D || kindByte == 0x10 || kindByte == 0x12 || kindByte == 0x0E || kindByte == 0x1C)
            ? uint32_t(kAbcMultinameAttribute)
            : 0u;
    switch (kindByte) {
    case 0x07:
    case 0x0D:
        multiname.kind = attribute;
        // The operands run in file order: this form stores the namespace before the name, while
        // the namespace-set form below stores the name first. Swapping them would read each index
        // as the other.
        return ns() && name();
    case 0x0F:
    case 0x10:
        multiname.kind = kAbcMultinameRtNamespace | attribute;
        return name();
    case 0x11:
    case 0x12:
        multiname.kind = kAbcMultinameRtNamespace | kAbcMultinameRtName | attribute;
        return cursor_.HasFailed() ? Truncated() : true;
    case 0x09:
    case 0x0E:
        multiname.kind = kAbcMultinameNamespaceSet | attribute;
        return name() && set();
    case 0x1B:
    case 0x1C:
        multiname.kind = kAbcMultinameNamespaceSet | kAbcMultinameRtName | attribute;
        return set();
    case 0x1D: {
        multiname.kind = kAbcMultinameTypeName;
        // The base isn't checked here, since it may name an entry not read yet; ReadConstPool
        // resolves it and checks its range.
        pendingBase = cursor_.ReadU30();
        uint32_t parameters = cursor_.ReadU30();
        if (cursor_.HasFailed())
            return Truncated();
        if (parameters != 1)
            return Fail(AbcReadError::TypeParameterCount, start);
        uint32_t parameter = cursor_.ReadU30();
        if (cursor_.HasFailed())
            return Truncated();
        multiname.typeParameter = parameter <= 0x7FFFFFFF ? int32_t(parameter) : -2;
        return true;
    }
    default:
        multiname.kind = kAbcMultinameInvalid;
        // A kind byte missing at the end reads as 0, which matches no case, so it arrives here and
        // must be told apart from a real unknown kind.
        return cursor_.HasFailed() ? Truncated() : Fail(AbcReadError::MultinameKind, start);
    }
}

// Checks a constant that the caller has already read, choosing the table by kind. It is shared by
// optional parameters and by slot and constant traits.
bool AbcReader::CheckValue(const AbcConstPool& pool, uint8_t kind, uint32_t index) {
    uint32_t start = cursor_.GetPosition();
    if (cursor_.HasFailed())
        return Truncated();
    if (!IsValidValueKind(kind))
        return Fail(AbcReadError::ValueKind, start);
    // Valid kinds without a table keep this size, so any index but 0xFFFFFFFF itself passes for
    // them. For doubles, GetDoubleTableSize gives 1 even when the stored count is 0, so index 0 is
    // accepted as in the other tables.
    size_t size = 0xFFFFFFFF;
    if (kind == kAbcValueString)
        size = pool.strings.GetSize();
    else if (kind == kAbcValueInt)
        size = pool.ints.GetSize();
    else if (kind == kAbcValueUInt)
        size = pool.uints.GetSize();
    else if (kind == kAbcValueDouble)
        size = pool.GetDoubleTableSize();
    else if (IsNamespaceValueKind(kind))
        size = pool.namespaces.GetSize();
    return index < size || Fail(AbcReadError::ValueIndex, start);
}

bool AbcReader::ReadMethodInfos(AbcFile& file) {
    const AbcConstPool& pool = file.constPool;
    const size_t multinames = pool.multinames.GetSize();
    const size_t strings = pool.strings.GetSize();
    uint32_t count;
    if (!ReadCount(count, kMinMethodInfoBytes))
        return false;
    file.methodInfos.Reserve(count);
    // Sized by method and filled with -1 here because ReadMethodBodies, several sections later,
    // writes into it by method index; methods no body names keep the -1.
    file.bodyIndex.Resize(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = cursor_.GetPosition();
        file.methodInfos.PushBack(start);
        uint32_t params;
        if (!ReadCount(params))
            return false;
        // The return type comes between the parameter count and the parameter types. Index 0
        // passes for both, as entry 0 exists in the multiname table.
        if (!CheckIndex(cursor_.ReadU30(), multinames, AbcReadError::MultinameIndex, start))
            return false;
        for (uint32_t p = 0; p < params; ++p) {
            if (!CheckIndex(cursor_.ReadU30(), multinames, AbcReadError::MultinameIndex, start))
                return false;
        }
        if (!CheckIndex(cursor_.ReadU30(), strings, AbcReadError::StringIndex, start))
            return false;
        // Flags cut off by the end read as 0, so both optional parts are skipped and the test at
        // the end of the loop reports the truncation.
        uint8_t flags = cursor_.ReadU8();
        if (flags & kAbcMethodHasOptional) {
            uint32_t options;
            if (!ReadCount(options, kMinOptionBytes))
                return false;
            if (options > params)
                return Fail(AbcReadError::OptionCount, start);
            for (uint32_t o = 0; o < options; ++o) {
                // An optional value stores its index before its kind, so the index can't be
                // checked until the kind has been read.
                uint32_t index = cursor_.ReadU30();
                uint8_t kind = cursor_.ReadU8();
                if (!CheckValue(pool, kind, index))
                    return false;
            }
        }
        if (flags & kAbcMethodHasParamNames) {
            // Parameter names have no count of their own; there is one for each parameter, and the
            // count from the start of the entry is used.
            for (uint32_t p = 0; p < params; ++p) {
                if (!CheckIndex(cursor_.ReadU30(), strings, AbcReadError::StringIndex, start))
                    return false;
            }
        }
        if (cursor_.HasFailed())
            return Truncated();
    }
    return true;
}

// Runs before the classes, scripts and bodies because their traits check metadata indices against
// the table filled here.
bool AbcReader::ReadMetadata(AbcFile& file) {
    const size_t strings = file.constPool.strings.GetSize();
    uint32_t count;
    if (!ReadCount(count, kMinMetadataBytes))
        return false;
    file.metadata.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = cursor_.GetPosition();
        file.metadata.PushBack(start);
        if (!CheckIndex(cursor_.ReadU30(), strings, AbcReadError::StringIndex, start))
            return false;
        uint32_t items;
        if (!ReadCount(items, 2))
            return false;
        // The keys, then the values; key 0 stands for an item without a key.
        for (uint64_t k = 0; k < uint64_t(items) * 2; ++k) {
            if (!CheckIndex(cursor_.ReadU30(), strings, AbcReadError::StringIndex, start))
                return false;
        }
    }
    return true;
}

// Checks a trait list and moves the cursor past it, storing nothing. classCount is passed in
// because traits of an instance info may name classes while classInfos is still empty, so the
// table's size would be too small.
bool AbcReader::ReadTraits(const AbcFile& file, uint32_t classCount) {
    const AbcConstPool& pool = file.constPool;
    const size_t multinames = pool.multinames.GetSize();
    const size_t methods = file.methodInfos.GetSize();
    uint32_t count;
    if (!ReadCount(count, kMinTraitBytes))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = cursor_.GetPosition();
        AbcTraitInfo trait;
        trait.nameIndex = cursor_.ReadU30();
        trait.kind = cursor_.ReadU8();
        trait.slotId = cursor_.ReadU30();
        trait.index = cursor_.ReadU30();
        // All four fields are read before this check, so it also catches an end inside any of them
        // before the kind is looked at.
        if (!CheckIndex(trait.nameIndex, multinames, AbcReadError::MultinameIndex, start))
            return false;
        switch (trait.GetKind()) {
        case kAbcTraitSlot:
        case kAbcTraitConst:
            if (!CheckIndex(trait.index, multinames, AbcReadError::MultinameIndex, start))
                return false;
            trait.valueIndex = cursor_.ReadU30();
            // The kind byte of a value is stored just when the value index is non-zero. Reading it
            // regardless would shift every field after it by one byte.
            if (trait.valueIndex != 0) {
                trait.valueKind = cursor_.ReadU8();
                if (!CheckValue(pool, trait.valueKind, trait.valueIndex))
                    return false;
            }
            break;
        case kAbcTraitMethod:
        case kAbcTraitGetter:
        case kAbcTraitSetter:
        case kAbcTraitFunction:
            if (!CheckIndex(trait.index, methods, AbcReadError::MethodIndex, start))
                return false;
            break;
        case kAbcTraitClass:
            if (!CheckIndex(trait.index, classCount, AbcReadError::ClassIndex, start))
                return false;
            break;
        default:
            return cursor_.HasFailed() ? Truncated() : Fail(AbcReadError::TraitKind, start);
        }
        // The metadata list follows the data of the trait's own kind, so it has to be read after
        // the switch. trait.kind carries this flag beside the code that GetKind returns.
        if (trait.kind & kAbcTraitHasMetadata) {
            if (!ReadCount(trait.metadataCount))
                return false;
            for (uint32_t m = 0; m < trait.metadataCount; ++m) {
                if (!CheckIndex(cursor_.ReadU30(), file.metadata.GetSize(), AbcReadError::MetadataIndex,
                                start))
                    return false;
            }
        }
        if (cursor_.HasFailed())
            return Truncated();
    }
    return true;
}

bool AbcReader::ReadU30Field(AbcCursor& cursor, uint32_t& initIndex, AbcTraitsRef& traits) {
    initIndex = cursor.ReadU30();
    return DecodeTraits(cursor, traits) && (initIndex & 0x80000000u) == 0;
}

bool AbcReader::ReadClassInfos(AbcFile& file) {
    const AbcConstPool& pool = file.constPool;
    const size_t multinames = pool.multinames.GetSize();
    const size_t methods = file.methodInfos.GetSize();
    uint32_t count;
    if (!ReadCount(count, kMinClassBytes))
        return false;
    // One count serves both tables: all instance infos come first, then all class infos, so a
    // class has the same index in both.
    file.instanceInfos.Reserve(count);
    file.classInfos.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = cursor_.GetPosition();
        file.instanceInfos.PushBack(start);
        AbcInstanceInfoHeader header;
        header.nameIndex = cursor_.ReadU30();
        header.superNameIndex = cursor_.ReadU30();
        header.flags = cursor_.ReadU8();
        if (!CheckIndex(header.nameIndex, multinames, AbcReadError::MultinameIndex, start) ||
            !CheckIndex(header.superNameIndex, multinames, AbcReadError::MultinameIndex, start))
            return false;
        // The protected namespace field is present just when its flag is set; otherwise the
        // interface count comes next.
        if (header.flags & kAbcInstanceProtectedNs) {
            header.protectedNamespace = cursor_.ReadU30();
            if (!CheckIndex(header.protectedNamespace, pool.namespaces.GetSize(),
                            AbcReadError::NamespaceIndex, start))
                return false;
        }
        uint32_t interfaces;
        if (!ReadCount(interfaces))
            return false;
        for (uint32_t k = 0; k < interfaces; ++k) {
            if (!CheckIndex(cursor_.ReadU30(), multinames, AbcReadError::MultinameIndex, start))
                return false;
        }
        // The initializer and the traits end an instance info, and count is handed on so that a
        // trait may name any class of the block.
        if (!CheckIndex(cursor_.ReadU30(), methods, AbcReadError::MethodIndex, start) ||
            !ReadTraits(file, count))
            return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = cursor_.GetPosition();
        file.classInfos.PushBack(start);
        if (!CheckIndex(cursor_.ReadU30(), methods, AbcReadError::MethodIndex, start) ||
            !ReadTraits(file, count))
            return false;
    }
    return true;
}

bool AbcReader::ReadScripts(AbcFile& file) {
    // Scripts get no table: the loop only checks them, and this position, which is that of the
    // count, is where a later decode has to start.
    file.scriptSectionPosition = cursor_.GetPosition();
    uint32_t count;
    if (!ReadCount(count, kMinScriptBytes))
        return false;
    const uint32_t classes = file.GetClassCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t start = cursor_.GetPosition();
        if (!CheckIndex(cursor_.ReadU30(), file.methodInfos.GetSize(), AbcReadError::MethodIndex, start) ||
            !ReadTraits(file, classes))
            return false;
    }
    return true;
}

// Comes last because a body refers to methods, classes, multinames and metadata. The instructions
// themselves are skipped, not checked; what is checked is that the code fits in the block and that
// exception entries stay within it.
bool AbcReader::ReadMethodBodies(AbcFile& file) {
    const size_t multinames = file.constPool.multinames.GetSize();
    const uint32_t classes = file.GetClassCount();
    uint32_t count;
    if (!ReadCount(count, kMinMethodBodyBytes))
        return false;
    file.methodBodies.Reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t start = cursor_.GetPosition();
        file.methodBodies.PushBack(start);
        uint32_t method = cursor_.ReadU30();
        if (!CheckIndex(method, file.methodInfos.GetSize(), AbcReadError::MethodIndex, start))
            return false;
        // The result can be ignored, as the failed mark stays set. Even if the code length then
        // reads as 0 and Skip accepts it, the ReadCount for the exceptions stops the read.
        cursor_.SkipU30s(4); // maximum stack, locals, initial and maximum scope depth
        uint32_t codeLength = cursor_.ReadU30();
        if (!cursor_.Skip(codeLength))
            return Truncated();
        uint32_t exceptions;
        if (!ReadCount(exceptions, kMinExceptionBytes))
            return false;
        for (uint32_t e = 0; e < exceptions; ++e) {
            uint32_t entry = cursor_.GetPosition();
            AbcExceptionInfo info;
            DecodeExceptionInfo(cursor_, info);
            if (cursor_.HasFailed())
                return Truncated();
            // The end of a range may equal the code length, but the target must be a byte of the
            // code: with 10 bytes of code, to may be 10 and target at most 9. A body without code
            // can therefore have no exception entries.
            if (info.from > info.to || info.to > codeLength || info.target >= codeLength)
                return Fail(AbcReadError::ExceptionRange, entry);
            if (!CheckIndex(info.typeIndex, multinames, AbcReadError::MultinameIndex, entry) ||
                !CheckIndex(info.variableIndex, multinames, AbcReadError::MultinameIndex, entry))
                return false;
        }
        if (!ReadTraits(file, classes))
            return false;
        // Written after the whole body has passed. If two bodies name the same method, the later
        // one wins here, though both keep their positions in methodBodies. The cast can't
        // overflow: at 8 bytes a body, a 32-bit block holds fewer than 2^29 of them.
        file.bodyIndex[method] = int32_t(k);
    }
    return true;
}

} // namespace Rediduduv
