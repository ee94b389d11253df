// The global functions.
#include "as2/classes/GlobalFunctions.h"

#include <cmath>
#include <cstring>
#include <string>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/call/MouseButtons.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/CoreClasses.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/FunctionObject.h"
#include "as2/root/IntervalTimer.h"
#include "kernel/string/HtmlEscape.h"
#include "kernel/string/String.h"
#include "kernel/string/StringToDouble.h"
#include "rir/display/InteractiveObject.h"
#include "rir/movie/MovieImpl.h"
#include "rir/state/IMEManager.h"
#include "rir/state/StateSetImpl.h"
#include "rir/string/ASStringEntry.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Provides the functions script can call without an object, such as trace, parseInt and
// setInterval. InstallGlobalFunctions puts the table kGlobalFunctions on the global object; each
// native then takes its arguments from the FnCall and leaves its answer in call.result, which
// several early returns leave untouched. The number parser, the URL text helpers and
// DecodeVariables have external linkage and need no FnCall, so they can also be used from
// elsewhere. The IME functions share one manager lookup and one table of style keys. This size
// counts the closing zero, so trace keeps at most 1999 bytes.
constexpr size_t kTraceBufferSize = 2000;

bool IsCallableValue(const Value& v) {
    return v.GetKind() == Value::kFunction || v.GetKind() == Value::kUnresolvedClass;
}

// Takes a length and not a terminated string, so bytes such as the zero that unescape makes from
// "%00" are passed on.
void SetInternedResult(const FnCall& call, const char* bytes, size_t length) {
    call.result->SetString(call.env->GetGlobalContext()->CreateString(bytes, length).GetEntry());
}

void Trace(const FnCall& call) {
    // A missing argument reads as undefined rather than whatever lies on the stack.
    const Value& arg = call.ArgOrUndefined(0);
    Environment* env = call.env;
    if (ObjectInterface* object = arg.ToObjectInterface(env)) {
        Value method;
        // An object with a callable toString is logged through that method. This path returns
        // early, so its text is neither cut to the buffer size nor has its carriage returns
        // replaced.
        if (object->GetMemberRaw(env->GetStringContext(),
                                 env->GetGlobalContext()->CreateConstString("toString"), &method) &&
            IsCallableValue(method)) {
            Value text;
            method.Invoke(&text, object, env, 0, 0);
            env->LogScriptOutput("%s\n", text.ToString(env).ToCStr());
            return;
        }
    }
    RIr::ASString text = arg.ToString(env);
    size_t size = text.GetSize();
    char buffer[kTraceBufferSize];
    // A text of 1999 bytes fits whole. One of 2000 keeps its first 1999, because the last place is
    // for the closing zero, and gets the truncation mark below.
    size_t kept = size < kTraceBufferSize ? size : kTraceBufferSize - 1;
    std::memcpy(buffer, text.ToCStr(), kept);
    buffer[kept] = 0;
    for (size_t i = 0; i < kept; ++i) {
        if (buffer[i] == '\r')
            buffer[i] = '\n';
    }
    if (size < kTraceBufferSize)
        env->LogScriptOutput("%s\n", buffer);
    else
        env->LogScriptOutput("%s ...<truncated>\n", buffer);
}

int RadixDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 lies above the highest radix parseInt accepts, 36, so testing the digit against the radix
    // rejects other characters too. The closing zero byte also gives 99, which ends the digit
    // loop.
    return 99;
}

void ParseInt(const FnCall& call) {
    if (call.argCount < 1)
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    const char* s = text.ToCStr();
    size_t size = text.GetSize();
    int32_t radix = 10;
    const char* start = s;
    if (call.argCount >= 2) {
        radix = call.Arg(1)->ToInt32(call.env);
        if (radix < 2 || radix > 36) {
            call.result->SetNumber(NAN);
            return;
        }
    } else if (size >= 2 && s[0] == '0') {
        // A prefix is looked for just when no radix was passed, and at the very first character.
        // "0x1F" is read in radix 16 from "1F" and gives 31; "017" is read in radix 8 from "17"
        // and gives 15.
        if (s[1] == 'x' || s[1] == 'X') {
            radix = 16;
            start = s + 2;
        } else {
            radix = 8;
            start = s + 1;
        }
    }
    const char* end = start;
    int32_t value = ParseLongClamped(start, radix, &end);
    // No digits normally means NaN. Radix 8 is exempt because its leading zero was already
    // skipped: for "09" the parser stops at once at the 9, and the result is 0.
    if (end != start || radix == 8)
        call.result->SetInteger(value);
    else
        call.result->SetNumber(NAN);
}

