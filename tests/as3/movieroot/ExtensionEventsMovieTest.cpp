// The extension event classes in a playing movie: focus changes and text events come as
// FocusEventEx and TextEventEx (with their controller) while the movie's extensions are on and as
// the flash.events classes while they are off; clones keep the class and the indexes; "link"
// events carry the text after "event:"; IMEEventEx carries its message and its constants.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/FocusEvent.h"
#include "as3/classes/events/TextEvent.h"
#include "as3/classes/rir/ExtensionEvents.h"
#include "as3/classes/rir/IMEManager.h"
#include "as3/classes/text/AS3TextField.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/movieroot/IMEManagerAS3.h"
#include "as3/vm/object/Multiname.h"
#include "rir/load/http/URLBuilder.h"
#include "rir/state/StateSetImpl.h"
#include "rir/state/TaskManagerState.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"
#include "support/writer/AbcBuilder.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// What a listener heard: the class name the event reports, its type and the event itself.
struct Heard {
    std::string cls;
    std::string type;
    GCPtr<AS3Object> event;
};
std::vector<Heard>* gHeard = nullptr;
// A listener that calls preventDefault when set.
bool gPrevent = false;

void ExRecord(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    Event* e = argc > 0 ? Event::FromValue(argv[0]) : nullptr;
    if (!e || !gHeard)
        return;
    gHeard->push_back({e->GetClassName(), e->GetType().ToCStr(), GCPtr<AS3Object>(e)});
    if (gPrevent)
        e->PreventDefault();
}
const NativeMethodDesc kExRecordDesc = {ExRecord, nullptr, "listener", nullptr,
                                        PackMethod(NativeMethodDesc::kMethod), nullptr};

// A listener that replaces the text of *gRetextField with new HTML holding links.
const AS3Value* gRetextField = nullptr;
VM* gRetextVM = nullptr;
void Retext(VM&, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    if (!gRetextField || !gRetextVM)
        return;
    AS3Value html(gRetextVM->GetStringManager().CreateFromCString(
        "<a href=\"event:a\">one</a> <a href=\"event:b\">two</a> <a href=\"event:c\">three</a>"));
    Multiname name = Multiname::FromValue(gRetextVM->GetPublicNamespace(),
                                          AS3Value(gRetextVM->GetStringManager().CreateFromCString("htmlText")));
    static_cast<AS3Object*>(gRetextField->AsObject())->SetProperty(name, html);
}
const NativeMethodDesc kRetextDesc = {Retext, nullptr, "retext", nullptr, PackMethod(NativeMethodDesc::kMethod),
                                      nullptr};

class ExtensionEventsMovie : public Rediduduv::Test::BridgeMovieFixture,
                             protected Rediduduv::Test::ScriptCalls {
protected:
    using ScriptCalls::Str;

    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        gHeard = &heard_;
        gPrevent = false;
        ASSERT_TRUE(vm_->GetBuiltinInstanceTraits(VM::kClassObject)->MakeInstance(tag_));
        listener_.SetThunkClosure(&kExRecordDesc, tag_.AsObject());
    }
    void TearDown() override {
        gHeard = nullptr;
        heard_.clear();
        held_.clear();
        // Script values go before the machine that collects them.
        listener_ = AS3Value();
        tag_ = AS3Value();
        BridgeMovieFixture::TearDown();
    }
    AS3Value Stage() {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(root_->GetStage());
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    AS3Value OnStage(const char* cls) {
        AS3Value v = New(cls);
        Call(Stage(), "addChild", {v});
        return v;
    }
    std::string Text(const AS3Value& v) {
        RIr::ASString s = vm_->GetStringManager().GetEmptyString();
        v.AsString(s);
        return s.ToCStr();
    }
    void ListenTo(const AS3Value& target, const char* type) {
        Call(target, "addEventListener", {AS3Value(Str(type)), listener_});
    }
    static AS3DisplayObj* Glue(const AS3Value& v) {
        return AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(v.AsObject()));
    }

    std::vector<Heard> heard_;
    AS3Value tag_;
    AS3Value listener_;
};

} // namespace

