// The main movie's file read through once: its header, and every byte the header states.
#include "app/game/MainMovieCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/file/SystemFile.h"

namespace Rediduduv::Platform {

namespace {

constexpr int32_t kMainMovieChunk = 64 * 1024;
// After the signature and the length, a header holds at least a frame rectangle (one byte when
// its fields are empty), the frame rate and the frame count.
constexpr uint32_t kMainMovieSmallestHeader = 8 + 1 + 2 + 2;

std::string MainMovieOpenProblem(int32_t error) {
    switch (error) {
    case File::Error_FileNotFound:
        return "there is no such file";
    case File::Error_AccessDenied:
        return "it cannot be opened, access is denied";
    default:
        return "it cannot be opened";
    }
}

std::string MainMovieShortBy(const char* what, uint64_t held, uint32_t stated) {
    return std::string("it is truncated, ") + what + " " + std::to_string(held) + " of the " +
           std::to_string(stated) + " bytes its header states";
}

// Inflates what follows the 8 header bytes, up to the length the header states (no further: a
// small file may inflate without end).
std::string MainMovieInflateProblem(File& file, uint32_t stated) {
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return "its compressed data cannot be inflated";
    std::vector<uint8_t> in(kMainMovieChunk);
    std::vector<uint8_t> out(kMainMovieChunk);
    const uint64_t wanted = uint64_t(stated) - 8;
    uint64_t inflated = 0;
    int result = Z_OK;
    while (inflated < wanted) {
        if (z.avail_in == 0) {
            const int32_t read = file.ReadBytes(in.data(), kMainMovieChunk);
            if (read <= 0)
                break;
            z.next_in = in.data();
            z.avail_in = uInt(read);
        }
        z.next_out = out.data();
        z.avail_out = uInt(std::min<uint64_t>(kMainMovieChunk, wanted - inflated));
        const uInt room = z.avail_out;
        result = inflate(&z, Z_NO_FLUSH);
        inflated += room - z.avail_out;
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK && !(result == Z_BUF_ERROR && z.avail_in == 0))
            break;
    }
    const std::string detail = z.msg ? z.msg : "";
    inflateEnd(&z);
    if (inflated >= wanted)
        return std::string();
    const uint64_t held = inflated + 8;
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
        return "its compressed data is damaged after " + std::to_string(held) + " of the " +
               std::to_string(stated) + " bytes its header states" +
               (detail.empty() ? std::string() : " (" + detail + ")");
    }
    if (result == Z_MEM_ERROR)
        return "its compressed data cannot be inflated, there is not memory enough";
    return MainMovieShortBy("its compressed data ends after", held, stated);
}

} // namespace

std::string CheckMainMovieFile(const std::string& path) {
    SystemFile file(String(path.c_str()));
    if (!file.IsOpen())
        return MainMovieOpenProblem(file.LastError());
    const int64_t size = file.Length64();
    if (size == 0)
        return "the file is empty";
    uint8_t head[8] = {};
    const int32_t read = std::max(file.ReadBytes(head, sizeof(head)), 0);
    const std::string letters(reinterpret_cast<const char*>(head), size_t(std::min(read, 3)));
    if (letters == "ZWS")
        return "it is compressed with LZMA, which this host does not read";
    if (read >= 3 && letters != "FWS" && letters != "CWS" && letters != "RIX" && letters != "CIX")
        return "it is not a movie (it starts with neither FWS, CWS, RIX nor CIX)";
    if (read < int32_t(sizeof(head)))
        return "the file holds " + std::to_string(read) + " bytes, too few for a movie header";
    const bool compressed = letters[0] == 'C';
    const uint32_t stated =
        uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
    if (stated < kMainMovieSmallestHeader) {
        return "its header is damaged, it states a length of " + std::to_string(stated) +
               " bytes, fewer than the header itself takes";
    }
    if (compressed)
        return MainMovieInflateProblem(file, stated);
    if (size >= 0 && uint64_t(size) < stated)
        return MainMovieShortBy("the file holds", uint64_t(size), stated);
    return std::string();
}

} // namespace Rediduduv::Platform
