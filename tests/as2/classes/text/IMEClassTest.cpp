// The IME object on a played movie, with a recording IME manager and without one: what each
// method passes on and answers, the setters called without arguments, SendLangBarMessage's
// argument rules, the constants and the broadcaster methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as2/support/AS2MovieCalls.h"
#include "as2/support/AS2MovieFixture.h"
#include "rir/state/IMEManager.h"

namespace Rediduduv {
namespace AS2 {
namespace Test {
namespace {

// Runs the script IME object through the same tests twice, the bool parameter deciding whether a
// recording manager is put on the loader before the movie starts. Calls go from the fixture's Call
// into the method found on the object, and from there to the recorder, which appends the arguments
// to its lists and gives fixed answers. A test compares what the script got back and, in the run
// with a manager, what the recorder stored. Both runs share one set of assertions, so an
// expectation that differs between them must branch on WithManager().
class RecordingIMEManager : public RIr::IMEManager {
public:
    void SendLangBarMessage(RIr::DisplayObjectBase* langBar, const char* command,
                            const char* message) override {
        // Command and message are joined into one string, so a single comparison also catches the
        // two being swapped: "cmd" and "arg" are stored as "cmd|arg".
        sent.push_back({langBar, std::string(command) + "|" + message});
    }
    const char16_t* GetCompositionString() override { return composition; }
    String GetOSVersion() override { return String(); }
    bool SetConversionMode(int32_t mode) override {
        modes.push_back(mode);
        // True is what lets Setters tell the runs apart: the script receives true from here and
        // false when there is no manager.
        return true;
    }
    String GetConversionMode() override { return String("KOREAN"); }
    bool SetEnabled(bool on) override {
        enabled.push_back(on);
        return true;
    }
    bool GetEnabled() override { return true; }
    bool SetCompositionString(const char* utf8) override {
        compositions.push_back(utf8);
        return true;
    }

    std::vector<std::pair<RIr::DisplayObjectBase*, std::string>> sent;
    std::vector<int32_t> modes;
    std::vector<bool> enabled;
    std::vector<std::string> compositions;
    // Two UTF-16 units, U+304B and U+306A. Getters expects them back as the six UTF-8 bytes E3 81
    // 8B E3 81 AA.
    const char16_t* composition = u"\u304b\u306a";
};

class AS2IMEClass : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            host.loader->SetState(RIr::kStateIMEManager, manager.Get());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use env and
        // ime without checking them.
        ASSERT_TRUE(m.Play(host, 8)) << host.LogText();
        calls.SetGlobal(m.root->GetGlobalContext());
        env = std::make_unique<Environment>(m.root->GetGlobalContext(), 8, m.level0);
        ime = calls.Class("IME");
        ASSERT_NE(ime, nullptr);
    }
    Value Call(const char* method, std::vector<Value> args = {}) {
        return calls.Call(*env, ime, method, std::move(args));
    }
    bool WithManager() const { return GetParam(); }

