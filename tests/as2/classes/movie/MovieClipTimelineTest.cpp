// MovieClip timeline and depth methods on a played SWF 6 movie: labels against frame numbers,
// stepping at the ends, the missing-argument error, the script depth scale and its valid range,
// swapping with a partner by clip or path, the next free depth, what a depth holds, and calls
// whose this is no clip.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "as2/classes/movie/MovieClipClass.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/display/Sprite.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

using Rediduduv::Test::MovieWriter;
using Rediduduv::Test::PlaceSpec;

// A five-frame clip "anim" at depth 7 of the root, frame 3 labelled "three", frame 5 "5x".
MovieWriter AnimTags() {
    MovieWriter anim;
    anim.ShowFrame().ShowFrame();
    anim.FrameLabel("three").ShowFrame();
    anim.ShowFrame();
    anim.FrameLabel("5x").ShowFrame();
    anim.End();
    MovieWriter tags;
    tags.DefineSprite(20, 5, anim);
    PlaceSpec place;
    place.depth = 7;
    place.characterId = 20;
    place.name = "anim";
    Rediduduv::Test::WritePlaceObject2(tags, place);
    return tags;
}

class AS2MovieClip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m.Play(host, 6, AnimTags())) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        anim = dynamic_cast<RIr::Sprite*>(m.level0->GetChildAtDepth(7));
        ASSERT_NE(anim, nullptr);
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 6, m.level0);
    }
    // A method of a display object's script object.
    Value On(RIr::DisplayObjectBase* object, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, m.ScriptObject(object), method, std::move(args));
    }
    int32_t Depth(RIr::DisplayObjectBase* object) { return On(object, "getDepth").ToInt32(env.get()); }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    RIr::Sprite* anim = nullptr;
    std::unique_ptr<Environment> env;
};

TEST_F(AS2MovieClip, GotoTakesStringsAsLabelsAndNumbersAsFrames) {
    struct Case {
        Value frame;
        bool stop;
        uint32_t expectedFrame;
        int32_t expectedState;
    } cases[] = {
        {calls.Str("5"), true, 0, RIr::Sprite::kPlaying}, // no label "5": nothing
        {Value(5.0), true, 4, RIr::Sprite::kStopped},
        {calls.Str("three"), false, 2, RIr::Sprite::kPlaying},
        {calls.Str("5x"), true, 4, RIr::Sprite::kStopped},
        {Value(2.9), false, 1, RIr::Sprite::kPlaying},
    };
    for (const Case& c : cases) {
        anim->GotoFrame(0);
        anim->SetPlayState(RIr::Sprite::kPlaying);
        On(anim, c.stop ? "gotoAndStop" : "gotoAndPlay", {c.frame});
        EXPECT_EQ(anim->GetCurrentFrame(), c.expectedFrame) << calls.Text(*env, c.frame);
        EXPECT_EQ(anim->GetPlayState(), c.expectedState) << calls.Text(*env, c.frame);
    }
    // Without an argument: the error through the clip's movie, nothing changes.
    On(anim, "gotoAndStop");
    On(anim, "gotoAndPlay");
    EXPECT_NE(host.LogText().find("AvmSprite::SpriteGotoAndStop needs one arg"), std::string::npos);
    EXPECT_NE(host.LogText().find("AvmSprite::SpriteGotoAndPlay needs one arg"), std::string::npos);
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kPlaying);
}

TEST_F(AS2MovieClip, StepsStopAtBothEndsAndStopTheClip) {
    On(anim, "gotoAndPlay", {Value(5.0)});
    On(anim, "nextFrame");
    EXPECT_EQ(anim->GetCurrentFrame(), 4u);
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kStopped);
    On(anim, "prevFrame");
    EXPECT_EQ(anim->GetCurrentFrame(), 3u);
    On(anim, "gotoAndPlay", {Value(1.0)});
    On(anim, "prevFrame");
    EXPECT_EQ(anim->GetCurrentFrame(), 0u);
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kStopped);
    On(anim, "nextFrame");
    EXPECT_EQ(anim->GetCurrentFrame(), 1u);
    On(anim, "play");
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kPlaying);
    On(anim, "stop");
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kStopped);
}

