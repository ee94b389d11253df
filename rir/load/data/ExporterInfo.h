// ExporterInfo: the exporter information of extended-format movies (the body of tag 1000), and
// ExportInfo, which reads that body from a tag stream.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/string/String.h"

namespace Rediduduv {
namespace RIr {

class SwfStream;

// A plain record, copied into the movie data once the header is read; one thread at a time.
class ExporterInfo {
public:
    static constexpr int32_t kTagCode = 1000;
    // First versions with an exporter flags word and with a value list.
    static constexpr uint16_t kVersionWithFlags = 0x10A;
    static constexpr uint16_t kVersionWithValues = 0x401;

    // Replaces the contents. Null strings are stored empty; without values the list empties.
    void Set(uint16_t newVersion, int32_t newImageFormat, const char* newSwfName, const char* newPrefix,
             uint32_t newFlags, const Array<uint32_t>* newValues);

    // The strings as plain C text (never null; valid until the record changes).
    const char* GetPrefixCStr() const { return prefix.ToCStr(); }
    const char* GetSwfNameCStr() const { return swfName.ToCStr(); }

    int32_t imageFormat = 0;
    uint16_t version = 0; // high byte major, low byte minor
    uint32_t flags = 0;
    String prefix;
    String swfName;
    Array<uint32_t> values;
};

// Reads the body of the open tag 1000 into info, replacing its contents. The value count is
// checked against the bytes left in the tag.
void ExportInfo(ExporterInfo* info, SwfStream* stream, int32_t tagCode);

} // namespace RIr
} // namespace Rediduduv
