// The global and package functions: number parsing and tests, the URI and escape codings,
// trace, the timers, getTimer, the qualified class names, definitions by name, class aliases,
// URL navigation and fscommand; and the loading of the top-level
// classes that are not built-in.
#include <algorithm>
#include <cmath>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/utils/FunctionInterval.h"
#include "as3/classes/xml/E4XSupport.h"
#include "as3/classes/xml/XMLNameChars.h"
#include "as3/vm/machine/RunningDomain.h"
#include "as3/vm/machine/ScriptHostServices.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/GlobalObject.h"
#include "kernel/log/Log.h"
#include "kernel/string/StringBuilder.h"
#include "rir/load/http/UriCodec.h"
#include "rir/movie/MovieImpl.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The argument's text: a missing one is "undefined"; undefined and null, passed as a String,
// are the null string, whose text is "null".
bool CodingText(VM& vm, uint32_t argc, AS3Value* argv, RIr::ASString& out) {
    // The count test separates a call without arguments from a call with undefined: escape() codes
    // the text "undefined", escape(undefined) the text "null". A false answer means the conversion
    // failed, and the callers then return without touching their result.
    if (argc > 0 && argv[0].IsNullOrUndefined()) {
        out = vm.GetStringManager().GetBuiltin(kBuiltinNull);
        return true;
    }
    return NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), out);
}

// unescape: every well-formed escape decoded, a '%' that starts none kept as text with what
// follows it; paired surrogate escapes join into one character.
void UnescapeKeepingMalformed(VM& vm, const char* bytes, size_t length, AS3Value& result) {
    // Text from run up to p is not yet written: it holds plain text and well-formed escapes,
    // decoded together when a malformed '%' or the end is reached. "%41%zz" shows both exits: at
    // the second '%' the run "%41" is written as "A", then the '%' itself, and the last call
    // writes "zz", giving "A%zz".
    StringBuilder out;
    const char* end = bytes + length;
    const char* run = bytes;
    for (const char* p = bytes; p < end; ++p) {
        if (*p != '%')
            continue;
        // The length test comes first so that a '%' as the last character does not read past the
        // end. "%u" asks for four digits, a plain '%' for two.
        const char* digits = p + (end - p >= 2 && p[1] == 'u' ? 2 : 1);
        const int count = digits == p + 2 ? 4 : 2;
        // On success digits has moved past the last digit. Stepping back by one lets the loop's
        // ++p land on the character after the escape, so a '%' right behind it is still seen.
        if (RIr::ParseHexDigits(digits, end, count) >= 0) {
            p = digits - 1;
            continue;
        }
        RIr::UnescapeString(run, size_t(p - run), out, false);
        out.AppendBuffer(p, 1);
        run = p + 1;
    }
    RIr::UnescapeString(run, size_t(end - run), out, false);
    // The pass through UTF-16 is where two surrogate escapes become one character: %uD83D%uDE00
    // gives U+1F600.
    result.SetString(NativeArgs::MakeString(vm, StringText::FromUtf8(out.GetData(), out.GetSize())));
}

// Serves the four URI functions: decode picks the direction, component is handed to the codec as
// it is. Malformed input gives no partial text, since the output is dropped and a URIError is
// thrown.
template <bool decode, bool component>
void GlobalThunkUri(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!CodingText(vm, argc, argv, text))
        return;
    StringBuilder out;
    bool ok = decode ? RIr::DecodeURI(text.ToCStr(), text.GetSize(), out, component)
                     : RIr::EncodeURI(text.ToCStr(), text.GetSize(), out, component);
    if (!ok) {
        // Indexed by the two template flags, decode first: decode true with component false names
        // "decodeURI" in the error text. The order of the names has to follow the flags.
        static const char* const kNames[2][2] = {{"encodeURI", "encodeURIComponent"},
                                                 {"decodeURI", "decodeURIComponent"}};
        vm.ThrowError(ErrorClass::kURIError, 1052, {kNames[decode][component]});
        return;
    }
    // A decoded character above U+FFFF arrives as its two surrogates: joined again here.
    if (decode)
        result.SetString(NativeArgs::MakeString(vm, StringText::FromUtf8(out.GetData(), out.GetSize())));
    else
        result.SetString(vm.GetStringManager().CreateResult(out.GetData(), out.GetSize()));
}

