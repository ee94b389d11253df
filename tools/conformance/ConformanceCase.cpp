// Manifest lines: tab-separated columns, a JSON list of patterns, comma lists of image checks
// and flags.
#include "tools/conformance/ConformanceCase.h"

#include <json/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace Rediduduv::Conformance {

namespace {

// Turns a line of a tab-separated manifest into a ConformanceCase, or gives the reason it cannot.
// FindManifestCase picks the line by its first two columns and hands it to ParseManifestLine,
// which cuts it with Split and checks the columns from left to right. The case is built in a local
// and moved to the caller only when everything has passed, so a failure leaves the caller's case
// unchanged. Split keeps empty parts so that column positions hold, and empty text gives one empty
// part, not none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

bool ParseDouble(const std::string& text, double* out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "1.5x" fails, as does a value out of range.
    if (errno != 0 || !end || *end != 0)
        return false;
    *out = value;
    return true;
}

bool ParseUnsigned(const std::string& text, uint64_t* out) {
    // strtoull accepts a minus sign and wraps the value, so "-1" would come out as a huge number
    // without this test.
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != 0)
        return false;
    *out = value;
    return true;
}

// Reads name:trigger:tolerance:outliers, so "end:12:3:50" checks frame 12 with tolerance 3 and up
// to 50 outliers. On failure *out may be half filled; the caller drops it.
bool ParseImageCheck(const std::string& text, ImageCheck* out) {
    // The name may hold no colon; the trigger, tolerance and outliers follow it.
    std::vector<std::string> parts = Split(text, ':');
    if (parts.size() != 4 || parts[0].empty())
        return false;
    out->name = parts[0];
    uint64_t number = 0;
    if (parts[1] == "last_frame") {
        out->trigger = ImageCheck::Trigger::kLastFrame;
    } else if (parts[1] == "fs_command") {
        out->trigger = ImageCheck::Trigger::kFsCommand;
    } else if (ParseUnsigned(parts[1], &number) && number >= 1 && number <= 0xFFFFFFFFu) {
        // Frames count from 1, so 0 is refused, and the upper bound keeps the cast to 32 bits
        // exact.
        out->trigger = ImageCheck::Trigger::kFrame;
        out->frame = uint32_t(number);
    } else {
        return false;
    }
    if (!ParseUnsigned(parts[2], &number) || number > 255)
        return false;
    out->tolerance = int(number);
    return ParseUnsigned(parts[3], &out->maxOutliers);
}

} // namespace

uint32_t ConformanceCase::FrameOf(const ImageCheck& check) const {
    switch (check.trigger) {
    case ImageCheck::Trigger::kFrame:
        return check.frame;
    case ImageCheck::Trigger::kLastFrame:
        return frames;
    case ImageCheck::Trigger::kFsCommand:
        break;
    }
    // ParseImageCheck refuses frame 0, so this answer cannot be confused with a numbered frame.
    return 0;
}

// Compares whole entries: a flag with a value, such as viewport=800x600, is found only by its full
// text.
bool ConformanceCase::HasFlag(const char* flag) const {
    for (const std::string& f : flags)
        if (f == flag)
            return true;
    return false;
}

bool ParseManifestLine(const std::string& lineIn, ConformanceCase* out, std::string* why) {
    std::string line = lineIn;
    // getline removes only the newline; a carriage return left behind would stick to the last
    // column and spoil the match of its final flag.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<std::string> columns = Split(line, '\t');
    // Columns beyond the ninth are ignored.
    if (columns.size() < 9) {
        *why = "a manifest line needs 9 columns";
        return false;
    }
    ConformanceCase c;
    c.suite = columns[0];
    c.name = columns[1];
    uint64_t number = 0;
    // A header line stops here, since its frame column holds no number. A count of 0 is accepted.
    if (c.suite.empty() || c.name.empty() || !ParseUnsigned(columns[2], &number) || number > 1000000) {
        *why = "no suite, name or frame count";
        return false;
    }
    c.frames = uint32_t(number);
    c.hard = columns[3] == "1";
    if (!columns[4].empty()) {
        if (!ParseDouble(columns[4], &c.epsilon) || c.epsilon < 0) {
            *why = "approx is not a number: " + columns[4];
            return false;
        }
        c.looseNumbers = true;
    }
    if (!columns[5].empty()) {
        Json::Value patterns;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (!reader->parse(columns[5].data(), columns[5].data() + columns[5].size(), &patterns, &errors) ||
            !patterns.isArray()) {
            *why = "number_patterns is not a JSON list";
            return false;
        }
        for (const Json::Value& p : patterns) {
            if (!p.isString()) {
                *why = "a number pattern is not a string";
                return false;
            }
            c.numberPatterns.push_back(p.asString());
        }
        c.looseNumbers = true;
    }
    // The test for an empty column is needed because Split would return one empty part, which
    // ParseImageCheck refuses.
    if (!columns[6].empty()) {
        for (const std::string& spec : Split(columns[6], ',')) {
            ImageCheck check;
            if (!ParseImageCheck(spec, &check)) {
                *why = "bad image check: " + spec;
                return false;
            }
            c.images.push_back(check);
        }
    }
    c.input = columns[7] == "1";
    if (!columns[8].empty())
        c.flags = Split(columns[8], ',');
    // A flag that matches no branch is not an error; it stays in the list for HasFlag.
    for (const std::string& flag : c.flags) {
        // rfind with position 0 tests for a prefix, and 13 is the length of "max_relative=".
        if (flag.rfind("max_relative=", 0) == 0) {
            if (!ParseDouble(flag.substr(13), &c.relative) || c.relative < 0) {
                *why = "bad flag: " + flag;
                return false;
            }
            c.looseNumbers = true;
        } else if (flag == "bare_numbers") {
            c.bareNumbers = true;
        } else if (flag == "real_time") {
            c.realTime = true;
        } else if (flag == "quality=low") {
            c.lowQuality = true;
        } else if (flag.rfind("viewport=", 0) == 0) {
            unsigned w = 0, h = 0;
            double scale = 1.0;
            // Two converted fields are enough: "800x600" keeps the scale at 1.0, and "800x600@2"
            // sets it to 2.
            if (std::sscanf(flag.c_str() + 9, "%ux%u@%lf", &w, &h, &scale) < 2 || w == 0 || h == 0 ||
                w > 8192 || h > 8192) {
                *why = "bad flag: " + flag;
                return false;
            }
            c.viewportWidth = w;
            c.viewportHeight = h;
            c.viewportScale = scale;
        }
    }
    *out = std::move(c);
    return true;
}

bool FindManifestCase(const std::string& manifestPath, const std::string& suite, const std::string& name,
                      ConformanceCase* out, std::string* why) {
    std::ifstream in(manifestPath);
    if (!in) {
        *why = "no manifest at " + manifestPath;
        return false;
    }
    // The closing tab makes the name match whole, so "text" does not pick up "text_wrap".
    const std::string prefix = suite + "\t" + name + "\t";
    std::string line;
    while (std::getline(in, line)) {
        // The first matching line decides, even when it fails to parse; no later line is tried.
        if (line.compare(0, prefix.size(), prefix) == 0)
            return ParseManifestLine(line, out, why);
    }
    *why = "no test " + suite + "/" + name + " in " + manifestPath;
    return false;
}

} // namespace Rediduduv::Conformance
