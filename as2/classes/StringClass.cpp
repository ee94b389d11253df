// String: the wrapper object, its methods (positions in characters, not bytes), fromCharCode,
// and the split and clamped-substring helpers.
#include <cstring>
#include <new>

#include "as2/call/Environment.h"
#include "as2/classes/ClassSupport.h"
#include "as2/classes/CoreClasses.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Prototype.h"
#include "kernel/string/StringBuilder.h"
#include "kernel/string/Utf8.h"
#include "rir/string/ASStringEntry.h"
#include "rir/string/ASStringPool.h"
#include "rir/string/NumberUtil.h"

namespace Rediduduv {
namespace AS2 {

// Implements the script String class over a shared string entry. A native first takes its String
// object through StringThis, reads the text with GetValue, converts its arguments, and writes the
// answer into call.result; without a String object it stops there. The cutting methods only work
// out a start and a count and leave the bounds to SubstringClamped, where a negative count means
// up to the end. CreateStringObject makes the bare object and StringConstructor then gives it its
// text and length. An object that has no text yet reads as undefined here, but as empty text
// through GetValue.
void StringObject::GetPrimitiveValue(Value* out) {
    if (value_)
        out->SetString(value_);
    else
        out->SetUndefined();
}

// Never hands out a null entry: an object without text answers the pool's empty string, so the
// natives can use the result without a check.
RIr::ASString StringObject::GetValue(GlobalContext* global) const {
    return value_ ? RIr::ASString(value_) : global->GetStringPool()->GetEmptyString();
}

void StringObject::SetValue(const RIr::ASString& value) {
    RIr::ASStringEntry* entry = value.GetEntry();
    // The new reference is taken before the old one is released. If the object is given the entry
    // it already holds, the other order could free that entry before it is stored again.
    entry->AddRef();
    RIr::ASString::ReleaseEntry(value_);
    value_ = entry;
}

// Start and count are in characters. A negative start is moved to 0 without shortening the count,
// a start at or past the length gives empty text, and a negative count takes everything from start
// on. Callers that mean "nothing" must therefore pass 0, not a negative number.
RIr::ASString SubstringClamped(const RIr::ASString& text, int32_t start, int32_t count) {
    if (count == 0)
        return text.GetPool()->GetEmptyString();
    if (start < 0)
        start = 0;
    size_t length = text.GetLength();
    if (size_t(start) >= length)
        return text.GetPool()->GetEmptyString();
    // The count is compared with what is left after start, so start + count is never formed from
    // an unchecked count. For "hello" with start 3 and count 10, 2 characters are left, n becomes
    // 2 and the call is Substring(3, 5), giving "lo".
    size_t n = count < 0 || size_t(count) > length - size_t(start) ? length - size_t(start) : size_t(count);
    return text.Substring(size_t(start), size_t(start) + n);
}

namespace {

// Fills array with the pieces; false when one cannot be appended.
bool SplitInto(ArrayObject* array, GlobalContext* global, const RIr::ASString& text, const char* delimiter,
               int32_t limit) {
    // A null delimiter means no split at all: the whole text becomes the single piece, even when
    // the limit is 0. An empty delimiter is a different case, handled below.
    if (!delimiter)
        return array->PushBack(Value::String(text.GetEntry()));
    const char* p = text.ToCStr();
    const char* end = p + text.GetSize();
    if (!*delimiter) {
        // One piece per character; the limit does not apply.
        while (p < end) {
            // Decoding moves p past one whole character and not beyond end, so a character of
            // several bytes stays in one piece.
            uint32_t c = Utf8DecodeNextBounded(p, end);
            char bytes[8];
            size_t n = 0;
            // The character is encoded again into a small buffer to make its piece. One that
            // cannot be encoded adds no piece and does not end the split; only a failed append
            // does.
            if (Utf8Encode(bytes, sizeof(bytes), n, c) &&
                !array->PushBack(Value::String(global->CreateString(bytes, n).GetEntry())))
                return false;
        }
        return true;
    }
    size_t delimiterSize = std::strlen(delimiter);
    // piece marks where the current piece begins and p where the search stands. The bytes between
    // them become a piece when a delimiter or the end is reached.
    const char* piece = p;
    int32_t pieces = 0;
    while (p < end) {
        // The size test comes first so that memcmp never reads past the end of the text.
        if (size_t(end - p) >= delimiterSize && std::memcmp(p, delimiter, delimiterSize) == 0) {
            // The limit counts finished pieces. With "a,b,c" and limit 2, "a" and "b" are stored
            // and the tail is then left out by the test after the loop; with limit 0 the first
            // delimiter ends the split with nothing stored.
            if (pieces >= limit)
                return true;
            if (!array->PushBack(Value::String(global->CreateString(piece, size_t(p - piece)).GetEntry())))
                return false;
            ++pieces;
            p += delimiterSize;
            piece = p;
            continue;
        }
        Utf8DecodeNextBounded(p, end); // the next attempt starts one character on
    }
    // The tail after the last delimiter is a piece too, even when empty: "a," gives "a" and "",
    // and an empty text gives one empty piece, as long as the limit has room.
    return pieces >= limit ||
           array->PushBack(Value::String(global->CreateString(piece, size_t(end - piece)).GetEntry()));
}

} // namespace

// On success the caller owns one reference to the array and must release it. Null means that no
// array could be made or filled; only the failed fill is logged. A negative limit counts as 0.
ArrayObject* StringSplit(Environment* env, const RIr::ASString& text, const char* delimiter, int32_t limit) {
    GlobalContext* global = env->GetGlobalContext();
    RIr::ASString arrayName(global->GetBuiltinName(BuiltinNames::kArray));
    Object* made = env->ConstructObjectByName(global->GetGlobalObject(), arrayName, 0, -1);
    if (!made)
        return nullptr;
    // The object was constructed by looking up a name on the global object, so its type is checked
    // before the cast to ArrayObject. Anything else is released and refused.
    if (made->GetObjectType() != ObjectType::kArray) {
        ReleaseObject(made);
        return nullptr;
    }
    auto* array = static_cast<ArrayObject*>(made);
    if (SplitInto(array, global, text, delimiter, limit < 0 ? 0 : limit))
        return array;
    // A partly filled array is dropped whole, so a caller never sees a shortened list.
    ReleaseObject(array);
    env->LogScriptError("Error: out of memory for the pieces of String.split.\n");
    return nullptr;
}

namespace {

// A null answer means this is not a usable String object; the natives then return without working
// on it.
StringObject* StringThis(const FnCall& call) {
    return static_cast<StringObject*>(call.CheckThisPtr(ObjectType::kString, "String"));
}

RIr::ASString EmptyString(const FnCall& call) {
    return RIr::ASString(call.env->GetGlobalContext()->GetBuiltinName(BuiltinNames::kEmpty));
}

void StringCharAt(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    int32_t i = IntegerArg(call, 0);
    // Characters are counted, not bytes, and Substring takes an end position, so i and i + 1
    // select exactly one character. Any position outside the text answers empty text.
    if (i >= 0 && size_t(i) < value.GetLength())
        call.result->SetString(value.Substring(size_t(i), size_t(i) + 1).GetEntry());
    else
        call.result->SetString(EmptyString(call).GetEntry());
}

void StringCharCodeAt(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    if (call.argCount >= 1) {
        int32_t i = IntegerArg(call, 0);
        if (i >= 0 && size_t(i) < value.GetLength()) {
            call.result->SetNumber(double(value.GetCharAt(size_t(i))));
            return;
        }
    }
    // Reached without an argument and for a position outside the text; NaN keeps both apart from
    // every real character code.
    call.result->SetNumber(RIr::NumberUtil::NaN());
}

void StringConcat(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    GlobalContext* global = call.env->GetGlobalContext();
    RIr::ASString value = self->GetValue(global);
    // The builder starts with this object's text and the arguments are appended in order, so
    // "ab".concat(1, "c") gives "ab1c". The string entry is created once, at the end.
    StringBuilder text(value.ToCStr(), value.GetSize(), global->GetHeap());
    for (int32_t i = 0; i < call.argCount; ++i) {
        RIr::ASString piece = call.Arg(i)->ToString(call.env);
        text.AppendBuffer(piece.ToCStr(), ptrdiff_t(piece.GetSize()));
    }
    call.result->SetString(global->CreateString(text.ToCStr(), text.GetSize()).GetEntry());
}

// Whether the characters at value continue with those at rest: 1 match, 0 a difference,
// -1 the value ran out first.
int MatchRest(const char* value, const char* rest) {
    // Both pointers are copies, so the caller's scan position does not move. The search text is
    // tested for its end first: if both texts end together, that is a match and not a value that
    // ran out.
    for (;;) {
        uint32_t want = Utf8DecodeNextSticky(rest);
        if (want == 0)
            return 1;
        uint32_t have = Utf8DecodeNextSticky(value);
        if (have == 0)
            return -1;
        if (have != want)
            return 0;
    }
}

void StringIndexOf(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    if (call.argCount < 1) {
        call.result->SetNumber(-1);
        return;
    }
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    RIr::ASString search = call.Arg(0)->ToString(call.env);
    if (search.IsEmpty()) {
        call.result->SetNumber(0);
        return;
    }
    int32_t start = call.argCount >= 2 ? IntegerArg(call, 1) : 0;
    const char* rest = search.ToCStr();
    // The first character of the search text is taken off once; rest then points to what MatchRest
    // has to compare after each hit on it.
    uint32_t first = Utf8DecodeNextSticky(rest);
    const char* p = value.ToCStr();
    // i counts characters while p moves over bytes, so the scan walks from the beginning even when
    // start is large. A negative start skips nothing. For "hello" and "lo", the "l" at 2 fails on
    // its next character and the one at 3 matches, giving 3.
    for (int32_t i = 0; *p; ++i) {
        uint32_t c = Utf8DecodeNextSticky(p);
        if (i < start || c != first)
            continue;
        int match = MatchRest(p, rest);
        if (match > 0) {
            call.result->SetInteger(i);
            return;
        }
        // When the value ran out during a comparison, a later start has even fewer characters
        // left, so no match can follow.
        if (match < 0)
            break;
    }
    call.result->SetNumber(-1);
}

void StringLastIndexOf(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    if (call.argCount < 1) {
        call.result->SetNumber(-1);
        return;
    }
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    RIr::ASString search = call.Arg(0)->ToString(call.env);
    if (search.IsEmpty()) {
        // Empty search text is found at the very end, whatever the second argument says; indexOf
        // answers 0 for it.
        call.result->SetNumber(double(value.GetLength()));
        return;
    }
    int32_t maxStart = call.argCount >= 2 ? IntegerArg(call, 1) : 0x7FFFFFF;
    const char* rest = search.ToCStr();
    uint32_t first = Utf8DecodeNextSticky(rest);
    const char* p = value.ToCStr();
    int32_t last = -1;
    // The scan goes forward and keeps the latest match, stopping once i passes maxStart. The bound
    // applies to where a match begins, not where it ends: "abab" searched for "ab" with bound 2
    // gives 2, and with bound 1 gives 0.
    for (int32_t i = 0; *p && i <= maxStart; ++i) {
        uint32_t c = Utf8DecodeNextSticky(p);
        if (c != first)
            continue;
        int match = MatchRest(p, rest);
        if (match > 0)
            last = i;
        else if (match < 0)
            break;
    }
    call.result->SetInteger(last);
}

void StringLocaleCompare(const FnCall& call) {
    // Set before the checks, so a call with extensions off, a wrong this or no argument answers
    // undefined.
    call.result->SetUndefined();
    if (!call.env->GetGlobalContext()->IsExtensionsEnabled())
        return;
    StringObject* self = StringThis(call);
    if (!self || call.argCount < 1)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    RIr::ASString other = call.Arg(0)->ToString(call.env);
    bool ignoreCase = call.argCount >= 2 && call.Arg(1)->ToBool(call.env);
    call.result->SetNumber(value.LocaleCompare(other.ToCStr(), ptrdiff_t(other.GetSize()), !ignoreCase));
}

void StringSlice(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    int32_t length = int32_t(value.GetLength());
    int32_t start = call.argCount >= 1 ? IntegerArg(call, 0) : 0;
    // A negative position counts from the end and stops at 0. For "hello", slice(-3, -1) turns
    // into start 2 and end 4, so count is 2 and the answer "ll".
    if (start < 0) {
        start += length;
        if (start < 0)
            start = 0;
    }
    int32_t count = -1;
    if (call.argCount >= 2) {
        int32_t end = IntegerArg(call, 1);
        if (end < 0)
            end += length;
        // An end before the start gives empty text here. Passed on, the negative count would be
        // read by SubstringClamped as everything up to the end.
        if (end < start) {
            call.result->SetString(EmptyString(call).GetEntry());
            return;
        }
        count = end - start;
    }
    call.result->SetString(SubstringClamped(value, start, count).GetEntry());
}

void StringSubstr(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    int32_t start = call.argCount >= 1 ? IntegerArg(call, 0) : 0;
    // A start still negative after adding the length is left to SubstringClamped, which moves it
    // to 0 and keeps the count: "hello".substr(-9, 2) gives "he".
    if (start < 0)
        start += int32_t(value.GetLength());
    int32_t count = -1;
    if (call.argCount >= 2) {
        count = IntegerArg(call, 1);
        // A given negative count means no characters, while the -1 set above stands for a count
        // that was not given.
        if (count < 0)
            count = 0;
    }
    call.result->SetString(SubstringClamped(value, start, count).GetEntry());
}

void StringSubstring(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    int32_t start = call.argCount >= 1 ? IntegerArg(call, 0) : 0;
    int32_t count = -1;
    if (call.argCount >= 2) {
        int32_t end = IntegerArg(call, 1);
        if (end < 0)
            end = 0;
        // Positions in the wrong order are exchanged, so "hello".substring(4, 1) takes 1 to 4 and
        // gives "ell". A start at or past the length answers empty text before any exchange.
        if (end < start) {
            if (size_t(start) >= value.GetLength()) {
                call.result->SetString(EmptyString(call).GetEntry());
                return;
            }
            int32_t t = start;
            start = end;
            end = t;
        }
        // Start is clamped before the count is taken from it. With (-2, 3) the count is 3;
        // computed from -2 it would be 5 and reach too far.
        if (start < 0)
            start = 0;
        count = end - start;
    }
    call.result->SetString(SubstringClamped(value, start, count).GetEntry());
}

void StringSplitMethod(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    RIr::ASString value = self->GetValue(call.env->GetGlobalContext());
    // This local holds the converted delimiter while StringSplit reads its characters through a
    // plain pointer. Without an argument null is passed instead, which keeps the text whole.
    RIr::ASString delimiter = EmptyString(call);
    if (call.argCount >= 1)
        delimiter = call.Arg(0)->ToString(call.env);
    int32_t limit = 0x3FFFFFFF;
    if (call.argCount >= 2) {
        limit = IntegerArg(call, 1);
        if (limit < 0)
            limit = 0;
    }
    ArrayObject* array =
        StringSplit(call.env, value, call.argCount >= 1 ? delimiter.ToCStr() : nullptr, limit);
    if (!array)
        return;
    call.result->SetObject(array);
    // The reference from StringSplit is given up only after the result has been set; earlier, the
    // array could be gone before it was stored.
    ReleaseObject(array);
}

void StringToLowerCase(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    call.result->SetString(self->GetValue(call.env->GetGlobalContext()).GetLowerCase());
}

void StringToUpperCase(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    // The temporary strings live until the statement ends, so the entry is still held while
    // SetString takes it.
    call.result->SetString(self->GetValue(call.env->GetGlobalContext()).ToUpperCase().GetEntry());
}

void StringValueOf(const FnCall& call) {
    StringObject* self = StringThis(call);
    if (!self)
        return;
    call.result->SetString(self->GetValue(call.env->GetGlobalContext()).GetEntry());
}

// toString and valueOf share one function. The row of nulls ends the table and must stay last.
const MethodEntry kStringMethods[] = {
    {"charAt", StringCharAt},
    {"charCodeAt", StringCharCodeAt},
    {"concat", StringConcat},
    {"indexOf", StringIndexOf},
    {"lastIndexOf", StringLastIndexOf},
    {"localeCompare", StringLocaleCompare},
    {"slice", StringSlice},
    {"split", StringSplitMethod},
    {"substr", StringSubstr},
    {"substring", StringSubstring},
    {"toLowerCase", StringToLowerCase},
    {"toString", StringValueOf},
    {"toUpperCase", StringToUpperCase},
    {"valueOf", StringValueOf},
    {nullptr, nullptr},
};

void StringFromCharCode(const FnCall& call) {
    GlobalContext* global = call.env->GetGlobalContext();
    StringBuilder text(global->GetHeap());
    // Each argument adds one character in order, so (72, 105) gives "Hi"; without arguments the
    // text is empty.
    for (int32_t i = 0; i < call.argCount; ++i)
        text.AppendChar(uint32_t(IntegerArg(call, i)));
    call.result->SetString(global->CreateString(text.ToCStr(), text.GetSize()).GetEntry());
}

const MethodEntry kStringStatics[] = {
    {"fromCharCode", StringFromCharCode},
    {nullptr, nullptr},
};

// String(x) converts ("" without x); new String(x) keeps the text and answers its length.
void StringConstructor(const FnCall& call) {
    RIr::ASString value = call.argCount > 0 ? call.Arg(0)->ToString(call.env) : EmptyString(call);
    // Both tests are needed: only a construct call on a real String object stores the text in
    // this. Any other call is a conversion and answers plain text.
    if (call.construct && call.ThisHasType(ObjectType::kString)) {
        auto* self = static_cast<StringObject*>(Object::FromInterface(call.thisObject));
        self->SetValue(value);
        const StringContext& st = call.env->GetStringContext();
        RIr::ASString lengthName(st.global->GetBuiltinName(BuiltinNames::kLength));
        // The length is stored once, in characters, as a member that scripts cannot list, delete
        // or overwrite. SetValue does not refresh it, so code that changes the text later must
        // store it again.
        self->SetMemberRaw(st, lengthName, Value::Integer(int32_t(value.GetLength())),
                           Value::kDontEnum | Value::kDontDelete | Value::kReadOnly);
        return;
    }
    call.result->SetString(value.GetEntry());
}

Object* CreateStringObject(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) StringObject(global->GetCollector());
}

} // namespace

FunctionRef RegisterStringClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<StringObject>>(
        global, {BuiltinNames::kString, StringConstructor, CreateStringObject, kStringMethods});
    // The constructor must exist first, since fromCharCode is added to it and not to the prototype
    // that carries kStringMethods.
    return BuildClassWithStatics(global, ctor, kStringStatics);
}

} // namespace AS2
} // namespace Rediduduv
