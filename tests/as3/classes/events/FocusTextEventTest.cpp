// FocusEvent, TextEvent, IMEEvent and ContextMenuEvent: constructors, members, clones, text
// forms, the unbuilt members and the focus creator.
#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/events/TextEvent.h"
#include "support/script/EventFixture.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::EventFixture;
using Rediduduv::Test::FakeDisplayDispatcherTraits;
using Rediduduv::Test::FakeEventDisplayNode;
using Rediduduv::Test::RecordingLog;

namespace {

// These tests cover events that carry extra data, a related object or text, beyond the basic event
// fields. The fixture loads the display classes first, then builds one sprite over a fake display
// node, so that focus events have a real display object to refer to. Events are made with script
// arguments through New and read back through script properties or the native type. Where a member
// only reports that it is not implemented, a recording log is installed around that call alone, so
// the message count stays exact.
class FocusTextEvents : public EventFixture {
public:
    FocusTextEvents() {
        EXPECT_TRUE(LoadDisplayClasses(*vm));
        spriteTraits_.Adopt(new FakeDisplayDispatcherTraits(*vm, kSpriteClassDesc));
        spriteTraits_->Make(&node_, sprite);
    }
    AS3Value New(const char* cls, std::vector<AS3Value> args) {
        AS3Value out;
        // New returns a value, so it cannot use ASSERT. A failed construction is recorded and the
        // test goes on with whatever out holds.
        EXPECT_TRUE(ClassObject(cls)->Construct(out, uint32_t(args.size()), args.data()));
        return out;
    }

    AS3Value sprite;

private:
    FakeEventDisplayNode node_;
    GCPtr<FakeDisplayDispatcherTraits> spriteTraits_;
};

} // namespace

TEST_F(FocusTextEvents, FocusEventConstructorCloneAndText) {
    AS3Value plain;
    NewDispatcher(plain);
    // With only a type given, bubbles is false and relatedObject is null.
    AS3Value alone = New("FocusEvent", {AS3Value(Str("focusIn"))});
    EXPECT_FALSE(Get(alone, "bubbles").AsBool());
    EXPECT_TRUE(Get(alone, "relatedObject").IsNull());

    // The order is type, bubbles, cancelable, related object, shift key, key code and a seventh
    // text argument. The key code arrives as the number 9.0 and is stored as the uint 9.
    AS3Value full = New("FocusEvent", {AS3Value(Str("keyFocusChange")), AS3Value(true), AS3Value(true), sprite,
                                       AS3Value(true), AS3Value(9.0), AS3Value(Str("top"))});
    EXPECT_EQ(Get(full, "relatedObject").AsObject(), sprite.AsObject());
    EXPECT_TRUE(Get(full, "shiftKey").AsBool());
    EXPECT_EQ(Get(full, "keyCode").AsUInt(), 9u);
    // A plain dispatcher is not a display object, so it is dropped: construction still succeeds
    // and relatedObject reads as null.
    AS3Value notInteractive = New("FocusEvent", {AS3Value(Str("focusOut")), AS3Value(true), AS3Value(false), plain});
    EXPECT_TRUE(Get(notInteractive, "relatedObject").IsNull());

    AS3Value copy;
    ASSERT_TRUE(Invoke(full, "clone", {}, copy));
    FocusEvent* c = FocusEvent::FromValue(copy);
    ASSERT_NE(c, nullptr);
    // The clone is a new object but refers to the same sprite.
    EXPECT_NE(copy.AsObject(), full.AsObject());
    EXPECT_EQ(c->relatedObject.Get(), sprite.AsObject());
    EXPECT_TRUE(c->shiftKey);
    EXPECT_EQ(c->keyCode, 9u);
    EXPECT_TRUE(c->HasFlag(Event::kCancelable));

    AS3Value r;
    ASSERT_TRUE(Invoke(alone, "toString", {}, r));
    // A null object is printed as the bare word null, without quotes.
    EXPECT_EQ(Text(r), "[FocusEvent type=\"focusIn\" bubbles=false cancelable=false eventPhase=2 "
                       "relatedObject=null shiftKey=false keyCode=0]");

    RecordingLog log;
    SetGlobalLog(&log);
    // Reading the property logs one message and still gives a value whose text is empty.
    AS3Value direction = Get(alone, "direction");
    SetGlobalLog(nullptr);
    EXPECT_EQ(Text(direction), "");
    ASSERT_EQ(log.GetMessageCount(), 1u);
    EXPECT_EQ(log.GetMessages()[0].text, "The method FocusEvent::directionGet() is not implemented\n");

    GCPtr<AS3Object> made;
    // The native creator sets bubbles by itself, while a script that passes only a type gets an
    // event that does not bubble.
    ASSERT_TRUE(CreateFocusEventObject(made, *vm, Str("focusOut"), static_cast<AS3Object*>(sprite.AsObject()), 0,
                                       false, 0));
    auto* f = dynamic_cast<FocusEvent*>(made.Get());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->HasFlag(Event::kBubbles));
    EXPECT_FALSE(f->HasFlag(Event::kCancelable));
    EXPECT_EQ(f->relatedObject.Get(), sprite.AsObject());
}