TEST_F(ExtensionEventsMovie, FocusChangesComeAsFocusEventExOnlyWithTheExtensions) {
    AS3Value a = OnStage("flash.display.Sprite");
    AS3Value b = OnStage("flash.display.Sprite");
    for (const AS3Value& s : {a, b}) {
        ListenTo(s, "focusIn");
        ListenTo(s, "focusOut");
    }
    // Off: the flash.events class.
    Set(Stage(), "focus", a);
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].cls, "FocusEvent");
    EXPECT_EQ(dynamic_cast<FocusEventEx*>(heard_[0].event.Get()), nullptr);

    // On: every change, script's too, sends FocusEventEx with both related objects.
    root_->SetExtensionsEnabled(true);
    heard_.clear();
    Set(Stage(), "focus", b);
    ASSERT_EQ(heard_.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto* e = dynamic_cast<FocusEventEx*>(heard_[i].event.Get());
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->relatedObject.Get(), (i == 0 ? b : a).AsObject());
    }
    EXPECT_EQ(heard_[0].type, "focusOut");
    EXPECT_EQ(heard_[1].type, "focusIn");

    // The controller of the change reaches the event, its script member and its clone.
    heard_.clear();
    Glue(a)->OnFocus(true, Glue(b)->GetDisplayObject(), 3, 0);
    ASSERT_EQ(heard_.size(), 1u);
    AS3Value event(static_cast<GCObject*>(heard_[0].event.Get()));
    EXPECT_EQ(Get(event, "controllerIdx").AsUInt(), 3u);
    AS3Value copy = Call(event, "clone");
    auto* c = FocusEventEx::FromValue(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->controllerIdx, 3u);
    EXPECT_EQ(c->relatedObject.Get(), b.AsObject());
    Set(copy, "controllerIdx", AS3Value(7.0));
    EXPECT_EQ(c->controllerIdx, 7u);
    // A script-made FocusEventEx takes FocusEvent's arguments.
    AS3Value made;
    AS3Value args[4] = {AS3Value(Str("focusIn")), AS3Value(true), AS3Value(false), a};
    ASSERT_TRUE(static_cast<Class*>(ClassObject("rediduduv.rir.FocusEventEx").AsObject())->Construct(made, 4, args));
    EXPECT_EQ(Get(made, "relatedObject").AsObject(), a.AsObject());
    EXPECT_EQ(Get(made, "controllerIdx").AsUInt(), 0u);
}

TEST_F(ExtensionEventsMovie, TextInputAndLinksComeAsTextEventExWithTheExtensions) {
    AS3Value field = OnStage("flash.text.TextField");
    Set(field, "type", AS3Value(Str("input")));
    ListenTo(field, "textInput");
    ListenTo(field, "link");
    auto* player = AS3TextField::FromDisplayObject(Glue(field)->GetDisplayObject());
    ASSERT_NE(player, nullptr);

    struct Row {
        bool extensions;
        const char* cls;
    };
    for (const Row& row : {Row{false, "TextEvent"}, Row{true, "TextEventEx"}}) {
        SCOPED_TRACE(row.cls);
        root_->SetExtensionsEnabled(row.extensions);
        heard_.clear();
        player->DispatchLink("menu/start", 2);
        ASSERT_EQ(heard_.size(), 1u);
        EXPECT_EQ(heard_[0].cls, row.cls);
        EXPECT_EQ(heard_[0].type, "link");
        auto* link = dynamic_cast<TextEvent*>(heard_[0].event.Get());
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(std::string(link->text.ToCStr()), "menu/start");
        EXPECT_TRUE(link->HasFlag(Event::kBubbles));
        EXPECT_FALSE(link->HasFlag(Event::kCancelable));
        if (row.extensions) {
            AS3Value event(static_cast<GCObject*>(link));
            EXPECT_EQ(Get(event, "controllerIdx").AsUInt(), 2u);
            EXPECT_EQ(Get(event, "buttonIdx").AsUInt(), 0u);
            AS3Value copy = Call(event, "clone");
            auto* c = TextEventEx::FromValue(copy);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->controllerIdx, 2u);
            EXPECT_EQ(std::string(c->text.ToCStr()), "menu/start");
        }

        // Typed text: a cancelable textInput of the same class; a prevented default drops it.
        heard_.clear();
        Set(field, "text", AS3Value(Str("")));
        Set(Stage(), "focus", field);
        gPrevent = true;
        player->OnCharEvent('q', 0);
        gPrevent = false;
        player->OnCharEvent('r', 0);
        ASSERT_EQ(heard_.size(), 2u);
        EXPECT_EQ(heard_[0].cls, row.cls);
        EXPECT_EQ(heard_[0].type, "textInput");
        EXPECT_TRUE(dynamic_cast<Event*>(heard_[0].event.Get())->HasFlag(Event::kCancelable));
        EXPECT_EQ(Text(Get(field, "text")), "r");
    }
}

