// The class-side extension members in a playing movie: the renderer record and change bits on a
// display object's render node, the mouse search passing over an object excluded from hit
// tests, the top-most requests of every call, the movie's IME style record filled from a style
// object, and the calls that reach an installed IME manager; the error texts of the interactive
// members.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/rir/IMEManager.h"
#include "as3/classes/toplevel/object/ErrorClasses.h"
#include "render/context/RenderContext.h"
#include "render/context/tree/NodeData.h"
#include "render/context/tree/NodeStates.h"
#include "render/context/tree/TreeNode.h"
#include "rir/display/InteractiveObject.h"
#include "support/render/RecordingRenderNotifier.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

AS3Value NullValue() {
    AS3Value v;
    v.SetNull();
    return v;
}

class ObjectOptions : public Rediduduv::Test::BridgeMovieFixture, protected Rediduduv::Test::ScriptCalls {
protected:
    using ScriptCalls::Str;

    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }
    void TearDown() override {
        held_.clear();
        BridgeMovieFixture::TearDown();
    }

    static RIr::DisplayObjectBase* Player(const AS3Value& v) {
        return DisplayObjectInstance::FromObject(v.AsObject())->GetDisplayObject();
    }
    // A 100-pixel square text field placed at (x, y) in parent.
    AS3Value FieldIn(const AS3Value& parent, double x, double y) {
        AS3Value field = New("flash.text.TextField");
        Set(field, "width", AS3Value(100.0));
        Set(field, "height", AS3Value(100.0));
        Set(field, "x", AS3Value(x));
        Set(field, "y", AS3Value(y));
        Call(parent, "addChild", {field});
        return field;
    }
    AS3Value RootClip() {
        AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(root_->GetRootClip());
        EXPECT_NE(glue, nullptr);
        return AS3Value(glue ? static_cast<GCObject*>(glue->GetScriptObject()) : nullptr);
    }
    // The interactive object the movie's mouse search finds at a stage point in pixels.
    RIr::InteractiveObject* FoundAt(float x, float y) {
        return movie_->GetTopMostEntity(Render::PointF(x * 20, y * 20), 0, true, nullptr).Get();
    }
};

TEST_F(ObjectOptions, RendererOptionsShareOneRecordAndMarkTheNode) {
    AS3Value ex = ClassObject("rediduduv.rir.DisplayObjectEx");
    AS3Value sprite = New("flash.display.Sprite");
    Render::TreeNode* node = Player(sprite)->GetRenderNode();
    ASSERT_NE(node, nullptr);
    Render::Context* context = movie_->GetRenderContext();
    Rediduduv::Test::RecordingRenderNotifier notify;
    context->DisplayAllCaptures(&notify, uint64_t(context->Capture()));

    Call(ex, "setRendererString", {sprite, AS3Value(Str("tag"))});
    const uint64_t afterString = uint64_t(context->Capture());
    context->DisplayAllCaptures(&notify, afterString);
    EXPECT_NE(notify.BitsOf(node, afterString) & Render::kChangeRendererUserData, 0u);
    Call(ex, "setRendererFloat", {sprite, AS3Value(0.1)});
    Call(ex, "disableBatching", {sprite, AS3Value(true)});
    context->DisplayAllCaptures(&notify, uint64_t(context->Capture()));

    const Render::NodeState* state = node->GetState(Render::kStateRendererUserData);
    ASSERT_NE(state, nullptr);
    const auto* data = Render::FromStateValue<Render::RendererUserData>(state->value);
    EXPECT_EQ(data->members,
              uint32_t(Render::RendererUserData::kHasString | Render::RendererUserData::kHasFloat |
                       Render::RendererUserData::kHasBatchingFlag));
    EXPECT_STREQ(data->string.ToCStr(), "tag");
    EXPECT_EQ(data->floatValue, 0.1f);
    EXPECT_EQ(data->batchingDisabled, 1);
    // The number reads back as the 32-bit value it is kept as.
    EXPECT_EQ(Call(ex, "getRendererFloat", {sprite}).AsNumber(), double(0.1f));

    // The inverted mask: the node flag with its change bit; the node has no parent, so it waits
    // on its context's propagation list.
    Call(ex, "setInvertedMask", {sprite, AS3Value(true)});
    EXPECT_NE(node->GetReadOnlyData()->flags & Render::kNodeInvertedMask, 0);
    EXPECT_TRUE(node->IsOnPropagateList());
    const uint64_t afterMask = uint64_t(context->Capture());
    context->DisplayAllCaptures(&notify, afterMask);
    EXPECT_NE(notify.BitsOf(node, afterMask) & Render::kChangeMask, 0u);
    EXPECT_EQ(notify.BitsOf(node, afterMask) & Render::kChangeRendererUserData, 0u);
    Call(ex, "setInvertedMask", {sprite, AS3Value(false)});
    EXPECT_EQ(node->GetReadOnlyData()->flags & Render::kNodeInvertedMask, 0);

    // A value that is no display object is refused like null.
    AS3Value plain = New("Object");
    EXPECT_TRUE(std::isnan(Call(ex, "getRendererFloat", {plain}).AsNumber()));
    Call(ex, "setRendererString", {plain, AS3Value(Str("x"))});
    EXPECT_TRUE(Call(ex, "getRendererString", {NullValue()}).IsString());
}

