// Judges a drawn frame against an expected picture: every R, G and B value whose difference
// exceeds the tolerance is an outlier, and a check passes with at most the allowed outliers.
// Also reads and writes the pictures (8-bit RGBA PNG).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::Conformance {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels; // RGBA, rows top to bottom
};

struct ImageVerdict {
    bool sameSize = false;
    uint64_t outliers = 0;
    bool pass = false;
};

ImageVerdict CompareImages(const RgbaImage& got, const RgbaImage& expected, int tolerance,
                           uint64_t maxOutliers);

// False with the reason when the file is missing or not a PNG.
bool ReadPngImage(const std::string& path, RgbaImage* out, std::string* why);
bool WritePngImage(const std::string& path, const RgbaImage& image);

} // namespace Rediduduv::Conformance
