// Script-2 movie loads through the movie's load queue: the level-target parse, the requests
// loadClip, loadMovie, unloadMovie and unloadClip queue (and the older ones they cancel), and
// movies loaded end to end on a real task manager into a clip and a level, with the
// MovieClipLoader's events in order for both settings of the extensions switch, a missing file,
// a script-3 movie and a path outside the game folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "as2/classes/load/MovieClipLoaderClass.h"
#include "as2/root/AvmSprite.h"
#include "as2/root/LoadRequests.h"
#include "as2/support/AS2LoadFixture.h"
#include "render/context/tree/TreeRoot.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObject.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/queue/LoadQueue.h"
#include "rir/movie/MovieImpl.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// Holds copies of a request's fields, so a test can still compare them after the queue has run or
// dropped the entry itself.
struct QueuedRequest {
    // A set of bits, not one value of a list: unloading a level shows up as kKindLevel and
    // kKindUnload together, and a plain load into a clip as 0.
    uint32_t kind;
    // Stays -1 when the request names a clip instead of a level.
    int32_t level;
    std::string target; // the handle's path, empty for none
    std::string url;
    // A cancelled request is still listed by the queue, so tests that count entries must count
    // these too.
    bool cancelled;
};

// Every request of the movie's queue (plain entries and holders), read without changing any.
std::vector<QueuedRequest> Queued(RIr::MovieImpl* movie) {
    std::vector<QueuedRequest> out;
    // CancelMatching serves here as a plain walk: the callback answers false for each entry, so
    // none is picked for cancelling. The lambda captures nothing, and the list it fills comes in
    // through the context pointer.
    movie->GetLoadQueue().CancelMatching(
        [](RIr::LoadQueueEntry* entry, void* context) {
            auto* list = static_cast<std::vector<QueuedRequest>*>(context);
            // Entries of another type are passed over, so the size of the result counts script-2
            // load requests and not everything that waits in the queue.
            if (auto* r = dynamic_cast<LoadRequest*>(entry))
                list->push_back({r->GetKind(), r->level,
                                 r->GetTargetHandle() ? r->GetTargetHandle()->GetPath().ToCStr() : "",
                                 r->GetURL().ToCStr(), r->IsCancelled()});
            return false;
        },
        &out, false);
    return out;
}

// Gives the empty string for a null object and for one that is not a DisplayObject, so a
// comparison with an expected name fails cleanly instead of crashing.
std::string NameOf(RIr::DisplayObjectBase* object) {
    auto* named = dynamic_cast<RIr::DisplayObject*>(object);
    return named ? named->GetName().ToCStr() : "";
}

// Checks both results of the parse, the number and the place where reading stopped. Letter case
// matters only for the "_level" prefix, and a bare number needs no prefix.
TEST(AS2LevelTarget, TextsReadAsLevels) {
    struct Case {
        const char* text;
        bool caseSensitive;
        int32_t level;
        const char* rest; // what follows the number; null when the parse fails
    };
    // Digits are read up to the first other character: "_level12.clip" gives 12 and leaves
    // ".clip". A prefix without digits fails. 4294967301 is 2^32 + 5, so a parse that wrapped to
    // 32 bits would wrongly answer 5, while 2147483647 is the largest level an int32_t can hold
    // and must still pass.
    const Case cases[] = {
        {"_level5", true, 5, ""},
        {"_level5", false, 5, ""},
        {"_Level5", false, 5, ""},
        {"_LEVEL3", false, 3, ""},
        {"_Level5", true, -1, nullptr},
        {"7", true, 7, ""},
        {"12abc", true, 12, "abc"},
        {"_level12.clip", true, 12, ".clip"},
        {"_level", true, -1, nullptr},
        {"_levelx", false, -1, nullptr},
        {"level5", false, -1, nullptr},
        {"", true, -1, nullptr},
        {"abc", true, -1, nullptr},
        // Past the 32-bit range: no level at all, not a wrapped or clamped number.
        {"99999999999", true, -1, nullptr},
        {"_level4294967301", true, -1, nullptr},
        {"2147483647", true, 2147483647, ""},
    };
    for (const Case& c : cases) {
        // Starts as null because a failed parse must leave null here, which is how a caller can
        // tell a failure from a number.
        const char* end = nullptr;
        EXPECT_EQ(ParseLevelTarget(c.text, &end, c.caseSensitive), c.level) << c.text;
        // An empty rest means that the whole text was used up, which is not the same as null:
        // there the parse failed and no position exists.
        if (c.rest)
            EXPECT_STREQ(end, c.rest) << c.text;
        else
            EXPECT_EQ(end, nullptr) << c.text;
    }
}