// A mouse coming onto and leaving a link of a field with a style sheet: with the extensions on,
// "linkMouseOver" and "linkMouseOut" carry the link's whole URL and the mouse; off, nothing.
TEST_F(ExtensionEventsMovie, LinkMouseOverAndOutComeOnlyWithTheExtensions) {
    AS3Value field = OnStage("flash.text.TextField");
    AS3Value sheet = New("flash.text.StyleSheet");
    Call(sheet, "parseCSS", {AS3Value(Str("a:hover { color: #FF0000; }"))});
    Set(field, "styleSheet", sheet);
    Set(field, "htmlText", AS3Value(Str("ab<a href=\"event:menu/start\">go</a>cd")));
    ListenTo(field, "linkMouseOver");
    ListenTo(field, "linkMouseOut");
    auto* player = AS3TextField::FromDisplayObject(Glue(field)->GetDisplayObject());
    ASSERT_NE(player, nullptr);
    // "go" spans the characters 2 and 3.
    for (bool extensions : {false, true}) {
        SCOPED_TRACE(extensions);
        root_->SetExtensionsEnabled(extensions);
        heard_.clear();
        player->ChangeLinkState(TextField::kLinkRollOver, 4, 3, 1);
        player->ChangeLinkState(TextField::kLinkRollOut, 4, 0, 0);
        if (!extensions) {
            EXPECT_TRUE(heard_.empty());
            continue;
        }
        ASSERT_EQ(heard_.size(), 2u);
        const char* const kTypes[] = {"linkMouseOver", "linkMouseOut"};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(heard_[i].cls, "TextEventEx");
            EXPECT_EQ(heard_[i].type, kTypes[i]);
            auto* e = dynamic_cast<TextEventEx*>(heard_[i].event.Get());
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(std::string(e->text.ToCStr()), "event:menu/start");
            EXPECT_EQ(e->controllerIdx, 4u);
        }
    }
    // Off the link nothing is sent.
    heard_.clear();
    player->ChangeLinkState(TextField::kLinkRollOver, 0, 0, 1);
    EXPECT_TRUE(heard_.empty());

    // A listener that gives the field new text (a new link table) while the link states change
    // leaves nothing pointing into the old table (ASan).
    gRetextField = &field;
    gRetextVM = vm_;
    AS3Value retext;
    retext.SetThunkClosure(&kRetextDesc, tag_.AsObject());
    Call(field, "addEventListener", {AS3Value(Str("linkMouseOver")), retext});
    Call(field, "addEventListener", {AS3Value(Str("linkMouseOut")), retext});
    heard_.clear();
    EXPECT_TRUE(player->ChangeLinkState(TextField::kLinkRollOver, 1, 3, 1));
    player->ChangeLinkState(TextField::kLinkRollOut, 1, 0, 0);
    EXPECT_EQ(heard_.size(), 1u); // the new table forgot the mouse: no roll-out
    gRetextField = nullptr;
    gRetextVM = nullptr;
}

TEST_F(ExtensionEventsMovie, IMEEventExCarriesItsMessageAndNamesItsTypes) {
    GCPtr<AS3Object> made;
    ASSERT_TRUE(CreateIMEEventExObject(made, *vm_, Str("SetIMEName"), Str("kana")));
    AS3Value event(static_cast<GCObject*>(made.Get()));
    EXPECT_EQ(Text(Get(event, "message")), "kana");
    EXPECT_TRUE(Get(event, "bubbles").AsBool());
    EXPECT_TRUE(Get(event, "cancelable").AsBool());
    // Its clones are plain Events.
    AS3Value copy = Call(event, "clone");
    ASSERT_NE(Event::FromValue(copy), nullptr);
    EXPECT_EQ(IMEEventEx::FromValue(copy), nullptr);

    AS3Value cls = ClassObject("rediduduv.rir.IMEEventEx");
    const char* const kConstants[][2] = {
        {"SET_CURRENT_INPUT_LANGUAGE", "SetCurrentInputLanguage"},
        {"SET_SUPPORTED_LANGUAGES", "SetSupportedLanguages"},
        {"SET_SUPPORTED_IMENAMES", "SetSupportedIMENames"},
        {"SET_IMENAME", "SetIMEName"},
        {"SET_CURRENT_LANGUAGE", "SetCurrentLanguage"},
        {"REMOVE_STATUS_WINDOW", "RemoveStatusWindow"},
        {"DISPLAY_STATUS_WINDOW", "DisplayStatusWindow"},
        {"SET_CONVERSION_STATUS", "SetConversionStatus"},
    };
    for (const auto& k : kConstants)
        EXPECT_EQ(Text(Get(cls, k[0])), k[1]) << k[0];
    AS3Value textEx = ClassObject("rediduduv.rir.TextEventEx");
    EXPECT_EQ(Text(Get(textEx, "LINK_MOUSE_OVER")), "linkMouseOver");
    EXPECT_EQ(Text(Get(textEx, "LINK_MOUSE_OUT")), "linkMouseOut");
}

