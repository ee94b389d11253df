// ExporterInfo: setting the record and reading it from tag 1000.
#include "rir/load/data/ExporterInfo.h"

#include "rir/load/stream/SwfStream.h"

namespace Rediduduv {
namespace RIr {

// Fills the exporter record, either from a caller's values or from a tag body. The reader takes
// the fields in stream order into locals, since the version read first decides which later fields
// exist, and writes the record only once reading is over.
void ExporterInfo::Set(uint16_t newVersion, int32_t newImageFormat, const char* newSwfName,
                       const char* newPrefix, uint32_t newFlags, const Array<uint32_t>* newValues) {
    version = newVersion;
    imageFormat = newImageFormat;
    swfName = newSwfName ? newSwfName : "";
    prefix = newPrefix ? newPrefix : "";
    flags = newFlags;
    // Passing the record's own list leaves it untouched, because clearing it first would destroy
    // the source of the copy.
    if (newValues && newValues != &values) {
        values.ClearKeepCapacity();
        values.Append(newValues->GetData(), newValues->GetSize());
    } else if (!newValues) {
        values.Clear();
    }
}

void ExportInfo(ExporterInfo* info, SwfStream* stream, int32_t tagCode) {
    (void)tagCode;
    uint16_t version = stream->ReadU16();
    // A version of 0x109 has no flags word, so the next two bytes are already the image format.
    uint32_t flags = version >= ExporterInfo::kVersionWithFlags ? stream->ReadU32() : 0;
    int32_t imageFormat = stream->ReadU16();
    String prefix;
    String swfName;
    stream->ReadLengthPrefixedString(&prefix);
    stream->ReadLengthPrefixedString(&swfName);

    Array<uint32_t> values;
    if (version >= ExporterInfo::kVersionWithValues) {
        uint32_t count = stream->ReadU16();
        if (stream->GetOpenTagCount() > 0) {
            int64_t left = stream->GetTagBytesLeft();
            // Each value takes 4 bytes: with 22 bytes left, 5 fit, and a declared count of 10 is
            // cut to 5.
            uint32_t fits = left > 0 ? uint32_t(left / 4) : 0;
            if (count > fits) {
                stream->LogWarning("Loader - exporter info declares %u values, the tag holds %u", count,
                                   fits);
                count = fits;
            }
        }
        // If the reservation fails, the list stays empty and the other fields are still stored.
        if (values.Reserve(count)) {
            for (uint32_t i = 0; i < count; ++i)
                values.PushBack(stream->ReadU32());
        }
    }
    // The record takes the fields in this order: image format, version, strings, flags, values.
    info->imageFormat = imageFormat;
    info->version = version;
    info->prefix = prefix;
    info->swfName = swfName;
    info->flags = flags;
    info->values.Swap(values);
}

} // namespace RIr
} // namespace Rediduduv