// Requests wait in the plain queue without a task manager: what each call queued is read there.
TEST(AS2LoadRequests, LoadClipTargets) {
    struct Case {
        uint8_t version;
        bool numberTarget;
        const char* target;
        bool result;
        int32_t level; // the queued level; -2: nothing queued
    };
    // The same text "_Level5" is a level for a version 6 movie and nothing for version 7, which
    // compares letter case. "7abc" is refused as a target although ParseLevelTarget alone would
    // read its leading digits, as it does with "12abc".
    const Case cases[] = {
        {6, false, "_level5", true, 5},   {7, false, "_level5", true, 5}, {6, false, "_Level5", true, 5},
        {7, false, "_Level5", false, -2}, {6, true, "7", true, 7},        {6, false, "7abc", false, -2},
        {6, false, "nothing", false, -2},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case starts with an empty queue, so the size checked below counts
        // just this one call.
        AS2LoadFixture f;
        ASSERT_TRUE(f.Play(c.version, false));
        Value loader = f.NewRecordingLoader();
        // In the number row the target text is not passed at all. It only labels the failure
        // message, and the script gets the number 7.
        Value target = c.numberTarget ? Value(7.0) : f.calls.Str(c.target);
        Value result =
            f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip", {f.calls.Str("a.swf"), target});
        EXPECT_EQ(result.ToBool(f.env.get()), c.result) << c.target << " at " << int(c.version);
        std::vector<QueuedRequest> queued = Queued(f.movie.movie.Get());
        // A refused target must leave nothing behind in the queue, besides the false result. The
        // remaining checks read queued[0], so these cases stop here.
        if (c.level == -2) {
            EXPECT_TRUE(queued.empty()) << c.target;
            continue;
        }
        // Has to be an ASSERT, since the lines after it index the first entry.
        ASSERT_EQ(queued.size(), 1u) << c.target;
        EXPECT_EQ(queued[0].level, c.level);
        EXPECT_EQ(queued[0].kind, uint32_t(LoadRequest::kKindLevel));
        EXPECT_EQ(queued[0].url, "a.swf");
    }
}