template <bool unescape>
void GlobalThunkEscape(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!CodingText(vm, argc, argv, text))
        return;
    // unescape sets the result itself, because it has to split the text around malformed escapes;
    // escape has no such case and codes the text in one call.
    if (unescape) {
        UnescapeKeepingMalformed(vm, text.ToCStr(), text.GetSize(), result);
        return;
    }
    StringBuilder out;
    RIr::EscapeString(text.ToCStr(), text.GetSize(), out, false);
    result.SetString(vm.GetStringManager().CreateResult(out.GetData(), out.GetSize()));
}

// %XX escapes become bytes; a '%' without two hexadecimal digits after it stays as text, so a
// bad escape never eats the characters that follow it.
void UnescapeBytes(const char* bytes, size_t length, StringBuilder& out) {
    const char* end = bytes + length;
    // The loop header has no step because the two ways out differ: a decoded escape skips three
    // characters, anything else is copied one byte at a time. "%4G%41" becomes "%4GA".
    for (const char* p = bytes; p < end;) {
        if (*p == '%') {
            const char* digits = p + 1;
            const int32_t value = RIr::ParseHexDigits(digits, end, 2);
            // Zero is a good value here: "%00" yields a NUL byte, and a negative number alone
            // marks missing or bad digits.
            if (value >= 0) {
                const char byte = char(value);
                out.AppendBuffer(&byte, 1);
                p = digits;
                continue;
            }
        }
        out.AppendBuffer(p++, 1);
    }
}

// escapeMultiByte and unescapeMultiByte: with System.useCodePage set, the bytes of the UTF-8
// text are escaped (letters and digits kept) and %XX escapes decode to bytes.
template <bool unescape>
void GlobalThunkMultiByte(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The setting is read at each call, so a script can change it between two calls. When it is
    // off, both functions behave exactly as escape and unescape.
    if (!ReadUseCodePage(vm)) {
        GlobalThunkEscape<unescape>(vm, self, result, argc, argv);
        return;
    }
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!CodingText(vm, argc, argv, text))
        return;
    if (unescape) {
        StringBuilder out;
        UnescapeBytes(text.ToCStr(), text.GetSize(), out);
        // The bytes enter the string as decoded, with no pass through UTF-16, so the three escapes
        // %E2%82%AC together form one euro sign.
        result.SetString(vm.GetStringManager().CreateResult(out.GetData(), out.GetSize()));
    } else {
        String out;
        RIr::EscapeWithTable(text.ToCStr(), text.GetSize(), out);
        result.SetString(vm.GetStringManager().CreateResult(out.ToCStr(), out.GetSize()));
    }
}

template <bool finite>
void GlobalThunkNumberTest(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // A missing argument counts as NaN, which makes isNaN() true and isFinite() false. A failed
    // conversion leaves the result unset.
    double x = NAN;
    if (argc > 0 && !argv[0].ToNumber(x))
        return;
    result.SetBool(finite ? std::isfinite(x) : std::isnan(x));
}

void GlobalThunkParseInt(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // parseInt() is answered before any text is made. A given argument is converted with ToText,
    // not CodingText.
    if (argc == 0) {
        result.SetNumber(NAN);
        return;
    }
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    // Zero tells the parser that no radix was given; an argument that is undefined leaves it so.
    int32_t radix = 0;
    // The text is converted before the radix, so script code run by the two conversions runs in
    // argument order, and a failure in the first keeps the second from running.
    if (!NativeArgs::ToText(vm, argv[0], text) ||
        (argc > 1 && !argv[1].IsUndefined() && !argv[1].ToInt32(radix)))
        return;
    // Empty text is answered here and does not reach the parser.
    result.SetNumber(text.IsEmpty() ? NAN
                                    : RIr::ParseIntRadix(text.ToCStr(), text.GetSize(), radix, nullptr));
}

void GlobalThunkParseFloat(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!CodingText(vm, argc, argv, text))
        return;
    // The number at the start of the text counts and the rest is ignored, as in "3.5px", which
    // gives 3.5. The texts "undefined" and "null" from CodingText start with no number and give
    // NaN.
    result.SetNumber(RIr::ParseFloatPrefix(text.ToCStr(), text.GetSize(), nullptr));
}

// Pieces of at most this many bytes reach the output.
constexpr size_t kTracePiece = 1999;

