// XML::ParserExpat: the player's XML parser. Parses a buffer or a file with expat (no namespace
// processing: names arrive as written) and reports it to an XML::ParseEvents sink. It keeps no
// state between calls, so one parser serves every movie on any thread.
#pragma once

#include <cstdint>

#include "rir/script/XMLSupport.h"

namespace Rediduduv {
namespace RIr {
namespace XML {

class ParserExpat : public Parser {
public:
    // expat takes a signed 32-bit count per call: longer inputs go in pieces of this size.
    static constexpr uint64_t kMaxPiece = 0x7FFFFFFF;

    ParserExpat() = default;
    ~ParserExpat() override = default;

    // false for a missing file (FatalError), an empty one (Warning), one above 4 GiB or one that
    // cannot be read whole (FatalError), else the result of ParseString on its bytes.
    bool ParseFile(const char* path, FileOpener* opener, ParseEvents* events) override;
    // true when expat accepts data[0..length) as one document; on failure the events so far
    // stand and FatalError carries expat's message.
    bool ParseString(const char* data, uint32_t length, ParseEvents* events) override;

    // ParseString over any length, handed to expat in pieces of at most pieceSize bytes.
    static bool ParseBuffer(const char* data, uint64_t length, ParseEvents* events, uint64_t pieceSize);
};

} // namespace XML
} // namespace RIr
} // namespace Rediduduv