TEST_F(FocusTextEvents, TextAndIMEEvents) {
    // The text argument is converted like the type, so the number 42.0 is stored as "42".
    AS3Value t = New("TextEvent", {AS3Value(Str("textInput")), AS3Value(false), AS3Value(false), AS3Value(42.0)});
    EXPECT_EQ(Text(Get(t, "text")), "42");
    AS3Value r;
    ASSERT_TRUE(Invoke(t, "toString", {}, r));
    EXPECT_EQ(Text(r), "[TextEvent type=\"textInput\" bubbles=false cancelable=false eventPhase=2 text=\"42\"]");
    // The zero ends the string, since no length is passed. The first character takes two bytes in
    // UTF-8, D0 96.
    const char16_t typed[] = {u'\u0416', u'a', 0};
    TextEvent::FromValue(t)->SetTextFromWideString(typed);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // letter a is one of them.
    EXPECT_EQ(Text(Get(t, "text")), "\xD0\x96" "a");

    RecordingLog log;
    SetGlobalLog(&log);
    // The constructor logs its message but still fills in the event, as the text and bubbles
    // checks below show.
    AS3Value ime = New("IMEEvent", {AS3Value(Str("imeComposition")), AS3Value(true), AS3Value(false),
                                    AS3Value(Str("kana"))});
    SetGlobalLog(nullptr);
    ASSERT_EQ(log.GetMessageCount(), 1u);
    EXPECT_EQ(log.GetMessages()[0].text, "The method instance::IMEEvent::AS3Constructor() is not implemented\n");
    EXPECT_EQ(Text(Get(ime, "text")), "kana");
    // Both calls report success, so a script caller sees a null clone and an empty string, not an
    // error.
    ASSERT_TRUE(Invoke(ime, "clone", {}, r));
    EXPECT_TRUE(r.IsNull());
    ASSERT_TRUE(Invoke(ime, "toString", {}, r));
    EXPECT_EQ(Text(r), "");
    // The native copy the dispatcher makes is a TextEvent.
    Event* copy = Ev(ime)->Clone();
    ASSERT_NE(copy, nullptr);
    // The script clone gives null but the native one works. It keeps the text and the flags and
    // loses the IMEEvent class.
    EXPECT_EQ(copy->GetTraits(), Cls("TextEvent")->GetInstanceTraits());
    EXPECT_EQ(std::string(static_cast<TextEvent*>(copy)->text.ToCStr()), "kana");
    EXPECT_TRUE(copy->HasFlag(Event::kBubbles));
    // The raw pointer from Clone owns a reference that no smart pointer holds, so it is released
    // by hand.
    copy->Release();

    AS3Value menu = New("ContextMenuEvent", {AS3Value(Str("menuSelect"))});
    EXPECT_EQ(Text(Get(menu, "type")), "menuSelect");
}
