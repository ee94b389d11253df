// The String class: its methods over UTF-16 positions, the regular-expression methods (match,
// replace, search, split) and fromCharCode. Every method works on ToString of its receiver.
#include <cmath>
#include <string_view>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/SortCore.h"
#include "as3/classes/toplevel/string/RegExpInstance.h"
#include "as3/classes/toplevel/string/RegExpText.h"
#include "as3/vm/object/NativeArgTypes.h"
#include "kernel/thread/QuitPoll.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Construction and call give a string, never an object.
class StringClass : public Class {
public:
    explicit StringClass(ClassTraits* traits) : Class(traits) {}

    void InitPrototype(AS3Object* prototype) override { NativeArgs::InitReceiverPrototype(*this, prototype); }

    bool Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) override {
        return Construct(result, argc, argv);
    }
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override {
        RIr::ASString s = GetVM().GetStringManager().GetEmptyString();
        if (argc > 0 && !NativeArgs::ToText(GetVM(), argv[0], s))
            return false;
        result.SetString(s);
        return true;
    }
};

// Typed String slots and arguments: undefined and null become the null string, anything else
// its text.
class StringClassTraits : public ClassTraits {
public:
    StringClassTraits(VM& vm, const NativeClassDesc& desc) : ClassTraits(vm, desc) {}

    bool Coerce(const AS3Value& value, AS3Value& out) const override {
        StringManager& sm = GetVM().GetStringManager();
        if (value.IsNullOrUndefined()) {
            out.SetString(sm.GetNullString());
            return true;
        }
        RIr::ASString s = sm.GetEmptyString();
        if (!NativeArgs::ToText(GetVM(), value, s))
            return false;
        out.SetString(s);
        return true;
    }
};

ClassTraits* MakeStringClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<StringClass, InstanceTraits, StringClassTraits>(vm, desc);
}

bool SelfText(VM& vm, const AS3Value& self, RIr::ASString& out) {
    return NativeArgs::ToText(vm, self, out);
}

bool SelfUnits(VM& vm, const AS3Value& self, Utf16Text& out) {
    return NativeArgs::ToUtf16(vm, self, out);
}

// A numeric argument; fallback when missing or undefined.
bool StringNumberArg(uint32_t argc, AS3Value* argv, uint32_t i, double fallback, double& out) {
    out = fallback;
    return !NativeArgs::IsGiven(argc, argv, i) || argv[i].ToNumber(out);
}

// The pool caches a string's character count: when it equals the byte size the text is ASCII
// and units are bytes, which spares the hot per-character methods a conversion.
bool IsAscii(const RIr::ASString& s) {
    return s.GetLength() == s.GetSize();
}

void StringThunkLength(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (SelfText(vm, self, s))
        result.SetInt(int32_t(IsAscii(s) ? s.GetSize() : StringText::CountUnits(s.ToCStr(), s.GetSize())));
}

template <bool code>
void StringThunkCharAt(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (code && argc > 0 && argv[0].GetKind() == AS3Value::kNumber && self.IsString()) {
        // A code of a text whose characters are known to be bytes, read in place.
        const RIr::ASStringEntry* e = self.AsStringNode();
        if ((e->IsAscii() || e->charCount == int32_t(e->size)) && e != e->pool->GetNullEntry()) {
            const double pos = StringText::ToInteger(argv[0].AsNumber());
            result.SetNumber(pos >= 0 && pos < double(e->size) ? double(uint8_t(e->chars[size_t(pos)])) : NAN);
            return;
        }
    }
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    double pos = 0;
    if (!SelfText(vm, self, text) || !StringNumberArg(argc, argv, 0, 0, pos))
        return;
    pos = StringText::ToInteger(pos);
    char16_t unit = 0;
    bool inside = false;
    if (IsAscii(text)) {
        inside = pos >= 0 && pos < double(text.GetSize());
        unit = inside ? char16_t(text.ToCStr()[size_t(pos)]) : 0;
    } else {
        // No text has more units than bytes.
        inside = pos >= 0 && pos < double(text.GetSize()) &&
                 StringText::UnitAt(std::string_view(text.ToCStr(), text.GetSize()), size_t(pos), unit);
    }
    if (code)
        result.SetNumber(inside ? double(unit) : NAN);
    else
        result.SetString(inside ? NativeArgs::MakeString(vm, Utf16Text(1, unit))
                                : vm.GetStringManager().GetEmptyString());
}

