// FocusManager on the movie that the corpus program ext_focus leaves behind: a grid of tab-enabled
// squares s0-s5 (two rows of three), a pane p0 p1 below, the extensions on. The warning of an
// unknown key, the group record that findFocus leaves alone, the two 2-bit switches of the movie
// flags word (the focus-keys one stops the movie's own Tab, not moveFocus), and the tab list the
// display glue of a script movie collects; the modal clip read back through its handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "rir/movie/FocusGroup.h"
#include "rir/movie/InputEventQueue.h"
#include "support/script/ScriptCalls.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// One frame: the program's byte code with its root class on the main timeline.
std::vector<uint8_t> BuildProgramOnlyMovie(const std::vector<uint8_t>& abc, const std::string& rootClass) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, rootClass}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

class FocusManagerTest : public WrittenProgramMovieTest, protected ScriptCalls {
protected:
    void SetUp() override {
        WrittenProgramMovieTest::SetUp();
        ASSERT_TRUE(Play("ext_focus.swf", BuildProgramOnlyMovie, 1));
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_TRUE(root_ && root_->GetVM());
        vm_ = root_->GetVM();
        ASSERT_NE(Named("s5"), nullptr) << AllText(*log_);
        ASSERT_TRUE(root_->GetExtensionsEnabled());
        fm_ = ClassObject("rediduduv.rir.FocusManager");
    }
    void TearDown() override {
        held_.clear();
        fm_.SetUndefined();
        WrittenProgramMovieTest::TearDown();
    }

    // FocusManager.name(args), as script calls it.
    AS3Value Fm(const char* name, std::vector<AS3Value> args = {}) {
        return Call(fm_, name, std::move(args));
    }
    bool Switch(const char* name) { return Get(fm_, name).ToBoolean(); }
    void SetSwitch(const char* name, bool on) { Set(fm_, name, Bool(on)); }
    AS3Value Text(const char* text) { return AS3Value(Str(text)); }
    static AS3Value Bool(bool b) {
        AS3Value v;
        v.SetBool(b);
        return v;
    }
    static AS3Value Null() {
        AS3Value v;
        v.SetNull();
        return v;
    }
    AS3Value Obj(RIr::DisplayObjectBase* o) {
        AS3DisplayObj* glue = o ? AS3DisplayObj::FromDisplayObject(o) : nullptr;
        return glue && glue->GetScriptObject() ? AS3Value(static_cast<GCObject*>(glue->GetScriptObject()))
                                               : Null();
    }
    // The interactive object of that name under the root clip, one container deep.
    RIr::InteractiveObject* Named(const char* name) {
        RIr::DisplayObjContainer* top = static_cast<RIr::DisplayObjContainer*>(movie_->GetRootSprite());
        return top ? Find(top, name, 2) : nullptr;
    }
    static RIr::InteractiveObject* Find(RIr::DisplayObjContainer* c, const char* name, int depth) {
        for (size_t i = 0; i < c->GetChildCount(); ++i) {
            auto* child = dynamic_cast<RIr::InteractiveObject*>(c->GetChildAt(i));
            if (!child)
                continue;
            if (strcmp(child->GetName().ToCStr(), name) == 0)
                return child;
            auto* inner = dynamic_cast<RIr::DisplayObjContainer*>(child);
            if (RIr::InteractiveObject* found = inner && depth > 1 ? Find(inner, name, depth - 1) : nullptr)
                return found;
        }
        return nullptr;
    }
    static std::string NameOf(RIr::DisplayObjectBase* o) {
        auto* d = dynamic_cast<RIr::DisplayObject*>(o);
        return d ? d->GetName().ToCStr() : "null";
    }
    static std::string NameOf(const AS3Value& v) {
        AS3DisplayObj* glue =
            v.IsObject() ? AS3DisplayObj::FromScriptObject(static_cast<AS3Object*>(v.AsObject())) : nullptr;
        return glue ? NameOf(glue->GetDisplayObject()) : "null";
    }
    std::string Focus() { return NameOf(movie_->GetFocusedObject(0).Get()); }
    void PressTab() {
        RIr::InputEventQueue& queue = movie_->GetInputQueue();
        queue.QueueKey(9, 9, 0, true, 0, 0);
        queue.QueueKey(9, 9, 0, false, 0, 0);
        movie_->ProcessInput();
    }

    MovieRoot* root_ = nullptr;
    AS3Value fm_;
};

// Key strings are exact: anything else is refused with one warning through the movie's log
// (findFocus refuses silently), and the focus stays.
TEST_F(FocusManagerTest, AnUnknownKeyStringWarnsOnceAndMovesNothing) {
    Fm("setFocus", {Obj(Named("s0"))});
    for (const char* key : {"diagonal", "Tab", "shift tab", "rightt", ""}) {
        SCOPED_TRACE(key);
        const size_t before = log_->GetMessageCount();
        EXPECT_TRUE(Fm("moveFocus", {Text(key)}).IsNull());
        EXPECT_TRUE(Fm("findFocus", {Text(key), Null(), Bool(true)}).IsNull());
        const std::vector<RecordingLog::Message> messages = log_->GetMessages();
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back().type, 0x21000u);
        EXPECT_EQ(messages.back().text, std::string("moveFocus - invalid string id for key: '") + key + "'");
        EXPECT_EQ(Focus(), "s0");
    }
}

