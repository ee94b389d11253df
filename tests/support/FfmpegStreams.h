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

// A file holding the bytes, named after them (name, their hash, extension), for ffmpeg to read: tests
// running at once with different bytes never share one, and equal bytes are written once. Empty
// when it cannot be written.
std::string FfmpegInputFile(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& extension);

} // namespace Rediduduv::VadTest