void StringThunkConcat(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    if (!SelfText(vm, self, s))
        return;
    std::string text(s.ToCStr(), s.GetSize());
    for (uint32_t i = 0; i < argc; ++i) {
        RIr::ASString part = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, argv[i], part))
            return;
        text.append(part.ToCStr(), part.GetSize());
    }
    NativeArgs::SetString(vm, result, text);
}

void StringThunkFromCharCode(VM& vm, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Utf16Text units;
    for (uint32_t i = 0; i < argc; ++i) {
        uint32_t u = 0;
        if (!argv[i].ToUInt32(u))
            return;
        units.push_back(char16_t(u & 0xFFFF));
    }
    result.SetString(NativeArgs::MakeString(vm, units));
}

// indexOf and lastIndexOf: -1 without an argument. The start is the integer of its Number
// (indexOf: 0 when missing; lastIndexOf: the end when missing or NaN), clamped to the text, and
// the empty needle is found there; a negative finite lastIndexOf start finds nothing else, as the
// reference player answers.
template <bool last>
void StringThunkIndexOf(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString(), needle = text;
    result.SetInt(-1);
    if (!SelfText(vm, self, text) || argc == 0 || !NativeArgs::ToText(vm, argv[0], needle))
        return;
    double start = last ? NAN : 0;
    if (NativeArgs::IsGiven(argc, argv, 1) && !argv[1].ToNumber(start))
        return;
    if (needle.IsEmpty()) {
        const size_t n =
            IsAscii(text) ? text.GetSize() : StringText::CountUnits(text.ToCStr(), text.GetSize());
        result.SetInt(int32_t(last && std::isnan(start) ? n : StringText::ClampPosition(start, n)));
        return;
    }
    if (last && std::trunc(start) < 0 && start != -INFINITY)
        return;
    // ASCII texts are searched where they are: a UTF-16 copy of a long text costs twice its size.
    int32_t found;
    const std::string_view s8(text.ToCStr(), text.GetSize()), v8(needle.ToCStr(), needle.GetSize());
    if (IsAscii(text) && IsAscii(needle)) {
        result.SetInt(StringText::KnownAsciiIndexOf(s8, v8, start, last));
        return;
    }
    if (StringText::AsciiIndexOf(s8, v8, start, last, found) ||
        StringText::Utf8IndexOf(s8, v8, start, last, found)) {
        result.SetInt(found);
        return;
    }
    if (!vm.CheckScriptRequest(2 * (uint64_t(text.GetSize()) + needle.GetSize())))
        return;
    const Utf16Text s = NativeArgs::ToUtf16(text), v = NativeArgs::ToUtf16(needle);
    result.SetInt(last ? StringText::LastIndexOf(s, v, start) : StringText::IndexOf(s, v, start));
}

void StringThunkLocaleCompare(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Utf16Text s, t;
    if (argc == 0) {
        // Nothing to compare with: 1 for the empty text, 0 for any other.
        RIr::ASString text = vm.GetStringManager().GetEmptyString();
        if (SelfText(vm, self, text))
            result.SetInt(text.IsEmpty() ? 1 : 0);
        return;
    }
    if (SelfUnits(vm, self, s) && NativeArgs::ToUtf16(vm, argv[0], t))
        result.SetInt(StringText::LocaleCompare(s, t));
}

enum class Range { kSlice, kSubstr, kSubstring };
template <Range range> void StringRangeOf(size_t length, double a, double b, size_t& from, size_t& to) {
    if (range == Range::kSlice)
        StringText::SliceRange(length, a, b, from, to);
    else if (range == Range::kSubstr)
        StringText::SubstrRange(length, a, b, from, to);
    else
        StringText::SubstringRange(length, a, b, from, to);
}

template <Range range>
void StringThunkRange(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    double a = 0, b = INFINITY;
    if (!SelfText(vm, self, text) || !StringNumberArg(argc, argv, 0, 0, a) ||
        !StringNumberArg(argc, argv, 1, INFINITY, b))
        return;
    size_t from = 0, to = 0;
    if (IsAscii(text)) {
        // Bytes are units: the piece is cut where it stands, no UTF-16 copy of the whole text.
        StringRangeOf<range>(text.GetSize(), a, b, from, to);
        if (from == 0 && to == text.GetSize())
            result.SetString(text);
        else
            result.SetString(vm.GetStringManager().CreateResult(text.ToCStr() + from, to - from));
        return;
    }
    const Utf16Text s = NativeArgs::ToUtf16(text);
    StringRangeOf<range>(s.size(), a, b, from, to);
    result.SetString(NativeArgs::MakeString(vm, s.substr(from, to - from)));
}

