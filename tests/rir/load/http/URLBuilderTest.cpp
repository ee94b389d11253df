// URL building: joining and folding relative names, and the path and protocol tests.
#include <gtest/gtest.h>

#include "kernel/ref/Ptr.h"
#include "rir/load/http/URLBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;

namespace {

// LocationInfo takes the name before the parent, the reverse of this helper's own order.
std::string Built(const char* parent, const char* name) {
    String out;
    DefaultBuildURL(&out, LocationInfo(LocationInfo::kUseLoad, name, parent));
    return out.ToCStr();
}

} // namespace

TEST(DefaultBuildURL, JoinsAndFoldsRelativeNames) {
    // Parent and name are joined first and then folded. "movies/levels" with "../fonts/lib.swf"
    // loses "levels" to the "..". For "a" with "../../x.swf", the first ".." removes "a" and the
    // second has nothing left to remove, so it stays. A missing separator is added as "/", even
    // after a parent with backslashes, and an absolute name ignores the parent.
    struct Case {
        const char* parent;
        const char* name;
        const char* expected;
    } cases[] = {
        {"movies/", "a.swf", "movies/a.swf"},
        {"movies/levels", "../fonts/lib.swf", "movies/fonts/lib.swf"},
        {"a", "../../x.swf", "../x.swf"},
        {"/data/", "./b/../c.swf", "/data/c.swf"},
        {"a\\b", "c.swf", "a\\b/c.swf"},
        {"a\\b\\", "c.swf", "a\\b\\c.swf"},
        {"root", "movies/./intro.swf", "root/movies/intro.swf"},
        {"", "../x.swf", "../x.swf"},
        {"anything", "C:\\x.swf", "C:\\x.swf"},
        {"anything", "http://host/m.swf", "http://host/m.swf"},
        {"anything", "/abs/m.swf", "/abs/m.swf"},
        // The last piece is never folded.
        {"a/b", "c/..", "a/b/c/.."},
        {"a/b", "..", "a/b/.."},
        {"x/y", "../../../z.swf", "../z.swf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Built(c.parent, c.name), c.expected) << c.parent << " + " << c.name;
}

TEST(DefaultBuildURL, StateWithoutPolicyAnswersWithDefault) {
    Ptr<URLBuilder> builder = AdoptRef(new URLBuilder());
    EXPECT_EQ(builder->GetStateType(), 13);
    String out;
    // The import use gives the same joining as a load: "game/levels/" with "../lib.swf" folds to
    // "game/lib.swf".
    builder->BuildURL(&out, LocationInfo(LocationInfo::kUseImport, "../lib.swf", "game/levels/"));
    EXPECT_STREQ(out.ToCStr(), "game/lib.swf");
}

TEST(IsAbsolutePath, TellsDrivesSchemesAndRootsFromRelativeNames) {
    // A null text counts as absolute. A drive needs a separator after its colon, so "c:\dir\a.swf"
    // is absolute while "c:a.swf" and "a:" are not, and it must stand at the start: "dir\c:\a"
    // stays relative.
    struct Case {
        const char* text;
        bool absolute;
    } cases[] = {
        {nullptr, true},          {"", true},
        {"/a.swf", true},         {"\\a.swf", true},
        {"c:\\dir\\a.swf", true}, {"file:///a.swf", true},
        {"dir/a.swf", false},     {"a.swf", false},
        {"c:a.swf", false},       {"a:", false},
        {"dir\\c:\\a", false},    {"\xc3\xa9t\xc3\xa9.swf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAbsolutePath(c.text), c.absolute) << (c.text ? c.text : "(null)");
}

TEST(ExtractDirectoryPath, CutsAfterTheLastSeparator) {
    // The string is cut in place after the last separator of either kind, and that separator is
    // kept. Here it is the backslash, although a slash comes earlier.
    String path("game/levels\\one.swf");
    EXPECT_TRUE(ExtractDirectoryPath(&path));
    EXPECT_STREQ(path.ToCStr(), "game/levels\\");
    String bare("one.swf");
    // Without a separator there is no directory: the result is false, and the string stays as it
    // was.
    EXPECT_FALSE(ExtractDirectoryPath(&bare));
    EXPECT_STREQ(bare.ToCStr(), "one.swf");
    String dir("game/");
    // A path that already ends in a separator succeeds unchanged.
    EXPECT_TRUE(ExtractDirectoryPath(&dir));
    EXPECT_STREQ(dir.ToCStr(), "game/");
}

TEST(PathTailMatches, ComparesTheFileNameIgnoringCaseAndSeparatorKind) {
    // Only what follows the last separator is compared, in either argument, so "a/fonts.swf"
    // matches "b/fonts.swf". The name must match as a whole: "myfonts.swf" ends in "fonts.swf" and
    // still does not match.
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"lib/Fonts.swf", "C:\\game\\fonts.swf", true},
        {"lib/Fonts.swf", "fonts.swf", true},
        {"fonts.swf", "lib/Fonts.swf", true},
        {"myfonts.swf", "fonts.swf", false},
        {"fonts.swf", "myfonts.swf", false},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"FONTS.SWF", "fonts.swf", true},
        {"a/fonts.swf", "b/fonts.swf", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathTailMatches(c.a, c.b), c.match) << c.a << " vs " << c.b;
}

TEST(URLHasNetworkOrFileProtocol, AcceptsExactLowerCaseSchemesOnly) {
    EXPECT_TRUE(URLHasNetworkOrFileProtocol("http://host/a.swf"));
    EXPECT_TRUE(URLHasNetworkOrFileProtocol("https://host/a.swf"));
    EXPECT_TRUE(URLHasNetworkOrFileProtocol("file:///tmp/a.swf"));
    EXPECT_FALSE(URLHasNetworkOrFileProtocol("ftp://host/a.swf"));
    EXPECT_FALSE(URLHasNetworkOrFileProtocol("Http://host/a.swf"));
    EXPECT_FALSE(URLHasNetworkOrFileProtocol("movies/a.swf"));
    // A null C string has no protocol. The cast fixes the argument's type, as the function is
    // called with a String too.
    EXPECT_FALSE(URLHasNetworkOrFileProtocol(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(URLHasNetworkOrFileProtocol(String("https://x")));
}

TEST(IsImageProtocolUrl, RecognisesImageSchemesWithOptionalLeadingS) {
    struct Case {
        const char* url;
        bool result;
        bool isImg;
        bool leadingS;
    } cases[] = {
        {"img://logo", true, true, false},     {"IMGPS://logo", true, false, false},
        {"simg://logo", true, true, true},     {"SImgPs://x", true, false, true},
        {"img:/x", false, false, false},       {"img://", false, false, false},
        {"image://logo", false, false, false}, {"ximg://logo", false, false, false},
        {"simgp://abc", false, false, false},
    };
    for (const Case& c : cases) {
        // Both outputs start as the opposite of what is expected, so one that the function does
        // not write fails the check.
        bool isImg = !c.isImg;
        bool leadingS = !c.leadingS;
        EXPECT_EQ(IsImageProtocolUrl(c.url, &isImg, &leadingS), c.result) << c.url;
        // The outputs are compared for recognised URLs only; the test fixes nothing about them
        // after a refusal.
        if (c.result) {
            EXPECT_EQ(isImg, c.isImg) << c.url;
            EXPECT_EQ(leadingS, c.leadingS) << c.url;
        }
    }
    // Callers that want only the yes or no may pass null for both outputs.
    EXPECT_TRUE(IsImageProtocolUrl("img://logo", nullptr, nullptr));
    EXPECT_FALSE(IsImageProtocolUrl(nullptr, nullptr, nullptr));
}
