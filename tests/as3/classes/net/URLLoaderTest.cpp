// URLLoader as the movie root's load target: data by format, the events with and without
// listeners, the progress counts, and load's argument check.
#include <gtest/gtest.h>

#include <string>

#include "as3/classes/events/ProgressEvent.h"
#include "as3/classes/net/URLLoader.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "support/script/EventFixture.h"

namespace Rediduduv {
namespace Test {
namespace {

// Drives a script-made URLLoader directly through its C++ methods, with no movie root and no
// request sent. The fixture builds the loader and reaches its script properties by name, so a test
// can set state from one side and check it from the other. The data setters and dispatch calls
// stand in for what a finished load would deliver, and the results are read back from the same
// slots script sees. Listeners record their calls in the shared list, which gives the order of
// events.
class URLLoaderTest : public EventFixture {
public:
    AS3::URLLoader* NewLoader() {
        AS3::GCPtr<AS3::AS3Object> made;
        EXPECT_TRUE(vm->ConstructByClassName(made, "flash.net.URLLoader", 0, nullptr));
        holder.SetObject(made);
        SetName(holder, "loader");
        return AS3::URLLoader::FromValue(holder);
    }
    void SetFormat(AS3::URLLoader* l, const char* format) {
        ASSERT_TRUE(l->SetProperty(Name("dataFormat"), AS3::AS3Value(Str(format))));
    }
    AS3::AS3Value Slot(AS3::URLLoader* l, const char* name) {
        AS3::AS3Value v;
        l->GetProperty(Name(name), v);
        return v;
    }
    AS3::AS3Value holder;
};

TEST_F(URLLoaderTest, FormatsAreComparedExactly) {
    AS3::URLLoader* l = NewLoader();
    // A new loader already answers as text, before a format is set.
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->IsTextFormat());
    // Each row sets the format on the same loader, so a row also shows that the previous answer is
    // gone. A wrong case or a trailing space, as in "binary ", matches none of the three formats.
    const struct {
        const char* format;
        bool binary, text, variables;
    } cases[] = {{"binary", true, false, false}, {"Binary", false, false, false},
                 {"text", false, true, false},   {"variables", false, false, true},
                 {"TEXT", false, false, false},  {"binary ", false, false, false}};
    for (const auto& c : cases) {
        SetFormat(l, c.format);
        EXPECT_EQ(l->IsBinaryFormat(), c.binary) << c.format;
        EXPECT_EQ(l->IsTextFormat(), c.text) << c.format;
        EXPECT_EQ(l->IsVariablesFormat(), c.variables) << c.format;
    }
}

TEST_F(URLLoaderTest, DataFromTextBytesAndVariables) {
    AS3::URLLoader* l = NewLoader();
    l->SetDataFromText(vm->GetStringManager().CreateFromChars("ab", 2));
    EXPECT_EQ(Text(Slot(l, "data")), "ab");

    // The zero in the middle and the 255 show that the length comes from the argument and that
    // bytes pass through unchanged.
    const uint8_t bytes[] = {1, 0, 2, 255};
    l->SetDataFromBytes(bytes, sizeof bytes);
    AS3::ByteArray* b = AS3::ByteArray::FromValue(Slot(l, "data"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->GetLength(), 4u);
    EXPECT_EQ(memcmp(b->GetData(), bytes, 4), 0);
    // The position is back at the start, so a script's first read gets byte 1 and not the end of
    // the data.
    EXPECT_EQ(b->GetPosition(), 0u);

    l->SetDataFromVariables(vm->GetStringManager().CreateCopyFromCString("a=1&b=two"));
    AS3::AS3Value vars = Slot(l, "data");
    ASSERT_TRUE(vars.IsObject());
    AS3::AS3Value a;
    static_cast<AS3::AS3Object*>(vars.AsObject())->GetProperty(Name("b"), a);
    EXPECT_EQ(Text(a), "two");
}

TEST_F(URLLoaderTest, EventsNeedListenersExceptIOError) {
    AS3::URLLoader* l = NewLoader();
    // No listeners: nothing runs and the counts stay.
    l->DispatchOpen();
    // The 7 differs from the 12 used later, so a count stored without a listener could not be
    // mistaken for the later one.
    l->DispatchProgress(7, 7);
    l->DispatchComplete();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Text(Slot(l, "bytesLoaded")), "0");
    EXPECT_EQ(Text(Slot(l, "bytesTotal")), "0");

    // Filled from inside the progress listener, this shows that the event object itself carries
    // the count, apart from the loader's bytesLoaded slot.
    uint64_t seenLoaded = 0;
    Add(l, "open", "open");
    Add(l, "complete", "complete");
    l->AddEventListener(Str("progress"),
                        Listener("progress",
                                 [&](AS3::Event* e) {
                                     if (auto* p = dynamic_cast<AS3::ProgressEvent*>(e))
                                         seenLoaded = p->bytesLoaded;
                                 }),
                        false, 0, false);
    Add(l, "ioError", "ioError");
    l->DispatchOpen();
    l->DispatchProgress(12, 12);
    l->DispatchComplete();
    l->DispatchIOError("Can't open x");
    // The list was empty before the listeners were added, so these four entries come from the
    // second round alone, in dispatch order.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].listener, "open");
    EXPECT_EQ(calls[1].listener, "progress");
    EXPECT_EQ(calls[2].listener, "complete");
    EXPECT_EQ(calls[3].listener, "ioError");
    EXPECT_EQ(calls[0].currentTarget, "loader");
    EXPECT_EQ(seenLoaded, 12u);
    EXPECT_EQ(Text(Slot(l, "bytesLoaded")), "12");
    EXPECT_EQ(Text(Slot(l, "bytesTotal")), "12");
}

TEST_F(URLLoaderTest, LoadOfNullRaisesTypeError) {
    AS3::URLLoader* l = NewLoader();
    AS3::AS3Value nullArg;
    nullArg.SetNull();
    l->Load(nullArg);
    // Load reports the bad argument as a pending exception on the machine; it is cleared so that
    // it does not reach the fixture's teardown.
    EXPECT_TRUE(vm->IsExceptionPending());
    vm->ClearException();
}

} // namespace
} // namespace Test
} // namespace Rediduduv
