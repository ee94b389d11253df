// Test WAV files: samples in [-1, 1] written by the format's own definition (PCM 8/16/24/32-bit or
// float), so decoders are checked against values computed outside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> makeWav(const std::vector<double>& samples, int channels, int rate, int bits,
                             bool isFloat);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeFile(const std::string& path, const std::string& text);