template <bool upper>
void StringThunkCase(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    Utf16Text s;
    if (!SelfUnits(vm, self, s))
        return;
    if (upper)
        StringText::ToUpperCase(s);
    else
        StringText::ToLowerCase(s);
    result.SetString(NativeArgs::MakeString(vm, s));
}

void StringThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (self.IsString())
        result = self;
    else if (NativeArgs::IsPrototypeOf(vm, VM::kClassString, self))
        result.SetString(vm.GetStringManager().GetEmptyString());
    else
        vm.ThrowError(ErrorClass::kTypeError, 1058, {vm.ErrorHolderText(self), "String"});
}

// The pattern as an expression: a RegExp as it is, anything else as the source of a new one made
// from its string form.
bool PatternExpression(VM& vm, const AS3Value& pattern, AS3Value& holder, RegExpInstance*& out) {
    out = RegExpInstance::FromValue(pattern);
    if (out)
        return true;
    RIr::ASString source = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, pattern, source))
        return false;
    if (!RegExpInstance::Make(vm, source, holder))
        return false;
    out = RegExpInstance::FromValue(holder);
    return out != nullptr;
}

// match: a non-global expression answers what exec answers; a global one the matched texts of
// every match from the text's start, lastIndex set to 0 first and left there. No pattern gives no
// result.
void StringThunkMatch(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    AS3Value holder;
    RegExpInstance* re = nullptr;
    const AS3Value& pattern = NativeArgs::Get(argc, argv, 0);
    if (!SelfText(vm, self, s) || pattern.IsNullOrUndefined() || !PatternExpression(vm, pattern, holder, re))
        return;
    if (!re->HasFlag(RegExpMatcher::kGlobal)) {
        re->Exec(s, result);
        return;
    }
    re->SetLastIndex(0);
    RegExpSubject subject(s.ToCStr(), s.GetSize());
    std::vector<AS3Value> matches;
    std::vector<int> captures;
    StringManager& sm = vm.GetStringManager();
    for (size_t from = 0; RegExpText::Next(*re->GetMatcher(), subject, from, captures);) {
        if (QuitPoll::IsScriptEnding())
            break;
        matches.emplace_back(sm.CreateResult(s.ToCStr() + captures[0], size_t(captures[1] - captures[0])));
    }
    if (re->RaiseIfGaveUp(vm))
        return;
    NativeArgs::MakeArray(vm, matches.data(), matches.size(), result);
}

// search: the character position of the first match from the text's start, or -1; lastIndex and
// the global flag play no part, and lastIndex stays as it is.
void StringThunkSearch(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString s = vm.GetStringManager().GetEmptyString();
    AS3Value holder;
    RegExpInstance* re = nullptr;
    const AS3Value& pattern = NativeArgs::Get(argc, argv, 0);
    result.SetInt(-1);
    if (!SelfText(vm, self, s) || pattern.IsNullOrUndefined() || !PatternExpression(vm, pattern, holder, re))
        return;
    RegExpSubject subject(s.ToCStr(), s.GetSize());
    std::vector<int> captures;
    bool found = re->GetMatcher() && re->GetMatcher()->Search(subject, 0, captures);
    if (re->RaiseIfGaveUp(vm))
        return;
    if (found)
        result.SetInt(int32_t(subject.UnitOfByte(size_t(captures[0]))));
}

// A function replacement: a function value of a callable kind or a Function object.
bool IsReplacerFunction(const AS3Value& v) {
    if (IsCallableValueKind(v))
        return true;
    if (!v.IsObject() || !v.AsObject())
        return false;
    Traits* t = static_cast<AS3Object*>(v.AsObject())->GetTraits();
    return !t->IsClassTraits() && t->GetTypeCode() == kTypeFunction;
}