// Text fields answer the search from their rectangles (drawn shapes would need the renderer's
// shape tests).
TEST_F(ObjectOptions, MouseSearchPassesOverAnObjectExcludedFromHitTests) {
    AS3Value io = ClassObject("rediduduv.rir.InteractiveObjectEx");
    AS3Value below = FieldIn(RootClip(), 0, 0);
    AS3Value above = FieldIn(RootClip(), 0, 0);
    ASSERT_EQ(FoundAt(10, 10), Player(above));

    Call(io, "setHitTestDisable", {above, AS3Value(true)});
    EXPECT_TRUE(Call(io, "getHitTestDisable", {above}).ToBoolean());
    EXPECT_EQ(FoundAt(10, 10), Player(below));
    Call(io, "setHitTestDisable", {below, AS3Value(true)});
    EXPECT_EQ(FoundAt(10, 10), nullptr);
    Call(io, "setHitTestDisable", {above, AS3Value(false)});
    EXPECT_EQ(FoundAt(10, 10), Player(above));

    // A sprite is hit through a text field that takes no selection; excluded, it is passed over
    // together with what it holds.
    AS3Value sprite = New("flash.display.Sprite");
    Call(RootClip(), "addChild", {sprite});
    AS3Value inner = FieldIn(sprite, 300, 300);
    Set(inner, "selectable", AS3Value(false));
    ASSERT_EQ(FoundAt(310, 310), Player(sprite));
    Call(io, "setHitTestDisable", {sprite, AS3Value(true)});
    EXPECT_EQ(FoundAt(310, 310), nullptr);
    EXPECT_FALSE(Call(io, "getHitTestDisable", {inner}).ToBoolean());
}

TEST_F(ObjectOptions, TopmostLevelIsRequestedOnEveryCall) {
    AS3Value io = ClassObject("rediduduv.rir.InteractiveObjectEx");
    AS3Value sprite = New("flash.display.Sprite");
    Call(RootClip(), "addChild", {sprite});
    RIr::DisplayObjectBase* player = Player(sprite);
    const size_t before = movie_->GetTopmostObjectCount();

    Call(io, "setTopmostLevel", {sprite, AS3Value(true)});
    Call(io, "setTopmostLevel", {sprite, AS3Value(true)});
    EXPECT_EQ(movie_->GetTopmostObjectCount(), before + 1);
    EXPECT_TRUE(Call(io, "getTopmostLevel", {sprite}).ToBoolean());

    // The list lost the object while its bit stayed set: the next call with the same value
    // asks again.
    movie_->RemoveTopmostLevelObject(player);
    EXPECT_TRUE(player->HasFlag(RIr::DisplayObjectBase::kFlagTopmostLevel));
    Call(io, "setTopmostLevel", {sprite, AS3Value(true)});
    EXPECT_EQ(movie_->GetTopmostObjectCount(), before + 1);

    Call(io, "setTopmostLevel", {sprite, AS3Value(false)});
    EXPECT_EQ(movie_->GetTopmostObjectCount(), before);
    EXPECT_FALSE(Call(io, "getTopmostLevel", {sprite}).ToBoolean());
    movie_->AddTopmostLevelObject(player);
    Call(io, "setTopmostLevel", {sprite, AS3Value(false)});
    EXPECT_EQ(movie_->GetTopmostObjectCount(), before);

    // Not interactive: nothing happens.
    AS3Value shape = New("flash.display.Shape");
    Call(io, "setTopmostLevel", {shape, AS3Value(true)});
    EXPECT_EQ(movie_->GetTopmostObjectCount(), before);
    EXPECT_FALSE(Player(shape)->HasFlag(RIr::DisplayObjectBase::kFlagTopmostLevel));
}