void ParseFloat(const FnCall& call) {
    if (call.argCount < 1)
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    const char* end = nullptr;
    double value = StringToDouble(text.ToCStr(), &end);
    // An end that still points at the start means no number was read.
    call.result->SetNumber(end == text.ToCStr() ? NAN : value);
}

// Whether the frame (counted from 0) has loaded in this clip, or in the target without this.
void IfFrameLoaded(const FnCall& call) {
    if (call.argCount < 1)
        return;
    call.result->SetBoolean(false);
    RIr::DisplayObjectBase* clip = nullptr;
    if (call.thisObject) {
        if (call.thisObject->GetObjectType() != ObjectType::kMovieClip)
            return;
        if (auto* object = dynamic_cast<Object*>(call.thisObject))
            clip = object->GetBoundDisplayObject();
    } else {
        clip = call.env->GetTarget();
    }
    // The check for an interactive object is what makes the static_cast below valid.
    if (!clip || !clip->IsInteractive())
        return;
    int32_t frame = call.Arg(0)->ToInt32(call.env);
    auto loaded = int64_t(static_cast<RIr::InteractiveObject*>(clip)->GetLoadingFrame());
    // Both sides are compared as 64-bit signed values, so a negative frame stays negative. Frame 0
    // counts as loaded once the loading frame is at least 1.
    call.result->SetBoolean(int64_t(frame) < loaded);
}

void IsNaN(const FnCall& call) {
    // A call without an argument answers true, and isFinite answers false in the same case.
    call.result->SetBoolean(call.argCount < 1 || std::isnan(call.Arg(0)->ToNumber(call.env)));
}

void IsFinite(const FnCall& call) {
    call.result->SetBoolean(call.argCount >= 1 && std::isfinite(call.Arg(0)->ToNumber(call.env)));
}

// Exactly one argument; for any other count the result is undefined.
bool HasSoleArg(const FnCall& call) {
    call.result->SetUndefined();
    return call.argCount == 1;
}

