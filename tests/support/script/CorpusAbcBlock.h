// The first DoABC block of a movie file and its main timeline's class, for tests that feed
// compiled movies' byte code to the machine directly or build movies around it; a movie file
// rewritten in the extended format.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/writer/MovieWriter.h"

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

// The movie file at path rewritten in the extended format: signature "RIX" (uncompressed), the
// same version, an ExporterInfo tag before its first tag. Empty when it cannot be read.
inline std::vector<uint8_t> CorpusMovieExtended(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    const std::vector<uint8_t> body = CorpusMovieBody(path);
    if (!in || body.empty())
        return {};
    const size_t fields = ((5 + 4 * (body[0] >> 3)) + 7) / 8 + 4;
    if (fields > body.size())
        return {};
    MovieWriter exporter;
    exporter.ExporterInfo(ExporterInfoRecord{});
    std::vector<uint8_t> out = {'R', 'I', 'X', uint8_t(head[3]), 0, 0, 0, 0};
    out.insert(out.end(), body.begin(), body.begin() + long(fields));
    out.insert(out.end(), exporter.GetBytes().begin(), exporter.GetBytes().end());
    out.insert(out.end(), body.begin() + long(fields), body.end());
    const uint32_t length = uint32_t(out.size());
    for (int i = 0; i < 4; ++i)
        out[size_t(4 + i)] = uint8_t(length >> (8 * i));
    return out;
}

} // namespace Test
} // namespace Rediduduv