namespace {

// The host's IME manager: lets the IME side look at focus changes when allow is set and records
// what it is told.
class FakePlatformIME : public IMEManager {
public:
    void SendLangBarMessage(RIr::DisplayObjectBase*, const char*, const char*) override {}
    const char16_t* GetCompositionString() override { return nullptr; }
    String GetOSVersion() override { return String(); }
    bool CheckFocusChange(uint32_t, RIr::DisplayObjectBase*, RIr::DisplayObjectBase*) override { return allow; }
    void OnFocusLeft(RIr::DisplayObjectBase* field) override { left.push_back(field); }
    void EnableIME(bool on) override { enabled.push_back(on); }
    bool ChecksIMEMovieFile() override { return checks; }
    RIr::StateSet* GetFileStates() override { return states.Get(); }

    bool allow = true;
    bool checks = false;
    Ptr<RIr::StateSetImpl> states;
    std::vector<RIr::DisplayObjectBase*> left;
    std::vector<bool> enabled;
};

// Opens files as the player does and keeps every path it was asked for.
class RecordingOpener : public RIr::FileOpener {
public:
    File* OpenFile(const char* path, int32_t flags, int32_t mode) override {
        paths.push_back(path ? path : "");
        return RIr::FileOpener::OpenFile(path, flags, mode);
    }
    std::vector<std::string> paths;
};

class IMESide : public ExtensionEventsMovie {
protected:
    void SetUp() override {
        ExtensionEventsMovie::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        platform_ = AdoptRef(new FakePlatformIME);
        ime_ = AS3Support::CreateIMEManager();
        ASSERT_TRUE(ime_);
        root_->SetIMEManager(ime_.Get());
        ime_->SetPlatform(platform_.Get());
    }
    void TearDown() override {
        root_->SetIMEManager(nullptr);
        ime_ = nullptr;
        ExtensionEventsMovie::TearDown();
    }
    static RIr::DisplayObjectBase* Player(const AS3Value& v) { return Glue(v)->GetDisplayObject(); }

    Ptr<FakePlatformIME> platform_;
    Ptr<IMEManagerAS3> ime_;
};

} // namespace

TEST_F(IMESide, StatusTextsReachTheListeningFurnitureOnly) {
    AS3Value bar = OnStage("flash.display.Sprite");
    AS3Value window = OnStage("flash.display.Sprite");
    ime_->SetLangBar(Player(bar));
    ime_->SetStatusWindow(Player(window));
    ListenTo(bar, "SetIMEName");
    ListenTo(bar, "SetCurrentLanguage");
    ListenTo(window, "SetCurrentLanguage");
    ListenTo(window, "DisplayStatusWindow");

    using Send = void (IMEManagerAS3::*)(const char*);
    struct Row {
        Send send;
        const char* type;
        const char* target; // null: nobody listens there
    };
    const Row rows[] = {
        {&IMEManagerAS3::SetIMEName, "SetIMEName", "bar"},
        // The current language goes to the status window, not to the language bar.
        {&IMEManagerAS3::SetCurrentLanguage, "SetCurrentLanguage", "window"},
        {&IMEManagerAS3::DisplayStatusWindow, "DisplayStatusWindow", "window"},
        {&IMEManagerAS3::SetConversionStatus, "SetConversionStatus", nullptr},
        {&IMEManagerAS3::SetSupportedLanguages, "SetSupportedLanguages", nullptr},
        {&IMEManagerAS3::SetSupportedIMENames, "SetSupportedIMENames", nullptr},
        {&IMEManagerAS3::SetCurrentInputLanguage, "SetCurrentInputLanguage", nullptr},
        {&IMEManagerAS3::RemoveStatusWindow, "RemoveStatusWindow", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        heard_.clear();
        (ime_.Get()->*row.send)("ja-JP");
        if (!row.target) {
            EXPECT_TRUE(heard_.empty());
            continue;
        }
        ASSERT_EQ(heard_.size(), 1u);
        EXPECT_EQ(heard_[0].type, row.type);
        auto* e = dynamic_cast<IMEEventEx*>(heard_[0].event.Get());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->message.ToCStr()), "ja-JP");
        const AS3Value& target = std::string(row.target) == "bar" ? bar : window;
        EXPECT_EQ(e->GetTarget(), target.AsObject());
    }
    // Detached from the movie, nothing is sent.
    heard_.clear();
    ime_->SetMovie(nullptr);
    ime_->SetIMEName("x");
    EXPECT_TRUE(heard_.empty());
}

