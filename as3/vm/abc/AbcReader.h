// Reads an ABC block (version 46.16) into an AbcFile in one pass, front to back. Every read is
// bounded by the block and every index is checked against the table it names, so a file that is
// accepted can be decoded later without further checks; a truncated or inconsistent one is
// refused with one log line. Used once per block on the thread that loads it.
#pragma once

#include <cstdint>

#include "as3/vm/abc/AbcCursor.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"

namespace Rediduduv {

class Log;

// Why a block was refused (the first fault met).
enum class AbcReadError : uint8_t {
    None,
    Truncated,          // an entry runs past the end of the block
    TooLarge,           // the block does not fit 32-bit positions
    Version,            // not 46.16
    NamespaceKind,      // an unlisted namespace kind byte
    EmptyNamespaceSet,  // a namespace set naming namespace 0, or a multiname naming set 0
    MultinameKind,      // an unlisted multiname kind byte
    TypeParameterCount, // a type name with other than one parameter
    TypeNameBase,       // a type name whose base is missing or itself an unresolved type name
    StringIndex,
    NamespaceIndex,
    NamespaceSetIndex,
    MultinameIndex,
    MethodIndex,
    ClassIndex,
    MetadataIndex,
    ValueKind,      // a default value of an unlisted kind
    ValueIndex,     // a default value beyond the table its kind names
    TraitKind,      // a trait kind beyond 6
    ExceptionRange, // an exception entry outside its method's code
    OptionCount,    // more optional parameters than parameters
};

const char* AbcReadErrorText(AbcReadError error);

class AbcReader {
public:
    // The reader logs its refusal to log, or to the global log when none is given.
    AbcReader(const uint8_t* data, uint64_t length, Log* log = nullptr);

    // Fills file (data, length and the tables); true when the whole block was accepted. On
    // failure the file is partly filled and must be dropped.
    bool ReadFile(AbcFile* file);

    AbcReadError GetError() const { return error_; }
    // Where the refused entry starts (or where the block ran out).
    uint32_t GetErrorPosition() const { return errorPosition_; }

    // A class info or script info: the initialiser index, then its traits.
    static bool ReadU30Field(AbcCursor& cursor, uint32_t& initIndex, AbcTraitsRef& traits);

private:
    bool ReadConstPool(AbcConstPool& pool);
    bool ReadNamespace(AbcConstPool& pool, AbcNamespace& ns);
    bool ReadMultiname(const AbcConstPool& pool, AbcMultiname& multiname, uint32_t& pendingBase);
    bool ReadMethodInfos(AbcFile& file);
    bool ReadMetadata(AbcFile& file);
    bool ReadClassInfos(AbcFile& file);
    bool ReadScripts(AbcFile& file);
    bool ReadMethodBodies(AbcFile& file);
    bool ReadTraits(const AbcFile& file, uint32_t classCount);
    bool CheckValue(const AbcConstPool& pool, uint8_t kind, uint32_t index);
    // Reads a count of entries of at least minBytes each; false when they cannot fit.
    bool ReadCount(uint32_t& count, uint32_t minBytes = 1);
    bool CheckIndex(uint32_t index, size_t size, AbcReadError error, uint32_t position);
    bool Fail(AbcReadError error, uint32_t position);
    bool Truncated() { return Fail(AbcReadError::Truncated, cursor_.GetEnd()); }

    uint64_t length_;
    AbcCursor cursor_;
    Log* log_;
    const AbcFile* file_ = nullptr;
    AbcReadError error_ = AbcReadError::None;
    uint32_t errorPosition_ = 0;
};

} // namespace Rediduduv