void GlobalThunkTrace(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // The whole line is gathered before anything is written, so an argument whose conversion
    // throws leaves no half line in the output. Without arguments the line is just the newline.
    std::string line;
    for (uint32_t i = 0; i < argc; ++i) {
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, argv[i], text))
            return;
        if (i > 0)
            line.push_back(' ');
        line.append(text.ToCStr(), text.GetSize());
    }
    // The output is line text: a NUL would end it early, so NUL characters are dropped; a lone
    // surrogate (kept in the pool as its own three bytes) is no text either and reads as U+FFFD.
    line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    // In UTF-8 a surrogate is 0xED followed by a byte from 0xA0 up: U+D83D is ED A0 BD. The bound
    // i + 2 ensures that three bytes are there to replace, and as the replacement is also three
    // bytes long, the positions after it stay valid.
    for (size_t i = 0; i + 2 < line.size(); ++i) {
        if (static_cast<unsigned char>(line[i]) == 0xED && static_cast<unsigned char>(line[i + 1]) >= 0xA0)
            line.replace(i, 3, "\xEF\xBF\xBD");
    }
    line.push_back('\n');
    // The newline is part of the count: a line of 4500 bytes with it goes out as 1999, 1999 and
    // 502.
    for (size_t at = 0; at < line.size(); at += kTracePiece)
        vm.WriteOutput(0, line.data() + at, std::min(kTracePiece, line.size() - at));
}

// One thunk makes both kinds of timer; the flag goes to the timer and picks the name in the
// argument error. The checks run in the order count, delay, movie, so a bad call throws even when
// there is no movie.
template <bool oneShot>
void GlobalThunkSetTimer(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (argc < 2) {
        vm.ThrowError(ErrorClass::kArgumentError, 1063,
                      {oneShot ? "flash.utils::setTimeout()" : "flash.utils::setInterval()",
                       ErrorArg::Number(2), ErrorArg::Number(argc)});
        return;
    }
    // The delay is converted to an unsigned number, so -1 wraps to 4294967295.
    uint32_t delay = 0;
    if (!argv[1].ToUInt32(delay))
        return;
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    // Without a movie there is no clock to run on. The script gets the id 0 and no exception; the
    // reason goes to the log.
    if (!movie) {
        Log::LogError(GetDefaultLog(), "Script timer not made: the machine plays no movie.");
        result.SetUInt(0);
        return;
    }
    // Arguments after the delay are handed to the timer for its callback: setTimeout(f, 100, a, b)
    // passes two. The count test above keeps argc - 2 from wrapping. The Ptr takes over the
    // reference made by new and drops it when the function returns.
    Ptr<FunctionInterval> timer = AdoptRef(
        new FunctionInterval(vm, argv[0], delay, oneShot, argv + 2, argc - 2, movie->GetMovieClock()));
    result.SetUInt(uint32_t(movie->AddIntervalTimer(timer.Get())));
}

void GlobalThunkClearTimer(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    // clearInterval and clearTimeout share this thunk, so either can end a timer made by the
    // other's partner. The cast back to int32_t reverses the one made when the id was given out.
    uint32_t id = 0;
    if (!NativeArgs::Get(argc, argv, 0).ToUInt32(id))
        return;
    if (RIr::MovieImpl* movie = vm.GetScriptMovie())
        movie->ClearIntervalTimer(int32_t(id));
}

void GlobalThunkGetTimer(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    RIr::MovieImpl* movie = vm.GetScriptMovie();
    // The time is cut to 32 bits and read as signed: after 2147483647 ms, about 24.8 days, the
    // next value is -2147483648. Without a movie it is 0.
    result.SetInt(movie ? int32_t(uint32_t(movie->GetTimerMs())) : 0);
}

// The traits a value's class name comes from: a class object names its class.
Traits* ClassTraitsOfValue(VM& vm, const AS3Value& value) {
    // A class object is replaced by the traits of its instances, so getQualifiedClassName gives
    // the same text for a class and for an object of it. Class traits without instance traits, and
    // null, are returned as they are.
    Traits* t = vm.GetValueNameTraits(value);
    if (t && t->IsClassTraits() && static_cast<ClassTraits*>(t)->GetInstanceTraits())
        return static_cast<ClassTraits*>(t)->GetInstanceTraits();
    return t;
}

template <bool super>
void GlobalThunkQualifiedName(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    const AS3Value& v = NativeArgs::Get(argc, argv, 0);
    // Null has no traits to name, so it is settled first: the class name reads "null" as text, the
    // superclass name is a real null. Undefined passes on to the traits lookup.
    if (v.IsNull()) {
        if (super)
            result.SetNull();
        else
            result.SetString(vm.GetStringManager().GetBuiltin(kBuiltinNull));
        return;
    }
    Traits* t = ClassTraitsOfValue(vm, v);
    // The step to the parent comes after a class object was replaced by its instance traits, so
    // the answer is the superclass of the class, not of the class object. A type without a parent,
    // such as Object, gives null.
    if (t && super)
        t = t->GetParent();
    if (!t) {
        result.SetNull();
        return;
    }
    result.SetString(t->GetQualifiedName(false));
}

