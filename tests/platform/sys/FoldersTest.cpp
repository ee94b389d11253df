// Folder operations, the local application data folder and directory searches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "platform/sys/DirectorySearch.h"
#include "platform/sys/Folders.h"

using Rediduduv::Platform::DirectorySearch;
using Rediduduv::Platform::Folders;

namespace {

// Tests in one process get the same root, so each has to leave it removed for the next.
std::string FoldersTestRoot() {
    return testing::TempDir() + "folders_" + std::to_string(getpid());
}

// A failed ASSERT returns from this helper only; the calling test records the failure and carries
// on.
void FoldersTestTouch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fclose(f);
}

TEST(Folders, CreatePathMakesParentsAndAcceptsExisting) {
    std::string root = FoldersTestRoot();
    // Both separators are mixed on purpose: the backslashes must split the path just as the slash
    // does, giving a, b and c nested under the root.
    std::string deep = root + "\\a\\b/c";
    EXPECT_EQ(Folders::CreatePath(deep.c_str()), 0);
    EXPECT_TRUE(Folders::IsFolder((root + "/a/b/c").c_str()));
    EXPECT_EQ(Folders::CreatePath(deep.c_str()), 0);
    // A plain file in the middle of a path cannot become a parent folder, so creating file/sub has
    // to fail.
    FoldersTestTouch(root + "/file");
    EXPECT_NE(Folders::CreatePath((root + "/file/sub").c_str()), 0);
    EXPECT_NE(Folders::CreatePath(""), 0);

    EXPECT_NE(Folders::RemoveEmptyFolder((root + "/a/b").c_str()), 0); // not empty
    // Folders go deepest first, since each parent can be removed only once it is empty. That this
    // succeeds also shows the refused call above left c in place.
    EXPECT_EQ(Folders::RemoveEmptyFolder((root + "/a/b/c").c_str()), 0);
    EXPECT_EQ(Folders::RemoveEmptyFolder((root + "/a/b").c_str()), 0);
    EXPECT_EQ(Folders::RemoveEmptyFolder((root + "/a").c_str()), 0);
    EXPECT_EQ(Folders::DeleteFile((root + "/file").c_str()), 0);
    EXPECT_NE(Folders::DeleteFile((root + "/file").c_str()), 0);
    // Succeeds only if the steps above left nothing behind in the root.
    EXPECT_EQ(Folders::RemoveEmptyFolder(root.c_str()), 0);
}

TEST(Folders, LocalAppDataFollowsXdgThenHome) {
    // The values are copied because later setenv calls may invalidate what getenv returned. An
    // unset variable is saved as an empty string, which the cleanup reads as unset for
    // XDG_DATA_HOME.
    std::string savedXdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    std::string root = FoldersTestRoot();

    // The trailing slash must be dropped from the result.
    setenv("XDG_DATA_HOME", (root + "/xdg/").c_str(), 1);
    EXPECT_EQ(Folders::LocalAppDataFolder(), root + "/xdg");
    EXPECT_TRUE(Folders::IsFolder((root + "/xdg").c_str())); // created when missing

    // A relative XDG value does not count, so the folder comes from HOME with .local/share added.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    EXPECT_EQ(Folders::LocalAppDataFolder(), root + "/home/.local/share");
    EXPECT_TRUE(Folders::IsFolder((root + "/home/.local/share").c_str()));

    if (savedXdg.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
    // Children come before their parents, and the empty suffix at the end is the root itself.
    for (const char* sub : {"/home/.local/share", "/home/.local", "/home", "/xdg", ""})
        Folders::RemoveEmptyFolder((root + sub).c_str());
}

TEST(Folders, CurrentDirectoryEndsWithSlash) {
    std::string cwd = Folders::CurrentDirectory();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.back(), '/');
    EXPECT_TRUE(Folders::IsFolder(cwd.c_str()));
}

// The pattern must cover the whole name: *a*b refuses xxaYYbzz because zz is left over. A star may
// match nothing, as a* does with a, while a question mark needs exactly one character, so m?vie.*
// refuses mvie.rir. Brackets are ordinary characters, not a set.
TEST(DirectorySearch, MatchesWildcardsIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.swf", true},
        {"*", ".", true},
        {"*.swf", "Movie.SWF", true},
        {"*.swf", "movie.swf.bak", false},
        {"m?vie.*", "MOVIE.rir", true},
        {"m?vie.*", "mvie.rir", false},
        {"*a*b*", "xxaYYbzz", true},
        {"*a*b", "xxaYYbzz", false},
        {"[a].txt", "[A].TXT", true},
        {"", "", true},
        {"", "a", false},
        {"a*", "a", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectorySearch::MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DirectorySearch, ListsMatchingEntries) {
    std::string root = FoldersTestRoot() + "_list";
    ASSERT_EQ(Folders::CreatePath((root + "/sub").c_str()), 0);
    for (const char* name : {"/One.swf", "/two.SWF", "/three.txt"})
        FoldersTestTouch(root + name);

    DirectorySearch search;
    ASSERT_TRUE(search.Open(root.c_str(), "*.swf"));
    // A set makes the comparison independent of the order in which the folder lists its entries.
    std::set<std::string> found;
    while (const char* name = search.Next())
        found.insert(name);
    EXPECT_EQ(found, (std::set<std::string>{"One.swf", "two.SWF"}));

    // The same object is opened again without a Close and must start over with the new pattern.
    // Here *.* stands for every entry, including sub, which has no dot.
    ASSERT_TRUE(search.Open(root.c_str(), "*.*"));
    std::set<std::string> all;
    bool subIsFolder = false;
    bool isFolder = false;
    while (const char* name = search.Next(&isFolder)) {
        all.insert(name);
        if (std::string(name) == "sub")
            subIsFolder = isFolder;
    }
    EXPECT_EQ(all, (std::set<std::string>{".", "..", "One.swf", "two.SWF", "three.txt", "sub"}));
    EXPECT_TRUE(subIsFolder);
    search.Close();
    // A closed search reports the end rather than an entry.
    EXPECT_EQ(search.Next(), nullptr);

    EXPECT_FALSE(search.Open((root + "/missing").c_str(), "*"));
    EXPECT_NE(search.GetError(), 0);

    // The files and sub have to go before the root, which can be removed only when empty.
    for (const char* name : {"/One.swf", "/two.SWF", "/three.txt"})
        Folders::DeleteFile((root + name).c_str());
    Folders::RemoveEmptyFolder((root + "/sub").c_str());
    Folders::RemoveEmptyFolder(root.c_str());
}

} // namespace
