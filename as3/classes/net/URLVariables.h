// flash.net.URLVariables: a dynamic object whose properties are the pairs of URL-encoded text;
// the decoding that fills it and the encoding that loads send. Game thread only.
#pragma once

#include <string>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/NativeDesc.h"

namespace Rediduduv {
namespace AS3 {

class URLVariables final : public Instance {
public:
    explicit URLVariables(InstanceTraits* traits) : Instance(traits) {}

    // Adds or replaces one String property per "&"-separated pair of source (the first "="
    // splits name and value). Stops, silently, at the first pair that cannot be set.
    void Decode(const RIr::ASString& source);
    // name=value pairs of the dynamic properties in table order, joined by "&".
    RIr::ASString Encode();

    static URLVariables* FromValue(const AS3Value& value);
};

// The URL escape of one text: allowed characters (below 128) copied, other code points below 256
// as %XX, the rest as %XX per UTF-8 byte. forName picks the name set, else the value set.
void EscapeURLVariable(const char* utf8, size_t size, bool forName, std::string& out);
// The pairs of URL-encoded text in order; each pair's name and value unescaped. %XX runs that
// form UTF-8 stay so, any other escaped byte 0x80-0xFF is that code point; "%00" drops itself; a
// malformed escape stays as text. Calls set(name, value) per pair; a false answer stops.
template <class Set> void DecodeURLVariables(const char* utf8, size_t size, Set&& set);

// The low-level pieces DecodeURLVariables uses (exposed for the template).
struct URLVariablesDecoder {
    // Appends the escaped bytes [b, b + n) as text: UTF-8 sequences kept, other bytes >= 0x80 as
    // the code points of their values.
    static void AppendEscapedBytes(const unsigned char* b, size_t n, std::string& out);
    // A %XX escape at text[i] ('%'): the byte value and true, else false (malformed).
    static bool ReadEscape(const char* text, size_t size, size_t i, unsigned& byte);
};

template <class Set> void DecodeURLVariables(const char* text, size_t size, Set&& set) {
    if (size == 0)
        return;
    std::string name, value, run;
    bool inName = true;
    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        std::string& out = inName ? name : value;
        unsigned byte = 0;
        if (c == '%' && URLVariablesDecoder::ReadEscape(text, size, i, byte)) {
            // A run of escapes decodes as one piece, so multi-byte UTF-8 stays whole.
            run.clear();
            while (i < size && text[i] == '%' && URLVariablesDecoder::ReadEscape(text, size, i, byte)) {
                if (byte != 0)
                    run.push_back(char(byte));
                i += 3;
            }
            URLVariablesDecoder::AppendEscapedBytes(reinterpret_cast<const unsigned char*>(run.data()),
                                                    run.size(), out);
            continue;
        }
        if (c == '\r') {
            out.push_back('\n');
        } else if (c == '&') {
            if (!set(name, value))
                return;
            name.clear();
            value.clear();
            inName = true;
        } else if (c == '=' && inName) {
            inName = false;
        } else {
            out.push_back(c);
        }
        ++i;
    }
    if (!name.empty())
        set(name, value);
}

extern const NativeClassDesc kURLVariablesClassDesc;

} // namespace AS3
} // namespace Rediduduv
