// Chains of script sprites staged and taken off the stage under listeners of the display list's
// events ("added", "removed", "addedToStage", "removedFromStage", capture and bubble) on the
// stage, on an ancestor and on every level: each listener hears what the event rules give, and
// the walks up the display chain the dispatches take grow with the objects that move and the
// listeners called, never with the depth they move at.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Where listeners sit: the stage, the root clip (an ancestor of every level) or every level.
enum Where { kStage, kRoot, kLevels };
constexpr uint32_t kCapturing = 1, kAtTarget = 2, kBubbling = 3;

// (where, type, phase) -> calls.
using HeardCounts = std::map<std::tuple<int, std::string, uint32_t>, uint64_t>;
HeardCounts* gHeard = nullptr;
std::map<const GCObject*, int>* gWhere = nullptr;

void RecordHeard(VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
    Event* e = argc > 0 ? Event::FromValue(argv[0]) : nullptr;
    if (!e || !gHeard || !gWhere)
        return;
    auto at = gWhere->find(e->GetCurrentTarget());
    const int where = at == gWhere->end() ? kLevels : at->second;
    ++(*gHeard)[{where, e->GetType().ToCStr(), e->GetEventPhase()}];
}
const NativeMethodDesc kRecordHeardDesc = {
    RecordHeard, nullptr, "heard", nullptr, PackMethod(NativeMethodDesc::kMethod), nullptr};

struct Listener {
    Where where;
    const char* type;
    bool capture;
};

struct Expected {
    Where where;
    const char* type;
    uint32_t phase;
    uint64_t calls;
};

class ListChangeWalkMovie : public Rediduduv::Test::BridgeMovieFixture,
                            protected Rediduduv::Test::ScriptCalls {
protected:
    using ScriptCalls::Str;

    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
        ASSERT_TRUE(vm_->GetBuiltinInstanceTraits(VM::kClassObject)->MakeInstance(tag_));
        listener_.SetThunkClosure(&kRecordHeardDesc, tag_.AsObject());
        gHeard = &heard_;
        gWhere = &where_;
        where_[Stage().AsObject()] = kStage;
        where_[RootClip().AsObject()] = kRoot;
    }
    void TearDown() override {
        gHeard = nullptr;
        gWhere = nullptr;
        held_.clear();
        listener_ = AS3Value();
        tag_ = AS3Value();
        BridgeMovieFixture::TearDown();
    }
    AS3Value Stage() {
        return AS3Value(static_cast<GCObject*>(root_->GetStage()->GetGlue()->GetScriptObject()));
    }
    AS3Value RootClip() {
        return AS3Value(static_cast<GCObject*>(root_->GetRootClip()->GetGlue()->GetScriptObject()));
    }
    void Listen(const AS3Value& target, const char* type, bool capture) {
        Call(target, "addEventListener", {AS3Value(Str(type)), listener_, AS3Value(capture)});
    }
    // The listeners of setup placed where they go; levels get theirs as they are made.
    void ListenAbove(const std::vector<Listener>& setup) {
        for (const Listener& l : setup)
            if (l.where != kLevels)
                Listen(l.where == kStage ? Stage() : RootClip(), l.type, l.capture);
    }
    AS3Value NewLevel(const std::vector<Listener>& setup) {
        AS3Value s = New("flash.display.Sprite");
        for (const Listener& l : setup)
            if (l.where == kLevels)
                Listen(s, l.type, l.capture);
        return s;
    }
    // n levels, each the child of the one before: top-down, each added under the last on the
    // stage; else bottom-up, built off the stage and its top added last. Then the middle level
    // and the top are removed. Answers the chain walk steps the whole run took.
    uint64_t BuildAndRemove(const std::vector<Listener>& setup, size_t n, bool topDown) {
        ListenAbove(setup);
        const uint64_t before = EventDisplayNode::GetWalkSteps();
        std::vector<AS3Value> levels(n);
        if (topDown) {
            AS3Value parent = RootClip();
            for (size_t i = 0; i < n; ++i) {
                levels[i] = NewLevel(setup);
                Call(parent, "addChild", {levels[i]});
                parent = levels[i];
            }
        } else {
            for (size_t i = n; i-- > 0;) {
                levels[i] = NewLevel(setup);
                if (i + 1 < n)
                    Call(levels[i], "addChild", {levels[i + 1]});
            }
            Call(RootClip(), "addChild", {levels[0]});
        }
        Call(levels[n / 2 - 1], "removeChild", {levels[n / 2]});
        Call(RootClip(), "removeChild", {levels[0]});
        const uint64_t steps = EventDisplayNode::GetWalkSteps() - before;
        for (const Listener& l : setup)
            if (l.where != kLevels)
                Call(l.where == kStage ? Stage() : RootClip(), "removeEventListener",
                     {AS3Value(Str(l.type)), listener_, AS3Value(l.capture)});
        return steps;
    }
    uint64_t TotalCalls() const {
        uint64_t total = 0;
        for (const auto& [key, calls] : heard_)
            total += calls;
        return total;
    }
    void ExpectHeard(const std::vector<Expected>& expected, const std::string& what) {
        HeardCounts want;
        for (const Expected& e : expected)
            want[{e.where, e.type, e.phase}] = e.calls;
        EXPECT_EQ(heard_, want) << what;
    }

    HeardCounts heard_;
    std::map<const GCObject*, int> where_;
    AS3Value tag_;
    AS3Value listener_;
};

