// Test WAV files and small file writers.
#include "support/writer/WavWriter.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// Stores the low byte first and ignores the upper half of v, so a negative sample cast to unsigned
// keeps its two's complement form: -2 is written as FE FF.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

} // namespace

std::vector<uint8_t> makeWav(const std::vector<double>& samples, int channels, int rate, int bits,
                             bool isFloat) {
    std::vector<uint8_t> data;
    for (double s : samples) {
        // Tested before the bit depth, so float samples always take four bytes. Callers must pass
        // bits as 32 then, or the header would not match the data.
        if (isFloat) {
            float f = float(s);
            uint32_t u;
            // Copies the bit pattern rather than the value: 1.0f becomes 0x3F800000.
            std::memcpy(&u, &f, 4);
            put32(data, u);
        } else if (bits == 8) {
            // WAV keeps 8-bit samples unsigned around 128, so -1, 0 and 1 become 1, 128 and 255.
            data.push_back(uint8_t(std::lround(s * 127.0) + 128));
        } else if (bits == 16) {
            put16(data, uint32_t(int32_t(std::lround(s * 32767.0))));
        } else if (bits == 24) {
            const uint32_t v = uint32_t(int32_t(std::lround(s * 8388607.0)));
            data.push_back(uint8_t(v));
            data.push_back(uint8_t(v >> 8));
            data.push_back(uint8_t(v >> 16));
        } else {
            put32(data, uint32_t(int32_t(std::llround(s * 2147483647.0))));
        }
    }
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    // Counts what follows this field: 4 bytes of WAVE, 24 of the format chunk and 8 of the data
    // chunk's header, plus the samples.
    put32(b, uint32_t(36 + data.size()));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    // Format 3 is IEEE float and 1 is integer PCM.
    put16(b, isFloat ? 3 : 1);
    put16(b, uint32_t(channels));
    put32(b, uint32_t(rate));
    put32(b, uint32_t(rate * channels * bits / 8));
    put16(b, uint32_t(channels * bits / 8));
    put16(b, uint32_t(bits));
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    // After a failed open the stream is already in a failed state, so this writes nothing and the
    // function returns false.
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool writeFile(const std::string& path, const std::string& text) {
    return writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}
