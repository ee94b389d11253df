/*
 * Checks path lookup and file errors against the real file system. The first test builds a small
 * tree in the temp folder, looks it up through differently spelled paths and removes it again. The
 * second reuses one file object for opens that must fail, reading the error after each.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/sys/SysFile.h"

using namespace Rediduduv::Platform;
namespace fs = std::filesystem;

TEST(SysFile, ResolvesSeparatorsAndCaseComponentByComponent) {
    fs::path root = fs::temp_directory_path() / ("rd_sysfile_" + std::to_string(::getpid()));
    // Leftovers of an earlier run with the same process id would change which names are found.
    fs::remove_all(root);
    fs::create_directories(root / "Alpha" / "beta");
    // These two names differ only in case, so the test needs a case-sensitive file system. T sorts
    // before t in byte order, so TWIN resolves to Twin.
    fs::create_directories(root / "Twin");
    fs::create_directories(root / "twin");
    // The temporary stream closes at the end of this statement, so its single byte is written
    // before the size is checked.
    std::ofstream(root / "Alpha" / "beta" / "File.TXT") << "x";
    std::string r = root.string();
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {r + "/Alpha/beta/File.TXT", r + "/Alpha/beta/File.TXT"},
        {r + "\\alpha\\BETA\\file.txt", r + "/Alpha/beta/File.TXT"},
        {r + "/ALPHA/beta/new.txt", r + "/Alpha/beta/new.txt"},     // missing name kept as given
        {r + "/alpha/gamma/File.TXT", r + "/Alpha/gamma/File.TXT"}, // stops at the first miss
        {r + "/TWIN", r + "/Twin"},                                 // the first match in byte order
        {r + "/alpha/", r + "/Alpha/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveSysPath(c.in.c_str()), c.out) << c.in;

    SysFileStat stat;
    EXPECT_TRUE(StatSysFile((r + "\\ALPHA\\BETA\\FILE.txt").c_str(), &stat));
    EXPECT_EQ(stat.size, 1);
    fs::remove_all(root);
}

TEST(SysFile, ReportsWhyAnOpenFailed) {
    SysFile file;
    EXPECT_FALSE(file.Open("/nonexistent-dir-rd/x", "rb"));
    EXPECT_EQ(file.LastError(), SysFileError::NotFound);
    // A folder where a file is expected is refused, for reading as for writing.
    EXPECT_FALSE(file.Open(fs::temp_directory_path().c_str(), "rb"));
    EXPECT_EQ(file.LastError(), SysFileError::AccessDenied);
    EXPECT_FALSE(file.Open(fs::temp_directory_path().c_str(), "r+b"));
    EXPECT_EQ(file.LastError(), SysFileError::AccessDenied);
    EXPECT_TRUE(file.Close());
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    EXPECT_TRUE(file.Failed());
}
