/*
 * Codes float samples into ZHA frames of fixed size by working a decoder's steps backwards. Encode
 * pads the signal to whole frames of 1024 samples, solves the window-and-overlap equations, runs
 * NaiveDct4 over the result and spends each frame's bit budget on the loudest bands. Frame packs
 * the chosen scale factors and values through ZhaBitWriter, whose Finish adds the CRC. The budget
 * in Encode, the field widths in Frame and the two bytes Put keeps back must agree, or Put throws
 * in the middle of a frame.
 */
#include "support/ZhaEncoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "movie/engine/codecs/VadZha.h"

namespace Rediduduv::VadTest {

namespace {

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x >> 16);
    Put16(v, x);
}
void PutText(std::vector<uint8_t>& v, const char* four) {
    v.insert(v.end(), four, four + 4);
}

// The CRC worked bit by bit from its definition.
uint16_t Crc(const std::vector<uint8_t>& bytes, size_t n) {
    // Starting from 0 and taking the top bit first means that a run carried on over its own
    // result, high byte first, ends at 0; Finish and Header rely on this.
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(bytes[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return uint16_t(crc);
}

} // namespace

void ZhaBitWriter::Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
        // The last two bytes are kept for the CRC: a 100-byte frame takes 784 bits and throws on
        // the next one.
        if (cursor_ / 8 >= bytes_.size() - 2)
            throw std::length_error("frame overflow");
        if ((value >> i) & 1)
            bytes_[cursor_ / 8] |= uint8_t(0x80 >> (cursor_ % 8));
        ++cursor_;
    }
}

std::vector<uint8_t> ZhaBitWriter::Finish() {
    const size_t n = bytes_.size() - 2;
    const uint16_t crc = Crc(bytes_, n);
    bytes_[n] = uint8_t(crc >> 8);
    bytes_[n + 1] = uint8_t(crc);
    return bytes_;
}

// The factor 1/8 is sqrt(2/128), which makes the transform its own inverse. in and out must not
// overlap, since out[k] is written while later sums still read in.
void NaiveDct4(const double* in, double* out) {
    struct Table {
        double v[128][128];
        Table() {
            for (int k = 0; k < 128; ++k)
                for (int n = 0; n < 128; ++n)
                    v[k][n] = std::cos(M_PI / 128 * (n + 0.5) * (k + 0.5)) / 8;
        }
    };
    static const Table table;
    for (int k = 0; k < 128; ++k) {
        double sum = 0;
        for (int n = 0; n < 128; ++n)
            sum += in[n] * table.v[k][n];
        out[k] = sum;
    }
}

double ZhaEncoder::Step(uint32_t s) {
    return std::pow(2.0, 3.5 + 53.0 * (int(s) - 63) / 128.0) * 2.0 / 4095.0;
}

// The default is capped at 0xFFFF because Header stores the block size in 16 bits.
ZhaEncoder::ZhaEncoder(uint32_t samplingRate, uint32_t channels, uint32_t blockSize)
    : rate_(samplingRate), channels_(channels),
      blockSize_(blockSize ? blockSize : std::min<uint32_t>(0xFFFF, vadZha_PluginFrameBytes(channels))) {}

std::vector<uint8_t> ZhaEncoder::Header(int32_t blockCount, uint16_t muteHeader, uint16_t muteFooter,
                                        const ZhaLoop* loop) const {
    std::vector<uint8_t> h;
    h.insert(h.end(), {'Z', 'H', 'A', 0});
    Put16(h, 0x0200);
    Put16(h, 96);
    h.insert(h.end(), {'f', 'm', 't', 0});
    h.push_back(uint8_t(channels_));
    h.insert(h.end(), {uint8_t(rate_ >> 16), uint8_t(rate_ >> 8), uint8_t(rate_)});
    Put32(h, uint32_t(blockCount));
    Put16(h, muteHeader);
    Put16(h, muteFooter);
    PutText(h, "comp");
    Put16(h, blockSize_);
    h.insert(h.end(), {1, 15, 1, 0, 128, 128, 0, 0, 0, 0});
    if (loop) {
        PutText(h, "loop");
        Put32(h, uint32_t(loop->startBlock));
        Put32(h, uint32_t(loop->endBlock));
        Put16(h, loop->startDelay);
        Put16(h, loop->endPadding);
    }
    // The chunks fill 40 bytes, or 56 with a loop, so this only adds zeros.
    h.resize(96, 0);
    const uint16_t crc = Crc(h, 94);
    h[94] = uint8_t(crc >> 8);
    h[95] = uint8_t(crc);
    return h;
}

std::vector<uint8_t> ZhaEncoder::Frame(const std::vector<std::vector<uint8_t>>& scales,
                                       const std::vector<std::vector<int32_t>>& values) const {
    ZhaBitWriter w(blockSize_);
    w.Put(0xFFFF, 16);
    w.Put(0, 9); // noise level
    w.Put(0, 7); // evaluation boundary
    for (uint32_t c = 0; c < channels_; ++c) {
        w.Put(6, 3);
        for (int i = 0; i < 128; ++i)
            w.Put(scales[c][i], 6);
    }
    for (int b = 0; b < 8; ++b) {
        for (uint32_t c = 0; c < channels_; ++c) {
            for (int i = 0; i < 128; ++i) {
                if (scales[c][i] == 0)
                    continue;
                const int32_t q = values[c][b * 128 + i];
                const uint32_t magnitude = uint32_t(std::abs(q));
                // The first 11 bits are the magnitude, and a zero there ends the code without a
                // sign bit. -5 is written as 5 << 1 | 1 = 11 in 12 bits; 2047 is the largest
                // magnitude that fits.
                if (magnitude == 0)
                    w.Put(0, 11);
                else
                    w.Put(magnitude << 1 | (q < 0 ? 1 : 0), 12);
            }
        }
    }
    return w.Finish();
}

