// ZUZ movie files: a plain sequence of chunks with 32-byte big-endian headers, possibly separated
// by zero bytes. The demultiplexer moves whole chunks by reference from one input stream joint to
// output joints chosen by signature and channel, and gives the input's space back strictly in
// the order it handed it out, once the consumers have released it.
#pragma once

#include <cstdint>

#include "movie/engine/base/VadSj.h"

namespace Rediduduv {

struct VadMemAllocator;

// Signatures as 32-bit numbers spelling their letters.
constexpr uint32_t kZuzVaid = 0x56414944;     // "VAID": identification and stream list, first
constexpr uint32_t kZuzVideo = 0x405A4656;    // "@ZFV"
constexpr uint32_t kZuzAudio = 0x405A4641;    // "@ZFA", channels 0-31
constexpr uint32_t kZuzAlpha = 0x40414C50;    // "@ALP"
constexpr uint32_t kZuzCue = 0x40435545;      // "@CUE"
constexpr uint32_t kZuzSubtitle = 0x40534254; // "@SBT"

enum : uint8_t {
    kZuzStreamData = 0,
    kZuzHeader = 1,     // an @UTF table
    kZuzSectionEnd = 2, // of the header or the metadata section
    kZuzMetadata = 3,   // an @UTF table: seek index, cue points, audio codec header
};

constexpr uint32_t kZuzChunkHeaderSize = 32;

struct ZuzChunkHeader {
    uint32_t signature;
    uint32_t chunkSize; // bytes after the first 8
    uint8_t byte8;
    uint8_t payloadOffset; // the payload starts at byte 8 + this
    uint16_t paddingSize;  // bytes at the end that are not payload
    uint8_t channel;
    uint8_t byte13;
    uint8_t byte14;
    uint8_t dataType;   // bits 0-1 of byte 15
    uint8_t upperBits;  // bits 4-7 of byte 15
    uint32_t chunkTime; // in time units
    uint32_t timeUnit;  // ticks per second
    uint32_t field24;
    uint32_t field28;
};

// At least 16 bytes: the signature and chunk size, result 1; else both 0 and result 0.
int32_t ZuzChunk_PeekSizes(const uint8_t* bytes, uint32_t length, uint32_t* signature, uint32_t* chunkSize);
// The payload offset, or 0 for a header that cannot be parsed from these bytes: fewer than 16,
// a payload offset of 0 or beyond them, or offset and padding larger than the chunk. Bytes 16-31
// are read only when all 32 are there (else 0).
int32_t ZuzChunk_ParseHeader(const uint8_t* bytes, uint32_t length, ZuzChunkHeader* out);
// Null (length 0) unless the header parses and the whole payload lies inside the bytes given.
const uint8_t* ZuzChunk_GetPayload(const uint8_t* bytes, uint32_t length, uint32_t* payloadLength);

struct VadZufDmxOutput {
    VadSj* joint;
    uint32_t signature; // 0: any
    int32_t channel;    // -1: any
};

enum : uint8_t {
    kVadZufDmxStopped = 0,
    kVadZufDmxRunning = 1,
    kVadZufDmxInputEnded = 2,
    kVadZufDmxFinished = 3,
    kVadZufDmxError = 4, // a chunk the input can never hold, or a malformed header
};

struct VadZufDmx {
    VadMemAllocator* allocator; // null when built in a work area
    uint8_t valid;
    uint8_t state;
    uint8_t inputEnded;
    uint8_t discardUnmatched;
    uint32_t outputCount;
    VadSj* input;
    VadZufDmxOutput* outputs; // outputCount + 1: the last is the catch-all
    VadSj* outstanding;       // line 1: every piece handed out, oldest first
    VadSj* catchAll;
    VadSjChunk oldest; // the oldest piece still out, after an update
};
static_assert(sizeof(VadZufDmx) == 64, "the demultiplexer takes 64 bytes");

int32_t VadZufDmx_InitializeLibrary();
void VadZufDmx_FinalizeLibrary();
const char* VadZufDmx_GetBanner();
int32_t VadZufDmx_CalcWorkSize(int32_t outputCount);
VadZufDmx* VadZufDmx_Create(VadMemAllocator* allocator, int32_t outputCount);
VadZufDmx* VadZufDmx_CreateInWork(int32_t outputCount, void* work, int32_t size);
void VadZufDmx_Destroy(VadZufDmx* dmx);
void VadZufDmx_SetInput(VadZufDmx* dmx, VadSj* input);
// Index outputCount replaces the catch-all.
void VadZufDmx_SetOutput(VadZufDmx* dmx, int32_t index, VadSj* joint, uint32_t signature, int32_t channel);
void VadZufDmx_SetDiscardUnmatched(VadZufDmx* dmx, int32_t flag);
void VadZufDmx_Start(VadZufDmx* dmx);
void VadZufDmx_SetTermination(VadZufDmx* dmx);
int32_t VadZufDmx_GetStatus(const VadZufDmx* dmx);
void VadZufDmx_Reset(VadZufDmx* dmx);
// One run (in states 1 and 2), then the oldest outstanding piece into `oldest`.
void VadZufDmx_Update(VadZufDmx* dmx);
void VadZufDmx_Execute(VadZufDmx* dmx);
// Every piece still out goes back to the head of the input, to be routed again in order.
void VadZufDmx_ReturnOutstanding(VadZufDmx* dmx);

} // namespace Rediduduv
