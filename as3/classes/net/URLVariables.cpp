// URLVariables: decoding into dynamic String properties, encoding them back, and the class
// record (dynamic, base Object).
#include "as3/classes/net/URLVariables.h"

#include <cstring>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/script/NativeClass.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Turns URL-encoded text into dynamic String properties and back, and registers the script class
// that does so. Decoding hands each name and value from DecodeURLVariables to a callback that sets
// a property, and a false answer ends the parse. Encoding walks the property table and escapes
// names and values with different character sets. Both directions rest on one strict UTF-8 check,
// which decides whether bytes form a character or stand alone as code points below 256. The thunks
// and the constructor convert script arguments to text before calling these methods.
int VariablesHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void UrlAppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// The length of a well-formed UTF-8 sequence at b (not overlong, no surrogates, at most
// U+10FFFF), else 0.
size_t UrlUtf8SequenceLength(const unsigned char* b, size_t n) {
    if (n == 0)
        return 0;
    const unsigned char c = b[0];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so neither is a
    // lead byte here. A two-byte form needs no later range check, since C2 80 already gives 0x80.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the buffer is rejected before its missing bytes are read.
    if (n < len)
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b[k] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b[k] & 0x3F);
    }
    // Rejects what the lead byte alone cannot: E0 80 80 gives 0 (overlong), ED A0 80 gives 0xD800
    // (a surrogate) and F4 90 80 80 gives 0x110000.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

// Decodes one code point of well-formed or lenient UTF-8 at text[i]; i advances.
uint32_t UrlNextCodePoint(const unsigned char* text, size_t size, size_t& i) {
    const size_t len = UrlUtf8SequenceLength(text + i, size - i);
    // Covers ASCII and malformed input alike: the single byte becomes the code point and i moves
    // by one, so a caller's loop still advances. The caller must ensure i < size.
    if (len <= 1) {
        return text[i++];
    }
    uint32_t cp = text[i] & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k)
        cp = cp << 6 | (text[i + k] & 0x3F);
    i += len;
    return cp;
}

// The sets differ beyond letters, digits and "_": "-" is copied in a name but becomes %2D in a
// value, while "@" is copied in a value but becomes %40 in a name.
bool UrlIsAllowed(uint32_t c, bool forName) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
        return true;
    if (forName)
        return c == '-' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    return c == '@';
}

// byte must be at most 255, as its high part indexes the 16 digits: 0xE9 gives 14 and 9, hence
// "%E9".
void UrlAppendPercent(unsigned byte, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
}

} // namespace

// Bytes C3 A9 are kept as they are, while a lone E9 is rewritten as C3 A9, the UTF-8 form of
// U+00E9. The output is therefore well-formed whatever the escapes held.
void URLVariablesDecoder::AppendEscapedBytes(const unsigned char* b, size_t n, std::string& out) {
    size_t i = 0;
    while (i < n) {
        const size_t len = UrlUtf8SequenceLength(b + i, n - i);
        if (len > 0) {
            out.append(reinterpret_cast<const char*>(b + i), len);
            i += len;
        } else {
            UrlAppendUtf8(b[i], out);
            ++i;
        }
    }
}

bool URLVariablesDecoder::ReadEscape(const char* text, size_t size, size_t i, unsigned& byte) {
    // Both digits must lie inside the text: "%4" has size 2, so at i = 0 the test 2 >= 2 rejects
    // it. byte is written only on success.
    if (i + 2 >= size)
        return false;
    const int hi = VariablesHexValue(text[i + 1]);
    const int lo = VariablesHexValue(text[i + 2]);
    if (hi < 0 || lo < 0)
        return false;
    byte = unsigned(hi << 4 | lo);
    return true;
}

void EscapeURLVariable(const char* utf8, size_t size, bool forName, std::string& out) {
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (i < size) {
        const size_t start = i;
        const uint32_t c = UrlNextCodePoint(text, size, i);
        if (c < 0x80 && UrlIsAllowed(c, forName)) {
            out.push_back(char(c));
        } else if (c < 0x100) {
            // Uses the code point, not the source bytes: C3 A9 becomes the single escape "%E9".
            // The branch below escapes the source bytes from start to i instead, so E2 82 AC
            // becomes "%E2%82%AC".
            UrlAppendPercent(c, out);
        } else {
            for (size_t k = start; k < i; ++k)
                UrlAppendPercent(text[k], out);
        }
    }
}

