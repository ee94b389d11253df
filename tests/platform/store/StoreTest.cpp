// The local store: start-up switch, interface set, callback pump, statistics and achievements
// in their JSON file, and cloud files in their folder.
#include <gtest/gtest.h>

#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/StoreApi.h"
#include "platform/store/StoreCallbacks.h"
#include "platform/store/StoreInterfaces.h"
#include "platform/store/StoreRemoteStorage.h"
#include "platform/store/StoreUserStats.h"

using namespace Rediduduv::Platform;
namespace fs = std::filesystem;

namespace {

std::vector<std::string>* storeTestLog = nullptr;

void StoreTestLogSink(const char* line) {
    if (storeTestLog)
        storeTestLog->push_back(line);
}

// Every callback record, in delivery order, with the thread it arrived on.
struct StoreTestRecorder {
    struct Seen {
        int32_t id;
        uint64_t gameId;
        int32_t result;
        std::string name;
        std::thread::id thread;
    };

    StoreTestRecorder() {
        SteamAPI_RegisterCallback(&received, UserStatsReceived::kCallbackId);
        SteamAPI_RegisterCallback(&stored, UserStatsStored::kCallbackId);
        SteamAPI_RegisterCallback(&achievement, UserAchievementStored::kCallbackId);
    }
    ~StoreTestRecorder() {
        SteamAPI_UnregisterCallback(&received);
        SteamAPI_UnregisterCallback(&stored);
        SteamAPI_UnregisterCallback(&achievement);
    }
    void OnReceived(const UserStatsReceived& r) {
        seen.push_back({r.kCallbackId, r.gameId, r.result, "", std::this_thread::get_id()});
    }
    void OnStored(const UserStatsStored& r) {
        seen.push_back({r.kCallbackId, r.gameId, r.result, "", std::this_thread::get_id()});
    }
    void OnAchievement(const UserAchievementStored& r) {
        seen.push_back({r.kCallbackId, r.gameId, 0, r.achievementName, std::this_thread::get_id()});
    }

    std::vector<Seen> seen;
    StoreCallback<StoreTestRecorder, UserStatsReceived> received{this, &StoreTestRecorder::OnReceived};
    StoreCallback<StoreTestRecorder, UserStatsStored> stored{this, &StoreTestRecorder::OnStored};
    StoreCallback<StoreTestRecorder, UserAchievementStored> achievement{this,
                                                                        &StoreTestRecorder::OnAchievement};
};

class Store : public testing::Test {
protected:
    void SetUp() override {
        root = testing::TempDir() + "store_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        settings.dataFolder = root;
        settings.appId = 4242;
        settings.personaName = "Tester";
        storeTestLog = &log;
        SetStoreLogSink(&StoreTestLogSink);
    }
    void TearDown() override {
        SteamAPI_Shutdown();
        StoreConfigure(StoreSettings());
        SetStoreLogSink(nullptr);
        storeTestLog = nullptr;
        fs::remove_all(root);
    }

    bool Start() {
        StoreConfigure(settings);
        return SteamAPI_Init();
    }
    StoreUserStats& Stats() { return *dynamic_cast<StoreUserStats*>(Interface(StoreUserStats::kVersion)); }
    StoreRemoteStorage& Remote() {
        return *dynamic_cast<StoreRemoteStorage*>(Interface(StoreRemoteStorage::kVersion));
    }
    StoreInterface* Interface(const char* version) {
        auto* client = dynamic_cast<StoreClient*>(SteamInternal_CreateInterface("SteamClient017"));
        return client
                   ? client->GetGenericInterface(SteamAPI_GetHSteamUser(), SteamAPI_GetHSteamPipe(), version)
                   : nullptr;
    }
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFile(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Requests the statistics and pumps; true when they arrived with result OK.
    bool Receive(StoreTestRecorder& recorder) {
        recorder.seen.clear();
        if (!Stats().RequestCurrentStats())
            return false;
        SteamAPI_RunCallbacks();
        return recorder.seen.size() == 1 && recorder.seen[0].id == 1101 &&
               recorder.seen[0].result == kStoreResultOK;
    }

    std::string root;
    StoreSettings settings;
    std::vector<std::string> log;
};

TEST_F(Store, FailedStartIsATestSwitch) {
    settings.failStart = true;
    EXPECT_FALSE(Start());
    EXPECT_FALSE(SteamAPI_IsRunning());
    EXPECT_EQ(SteamAPI_GetHSteamUser(), 0);
    EXPECT_EQ(SteamAPI_GetHSteamPipe(), 0);
    StoreContext context(nullptr);
    EXPECT_EQ(SteamInternal_ContextInit(context), nullptr);
    auto* client = dynamic_cast<StoreClient*>(SteamInternal_CreateInterface("SteamClient017"));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetGenericInterface(0, 0, StoreUserStats::kVersion), nullptr);