void GlobalThunkIsXMLName(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // Set first, so that the early returns below answer false.
    result.SetBool(false);
    // Undefined and null name nothing (their texts would pass).
    if (argc == 0 || argv[0].IsNullOrUndefined())
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, argv[0], text))
        return;
    // NCName is the XML name without a colon, so "a:b" is refused.
    result.SetBool(XMLNameChars::IsNCName(NativeArgs::ToUtf16(text)));
}

// Whether a script's global object belongs to domain or one of its ancestors: a movie loaded
// into a domain of its own keeps its definitions from the loading movie's code.
bool IsGlobalVisibleFrom(const AS3Value& global, const VMAppDomain* domain) {
    auto* object = global.IsObject() ? static_cast<AS3Object*>(global.AsObject()) : nullptr;
    auto* file = object ? static_cast<VMAbcFile*>(object->GetTraits()->GetAbcFile()) : nullptr;
    // A global object whose traits have no script file, or whose file has no domain, cannot be
    // placed in the chain and counts as visible from everywhere.
    if (!file || !file->GetAppDomain())
        return true;
    // The walk goes upward only. With a child domain under the main one, code in the child finds
    // the main domain's globals, while code in the main domain gets false for the child's.
    for (const VMAppDomain* d = domain; d; d = d->GetParent())
        if (d == file->GetAppDomain())
            return true;
    return false;
}

// getDefinitionByName: a class of the current domain, else a definition of a global object.
void GlobalThunkGetDefinitionByName(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc,
                                    AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), text))
        return;
    if (Class* cls = vm.FindClassByName(text.ToCStr(), text.GetSize(), RunningCodeDomain(vm))) {
        result.SetObject(cls);
        return;
    }
    // A lookup that ended with an error must not go on to the global objects, where the pending
    // exception could be replaced by another.
    if (vm.IsExceptionPending())
        return;
    Multiname mn = Multiname::FromQualifiedName(vm, text);
    PropRef ref;
    vm.FindPropertyInGlobals(mn, nullptr, ref);
    // The order matters: the value is read last, after the owner's domain is known to be visible.
    // A definition in a domain that is not visible ends in the same ReferenceError as a name that
    // does not exist.
    if (!vm.IsExceptionPending() && ref.IsFound() && IsGlobalVisibleFrom(ref.holder, RunningCodeDomain(vm)) &&
        ref.GetValue(vm, result, false))
        return;
    // An error from the lookup or from reading the value is kept; 1065 is thrown when nothing else
    // is pending.
    if (!vm.IsExceptionPending())
        vm.ThrowError(ErrorClass::kReferenceError, 1065, {text});
}

void GlobalThunkRegisterClassAlias(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString alias = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), alias))
        return;
    const AS3Value& cls = NativeArgs::Get(argc, argv, 1);
    // Covers undefined and a null object reference; both return before the class check, which
    // would throw a TypeError for them. An alias already registered is left as it is.
    if (cls.IsUndefined() || (cls.IsObject() && !cls.AsObject()))
        return; // a null class registers nothing
    // The kind is tested before AsObject, so a number or a string takes the TypeError without
    // being read as an object.
    if (!cls.IsObject() || !vm.IsClassObject(cls.AsObject())) {
        vm.ThrowError(ErrorClass::kTypeError, 1034, {vm.ErrorValueText(cls), "Class"});
        return;
    }
    if (!vm.RegisterClassAlias(alias, cls.AsObject()))
        Log::LogError(GetDefaultLog(), "registerClassAlias: out of memory for the alias '%s'",
                      alias.ToCStr());
}

void GlobalThunkGetClassByAlias(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString alias = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), alias))
        return;
    if (GCObject* cls = vm.FindClassByAlias(alias)) {
        result.SetObject(cls);
        return;
    }
    vm.ThrowError(ErrorClass::kReferenceError, 1014, {alias});
}