// Only ASCII letters and digits stay; characters such as '-', '_' and '.' are escaped as well.
bool IsEscapeKept(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void Escape(const FnCall& call) {
    if (!HasSoleArg(call))
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    std::string out;
    EscapeUrlText(text.ToCStr(), text.GetSize(), &out);
    SetInternedResult(call, out.data(), out.size());
}

// RadixDigit also knows letters beyond f, so they are filtered here: 'g' is 16 there and becomes
// -1.
int EscapeHexDigit(char c) {
    int d = RadixDigit(c);
    return d < 16 ? d : -1;
}

void Unescape(const FnCall& call) {
    if (!HasSoleArg(call))
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    std::string out;
    UnescapeUrlText(text.ToCStr(), text.GetSize(), &out);
    SetInternedResult(call, out.data(), out.size());
}

void EscapeSpecialHtml(const FnCall& call) {
    if (!HasSoleArg(call))
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    String out;
    EscapeHtml(text.ToCStr(), text.GetSize(), out);
    SetInternedResult(call, out.ToCStr(), out.GetSize());
}

void UnescapeSpecialHtml(const FnCall& call) {
    if (!HasSoleArg(call))
        return;
    RIr::ASString text = call.Arg(0)->ToString(call.env);
    String out;
    UnescapeHtml(text.ToCStr(), text.GetSize(), out);
    SetInternedResult(call, out.ToCStr(), out.GetSize());
}

// Does nothing, but has its entry in the table so that script calling it finds a function.
void UpdateAfterEvent(const FnCall&) {}

void SetInterval(const FnCall& call) {
    // The flag is the only difference from setTimeout; the timer and the result are handled in
    // StartIntervalTimer.
    StartIntervalTimer(call, false);
}

void SetTimeout(const FnCall& call) {
    StartIntervalTimer(call, true);
}

// Clears an interval or a timeout alike.
void ClearTimer(const FnCall& call) {
    if (call.argCount < 1)
        return;
    double id = call.Arg(0)->ToNumber(call.env);
    // NaN names no timer, so it is dropped before the conversion to an integer.
    if (std::isnan(id))
        return;
    RIr::DisplayObjectMovie* movie = call.env->GetMovie();
    if (RIr::MovieImpl* impl = movie ? RIr::MovieImpl::FromObjectMovie(movie) : nullptr)
        impl->ClearIntervalTimer(call.Arg(0)->ToInt32(call.env));
}

// The IME manager of the movie that runs the target; null when there is none.
Ptr<RIr::IMEManager> IMEManagerOf(Environment* env, RIr::MovieImpl** movieOut = nullptr) {
    RIr::DisplayObjectMovie* objectMovie = env->GetMovie();
    RIr::MovieImpl* movie = objectMovie ? RIr::MovieImpl::FromObjectMovie(objectMovie) : nullptr;
    // Written before the null checks, so the caller's pointer is set even when no manager is
    // found.
    if (movieOut)
        *movieOut = movie;
    if (!movie || !movie->GetImpl())
        return Ptr<RIr::IMEManager>();
    Ptr<RIr::State> state;
    state.Adopt(movie->GetImpl()->GetState(RIr::kStateIMEManager));
    // The cast yields null when the state is missing or of another type. The callers therefore
    // test the returned pointer before using it.
    return Ptr<RIr::IMEManager>(dynamic_cast<RIr::IMEManager*>(state.Get()));
}

void ImeCommand(const FnCall& call) {
    if (call.argCount < 2)
        return;
    RIr::MovieImpl* movie = nullptr;
    Ptr<RIr::IMEManager> manager = IMEManagerOf(call.env, &movie);
    if (!manager)
        return;
    RIr::ASString command = call.Arg(0)->ToString(call.env);
    RIr::ASString parameter = call.Arg(1)->ToString(call.env);
    manager->HandleCommand(movie, command.ToCStr(), parameter.ToCStr());
}

// One key of a style object: its field, its mask bit and whether it reads back as a 24-bit
// colour. In mask-bit order.
struct StyleKey {
    const char* name;
    uint32_t RIr::IMECandidateListStyle::*field;
    uint16_t bit;
    bool colour;
};

using Style = RIr::IMECandidateListStyle;
// Setting and reading a style both walk this table, so a new key needs one row and no other
// change. The two reading window colours are marked false and so read back with all 32 bits.
const StyleKey kStyleKeys[] = {
    {"textColor", &Style::textColor, Style::kTextColor, true},
    {"backgroundColor", &Style::backgroundColor, Style::kBackgroundColor, true},
    {"indexBackgroundColor", &Style::indexBackgroundColor, Style::kIndexBackgroundColor, true},
    {"selectedTextColor", &Style::selectedTextColor, Style::kSelectedTextColor, true},
    {"selectedTextBackgroundColor", &Style::selectedBackgroundColor, Style::kSelectedBackgroundColor, true},
    {"selectedIndexBackgroundColor", &Style::selectedIndexBackgroundColor,
     Style::kSelectedIndexBackgroundColor, true},
    {"fontSize", &Style::fontSize, Style::kFontSize, false},
    {"readingWindowTextColor", &Style::readingWindowTextColor, Style::kReadingWindowTextColor, false},
    {"readingWindowBackgroundColor", &Style::readingWindowBackgroundColor,
     Style::kReadingWindowBackgroundColor, false},
    {"readingWindowFontSize", &Style::readingWindowFontSize, Style::kReadingWindowFontSize, false},
};

// A finite number truncated toward zero, its low 32 bits.
uint32_t TruncatedLow32(double n) {
    // Converting a double outside the target's range is undefined in C++, so the value is first
    // brought into range. 4294967297 becomes 1, and -1 becomes 4294967295 after the step below.
    // The caller has to rule out NaN and infinity.
    double low = std::fmod(std::trunc(n), 4294967296.0);
    return uint32_t(int64_t(low < 0 ? low + 4294967296.0 : low));
}

void SetImeCandidateListStyle(const FnCall& call) {
    if (call.argCount < 1)
        return;
    Ptr<RIr::IMEManager> manager = IMEManagerOf(call.env);
    if (!manager)
        return;
    Environment* env = call.env;
    ObjectInterface* object = call.Arg(0)->ToObjectInterface(env);
    if (!object)
        return;
    Style style;
    for (const StyleKey& key : kStyleKeys) {
        Value member;
        if (!object->GetMember(env, env->GetGlobalContext()->CreateConstString(key.name), &member))
            continue;
        double n = member.ToNumber(env);
        // A key that is absent or not finite leaves its mask bit clear, so a field that was set
        // can be told from one that was not.
        if (!std::isfinite(n))
            continue;
        style.*key.field = TruncatedLow32(n);
        style.mask = uint16_t(style.mask | key.bit);
    }
    manager->SetCandidateListStyle(style);
}

void GetImeCandidateListStyle(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = IMEManagerOf(call.env);
    Style style;
    if (!manager || !manager->GetCandidateListStyle(&style))
        return;
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    Object* out = new (global->GetHeap()) Object(env);
    if (!out)
        return;
    for (const StyleKey& key : kStyleKeys) {
        // Only the keys whose bit is set appear in the new object; the others are left out and not
        // reported as zero.
        if (!(style.mask & key.bit))
            continue;
        uint32_t value = style.*key.field;
        if (key.colour)
            value &= 0xFFFFFF;
        out->SetMemberRaw(env->GetStringContext(), global->CreateConstString(key.name), Value(double(value)),
                          0);
    }
    call.result->SetObject(out);
    ReleaseObject(out);
}

void GetInputLanguage(const FnCall& call) {
    Ptr<RIr::IMEManager> manager = IMEManagerOf(call.env);
    // Script gets a text even without a manager.
    String language = manager ? manager->GetInputLanguage() : String("UNKNOWN");
    SetInternedResult(call, language.ToCStr(), language.GetSize());
}

void ChangeFlags(ObjectInterface* object, const StringContext& st, const RIr::ASString& name,
                 uint8_t setFlags, uint8_t clearFlags) {
    Value member;
    // A name that is not found is skipped; nothing is created just to carry flags.
    if (!object->FindMember(st, name, &member))
        return;
    // Clearing comes before setting, so a bit in both masks ends up set. Flags 3 with clear 1 and
    // set 4 give 2 and then 6.
    object->SetMemberFlags(st, name, uint8_t((member.GetMemberFlags() & ~clearFlags) | setFlags));
}

// Changes each visited member's flags in place; SetMemberFlags never moves an entry, so the walk
// stays valid.
class FlagVisitor : public MemberVisitor {
public:
    FlagVisitor(ObjectInterface* object, const StringContext& st, uint8_t setFlags, uint8_t clearFlags)
        : object_(object), st_(st), set_(setFlags), clear_(clearFlags) {}
    void Visit(const RIr::ASString& name, const Value&, uint8_t flags) override {
        object_->SetMemberFlags(st_, name, uint8_t((flags & ~clear_) | set_));
    }

private:
    ObjectInterface* object_;
    // Held by reference, so the context must outlive the visitor. SetPropFlags keeps both on its
    // stack for the whole walk.
    const StringContext& st_;
    uint8_t set_;
    uint8_t clear_;
};

void ChangeFlagsOfList(ObjectInterface* object, Environment* env, const RIr::ASString& list, uint8_t setFlags,
                       uint8_t clearFlags) {
    GlobalContext* global = env->GetGlobalContext();
    const char* s = list.ToCStr();
    size_t size = list.GetSize();
    size_t begin = 0;
    // Runs one step past the text so that the last name, which has no comma after it, is handled
    // too. Names are not trimmed: "a, b" gives "a" and " b".
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && s[i] != ',')
            continue;
        ChangeFlags(object, env->GetStringContext(), global->CreateString(s + begin, i - begin), setFlags,
                    clearFlags);
        begin = i + 1;
    }
}