    settings.failStart = false;
    EXPECT_TRUE(Start());
    EXPECT_TRUE(SteamAPI_Init()); // already up
    EXPECT_EQ(StoreDataFolder(), root);
}

TEST_F(Store, ClientServesKnownVersionsForTheCurrentStartOnly) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(SteamInternal_CreateInterface("SteamClient016"), nullptr);
    EXPECT_NE(dynamic_cast<StoreUser*>(Interface("SteamUser019")), nullptr);
    EXPECT_NE(dynamic_cast<StoreFriends*>(Interface("SteamFriends015")), nullptr);
    EXPECT_NE(dynamic_cast<StoreUtils*>(Interface("SteamUtils009")), nullptr);
    // Known but not served: a bare interface, so a set-up can go on past it.
    StoreInterface* apps = Interface("STEAMAPPS_INTERFACE_VERSION008");
    ASSERT_NE(apps, nullptr);
    EXPECT_STREQ(apps->GetVersion(), "STEAMAPPS_INTERFACE_VERSION008");
    EXPECT_EQ(Interface("SteamUser018"), nullptr);
    EXPECT_EQ(Interface(nullptr), nullptr);

    HSteamUser oldUser = SteamAPI_GetHSteamUser();
    SteamAPI_Shutdown();
    settings.refusedInterface = "SteamFriends015";
    ASSERT_TRUE(Start());
    EXPECT_EQ(Interface("SteamFriends015"), nullptr);
    auto* client = dynamic_cast<StoreClient*>(SteamInternal_CreateInterface("SteamClient017"));
    EXPECT_EQ(client->GetGenericInterface(oldUser, oldUser, "SteamUser019"), nullptr); // stale handles
}

TEST_F(Store, ContextIsFilledOncePerStart) {
    static int fills;
    fills = 0;
    StoreContext context([](StoreContext& c) {
        ++fills;
        c.utils = dynamic_cast<StoreUtils*>(
            dynamic_cast<StoreClient*>(SteamInternal_CreateInterface("SteamClient017"))
                ->GetGenericInterface(SteamAPI_GetHSteamUser(), SteamAPI_GetHSteamPipe(), "SteamUtils009"));
    });
    ASSERT_TRUE(Start());
    ASSERT_EQ(SteamInternal_ContextInit(context), &context);
    ASSERT_EQ(SteamInternal_ContextInit(context), &context);
    EXPECT_EQ(fills, 1);
    ASSERT_NE(context.utils, nullptr);
    EXPECT_EQ(context.utils->GetAppID(), 4242u);
    SteamAPI_Shutdown();
    EXPECT_EQ(context.utils->GetAppID(), 0u); // down: answers nothing
    EXPECT_EQ(SteamInternal_ContextInit(context), nullptr);
    ASSERT_TRUE(Start());
    ASSERT_EQ(SteamInternal_ContextInit(context), &context);
    EXPECT_EQ(fills, 2);
}

TEST_F(Store, UserAndFriendsFollowTheSettings) {
    settings.loggedOn = false;
    ASSERT_TRUE(Start());
    auto* user = dynamic_cast<StoreUser*>(Interface("SteamUser019"));
    auto* friends = dynamic_cast<StoreFriends*>(Interface("SteamFriends015"));
    EXPECT_FALSE(user->BLoggedOn());
    EXPECT_EQ(friends->GetPersonaName(), "Tester");
    EXPECT_FALSE(Stats().RequestCurrentStats()); // not logged on
    SteamAPI_Shutdown();
    settings.loggedOn = true;
    settings.personaName.clear();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(user->BLoggedOn());
    EXPECT_FALSE(friends->GetPersonaName().empty()); // the system's user
    SteamAPI_Shutdown();
    EXPECT_FALSE(user->BLoggedOn());
    EXPECT_EQ(friends->GetPersonaName(), "");
}

