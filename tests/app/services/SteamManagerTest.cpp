// The store manager over the local store: failed start, achievements before and after the
// statistics arrive, the callback pump through the updatables, cloud files and their flags,
// and a partial interface set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/services/SteamManager.h"
#include "app/services/SteamStats.h"
#include "app/services/UpdatableManager.h"
#include "platform/store/StoreApi.h"
#include "platform/store/StoreInterfaces.h"
#include "platform/store/StoreUserStats.h"

using namespace Rediduduv;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty data folder and a known set of store settings. The store's
// configuration is process-wide, so a test that changes settings must call StoreConfigure again
// before it starts a manager.
class SteamManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process share the path, which is why the folder is removed first.
        root = testing::TempDir() + "steammgr_" + std::to_string(getpid());
        fs::remove_all(root);
        settings.dataFolder = root;
        settings.appId = 77;
        settings.personaName = "Ada";
        Platform::StoreConfigure(settings);
        // The tests judge the manager by its log lines on standard output, so the log has to be
        // enabled and sent to the console.
        GameLog::getInstance().setEnabled(true);
        GameLog::getInstance().setConsoleOutput(true);
    }
    void TearDown() override {
        // Local managers are gone by now. This also stops a store that a test started itself or
        // left running when an assertion ended it early.
        Platform::SteamAPI_Shutdown();
        // Default settings and no log sink keep one test's setup from reaching the next.
        Platform::StoreConfigure(Platform::StoreSettings());
        Platform::SetStoreLogSink(nullptr);
        fs::remove_all(root);
    }

    // Runs body with the game log's standard output captured.
    template <class Body> std::string Logged(Body body) {
        // GoogleTest allows one standard output capture at a time, so a body must not call Logged
        // itself.
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }
    static bool Has(const std::string& log, const std::string& line) {
        // This is a plain substring search, so callers add "\n" where the end of the line matters.
        return log.find(line) != std::string::npos;
    }
    const AchievementRecord& Record(const char* name) {
        for (int32_t i = 0; i < SteamManager::getAchievementCount(); ++i) {
            // Compares the text, as equal names need not share an address.
            if (strcmp(SteamManager::getAchievementTable()[i].storeName, name) == 0)
                return SteamManager::getAchievementTable()[i];
        }
        // A reference has to be returned even for an unknown name. The blank record lets the test
        // go on to its end while the failure names the missing achievement.
        static AchievementRecord none{};
        ADD_FAILURE() << name;
        return none;
    }
    // Reads the stored bytes straight from disk, so a write is checked without relying on
    // cloudRead. A missing file gives an empty string.
    std::string RemoteFile(const std::string& name) {
        std::ifstream in(root + "/remote/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string root;
    Platform::StoreSettings settings;
};

TEST_F(SteamManagerTest, FailedStartLogsAndLeavesEverythingOff) {
    settings.failStart = true;
    Platform::StoreConfigure(settings);
    SteamManager manager;
    // Starts as true so that the false checked below can only come from init().
    bool started = true;
    std::string log = Logged([&] { started = manager.init(); });
    EXPECT_FALSE(started);
    EXPECT_TRUE(Has(log, "ERROR: Failed to initialize Steam\n")) << log;
    EXPECT_FALSE(manager.isStarted());
    EXPECT_EQ(manager.getStats(), nullptr);
    // A manager that failed to start must not be registered, or it would be updated every frame
    // without a store behind it.
    EXPECT_FALSE(UpdatableManager::getInstance().contains(&manager));

    char* buffer = nullptr;
    int32_t size = 0;
    log = Logged([&] {
        EXPECT_FALSE(manager.IsCloudEnabledForApp());
        EXPECT_FALSE(manager.IsCloudEnabledForAccount());
        EXPECT_EQ(manager.cloudRead("UserData.sav", buffer, size), 0);
        manager.cloudWrite("UserData.sav", "x", 1);
        EXPECT_EQ(manager.getPersonaName(), "");
        manager.unlockAchievement("ACH_FIRST_WIN");
        manager.update(0.0f);
    });
    // Only the unlock line: no cloud lines while the store is down.
    EXPECT_EQ(log.rfind("SteamManager::unlockAchievement (\"ACH_FIRST_WIN\")\n", 0), 0u) << log;
    EXPECT_FALSE(Has(log, "IsCloudEnabled")) << log;
    // The refused write must not even create the folder for cloud files.
    EXPECT_FALSE(fs::exists(root + "/remote"));
}

TEST_F(SteamManagerTest, AchievementsWaitForTheStatisticsThenPersist) {
    {
        // The inner scope destroys this manager, and the store with it, before the second one
        // starts. What the second one reports must therefore come from the data folder.
        SteamManager manager;
        ASSERT_TRUE(manager.init());
        EXPECT_TRUE(manager.init()); // a second call changes nothing
        EXPECT_TRUE(UpdatableManager::getInstance().contains(&manager));
        ASSERT_NE(manager.getStats(), nullptr);
        EXPECT_EQ(manager.getStats()->getAppId(), 77u);
        // init() only asks for the statistics; the answer arrives as a callback in a later update.
        EXPECT_FALSE(manager.getStats()->isInitialised());
        EXPECT_EQ(manager.getPersonaName(), "Ada");

        // Before the pump the unlock is logged and dropped.
        std::string log = Logged([&] { manager.unlockAchievement("ACH_FIRST_WIN"); });
        EXPECT_TRUE(Has(log, "SteamManager::unlockAchievement (\"ACH_FIRST_WIN\")\n")) << log;
        EXPECT_FALSE(Has(log, "Stored")) << log;
        // Goes through UpdatableManager rather than manager.update(), which shows that the
        // registration made by init() really drives the callback pump.
        log = Logged([] { UpdatableManager::getInstance().update(0.016f); });
        EXPECT_TRUE(Has(log, "Received stats and achievements from Steam\n")) << log;
        EXPECT_TRUE(manager.getStats()->isInitialised());
        // The early unlock was dropped, not kept until the statistics came.
        EXPECT_FALSE(Record("ACH_FIRST_WIN").achieved);
        EXPECT_EQ(Record("ACH_FIRST_WIN").displayName, "ACH_FIRST_WIN");

        log = Logged([&] {
            manager.unlockAchievement("ACH_FIRST_WIN");
            // The store confirms a saved unlock by callbacks, so a pump is needed before the two
            // "Stored" lines can appear.
            manager.update(0.0f);
        });
        EXPECT_TRUE(Has(log, "Stored stats for Steam\n")) << log;
        EXPECT_TRUE(Has(log, "Stored Achievement for Steam\n")) << log;
    }
    EXPECT_FALSE(Platform::SteamAPI_IsRunning()); // the manager took the store down

    SteamManager again;
    ASSERT_TRUE(again.init());
    // The stored state is loaded again only by this pump; the unlocked achievement comes back
    // while the untouched one stays locked.
    Logged([&] { again.update(0.0f); });
    EXPECT_TRUE(Record("ACH_FIRST_WIN").achieved);
    EXPECT_FALSE(Record("ACH_FIRST_GAME").achieved);
}

TEST_F(SteamManagerTest, StatisticsForAnotherApplicationAreIgnored) {
    SteamManager manager;
    ASSERT_TRUE(manager.init());
    // The store comes back as another application while the request is on its way.
    Platform::SteamAPI_Shutdown();
    // The manager was started for application 77 and keeps that number, while the store now
    // answers for 78.
    settings.appId = 78;
    Platform::StoreConfigure(settings);
    ASSERT_TRUE(Platform::SteamAPI_Init());
    Platform::StoreContext* store = SteamManager::storeInterfaces();
    ASSERT_NE(store, nullptr);
    // The test makes this request itself so that an answer is waiting when the manager pumps. The
    // manager must then refuse it because of its application, not because nothing arrived.
    ASSERT_TRUE(store->userStats->RequestCurrentStats());
    std::string log = Logged([&] { manager.update(0.0f); });
    EXPECT_FALSE(Has(log, "Received stats")) << log;
    EXPECT_FALSE(manager.getStats()->isInitialised());
}

TEST_F(SteamManagerTest, FailedStatisticsRequestIsLogged) {
    // SetUp removed the folder, and opening the file below would fail without it.
    fs::create_directories(root);
    // The temporary stream closes at the end of this statement, so the unreadable file is complete
    // on disk before the manager starts.
    std::ofstream(root + "/userstats.json") << "not json";
    SteamManager manager;
    ASSERT_TRUE(manager.init());
    std::string log = Logged([&] { manager.update(0.0f); });
    EXPECT_TRUE(Has(log, "RequestStats - failed, 2\n")) << log;
    EXPECT_FALSE(manager.getStats()->isInitialised());
}

TEST_F(SteamManagerTest, CloudFilesFollowTheCloudFlags) {
    struct Case {
        bool app;
        bool account;
        bool available;
        // Whether the log must show a question about the account. With the application flag off,
        // the answer is settled before that.
        bool accountAsked;
    } cases[] = {
        {true, true, true, true},
        {true, false, false, true},
        {false, true, false, false}, // the account is asked only when the application may
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "app " << c.app << " account " << c.account);
        // A file left by the first case would otherwise make the later ones look as if they had
        // written it.
        fs::remove_all(root);
        settings.cloudEnabledForApp = c.app;
        settings.cloudEnabledForAccount = c.account;
        Platform::StoreConfigure(settings);
        SteamManager manager;
        ASSERT_TRUE(manager.init());
        std::string log = Logged([&] { manager.cloudWrite("UserData.sav", "saved", 5); });
        EXPECT_TRUE(
            Has(log, std::string("SteamManager::IsCloudEnabledForApp() = ") + (c.app ? "true" : "false")));
        EXPECT_EQ(Has(log, "SteamManager::IsCloudEnabledForAccount() = "), c.accountAsked) << log;
        EXPECT_EQ(fs::exists(root + "/remote/UserData.sav"), c.available);
        if (!c.available) {
            // A cloud copy made elsewhere is not read either.
            fs::create_directories(root + "/remote");
            std::ofstream(root + "/remote/UserData.sav") << "saved";
        }
        // cloudRead takes the pointer and size by reference and may replace both, so the block
        // comes from malloc and is freed through the same variable.
        char* buffer = static_cast<char*>(malloc(16));
        int32_t size = 16;
        int32_t read = 0;
        Logged([&] { read = manager.cloudRead("UserData.sav", buffer, size); });
        EXPECT_EQ(read, c.available ? 5 : 0);
        free(buffer);
    }
}

