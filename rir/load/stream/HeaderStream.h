// HeaderStream: the stream over a movie file together with what its header says. ReadHeader
// checks the signature, switches to the inflating file for compressed bodies, reads the frame
// values, requires the exporter information of extended files and peeks at FileAttributes.
#pragma once

#include <cstdint>

#include "rir/load/data/MovieHeaderInfo.h"
#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {

class File;
class Heap;

namespace RIr {

class LogState;
class ParseControl;
class ZlibSupport;

// Used by one thread at a time, like its stream.
class HeaderStream : public SwfStream {
public:
    static constexpr int32_t kFileAttributesTag = 69;
    // FileAttributes flag: the movie's scripts are ActionScript 3.
    static constexpr uint16_t kFileAttributeAS3 = 0x8;

    // Built without a file; heap holds the file-name string (null: the global heap).
    explicit HeaderStream(Heap* heap = nullptr) : SwfStream(nullptr, heap, nullptr, nullptr) {}

    // Reads the header of file from its position. On success the stream reads the file (or the
    // inflating file over it) and stands at the first tag for the tag loop; false, with the
    // reason logged through logState (when given), when the header is not usable. verbose
    // allows the parse-control's verbose lines.
    bool ReadHeader(File* file, LogState* logState, ZlibSupport* zlibSupport, ParseControl* parseControl,
                    bool verbose);

    int32_t startPosition = 0; // file position of the header's first byte
    int32_t endPosition = 0;   // where the tag stream ends, in stream positions
    MovieHeaderInfo header;
    uint16_t fileAttributes = 0; // 0 when there are none or the version is below 9

private:
    void PeekFileAttributes(const TagInfo& info);
};

} // namespace RIr
} // namespace Rediduduv