// Calls a replacement function with the match, its groups (undefined when they took no part), the
// match's character position and the whole text; appends ToString of its answer.
bool AppendCalled(VM& vm, const AS3Value& fn, const RIr::ASString& s, size_t position,
                  const std::vector<int>& captures, std::string& out) {
    StringManager& sm = vm.GetStringManager();
    std::vector<AS3Value> args(captures.size() / 2 + 2);
    for (size_t g = 0; g < captures.size() / 2; ++g) {
        if (captures[g * 2] >= 0)
            args[g].SetString(
                sm.CreateResult(s.ToCStr() + captures[g * 2], size_t(captures[g * 2 + 1] - captures[g * 2])));
    }
    args[args.size() - 2].SetInt(int32_t(position));
    args[args.size() - 1].SetString(s);
    AS3Value answer;
    RIr::ASString text = sm.GetEmptyString();
    if (!vm.CallFunction(fn, AS3Value::GetUndefined(), answer, uint32_t(args.size()), args.data()) ||
        vm.IsExceptionPending() || !NativeArgs::ToText(vm, answer, text))
        return false;
    out.append(text.ToCStr(), text.GetSize());
    return true;
}

// replace: each match (the first unless the expression is global; the first occurrence of a
// text pattern) is replaced by the replacement with its "$" forms expanded, or by what a
// replacement function answers for it. A global search starts at the text's start and leaves
// lastIndex at 0, as does a search that found nothing. No pattern gives no result.
void StringThunkReplace(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    StringManager& sm = vm.GetStringManager();
    RIr::ASString s = sm.GetEmptyString();
    const AS3Value& pattern = NativeArgs::Get(argc, argv, 0);
    const AS3Value& repl = NativeArgs::Get(argc, argv, 1);
    if (!SelfText(vm, self, s) || pattern.IsNullOrUndefined())
        return;
    const bool call = IsReplacerFunction(repl);
    RIr::ASString replacement = sm.GetEmptyString();
    if (!call && !repl.IsNullOrUndefined() && !NativeArgs::ToText(vm, repl, replacement))
        return;
    const std::string_view replText(replacement.ToCStr(), replacement.GetSize());
    const std::string_view text(s.ToCStr(), s.GetSize());
    std::string out;
    std::vector<int> captures;
    if (RegExpInstance* re = RegExpInstance::FromValue(pattern)) {
        const RegExpMatcher* matcher = re->GetMatcher();
        if (!matcher) {
            result.SetString(s);
            return;
        }
        const bool global = matcher->HasFlag(RegExpMatcher::kGlobal);
        RegExpSubject subject(s.ToCStr(), s.GetSize());
        size_t copied = 0, from = 0;
        bool any = false;
        while (RegExpText::Next(*matcher, subject, from, captures)) {
            any = true;
            out.append(text.substr(copied, size_t(captures[0]) - copied));
            if (call) {
                if (!AppendCalled(vm, repl, s, subject.UnitOfByte(size_t(captures[0])), captures, out))
                    return;
            } else {
                RegExpText::AppendExpansion(replText, text, captures, out);
            }
            copied = size_t(captures[1]);
            if (!global || QuitPoll::IsScriptEnding())
                break;
        }
        if (re->RaiseIfGaveUp(vm))
            return;
        if (global || !any)
            re->SetLastIndex(0);
        out.append(text.substr(copied));
    } else {
        RIr::ASString p = sm.GetEmptyString();
        if (!NativeArgs::ToText(vm, pattern, p))
            return;
        size_t at = text.find(std::string_view(p.ToCStr(), p.GetSize()));
        if (at == std::string_view::npos) {
            result.SetString(s);
            return;
        }
        captures = {int(at), int(at + p.GetSize())};
        out.append(text.substr(0, at));
        if (call) {
            if (!AppendCalled(vm, repl, s, StringText::CountUnits(s.ToCStr(), at), captures, out))
                return;
        } else {
            RegExpText::AppendExpansion(replText, text, captures, out);
        }
        out.append(text.substr(at + p.GetSize()));
    }
    NativeArgs::SetString(vm, result, out);
}

// What one piece of a split costs beside its text: its string, its value and its array slot.
constexpr uint64_t kSplitPieceBytes = 96;