// Makes six calls that mostly aim at one clip and then reads the queue back in call order. Later
// requests may cancel earlier ones, but the entries stay listed, so six calls give six entries.
TEST(AS2LoadRequests, ClipTargetsAndMethods) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6, false));
    Object* menu = f.movie.ScriptObject(f.movie.menu);
    ASSERT_NE(menu, nullptr);
    f.calls.Call(*f.env, menu, "loadMovie", {f.calls.Str("a.swf"), f.calls.Str("PoSt")});
    f.calls.Call(*f.env, menu, "loadMovie", {f.calls.Str("b.swf"), f.calls.Str("put")});
    f.calls.Call(*f.env, menu, "loadVariables", {f.calls.Str("v.txt"), f.calls.Str("GET")});
    f.calls.Call(*f.env, menu, "unloadMovie");
    // A clip path, and a path with an empty component (the walk stops at the clip reached).
    Value loader = f.NewRecordingLoader();
    Value ok = f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                            {f.calls.Str("c.swf"), f.calls.Str("menu.button")});
    EXPECT_TRUE(ok.ToBool(f.env.get()));
    ok = f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                      {f.calls.Str("d.swf"), f.calls.Str("menu//x")});
    EXPECT_TRUE(ok.ToBool(f.env.get()));
    // The bad path is reported and still used: loadClip answers true, and the last entry below is
    // aimed at menu, the clip reached before the empty component.
    EXPECT_NE(f.host.LogText().find("Invalid path 'menu//x'"), std::string::npos) << f.host.LogText();

    // Index follows call order: 0 and 1 are the loadMovie calls, 2 loadVariables, 3 unloadMovie, 4
    // the load into menu.button and 5 the one with the broken path.
    std::vector<QueuedRequest> queued = Queued(f.movie.movie.Get());
    ASSERT_EQ(queued.size(), 6u);
    // The path of the first request is the yardstick for the others made on menu. It must not be
    // empty, or the comparisons below could pass with two empty targets.
    const std::string menuPath = queued[0].target;
    EXPECT_FALSE(menuPath.empty());
    EXPECT_EQ(queued[0].url, "a.swf");
    EXPECT_EQ(queued[0].kind, 0u);
    EXPECT_EQ(queued[1].url, "b.swf");
    EXPECT_EQ(queued[2].kind, uint32_t(LoadRequest::kKindVariables));
    EXPECT_EQ(queued[2].target, menuPath);
    EXPECT_EQ(queued[3].kind, uint32_t(LoadRequest::kKindUnload));
    // An unload has nothing to fetch, so its address is empty and its kind alone tells it from a
    // load.
    EXPECT_EQ(queued[3].url, "");
    EXPECT_NE(queued[4].target.find("button"), std::string::npos) << queued[4].target;
    EXPECT_EQ(queued[5].target, menuPath);
    for (const QueuedRequest& q : queued)
        EXPECT_EQ(q.level, -1);
}

TEST(AS2LoadRequests, MethodTexts) {
    // loadMovie's method argument: "get" 1, "post" 2 in any case, anything else 0.
    struct Case {
        const char* text;
        int32_t method;
    };
    // The row "posts" shows that the whole word has to match and not just its beginning. An
    // unknown word such as "put" does not stop the load, it only gives method 0.
    const Case cases[] = {{"GET", 1}, {"get", 1}, {"PoSt", 2}, {"put", 0}, {"", 0}, {"posts", 0}};
    for (const Case& c : cases) {
        AS2LoadFixture f;
        ASSERT_TRUE(f.Play(6, false));
        f.calls.Call(*f.env, f.movie.ScriptObject(f.movie.menu), "loadMovie",
                     {f.calls.Str("a.swf"), f.calls.Str(c.text)});
        // No row expects -1, so a call that queued no request at all fails the comparison instead
        // of passing for method 0.
        int32_t method = -1;
        // The same read-only walk as in Queued, repeated because QueuedRequest does not carry the
        // method. One request is queued per fixture, so the last value written is the one wanted.
        f.movie.movie->GetLoadQueue().CancelMatching(
            [](RIr::LoadQueueEntry* entry, void* context) {
                if (auto* r = dynamic_cast<LoadRequest*>(entry))
                    *static_cast<int32_t*>(context) = r->method;
                return false;
            },
            &method, false);
        EXPECT_EQ(method, c.method) << c.text;
    }
}