TEST_F(IMESide, ClicksIntoTheIMEMovieKeepTheFocusAndFieldsSwitchIMEInput) {
    AS3Value input = OnStage("flash.text.TextField");
    Set(input, "type", AS3Value(Str("input")));
    AS3Value other = OnStage("flash.text.TextField");
    AS3Value sprite = OnStage("flash.display.Sprite");
    // IME furniture: a clip whose script object names one of the three marks, and a child in it.
    AS3Value list = OnStage("flash.display.MovieClip");
    Set(list, "IsCandidateList", AS3Value(false));
    AS3Value inList = New("flash.display.Sprite");
    Call(list, "addChild", {inList});
    RIr::DisplayObjectBase* field = Player(input);

    // A click on the candidate list (its value is not read) keeps the old focus.
    EXPECT_EQ(ime_->OnFocusChange(0, field, Player(sprite), Player(inList)), field);
    EXPECT_TRUE(platform_->enabled.empty());
    // Focus leaving a field for nothing: the platform hears it and IME input goes off.
    EXPECT_EQ(ime_->OnFocusChange(0, field, nullptr, nullptr), nullptr);
    EXPECT_EQ(platform_->left, std::vector<RIr::DisplayObjectBase*>{field});
    EXPECT_EQ(platform_->enabled, std::vector<bool>{false});
    // Into an input field: on; into a dynamic field or a sprite: off.
    platform_->enabled.clear();
    EXPECT_EQ(ime_->OnFocusChange(0, Player(sprite), field, Player(input)), field);
    EXPECT_EQ(ime_->OnFocusChange(0, Player(sprite), Player(other), nullptr), Player(other));
    EXPECT_EQ(platform_->enabled, (std::vector<bool>{true, false}));
    // A platform that declines leaves every change as asked.
    platform_->allow = false;
    EXPECT_EQ(ime_->OnFocusChange(0, field, Player(sprite), Player(inList)), Player(sprite));

    // Through the movie: the root asks its IME side and a click into the list changes nothing.
    platform_->allow = true;
    Set(Stage(), "focus", input);
    auto focusOf = [](RIr::MovieImpl* m) { return m->GetFocusedObject(0).Get(); };
    ASSERT_EQ(focusOf(movie_.Get()), field);
    auto* listPlayer = static_cast<RIr::InteractiveObject*>(Player(inList));
    EXPECT_FALSE(movie_->RequestFocusChange(listPlayer, listPlayer, 0, 0, nullptr));
    EXPECT_EQ(focusOf(movie_.Get()), field);
    EXPECT_TRUE(ime_->IsTextFieldFocused());
}

// The IME movie's root owns the candidate list of the text field that has the focus: given when
// the movie loads (to the override, else to a focused field) and at every focus change into a
// field; held weakly, so a root that goes leaves no owner behind.
TEST_F(IMESide, TheIMEMoviesRootOwnsTheFocusedFieldsCandidateList) {
    AS3Value first = OnStage("flash.text.TextField");
    Set(first, "type", AS3Value(Str("input")));
    AS3Value second = OnStage("flash.text.TextField");
    AS3Value sprite = OnStage("flash.display.Sprite");
    auto* firstField = AS3TextField::FromDisplayObject(Player(first));
    auto* secondField = AS3TextField::FromDisplayObject(Player(second));
    ASSERT_NE(firstField, nullptr);
    ASSERT_NE(secondField, nullptr);
    Set(Stage(), "focus", first);
    ASSERT_EQ(firstField->GetCandidateListOwner(), nullptr); // nothing loaded yet

    {
        AS3Value imeRoot = New("flash.display.Sprite");
        ime_->OnIMEMovieLoaded(static_cast<AS3Object*>(imeRoot.AsObject()));
        ASSERT_EQ(ime_->GetIMEMovieRoot(), Player(imeRoot));
        EXPECT_EQ(firstField->GetCandidateListOwner().Get(), Player(imeRoot));
        EXPECT_EQ(secondField->GetCandidateListOwner(), nullptr);
        // A focus change into a field gives it the root, one into a sprite gives nobody anything.
        EXPECT_EQ(ime_->OnFocusChange(0, Player(first), Player(second), nullptr), Player(second));
        EXPECT_EQ(secondField->GetCandidateListOwner().Get(), Player(imeRoot));
        // The override wins over the focus.
        AS3Value third = OnStage("flash.text.TextField");
        auto* thirdField = AS3TextField::FromDisplayObject(Player(third));
        ime_->SetFocusOverride(Player(third));
        ime_->ApplyCandidateListOwner();
        EXPECT_EQ(thirdField->GetCandidateListOwner().Get(), Player(imeRoot));
        ime_->SetFocusOverride(Player(sprite));
        ime_->ApplyCandidateListOwner(); // not a field: nothing
        ime_->SetFocusOverride(nullptr);
    }
    // The root's last holders let go: the field no longer reaches it.
    ime_->Reset();
    held_.clear();
    root_->ForceCollectGarbage(MovieRoot::kCollectFull);
    EXPECT_EQ(secondField->GetCandidateListOwner(), nullptr);
}

