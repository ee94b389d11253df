// Directory listing: selecting a file by path in any case, stepping with wrap-around, and
// re-reading when another folder is selected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/shell/DirectoryImpl.h"
#include "platform/sys/Folders.h"

using namespace Rediduduv;
using namespace Rediduduv::Platform;

namespace {

// Works on real folders, since the listing reads the disk. The process id in the root's name keeps
// test runs going on at the same time apart.
class DirectoryListing : public ::testing::Test {
protected:
    void SetUp() override {
        root = testing::TempDir() + "dirimpl_" + std::to_string(getpid());
        ASSERT_EQ(Folders::CreatePath((root + "/one").c_str()), 0);
        ASSERT_EQ(Folders::CreatePath((root + "/two").c_str()), 0);
        for (const char* name : {"/one/Alpha.swf", "/one/beta.swf", "/one/notes.txt", "/two/Gamma.SWF"}) {
            // The files stay empty, because only their names matter to the listing.
            FILE* f = fopen((root + name).c_str(), "w");
            ASSERT_NE(f, nullptr);
            fclose(f);
        }
    }
    void TearDown() override {
        // The files go first, as a folder is removed only when it is empty, and the root goes
        // last. This list has to match the one in SetUp, or folders would be left behind.
        for (const char* name : {"/one/Alpha.swf", "/one/beta.swf", "/one/notes.txt", "/two/Gamma.SWF"})
            Folders::DeleteFile((root + name).c_str());
        Folders::RemoveEmptyFolder((root + "/one").c_str());
        Folders::RemoveEmptyFolder((root + "/two").c_str());
        Folders::RemoveEmptyFolder(root.c_str());
    }

    std::string root;
};

TEST_F(DirectoryListing, SelectsInAnyCaseAndStepsWithWrapAround) {
    String folder((root + "/one/").c_str());
    DirectoryImpl directory(folder, String("*.swf;*.txt"));
    // The constructor selects nothing; the index is set by the first SetSelectedFile.
    EXPECT_EQ(directory.GetCurrentIndex(), -1);
    int32_t index = directory.SetSelectedFile(folder + "ALPHA.SWF");
    ASSERT_GE(index, 0);
    EXPECT_EQ(directory.GetFileCount(), 3u); // names stored in lower case, dots not matched
    EXPECT_STREQ(directory.GetFileName(size_t(index)), "alpha.swf");
    EXPECT_EQ(directory.GetFileName(3), nullptr);

    // Stepping forward visits every name once and comes back.
    std::set<std::string> seen;
    String path = folder + "alpha.swf";
    // Three steps through three files end at the start again, whichever order the disk gives. That
    // order is not fixed, so the names are collected in a set and compared without it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(directory.GetNextFilename(&path, false));
        seen.insert(path.GetFileName().ToCStr());
    }
    EXPECT_EQ(seen, (std::set<std::string>{"alpha.swf", "beta.swf", "notes.txt"}));
    EXPECT_STREQ(path.GetFileName().ToCStr(), "alpha.swf");
    // The path is both input and output: the step replaces the file name and keeps the folder.
    EXPECT_EQ(path.GetPath(), folder);

    // Back from the first wraps to the last.
    directory.SetSelectedFile(folder + directory.GetFileName(0));
    // Uses the listing's own first and last entries, not fixed names, because the order is not
    // known. A step back from index 0 has to land on index 2.
    String back = folder + directory.GetFileName(0);
    ASSERT_TRUE(directory.GetNextFilename(&back, true));
    EXPECT_STREQ(back.GetFileName().ToCStr(), directory.GetFileName(2));
}

TEST_F(DirectoryListing, AnotherFolderIsReadAgainAndUnknownFilesFail) {
    DirectoryImpl directory(String((root + "/one/").c_str()), String("*"));
    EXPECT_GE(directory.SetSelectedFile(String((root + "/one/beta.swf").c_str())), 0);
    // The folder in this path differs from the stored one, so the stored path changes and the new
    // folder is read before the name is looked up.
    int32_t index = directory.SetSelectedFile(String((root + "/two/gamma.swf").c_str()));
    ASSERT_GE(index, 0);
    EXPECT_EQ(directory.GetPath(), String((root + "/two/").c_str()));
    EXPECT_EQ(directory.GetFileCount(), 3u); // ".", ".." and the file, as the search lists them

    EXPECT_EQ(directory.SetSelectedFile(String((root + "/two/missing.swf").c_str())), -1);
    String path((root + "/two/missing.swf").c_str());
    // There is no place to step from when the current name is not in the list, so the call fails.
    EXPECT_FALSE(directory.GetNextFilename(&path, false));
    EXPECT_EQ(directory.GetFileCount(), 0u); // emptied, read again on the next selection
    EXPECT_FALSE(directory.GetNextFilename(nullptr, false));
}

TEST_F(DirectoryListing, PathWithoutFolderKeepsTheStoredOne) {
    // The folder is given without its last slash, and GetPath() returns it with one, so a file
    // name can be appended directly.
    DirectoryImpl directory(String((root + "/one").c_str()), String("*.swf"));
    // With no folder in the path, the name is looked up in the stored folder, again in any case.
    EXPECT_GE(directory.SetSelectedFile(String("Beta.swf")), 0);
    EXPECT_EQ(directory.GetPath(), String((root + "/one/").c_str()));
}

} // namespace
