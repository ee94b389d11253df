// Machine facts from Linux sources, and the locale's language tag.
#include <gtest/gtest.h>

#include "platform/sys/SystemInfo.h"

using Rediduduv::Platform::SystemInfo;

namespace {

// Only facts that hold on any Linux machine are checked: lower bounds, order between two figures,
// and prefixes, since exact values differ from host to host.
TEST(SystemInfo, ReadsSaneFigures) {
    SystemInfo info = SystemInfo::Read();
    // `rfind` with position 0 can match only at the start, so 0 means the name begins with "Linux
    // " and any other value means it does not.
    EXPECT_EQ(info.kernelName.rfind("Linux ", 0), 0u) << info.kernelName;
    EXPECT_FALSE(info.machine.empty());
    EXPECT_GE(info.processorThreads, 1u);
    // 64 shifted left by 20 is 67108864 bytes, or 64 MiB.
    EXPECT_GT(info.totalMemoryBytes, uint64_t(64) << 20);
    EXPECT_GT(info.availableMemoryBytes, 0u);
    EXPECT_LE(info.availableMemoryBytes, info.totalMemoryBytes);
    std::string version = info.GetOSVersionName();
    EXPECT_EQ(version.rfind(info.kernelName, 0), 0u);
    // The distribution name may be empty, and then the version text has only its kernel prefix to
    // check.
    if (!info.distributionName.empty()) {
        EXPECT_NE(version.find(info.distributionName), std::string::npos);
    }
}

TEST(SystemInfo, LocaleBecomesLanguageTag) {
    // The encoding after the dot and the modifier after the at sign are cut, then the underscore
    // becomes a hyphen: "fr_CA.ISO-8859-1@x" gives "fr-CA". Names without a language, or with a
    // space in them, give an empty tag.
    struct Case {
        const char* locale;
        const char* tag;
    } cases[] = {
        {"en_US.UTF-8", "en-US"},
        {"de_DE@euro", "de-DE"},
        {"fr_CA.ISO-8859-1@x", "fr-CA"},
        {"ja", "ja"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
        {"en US", ""},
        {"_US", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfo::LanguageTagFromLocale(c.locale), c.tag) << c.locale;
    // A null pointer is valid input and gives the same empty tag as an empty string.
    EXPECT_EQ(SystemInfo::LanguageTagFromLocale(nullptr), "");
}

TEST(SystemInfo, LocaleFollowsEnvironmentPrecedence) {
    // The values are copied into strings before the first change, because a pointer from `getenv`
    // may not survive a later `setenv` or `unsetenv`.
    std::string savedAll = getenv("LC_ALL") ? getenv("LC_ALL") : "";
    std::string savedMessages = getenv("LC_MESSAGES") ? getenv("LC_MESSAGES") : "";
    std::string savedLang = getenv("LANG") ? getenv("LANG") : "";
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_EQ(SystemInfo::ReadLocaleName(), "pt-BR");
    // LANG still holds pt_BR here, so reading sv-SE shows that LC_ALL wins over it.
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    EXPECT_EQ(SystemInfo::ReadLocaleName(), "sv-SE");
    unsetenv("LC_ALL");
    unsetenv("LANG");
    EXPECT_EQ(SystemInfo::ReadLocaleName(), "");
    // An unset variable was saved as an empty string, so an empty value is put back by unsetting
    // the name.
    auto restore = [](const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    };
    restore("LC_ALL", savedAll);
    restore("LC_MESSAGES", savedMessages);
    restore("LANG", savedLang);
}

} // namespace
