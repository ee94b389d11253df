// The option set: tables of option descriptions, the parser of the command line into typed
// values, and the look-up of values by name. Built and read on the main thread at start-up;
// values are reference-counted and may be kept by any reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/shell/ArgValue.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"

namespace Rediduduv::Platform {

// One option; tables end with an entry whose flags are 0.
struct ArgDesc {
    const char* shortName;
    const char* longName;
    uint32_t flags;
    const char* defaultText;
    const char* helpText;
};

enum : uint32_t {
    kArgOption = 0x1, // one argument follows
    kArgSwitch = 0x2, // no argument
    kArgList = 0x4,   // every following argument up to the next option
    kArgKindMask = 0xF,
    kArgBool = 0x10,
    kArgInt = 0x20,
    kArgFloat = 0x40,
    kArgString = 0x80,
    kArgTypeMask = 0xF0,
    kArgMandatory = 0x100,
    kArgPositional = 0x200,
    kArgHeading = 0x400, // a description line only
};

class Args {
public:
    Args() = default;
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    void AddDescriptions(const ArgDesc* table);
    // argv[0] is the program; the others are options ('-' or '/' and a name), their
    // arguments and positional words. Problems are logged and parsing goes on; afterwards
    // every registered option has a value. Returns 0.
    int Parse(int argc, const char* const* argv);

    // Null when no option has that name.
    Ptr<ArgValue> GetValue(const char* name) const;
    // "" when no option has that name.
    String GetString(const char* name, size_t index = 0) const;
    // False when no option has that name.
    bool GetBool(const char* name) const;
    bool IsRegistered(const char* name) const { return names_.Get(name) != nullptr; }

    // "Print": every option with its value.
    void PrintValues() const;
    // "Help": every option with its help text.
    void PrintHelp() const;

    // Null (logged) when the text does not convert to the type in flags.
    static Ptr<ArgValue> CreateValue(const char* text, uint32_t flags);

    size_t GetDescriptionCount() const { return descs_.GetSize(); }
    const ArgDesc& GetDescription(size_t index) const { return descs_[index]; }

private:
    struct Slot {
        uint32_t descIndex;
        uint32_t valueIndex;
    };

    static bool IsOptionToken(const char* token) { return token && (token[0] == '-' || token[0] == '/'); }
    // Fills a list from argv[*next] on until an option token; *next ends on that token.
    Ptr<ArgValue> ReadList(int argc, const char* const* argv, int* next, uint32_t flags) const;

    Array<ArgDesc> descs_;
    Array<Ptr<ArgValue>> values_;
    HashTable<String, Slot> names_;
    Array<Slot> positional_;
};

} // namespace Rediduduv::Platform