TEST_F(IMESide, TheLoadedIMEMovieGetsItsFunctionsAndIsCalledByPath) {
    auto& init = NewRecorder();
    auto& deep = NewRecorder();
    auto& message = NewRecorder();
    auto& langBar = NewRecorder();
    ime_->SetHandlers(&message, &langBar);
    RIr::Value content = NewObject();
    RIr::Value panel = NewObject();
    BridgeMovieFixture::Listen(content, "Init", init);
    BridgeMovieFixture::Listen(panel, "show", deep);
    values_->SetMember(content.GetPayload(), "panel", panel);
    AS3Value script;
    root_->ToAS3Value(content, script);

    EXPECT_FALSE(ime_->InvokeIMEMovie("panel.show", nullptr, nullptr, 0)); // nothing loaded yet
    ime_->OnIMEMovieLoaded(static_cast<AS3Object*>(script.AsObject()));
    EXPECT_EQ(ime_->GetLoadState(), IMEManagerAS3::kLoaded);
    EXPECT_EQ(init.calls.size(), 1u);
    EXPECT_TRUE(Has(content, "SendIMEMessage"));
    CallMember(content, "SendIMEMessage", {BridgeMovieFixture::Str("hello")});
    ASSERT_EQ(message.calls.size(), 1u);
    EXPECT_EQ(message.calls[0].args, std::vector<std::string>{"s:hello"});

    RIr::Value arg = BridgeMovieFixture::Str("kana");
    RIr::Value result;
    EXPECT_TRUE(ime_->InvokeIMEMovie("panel.show", &result, &arg, 1));
    ASSERT_EQ(deep.calls.size(), 1u);
    EXPECT_EQ(deep.calls[0].args, std::vector<std::string>{"s:kana"});
    EXPECT_FALSE(ime_->InvokeIMEMovie("panel.missing.show", nullptr, nullptr, 0));
    EXPECT_FALSE(ime_->InvokeIMEMovie("nothing", nullptr, nullptr, 0));

    // A language bar gets its own function.
    AS3Value bar = OnStage("flash.display.MovieClip");
    ime_->AttachLangBar(Player(bar));
    RIr::Value barValue;
    root_->ToRIrValue(bar, barValue);
    CallMember(barValue, "SendLangBarMessage", {BridgeMovieFixture::Str("open")});
    EXPECT_EQ(langBar.calls.size(), 1u);

    // Loading queues once; a loaded manager never loads again.
    EXPECT_TRUE(ime_->LoadIMEMovie());
    ime_->Reset();
    EXPECT_FALSE(ime_->InvokeIMEMovie("Init", nullptr, nullptr, 0));
    EXPECT_FALSE(ime_->LoadIMEMovie()); // no movie
}

TEST_F(IMESide, LoadingQueuesOneLoadAndAFocusChangeMakesTheSideForAHostManager) {
    ime_->SetIMEMovieName("ime_not_there.swf");
    EXPECT_TRUE(ime_->LoadIMEMovie());
    EXPECT_EQ(ime_->GetLoadState(), IMEManagerAS3::kLoadQueued);
    EXPECT_TRUE(ime_->LoadIMEMovie());
    EXPECT_EQ(ime_->GetLoadState(), IMEManagerAS3::kLoadQueued);

    // Without a host manager no IME side is made; with one, the first focus change makes it.
    root_->SetIMEManager(nullptr);
    AS3Value a = OnStage("flash.text.TextField");
    Set(a, "type", AS3Value(Str("input")));
    auto* field = static_cast<RIr::InteractiveObject*>(Player(a));
    EXPECT_EQ(root_->ChooseFocus(nullptr, field, nullptr, 0), field);
    EXPECT_EQ(root_->GetIMEManager(), nullptr);
    movie_->SetState(RIr::kStateIMEManager, platform_.Get());
    EXPECT_EQ(root_->ChooseFocus(nullptr, field, nullptr, 0), field);
    EXPECT_NE(root_->GetIMEManager(), nullptr);
    EXPECT_EQ(platform_->enabled, std::vector<bool>{true});
    movie_->SetState(RIr::kStateIMEManager, nullptr);
}