TEST_F(AS2MovieClip, DepthsRangeAndSwaps) {
    // Placed at depth 1: -16383 (the fixture's menu); children at 1, 3, 5 and 7 lie below 0.
    EXPECT_EQ(Depth(m.menu), 1 - 16384);
    EXPECT_EQ(On(m.level0, "getNextHighestDepth").ToInt32(env.get()), 0);
    EXPECT_EQ(On(m.button, "getNextHighestDepth").ToInt32(env.get()), 0);

    struct Case {
        double depth;
        bool accepted;
    } cases[] = {
        {7, true},
        {double(0x7EFFFFFD - 16384), true},
        {double(0x7EFFFFFD - 16384 + 1), false},
        {-16384, true},
        {-16385, false},
        {7.9, true}, // truncated
    };
    for (const Case& c : cases) {
        int32_t before = Depth(anim);
        On(anim, "swapDepths", {Value(c.depth)});
        int32_t expected = c.accepted ? int32_t(c.depth) : before;
        EXPECT_EQ(Depth(anim), expected) << c.depth;
        int32_t internal = 0;
        EXPECT_EQ(ScriptDepthToInternal(c.depth, &internal), c.accepted) << c.depth;
    }
    // anim now at script depth 7: the next free one is 8.
    EXPECT_EQ(On(m.level0, "getNextHighestDepth").ToInt32(env.get()), 8);

    // A partner by clip and by path exchanges depths; itself, another parent's child or a
    // boolean changes nothing (the boolean with its message).
    On(m.menu, "swapDepths", {AS2MovieCalls::Clip(anim)});
    EXPECT_EQ(Depth(m.menu), 7);
    EXPECT_EQ(Depth(anim), 1 - 16384);
    On(m.menu, "swapDepths", {calls.Str("anim")}); // read from the menu: no such clip
    EXPECT_EQ(Depth(m.menu), 7);
    On(m.menu, "swapDepths", {calls.Str("_parent.anim")});
    EXPECT_EQ(Depth(m.menu), 1 - 16384);
    EXPECT_EQ(Depth(anim), 7);
    On(m.menu, "swapDepths", {AS2MovieCalls::Clip(m.menu)});
    On(m.menu, "swapDepths", {AS2MovieCalls::Clip(m.button)});
    On(m.menu, "swapDepths", {Value::Boolean(true)});
    EXPECT_EQ(Depth(m.menu), 1 - 16384);
    EXPECT_EQ(Depth(m.button), 1 - 16384);
    EXPECT_NE(host.LogText().find("Invalid movie clip path; neither string nor object"), std::string::npos);
}

TEST_F(AS2MovieClip, InstanceAtDepthVersionAndBytes) {
    Value menu = On(m.level0, "getInstanceAtDepth", {Value(1.0 - 16384)});
    EXPECT_EQ(menu.ToDisplayObject(env.get()), m.menu);
    // The shape at depth 5: a display-object value without handle.
    Value shape = On(m.level0, "getInstanceAtDepth", {Value(5.0 - 16384)});
    EXPECT_EQ(shape.GetKind(), Value::kDisplayObject);
    EXPECT_EQ(shape.GetDisplayObject(), nullptr);
    EXPECT_TRUE(On(m.level0, "getInstanceAtDepth", {Value(2.0 - 16384)}).IsUndefined());

    EXPECT_EQ(On(anim, "getSWFVersion").ToInt32(env.get()), 6);
    const auto total = int32_t(BuildAS2FixtureMovie(6, AnimTags()).size());
    EXPECT_EQ(On(m.menu, "getBytesTotal").ToInt32(env.get()), total);
    EXPECT_EQ(On(m.menu, "getBytesLoaded").ToInt32(env.get()), total);
}

TEST_F(AS2MovieClip, CallsWithoutAClipDoNothing) {
    Object* ctor = calls.Class("MovieClip");
    ASSERT_NE(ctor, nullptr);
    Value proto;
    ASSERT_TRUE(ctor->GetMember(env.get(), calls.Name("prototype"), &proto));
    auto method = [&](const char* name) {
        Value fn;
        proto.ToObject(env.get())->GetMember(env.get(), calls.Name(name), &fn);
        return fn;
    };
    // A clip's script object takes the prototype.
    Value stop = method("stop");
    Value fromClip;
    ASSERT_TRUE(m.ScriptObject(anim)->GetMember(env.get(), calls.Name("stop"), &fromClip));
    EXPECT_EQ(fromClip.GetFunction().function, stop.GetFunction().function);

    // this a plain object or a text field's object: nothing written, nothing changed.
    Value plain = calls.New(*env, "Object");
    anim->SetPlayState(RIr::Sprite::kPlaying);
    Value r;
    stop.Invoke(&r, plain.GetObject(), env.get(), 0, 0);
    method("getSWFVersion").Invoke(&r, m.ScriptObject(m.label), env.get(), 0, 0);
    EXPECT_TRUE(r.IsUndefined());
    method("getDepth").Invoke(&r, plain.GetObject(), env.get(), 0, 0);
    EXPECT_TRUE(r.IsUndefined());
    // getDepth takes any display object's script object.
    method("getDepth").Invoke(&r, m.ScriptObject(m.label), env.get(), 0, 0);
    EXPECT_EQ(r.ToInt32(env.get()), 1 - 16384);
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kPlaying);
    // Without this the environment's target is the clip; without a target nothing.
    Environment inAnim(m.root->GetGlobalContext(), 6, anim);
    stop.Invoke(&r, nullptr, &inAnim, 0, 0);
    EXPECT_EQ(anim->GetPlayState(), RIr::Sprite::kStopped);
    Environment nowhere(m.root->GetGlobalContext(), 6, nullptr);
    Value none;
    method("getDepth").Invoke(&none, nullptr, &nowhere, 0, 0);
    EXPECT_TRUE(none.IsUndefined());
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