TEST_F(SteamManagerTest, CloudReadGrowsTheBufferForTheTextAndItsEnd) {
    SteamManager manager;
    ASSERT_TRUE(manager.init());
    Logged([&] { manager.cloudWrite("UserData.sav", "0123456789", 10); });
    ASSERT_EQ(RemoteFile("UserData.sav"), "0123456789");
    // Ten bytes and a terminating zero need 11. The sizes lie around that limit: 4 and 10 must
    // grow to 11, while 11 and 64 stay as they are.
    for (int32_t capacity : {4, 10, 11, 64}) {
        SCOPED_TRACE(capacity);
        char* buffer = static_cast<char*>(malloc(capacity));
        int32_t size = capacity;
        int32_t read = 0;
        Logged([&] { read = manager.cloudRead("UserData.sav", buffer, size); });
        ASSERT_EQ(read, 10);
        EXPECT_EQ(size, capacity > 10 ? capacity : 11); // grown to hold a terminating zero
        EXPECT_EQ(std::string(buffer, 10), "0123456789");
        free(buffer);
    }
    // An empty cloud file is "nothing": the local save is used.
    Logged([&] { manager.cloudWrite("Empty.sav", "", 0); });
    char* buffer = static_cast<char*>(malloc(4));
    int32_t size = 4;
    // Starts at 1 so that the 0 expected below must come from the call.
    int32_t read = 1;
    Logged([&] { read = manager.cloudRead("Empty.sav", buffer, size); });
    EXPECT_EQ(read, 0);
    // With nothing to read, the buffer keeps its size.
    EXPECT_EQ(size, 4);
    free(buffer);
}

