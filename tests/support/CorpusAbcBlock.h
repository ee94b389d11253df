// The first DoABC block of a movie file, for tests that feed compiled movies' byte code to the
// machine directly.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

namespace Rediduduv {
namespace Test {

// The body of the first DoABC tag of a movie file (after its flags and name).
inline std::vector<uint8_t> CorpusAbcBlock(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8)
        return {};
    std::vector<uint8_t> body;
    if (file[0] == 'C') {
        uLongf size = file[4] | file[5] << 8 | file[6] << 16 | uLongf(file[7]) << 24;
        body.resize(size);
        if (uncompress(body.data(), &size, file.data() + 8, uLong(file.size() - 8)) != Z_OK)
            return {};
        body.resize(size > 8 ? size - 8 : 0);
    } else {
        body.assign(file.begin() + 8, file.end());
    }
    if (body.empty())
        return {};
    size_t p = ((5 + 4 * (body[0] >> 3)) + 7) / 8 + 4;
    while (p + 2 <= body.size()) {
        uint32_t header = body[p] | body[p + 1] << 8;
        p += 2;
        uint32_t code = header >> 6, length = header & 63;
        if (length == 63 && p + 4 <= body.size()) {
            length = body[p] | body[p + 1] << 8 | body[p + 2] << 16 | uint32_t(body[p + 3]) << 24;
            p += 4;
        }
        if (p + length > body.size() || code == 0)
            break;
        if (code == 82) {
            size_t q = p + 4;
            while (q < p + length && body[q] != 0)
                ++q;
            return std::vector<uint8_t>(body.begin() + long(q + 1), body.begin() + long(p + length));
        }
        p += length;
    }
    return {};
}

} // namespace Test
} // namespace Rediduduv
