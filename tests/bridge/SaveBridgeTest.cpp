// The Save bridge on script objects of a running movie, over a save game manager in a test
// folder: values through the table, the shared secure-string family, deletion, and
// "prepareDone" delivered at the next drain, once per registration, never to a dead bridge.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/game/GameLog.h"
#include "app/services/GameThreadProcessManager.h"
#include "app/shell/WideText.h"
#include "bridge/AbstractNativeOverride.h"
#include "bridge/NativeOverrideManager.h"
#include "bridge/save/SaveGameManager.h"
#include "support/script/BridgeMovieFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;
using RIr::Value;
namespace fs = std::filesystem;

namespace {

class SaveBridge : public BridgeMovieFixture {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        GameQueue().runAll();
        folder = testing::TempDir() + "savebridge_" + std::to_string(getpid());
        fs::remove_all(folder);
        saves.setWritePeriodMs(24 * 3600 * 1000);
        saves.initAt(0x40000, WideText::FromUtf8(folder), WideText::FromUtf8(folder + "/UserData.sav"));
        manager->setSaveGameManager(&saves);
    }
    void TearDown() override {
        manager.reset();
        BridgeMovieFixture::TearDown();
        GameQueue().runAll();
        saves.shutdown();
        fs::remove_all(folder);
    }
    Value Bound() {
        Value o = NewObject();
        manager->createOverride(Str("Save"), movie_.Get(), o);
        return o;
    }
    void Drop(const Value& o) {
        for (const char* m : {"prepareNative", "saveObjectNative", "loadObjectNative", "deleteObjectNative",
                              "saveSecureStringNative", "loadSecureStringNative", "deleteSecureStringNative"})
            values_->DeleteMember(o.GetPayload(), m);
        values_->SetUserData(o.GetPayload(), nullptr, false);
        root_->ForceCollectGarbage(AS3::MovieRoot::kCollectFull);
    }

    std::unique_ptr<NativeOverrideManager> manager = std::make_unique<NativeOverrideManager>(nullptr);
    SaveGameManager saves;
    std::string folder;
};

} // namespace

TEST_F(SaveBridge, ValuesGoThroughTheOneTable) {
    Value o = Bound();
    Value object = NewObject();
    values_->SetMember(object.GetPayload(), "a", Value::Int(1));
    CallMember(o, "saveObjectNative", {Str("k"), object});
    // The stored text is the value's compact JSON and a line feed.
    EXPECT_EQ(saves.getEntry("k"), "{\"a\":1}\n");
    Value loaded = CallMember(o, "loadObjectNative", {Str("k")});
    ASSERT_TRUE(AbstractNativeOverride::isObjectKind(loaded));
    Value a = Member(loaded, "a");
    EXPECT_TRUE((a.GetType() == Value::kInt && a.GetInt() == 1) ||
                (a.GetType() == Value::kNumber && a.GetNumber() == 1.0));
    EXPECT_EQ(CallMember(o, "loadObjectNative", {Str("never")}).GetType(), Value::kNull);

    // The secure-string family shares the table and the text.
    CallMember(o, "saveSecureStringNative", {Str("s"), Str("abc")});
    EXPECT_EQ(saves.getEntry("s"), "\"abc\"\n");
    Value s = CallMember(o, "loadObjectNative", {Str("s")});
    ASSERT_EQ(s.GetType(), Value::kString);
    EXPECT_STREQ(s.GetString(), "abc");
    // A second bridge sees the same table.
    Value other = Bound();
    EXPECT_EQ(CallMember(other, "loadSecureStringNative", {Str("s")}).GetType(), Value::kString);

    // Deleting removes the entry.
    CallMember(o, "deleteObjectNative", {Str("k")});
    CallMember(o, "deleteSecureStringNative", {Str("s")});
    EXPECT_EQ(CallMember(o, "loadObjectNative", {Str("k")}).GetType(), Value::kNull);
    EXPECT_EQ(CallMember(other, "loadObjectNative", {Str("s")}).GetType(), Value::kNull);
}

TEST_F(SaveBridge, PrepareDoneArrivesAtTheNextDrainOncePerRegistration) {
    Value o = Bound();
    RecordingCallback& done = NewRecorder();
    Listen(o, "prepareDone", done);
    // Saved before the preparation: lost when it reads the save.
    CallMember(o, "saveObjectNative", {Str("early"), Value::Int(1)});
    CallMember(o, "prepareNative");
    saves.waitForPreparation();
    EXPECT_TRUE(done.calls.empty());
    GameQueue().runAll();
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(done.calls[0].args, std::vector<std::string>{"b:true"});
    EXPECT_EQ(CallMember(o, "loadObjectNative", {Str("early")}).GetType(), Value::kNull);
    EXPECT_TRUE(fs::exists(folder + "/UserData.sav"));

    // Ready: answered at once, but reaching script only at the next drain.
    CallMember(o, "prepareNative");
    EXPECT_EQ(done.calls.size(), 1u);
    GameQueue().runAll();
    ASSERT_EQ(done.calls.size(), 2u);
    EXPECT_EQ(done.calls[1].args, std::vector<std::string>{"b:true"});
    GameQueue().runAll();
    EXPECT_EQ(done.calls.size(), 2u);
}

TEST_F(SaveBridge, ADeadBridgeGetsNoAnswer) {
    Value o = Bound();
    RecordingCallback& done = NewRecorder();
    Listen(o, "prepareDone", done);
    CallMember(o, "prepareNative");
    saves.waitForPreparation();
    Drop(o);
    GameQueue().runAll();
    EXPECT_TRUE(done.calls.empty());
    EXPECT_TRUE(saves.isPrepared());
}