// The pieces of s between the occurrences of separator (one per character for the empty one,
// at most limit of them). The text's UTF-16 copy, then the pieces beside it (their text at most as
// long as the copy), are asked for before they are made; false with MemoryError 1000 pending
// when they cannot be had.
bool SplitText(VM& vm, const RIr::ASString& s, const Utf16Text& separator, uint32_t limit,
               std::vector<AS3Value>& values) {
    if (!vm.CheckScriptRequest(2 * uint64_t(s.GetSize())))
        return false;
    const Utf16Text units = NativeArgs::ToUtf16(s);
    const uint64_t copyBytes = 2 * uint64_t(units.size());
    const uint64_t count = StringText::CountLiteralPieces(units, separator, limit);
    if (!vm.CheckScriptRequest(copyBytes + count * kSplitPieceBytes + copyBytes))
        return false;
    for (const Utf16Text& piece : StringText::SplitLiteral(units, separator, limit)) {
        if (QuitPoll::IsScriptEnding())
            break;
        values.emplace_back(NativeArgs::MakeString(vm, piece));
    }
    // A script being ended for a quit never sees a split cut short.
    if (QuitPoll::IsScriptEnding()) {
        vm.ThrowError(ErrorClass::kScriptTimeoutError, 1502);
        return false;
    }
    return true;
}

// The same for a separator of ASCII characters, cut from the UTF-8 text itself: no byte of a
// longer sequence is ASCII, so the separator's bytes match exactly where its units match the
// text's UTF-16 units. The pieces are asked for before they are made.
bool SplitBytes(VM& vm, const RIr::ASString& s, const RIr::ASString& separator, uint32_t limit,
                std::vector<AS3Value>& values) {
    const std::string_view text(s.ToCStr(), s.GetSize()), sep(separator.ToCStr(), separator.GetSize());
    uint64_t count = limit == 0 ? 0 : 1;
    for (size_t q = text.find(sep); q != std::string_view::npos && count < limit; q = text.find(sep, q + sep.size()))
        ++count;
    if (!vm.CheckScriptRequest(uint64_t(text.size()) + count * kSplitPieceBytes))
        return false;
    values.reserve(size_t(count));
    StringManager& sm = vm.GetStringManager();
    size_t p = 0;
    for (uint64_t n = 0; n < count; ++n) {
        // A script being ended for a quit never sees a split cut short.
        if (QuitPoll::Check()) {
            vm.ThrowError(ErrorClass::kScriptTimeoutError, 1502);
            return false;
        }
        // Each piece ends at the next separator; the last one cut short by the limit as well.
        const size_t q = text.find(sep, p);
        const size_t to = q == std::string_view::npos ? text.size() : q;
        values.emplace_back(sm.CreateResult(text.data() + p, to - p));
        p = to + sep.size();
    }
    return true;
}

void StringThunkSplit(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    StringManager& sm = vm.GetStringManager();
    RIr::ASString s = sm.GetEmptyString();
    if (!SelfText(vm, self, s))
        return;
    uint32_t limit = 2147483647;
    if (NativeArgs::IsGiven(argc, argv, 1) && !argv[1].IsNull() && !argv[1].ToUInt32(limit))
        return;
    const AS3Value& sep = NativeArgs::Get(argc, argv, 0);
    std::vector<AS3Value> values;
    if (RegExpInstance* re = RegExpInstance::FromValue(sep)) {
        if (re->GetSource().empty()) {
            if (!SplitText(vm, s, Utf16Text(), limit, values))
                return;
        } else if (!re->GetMatcher()) {
            if (limit > 0)
                values.emplace_back(s);
        } else {
            RegExpSubject subject(s.ToCStr(), s.GetSize());
            for (const auto& [from, to] : RegExpText::Split(*re->GetMatcher(), subject, limit)) {
                if (from < 0)
                    values.emplace_back();
                else
                    values.emplace_back(sm.CreateResult(s.ToCStr() + from, size_t(to - from)));
            }
            if (re->RaiseIfGaveUp(vm))
                return;
        }
    } else {
        // A missing or undefined separator is the text "undefined", as the reference player
        // splits; null is the text "null".
        RIr::ASString separator = sm.GetBuiltin(kBuiltinUndefined);
        if (!sep.IsUndefined() && !NativeArgs::ToText(vm, sep, separator))
            return;
        if (separator.GetSize() > 0 && separator.GetLength() == separator.GetSize()) {
            if (!SplitBytes(vm, s, separator, limit, values))
                return;
        } else if (!SplitText(vm, s, NativeArgs::ToUtf16(separator), limit, values))
            return;
    }
    NativeArgs::MakeArray(vm, values.data(), values.size(), result);
}

