// Option tables and the command-line parser. Messages go to the game log.
#include "app/shell/Args.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/game/GameLog.h"
#include "kernel/string/StringToDouble.h"

namespace Rediduduv::Platform {

namespace {

// Option tables are registered first, then the command line is parsed into typed values, which are
// looked up by name afterwards. Both names of an option lead to one slot, which pairs its
// description with its value, and positional words fill the slots marked for them in order of
// registration. A null value means "not given or not convertible" while parsing; the last step of
// the parser replaces such nulls by converting the default text. Every conversion goes through one
// function, driven by the type bits of the description.
bool ArgsHasText(const char* text) {
    return text && *text;
}

} // namespace

void Args::AddDescriptions(const ArgDesc* table) {
    if (!table)
        return;
    for (const ArgDesc* desc = table; desc->flags != 0; ++desc) {
        if (desc->flags == kArgHeading) {
            // A heading gets a description but no value, so the two arrays drift apart. With one
            // heading before the first option, that option has description index 1 and value index
            // 0, which is why a slot stores both.
            descs_.PushBack(*desc);
            continue;
        }
        // Either name being taken rejects the whole entry before anything is stored, so an earlier
        // registration wins and no option is left with half its names.
        if (ArgsHasText(desc->shortName) && names_.Get(desc->shortName)) {
            GameLog::warning("Warning: Argument description \"%s\" already exists. Skipped.\n",
                             desc->shortName);
            continue;
        }
        if (ArgsHasText(desc->longName) && names_.Get(desc->longName)) {
            GameLog::warning("Warning: Argument description \"%s\" already exists. Skipped.\n",
                             desc->longName);
            continue;
        }
        if (!ArgsHasText(desc->shortName) && !ArgsHasText(desc->longName)) {
            GameLog::warning(
                "Warning: Argument description does not have a pName nor a long pName. Skipped.\n");
            continue;
        }
        Slot slot{uint32_t(descs_.GetSize()), uint32_t(values_.GetSize())};
        if (ArgsHasText(desc->shortName))
            names_.Set(String(desc->shortName), slot);
        if (ArgsHasText(desc->longName))
            names_.Set(String(desc->longName), slot);
        if (desc->flags & kArgPositional)
            positional_.PushBack(slot);
        // The entry is copied, but its text pointers are not duplicated: the strings of the table
        // must outlive this object, as help and defaults read them later.
        descs_.PushBack(*desc);
        values_.PushBack(Ptr<ArgValue>());
    }
}

Ptr<ArgValue> Args::ReadList(int argc, const char* const* argv, int* next, uint32_t flags) const {
    Ptr<ArgValueList> list = AdoptRef(new ArgValueList());
    if (!list)
        return Ptr<ArgValue>();
    int i = *next;
    for (; i < argc; ++i) {
        const char* token = argv[i];
        if (!token)
            continue;
        // The first character alone decides, so "-5" or "/data" also ends a list.
        if (IsOptionToken(token))
            break;
        Ptr<ArgValue> value = CreateValue(token, flags);
        // A word that does not convert yields null, which the list ignores; "1 x 3" read as
        // integers becomes a list of two, with 3 at index 1.
        list->Add(value.Get());
    }
    *next = i;
    return Ptr<ArgValue>(list.Get());
}

int Args::Parse(int argc, const char* const* argv) {
    size_t positionalCount = 0;
    int i = 1;
    while (argv && i < argc) {
        const char* token = argv[i];
        if (!token) {
            ++i;
            continue;
        }
        if (IsOptionToken(token)) {
            // Just one prefix character is dropped, so "--name" is looked up as "-name".
            const char* name = token + 1;
            const Slot* found = names_.Get(name);
            if (!found) {
                GameLog::warning("Unknown option : %s \n", name);
                // Only the unknown name is skipped; a word after it is then treated as positional.
                ++i;
                continue;
            }
            Slot slot = *found;
            uint32_t flags = descs_[slot.descIndex].flags;
            switch (flags & kArgKindMask) {
            case kArgOption:
                // The next word is taken whatever it starts with, so unlike a list a single option
                // accepts "-5" as its argument.
                if (i + 1 >= argc || !argv[i + 1]) {
                    GameLog::warning("Option \"%s\" must have arguments.\n", name);
                    ++i;
                    break;
                }
                // A repeated option replaces the earlier value, even with null when the new text
                // does not convert; the default is then filled in at the end.
                values_[slot.valueIndex] = CreateValue(argv[i + 1], flags);
                if (!values_[slot.valueIndex])
                    GameLog::warning("Cannot parse parameter for \"%s\" \n", name);
                i += 2;
                break;
            case kArgSwitch:
                if ((flags & kArgTypeMask) == kArgBool)
                    values_[slot.valueIndex] = AdoptRef<ArgValue>(new ArgValueBool(true));
                else
                    GameLog::warning("Option \"%s\" must be BoolValue.\n", name);
                ++i;
                break;
            case kArgList: {
                if (i + 1 >= argc) {
                    GameLog::warning("Option \"%s\" must have arguments.\n", name);
                    ++i;
                    break;
                }
                int next = i + 1;
                // When another option follows at once, the result is an empty list. It is not
                // null, so the default does not replace it.
                values_[slot.valueIndex] = ReadList(argc, argv, &next, flags);
                i = next;
                break;
            }
            default:
                ++i;
                break;
            }
            continue;
        }
        if (positionalCount < positional_.GetSize()) {
            Slot slot = positional_[positionalCount];
            uint32_t flags = descs_[slot.descIndex].flags;
            if ((flags & kArgKindMask) == kArgList) {
                // The list starts at the current word, which is known not to be an option, so at
                // least one word is used up and the loop moves on.
                int next = i;
                values_[slot.valueIndex] = ReadList(argc, argv, &next, flags);
                i = next;
            } else {
                values_[slot.valueIndex] = CreateValue(token, flags);
                ++i;
            }
        } else {
            GameLog::warning("Unknown positional value \"%s\"\n", token);
            ++i;
        }
        ++positionalCount;
    }

    // Every option ends up with a value: its default when it was not given.
    for (size_t d = 0; d < descs_.GetSize(); ++d) {
        const ArgDesc& desc = descs_[d];
        if (desc.flags == kArgHeading)
            continue;
        const Slot* slot = names_.Get(ArgsHasText(desc.longName) ? desc.longName : desc.shortName);
        // Only null values are filled, so a value from the command line or from an earlier parse
        // stays.
        if (!slot || slot->descIndex != d || values_[slot->valueIndex])
            continue;
        if (desc.flags & kArgMandatory)
            GameLog::warning("Mandatory option \"%s\" or \"%s\" is not found \n",
                             desc.shortName ? desc.shortName : "", desc.longName ? desc.longName : "");
        // A missing default counts as empty text: false for a Boolean, 0 for an integer. A list
        // option gets a single value here rather than a list, and a mandatory option that was not
        // given still receives its default after the warning.
        values_[slot->valueIndex] = CreateValue(desc.defaultText ? desc.defaultText : "", desc.flags);
    }
    return 0;
}

Ptr<ArgValue> Args::GetValue(const char* name) const {
    if (!name)
        return Ptr<ArgValue>();
    const Slot* slot = names_.Get(name);
    return slot ? values_[slot->valueIndex] : Ptr<ArgValue>();
}

String Args::GetString(const char* name, size_t index) const {
    Ptr<ArgValue> value = GetValue(name);
    return value ? value->GetString(index) : String();
}

bool Args::GetBool(const char* name) const {
    Ptr<ArgValue> value = GetValue(name);
    return value && value->GetBool(0);
}

void Args::PrintValues() const {
    for (const ArgDesc& desc : descs_) {
        if (desc.flags == kArgHeading)
            continue;
        const char* name = ArgsHasText(desc.longName) ? desc.longName : desc.shortName;
        Ptr<ArgValue> value = GetValue(name);
        if (!value) {
            GameLog::print("%-30s : Value is not set \n", name);
            continue;
        }
        std::string rest;
        // Element 0 is printed on its own below, so the remainder starts at 1 and stays empty for
        // single values.
        for (size_t i = 1; i < value->GetCount(); ++i) {
            rest += value->GetString(i).ToCStr();
            rest += ' ';
        }
        GameLog::print("%-30s : %s %s\n", name, value->GetString(0).ToCStr(), rest.c_str());
    }
}

void Args::PrintHelp() const {
    for (const ArgDesc& desc : descs_) {
        if (desc.flags == kArgHeading) {
            GameLog::print("%s\n", desc.helpText ? desc.helpText : "");
            continue;
        }
        bool takesValue = (desc.flags & kArgKindMask) != kArgSwitch;
        GameLog::print("  -%s%s%s%s : %s\n", desc.shortName ? desc.shortName : "",
                       ArgsHasText(desc.longName) ? ", -" : "", desc.longName ? desc.longName : "",
                       takesValue ? " <value>" : "", desc.helpText ? desc.helpText : "");
    }
}

Ptr<ArgValue> Args::CreateValue(const char* text, uint32_t flags) {
    if (!text)
        return Ptr<ArgValue>();
    switch (flags & kArgTypeMask) {
    case kArgBool: {
        // The match is exact: "TRUE" and "1" give false, without a message.
        bool value = String(text) == "true";
        return AdoptRef<ArgValue>(new ArgValueBool(value));
    }
    case kArgInt: {
        errno = 0;
        char* end = nullptr;
        // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. The width of long depends on the
        // platform, so ERANGE catches overflow where it has 32 bits and the comparisons where it
        // has 64.
        long value = strtol(text, &end, 0);
        if (*end != '\0' || errno == ERANGE || value > INT32_MAX || value < INT32_MIN) {
            GameLog::warning("Error: Cannot convert \"%s\" to integer\n", text);
            return Ptr<ArgValue>();
        }
        return AdoptRef<ArgValue>(new ArgValueInt(String(text), int32_t(value)));
    }
    case kArgFloat: {
        const char* end = nullptr;
        double value = StringToDouble(text, &end);
        if (!end || *end != '\0') {
            GameLog::warning("Error: Cannot convert \"%s\" to float\n", text);
            return Ptr<ArgValue>();
        }
        return AdoptRef<ArgValue>(new ArgValueFloat(String(text), float(value)));
    }
    case kArgString:
        return AdoptRef<ArgValue>(new ArgValueString(String(text)));
    default:
        return Ptr<ArgValue>();
    }
}

} // namespace Rediduduv::Platform
