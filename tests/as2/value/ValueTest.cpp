// Script-2 values and function references: kinds, ownership, copy, assignment and release, with
// the counts checked after each step; the built-in name table.
#include <gtest/gtest.h>

#include <cstring>

#include "as2/support/AS2Rig.h"
#include "as2/value/BuiltinNames.h"
#include "rir/display/DisplayObject.h"

using namespace Rediduduv;
using namespace Rediduduv::AS2;
using Rediduduv::AS2::Test::CountOf;
using Rediduduv::AS2::Test::Rig;
using Rediduduv::AS2::Test::RigFunction;

namespace {

// What a value holds, as counts of its possible payloads.
struct Counts {
    uint32_t object;
    uint32_t frame;
    int32_t string;
};

} // namespace

// Copying, assigning and releasing each counted kind: a copy takes exactly one count of each
// counted pointer, a release gives it back, and plain kinds touch nothing.
TEST(AS2Value, CopyAssignAndReleaseCountEachKind) {
    Rig rig;
    Object* object = rig.NewObject();
    Object* frame = rig.NewObject();
    RIr::ASString text = rig.Name("text");
    auto* property = new (&rig.heap) Property(&rig.collector);

    struct Case {
        const char* name;
        Value value;
        Counts added; // what one more copy holds
    };
    FunctionRef withFrame(object);
    withFrame.SetLocalFrame(frame, false);
    Value fn;
    fn.SetFunction(withFrame);
    Value handler;
    handler.SetResolveHandler(withFrame);
    Value prop;
    prop.SetProperty(property);
    Value cls;
    cls.SetUnresolvedClass(text.GetEntry());
    Case cases[] = {
        {"undefined", Value(), {0, 0, 0}},
        {"null", Value::Null(), {0, 0, 0}},
        {"boolean", Value::Boolean(true), {0, 0, 0}},
        {"number", Value(2.5), {0, 0, 0}},
        {"integer", Value::Integer(-7), {0, 0, 0}},
        {"unset", Value::Unset(), {0, 0, 0}},
        {"string", Value::String(text.GetEntry()), {0, 0, 1}},
        {"unresolved class", cls, {0, 0, 1}},
        {"object", Rig::Obj(object), {1, 0, 0}},
        {"null object", Rig::Obj(nullptr), {0, 0, 0}},
        {"function", fn, {1, 1, 0}},
        {"resolve handler", handler, {1, 1, 0}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t objectBefore = CountOf(object);
        uint32_t frameBefore = CountOf(frame);
        int32_t stringBefore = text.GetEntry()->refCount;
        {
            Value copy(c.value);
            EXPECT_EQ(copy.GetKind(), c.value.GetKind());
            EXPECT_EQ(CountOf(object), objectBefore + c.added.object);
            EXPECT_EQ(CountOf(frame), frameBefore + c.added.frame);
            EXPECT_EQ(text.GetEntry()->refCount, stringBefore + c.added.string);

            // Assigning over a held value releases the old payload first.
            Value other = Value::String(text.GetEntry());
            other = c.value;
            EXPECT_EQ(CountOf(object), objectBefore + 2 * c.added.object);
            EXPECT_EQ(text.GetEntry()->refCount, stringBefore + 2 * c.added.string);

            other.Release();
            EXPECT_TRUE(!c.value.IsCounted() || other.IsUndefined());
            other.Release(); // a second release is harmless
            EXPECT_EQ(CountOf(object), objectBefore + c.added.object);
            EXPECT_EQ(CountOf(frame), frameBefore + c.added.frame);
        }
        EXPECT_EQ(CountOf(object), objectBefore);
        EXPECT_EQ(CountOf(frame), frameBefore);
        EXPECT_EQ(text.GetEntry()->refCount, stringBefore);
    }

    for (Case& c : cases)
        c.value.Release();

    // A property value counts the property.
    EXPECT_EQ(CountOf(property), 2u);
    {
        Value copy(prop);
        EXPECT_EQ(CountOf(property), 3u);
    }
    EXPECT_EQ(CountOf(property), 2u);

    prop.Release();
    fn.Release();
    handler.Release();
    withFrame.Release();
    ReleaseCollectable(property);
    ReleaseObject(object);
    ReleaseObject(frame);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// An object value whose object is a function object becomes a function value naming that object.
TEST(AS2Value, FunctionObjectsFoldIntoFunctionValues) {
    Rig rig;
    RigFunction* function = rig.NewFunction();
    Value v = Rig::Obj(function);
    EXPECT_EQ(v.GetKind(), Value::kFunction);
    EXPECT_EQ(v.GetFunction().function, function);
    EXPECT_EQ(v.GetFunction().localFrame, nullptr);
    EXPECT_EQ(CountOf(function), 2u);

    Value copy(v);
    EXPECT_EQ(copy.GetKind(), Value::kFunction);
    EXPECT_EQ(CountOf(function), 3u);
    copy.Release();
    v.Release();
    EXPECT_EQ(CountOf(function), 1u);
    ReleaseObject(function);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Copying a function reference: flags cleared, function counted, frame counted exactly when the
// source's was; an empty reference holds nothing.
TEST(AS2FunctionRef, CopyCountsFunctionAndFrameByTheSourceFlag) {
    Rig rig;
    Object* function = rig.NewObject();
    Object* frame = rig.NewObject();
    struct Case {
        uint8_t sourceFlags;
        uint32_t functionAdded; // by the copy
        uint32_t frameAdded;
    };
    const Case cases[] = {
        {0, 1, 1},
        {FunctionRef::kFrameNotCounted, 1, 0},
        {FunctionRef::kFunctionNotCounted, 1, 1},
        {FunctionRef::kFrameNotCounted | FunctionRef::kFunctionNotCounted, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sourceFlags));
        // A source built by hand with borrowed pointers as its flags say.
        FunctionRef source;
        source.function = function;
        source.localFrame = frame;
        source.flags = c.sourceFlags;
        if (!(c.sourceFlags & FunctionRef::kFunctionNotCounted))
            AddRefObject(function);
        if (!(c.sourceFlags & FunctionRef::kFrameNotCounted))
            AddRefObject(frame);
        uint32_t functionBefore = CountOf(function);
        uint32_t frameBefore = CountOf(frame);
        {
            FunctionRef copy(source);
            EXPECT_EQ(copy.flags, c.sourceFlags & FunctionRef::kFrameNotCounted);
            EXPECT_EQ(CountOf(function), functionBefore + c.functionAdded);
            EXPECT_EQ(CountOf(frame), frameBefore + c.frameAdded);
        }
        EXPECT_EQ(CountOf(function), functionBefore);
        EXPECT_EQ(CountOf(frame), frameBefore);
        source.Release();
        EXPECT_EQ(CountOf(function), 1u);
        EXPECT_EQ(CountOf(frame), 1u);
    }

    // An empty reference with a stray frame copies as empty and holds nothing.
    FunctionRef empty;
    empty.localFrame = frame;
    empty.flags = FunctionRef::kFrameNotCounted;
    FunctionRef copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.localFrame, nullptr);
    EXPECT_EQ(CountOf(frame), 1u);
    empty.localFrame = nullptr;

    ReleaseObject(function);
    ReleaseObject(frame);
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Assign: the same function is not counted again, a borrowed function stays borrowed, the frame
// follows the source, and a source without frame clears the destination's.
TEST(AS2FunctionRef, AssignKeepsOwnBorrowBitAndFollowsTheSourceFrame) {
    Rig rig;
    Object* f = rig.NewObject();
    Object* g = rig.NewObject();
    Object* frame = rig.NewObject();

    FunctionRef a(f);
    a.SetLocalFrame(frame, false);
    EXPECT_EQ(CountOf(f), 2u);
    EXPECT_EQ(CountOf(frame), 2u);

    FunctionRef sameFunction(f); // f: 3
    a = sameFunction;            // same function: no new count; source has no frame: a's is dropped
    EXPECT_EQ(CountOf(f), 3u);
    EXPECT_EQ(a.localFrame, nullptr);
    EXPECT_EQ(CountOf(frame), 1u);

    FunctionRef other(g);
    other.SetLocalFrame(frame, true); // borrowed frame
    a = other;
    EXPECT_EQ(a.function, g);
    EXPECT_EQ(CountOf(f), 2u);
    EXPECT_EQ(CountOf(g), 3u);
    EXPECT_EQ(a.localFrame, frame);
    EXPECT_EQ(a.flags, FunctionRef::kFrameNotCounted);
    EXPECT_EQ(CountOf(frame), 1u);

    // A reference that borrows its function takes the new one without counting it.
    FunctionRef borrowing;
    borrowing.flags = FunctionRef::kFunctionNotCounted;
    borrowing = sameFunction;
    EXPECT_EQ(borrowing.function, f);
    EXPECT_EQ(CountOf(f), 2u);
    EXPECT_EQ(borrowing.flags, FunctionRef::kFunctionNotCounted);
    borrowing.Release();
    EXPECT_EQ(CountOf(f), 2u);

    // Self-assignment changes nothing.
    a = a;
    EXPECT_EQ(CountOf(g), 3u);

    // Setting the frame it already holds keeps it alive.
    FunctionRef holder(g);
    Object* lone = rig.NewObject();
    holder.SetLocalFrame(lone, false);
    ReleaseObject(lone); // now only holder counts it
    holder.SetLocalFrame(lone, false);
    EXPECT_EQ(CountOf(lone), 1u);
    holder.Release();

    a.Release();
    other.Release();
    sameFunction.Release();
    ReleaseObject(f);
    ReleaseObject(g);
    ReleaseObject(frame);
    rig.Collect();
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Assignment never writes the destination's member-flags byte; a new copy starts with 0.
TEST(AS2Value, CopiesLeaveTheDestinationMemberFlags) {
    Rig rig;
    Value member(1.0);
    member.SetMemberFlags(Value::kDontEnum | Value::kReadOnly);
    Value source = rig.Str("s");
    source.SetMemberFlags(Value::kDontDelete);
    member = source;
    EXPECT_EQ(member.GetKind(), Value::kString);
    EXPECT_EQ(member.GetMemberFlags(), Value::kDontEnum | Value::kReadOnly);
    member.SetNumber(3);
    EXPECT_EQ(member.GetMemberFlags(), Value::kDontEnum | Value::kReadOnly);
    Value fresh(source);
    EXPECT_EQ(fresh.GetMemberFlags(), 0);
}

// A value that holds the only count of an object can be assigned something that lives inside
// that object: the copy is made before the release.
TEST(AS2Value, AssignFromInsideTheReleasedObject) {
    Rig rig;
    Object* holder = rig.NewObject();
    ASSERT_TRUE(rig.Set(holder, "inner", rig.Str("kept")));
    Value v = Rig::Obj(holder);
    ReleaseObject(holder); // v holds the only count
    int64_t i = holder->GetMembers().FindName(rig.Name("inner").GetEntry(), true);
    ASSERT_GE(i, 0);
    v = holder->GetMembers().At(i).value;
    EXPECT_EQ(v.GetKind(), Value::kString);
    EXPECT_STREQ(v.GetStringEntry()->ToCStr(), "kept");
    EXPECT_EQ(rig.LiveObjects(), 0);
}

// Display-object values count their handle; a null handle copies and releases touching nothing.
TEST(AS2Value, DisplayObjectHandlesAreCounted) {
    Rig rig;
    Value none;
    none.SetDisplayObject(nullptr);
    Value copy(none);
    EXPECT_EQ(copy.GetKind(), Value::kDisplayObject);
    EXPECT_EQ(copy.GetDisplayObject(), nullptr);
    copy.Release();

    RIr::ASString name = rig.Name("clip");
    auto* handle = new RIr::DisplayObjectHandle(name, nullptr, nullptr);
    Value v;
    v.SetDisplayObject(handle);
    EXPECT_EQ(handle->GetRefCount(), 2);
    {
        Value c(v);
        EXPECT_EQ(handle->GetRefCount(), 3);
    }
    v.Release();
    EXPECT_EQ(handle->GetRefCount(), 1);
    handle->Release();
}

// The built-in names: one table of 178 interned entries, compared by identity.
TEST(AS2BuiltinNames, TableHoldsTheNamesByIndex) {
    Rig rig;
    const BuiltinNames& names = rig.global.GetBuiltinNames();
    struct Case {
        size_t index;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},
        {1, "Object"},
        {2, "Array"},
        {7, "Function"},
        {8, "Sound"},
        {45, "LocManager"},
        {46, "<unknown>"},
        {78, "__proto__"},
        {79, "constructor"},
        {80, "__constructor__"},
        {82, "__resolve"},
        {87, "valueOf"},
        {102, "onEnterFrame"},
        {143, "0"},
        {150, "7"},
        {155, "length"},
        {156, "normal"},
        {157, "normal"},
        {170, "hardlight"},
        {171, "Sun"},
        {177, "Sat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_STREQ(names[c.index]->ToCStr(), c.text);
    }
    EXPECT_EQ(BuiltinNames::kCount, 178u);
    // Interned: the pool answers the same entries, and both "normal"s are one entry.
    EXPECT_EQ(rig.Name("Object").GetEntry(), names[BuiltinNames::kObject]);
    EXPECT_EQ(names[156], names[157]);
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (size_t d = 0; d < 7; ++d)
        EXPECT_STREQ(names[BuiltinNames::kSunday + d]->ToCStr(), days[d]);
    for (size_t digit = 0; digit < 8; ++digit) {
        char text[2] = {char('0' + digit), 0};
        EXPECT_EQ(names[BuiltinNames::kDigit0 + digit], rig.Name(text).GetEntry());
    }
    // Every name is there exactly once except the second "normal".
    size_t distinct = 0;
    for (size_t i = 0; i < BuiltinNames::kCount; ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j)
            seen = seen || names[j] == names[i];
        distinct += seen ? 0 : 1;
    }
    EXPECT_EQ(distinct, 177u);
    // Class ids 1 to 45 are the names of classes: capitalised except "capabilities".
    for (size_t id = 1; id <= BuiltinNames::kLastClassId; ++id) {
        const char* text = names[id]->ToCStr();
        EXPECT_TRUE((text[0] >= 'A' && text[0] <= 'Z') || std::strcmp(text, "capabilities") == 0) << text;
    }
}