#define RD_METHOD(thunk, name, minArgs, maxArgs)                                                             \
    { thunk, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs), nullptr }
#define RD_TYPED(thunk, name, minArgs, maxArgs, types, defaults, defaultCount)                               \
    {                                                                                                        \
        thunk, types, name, nullptr, PackMethod(NativeMethodDesc::kMethod, minArgs, maxArgs, defaultCount),  \
            defaults                                                                                         \
    }
constexpr uint32_t kStringAnyCount = NativeMethodDesc::kAnyArgCount;
// The position of charAt and charCodeAt arrives as a Number, 0 when left out; the pattern methods
// take what they are given, always in full; the others convert their arguments themselves.
const NativeArgType* const kStrSigStringOfNumber[] = {&kArgTypeString, &kArgTypeNumber};
const NativeArgType* const kStrSigNumberOfNumber[] = {&kArgTypeNumber, &kArgTypeNumber};
const NativeArgType* const kStrSigPattern[] = {nullptr, nullptr};
const NativeArgType* const kStrSigIntOfPattern[] = {&kArgTypeInt, nullptr};
const NativeArgType* const kStrSigReplace[] = {&kArgTypeString, nullptr, nullptr};
const NativeArgDefault kStrPositionDefault[] = {{6, 0, 0.0, nullptr}};
const NativeMethodDesc kStringClassMethods[] = {
    RD_METHOD(StringThunkFromCharCode, "fromCharCode", 0, kStringAnyCount),
};
const NativeMethodDesc kStringMethods[] = {
    {StringThunkLength, kSigInt, "length", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    RD_METHOD(StringThunkIndexOf<false>, "indexOf", 0, 2),
    RD_METHOD(StringThunkIndexOf<true>, "lastIndexOf", 0, 2),
    RD_TYPED(StringThunkCharAt<false>, "charAt", 0, 1, kStrSigStringOfNumber, kStrPositionDefault, 1),
    RD_TYPED(StringThunkCharAt<true>, "charCodeAt", 0, 1, kStrSigNumberOfNumber, kStrPositionDefault, 1),
    RD_METHOD(StringThunkConcat, "concat", 0, kStringAnyCount),
    RD_METHOD(StringThunkLocaleCompare, "localeCompare", 0, 1),
    RD_TYPED(StringThunkMatch, "match", 0, 1, kStrSigPattern, nullptr, 0),
    RD_TYPED(StringThunkReplace, "replace", 0, 2, kStrSigReplace, nullptr, 0),
    RD_TYPED(StringThunkSearch, "search", 0, 1, kStrSigIntOfPattern, nullptr, 0),
    RD_METHOD(StringThunkRange<Range::kSlice>, "slice", 0, 2),
    RD_METHOD(StringThunkSplit, "split", 0, 2),
    RD_METHOD(StringThunkRange<Range::kSubstr>, "substr", 0, 2),
    RD_METHOD(StringThunkRange<Range::kSubstring>, "substring", 0, 2),
    RD_TYPED(StringThunkCase<false>, "toLocaleLowerCase", 0, 0, kSigString, nullptr, 0),
    RD_TYPED(StringThunkCase<true>, "toLocaleUpperCase", 0, 0, kSigString, nullptr, 0),
    RD_TYPED(StringThunkCase<false>, "toLowerCase", 0, 0, kSigString, nullptr, 0),
    RD_TYPED(StringThunkCase<true>, "toUpperCase", 0, 0, kSigString, nullptr, 0),
    RD_TYPED(StringThunkToString, "toString", 0, 0, kSigString, nullptr, 0),
    RD_TYPED(StringThunkToString, "valueOf", 0, 0, kSigString, nullptr, 0),
};
#undef RD_METHOD
#undef RD_TYPED

const NativeTypeDesc kStringType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                    64,
                                    uint16_t(sizeof kStringClassMethods / sizeof kStringClassMethods[0]),
                                    0,
                                    uint16_t(sizeof kStringMethods / sizeof kStringMethods[0]),
                                    0,
                                    0,
                                    "String",
                                    "",
                                    &kObjectClassType,
                                    kToplevelNoInterfaces};

} // namespace

const NativeClassDesc kStringClassDesc = {&kStringType, MakeStringClass, kStringClassMethods,
                                          nullptr,      kStringMethods,  nullptr};

} // namespace AS3
} // namespace Rediduduv
