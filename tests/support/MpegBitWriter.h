// A test-only writer of MPEG-1 video syntax, for the pictures ffmpeg does not make (D pictures,
// private user-data tags, cut and damaged slices): bits most significant first, start codes on
// byte boundaries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Rediduduv::Test {

class MpegBitWriter {
public:
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            PutBit((value >> i) & 1u);
    }
    // '0'/'1' characters; spaces ignored.
    void Bits(const std::string& s) {
        for (char c : s)
            if (c == '0' || c == '1')
                PutBit(c == '1');
    }
    void Align() {
        while (used_)
            PutBit(0);
    }
    void StartCode(uint8_t code) {
        Align();
        for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(1), code})
            bytes_.push_back(b);
    }
    void Bytes(const std::string& s) {
        Align();
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    // A sequence header with default matrices.
    void Sequence(int width, int height) {
        StartCode(0xB3);
        Put(uint32_t(width), 12);
        Put(uint32_t(height), 12);
        Put(1, 4);       // square pixels
        Put(3, 4);       // 25 pictures a second
        Put(0x3FFFF, 18); // variable bit rate
        Put(1, 1);
        Put(0, 10);
        Put(0, 1);
        Put(0, 1); // default intra matrix
        Put(0, 1); // default non-intra matrix
    }
    void Picture(int type) {
        StartCode(0x00);
        Put(0, 10);
        Put(uint32_t(type), 3);
        Put(0xFFFF, 16);
        if (type == 2 || type == 3)
            Put(0b0001, 4); // full_pel 0, f_code 1
        if (type == 3)
            Put(0b0001, 4);
        Put(0, 1);
    }
    void Slice(uint8_t row, int quantiser) {
        StartCode(row);
        Put(uint32_t(quantiser), 5);
        Put(0, 1);
    }
    const std::vector<uint8_t>& Finish() {
        Align();
        return bytes_;
    }

private:
    void PutBit(bool bit) {
        if (used_ == 0)
            bytes_.push_back(0);
        if (bit)
            bytes_.back() |= uint8_t(0x80 >> used_);
        used_ = (used_ + 1) & 7;
    }

    std::vector<uint8_t> bytes_;
    int used_ = 0;
};

} // namespace Rediduduv::Test