// findFocus searches over a record of its own: the focus, the remembered arrow step and the tab
// list of the controller's group are as they were, also after a search with focus-enabled objects
// included (which would rebuild a list of the group).
TEST_F(FocusManagerTest, FindFocusLeavesTheGroupRecordUntouched) {
    Fm("setFocus", {Obj(Named("s2"))});
    ASSERT_EQ(NameOf(Fm("moveFocus", {Text("left")})), "s1");
    RIr::FocusGroup* g = movie_->GetFocusGroupOf(0);
    ASSERT_EQ(g->lastNavKey, 37u);
    ASSERT_EQ(g->tabListState, RIr::FocusGroup::kTabListBuilt);
    const Render::RectF reference = g->referenceRect;
    std::vector<RIr::InteractiveObject*> list;
    for (const Ptr<RIr::InteractiveObject>& o : g->tabList)
        list.push_back(o.Get());
    const uint8_t shown = g->rectShown;

    struct Case {
        const char* key;
        const char* start;
        bool includeAll;
        const char* found;
    };
    // Worked from the grid: arrows to the neighbour in line; Tab past the last square into the pane;
    // Shift+Tab from the first object back past b1 and b0, which group 0 may not focus.
    const Case cases[] = {
        {"right", "s1", false, "s2"}, {"down", "s0", false, "s3"},     {"up", "s5", true, "s2"},
        {"tab", "s5", false, "p0"},   {"shifttab", "s0", false, "p1"}, {"left", nullptr, false, "s0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const AS3Value start = c.start ? Obj(Named(c.start)) : Null();
        EXPECT_EQ(NameOf(Fm("findFocus", {Text(c.key), Null(), Bool(false), start, Bool(c.includeAll)})),
                  c.found);
        EXPECT_EQ(Focus(), "s1");
        EXPECT_EQ(g->lastNavKey, 37u);
        EXPECT_EQ(g->referenceRect, reference);
        EXPECT_EQ(g->rectShown, shown);
        EXPECT_EQ(g->tabListState, RIr::FocusGroup::kTabListBuilt);
        ASSERT_EQ(g->tabList.GetSize(), list.size());
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(g->tabList[i].Get(), list[i]);
    }
}

// Each switch is a 2-bit field: only the value 1 reads as on; writing sets 1 or 0 and leaves
// every other bit of the flags word alone.
TEST_F(FocusManagerTest, TheSwitchesAreTwoBitFieldsOfTheFlagsWord) {
    struct Case {
        const char* name;
        uint32_t shift;
    };
    for (const Case& c : {Case{"alwaysEnableArrowKeys", 24}, Case{"disableFocusKeys", 30}}) {
        SCOPED_TRACE(c.name);
        const uint32_t field = 3u << c.shift;
        const uint32_t others = movie_->GetFlags() & ~field;
        EXPECT_FALSE(Switch(c.name));
        SetSwitch(c.name, true);
        EXPECT_EQ(movie_->GetFlags(), others | (1u << c.shift));
        EXPECT_TRUE(Switch(c.name));
        for (uint32_t value : {2u, 3u}) {
            movie_->SetFlags(value << c.shift, field);
            EXPECT_FALSE(Switch(c.name)) << value;
        }
        SetSwitch(c.name, false);
        EXPECT_EQ(movie_->GetFlags(), others);
    }
}

// With the focus keys off the movie's own Tab leaves the focus where it is while moveFocus still
// steps; with them on again Tab moves on from there.
TEST_F(FocusManagerTest, DisabledFocusKeysStopTheMoviesTabButNotMoveFocus) {
    Fm("setFocus", {Obj(Named("s0"))});
    SetSwitch("disableFocusKeys", true);
    PressTab();
    EXPECT_EQ(Focus(), "s0");
    EXPECT_EQ(NameOf(Fm("moveFocus", {Text("tab")})), "s1");
    EXPECT_EQ(Focus(), "s1");
    SetSwitch("disableFocusKeys", false);
    PressTab();
    EXPECT_EQ(Focus(), "s2");
}

// The modal clip is held through its handle: it reads back while it plays, and as null once it is
// unloaded, even while something still holds the object.
TEST_F(FocusManagerTest, AnUnloadedModalClipReadsNull) {
    RIr::InteractiveObject* pane = Named("pane");
    Fm("setModalClip", {Obj(pane)});
    EXPECT_EQ(NameOf(Fm("getModalClip")), "pane");
    EXPECT_EQ(movie_->GetModalClip(0).Get(), pane);
    Ptr<RIr::InteractiveObject> hold(pane);
    pane->SetFlags(RIr::DisplayObjectBase::kFlagUnloaded);
    EXPECT_TRUE(Fm("getModalClip").IsNull());
    pane->ClearFlags(RIr::DisplayObjectBase::kFlagUnloaded);
    Fm("setModalClip", {Null()});
    EXPECT_TRUE(Fm("getModalClip").IsNull());
}

// The tab list of a script movie: visible tab candidates in reading order, nothing below a
// container whose tabChildren is off; a positive tab index turns it into the objects with one,
// by index.
TEST_F(FocusManagerTest, AScriptMovieCollectsItsTabList) {
    RIr::FocusGroup* g = movie_->GetFocusGroupOf(0);
    auto names = [&] {
        std::vector<std::string> out;
        for (const Ptr<RIr::InteractiveObject>& o : g->tabList)
            out.push_back(NameOf(o.Get()));
        return out;
    };
    Named("s3")->SetVisible(false);
    Named("pane")->SetInteractiveFlags(RIr::InteractiveObject::kTabChildrenDisabled);
    g->ClearTabList();
    movie_->BuildTabList(g, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"s0", "s1", "s2", "s4", "s5", "b0", "b1"}));

    Named("s5")->SetTabIndex(1);
    Named("b0")->SetTabIndex(3);
    Named("s1")->SetTabIndex(2);
    g->ClearTabList();
    movie_->BuildTabList(g, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"s5", "s1", "b0"}));
}

} // namespace