// Unloads go through the queue like loads: the calls only add requests, and the level is looked up
// after Pump has let them run.
TEST(AS2LoadRequests, UnloadsOfALevelAndByNumber) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6, false));
    RIr::DisplayObjContainer* level3 = f.movie.PutSecondMovieAtLevel(f.host, 3);
    ASSERT_NE(level3, nullptr);
    // A level's root unloads its level.
    f.calls.Call(*f.env, f.movie.ScriptObject(level3), "unloadMovie");
    std::vector<QueuedRequest> queued = Queued(f.movie.movie.Get());
    ASSERT_EQ(queued.size(), 1u);
    // Both bits must be set. The level bit says that the number is the target, and the unload bit
    // that there is nothing to load in its place.
    EXPECT_EQ(queued[0].kind, uint32_t(LoadRequest::kKindLevel | LoadRequest::kKindUnload));
    EXPECT_EQ(queued[0].level, 3);
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(f.movie.movie->GetLevelMovie(3), nullptr);

    // unloadClip with a number: the level when one is there, false otherwise.
    ASSERT_NE(f.movie.PutSecondMovieAtLevel(f.host, 2), nullptr);
    Value loader = f.NewRecordingLoader();
    EXPECT_TRUE(
        f.calls.Call(*f.env, loader.ToObject(f.env.get()), "unloadClip", {Value(2.0)}).ToBool(f.env.get()));
    // Level 6 holds no movie, so the call is refused. Together with the line before, this shows
    // that the answer depends on what is at the level and not on the number being well formed.
    EXPECT_FALSE(
        f.calls.Call(*f.env, loader.ToObject(f.env.get()), "unloadClip", {Value(6.0)}).ToBool(f.env.get()));
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(f.movie.movie->GetLevelMovie(2), nullptr);
    // Level 0 has to survive the unloads of levels 3 and 2, since it holds the movie the test runs
    // in.
    EXPECT_NE(f.movie.movie->GetLevelMovie(0), nullptr);
}

TEST(AS2LoadRequests, WithoutALoaderThisOrArguments) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6, false));
    Value loader = f.NewRecordingLoader();
    Object* prototype = loader.ToObject(f.env.get());
    // Called on a plain object: getProgress answers undefined, loadClip still loads (told to nobody).
    Object* plain = new (f.global->GetHeap()) Object(f.env.get());
    Value fn;
    // The method is fetched as a value because Invoke can then be given another this. The call
    // helper used elsewhere takes the object as this.
    prototype->GetMember(f.env.get(), f.calls.Name("getProgress"), &fn);
    f.env->Push(f.calls.Str("menu"));
    // Set to null beforehand, so that finding undefined afterwards proves the call wrote its
    // result.
    Value result = Value::Null();
    // Invoke gets the number of arguments and the stack index of the first one. It leaves the
    // arguments on the stack, so the Drop after it must remove the same number.
    fn.Invoke(&result, plain, f.env.get(), 1, f.env->GetStack().GetTopIndex());
    f.env->Drop(1);
    EXPECT_EQ(result.GetKind(), Value::kUndefined);
    // No this at all.
    prototype->GetMember(f.env.get(), f.calls.Name("loadClip"), &fn);
    // Arguments are pushed last one first: the target goes in before the address, which leaves the
    // address on top as the first argument.
    f.env->Push(f.calls.Str("menu"));
    f.env->Push(f.calls.Str("a.swf"));
    fn.Invoke(&result, nullptr, f.env.get(), 2, f.env->GetStack().GetTopIndex());
    f.env->Drop(2);
    EXPECT_TRUE(result.ToBool(f.env.get()));
    // Just one entry, from the loadClip call without a this. The getProgress call before it queued
    // nothing.
    EXPECT_EQ(Queued(f.movie.movie.Get()).size(), 1u);
    // Gives back the reference that the test has held since it created the object.
    ReleaseObject(plain);
    // getProgress of a target that never loaded: an object without members.
    Value progress = f.calls.Call(*f.env, prototype, "getProgress", {f.calls.Str("menu")});
    // The answer must be an object even though nothing was loaded, in contrast to the undefined
    // given above for a this that is no loader.
    ASSERT_NE(progress.ToObject(f.env.get()), nullptr);
    EXPECT_EQ(
        f.calls.Call(*f.env, progress.ToObject(f.env.get()), "hasOwnProperty", {f.calls.Str("bytesLoaded")})
            .ToBool(f.env.get()),
        false);
    // Without arguments loadClip answers false.
    EXPECT_FALSE(f.calls.Call(*f.env, prototype, "loadClip").ToBool(f.env.get()));
}

// --- end to end on a real task manager ---

class AS2MovieLoads : public ::testing::TestWithParam<bool> {};

