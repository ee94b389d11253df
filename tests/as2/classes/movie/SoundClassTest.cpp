// Sound objects on a played SWF 6 movie: the target clip (level 0's root without a clip or for a
// text field), volume and pan shared by every Sound object of a clip with the side tracks at
// 100, the missing-argument messages, stop() on a clip, a foreign this, and a Sound object
// retargeted and then collected leaving no entry behind in either clip.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "as2/classes/movie/SoundClass.h"
#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/display/Sprite.h"
#include "rir/display/SpriteSounds.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

class AS2Sound : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m.Play(host, 6)) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 6, m.level0);
        env->SetActionLog(host.log.Get());
        menu = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.menu));
        button = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.button));
        level0 = dynamic_cast<RIr::Sprite*>(static_cast<RIr::DisplayObjectBase*>(m.level0));
        ASSERT_TRUE(menu && button && level0);
    }
    SoundObject* Of(const Value& v) {
        Object* o = v.ToObject(env.get());
        return o && o->GetObjectType() == ObjectType::kSound ? static_cast<SoundObject*>(o) : nullptr;
    }
    size_t Listed(RIr::Sprite* sprite) {
        const RIr::SpriteSounds* sounds = sprite->PeekSpriteSounds();
        return sounds ? sounds->GetSoundObjectCount() : 0;
    }
    Value On(const Value& sound, const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, sound.GetObject(), method, std::move(args));
    }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    RIr::Sprite *menu = nullptr, *button = nullptr, *level0 = nullptr;
};

TEST_F(AS2Sound, TargetsAndSharedTransform) {
    const struct {
        std::vector<Value> args;
        RIr::Sprite* expected;
    } targets[] = {
        {{}, level0},
        {{AS2MovieCalls::Clip(m.label)}, level0}, // only clips are taken
        {{Value(3.0)}, level0},
        {{AS2MovieCalls::Clip(m.menu)}, menu},
    };
    std::vector<Value> kept;
    for (const auto& t : targets) {
        kept.push_back(calls.New(*env, "Sound", t.args));
        ASSERT_NE(Of(kept.back()), nullptr);
        EXPECT_EQ(Of(kept.back())->GetTargetSprite(), t.expected);
    }
    EXPECT_EQ(Listed(menu), 1u);
    EXPECT_EQ(Listed(level0), 3u);
    // Objects that die leave their clip's list.
    kept.clear();
    m.root->ForceCollectGarbage(0);
    EXPECT_EQ(Listed(menu), 0u);
    EXPECT_EQ(Listed(level0), 0u);

    Value a = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    Value b = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    EXPECT_EQ(On(b, "getVolume").ToInt32(env.get()), 100);
    On(a, "setVolume", {Value(50.0)});
    EXPECT_EQ(On(b, "getVolume").ToInt32(env.get()), 50);
    On(a, "setVolume", {Value(80.0)});
    EXPECT_EQ(menu->PeekSpriteSounds()->GetVolume(), 80);
    EXPECT_EQ(menu->PeekSpriteSounds()->GetSecondValue(), 100);
    EXPECT_EQ(menu->PeekSpriteSounds()->GetThirdValue(), 100);
    On(a, "setVolume", {Value(30.0), Value(20.0), Value(10.0)});
    EXPECT_EQ(menu->PeekSpriteSounds()->GetSecondValue(), 20);
    EXPECT_EQ(menu->PeekSpriteSounds()->GetThirdValue(), 10);
    On(b, "setPan", {Value(-40.5)});
    EXPECT_EQ(On(a, "getPan").ToInt32(env.get()), -40);
    // The effective volume multiplies down: the button inside the menu hears 30 %.
    EXPECT_FLOAT_EQ(button->GetEffectiveVolume(), 0.3f);
    EXPECT_TRUE(On(a, "getTransform").IsUndefined());

    // Missing arguments: the messages, nothing changed.
    On(a, "setVolume");
    On(a, "setPan");
    EXPECT_NE(host.LogText().find("Sound.SetVolume requires at least one argument (volume)"),
              std::string::npos);
    EXPECT_NE(host.LogText().find("Sound.SetPan requires one argument (pan)"), std::string::npos);
    EXPECT_EQ(On(b, "getVolume").ToInt32(env.get()), 30);

    // A foreign this: nothing.
    Value plain = calls.New(*env, "Object");
    Value setVolume;
    a.GetObject()->GetMember(env.get(), calls.Name("setVolume"), &setVolume);
    env->Push(Value(5.0));
    Value r;
    setVolume.Invoke(&r, plain.GetObject(), env.get(), 1, env->GetStack().GetTopIndex());
    env->Drop(1);
    EXPECT_EQ(On(b, "getVolume").ToInt32(env.get()), 30);
}

TEST_F(AS2Sound, RetargetedThenCollectedLeavesNoEntry) {
    Value sound = calls.New(*env, "Sound", {AS2MovieCalls::Clip(m.menu)});
    ASSERT_NE(Of(sound), nullptr);
    EXPECT_EQ(Listed(menu), 1u);
    // The constructor applied again to the same object moves it to the button.
    Value ctor;
    m.root->GetGlobalContext()->GetGlobalObject()->GetMember(env.get(), calls.Name("Sound"), &ctor);
    env->Push(AS2MovieCalls::Clip(m.button));
    Value r;
    ctor.Invoke(&r, sound.GetObject(), env.get(), 1, env->GetStack().GetTopIndex());
    env->Drop(1);
    EXPECT_EQ(Of(sound)->GetTargetSprite(), button);
    EXPECT_EQ(Listed(menu), 0u);
    EXPECT_EQ(Listed(button), 1u);
    // Nothing plays: position and duration 0.
    auto member = [&](const char* name) {
        Value v;
        sound.GetObject()->GetMember(env.get(), calls.Name(name), &v);
        return v;
    };
    EXPECT_EQ(member("position").GetKind(), Value::kNumber);
    EXPECT_EQ(member("position").GetNumber(), 0);
    EXPECT_EQ(member("duration").GetNumber(), 0);
    EXPECT_TRUE(member("Position").IsUndefined());
    // stop() reaches the target clip (no channel plays here: nothing to hear, nothing breaks).
    On(sound, "stop");
    // Collected: the button lists nothing (under ASan a stale entry would be a use after free
    // when the button goes).
    sound = Value();
    r = Value();
    m.root->ForceCollectGarbage(0);
    EXPECT_EQ(Listed(button), 0u);
}

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
