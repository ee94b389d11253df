// One test of a conformance set as its manifest line describes it: the movie's folder, how many
// frames to play, the number tolerances, the image checks, injected input and the flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::Conformance {

// One image check: compare the frame its trigger names with image-<name>.png.
struct ImageCheck {
    enum class Trigger { kFrame, kLastFrame, kFsCommand };
    std::string name;
    Trigger trigger = Trigger::kLastFrame;
    uint32_t frame = 0; // kFrame: 1 is the first frame
    int tolerance = 0;
    uint64_t maxOutliers = 0;
};

struct ConformanceCase {
    std::string suite;
    std::string name;
    uint32_t frames = 1;
    bool hard = false;
    // Numbers: |a - b| <= epsilon or |a - b| <= relative * max(|a|, |b|).
    bool looseNumbers = false; // approx, max_relative or number_patterns given
    double epsilon = 2.2e-16;
    double relative = 2.2e-16;
    bool bareNumbers = false;
    std::vector<std::string> numberPatterns;
    std::vector<ImageCheck> images;
    bool input = false;
    bool realTime = false;
    // quality=low: the reference frames were drawn without edge anti-aliasing.
    bool lowQuality = false;
    // viewport=WxH@S; zero when not given.
    uint32_t viewportWidth = 0;
    uint32_t viewportHeight = 0;
    double viewportScale = 1.0;
    std::vector<std::string> flags;

    // The frame an image check is taken at (fs_command checks answer 0).
    uint32_t FrameOf(const ImageCheck& check) const;
    bool HasFlag(const char* flag) const;
};

// Parses one manifest line (tab-separated, the header's column order). False with the reason
// for a line that is not a test (the header, a short line, a bad number or pattern list).
bool ParseManifestLine(const std::string& line, ConformanceCase* out, std::string* why);

// Reads the manifest and finds suite/name; false with the reason when it cannot.
bool FindManifestCase(const std::string& manifestPath, const std::string& suite, const std::string& name,
                      ConformanceCase* out, std::string* why);

} // namespace Rediduduv::Conformance