// The parameter is the extensions switch. The load itself must end the same way for both values,
// and only the order of the last two events may differ.
TEST_P(AS2MovieLoads, IntoAClipWithTheEventsInOrder) {
    const bool extensions = GetParam();
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6));
    // Has to be set before loadClip, so that the load runs from start to end under the chosen
    // setting.
    f.global->SetExtensionsEnabled(extensions);
    const std::string child = f.Write("child.swf", ChildMovieBytes(6));
    // Read before the load, because the loaded movie takes menu's place and is looked up by this
    // depth afterwards.
    const int32_t depth = f.movie.menu->GetDepth();
    Value loader = f.NewRecordingLoader();
    Value ok = f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                            {f.calls.Str(child.c_str()), AS2MovieCalls::Clip(f.movie.menu)});
    EXPECT_TRUE(ok.ToBool(f.env.get()));
    ASSERT_TRUE(f.Pump());
    // With extensions on, onLoadInit comes before onLoadComplete; with them off it comes after.
    // onLoadStart is first in both.
    const std::vector<std::string> expected =
        extensions ? std::vector<std::string>{"onLoadStart menu", "onLoadInit menu", "onLoadComplete menu 0"}
                   : std::vector<std::string>{"onLoadStart menu", "onLoadComplete menu 0", "onLoadInit menu"};
    EXPECT_EQ(AS2LoadFixture::EventsWithoutProgress(), expected);
    // Guards the index 1 below. There, rfind with position 0 is a test for a prefix, which leaves
    // the byte counts of the report open.
    ASSERT_GE(HeardEvents().size(), 2u);
    // The first progress report comes with the start.
    EXPECT_EQ(HeardEvents()[1].rfind("onLoadProgress menu ", 0), 0u) << HeardEvents()[1];
    // The clip at menu's depth is the loaded movie's root, named menu.
    RIr::DisplayObjectBase* placed = f.movie.level0->GetChildAtDepth(depth);
    ASSERT_NE(placed, nullptr);
    // The old clip must be gone from its depth: the load replaces the clip and does not fill it.
    // The cast brings both pointers to the same base type for the comparison.
    EXPECT_NE(placed, static_cast<RIr::DisplayObjectBase*>(f.movie.menu));
    EXPECT_EQ(NameOf(placed), "menu");
    ASSERT_NE(placed->GetResourceMovieDef(), nullptr);
    EXPECT_EQ(std::string(placed->GetResourceMovieDef()->GetFileURL()), child);
    // getProgress reads the last report: the whole file.
    Value progress =
        f.calls.Call(*f.env, loader.ToObject(f.env.get()), "getProgress", {AS2MovieCalls::Clip(placed)});
    Object* counts = progress.ToObject(f.env.get());
    ASSERT_NE(counts, nullptr);
    Value total;
    counts->GetMember(f.env.get(), f.calls.Name("bytesTotal"), &total);
    // The file was written from the same builder call, so its size in bytes is the total that the
    // loader must report.
    EXPECT_EQ(total.ToNumber(f.env.get()), double(ChildMovieBytes(6).size()));
}

INSTANTIATE_TEST_SUITE_P(ExtensionsOffAndOn, AS2MovieLoads, ::testing::Values(false, true));

// Both requests aim at the same clip, so the newer one cancels the older before either has run.
// The file address of the clip in place tells which of them landed.
TEST(AS2MovieLoadEnds, TwoLoadsIntoOneClipOnlyTheSecondLands) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6));
    const std::string first = f.Write("first.swf", ChildMovieBytes(6));
    const std::string second = f.Write("second.swf", ChildMovieBytes(7));
    Object* menu = f.movie.ScriptObject(f.movie.menu);
    const int32_t depth = f.movie.menu->GetDepth();
    f.calls.Call(*f.env, menu, "loadMovie", {f.calls.Str(first.c_str())});
    f.calls.Call(*f.env, menu, "loadMovie", {f.calls.Str(second.c_str())});
    // Read before Pump, while both entries are still waiting and the mark on the first can be
    // seen.
    std::vector<QueuedRequest> queued = Queued(f.movie.movie.Get());
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(queued[0].cancelled);
    EXPECT_FALSE(queued[1].cancelled);
    ASSERT_TRUE(f.Pump());
    RIr::DisplayObjectBase* placed = f.movie.level0->GetChildAtDepth(depth);
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(placed->GetResourceMovieDef(), nullptr);
    EXPECT_EQ(std::string(placed->GetResourceMovieDef()->GetFileURL()), second);
}

