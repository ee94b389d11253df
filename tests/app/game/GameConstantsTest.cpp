// The game's constants, its save folder and the platform information it reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game/GameConstants.h"
#include "app/game/GameLog.h"
#include "app/shell/SystemSpecific.h"
#include "app/shell/WideText.h"

using namespace Rediduduv;
namespace fs = std::filesystem;

namespace {

// Three independent tests call free functions and compare what comes back with literals. The save
// folder test points XDG_DATA_HOME at a scratch folder while it asks for the paths, and the
// platform test reads both the returned JSON and the lines logged to standard output.
TEST(GameConstants, FixedNamesAndSizes) {
    EXPECT_STREQ(getPickerMoviePath(), "games\\Mirthset\\Picker.swf");
    EXPECT_STREQ(getLoaderMovieName(), "KeloLoader.swf");
    EXPECT_STREQ(getPauseMovieName(), "PauseDialog.swf");
    EXPECT_STREQ(getProductTitle(), "DE Vizezode ZazOvad");
    EXPECT_EQ(std::u16string(SaveFileName()), u"UserData.sav");
    EXPECT_EQ(SaveBufferSize(), 262144);
    EXPECT_EQ(getUserIdentifierString(), "CONSOLEUDID_PS3");
    EXPECT_EQ(getBase64Alphabet(), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(GameConstants, SaveFolderLiesInTheLocalDataFolderAndIsCreated) {
    std::string root = testing::TempDir() + "gameconst_" + std::to_string(getpid());
    // A folder left by an earlier run with the same process id would let the directory check pass
    // without anything being created.
    fs::remove_all(root);
    const char* previous = getenv("XDG_DATA_HOME");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    std::string folder = WideText::ToUtf8(getSaveFolder());
    std::string base = WideText::ToUtf8(getTemporaryStorageBase());
    std::string file = WideText::ToUtf8(getSaveFilePath());
    // A null pointer means the variable was unset, which differs from set but empty, so it is
    // removed again.
    if (previous)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(folder, root + "/Vostrel Games/DE Vizezode ZazOvad");
    EXPECT_EQ(base, folder);
    EXPECT_EQ(file, folder + "/UserData.sav");
    // The test never creates this folder itself, so its existence shows that the calls above did.
    EXPECT_TRUE(fs::is_directory(folder));
    fs::remove_all(root);
}

TEST(GameConstants, PlatformInformationNamesPlatformAndStore) {
    GameLog::getInstance().setEnabled(true);
    // The capture below sees only standard output, so the log must write there.
    GameLog::getInstance().setConsoleOutput(true);
    testing::internal::CaptureStdout();
    Json::Value info = getPlatformInformation(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info["System"]["platformId"].asString(), "Win");
    EXPECT_EQ(info["Store"].asString(), "Steam");
    EXPECT_TRUE(info["System"].isMember("OSVersion"));
    // The JSON holds plain "Win"; only the logged line adds the running system's name.
    EXPECT_NE(out.find("[Platform] platformId => Win (the value game content sees; the host runs on " +
                       SystemSpecific::getRunningSystemName() + ")\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[Platform] Store => Steam\n"), std::string::npos) << out;
}

} // namespace