// What a run of BuildAndRemove hears, worked out from the event rules: n levels each hear their
// own "added" and "addedToStage" once; the middle level's removal takes n - n/2 levels off, the
// top's the other n/2; "added" and "removed" bubble, the stage events do not.
struct Row {
    const char* name;
    std::vector<Listener> listeners;
    bool topDown;
    std::vector<Expected> (*expected)(uint64_t n);
};

const Row kLinearRows[] = {
    {"stage captures added and removed, each level hears its stage events",
     {{kStage, "added", true},
      {kStage, "removed", true},
      {kLevels, "addedToStage", false},
      {kLevels, "removedFromStage", false}},
     true,
     [](uint64_t n) {
         return std::vector<Expected>{{kStage, "added", kCapturing, n},
                                      {kStage, "removed", kCapturing, 2},
                                      {kLevels, "addedToStage", kAtTarget, n},
                                      {kLevels, "removedFromStage", kAtTarget, n}};
     }},
    {"the same chain built bottom-up off the stage",
     {{kStage, "added", true},
      {kStage, "removed", true},
      {kLevels, "addedToStage", false},
      {kLevels, "removedFromStage", false}},
     false,
     [](uint64_t n) {
         return std::vector<Expected>{{kStage, "added", kCapturing, 1},
                                      {kStage, "removed", kCapturing, 2},
                                      {kLevels, "addedToStage", kAtTarget, n},
                                      {kLevels, "removedFromStage", kAtTarget, n}};
     }},
    {"stage captures the stage events",
     {{kStage, "addedToStage", true}, {kStage, "removedFromStage", true}},
     true,
     [](uint64_t n) {
         return std::vector<Expected>{{kStage, "addedToStage", kCapturing, n},
                                      {kStage, "removedFromStage", kCapturing, n}};
     }},
    {"stage hears added and removed bubble up",
     {{kStage, "added", false}, {kStage, "removed", false}},
     true,
     [](uint64_t n) {
         return std::vector<Expected>{{kStage, "added", kBubbling, n}, {kStage, "removed", kBubbling, 2}};
     }},
    {"an ancestor hears all four in both phases, the stage the removals from it",
     {{kRoot, "added", true},
      {kRoot, "removed", true},
      {kRoot, "addedToStage", true},
      {kRoot, "removedFromStage", true},
      {kRoot, "added", false},
      {kRoot, "removed", false},
      {kRoot, "addedToStage", false},
      {kRoot, "removedFromStage", false},
      {kStage, "removedFromStage", true}},
     true,
     [](uint64_t n) {
         return std::vector<Expected>{{kRoot, "added", kCapturing, n},
                                      {kRoot, "removed", kCapturing, 2},
                                      {kRoot, "addedToStage", kCapturing, n},
                                      {kRoot, "removedFromStage", kCapturing, n},
                                      {kRoot, "added", kBubbling, n},
                                      {kRoot, "removed", kBubbling, 2},
                                      {kStage, "removedFromStage", kCapturing, n}};
     }},
    {"nothing listens", {}, true, [](uint64_t) { return std::vector<Expected>{}; }},
};

} // namespace

// The walks grow with what moves: a chain four times as deep costs four times the steps, a few
// per object moved and listener called.
TEST_F(ListChangeWalkMovie, StagingAndRemovingAChainWalksNoLevelPerLevel) {
    for (const Row& row : kLinearRows) {
        uint64_t steps[2];
        const uint64_t sizes[2] = {500, 2000};
        for (int k = 0; k < 2; ++k) {
            heard_.clear();
            steps[k] = BuildAndRemove(row.listeners, sizes[k], row.topDown);
            ExpectHeard(row.expected(sizes[k]), row.name);
            // n added, n removed.
            const uint64_t moved = 2 * sizes[k];
            EXPECT_LE(steps[k], 12 * (moved + TotalCalls())) << row.name << " at " << sizes[k];
        }
        EXPECT_LE(steps[1], 4 * steps[0] + 400) << row.name;
    }
}

