// The first DoABC block of a movie file and its main timeline's class, for tests that feed
// compiled movies' byte code to the machine directly or build movies around it.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

namespace Rediduduv {
namespace Test {

// The uncompressed tags of a movie file (after the header), empty when it cannot be read.
inline std::vector<uint8_t> CorpusMovieBody(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8)
        return {};
    std::vector<uint8_t> body;
    if (file[0] == 'C') {
        uLongf size = file[4] | file[5] << 8 | file[6] << 16 | uLongf(file[7]) << 24;
        body.resize(size);
        // The header's length counts the 8 header bytes; uncompress reports what it wrote.
        if (uncompress(body.data(), &size, file.data() + 8, uLong(file.size() - 8)) != Z_OK)
            return {};
        body.resize(size);
    } else {
        body.assign(file.begin() + 8, file.end());
    }
    if (body.empty())
        return {};
    return body;
}

// Calls visit(code, tag body) for each tag of a movie file until it answers false.
template <class Visit> void CorpusVisitTags(const std::vector<uint8_t>& body, Visit visit) {
    if (body.empty())
        return;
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
        if (!visit(code, std::vector<uint8_t>(body.begin() + long(p), body.begin() + long(p + length))))
            return;
        p += length;
    }
}

// The body of the first DoABC tag of a movie file (after its flags and name).
inline std::vector<uint8_t> CorpusAbcBlock(const std::string& path) {
    std::vector<uint8_t> found;
    CorpusVisitTags(CorpusMovieBody(path), [&](uint32_t code, const std::vector<uint8_t>& tag) {
        if (code != 82)
            return true;
        size_t q = 4;
        while (q < tag.size() && tag[q] != 0)
            ++q;
        if (q < tag.size())
            found.assign(tag.begin() + long(q + 1), tag.end());
        return false;
    });
    return found;
}

// The class a movie file's SymbolClass tag binds to its main timeline (character 0); empty when
// there is none. The compiler names its start-up class differently on every build.
inline std::string CorpusRootClassName(const std::string& path) {
    std::string name;
    CorpusVisitTags(CorpusMovieBody(path), [&](uint32_t code, const std::vector<uint8_t>& tag) {
        if (code != 76 || tag.size() < 2)
            return true;
        size_t q = 2;
        for (uint32_t i = 0, n = tag[0] | tag[1] << 8; i < n && q + 2 < tag.size(); ++i) {
            const uint32_t id = tag[q] | tag[q + 1] << 8;
            q += 2;
            size_t end = q;
            while (end < tag.size() && tag[end] != 0)
                ++end;
            if (id == 0) {
                name.assign(tag.begin() + long(q), tag.begin() + long(end));
                return false;
            }
            q = end + 1;
        }
        return true;
    });
    return name;
}

} // namespace Test
} // namespace Rediduduv
