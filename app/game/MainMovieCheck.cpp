// The main movie's file read through once: its header, and every byte the header states.
#include "app/game/MainMovieCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

// Walks the tags of the bytes the header states, fed in order from byte 8 on, far enough to know
// whether they hold a first frame: a ShowFrame (or the End tag) before any tag that reaches past
// the stated length, and before that length ends. The loader reads nothing past it, and a movie
// stopped inside its first frame would open an empty window. Tag bodies are skipped by their
// lengths, never kept.
class MainMovieFrameWalk {
public:
    explicit MainMovieFrameWalk(uint32_t stated) : stated_(stated) {}

    void Feed(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n && !decided_;) {
            if (at_ < skipTo_) {
                const size_t k = size_t(std::min<uint64_t>(n - i, skipTo_ - at_));
                at_ += k;
                i += k;
                continue;
            }
            head_[headSize_++] = bytes[i++];
            ++at_;
            if (inHeader_)
                ReadHeaderByte();
            else
                ReadTagHeaderByte();
        }
    }
    bool Done() const { return decided_ || crossingTag_ != 0; }
    // Empty when the stated length holds the first frame whole (its ShowFrame, or the End tag);
    // else why not.
    std::string Problem() const {
        if (decided_)
            return std::string();
        const std::string why = crossingTag_ == 0 ? "its tags end there without a ShowFrame or End tag"
                                                  : "the tag at byte " + std::to_string(crossingTag_) +
                                                        " ends at byte " + std::to_string(crossingEnd_);
        return "its header states a length of " + std::to_string(stated_) +
               " bytes, which ends inside its first frame (" + why + ")";
    }
    // Fed up to the stated length: a tag header cut there reaches past it too.
    void FinishAtStatedLength() {
        if (!decided_ && !inHeader_ && headSize_ > 0 && crossingTag_ == 0) {
            crossingTag_ = at_ - headSize_;
            crossingEnd_ = crossingTag_ + 2;
        }
    }

private:
    void ReadHeaderByte() {
        // The frame rectangle's field width, then the rectangle, rate and count.
        const uint32_t bits = head_[0] >> 3;
        const size_t size = (5 + 4 * bits + 7) / 8 + 4;
        if (headSize_ == size || headSize_ == sizeof head_) {
            inHeader_ = false;
            headSize_ = 0;
        }
    }
    void ReadTagHeaderByte() {
        if (headSize_ < 2)
            return;
        const uint16_t word = uint16_t(head_[0] | head_[1] << 8);
        uint64_t length = word & 0x3F;
        if (length == 0x3F) {
            if (headSize_ < 6)
                return;
            length = uint32_t(head_[2]) | uint32_t(head_[3]) << 8 | uint32_t(head_[4]) << 16 |
                     uint32_t(head_[5]) << 24;
        }
        const uint64_t start = at_ - headSize_;
        const uint64_t end = at_ + length;
        headSize_ = 0;
        if (end > stated_) {
            crossingTag_ = start;
            crossingEnd_ = end;
            skipTo_ = UINT64_MAX;
            return;
        }
        const uint16_t code = word >> 6;
        if (code == 1 || code == 0) // ShowFrame, End
            decided_ = true;
        skipTo_ = end;
    }

    uint32_t stated_;
    uint64_t at_ = 8;
    uint64_t skipTo_ = 0;
    uint8_t head_[32] = {};
    size_t headSize_ = 0;
    bool inHeader_ = true;
    bool decided_ = false;
    uint64_t crossingTag_ = 0;
    uint64_t crossingEnd_ = 0;
};

std::string MainMovieShortBy(const char* what, uint64_t held, uint32_t stated) {
    return std::string("it is truncated, ") + what + " " + std::to_string(held) + " of the " +
           std::to_string(stated) + " bytes its header states";
}

// Inflates what follows the 8 header bytes, up to the length the header states (no further: a
// small file may inflate without end).
std::string MainMovieInflateProblem(File& file, uint32_t stated, MainMovieFrameWalk& walk) {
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
        walk.Feed(out.data(), room - z.avail_out);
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
    MainMovieFrameWalk walk(stated);
    if (compressed) {
        const std::string problem = MainMovieInflateProblem(file, stated, walk);
        if (!problem.empty())
            return problem;
    } else {
        if (size >= 0 && uint64_t(size) < stated)
            return MainMovieShortBy("the file holds", uint64_t(size), stated);
        std::vector<uint8_t> chunk(kMainMovieChunk);
        for (uint64_t left = stated - 8; left > 0 && !walk.Done();) {
            const int32_t read =
                file.ReadBytes(chunk.data(), int32_t(std::min<uint64_t>(left, kMainMovieChunk)));
            if (read <= 0)
                return MainMovieShortBy("the file holds", stated - left, stated);
            walk.Feed(chunk.data(), size_t(read));
            left -= uint64_t(read);
        }
    }
    walk.FinishAtStatedLength();
    return walk.Problem();
}

} // namespace Rediduduv::Platform
