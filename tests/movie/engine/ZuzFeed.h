// Helpers for demultiplexer tests: a producer that writes a file's bytes into an input ring as a
// file reader would, and a consumer that takes an output's pieces, puts whole chunks back
// together and releases the space (in the order received).
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "movie/engine/base/VadSj.h"
#include "movie/engine/container/VadZuf.h"

namespace Rediduduv::VadTest {

struct RingFeeder {
    VadSj* ring;
    const std::vector<uint8_t>* file;
    size_t written = 0;

    RingFeeder(VadSj* joint, const std::vector<uint8_t>* bytes) : ring(joint), file(bytes) {}

    bool Done() const { return written == file->size(); }
    // Writes at most n more bytes into the free space; the bytes written.
    size_t Write(size_t n) {
        size_t total = 0;
        while (total < n && !Done()) {
            VadSjChunk c;
            VadSj_GetFreeChunk(ring, &c);
            if (c.size == 0)
                break;
            const uint32_t k = uint32_t(std::min<size_t>({c.size, n - total, file->size() - written}));
            std::memcpy(c.data, file->data() + written, k);
            VadSj_CommitFreeChunk(ring, &c, k);
            written += k;
            total += k;
        }
        return total;
    }
};

struct ChunkCollector {
    VadSj* joint;
    std::deque<VadSjChunk> held; // taken, not yet released, oldest first
    std::vector<uint8_t> partial;
    uint64_t partialNeeds = 0;
    std::vector<std::vector<uint8_t>> chunks; // reassembled
    int pieces = 0;
    int twoPieceChunks = 0;
    bool piecesInCurrent = false;

    explicit ChunkCollector(VadSj* output) : joint(output) {}

    // Takes every piece waiting on line 1.
    void Take() {
        for (;;) {
            VadSjChunk c;
            VadSj_GetChunk(joint, 1, 0xFFFFFFFFu, &c);
            if (c.size == 0)
                return;
            ++pieces;
            held.push_back(c);
            if (partial.empty()) {
                uint32_t signature = 0, size = 0;
                ZuzChunk_PeekSizes(c.data, c.size, &signature, &size);
                partialNeeds = uint64_t(size) + 8;
                piecesInCurrent = false;
            } else {
                piecesInCurrent = true;
            }
            partial.insert(partial.end(), c.data, c.data + c.size);
            if (partial.size() >= partialNeeds) {
                if (piecesInCurrent)
                    ++twoPieceChunks;
                chunks.push_back(std::move(partial));
                partial.clear();
            }
        }
    }
    // Releases the oldest n pieces held.
    void Release(size_t n) {
        while (n-- > 0 && !held.empty()) {
            VadSj_PutChunk(joint, 0, &held.front());
            held.pop_front();
        }
    }
    void ReleaseAll() { Release(held.size()); }
};

// An MPEG-like video stream: a sequence header before every fourth picture, each picture one
// slice of non-zero bytes (no start code inside), `size(i)` bytes long.
template <typename Size> std::vector<uint8_t> SyntheticMpeg(int pictures, Size size) {
    std::vector<uint8_t> s;
    for (int i = 0; i < pictures; ++i) {
        if (i % 4 == 0)
            s.insert(s.end(), {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13});
        s.insert(s.end(), {0, 0, 1, 0x00, uint8_t(i), 0x55, 0, 0, 1, 0x01});
        const size_t n = size(i);
        for (size_t k = 0; k < n; ++k)
            s.push_back(uint8_t(i * 31 + k * 7) | 1);
    }
    s.insert(s.end(), {0, 0, 1, 0xB7});
    return s;
}

} // namespace Rediduduv::VadTest
