// The live script objects report as SystemEx.printObjectsReport asks for it: the instances per
// class with their byte-code file (the path whole, or without its folders), their addresses
// (all, or those of anonymous objects only), the cycle between two nodes, the totals, the file
// filter, and a collection first when asked (a cycle nobody reaches is gone afterwards).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "as3/movieroot/AS3MovieRoot.h"
#include "support/script/WrittenProgramMovie.h"
#include "support/writer/MovieWriter.h"

using namespace Rediduduv;
using namespace Rediduduv::Test;

namespace {

class ObjectsReportMovie : public WrittenProgramMovieTest {
protected:
    // The report lines that follow each trace line, by that line.
    std::map<std::string, std::string> Reports() {
        std::map<std::string, std::string> out;
        std::string label;
        for (const RecordingLog::Message& m : log_->GetMessages()) {
            if (m.type == AS3::MovieRoot::kLogTrace)
                label = m.text.substr(0, m.text.size() - 1);
            else if (m.type == AS3::MovieRoot::kLogOther && !label.empty())
                out[label] += m.text;
        }
        return out;
    }
};

bool Has(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

} // namespace

TEST_F(ObjectsReportMovie, EachFlagShapesTheReport) {
    ASSERT_TRUE(Play("objects_report.swf", BuildScriptRootMovie, 1));
    EXPECT_EQ(TraceText(*log_),
              "flags 0\nflags 1\nflags 2\nflags 4\nflags 8\nfilter movie.swf\nfilter nothing\n"
              "defaults without collection\ngarbage 1\ndefaults\ngarbage 0\n");
    std::map<std::string, std::string> r = Reports();
    const std::string folder = dir_ + "/movie.swf";
    const std::string address = "\n    0x[0-9a-f]+";

    // Everything: the folder in the file name, three nodes each with its address, the one cycle.
    const std::string& all = r["flags 0"];
    EXPECT_TRUE(Has(all, "^Objects report:\n")) << all;
    EXPECT_NE(all.find("  Node (" + folder), std::string::npos) << all;
    EXPECT_TRUE(Has(all, "  Node \\([^)]*\\): 3" + address + address + address + "\n")) << all;
    EXPECT_TRUE(Has(all, "  Object: [1-9][0-9]*" + address + "\n")) << all;
    EXPECT_TRUE(
        Has(all, "Circular references:\n(  .*\n)*  Node (0x[0-9a-f]+) -> Node 0x[0-9a-f]+ -> Node \\2\n"))
        << all;
    EXPECT_TRUE(Has(all, "\nTotal: [0-9]+ objects of [0-9]+ classes, [1-9][0-9]* circular references\n$"))
        << all;

    // Short names: the file without its folder.
    const std::string& shortNames = r["flags 1"];
    EXPECT_EQ(shortNames.find(dir_), std::string::npos) << shortNames;
    EXPECT_TRUE(Has(shortNames, "\n  Node \\(movie\\.swf[^)]*\\): 3\n")) << shortNames;

    // No cycle search; no totals; addresses of anonymous objects only.
    EXPECT_EQ(r["flags 2"].find("Circular references:"), std::string::npos);
    EXPECT_TRUE(Has(r["flags 2"], "\nTotal: [0-9]+ objects of [0-9]+ classes\n$")) << r["flags 2"];
    EXPECT_NE(r["flags 4"].find("Circular references:"), std::string::npos);
    EXPECT_EQ(r["flags 4"].find("Total:"), std::string::npos);
    EXPECT_TRUE(Has(r["flags 8"], "  Node \\([^)]*\\): 3\n  [^ ]")) << r["flags 8"];
    EXPECT_TRUE(Has(r["flags 8"], "  Object: [1-9][0-9]*" + address + "\n")) << r["flags 8"];

    // The filter keeps the classes of the files it names: no anonymous object then.
    const std::string& filtered = r["filter movie.swf"];
    EXPECT_NE(filtered.find("  Node ("), std::string::npos) << filtered;
    EXPECT_EQ(filtered.find("  Object:"), std::string::npos) << filtered;
    EXPECT_TRUE(Has(r["filter nothing"],
                    "^Objects report:\nCircular references:\nTotal: 0 objects of 0 classes, 0 "
                    "circular references\n$"))
        << r["filter nothing"];

    // The defaults (11): short names, no cycles, anonymous addresses only, totals.
    const std::string& defaults = r["defaults without collection"];
    EXPECT_TRUE(Has(defaults, "\n  Node \\(movie\\.swf[^)]*\\): 3\n  [^ ]")) << defaults;
    EXPECT_EQ(defaults.find("Circular references:"), std::string::npos);
    EXPECT_TRUE(Has(defaults, "\nTotal: [0-9]+ objects of [0-9]+ classes\n$")) << defaults;
    EXPECT_EQ(r["defaults"], defaults);
}
