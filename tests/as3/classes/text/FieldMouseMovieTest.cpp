// A script-made text field under the mouse hears its own mouse events: a press, a release and the
// click reach the field's listeners with the field as target and bubble on to the stage; the
// field has placed its caret before its mouseDown listeners run; a click on an "event:" link
// sends "link" after the click. Scrolling sends "scroll"; text set by script sends no "change".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/movie/InputEventQueue.h"
#include "rir/movie/MouseState.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// What the listeners heard: "type target-name current-target-name caret".
std::vector<std::string>* gHeard = nullptr;
const AS3Value* gField = nullptr;

const AS3Value* gStage = nullptr;

std::string NameOf(VM& vm, AS3Object* object) {
    if (!object)
        return "null";
    if (gStage && object == gStage->AsObject())
        return "stage";
    AS3Value name;
    object->GetProperty(Multiname::FromValue(vm.GetPublicNamespace(),
                                             AS3Value(vm.GetStringManager().CreateFromCString("name"))),
                        name);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    name.AsString(text);
    return text.ToCStr();
}

int64_t NumberOf(AS3Value value) {
    return value.ConvertToNumberInPlace() ? int64_t(value.AsNumber()) : -99;
}

void Record(VM& vm, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    Event* e = argc > 0 ? Event::FromValue(argv[0]) : nullptr;
    if (!e || !gHeard || !gField)
        return;
    AS3Value caret;
    static_cast<AS3Object*>(gField->AsObject())
        ->GetProperty(Multiname::FromValue(vm.GetPublicNamespace(),
                                           AS3Value(vm.GetStringManager().CreateFromCString("caretIndex"))),
                      caret);
    gHeard->push_back(std::string(e->GetType().ToCStr()) + " " + NameOf(vm, e->GetTarget()) + " " +
                      NameOf(vm, e->GetCurrentTarget()) + " " +
                      std::to_string(NumberOf(caret)));
}
const NativeMethodDesc kRecordDesc = {Record, nullptr, "listener", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                      nullptr};

class FieldMouseMovie : public Rediduduv::Test::BridgeMovieFixture, protected Rediduduv::Test::ScriptCalls {
protected:
    using ScriptCalls::Str;

    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        gHeard = &heard_;
        ASSERT_TRUE(vm_->GetBuiltinInstanceTraits(VM::kClassObject)->MakeInstance(tag_));
        listener_.SetThunkClosure(&kRecordDesc, tag_.AsObject());
    }
    void TearDown() override {
        gHeard = nullptr;
        gField = nullptr;
        gStage = nullptr;
        heard_.clear();
        held_.clear();
        listener_ = AS3Value();
        tag_ = AS3Value();
        BridgeMovieFixture::TearDown();
    }
    AS3Value Stage() {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(root_->GetStage());
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    void ListenTo(const AS3Value& target, std::initializer_list<const char*> types) {
        for (const char* type : types)
            Call(target, "addEventListener", {AS3Value(Str(type)), listener_});
    }
    // Positions in twips; buttons is the held set afterwards.
    void Mouse(float x, float y, uint16_t buttons) {
        RIr::InputEventQueue& queue = movie_->GetInputQueue();
        queue.QueueMouseMove(0, Render::PointF(x, y));
        const uint32_t held = movie_->GetMouseStateRecord(0)->buttons;
        if ((buttons & 1) && !(held & 1))
            queue.QueueMouseButton(0, Render::PointF(x, y), 1, 0);
        else if (!(buttons & 1) && (held & 1))
            queue.QueueMouseButton(0, Render::PointF(x, y), 1, RIr::InputEventRecord::kMouseRelease);
        movie_->ProcessInput();
    }

    std::vector<std::string> heard_;
    AS3Value tag_;
    AS3Value listener_;
};

} // namespace