TEST_F(ObjectOptions, StyleObjectFillsTheMovieRecordInItsOrder) {
    AS3Value ime = ClassObject("rediduduv.rir.IMEEx");
    using Style = RIr::MovieImpl::IMECandidateListStyle;
    // Script field, its presence bit and its position in the record.
    const struct {
        const char* field;
        uint16_t bit;
        int slot;
    } fields[] = {
        {"textColor", 0x001, 0},
        {"backgroundColor", 0x002, 1},
        {"indexBackgroundColor", 0x004, 2},
        {"selectedTextColor", 0x008, 3},
        {"selectedBackgroundColor", 0x010, 4},
        {"selectedIndexBackgroundColor", 0x020, 5},
        {"fontSize", 0x040, 8},
        {"readingWindowTextColor", 0x080, 6},
        {"readingWindowBackgroundColor", 0x100, 7},
        {"readingWindowFontSize", 0x200, 9},
    };
    static_assert(sizeof(Style) >= 10 * sizeof(uint32_t) + sizeof(uint16_t));
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        AS3Value style = New("rediduduv.rir.IMECandidateListStyle");
        Set(style, f.field, AS3Value(0x7F000010));
        Call(ime, "setIMECandidateListStyle", {style});
        Style record;
        EXPECT_EQ(movie_->GetIMECandidateListStyle(&record), f.bit);
        EXPECT_EQ(record.mask, f.bit);
        uint32_t values[10];
        memcpy(values, &record, sizeof values);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(values[i], i == f.slot ? 0x7F000010u : 0u) << "record slot " << i;
    }

    // Null keeps the record; a value of another class is refused the same way.
    Call(ime, "setIMECandidateListStyle", {NullValue()});
    Call(ime, "setIMECandidateListStyle", {New("Object")});
    Style record;
    EXPECT_EQ(movie_->GetIMECandidateListStyle(&record), 0x200);
    EXPECT_EQ(record.readingWindowFontSize, 0x7F000010u);
}

class FakeIMEManager : public IMEManager {
public:
    void SendLangBarMessage(RIr::DisplayObjectBase* bar, const char* command, const char* message) override {
        bars.push_back(bar);
        texts.push_back(std::string(command) + "|" + message);
    }
    const char16_t* GetCompositionString() override { return u"\u304B\u306A"; }
    String GetOSVersion() override { return String("Windows 10.0"); }
    std::vector<RIr::DisplayObjectBase*> bars;
    std::vector<std::string> texts;
};

TEST_F(ObjectOptions, IMECallsReachAnInstalledManager) {
    AS3Value ime = ClassObject("rediduduv.rir.IMEEx");
    AS3Value bar = New("flash.display.Sprite");
    auto text = [&](const AS3Value& v) {
        RIr::ASString s = vm_->GetStringManager().GetEmptyString();
        EXPECT_TRUE(v.ToString(s));
        return std::string(s.ToCStr());
    };
    EXPECT_EQ(text(Call(ime, "GetOSVersion")), "");
    EXPECT_EQ(text(Call(ime, "GetCompositionString")), "");
    Call(ime, "SendLangBarMessage", {bar, AS3Value(Str("a")), AS3Value(Str("b"))});

    Ptr<FakeIMEManager> manager = MakePtr<FakeIMEManager>();
    movie_->SetState(RIr::kStateIMEManager, manager.Get());
    EXPECT_EQ(text(Call(ime, "GetOSVersion")), "Windows 10.0");
    EXPECT_EQ(text(Call(ime, "GetCompositionString")), "\xE3\x81\x8B\xE3\x81\xAA");
    Call(ime, "SendLangBarMessage", {bar, AS3Value(Str("open")), AS3Value(Str("status"))});
    Call(ime, "SendLangBarMessage", {NullValue(), AS3Value(Str("lost")), AS3Value(Str("x"))});
    Call(ime, "SendLangBarMessage", {bar, NullValue(), AS3Value(Str("close"))});
    ASSERT_EQ(manager->bars.size(), 2u);
    EXPECT_EQ(manager->bars[0], Player(bar));
    EXPECT_EQ(manager->texts, (std::vector<std::string>{"open|status", "|close"}));
    movie_->SetState(RIr::kStateIMEManager, nullptr);
}