ZhaStreamBytes ZhaEncoder::Encode(const std::vector<std::vector<float>>& channels,
                                  const ZhaLoop* loop) const {
    const size_t length = channels.empty() ? 0 : channels[0].size();
    ZhaStreamBytes out;
    out.muteHeader = 128;
    const size_t padded = 128 + length;
    // 1000 samples make 1128 with the mute header, hence 2 frames and a footer of 920. An empty
    // signal still gives one frame, with a footer of 896.
    const size_t frames = std::max<size_t>(1, (padded + 1023) / 1024);
    out.muteFooter = uint32_t(frames * 1024 - padded);
    out.header = Header(int32_t(frames), uint16_t(out.muteHeader), uint16_t(out.muteFooter), loop);
    const size_t blocks = frames * 8;
    const double* window = nullptr;
    std::vector<double> win(128);
    for (int i = 0; i < 128; ++i)
        win[i] = vadZha_Window()[i];
    window = win.data();
    // Y[b]: the transform values of block b, solved pair by pair from the block's output.
    std::vector<std::vector<double>> spectra(channels_, std::vector<double>(blocks * 128, 0.0));
    for (uint32_t c = 0; c < channels_; ++c) {
        // The muted samples before and after the signal are never output: they mirror the signal,
        // which keeps its edges free of jumps and the spectra of the first and last frames narrow.
        auto sample = [&](size_t t) {
            if (length == 0)
                return 0.0;
            // t = 127 reads sample 0 and t = 0 reads sample 127. Where a signal is too short to
            // fill its mirror image, the rest is 0.
            int64_t i = int64_t(t) - 128;
            if (i < 0)
                i = -1 - i;
            if (i >= int64_t(length))
                i = 2 * int64_t(length) - 1 - i;
            return i >= 0 && i < int64_t(length) ? double(channels[c][size_t(i)]) : 0.0;
        };
        std::vector<double> y(blocks * 128, 0.0);
        // One block past the end too: the last block's first half follows the mirrored signal
        // instead of stopping dead, which would spread its spectrum over every band.
        for (size_t b = 0; b <= blocks; ++b) {
            for (int i = 0; i < 64; ++i) {
                const double o1 = sample(b * 128 + i), o2 = sample(b * 128 + 127 - i);
                // The two equations invert the overlap only because a * a + s * s is 1. At b = 0
                // one half of the solution belongs to a block that does not exist and is dropped,
                // so the first 128 samples cannot be fully reproduced; the mute header covers
                // exactly these.
                const double a = window[i], s = window[127 - i];
                if (b < blocks)
                    y[b * 128 + 64 + i] = a * o1 - s * o2;
                if (b > 0)
                    y[(b - 1) * 128 + 63 - i] = -s * o1 - a * o2;
            }
        }
        for (size_t b = 0; b < blocks; ++b)
            NaiveDct4(&y[b * 128], &spectra[c][b * 128]);
    }
    const uint32_t budget = blockSize_ * 8 - 16;
    for (size_t f = 0; f < frames; ++f) {
        std::vector<std::vector<uint8_t>> scales(channels_, std::vector<uint8_t>(128, 0));
        std::vector<std::vector<int32_t>> values(channels_, std::vector<int32_t>(1024, 0));
        std::vector<std::pair<double, std::pair<uint32_t, int>>> peaks;
        for (uint32_t c = 0; c < channels_; ++c) {
            for (int i = 0; i < 128; ++i) {
                double peak = 0;
                for (int b = 0; b < 8; ++b)
                    peak = std::max(peak, std::fabs(spectra[c][(f * 8 + b) * 128 + i]));
                if (peak > 0)
                    peaks.push_back({peak, {c, i}});
            }
        }
        // The loudest bands first, while the frame has room for their 8 codes.
        std::sort(peaks.begin(), peaks.end(), [](auto& a, auto& b) { return a.first > b.first; });
        // The fixed part of a frame: 32 leading bits, then a 3-bit width and 128 six-bit scale
        // factors per channel, 803 bits for mono. Codes are counted at 12 bits although a zero
        // takes 11, so the estimate never falls short of what Frame writes.
        uint32_t bits = 32 + channels_ * (3 + 128 * 6);
        for (const auto& [peak, where] : peaks) {
            if (bits + 8 * 12 > budget)
                break;
            bits += 8 * 12;
            // The smallest factor whose 2047 steps reach the peak gives the finest quantiser for
            // the band. The search starts at 1 because Frame writes no codes for a band at 0; a
            // peak too loud even for 63 is clamped below.
            uint32_t s = 1;
            while (s < 63 && Step(s) * 2047 < peak)
                ++s;
            scales[where.first][size_t(where.second)] = uint8_t(s);
            for (int b = 0; b < 8; ++b) {
                const double v = spectra[where.first][(f * 8 + b) * 128 + size_t(where.second)];
                values[where.first][size_t(b * 128 + where.second)] =
                    std::clamp<int32_t>(int32_t(std::lround(v / Step(s))), -2047, 2047);
            }
        }
        out.frames.push_back(Frame(scales, values));
    }
    return out;
}

} // namespace Rediduduv::VadTest
