// Judges a movie's trace output against the expected output: CRs removed and trailing blank
// lines dropped on both sides, then line by line, with numbers compared within a tolerance
// where the test asks for it (lines matching a number pattern, or lines that are one number).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/conformance/ConformanceCase.h"

namespace Rediduduv::Conformance {

struct TraceVerdict {
    bool match = false;
    // First differing line (1-based) and both sides there; "(end)" past a side's last line.
    size_t line = 0;
    std::string expected;
    std::string got;
    size_t expectedLines = 0;
    size_t gotLines = 0;
};

class TraceJudge {
public:
    TraceJudge();
    ~TraceJudge();
    TraceJudge(const TraceJudge&) = delete;
    TraceJudge& operator=(const TraceJudge&) = delete;

    // Takes the test's tolerances; false with the reason when a pattern does not compile.
    bool Init(const ConformanceCase& test, std::string* why);

    TraceVerdict Judge(const std::string& got, const std::string& expected) const;
    bool LinesMatch(const std::string& got, const std::string& expected) const;
    bool NumbersMatch(double a, double b) const;

    // Text as compared lines: CRs removed, split at LF, trailing blank lines dropped.
    static std::vector<std::string> Lines(const std::string& text);

private:
    struct Pattern;
    bool PatternMatch(const Pattern& pattern, const std::string& got, const std::string& expected,
                      bool* matched) const;

    bool loose_ = false;
    double epsilon_ = 2.2e-16;
    double relative_ = 2.2e-16;
    bool bareNumbers_ = false;
    std::vector<Pattern*> patterns_;
};

} // namespace Rediduduv::Conformance