TEST_F(SteamManagerTest, CloudSaveFunctionsUseTheProcessManager) {
    // The free functions below work on the process-wide instance, so this test cannot use a local
    // manager and has to shut the instance down itself.
    SteamManager& manager = SteamManager::getInstance();
    EXPECT_EQ(getUserDisplayName(), "");
    ASSERT_TRUE(manager.init());
    EXPECT_EQ(getUserDisplayName(), "Ada");
    std::string log = Logged([] {
        // The 19 bytes are 11 of text, one zero and the 7 of "ignored". Only the first 11 may
        // reach the file.
        writeCloudSave(std::string("{\"level\":3}\0ignored", 19));
        unlockAchievementById("ACH_HOST_ROOM");
    });
    EXPECT_TRUE(Has(log, "SteamManager::unlockAchievement (\"ACH_HOST_ROOM\")\n")) << log;
    EXPECT_EQ(RemoteFile("UserData.sav"), "{\"level\":3}"); // up to the first zero byte

    char* buffer = static_cast<char*>(malloc(8));
    // Filled with a letter so that no stray zero ends the text early; the string comparison below
    // needs a terminator written by the read.
    memset(buffer, 'z', 8);
    int32_t capacity = 8;
    int32_t read = 0;
    Logged([&] { read = readCloudSave(buffer, capacity); });
    ASSERT_EQ(read, 11);
    // The 11 bytes and their terminator need 12, so the 8-byte buffer must have grown.
    ASSERT_GE(capacity, 12);
    EXPECT_STREQ(buffer, "{\"level\":3}");
    free(buffer);
    // The instance outlives the test; without this it would stay registered and go on being
    // updated in later tests.
    manager.shutdown();
    EXPECT_FALSE(UpdatableManager::getInstance().contains(&manager));
    EXPECT_EQ(getUserDisplayName(), "");
}