TEST_F(Store, CallbacksArriveOnThePumpingThreadInOrder) {
    ASSERT_TRUE(Start());
    StoreTestRecorder recorder;
    ASSERT_TRUE(Stats().RequestCurrentStats());
    EXPECT_TRUE(recorder.seen.empty()); // nothing before the pump
    std::thread pump([] { SteamAPI_RunCallbacks(); });
    std::thread::id pumpId = pump.get_id();
    pump.join();
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].id, 1101);
    EXPECT_EQ(recorder.seen[0].gameId, 4242u);
    EXPECT_EQ(recorder.seen[0].thread, pumpId);

    recorder.seen.clear();
    ASSERT_TRUE(Stats().SetAchievement("B"));
    ASSERT_TRUE(Stats().SetAchievement("A"));
    ASSERT_TRUE(Stats().SetAchievement("B")); // already set: reported once
    ASSERT_TRUE(Stats().StoreStats());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[0].id, 1102);
    EXPECT_EQ(recorder.seen[0].result, kStoreResultOK);
    EXPECT_EQ(recorder.seen[1].name, "B");
    EXPECT_EQ(recorder.seen[2].name, "A");
    SteamAPI_RunCallbacks();
    EXPECT_EQ(recorder.seen.size(), 3u); // delivered once
}

TEST_F(Store, PumpSkipsCallbacksUnregisteredMeanwhileAndDefersNewRecords) {
    ASSERT_TRUE(Start());
    struct Chain {
        void OnStored(const UserStatsStored&) {
            ++storedCalls;
            // Kill the other object and queue more work from inside the pump.
            SteamAPI_UnregisterCallback(victim);
            stats->StoreStats();
        }
        StoreCallbackBase* victim = nullptr;
        StoreUserStats* stats = nullptr;
        int storedCalls = 0;
    } chain;
    StoreTestRecorder recorder;
    StoreCallback<Chain, UserStatsStored> first(&chain, &Chain::OnStored);
    // Registered before the recorder's 1102 callback moves to the end.
    SteamAPI_UnregisterCallback(&recorder.stored);
    SteamAPI_RegisterCallback(&first, UserStatsStored::kCallbackId);
    SteamAPI_RegisterCallback(&recorder.stored, UserStatsStored::kCallbackId);
    chain.victim = &recorder.stored;
    chain.stats = &Stats();
    ASSERT_TRUE(Receive(recorder));
    ASSERT_TRUE(Stats().StoreStats());
    recorder.seen.clear();
    SteamAPI_RunCallbacks();
    EXPECT_EQ(chain.storedCalls, 1);
    EXPECT_TRUE(recorder.seen.empty());
    SteamAPI_RunCallbacks(); // the store made inside the pump
    EXPECT_EQ(chain.storedCalls, 2);
    SteamAPI_UnregisterCallback(&first);

    // Records queued before a shut-down never arrive.
    SteamAPI_RegisterCallback(&recorder.stored, UserStatsStored::kCallbackId);
    ASSERT_TRUE(Stats().RequestCurrentStats());
    SteamAPI_Shutdown();
    ASSERT_TRUE(Start());
    recorder.seen.clear();
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(Store, AchievementsAreSetClearedAndPersisted) {
    ASSERT_TRUE(Start());
    StoreTestRecorder recorder;
    bool achieved = true;
    EXPECT_FALSE(Stats().GetAchievement("ACH_A", &achieved)); // not received yet
    EXPECT_FALSE(Stats().SetAchievement("ACH_A"));
    EXPECT_FALSE(Stats().StoreStats());
    ASSERT_TRUE(Receive(recorder)); // no file yet: a first run
    ASSERT_TRUE(Stats().GetAchievement("ACH_A", &achieved));
    EXPECT_FALSE(achieved);
    EXPECT_TRUE(Stats().SetAchievement("ACH_A"));
    EXPECT_TRUE(Stats().SetAchievement("ACH_B"));
    EXPECT_TRUE(Stats().ClearAchievement("ACH_B"));
    ASSERT_TRUE(Stats().StoreStats());
    SteamAPI_RunCallbacks();

    Json::Value file;
    std::istringstream(ReadFile(root + "/userstats.json")) >> file;
    EXPECT_TRUE(file["achievements"]["ACH_A"]["achieved"].asBool());
    EXPECT_GT(file["achievements"]["ACH_A"]["unlockTime"].asInt64(), 0);
    EXPECT_FALSE(file["achievements"]["ACH_B"]["achieved"].asBool());

    // A new start reads them back; unsaved changes are lost with it.
    EXPECT_TRUE(Stats().SetAchievement("ACH_C"));
    SteamAPI_Shutdown();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Receive(recorder));
    for (auto [name, expected] : {std::pair{"ACH_A", true}, {"ACH_B", false}, {"ACH_C", false}}) {
        ASSERT_TRUE(Stats().GetAchievement(name, &achieved)) << name;
        EXPECT_EQ(achieved, expected) << name;
    }
    EXPECT_TRUE(Stats().ClearAchievement("ACH_A"));
    ASSERT_TRUE(Stats().StoreStats());
    SteamAPI_Shutdown();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Receive(recorder));
    ASSERT_TRUE(Stats().GetAchievement("ACH_A", &achieved));
    EXPECT_FALSE(achieved);

    std::string tooLong(StoreUserStats::kMaxNameLength + 1, 'x');
    for (const char* bad : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
        EXPECT_FALSE(Stats().SetAchievement(bad));
        EXPECT_FALSE(Stats().GetAchievement(bad, &achieved));
    }
}

