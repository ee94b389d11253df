// A bounded read cursor over an ABC byte block: every read stays inside [data, data + end).
// A read that would pass the end yields 0, leaves the cursor at the end and marks it failed, so a
// caller may run a whole record and test HasFailed() once.
#pragma once

#include <cstdint>
#include <cstring>

// u30 reads are counted in builds with assertions, where the counting tests look for reads of
// the file while a program runs; counted in every build, each read would carry a store.
#ifndef RD_ABC_READ_COUNTS
#ifdef NDEBUG
#define RD_ABC_READ_COUNTS 0
#else
#define RD_ABC_READ_COUNTS 1
#endif
#endif

namespace Rediduduv {

class AbcCursor {
public:
    // u30 reads so far on this thread (0 where RD_ABC_READ_COUNTS is off).
    static uint64_t GetU30ReadCount() { return u30Reads_; }

    AbcCursor() = default;
    AbcCursor(const uint8_t* data, uint32_t end, uint32_t position = 0)
        : data_(data), end_(end), pos_(position <= end ? position : end), failed_(position > end) {}

    const uint8_t* GetData() const { return data_; }
    uint32_t GetEnd() const { return end_; }
    uint32_t GetPosition() const { return pos_; }
    uint32_t GetRemaining() const { return end_ - pos_; }
    bool HasFailed() const { return failed_; }

    uint8_t ReadU8() {
        if (pos_ >= end_)
            return Overrun();
        return data_[pos_++];
    }

    uint16_t ReadU16() {
        if (end_ - pos_ < 2)
            return Overrun();
        uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }

    // The variable-length form shared by u30, u32 and s32: 7 bits a byte, lowest group first,
    // at most five bytes; bits that would land above bit 31 are dropped, no sign extension.
    uint32_t ReadU30() {
#if RD_ABC_READ_COUNTS
        ++u30Reads_;
#endif
        if (end_ - pos_ >= 5) {
            const uint8_t* p = data_ + pos_;
            uint32_t v = p[0];
            if (v < 0x80) {
                pos_ += 1;
                return v;
            }
            v = (v & 0x7F) | (uint32_t(p[1] & 0x7F) << 7);
            if (p[1] < 0x80) {
                pos_ += 2;
                return v;
            }
            v |= uint32_t(p[2] & 0x7F) << 14;
            if (p[2] < 0x80) {
                pos_ += 3;
                return v;
            }
            v |= uint32_t(p[3] & 0x7F) << 21;
            if (p[3] < 0x80) {
                pos_ += 4;
                return v;
            }
            pos_ += 5;
            return v | (uint32_t(p[4]) << 28);
        }
        uint32_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (pos_ >= end_)
                return Overrun();
            uint8_t b = data_[pos_++];
            v |= uint32_t(b & 0x7F) << shift;
            if (b < 0x80)
                break;
        }
        return v;
    }

    // Three bytes, low first, sign-extended from bit 23 (branch offsets in method code).
    int32_t ReadS24() {
        if (end_ - pos_ < 3)
            return Overrun();
        uint32_t v = data_[pos_] | (data_[pos_ + 1] << 8) | (data_[pos_ + 2] << 16);
        pos_ += 3;
        return int32_t(v << 8) >> 8;
    }

    double ReadD64() {
        if (end_ - pos_ < 8)
            return Overrun();
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | data_[pos_ + i];
        pos_ += 8;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Moves on by count bytes; false (and failed) when fewer remain.
    bool Skip(uint64_t count) {
        if (count > end_ - pos_) {
            Overrun();
            return false;
        }
        pos_ += uint32_t(count);
        return true;
    }

    // Skips count variable-length integers.
    bool SkipU30s(uint32_t count) {
        for (uint32_t i = 0; i < count && !failed_; ++i)
            ReadU30();
        return !failed_;
    }

private:
    uint8_t Overrun() {
        pos_ = end_;
        failed_ = true;
        return 0;
    }

    static inline thread_local uint64_t u30Reads_ = 0;

    const uint8_t* data_ = nullptr;
    uint32_t end_ = 0;
    uint32_t pos_ = 0;
    bool failed_ = false;
};

} // namespace Rediduduv
