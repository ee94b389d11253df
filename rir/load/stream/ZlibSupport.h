// ZlibSupport: the state (type 29) that inflates compressed movie data: whole compressed bodies
// through an inflating file, and zlib blocks inside a movie stream into a fixed buffer.
#pragma once

#include <cstdint>

#include "text/state/State.h"

namespace Rediduduv {

class File;

namespace RIr {

class SwfStream;

// Any thread: the state keeps no data; each call works on its caller's file or stream.
class ZlibSupport : public State {
public:
    static constexpr int32_t kStateType = kStateZlibSupport;

    ZlibSupport() : State(kStateZlibSupport) {}
    ~ZlibSupport() override = default;

    // A new inflating file (with a reference for the caller) reading the zlib stream that starts
    // at file's position, made in the heap that holds this state; null for a null file or when
    // no memory is left. Check IsOpen: a closed source gives a closed file.
    virtual File* CreateZlibFile(File* file);

    // Inflates the zlib data that follows in stream into out[0..size) and leaves the stream on
    // the first byte after the compressed data. True when the zlib stream ended within size;
    // otherwise the output is partly filled and the zlib code is logged through the stream's log.
    virtual bool RIr_InflateWrapper(SwfStream* stream, void* out, uint32_t size);
};

} // namespace RIr
} // namespace Rediduduv