TEST(AS2MovieLoadEnds, AMissingFileLeavesAnEmptyClipInPlace) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6));
    const int32_t depth = f.movie.menu->GetDepth();
    Value loader = f.NewRecordingLoader();
    f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                 {f.calls.Str((f.dir + "/missing.swf").c_str()), f.calls.Str("menu")});
    ASSERT_TRUE(f.Pump());
    // The whole list is compared: a file that cannot be opened gives one error and no start,
    // progress, complete or init event.
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoadError menu URLNotFound 0"});
    RIr::DisplayObjectBase* placed = f.movie.level0->GetChildAtDepth(depth);
    ASSERT_NE(placed, nullptr);
    // The failed load has still replaced the old clip. The new one keeps the name and depth of
    // menu but has no children.
    EXPECT_NE(placed, static_cast<RIr::DisplayObjectBase*>(f.movie.menu));
    EXPECT_EQ(NameOf(placed), "menu");
    // Must hold before the cast to a container on the next line.
    ASSERT_TRUE(placed->IsContainer());
    EXPECT_EQ(static_cast<RIr::DisplayObjContainer*>(placed)->GetChildCount(), 0u);
}

TEST(AS2MovieLoadEnds, AScriptThreeMovieIsRefused) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6));
    const std::string child = f.Write("as3.swf", ChildMovieBytes(9, true));
    RIr::DisplayObjContainer* menu = f.movie.menu;
    Value loader = f.NewRecordingLoader();
    f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                 {f.calls.Str(child.c_str()), AS2MovieCalls::Clip(menu)});
    ASSERT_TRUE(f.Pump());
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoadError menu ActionScriptMismatch 0"});
    // Unlike a missing file, a refused movie leaves the old clip where it was, so the very same
    // object must still be at its depth.
    EXPECT_EQ(f.movie.level0->GetChildAtDepth(menu->GetDepth()), static_cast<RIr::DisplayObjectBase*>(menu));
    const std::string warning = "Failed loading SWF \"" + child + "\": ActionScript version mismatch";
    EXPECT_NE(f.host.LogText().find(warning), std::string::npos) << f.host.LogText();
}

TEST(AS2MovieLoadEnds, IntoLevelFourNamedAndOrdered) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6));
    // Levels 2 and 7 are filled first so that level 4 has a neighbour on either side. Its node
    // must then be put between theirs, and adding it at the end would fail.
    RIr::DisplayObjContainer* level2 = f.movie.PutSecondMovieAtLevel(f.host, 2);
    RIr::DisplayObjContainer* level7 = f.movie.PutSecondMovieAtLevel(f.host, 7);
    ASSERT_TRUE(level2 && level7);
    const std::string child = f.Write("child.swf", ChildMovieBytes(6));
    Value loader = f.NewRecordingLoader();
    EXPECT_TRUE(
        f.calls
            .Call(*f.env, loader.ToObject(f.env.get()), "loadClip", {f.calls.Str(child.c_str()), Value(4.0)})
            .ToBool(f.env.get()));
    ASSERT_TRUE(f.Pump());
    RIr::DisplayObjContainer* level4 = f.movie.movie->GetLevelMovie(4);
    ASSERT_NE(level4, nullptr);
    // The loaded root is named after its level, and the events below report it under that name.
    EXPECT_EQ(NameOf(level4), "_level4");
    EXPECT_EQ(
        AS2LoadFixture::EventsWithoutProgress(),
        (std::vector<std::string>{"onLoadStart _level4", "onLoadComplete _level4 0", "onLoadInit _level4"}));
    // Its render node after level 2's and before level 7's.
    Render::TreeRoot* root = f.movie.movie->GetRenderRoot();
    ASSERT_NE(root, nullptr);
    // -1 stands for a node that was not found among the root's children.
    int at2 = -1, at4 = -1, at7 = -1;
    for (size_t i = 0; i < root->GetChildCount(); ++i) {
        if (root->GetChild(i) == level2->PeekRenderNode())
            at2 = int(i);
        if (root->GetChild(i) == level4->PeekRenderNode())
            at4 = int(i);
        if (root->GetChild(i) == level7->PeekRenderNode())
            at7 = int(i);
    }
    EXPECT_LT(at2, at4);
    EXPECT_LT(at4, at7);
    // Closes the chain for all three: at2 is at least 0 and the others are larger still, so none
    // of them can have kept its -1.
    EXPECT_GE(at2, 0);
}