TEST_F(FieldMouseMovie, APressOnAScriptMadeFieldReachesItsListenersAfterTheCaretMoved) {
    AS3Value field = New("flash.text.TextField");
    Set(field, "name", AS3Value(Str("field")));
    Set(field, "type", AS3Value(Str("input")));
    Set(field, "text", AS3Value(Str("hello")));
    Set(field, "x", AS3Value(20.0));
    Set(field, "y", AS3Value(20.0));
    Call(Stage(), "addChild", {field});
    gField = &field;
    AS3Value stage = Stage();
    gStage = &stage;
    ASSERT_EQ(NumberOf(Get(field, "caretIndex")), 0);
    ListenTo(field, {"mouseDown", "mouseUp", "click"});
    ListenTo(stage, {"mouseDown"});

    // The default field is 100 by 100 pixels: (110, 30) is inside it, right of the five letters
    // on its first line, so the caret goes to the text's end (5).
    Mouse(110 * 20, 30 * 20, 1);
    Mouse(110 * 20, 30 * 20, 0);
    EXPECT_EQ(heard_, (std::vector<std::string>{"mouseDown field field 5", "mouseDown field stage 5",
                                                "mouseUp field field 5", "click field field 5"}));

    // Outside the field only the stage hears the press, as its own target.
    heard_.clear();
    Mouse(300 * 20, 300 * 20, 1);
    Mouse(300 * 20, 300 * 20, 0);
    EXPECT_EQ(heard_, std::vector<std::string>{"mouseDown stage stage 5"});

    // A click on a link of the field: the click, then the link's event.
    Set(field, "type", AS3Value(Str("dynamic")));
    Set(field, "htmlText", AS3Value(Str("<a href=\"event:go\">hello hello hello</a>")));
    ListenTo(field, {"link"});
    heard_.clear();
    Mouse(24 * 20, 30 * 20, 1);
    Mouse(24 * 20, 30 * 20, 0);
    // The caret is left out here: where it lands depends on the glyph widths.
    std::vector<std::string> kinds;
    for (const std::string& heard : heard_)
        kinds.push_back(heard.substr(0, heard.rfind(' ')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"mouseDown field field", "mouseDown field stage",
                                               "mouseUp field field", "click field field", "link field field"}));
}

// A field's scrolling reaches its "scroll" listeners, with the field as target; text that script
// sets is no user edit and sends no "change".
TEST_F(FieldMouseMovie, ScrollingSendsScrollAndTextSetByScriptSendsNoChange) {
    AS3Value field = New("flash.text.TextField");
    Set(field, "name", AS3Value(Str("field")));
    Set(field, "multiline", AS3Value(true));
    std::string lines;
    for (int i = 1; i <= 30; ++i)
        lines += std::to_string(i) + "\n";
    Set(field, "text", AS3Value(Str(lines.c_str())));
    Call(Stage(), "addChild", {field});
    gField = &field;
    ASSERT_GT(NumberOf(Get(field, "maxScrollV")), 3);
    ListenTo(field, {"scroll", "change"});

    Set(field, "scrollV", AS3Value(3.0));
    EXPECT_EQ(NumberOf(Get(field, "scrollV")), 3);
    ASSERT_FALSE(heard_.empty());
    for (const std::string& heard : heard_)
        EXPECT_EQ(heard.substr(0, heard.rfind(' ')), "scroll field field");

    heard_.clear();
    Set(field, "text", AS3Value(Str("short")));
    Call(field, "appendText", {AS3Value(Str(" and more"))});
    Set(field, "htmlText", AS3Value(Str("<b>bold</b>")));
    for (const std::string& heard : heard_)
        EXPECT_NE(heard.substr(0, 6), "change") << heard;
}

TEST_F(FieldMouseMovie, FieldsInTheMovieHearOnlyTheMouseThatIsOverThem) {
    // Two fields inside the root clip: the movie's mouse broadcast reaches both, but only the one
    // under the mouse may tell script.
    AS3DisplayObj* rootGlue = AS3DisplayObj::FromDisplayObject(root_->GetRootClip());
    ASSERT_NE(rootGlue, nullptr);
    AS3Value rootClip(static_cast<GCObject*>(rootGlue->GetScriptObject()));
    AS3Value stage = Stage();
    gStage = &stage;
    AS3Value fields[2];
    const char* names[2] = {"left", "right"};
    for (int i = 0; i < 2; ++i) {
        fields[i] = New("flash.text.TextField");
        Set(fields[i], "name", AS3Value(Str(names[i])));
        Set(fields[i], "text", AS3Value(Str("hello")));
        Set(fields[i], "x", AS3Value(i == 0 ? 0.0 : 200.0));
        Call(rootClip, "addChild", {fields[i]});
        ListenTo(fields[i], {"mouseDown", "mouseMove", "mouseUp"});
    }
    gField = &fields[0];
    ListenTo(stage, {"mouseDown"});

    struct Case {
        float x;
        std::vector<std::string> heard; // without the caret
    };
    const Case cases[] = {
        {50, {"mouseMove left left", "mouseDown left left", "mouseDown left stage", "mouseUp left left"}},
        {250, {"mouseMove right right", "mouseDown right right", "mouseDown right stage", "mouseUp right right"}},
        {150, {"mouseDown stage stage"}},
    };
    for (const Case& c : cases) {
        heard_.clear();
        Mouse(c.x * 20, 50 * 20, 1);
        Mouse(c.x * 20, 50 * 20, 0);
        std::vector<std::string> kinds;
        for (const std::string& heard : heard_)
            kinds.push_back(heard.substr(0, heard.rfind(' ')));
        EXPECT_EQ(kinds, c.heard) << c.x;
    }
}
