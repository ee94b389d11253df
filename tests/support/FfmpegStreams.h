// Media streams made at test time by ffmpeg (a test-only tool, installed by scripts/setup.sh and
// never linked): the arguments describe the input and the encoding, the output goes to a file in
// the build tree named after the arguments, so each stream is encoded once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::VadTest {

// ffmpeg's output for the arguments (the output file is added last); empty, with the reason in
// *error, when ffmpeg is missing or fails.
std::vector<uint8_t> FfmpegStream(const std::vector<std::string>& arguments, std::string* error = nullptr);

} // namespace Rediduduv::VadTest