// navigateToURL(request, window): the request's url; the window is not used.
void GlobalThunkNavigateToURL(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    const AS3Value& request = NativeArgs::Get(argc, argv, 0);
    // Any non-null object passes, not just a URLRequest: what counts is the public property "url",
    // read by name below. Null and primitive values give the TypeError.
    if (!request.IsObject() || !request.AsObject()) {
        vm.ThrowError(ErrorClass::kTypeError, 2007, {"request"});
        return;
    }
    AS3Value url;
    auto* object = static_cast<AS3Object*>(request.AsObject());
    // Reading the property can run a script getter, so a failure returns at once with its
    // exception pending.
    if (!object->GetProperty(Multiname::FromPackageAndName(vm, "", "url"), url))
        return;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, url, text))
        return;
    // A missing host service and a refused navigation end alike, in the log; the script sees no
    // exception.
    ScriptHostServices* services = vm.GetHostServices();
    if (!services || !services->NavigateToURL(text.ToCStr()))
        Log::LogError(GetDefaultLog(), "navigateToURL failed! UrlNavigator state is not installed.");
}

void GlobalThunkFSCommand(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    RIr::ASString command = vm.GetStringManager().GetEmptyString();
    RIr::ASString arguments = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), command))
        return;
    // A left-out second argument sends empty text, whereas a left-out command goes through the
    // text conversion as undefined. Arguments after the second are ignored.
    if (argc > 1 && !NativeArgs::ToText(vm, argv[1], arguments))
        return;
    if (ScriptHostServices* services = vm.GetHostServices())
        services->FSCommand(command.ToCStr(), arguments.ToCStr());
}

// describeType(value): the XML of the value's type (further arguments are ignored).
void GlobalThunkDescribeType(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // A failure without a pending exception is reported as out of memory; an exception already
    // raised is left in place.
    if (!E4XSupport(vm).DescribeType(NativeArgs::Get(argc, argv, 0), result) && !vm.IsExceptionPending())
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
}

// The rows carry no signature and no default values, so each thunk converts its own arguments and
// handles those left out.
#define RD_FUNCTION(thunk, name, minArgs, maxArgs)                                                           \
    { thunk, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs), nullptr }
constexpr uint32_t kGlobalAnyCount = NativeMethodDesc::kAnyArgCount;

// Thunks with two template flags stand in parentheses, since the preprocessor would take the comma
// between the flags as the end of the macro argument.
const NativeMethodDesc kTopLevelFunctions[] = {
    RD_FUNCTION((GlobalThunkUri<true, false>), "decodeURI", 0, 1),
    RD_FUNCTION((GlobalThunkUri<true, true>), "decodeURIComponent", 0, 1),
    RD_FUNCTION((GlobalThunkUri<false, false>), "encodeURI", 0, 1),
    RD_FUNCTION((GlobalThunkUri<false, true>), "encodeURIComponent", 0, 1),
    RD_FUNCTION(GlobalThunkNumberTest<false>, "isNaN", 0, 1),
    RD_FUNCTION(GlobalThunkNumberTest<true>, "isFinite", 0, 1),
    RD_FUNCTION(GlobalThunkParseInt, "parseInt", 0, 2),
    RD_FUNCTION(GlobalThunkParseFloat, "parseFloat", 0, 1),
    RD_FUNCTION(GlobalThunkEscape<false>, "escape", 0, 1),
    RD_FUNCTION(GlobalThunkEscape<true>, "unescape", 0, 1),
    RD_FUNCTION(GlobalThunkIsXMLName, "isXMLName", 0, 1),
    RD_FUNCTION(GlobalThunkTrace, "trace", 0, kGlobalAnyCount),
    RD_FUNCTION(GlobalThunkTrace, "print", 0, kGlobalAnyCount),
};
const NativeMethodDesc kFlashNetFunctions[] = {
    RD_FUNCTION(GlobalThunkNavigateToURL, "navigateToURL", 1, 2),
    RD_FUNCTION(GlobalThunkGetClassByAlias, "getClassByAlias", 1, 1),
    RD_FUNCTION(GlobalThunkRegisterClassAlias, "registerClassAlias", 2, 2),
};
// Any number of arguments is accepted, though the thunk reads just the first two.
const NativeMethodDesc kFlashSystemFunctions[] = {
    RD_FUNCTION(GlobalThunkFSCommand, "fscommand", 0, kGlobalAnyCount),
};
const NativeMethodDesc kFlashUtilsFunctions[] = {
    RD_FUNCTION(GlobalThunkClearTimer, "clearInterval", 1, 1),
    RD_FUNCTION(GlobalThunkClearTimer, "clearTimeout", 1, 1),
    RD_FUNCTION(GlobalThunkDescribeType, "describeType", 1, 1),
    RD_FUNCTION(GlobalThunkMultiByte<false>, "escapeMultiByte", 1, 1),
    RD_FUNCTION(GlobalThunkGetDefinitionByName, "getDefinitionByName", 1, 1),
    RD_FUNCTION(GlobalThunkQualifiedName<false>, "getQualifiedClassName", 1, 1),
    RD_FUNCTION(GlobalThunkQualifiedName<true>, "getQualifiedSuperclassName", 1, 1),
    RD_FUNCTION(GlobalThunkGetTimer, "getTimer", 0, 0),
    RD_FUNCTION(GlobalThunkSetTimer<false>, "setInterval", 2, kGlobalAnyCount),
    RD_FUNCTION(GlobalThunkSetTimer<true>, "setTimeout", 2, kGlobalAnyCount),
    RD_FUNCTION(GlobalThunkMultiByte<true>, "unescapeMultiByte", 1, 1),
};
// describeType takes extra arguments here but exactly one in flash.utils; the thunk is the same
// and looks at the first.
const NativeMethodDesc kAvmplusFunctions[] = {
    RD_FUNCTION(GlobalThunkDescribeType, "describeType", 1, kGlobalAnyCount),
    RD_FUNCTION(GlobalThunkQualifiedName<false>, "getQualifiedClassName", 1, 1),
    RD_FUNCTION(GlobalThunkQualifiedName<true>, "getQualifiedSuperclassName", 1, 1),
};
#undef RD_FUNCTION

