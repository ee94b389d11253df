// Made movies written where a player can open them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Rediduduv::VideoTest {

// "<test temp dir><name>-<pid>.zuz" holding bytes; the path, or empty when it cannot be written.
inline std::string WriteTempZuz(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".zuz";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

} // namespace Rediduduv::VideoTest
