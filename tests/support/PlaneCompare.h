// Comparing decoded pictures with ffmpeg's decode of the same stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/FfmpegStreams.h"

namespace Rediduduv::VadTest {

// ffmpeg's decode of an MPEG video stream, every picture once (no repeated frames), as yuv420p.
inline std::vector<uint8_t> FfmpegDecode(const std::vector<uint8_t>& stream, const std::string& name,
                                         std::string* error) {
    // Named after its bytes: the cached decode is then that of these bytes, not of whatever stream
    // last had the name.
    const std::string path = FfmpegInputFile(stream, "mpv-decode-" + name, ".m1v");
    if (path.empty())
        return {};
    return FfmpegStream({"-i", path, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"}, error);
}

// PSNR of n samples (99 when equal); *largest gets the largest difference seen.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n, int* largest) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = int(a[i]) - int(b[i]);
        sum += double(d) * d;
        *largest = std::max(*largest, std::abs(d));
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

} // namespace Rediduduv::VadTest
