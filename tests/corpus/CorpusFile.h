// Writing a whole file of bytes, for the programs that make corpus files beside the compiled
// movies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Rediduduv {
namespace Test {

// False when the file could not be opened, written or closed.
inline bool WriteCorpusFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace Test
} // namespace Rediduduv