    AS2MovieHost host;
    AS2FixtureMovie m;
    AS2MovieCalls calls;
    std::unique_ptr<Environment> env;
    Ptr<RecordingIMEManager> manager = MakePtr<RecordingIMEManager>();
    Object* ime = nullptr;
};

TEST_P(AS2IMEClass, Getters) {
    Value mode = Call("getConversionMode");
    ASSERT_EQ(mode.GetKind(), Value::kString);
    EXPECT_EQ(calls.Text(*env, mode), WithManager() ? "KOREAN" : "UNKNOWN");
    Value enabled = Call("getEnabled");
    if (WithManager()) {
        ASSERT_EQ(enabled.GetKind(), Value::kBoolean);
        EXPECT_TRUE(enabled.GetBoolean());
    } else {
        // Without a manager getEnabled answers undefined, while the two string getters still
        // answer strings: "UNKNOWN" here and an empty one for the composition.
        EXPECT_TRUE(enabled.IsUndefined());
    }
    Value composition = Call("getCompositionString");
    ASSERT_EQ(composition.GetKind(), Value::kString);
    EXPECT_EQ(calls.Text(*env, composition), WithManager() ? "\xE3\x81\x8B\xE3\x81\xAA" : "");
    EXPECT_TRUE(Call("doConversion").IsUndefined());
}

TEST_P(AS2IMEClass, Setters) {
    struct Case {
        const char* method;
        Value arg;
    };
    // The arguments need converting on the way: 4.9 and -2.5 lose their fraction towards zero and
    // arrive as 4 and -2, "8" arrives as 8, the number 1 as true and 12 as "12". The order of the
    // rows is the order of the recorder's lists compared below.
    const Case cases[] = {
        {"setConversionMode", Value(4.9)},
        {"setConversionMode", calls.Str("8")},
        {"setConversionMode", Value(-2.5)},
        {"setEnabled", Value::Boolean(false)},
        {"setEnabled", Value(1.0)},
        {"setCompositionString", calls.Str("abc")},
        {"setCompositionString", Value(12.0)},
    };
    for (const Case& c : cases) {
        Value answer = Call(c.method, {c.arg});
        ASSERT_EQ(answer.GetKind(), Value::kBoolean) << c.method;
        EXPECT_EQ(answer.GetBoolean(), WithManager()) << c.method;
    }
    // Without an argument: false, and the manager is not asked.
    for (const char* method : {"setConversionMode", "setEnabled", "setCompositionString"}) {
        Value answer = Call(method);
        ASSERT_EQ(answer.GetKind(), Value::kBoolean) << method;
        EXPECT_FALSE(answer.GetBoolean()) << method;
    }
    if (WithManager()) {
        // Whole lists are compared after the calls without arguments, so an extra entry from one
        // of those calls would fail here.
        EXPECT_EQ(manager->modes, (std::vector<int32_t>{4, 8, -2}));
        EXPECT_EQ(manager->enabled, (std::vector<bool>{false, true}));
        EXPECT_EQ(manager->compositions, (std::vector<std::string>{"abc", "12"}));
    }
}

TEST_P(AS2IMEClass, LangBarMessages) {
    Value clip = AS2MovieCalls::Clip(m.menu);
    EXPECT_TRUE(Call("SendLangBarMessage", {clip, calls.Str("cmd"), calls.Str("arg")}).IsUndefined());
    // This call and the next two must send nothing: two arguments, a string in place of the clip,
    // then four arguments.
    Call("SendLangBarMessage", {clip, calls.Str("two")});
    Call("SendLangBarMessage", {calls.Str("menu"), calls.Str("cmd"), calls.Str("arg")});
    Call("SendLangBarMessage", {clip, calls.Str("cmd"), calls.Str("arg"), calls.Str("four")});
    if (WithManager()) {
        // Fatal, because the next lines read sent[0].
        ASSERT_EQ(manager->sent.size(), 1u);
        EXPECT_EQ(manager->sent[0].first, m.menu);
        EXPECT_EQ(manager->sent[0].second, "cmd|arg");
    }
}

TEST_P(AS2IMEClass, ConstantsAndBroadcaster) {
    const std::pair<const char*, int32_t> constants[] = {
        {"ALPHANUMERIC_FULL", 0},
        {"ALPHANUMERIC_HALF", 1},
        {"CHINESE", 2},
        {"JAPANESE_HIRAGANA", 4},
        {"JAPANESE_KATAKANA_FULL", 8},
        {"JAPANESE_KATAKANA_HALF", 22},
        {"KOREAN", 50},
        {"UNKNOWN", 100},
    };
    for (const auto& c : constants) {
        Value v;
        ASSERT_TRUE(ime->GetMember(env.get(), calls.Name(c.first), &v)) << c.first;
        // Compared through ToNumber, so the test does not fix which numeric kind the constant is
        // stored as.
        EXPECT_EQ(v.ToNumber(env.get()), c.second) << c.first;
    }
    for (const char* method : {"addListener", "removeListener", "broadcastMessage"}) {
        Value v;
        EXPECT_TRUE(ime->GetMember(env.get(), calls.Name(method), &v)) << method;
        EXPECT_EQ(v.GetKind(), Value::kFunction) << method;
    }
}

// Bool() yields false and then true, so the instances ending in /0 run without a manager and those
// ending in /1 with one.
INSTANTIATE_TEST_SUITE_P(Manager, AS2IMEClass, ::testing::Bool());

} // namespace
} // namespace Test
} // namespace AS2
} // namespace Rediduduv