// Listeners on every level hear every level below them: the path holds each hearing ancestor,
// nearest first, and capture runs from the stage down to the target.
TEST_F(ListChangeWalkMovie, ListenersOnEveryLevelHearEveryLevelBelowInOrder) {
    const std::vector<Listener> setup = {{kLevels, "added", true},
                                         {kLevels, "added", false},
                                         {kLevels, "removed", false},
                                         {kLevels, "removedFromStage", true},
                                         {kStage, "added", true}};
    const uint64_t n = 40, mid = n / 2;
    const uint64_t steps = BuildAndRemove(setup, n, true);
    ExpectHeard({{kLevels, "added", kCapturing, n * (n - 1) / 2},
                 {kLevels, "added", kAtTarget, n},
                 {kLevels, "added", kBubbling, n * (n - 1) / 2},
                 {kLevels, "removed", kAtTarget, 2},
                 {kLevels, "removed", kBubbling, mid},
                 // Each level leaving hears the capture of the levels above it that leave with
                 // it or stay.
                 {kLevels, "removedFromStage", kCapturing, n * (n - 1) / 2},
                 {kStage, "added", kCapturing, n}},
                "every level");
    EXPECT_LE(steps, 12 * (2 * n + TotalCalls()));
}

// A remembered answer follows the changes it depends on: an ancestor that begins to hear is
// heard by objects below it whose answer was remembered before, for a small tree and a large
// one; a tree moved from under a hearing ancestor stops reaching it.
TEST_F(ListChangeWalkMovie, AnAncestorThatBeginsToHearOrIsLeftIsSeenAtOnce) {
    for (size_t n : {size_t(8), size_t(300)}) {
        heard_.clear();
        AS3Value holder = New("flash.display.Sprite");
        Call(RootClip(), "addChild", {holder});
        std::vector<AS3Value> levels;
        AS3Value parent = holder;
        for (size_t i = 0; i < n; ++i) {
            levels.push_back(New("flash.display.Sprite"));
            Call(parent, "addChild", {levels.back()});
            parent = levels.back();
        }
        // Every level's answer is remembered by now; the holder begins to hear.
        where_[holder.AsObject()] = kRoot;
        Listen(holder, "added", true);
        Call(levels.back(), "addChild", {New("flash.display.Sprite")});
        EXPECT_EQ(heard_[std::make_tuple(int(kRoot), std::string("added"), kCapturing)], 1u) << n;
        // The lower half moves to a sprite on the stage outside the holder.
        AS3Value other = New("flash.display.Sprite");
        Call(RootClip(), "addChild", {other});
        heard_.clear();
        Call(other, "addChild", {levels[n / 2]});
        EXPECT_TRUE(heard_.empty()) << n;
        Call(levels.back(), "addChild", {New("flash.display.Sprite")});
        EXPECT_TRUE(heard_.empty()) << n;
        // And back under the holder.
        Call(levels[n / 2 - 1], "addChild", {levels[n / 2]});
        Call(levels.back(), "addChild", {New("flash.display.Sprite")});
        EXPECT_EQ(heard_[std::make_tuple(int(kRoot), std::string("added"), kCapturing)], 2u) << n;
        Call(RootClip(), "removeChild", {holder});
        Call(RootClip(), "removeChild", {other});
    }
}

// A wide tree staged and taken off at once: the stage events reach each child once, and the walk
// over the children finds each child's place without a search per child.
TEST_F(ListChangeWalkMovie, AWideTreeStagedAtOnceTakesNoSearchPerChild) {
    for (uint64_t n : {uint64_t(500), uint64_t(2000)}) {
        heard_.clear();
        AS3Value holder = New("flash.display.Sprite");
        for (uint64_t i = 0; i < n; ++i)
            Call(holder, "addChild", {NewLevel({{kLevels, "addedToStage", false}})});
        Listen(Stage(), "removedFromStage", true);
        const uint64_t before = EventDisplayNode::GetWalkSteps();
        Call(RootClip(), "addChild", {holder});
        Call(RootClip(), "removeChild", {holder});
        const uint64_t steps = EventDisplayNode::GetWalkSteps() - before;
        ExpectHeard(
            {{kLevels, "addedToStage", kAtTarget, n}, {kStage, "removedFromStage", kCapturing, n + 1}},
            "wide");
        EXPECT_LE(steps, 12 * (2 * (n + 1) + TotalCalls())) << n;
    }
}