// Beside child.swf lies child.rir (another version): the ".rir" twin is taken only when the movie
// the load's flag comes from (the target level's, else level 0's) is in the extended format.
TEST(AS2MovieLoadEnds, TheRirTwinOnlyWhereTheMovieIsInTheExtendedFormat) {
    const struct {
        bool extendedAtLevel2;
        int32_t intoLevel;
        const char* expected;
    } cases[] = {
        {false, 2, "child.swf"}, // a plain movie at the level
        {true, 2, "child.rir"},  // the level's movie asks for the twin
        {true, 4, "child.swf"},  // no movie at level 4: level 0's (plain) decides
    };
    // Level 2 has a movie in every case, also where the load goes to level 4. The last row thereby
    // shows that an extended movie at some other level has no say.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.intoLevel) + (c.extendedAtLevel2 ? " extended" : " plain"));
        // The list of heard events lives outside the fixture, so it is emptied before each case.
        HeardEvents().clear();
        AS2LoadFixture f;
        ASSERT_TRUE(f.Play(6));
        ASSERT_NE(f.movie.PutSecondMovieAtLevel(f.host, 2, c.extendedAtLevel2), nullptr);
        const std::string child = f.Write("child.swf", ChildMovieBytes(6));
        // The twin lies ready in every case while the script asks for child.swf each time, so the
        // file opened depends on the format flag alone.
        f.Write("child.rir", ChildMovieBytes(7));
        Value loader = f.NewRecordingLoader();
        f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                     {f.calls.Str(child.c_str()), Value(double(c.intoLevel))});
        ASSERT_TRUE(f.Pump());
        RIr::DisplayObjContainer* level = f.movie.movie->GetLevelMovie(c.intoLevel);
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetResourceMovieDef(), nullptr);
        // The address of the loaded definition names the file that was really read, not the one
        // that was asked for.
        EXPECT_EQ(std::string(level->GetResourceMovieDef()->GetFileURL()), f.dir + "/" + c.expected);
    }
}

// The file exists and is a good movie, so the error can only come from where it lies and not from
// what it holds.
TEST(AS2MovieLoadEnds, PathsOutsideTheGameFolderAreRefused) {
    AS2LoadFixture f;
    ASSERT_TRUE(f.Play(6));
    // A real movie, but outside the folder the root may read.
    const std::string outside = f.dir + "_outside.swf"; // beside the folder, not in it
    FILE* file = std::fopen(outside.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> bytes = ChildMovieBytes(6);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closed before the load starts, so that the bytes are on disk when the loader looks for the
    // file.
    std::fclose(file);
    Value loader = f.NewRecordingLoader();
    f.calls.Call(*f.env, loader.ToObject(f.env.get()), "loadClip",
                 {f.calls.Str(("file://" + outside).c_str()), f.calls.Str("menu")});
    ASSERT_TRUE(f.Pump());
    // The script hears the same error as for a missing file. The real reason is found only in the
    // log, which is checked next.
    EXPECT_EQ(HeardEvents(), std::vector<std::string>{"onLoadError menu URLNotFound 0"});
    EXPECT_NE(f.host.LogText().find("outside the game and save folders"), std::string::npos)
        << f.host.LogText();
    // The file lies beside the fixture's folder and was written by hand, so the test removes it
    // itself.
    std::remove(outside.c_str());
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