TEST_F(Store, DisplayAttributesComeFromTheFile) {
    WriteFile(root + "/userstats.json",
              R"({"achievements": {"ACH_A": {"name": "First", "desc": "Play once", "hidden": true}}})");
    ASSERT_TRUE(Start());
    StoreTestRecorder recorder;
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_A", "name"), ""); // not received yet
    ASSERT_TRUE(Receive(recorder));
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_A", "name"), "First");
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_A", "desc"), "Play once");
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_A", "hidden"), "1");
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_Z", "name"), "ACH_Z");
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_Z", "desc"), "");
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_Z", "hidden"), "0");
    EXPECT_EQ(Stats().GetAchievementDisplayAttribute("ACH_A", "icon"), "");
    // Storing keeps what the file held beside the state.
    ASSERT_TRUE(Stats().SetAchievement("ACH_A"));
    ASSERT_TRUE(Stats().StoreStats());
    Json::Value file;
    std::istringstream(ReadFile(root + "/userstats.json")) >> file;
    EXPECT_EQ(file["achievements"]["ACH_A"]["name"].asString(), "First");
}

TEST_F(Store, StatisticsKeepTheirTypes) {
    ASSERT_TRUE(Start());
    StoreTestRecorder recorder;
    ASSERT_TRUE(Receive(recorder));
    int32_t count = 0;
    float ratio = 0;
    EXPECT_FALSE(Stats().GetStat("GAMES", &count));
    EXPECT_TRUE(Stats().SetStat("GAMES", 12));
    EXPECT_TRUE(Stats().SetStat("RATIO", 2.0f));
    EXPECT_FALSE(Stats().SetStat("BAD", std::numeric_limits<float>::infinity()));
    ASSERT_TRUE(Stats().StoreStats());
    SteamAPI_Shutdown();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Receive(recorder));
    ASSERT_TRUE(Stats().GetStat("GAMES", &count));
    EXPECT_EQ(count, 12);
    ASSERT_TRUE(Stats().GetStat("RATIO", &ratio));
    EXPECT_EQ(ratio, 2.0f);
    EXPECT_FALSE(Stats().GetStat("GAMES", &ratio)); // the other type
    EXPECT_FALSE(Stats().GetStat("RATIO", &count));
    EXPECT_FALSE(Stats().GetStat("BAD", &ratio));
}