// Makes a record that stands for a package: its class name is empty and it has no factory,
// constants or methods. The type record comes first because the class record takes its address.
#define RD_PACKAGE(var, package)                                                                             \
    const NativeTypeDesc var##Type = {NativeTypeDesc::kFlagPresent, 64, 0, 0, 0, 0, 0, "", package, nullptr, \
                                      kToplevelNoInterfaces};                                                \
    const NativeClassDesc var = {&var##Type, nullptr, nullptr, nullptr, nullptr, nullptr}
RD_PACKAGE(kTopLevelPackage, "");
RD_PACKAGE(kFlashNetPackage, "flash.net");
RD_PACKAGE(kFlashSystemPackage, "flash.system");
RD_PACKAGE(kFlashUtilsPackage, "flash.utils");
RD_PACKAGE(kAvmplusPackage, "avmplus");
#undef RD_PACKAGE

} // namespace

// A new function needs just a row in its package's table, since the counts come from sizeof; a new
// package needs a row here as well.
const GlobalFunctionTable kGlobalFunctionTables[] = {
    {&kTopLevelPackage, kTopLevelFunctions, sizeof kTopLevelFunctions / sizeof kTopLevelFunctions[0]},
    {&kFlashNetPackage, kFlashNetFunctions, sizeof kFlashNetFunctions / sizeof kFlashNetFunctions[0]},
    {&kFlashSystemPackage, kFlashSystemFunctions,
     sizeof kFlashSystemFunctions / sizeof kFlashSystemFunctions[0]},
    {&kFlashUtilsPackage, kFlashUtilsFunctions, sizeof kFlashUtilsFunctions / sizeof kFlashUtilsFunctions[0]},
    {&kAvmplusPackage, kAvmplusFunctions, sizeof kAvmplusFunctions / sizeof kAvmplusFunctions[0]},
};
const size_t kGlobalFunctionTableCount = sizeof kGlobalFunctionTables / sizeof kGlobalFunctionTables[0];

// Stops at the first table that cannot be added and leaves the earlier ones in place. The last
// test also catches an error that was raised although every call returned true.
bool AddGlobalFunctions(VM& vm, Traits* globalTraits) {
    for (const GlobalFunctionTable& table : kGlobalFunctionTables) {
        if (!AddNativeMethods(globalTraits, table.package, table.methods, table.count))
            return false;
    }
    return !vm.IsExceptionPending();
}

// Loads Math first, then RegExp; a failure of the first leaves the second unloaded. The reference
// returned for the traits is adopted and released at the end of each round, so this function keeps
// none.
bool LoadToplevelClasses(VM& vm) {
    for (const NativeClassDesc* desc : {&kMathClassDesc, &kRegExpClassDesc}) {
        GCPtr<ClassTraits> traits;
        traits.Adopt(vm.LoadNativeClass(*desc));
        if (!traits)
            return false;
    }
    return !vm.IsExceptionPending();
}

} // namespace AS3
} // namespace Rediduduv