// Paths with an empty component name nothing: the call fails before any member is read.
TEST_F(IMESide, TheIMEMovieIsCalledByDottedPathsWithoutEmptyParts) {
    auto& show = NewRecorder();
    RIr::Value content = NewObject();
    RIr::Value panel = NewObject();
    RIr::Value inner = NewObject();
    BridgeMovieFixture::Listen(inner, "show", show);
    values_->SetMember(panel.GetPayload(), "inner", inner);
    values_->SetMember(content.GetPayload(), "panel", panel);
    AS3Value script;
    root_->ToAS3Value(content, script);
    ime_->OnIMEMovieLoaded(static_cast<AS3Object*>(script.AsObject()));

    const struct {
        const char* path;
        bool called;
    } cases[] = {
        {"panel.inner.show", true}, {"panel..show", false}, {"panel.inner..show", false},
        {".panel.inner.show", false}, {"panel.inner.show.", false}, {"", false},
        {".", false}, {"..", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        show.calls.clear();
        RIr::Value arg = BridgeMovieFixture::Str("kana");
        RIr::Value result;
        EXPECT_EQ(ime_->InvokeIMEMovie(c.path, &result, &arg, 1), c.called);
        ASSERT_EQ(show.calls.size(), c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(show.calls[0].args, std::vector<std::string>{"s:kana"});
        }
        EXPECT_FALSE(vm_->IsExceptionPending());
    }
}

// With file checks on, the IME movie is looked for beside an absolute movie (the fixture's is):
// a missing file fails the load and leaves it to be tried again; a found one queues it once.
TEST_F(IMESide, FileChecksFindTheIMEMovieBesideTheMovie) {
    Ptr<RecordingOpener> opener = MakePtr<RecordingOpener>();
    platform_->states = MakePtr<RIr::StateSetImpl>();
    platform_->states->SetState(RIr::kStateFileOpener, opener.Get());
    platform_->checks = true;
    const std::string folder = RD_MOVIE_CORPUS_DIR "/";

    ime_->SetIMEMovieName("ime_not_there.swf");
    EXPECT_FALSE(ime_->LoadIMEMovie());
    EXPECT_EQ(ime_->GetLoadState(), IMEManagerAS3::kNotLoaded);
    EXPECT_FALSE(ime_->LoadIMEMovie());
    EXPECT_EQ(opener->paths, (std::vector<std::string>{folder + "ime_not_there.swf", folder + "ime_not_there.swf"}));

    // A file that is there (any movie stands in for the IME movie here).
    opener->paths.clear();
    ime_->SetIMEMovieName("hostapi.swf");
    EXPECT_TRUE(ime_->LoadIMEMovie());
    EXPECT_EQ(ime_->GetLoadState(), IMEManagerAS3::kLoadQueued);
    EXPECT_TRUE(ime_->LoadIMEMovie());
    EXPECT_EQ(opener->paths, std::vector<std::string>{folder + "hostapi.swf"});
}

TEST_F(IMESide, WithoutFileChecksOrAnOpenerTheLoadIsQueuedUnchecked) {
    Ptr<RecordingOpener> opener = MakePtr<RecordingOpener>();
    platform_->states = MakePtr<RIr::StateSetImpl>();
    platform_->states->SetState(RIr::kStateFileOpener, opener.Get());
    ime_->SetIMEMovieName("ime_not_there.swf");
    EXPECT_TRUE(ime_->LoadIMEMovie()); // checks off
    EXPECT_TRUE(opener->paths.empty());

    ime_ = AS3Support::CreateIMEManager();
    root_->SetIMEManager(ime_.Get());
    ime_->SetPlatform(platform_.Get());
    ime_->SetIMEMovieName("ime_not_there.swf");
    platform_->checks = true;
    platform_->states = MakePtr<RIr::StateSetImpl>(); // no opener
    EXPECT_TRUE(ime_->LoadIMEMovie());
    EXPECT_EQ(ime_->GetLoadState(), IMEManagerAS3::kLoadQueued);
}

namespace {

// Answers every location with its name behind a mark, to show that it was asked.
class MarkingURLBuilder : public RIr::URLBuilder {
public:
    void BuildURL(String* out, const RIr::LocationInfo& location) override {
        RIr::DefaultBuildURL(out, location);
        *out = String((std::string("built:") + out->ToCStr()).c_str());
    }
};

// Holds the current directory for a scope, then puts the old one back.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

} // namespace

// A relative (or no) movie location puts the IME movie in the current directory, all of it: a
// folder far longer than 260 characters is kept whole.
TEST(IMEMoviePath, JoinsTheNameToTheMoviesFolderOrTheWholeCurrentDirectory) {
    std::filesystem::path deep = std::filesystem::path(::testing::TempDir()) /
                                 ("ime-path-" + std::to_string(getpid()));
    for (int i = 0; i < 12; ++i)
        deep /= "a-folder-name-of-thirty-letters";
    std::filesystem::create_directories(deep);
    const std::string cwd = std::filesystem::canonical(deep).string();
    ASSERT_GT(cwd.size(), 360u);
    MarkingURLBuilder marking;
    const struct {
        const char* name;
        const char* movieURL;
        RIr::URLBuilder* builder;
        std::string expected;
    } cases[] = {
        {"ime.swf", "/games/one/movie.swf", nullptr, "/games/one/ime.swf"},
        {"lib/ime.swf", "/games/one/movie.swf", nullptr, "/games/one/lib/ime.swf"},
        {"../ime.swf", "/games/one/movie.swf", nullptr, "/games/ime.swf"},
        {"ime.swf", "/games/one/movie.swf", &marking, "built:/games/one/ime.swf"},
        {"/elsewhere/ime.swf", "/games/one/movie.swf", nullptr, "/elsewhere/ime.swf"},
        {"ime.swf", "movie.swf", nullptr, cwd + "/ime.swf"},
        {"ime.swf", "sub/movie.swf", nullptr, cwd + "/ime.swf"},
        {"ime.swf", nullptr, nullptr, cwd + "/ime.swf"},
        {"ime.swf", "movie.swf", &marking, "built:" + cwd + "/ime.swf"},
    };
    {
        CurrentDirectory inside(deep);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " by " + (c.movieURL ? c.movieURL : "(none)"));
            EXPECT_EQ(IMEManagerAS3::BuildIMEMoviePath(c.name, c.movieURL, c.builder), c.expected);
        }
    }
    std::filesystem::remove_all(std::filesystem::path(::testing::TempDir()) /
                                ("ime-path-" + std::to_string(getpid())));
}