void SetPropFlags(const FnCall& call) {
    Environment* env = call.env;
    ObjectInterface* object = call.ArgOrUndefined(0).ToObjectInterface(env);
    if (!object)
        return;
    const Value& names = call.ArgOrUndefined(1);
    auto setFlags = uint8_t(call.ArgOrUndefined(2).ToInt32(env) & 7);
    uint8_t clearFlags = 0;
    // With exactly three arguments the clear mask is implied: version 5 clears all three bits
    // first, so the set mask replaces them, while other versions only add bits.
    if (call.argCount == 3)
        clearFlags = env->GetStringContext().version == 5 ? 7 : 0;
    else
        clearFlags = uint8_t(call.ArgOrUndefined(3).ToUInt32(env) & 7);
    const StringContext& st = env->GetStringContext();
    switch (names.GetKind()) {
    case Value::kNull: {
        FlagVisitor visitor(object, st, setFlags, clearFlags);
        // Null in place of the names means the object's members as a whole, and the visit flags
        // ask for hidden ones too. An undefined argument does not count as null and changes
        // nothing.
        object->VisitMembers(st, &visitor, kVisitHidden | kVisitUnsetRaw, nullptr);
        return;
    }
    case Value::kString:
        ChangeFlagsOfList(object, env, names.ToString(env), setFlags, clearFlags);
        return;
    case Value::kObject:
        break;
    default:
        return;
    }
    Object* list = names.GetObject();
    // Converting an element to text can run script, which might drop the last other reference to
    // the list, so it is held until the function ends.
    ObjectHold hold(list);
    if (list->GetObjectType() == ObjectType::kString) {
        ChangeFlagsOfList(object, env, static_cast<StringObject*>(list)->GetValue(env->GetGlobalContext()),
                          setFlags, clearFlags);
        return;
    }
    if (list->GetObjectType() != ObjectType::kArray)
        return;
    auto* array = static_cast<ArrayObject*>(list);
    // The length is read again on each pass, because script run by a conversion may have shortened
    // the array.
    for (int32_t i = 0; i < array->GetLength(); ++i) {
        const Value* element = array->GetElement(i);
        if (!element)
            continue;
        Value name = *element; // the conversion may run script that changes the array
        ChangeFlags(object, st, name.ToString(env), setFlags, clearFlags);
    }
}

