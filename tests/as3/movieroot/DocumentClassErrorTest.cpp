// A main timeline bound to a class whose script raises when the class is first looked up (the
// corpus program errorlog_ctor's Root): the error that made the look-up fail is logged, with
// what it could not reach and where, before the line saying the timeline has no class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

// One frame; the main timeline's class is Root, whatever the program's own document class is.
std::vector<uint8_t> BuildRootMovie(const std::vector<uint8_t>& abc, const std::string&) {
    MovieWriter tags;
    tags.FileAttributes(kFileAttributeAS3);
    tags.DoABC(1, "", abc);
    tags.SymbolClass({{0, "Root"}});
    tags.ShowFrame().End();
    MovieHeaderOptions options;
    options.frameRate = 30 << 8;
    options.frameCount = 1;
    return BuildMovieFile(options, tags);
}

using DocumentClassErrorTest = WrittenProgramMovieTest;

TEST_F(DocumentClassErrorTest, TheScriptsErrorIsLoggedBeforeTheMissingClass) {
    ASSERT_TRUE(Play("errorlog_ctor.swf", BuildRootMovie, 2));
    std::vector<std::string> lines;
    for (const RecordingLog::Message& m : log_->GetMessages())
        lines.push_back(m.text);
    const std::string all = AllText(*log_);
    size_t error = lines.size(), noClass = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (error == lines.size() && lines[i].rfind("TypeError: Error #1009", 0) == 0)
            error = i;
        if (noClass == lines.size() && lines[i].find("No class 'Root'") != std::string::npos)
            noClass = i;
    }
    ASSERT_LT(error, lines.size()) << all;
    // The setter's name on null, in the script's initialiser; no line: compiled without debug
    // lines.
    EXPECT_EQ(lines[error], "TypeError: Error #1009: Cannot access a property or method of a null object "
                            "reference. (name \"volume\", receiver null, method script initialiser)")
        << all;
    ASSERT_LT(noClass, lines.size()) << all;
    EXPECT_GT(noClass, error) << all;
    // The class was never made: nothing of it ran.
    EXPECT_EQ(TraceText(*log_).find("Root constructed"), std::string::npos) << all;
}

} // namespace