void URLVariables::Decode(const RIr::ASString& source) {
    VM& vm = GetVM();
    StringManager& strings = vm.GetStringManager();
    DecodeURLVariables(source.ToCStr(), source.GetSize(),
                       [&](const std::string& name, const std::string& value) {
                           AS3Value key;
                           // strlen ends the property name at its first zero byte, while the value
                           // keeps its full length.
                           key.SetString(strings.CreateFromChars(name.c_str(), strlen(name.c_str())));
                           AS3Value text;
                           text.SetString(strings.CreateFromChars(value.data(), value.size()));
                           Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(), key);
                           // The property counts as set only if the call succeeds and leaves no
                           // exception. Otherwise the exception is cleared, so script sees no
                           // error, and false stops the remaining pairs; those already set stay.
                           if (SetProperty(mn, text) && !vm.IsExceptionPending())
                               return true;
                           vm.ClearException();
                           return false;
                       });
}

RIr::ASString URLVariables::Encode() {
    VM& vm = GetVM();
    std::string out;
    // Index 0 both starts the walk and marks its end.
    for (uint32_t index = GetNextPropertyIndex(0); index != 0; index = GetNextPropertyIndex(index)) {
        AS3Value name, value;
        GetNextPropertyName(name, index);
        GetNextPropertyValue(value, index);
        RIr::ASString nameText = vm.GetStringManager().GetEmptyString();
        // A name that cannot become text drops the whole pair, and this runs before anything is
        // appended so no stray "&" or "=" is left.
        if (!name.ToString(nameText)) {
            vm.ClearException();
            continue;
        }
        // Every written pair contains at least "=", so an empty out reliably means that this is
        // the first pair.
        if (!out.empty())
            out.push_back('&');
        EscapeURLVariable(nameText.ToCStr(), nameText.GetSize(), true, out);
        out.push_back('=');
        RIr::ASString valueText = vm.GetStringManager().GetEmptyString();
        // A failed value conversion still leaves "name=" in the output; only its exception is
        // discarded.
        if (value.ToString(valueText))
            EscapeURLVariable(valueText.ToCStr(), valueText.GetSize(), false, out);
        else
            vm.ClearException();
    }
    return vm.GetStringManager().CreateFromChars(out.data(), out.size());
}

URLVariables* URLVariables::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    // Script subclasses are built on the same C++ type, so their instances pass this cast too.
    // Other objects give null.
    return dynamic_cast<URLVariables*>(static_cast<AS3Object*>(value.AsObject()));
}

namespace {

class URLVariablesTraits : public InstanceTraits {
public:
    URLVariablesTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The value takes over the new object's initial reference instead of adding a second one.
        out.SetObjectNoAddRef(::new (block) URLVariables(this));
        return true;
    }
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<URLVariables>(layout, out);
    }
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        URLVariables* v = URLVariables::FromValue(AS3Value(object));
        // Without an argument the object simply starts with no pairs.
        if (!v || argc == 0)
            return;
        RIr::ASString source = GetVM().GetStringManager().GetEmptyString();
        if (argv[0].ToString(source))
            v->Decode(source);
    }
};

URLVariables* VariablesReceiver(VM& vm, const AS3Value& self) {
    URLVariables* v = URLVariables::FromValue(self);
    if (!v)
        vm.ThrowError(ErrorClass::kTypeError, 1034);
    return v;
}

// Reads argv[0] without looking at the count, relying on the 1, 1 limits in the method table. With
// a wrong receiver the TypeError is already raised and nothing is decoded.
void VariablesThunkDecode(VM& vm, const AS3Value& self, AS3Value&, uint32_t, AS3Value* argv) {
    URLVariables* v = VariablesReceiver(vm, self);
    RIr::ASString source = vm.GetStringManager().GetEmptyString();
    if (v && argv[0].ToString(source))
        v->Decode(source);
}

void VariablesThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (URLVariables* v = VariablesReceiver(vm, self))
        result.SetString(v->Encode());
}

const NativeMethodDesc kURLVariablesMethods[] = {
    {VariablesThunkDecode, nullptr, "decode", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {VariablesThunkToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0),
     nullptr},
};

// The dynamic flag is what lets decoded names become properties of the instance. The method count
// is computed from the table, so added rows are counted.
const NativeTypeDesc kURLVariablesType = {
    NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
    uint16_t(sizeof(URLVariables)),
    0,
    0,
    uint16_t(sizeof kURLVariablesMethods / sizeof kURLVariablesMethods[0]),
    0,
    0,
    "URLVariables",
    "flash.net",
    &kObjectClassType,
    kToplevelNoInterfaces};

ClassTraits* MakeURLVariablesClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, URLVariablesTraits>(vm, desc);
}

} // namespace

const NativeClassDesc kURLVariablesClassDesc = {
    &kURLVariablesType, MakeURLVariablesClass, nullptr, nullptr, kURLVariablesMethods, nullptr};

} // namespace AS3
} // namespace Rediduduv
