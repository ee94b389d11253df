// System information object, user agent, folders, and the UTF-16 conversions they use.
#include <gtest/gtest.h>

#include <json/json.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

#include "app/shell/SystemSpecific.h"
#include "app/shell/WideText.h"

using namespace Rediduduv;

namespace {

// The object describes the player's platform and not the host: the name is "Win" while the version
// text begins with "Linux". Figures that differ between machines are checked by bounds or by how
// they relate to each other.
TEST(SystemSpecific, SystemInfoHasItsMembers) {
    Json::Value info = SystemSpecific::getSystemInfo();
    const Json::Value& system = info["System"];
    EXPECT_EQ(system["name"].asString(), "Win");
    EXPECT_EQ(system["fidelity"].asString(), "HIGH");
    EXPECT_EQ(system["OSMachine"].asString(), "64 bits");
    // rfind with position 0 can match only at the start, so the result is 0 exactly when the text
    // begins with "Linux".
    EXPECT_EQ(system["OSVersion"].asString().rfind("Linux", 0), 0u);
    EXPECT_GE(system["CPUCores"].asUInt(), 1u);
    EXPECT_GT(system["Memory"]["total"].asUInt(), 0u);
    EXPECT_LE(system["Memory"]["available"].asUInt(), system["Memory"]["total"].asUInt());
    EXPECT_TRUE(info["Locale"]["name"].isString());
    EXPECT_EQ(info["Locale"]["display"], info["Locale"]["name"]);
    std::string locale = info["Locale"]["name"].asString();
    // The language member is present exactly when the locale name has a hyphen: "en-US" must have
    // it, "C" must not.
    EXPECT_EQ(info["Locale"].isMember("language"), locale.find('-') != std::string::npos);
    EXPECT_TRUE(info["Displays"].isArray());
    EXPECT_EQ(info["Displays"].size(), 0u);
    EXPECT_EQ(info["Renderer"]["name"].asString(), "Direct/X");
    // Built once: later requests give the same figures.
    EXPECT_EQ(SystemSpecific::getSystemInfo(), info);
}

TEST(SystemSpecific, RunningSystemIsWhatTheKernelSays) {
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(SystemSpecific::getRunningSystemName(), names.sysname);
    EXPECT_EQ(SystemSpecific::getRunningMachine(), names.machine);
    EXPECT_EQ(SystemSpecific::getPlatformName(), "Win"); // what game content sees stays
}

TEST(SystemSpecific, UserAgentAndFixedTexts) {
    std::string agent = SystemSpecific::getUserAgent();
    // Only the prefix is compared, because the text after the slash depends on the libcurl in use.
    EXPECT_EQ(agent.rfind("ZezizivEviri/1.00 libcurl/", 0), 0u) << agent;
    EXPECT_EQ(agent.substr(agent.size() - 6), " (Win)");
    EXPECT_EQ(SystemSpecific::getPlatformId(), "Win");
    EXPECT_EQ(SystemSpecific::getPlatformFidelity(), "HIGH");
}

TEST(SystemSpecific, FoldersAreMadeAndRemoved) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    std::string root = testing::TempDir() + "sysspec_" + std::to_string(getpid());
    std::u16string folder = WideText::FromUtf8(root + "/a/b");
    // One call has to make the root, a and b, since none of them exists yet.
    EXPECT_EQ(SystemSpecific::mkdirPath(folder), 0);
    EXPECT_EQ(SystemSpecific::mkdirPath(folder), 0); // already there
    for (const char* name : {"/a/b/one.sav", "/a/b/two.tmp"}) {
        FILE* f = fopen((root + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    // The two files are still inside, so success here means that plain files are deleted along
    // with their folder.
    EXPECT_TRUE(SystemSpecific::rmdirPath(folder));
    // A folder holding a sub-folder stays.
    EXPECT_EQ(SystemSpecific::mkdirPath(WideText::FromUtf8(root + "/a/c")), 0);
    EXPECT_FALSE(SystemSpecific::rmdirPath(WideText::FromUtf8(root + "/a")));
    // Removal goes from the innermost folder outwards, as a folder with a sub-folder is refused.
    // The second removal of the root fails because it is already gone.
    EXPECT_TRUE(SystemSpecific::rmdirPath(WideText::FromUtf8(root + "/a/c")));
    EXPECT_TRUE(SystemSpecific::rmdirPath(WideText::FromUtf8(root + "/a")));
    EXPECT_TRUE(SystemSpecific::rmdirPath(WideText::FromUtf8(root)));
    EXPECT_FALSE(SystemSpecific::rmdirPath(WideText::FromUtf8(root)));

    std::u16string data = SystemSpecific::getLocalAppDataFolder();
    EXPECT_FALSE(data.empty());
}

TEST(WideText, RoundTripsWithSurrogatesAndRepairsBadInput) {
    std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::u16string wide = WideText::FromUtf8(text);
    // The four characters take one, two, three and four bytes in UTF-8. The last, U+1F600, needs a
    // surrogate pair: less 0x10000 it is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower
    // ten bits 0x200 give 0xDE00.
    EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(WideText::ToUtf8(wide), text);
    // 0xFF can't start a character and 0xC3 lacks its second byte, so each becomes its own U+FFFD.
    EXPECT_EQ(WideText::FromUtf8(std::string("\xFF\xC3")), (std::u16string{0xFFFD, 0xFFFD}));
    EXPECT_EQ(WideText::FromUtf8(std::string("\xC0\xAF")), (std::u16string{0xFFFD})); // overlong
    // A high surrogate without its partner becomes U+FFFD, and the x after it must survive.
    EXPECT_EQ(WideText::ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
    // The cast gives the null a pointer type, which selects the overload for raw text.
    EXPECT_EQ(WideText::ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

} // namespace