TEST_F(SteamManagerTest, RefusedInterfaceEndsTheSetUp) {
    settings.refusedInterface = "STEAMUSERSTATS_INTERFACE_VERSION011";
    Platform::StoreConfigure(settings);
    SteamManager manager;
    bool started = false;
    std::string log = Logged([&] { started = manager.init(); });
    // A partial interface set still counts as started, so each use of an interface has to cope
    // with a missing one.
    ASSERT_TRUE(started);
    EXPECT_TRUE(Has(log, "STEAMUSERSTATS_INTERFACE_VERSION011")) << log;
    Platform::StoreContext* store = SteamManager::storeInterfaces();
    ASSERT_NE(store, nullptr);
    EXPECT_NE(store->user, nullptr);
    EXPECT_NE(store->friends, nullptr);
    EXPECT_NE(store->utils, nullptr);
    EXPECT_EQ(store->userStats, nullptr);
    EXPECT_EQ(store->remoteStorage, nullptr); // requested after the refused one
    // The name needs nothing from the refused interface or those after it.
    EXPECT_EQ(manager.getPersonaName(), "Ada");
    log = Logged([&] {
        // Both calls run while userStats is null; the update must pump and the unlock must return
        // without using it.
        manager.update(0.0f);
        manager.unlockAchievement("ACH_FIRST_WIN");
    });
    EXPECT_FALSE(Has(log, "Received stats")) << log;
    char* buffer = nullptr;
    int32_t size = 0;
    Logged([&] { EXPECT_EQ(manager.cloudRead("UserData.sav", buffer, size), 0); });
    // The read gave up before allocating, so there is nothing to free.
    EXPECT_EQ(buffer, nullptr);
}

} // namespace
