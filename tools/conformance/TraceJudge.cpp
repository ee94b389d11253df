// Trace comparison; number patterns are Perl-style expressions run with PCRE, every match of a
// line taken in turn, as a search does.
#include "tools/conformance/TraceJudge.h"

#include <pcre.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace Rediduduv::Conformance {

// Compares two trace texts line by line and reports the first difference, letting numbers differ
// within tolerances where the test case allows it. Init comes first and stores the tolerances and
// the compiled patterns. Judge splits both texts with Lines and hands each pair to LinesMatch,
// which tries equality, then the patterns, then the lines as bare numbers. For a pattern,
// PatternMatch has CutLine part each line into captured groups and the text around them; the text
// must be equal, while the groups may differ as far as NumbersMatch permits.
struct TraceJudge::Pattern {
    pcre* code = nullptr;
    int groups = 0;
    // Frees the compiled code, so a copied Pattern would free it twice; they are passed by pointer
    // or reference.
    ~Pattern() {
        if (code)
            pcre_free(code);
    }
};

namespace {

// A whole string as one number (surrounding blanks allowed); NaN and the infinities included.
bool ParseNumber(const std::string& text, double* out) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin == end)
        return false;
    const std::string s = text.substr(begin, end - begin);
    // strtod also takes hexadecimal numbers and "inf"; the texts printed are decimal or the
    // script names of the special values.
    if (s == "NaN") {
        *out = NAN;
        return true;
    }
    if (s == "Infinity" || s == "-Infinity") {
        *out = s[0] == '-' ? -INFINITY : INFINITY;
        return true;
    }
    // Lets through texts such as "1-2", where strtod stops at the second sign; the check that it
    // reached the end refuses those.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E'))
            return false;
    char* stop = nullptr;
    *out = std::strtod(s.c_str(), &stop);
    return stop && *stop == 0;
}

// A line cut by a pattern's matches: the texts between the groups and the groups themselves.
struct Cut {
    // Ends up one longer than groups, as the text after the last group is added too.
    std::vector<std::string> outside;
    std::vector<std::string> groups;
};

// With x=(\d+) the line "x=12 x=5" gives the groups "12" and "5" and the outside texts "x=", " x="
// and "".
void CutLine(pcre* code, int groups, const std::string& line, Cut* cut) {
    // PCRE wants three ints for the whole match and for each group: two are offsets, the third is
    // its workspace.
    std::vector<int> vector(size_t(groups + 1) * 3);
    size_t from = 0, kept = 0;
    while (from <= line.size()) {
        const int n = pcre_exec(code, nullptr, line.data(), int(line.size()), int(from), 0, vector.data(),
                                int(vector.size()));
        if (n < 0)
            break;
        for (int g = 1; g <= groups; ++g) {
            // pcre_exec returns one more than the highest group that was set, so groups from n on
            // have no offsets to read. A lower group that took no part has -1; both are skipped.
            const int start = g < n ? vector[size_t(g) * 2] : -1;
            if (start < 0)
                continue;
            const int stop = vector[size_t(g) * 2 + 1];
            cut->outside.push_back(line.substr(kept, size_t(start) - kept));
            cut->groups.push_back(line.substr(size_t(start), size_t(stop - start)));
            kept = size_t(stop);
        }
        const size_t matchEnd = size_t(vector[1]);
        // An empty match moves on by one character so the search ends.
        from = matchEnd > size_t(vector[0]) ? matchEnd : matchEnd + 1;
    }
    cut->outside.push_back(line.substr(kept));
}

} // namespace

TraceJudge::TraceJudge() = default;

TraceJudge::~TraceJudge() {
    for (Pattern* p : patterns_)
        delete p;
}