// Sets a property and takes the error it raised, kept alive by the returned value.
AS3Value SetAndTakeError(VM& vm, const AS3Value& self, const char* name, const AS3Value& value) {
    static_cast<AS3Object*>(self.AsObject())
        ->SetProperty(Multiname::FromValue(vm.GetPublicNamespace(),
                                           AS3Value(vm.GetStringManager().CreateCopyFromCString(name))),
                      value);
    AS3Value error;
    if (vm.IsExceptionPending())
        error = vm.GetPendingException();
    vm.ClearException();
    return error;
}

// The error texts of the interactive members, read after later errors of the same kind: each
// text must be the pool's own copy, not a view of a buffer the member has since reused.
TEST_F(ObjectOptions, TabIndexAndStageErrorsKeepTheirOwnTexts) {
    AS3Value sprite = New("flash.display.Sprite");
    AS3Value stage = Get(RootClip(), "stage");
    ASSERT_TRUE(stage.IsObject() && stage.AsObject());
    struct Case {
        const AS3Value* self;
        const char* property;
        AS3Value value;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {&sprite, "tabIndex", AS3Value(int32_t(-5)), 2027,
         "Error #2027: Parameter tabIndex must be a non-negative number; got -5."},
        {&sprite, "tabIndex", AS3Value(int32_t(-123456)), 2027,
         "Error #2027: Parameter tabIndex must be a non-negative number; got -123456."},
        {&sprite, "tabIndex", AS3Value(-2.9), 2027,
         "Error #2027: Parameter tabIndex must be a non-negative number; got -2."},
        {&stage, "tabIndex", AS3Value(int32_t(1)), 2071,
         "Error #2071: The Stage class does not implement this property or method."},
        {&stage, "focusRect", AS3Value(true), 2071,
         "Error #2071: The Stage class does not implement this property or method."},
    };
    // Every error is raised first and read afterwards, so a text viewing the member's own
    // buffer would show the last value written there.
    std::vector<AS3Value> errors;
    for (const Case& c : cases)
        errors.push_back(SetAndTakeError(*vm_, *c.self, c.property, c.value));
    for (size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(cases[i].message);
        ASSERT_TRUE(errors[i].IsObject() && errors[i].AsObject());
        auto* error = static_cast<AS3Object*>(errors[i].AsObject());
        ASSERT_TRUE(IsErrorInstance(error));
        EXPECT_EQ(GetErrorId(error), cases[i].id);
        EXPECT_EQ(std::string(GetErrorMessage(error).ToCStr()), cases[i].message);
    }
    // A refused index keeps the one before it; -1 is allowed and unsets.
    Set(sprite, "tabIndex", AS3Value(int32_t(4)));
    EXPECT_TRUE(SetAndTakeError(*vm_, sprite, "tabIndex", AS3Value(int32_t(-2))).IsObject());
    int32_t kept = 0;
    ASSERT_TRUE(Get(sprite, "tabIndex").ToInt32(kept));
    EXPECT_EQ(kept, 4);
    EXPECT_FALSE(SetAndTakeError(*vm_, sprite, "tabIndex", AS3Value(int32_t(-1))).IsObject());
    ASSERT_TRUE(Get(sprite, "tabIndex").ToInt32(kept));
    EXPECT_EQ(kept, -1);
}

} // namespace