void AsNative(const FnCall& call) {
    call.result->SetUndefined();
    if (call.argCount < 2)
        return;
    uint32_t group = call.Arg(0)->ToUInt32(call.env);
    uint32_t index = call.Arg(1)->ToUInt32(call.env);
    // One pair is answered, with a function that wraps MouseButtonTest. Other pairs keep the
    // undefined set above.
    if (group != 800 || index != 2)
        return;
    GlobalContext* global = call.env->GetGlobalContext();
    auto* function = new (global->GetHeap()) NativeFunctionObject(global->GetCollector(), MouseButtonTest);
    if (!function) {
        call.result->SetFunction(FunctionRef());
        return;
    }
    if (Object* prototype = global->GetPrototype(BuiltinNames::kFunctionClass))
        function->SetPrototype(global->GetBuildContext(), prototype);
    call.result->SetFunction(FunctionRef(function));
    ReleaseObject(function);
}

const MethodEntry kGlobalFunctions[] = {
    {"trace", Trace},
    {"parseInt", ParseInt},
    {"parseFloat", ParseFloat},
    {"ifFrameLoaded", IfFrameLoaded},
    {"isNaN", IsNaN},
    {"isFinite", IsFinite},
    {"escape", Escape},
    {"unescape", Unescape},
    {"escapeSpecialHTML", EscapeSpecialHtml},
    {"unescapeSpecialHTML", UnescapeSpecialHtml},
    {"updateAfterEvent", UpdateAfterEvent},
    {"setInterval", SetInterval},
    {"clearInterval", ClearTimer},
    {"setTimeout", SetTimeout},
    {"clearTimeout", ClearTimer},
    {"imecommand", ImeCommand},
    {"setIMECandidateListStyle", SetImeCandidateListStyle},
    {"getInputLanguage", GetInputLanguage},
    {"getIMECandidateListStyle", GetImeCandidateListStyle},
    {"ASSetPropFlags", SetPropFlags},
    {"ASnative", AsNative},
    {nullptr, nullptr},
};

} // namespace

