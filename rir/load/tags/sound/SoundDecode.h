// SoundDecode: the load-time conversions of sound tag bodies: the SWF ADPCM decoder (into signed
// 16-bit samples, channels interleaved) and the plain sample copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Rediduduv {
namespace RIr {

// Frames per ADPCM block (each block starts with a header per channel).
inline constexpr uint32_t kSoundAdpcmBlockFrames = 4096;

// The most sample frames (at most requested) whose ADPCM codes fit in bits: a tag can announce any
// count, the decoder fills only what its bits hold.
uint32_t SoundAdpcmFramesInBits(uint64_t bits, uint32_t codeBits, bool stereo, uint32_t requested);

// Decodes frames sample frames from data, starting bitOffset bits in, with codeBits (2 to 5) per
// code into out (frames x channels values). Bits past size read as zero.
void SoundAdpcmDecode(const uint8_t* data, size_t size, uint64_t bitOffset, uint32_t codeBits, bool stereo,
                      uint32_t frames, int16_t* out);

// Copies n bytes of plain samples: 16-bit as little-endian values (an odd last byte as is), 8-bit
// unsigned bytes of formats 0 and 3 as signed samples, anything else unchanged. in may equal out.
void SoundCopySamples(const uint8_t* in, uint32_t n, bool sixteenBit, uint32_t format, uint8_t* out);

} // namespace RIr
} // namespace Rediduduv