namespace {

// An IME movie: its document class (a dynamic Sprite) has an "Init" that answers through the
// "SendIMEMessage" the manager gave it before calling.
std::vector<uint8_t> BuildIMEMovie() {
    using namespace Rediduduv::Test;
    AbcBuilder b;
    const uint32_t object = b.QName("", "Object"), sprite = b.QName("flash.display", "Sprite");
    const uint32_t doc = b.QName("", "IMEDoc"), init = b.QName("", "Init");
    const uint32_t send = b.QName("", "SendIMEMessage");
    AbcMethod ctor = b.Method();
    ctor.Code().GetLocal0().PushScope().GetLocal0().ConstructSuper(0).ReturnVoid();
    AbcMethod initMethod = b.Method();
    initMethod.Code().GetLocal0().PushScope().GetLocal0().PushString("ready").CallPropVoid(send, 1).ReturnVoid();
    AbcClass docClass = b.Class(doc, sprite, ctor, b.Method().WithBody());
    docClass.Instance().Method(init, initMethod);
    AbcMethod main = b.Method();
    AbcCode& m = main.Code().GetLocal0().PushScope();
    m.GetScopeObject(0).GetLex(object).PushScope().GetLex(sprite).PushScope().GetLex(sprite);
    m.NewClass(docClass).PopScope().PopScope().InitProperty(doc).ReturnVoid();
    b.Script(main).Traits().Class(doc, docClass);
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", b.Finish());
    tags.SymbolClass({{0, "IMEDoc"}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    return BuildMovieFile(options, tags);
}

} // namespace

// The whole load: the file is found, the Loader brings the movie in, its content gets
// "SendIMEMessage" and then its "Init" runs, which uses it.
TEST_F(IMESide, AWrittenIMEMovieLoadsAndIsInitialised) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("ime-movie-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "ime.swf").string();
    {
        const std::vector<uint8_t> bytes = BuildIMEMovie();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // The IME movie's folder is the game's, which script loads may read.
    vm_->SetScriptFileRoots(String(folder.string().c_str()), String());
    auto& message = NewRecorder();
    ime_->SetHandlers(&message, nullptr);
    Ptr<RecordingOpener> opener = MakePtr<RecordingOpener>();
    platform_->states = MakePtr<RIr::StateSetImpl>();
    platform_->states->SetState(RIr::kStateFileOpener, opener.Get());
    platform_->checks = true;
    ime_->SetIMEMovieName(path.c_str());
    Ptr<RIr::TaskManagerState> tasks = MakePtr<RIr::TaskManagerState>();
    movie_->SetState(RIr::kStateTaskManager, tasks.Get());
    ASSERT_TRUE(ime_->LoadIMEMovie());
    EXPECT_EQ(opener->paths, std::vector<std::string>{path});
    // The load runs as a task; the frames deliver it when it is in.
    for (int frame = 0; frame < 20000 && ime_->GetLoadState() != IMEManagerAS3::kLoaded; ++frame) {
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        if (tasks->GetRunningTaskCount() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    tasks->RequestShutdown();
    movie_->SetState(RIr::kStateTaskManager, nullptr);
    std::string lines;
    for (const RecordingLog::Message& m : log_->GetMessages())
        lines += m.text + "\n";
    ASSERT_EQ(ime_->GetLoadState(), IMEManagerAS3::kLoaded) << lines;
    ASSERT_EQ(message.calls.size(), 1u) << lines;
    EXPECT_EQ(message.calls[0].args, std::vector<std::string>{"s:ready"});
    EXPECT_NE(ime_->GetIMEMovieRoot(), nullptr);
    // Called again by name.
    EXPECT_TRUE(ime_->InvokeIMEMovie("Init", nullptr, nullptr, 0));
    EXPECT_EQ(message.calls.size(), 2u);
    std::filesystem::remove_all(folder);
}