// Reads a signed integer from zero-terminated text and limits it to the 32-bit range. Without
// digits it returns 0 and sets *end back to text, even when spaces or a sign were skipped, so
// callers can recognise the failure by comparing pointers.
int32_t ParseLongClamped(const char* text, int32_t radix, const char** end) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix is skipped only if a hex digit follows. From "0x1F" the value is 31; from "0xg"
    // the 0 itself is read and *end points at the x.
    if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && RadixDigit(p[2]) < 16)
        p += 2;
    const char* digits = p;
    int64_t value = 0;
    for (; RadixDigit(*p) < radix; ++p) {
        // Once the value is past 2147483648 it stops growing, which keeps it far from overflowing
        // 64 bits, but the remaining digits are still consumed. The bound lets -2147483648 be
        // reached exactly.
        if (value <= int64_t(INT32_MAX) + 1)
            value = value * radix + RadixDigit(*p);
    }
    if (p == digits) {
        *end = text;
        return 0;
    }
    *end = p;
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

void EscapeUrlText(const char* text, size_t size, std::string* out) {
    static const char kHex[] = "0123456789ABCDEF";
    // Bytes above 127 could be negative as plain char and would give a bad index after the shift.
    // Unsigned, the byte E9 gives 14 and 9 and is written as "%E9".
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    out->reserve(out->size() + size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (IsEscapeKept(s[i])) {
            *out += char(s[i]);
        } else {
            *out += '%';
            *out += kHex[s[i] >> 4];
            *out += kHex[s[i] & 15];
        }
    }
}

void UnescapeUrlText(const char* s, size_t size, std::string* out) {
    out->reserve(out->size() + size);
    for (size_t i = 0; i < size; ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        // A broken escape goes with the two characters after it (or what is left of them).
        if (i + 2 < size) {
            int hi = EscapeHexDigit(s[i + 1]);
            int lo = EscapeHexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0)
                *out += char(hi * 16 + lo);
        }
        // Together with the loop's own step this passes the whole escape. "%41" gives "A", "%zzb"
        // gives "b", and a "%4" at the end gives nothing.
        i += 2;
    }
}

// Splits text like "a=1&b=2" into names and values and stores them on the target as strings;
// percent escapes are not decoded here. The result tells whether there was text at all, so it is
// true even with a null target.
bool DecodeVariables(Environment* env, ObjectInterface* target, const char* text, size_t size) {
    if (size == 0)
        return false;
    GlobalContext* global = env->GetGlobalContext();
    std::string name;
    std::string value;
    bool inValue = false;
    auto store = [&] {
        if (!target)
            return;
        Value v;
        v.SetString(global->CreateString(value.data(), value.size()).GetEntry());
        target->SetMember(env, global->CreateString(name.data(), name.size()), v, 0);
    };
    // Byte-wise: '&', '=' and CR never occur inside a multi-byte character.
    for (size_t i = 0; i < size; ++i) {
        char c = text[i] == '\r' ? '\n' : text[i];
        if (c == '&') {
            store();
            name.clear();
            value.clear();
            inValue = false;
        } else if (!inValue && c == '=') {
            inValue = true;
        } else {
            (inValue ? value : name) += c;
        }
    }
    // The last pair has no '&' after it and is stored here. Text that ends in '&' leaves an empty
    // name, so nothing more is stored.
    if (!name.empty())
        store();
    return true;
}

void InstallGlobalFunctions(GlobalContext* global) {
    // Without a global object nothing is installed. The flag keeps the functions out of script
    // enumeration.
    if (Object* object = global->GetGlobalObject())
        global->InstallMethods(object, kGlobalFunctions, Value::kDontEnum);
}

} // namespace AS2
} // namespace Rediduduv