TEST_F(Store, DamagedStatisticsFileFailsTheRequestAndIsKept) {
    std::string deep(5000, '['); // deeper than the parser goes
    const std::string damaged[] = {
        "{\"achievements\": ",
        "[1, 2]",
        "{\"achievements\": 3}",
        "{\"achievements\": {\"A\": true}}",
        "{\"stats\": []}",
        "",
        deep,
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.substr(0, 40));
        WriteFile(root + "/userstats.json", text);
        ASSERT_TRUE(Start());
        StoreTestRecorder recorder;
        ASSERT_TRUE(Stats().RequestCurrentStats());
        SteamAPI_RunCallbacks();
        ASSERT_EQ(recorder.seen.size(), 1u);
        EXPECT_EQ(recorder.seen[0].result, kStoreResultFail);
        EXPECT_FALSE(Stats().SetAchievement("A"));
        EXPECT_FALSE(Stats().StoreStats());
        EXPECT_EQ(ReadFile(root + "/userstats.json"), text);
        SteamAPI_Shutdown();
    }
    EXPECT_FALSE(log.empty());
}

TEST_F(Store, FailedWriteIsReportedByTheStoredCallback) {
    fs::create_directories(root + "/userstats.json.part"); // where the new file would be written
    ASSERT_TRUE(Start());
    StoreTestRecorder recorder;
    ASSERT_TRUE(Receive(recorder));
    ASSERT_TRUE(Stats().SetAchievement("A"));
    recorder.seen.clear();
    ASSERT_TRUE(Stats().StoreStats());
    SteamAPI_RunCallbacks();
    ASSERT_EQ(recorder.seen.size(), 1u); // no achievement stored
    EXPECT_EQ(recorder.seen[0].id, 1102);
    EXPECT_EQ(recorder.seen[0].result, kStoreResultFail);
    EXPECT_FALSE(log.empty());
}

TEST_F(Store, RemoteFilesRoundTripInTheirFolder) {
    ASSERT_TRUE(Start());
    StoreRemoteStorage& remote = Remote();
    EXPECT_EQ(remote.GetFileSize("UserData.sav"), 0);
    char buffer[16] = {};
    EXPECT_EQ(remote.FileRead("UserData.sav", buffer, sizeof(buffer)), 0);
    ASSERT_TRUE(remote.FileWrite("UserData.sav", "hello world", 11));
    EXPECT_EQ(ReadFile(root + "/remote/UserData.sav"), "hello world");
    EXPECT_EQ(remote.GetFileSize("UserData.sav"), 11);
    EXPECT_EQ(remote.FileRead("UserData.sav", buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    ASSERT_TRUE(remote.FileWrite("UserData.sav", "bye", 3)); // replaced, not appended
    EXPECT_EQ(remote.FileRead("UserData.sav", buffer, sizeof(buffer)), 3);
    ASSERT_TRUE(remote.FileWrite("empty", "", 0));
    EXPECT_TRUE(remote.FileExists("empty"));
    EXPECT_EQ(remote.GetFileSize("empty"), 0);
    EXPECT_FALSE(fs::exists(root + "/remote/UserData.sav.part"));

    for (const char* bad : {static_cast<const char*>(nullptr), "", ".", "..", "../escape", "a/b", "a\\b"}) {
        EXPECT_FALSE(remote.FileWrite(bad, "x", 1)) << (bad ? bad : "null");
        EXPECT_EQ(remote.GetFileSize(bad), 0);
    }
    EXPECT_FALSE(fs::exists(root + "/escape"));
    EXPECT_FALSE(remote.FileWrite("neg", "x", -1));
    EXPECT_FALSE(remote.FileWrite("null", nullptr, 4));
    EXPECT_EQ(remote.FileRead("UserData.sav", nullptr, 4), 0);
    EXPECT_EQ(remote.FileRead("UserData.sav", buffer, -1), 0);

    EXPECT_TRUE(remote.IsCloudEnabledForAccount());
    EXPECT_TRUE(remote.IsCloudEnabledForApp());
    SteamAPI_Shutdown();
    EXPECT_FALSE(remote.FileWrite("later", "x", 1));
    EXPECT_EQ(remote.GetFileSize("UserData.sav"), 0);
    EXPECT_FALSE(remote.IsCloudEnabledForApp());
    settings.cloudEnabledForAccount = false;
    settings.cloudEnabledForApp = true;
    ASSERT_TRUE(Start());
    EXPECT_FALSE(remote.IsCloudEnabledForAccount());
    EXPECT_TRUE(remote.IsCloudEnabledForApp());
}

} // namespace