bool TraceJudge::Init(const ConformanceCase& test, std::string* why) {
    // Bare numbers need loose_ as well, because LinesMatch gives up on unequal lines without it.
    loose_ = test.looseNumbers || test.bareNumbers;
    epsilon_ = test.epsilon;
    relative_ = test.relative;
    bareNumbers_ = test.bareNumbers;
    for (const std::string& source : test.numberPatterns) {
        const char* error = nullptr;
        int offset = 0;
        pcre* code = pcre_compile(source.c_str(), PCRE_UTF8, &error, &offset, nullptr);
        if (!code) {
            *why = "number pattern " + source + " does not compile: " + (error ? error : "?");
            return false;
        }
        // From here the Pattern owns the code, and the destructor of the judge frees both, also
        // when a later pattern fails to compile.
        Pattern* p = new Pattern;
        p->code = code;
        pcre_fullinfo(code, nullptr, PCRE_INFO_CAPTURECOUNT, &p->groups);
        patterns_.push_back(p);
    }
    return true;
}

bool TraceJudge::NumbersMatch(double a, double b) const {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Needed for equal infinities, whose difference is NaN and would fail both tolerance tests.
    if (a == b)
        return true;
    const double d = std::fabs(a - b);
    // Either tolerance is enough. With epsilon_ 0.01 and relative_ 0.001, 1000 and 1000.5 differ
    // by 0.5, over the first but under 1.0005, so they match.
    return d <= epsilon_ || d <= relative_ * std::max(std::fabs(a), std::fabs(b));
}

bool TraceJudge::PatternMatch(const Pattern& pattern, const std::string& got, const std::string& expected,
                              bool* matched) const {
    // Room for the whole match only; for a pattern with groups pcre_exec then returns 0, which is
    // why the test is >= 0.
    int probe[3];
    *matched = pcre_exec(pattern.code, nullptr, got.data(), int(got.size()), 0, 0, probe, 3) >= 0 &&
               pcre_exec(pattern.code, nullptr, expected.data(), int(expected.size()), 0, 0, probe, 3) >= 0;
    if (!*matched)
        return false;
    Cut a, b;
    CutLine(pattern.code, pattern.groups, got, &a);
    CutLine(pattern.code, pattern.groups, expected, &b);
    if (a.outside != b.outside || a.groups.size() != b.groups.size())
        return false;
    for (size_t i = 0; i < a.groups.size(); ++i) {
        double x = 0, y = 0;
        // Equal groups pass unparsed, so a group may also capture text that is no number.
        if (a.groups[i] == b.groups[i])
            continue;
        if (!ParseNumber(a.groups[i], &x) || !ParseNumber(b.groups[i], &y) || !NumbersMatch(x, y))
            return false;
    }
    return true;
}

bool TraceJudge::LinesMatch(const std::string& got, const std::string& expected) const {
    if (got == expected)
        return true;
    if (!loose_)
        return false;
    // The first pattern found in both lines decides, even when its answer is no; later patterns
    // and the bare number test are then not tried, so their order matters.
    for (const Pattern* p : patterns_) {
        bool matched = false;
        const bool same = PatternMatch(*p, got, expected, &matched);
        if (matched)
            return same;
    }
    if (bareNumbers_) {
        double x = 0, y = 0;
        if (ParseNumber(got, &x) && ParseNumber(expected, &y))
            return NumbersMatch(x, y);
    }
    return false;
}

std::vector<std::string> TraceJudge::Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        // Dropped wherever it stands, so both kinds of line ending compare equal.
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    auto blank = [](const std::string& s) {
        for (char c : s)
            if (!std::isspace(static_cast<unsigned char>(c)))
                return false;
        return true;
    };
    // Only blank lines at the end go: "a\r\n\nb\n\n" becomes "a", "" and "b".
    while (!lines.empty() && blank(lines.back()))
        lines.pop_back();
    return lines;
}

TraceVerdict TraceJudge::Judge(const std::string& gotText, const std::string& expectedText) const {
    const std::vector<std::string> got = Lines(gotText), expected = Lines(expectedText);
    TraceVerdict v;
    v.gotLines = got.size();
    v.expectedLines = expected.size();
    const size_t n = std::max(got.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        // When one text is shorter, the first line past its end counts as the difference and is
        // shown as "(end)".
        if (i < got.size() && i < expected.size() && LinesMatch(got[i], expected[i]))
            continue;
        v.line = i + 1;
        v.got = i < got.size() ? got[i] : "(end)";
        v.expected = i < expected.size() ? expected[i] : "(end)";
        return v;
    }
    v.match = true;
    return v;
}

} // namespace Rediduduv::Conformance
