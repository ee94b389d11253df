#include "movie/engine/container/VadMvHeader.h"

#include <algorithm>
#include <cstring>

#include "movie/engine/base/VadErr.h"
#include "movie/engine/container/VadUtf.h"
#include "movie/engine/container/VadZuf.h"

namespace Rediduduv {

namespace {

// A chunk as the header joint holds it: one piece, or two when it straddled the read buffer's
// end. The table is read from the first piece only; a table cut there is refused by the reader.
struct HdrChunk {
    VadSjChunk first;
    VadSjChunk second;
    ZuzChunkHeader header;
    // Borrowed from the joint's memory, so it is usable for as long as that chunk's bytes stay in
    // place.
    const uint8_t* payload;
    uint32_t payloadSize;
};

// Takes the next chunk from line 1; false (nothing taken) while it has not fully arrived.
bool HdrTake(VadMvHeaderState* e, HdrChunk* c) {
    // Emptied first because HdrGiveBack and HdrKeep hand on both pieces without asking whether a
    // second one was taken.
    c->second = {nullptr, 0};
    VadSj_GetChunk(e->headerJoint, 1, 0xFFFFFFFFu, &c->first);
    if (c->first.size == 0)
        return false;
    if (c->first.size < kZuzChunkHeaderSize ||
        !ZuzChunk_ParseHeader(c->first.data, c->first.size, &c->header)) {
        VadSj_UngetChunk(e->headerJoint, 1, &c->first);
        return false;
    }
    // Worked in 64 bits because chunkSize excludes the 8 bytes in front of it: 0xFFFFFFFC + 8
    // would wrap to 4 in 32 bits and make the chunk look complete.
    const uint64_t whole = uint64_t(c->header.chunkSize) + 8;
    if (c->first.size < whole) {
        // Asks for just the missing rest. With chunkSize 1,000 the whole is 1,008 bytes; a first
        // piece of 600 leaves 408 to fetch.
        VadSj_GetChunk(e->headerJoint, 1, uint32_t(whole - c->first.size), &c->second);
        if (uint64_t(c->first.size) + c->second.size < whole) {
            VadSj_UngetChunk(e->headerJoint, 1, &c->second);
            VadSj_UngetChunk(e->headerJoint, 1, &c->first);
            return false;
        }
    }
    c->payload = ZuzChunk_GetPayload(c->first.data, c->first.size, &c->payloadSize);
    if (!c->payload) {
        // Only the part in the first piece: the table reader checks it against its own size.
        c->payload = c->first.data + 8 + c->header.payloadOffset;
        // Clamped so that an offset beyond the first piece gives size 0 and not a wrapped huge
        // one; UtfParse then refuses it for having fewer than 8 bytes. A 600-byte piece with
        // payloadOffset 24 leaves 568.
        c->payloadSize = c->first.size - std::min<uint32_t>(c->first.size, 8 + c->header.payloadOffset);
    }
    return true;
}

void HdrGiveBack(VadMvHeaderState* e, HdrChunk* c) {
    VadSj_UngetChunk(e->headerJoint, 1, &c->second);
    VadSj_UngetChunk(e->headerJoint, 1, &c->first);
}

void HdrKeep(VadMvHeaderState* e, HdrChunk* c) {
    VadSj_PutChunk(e->headerJoint, 2, &c->first);
    VadSj_PutChunk(e->headerJoint, 2, &c->second);
}

// Scope guard around an open table: the destructor closes it on every return path. t is null when
// the reader refused the payload, so callers test it before touching rowCount.
struct HdrTable {
    VadUtfTable* t;
    HdrTable(VadMvHeaderState* e, const uint8_t* payload, uint32_t size)
        : t(VadUtfTable_OpenHeaderTable(e->allocator, payload,
                                        int32_t(std::min<uint32_t>(size, INT32_MAX)))) {}
    ~HdrTable() { VadUtfTable_Close(t); }
    // Copying is barred because two guards over the same table would close it twice.
    HdrTable(const HdrTable&) = delete;
    HdrTable& operator=(const HdrTable&) = delete;
    // A column that is not in the table reads as 0, since the search gives -1 and the indexed
    // getter answers 0 for it. Callers therefore cannot tell "absent" from a written 0.
    int32_t Int(const char* name, uint32_t row = 0) const { return VadUtfTable_GetInt(t, row, name); }
    // The rule for columns whose default applies when absent or written as the first column.
    int32_t IntOr(const char* name, int32_t fallback) const {
        // For "pre_padding", column -1 or 0 gives the fallback 64, while column 3 gives its own
        // value, even when that is 0.
        const int32_t col = VadUtfTable_FindColumn(t, name);
        return col <= 0 ? fallback : VadUtfTable_GetIntByIndex(t, 0, col);
    }
};

// Keeps a running maximum over the stream tables, so their order does not matter. The result
// becomes maxChunkSize in the movie's description.
void HdrRaiseIndexSize(HeaderInfo* info, int32_t ixsize) {
    info->largestIndexSize = std::max(info->largestIndexSize, ixsize);
}

// A pair of picture sides (coded, display or matte) outside 0..kVadMvMaxPictureSide is reported
// and makes the header unplayable before any size is worked from it.
void HdrCheckSides(VadMvHeaderState* e, int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kVadMvMaxPictureSide || height > kVadMvMaxPictureSide) {
        vadErr_Notify(kVadErrLevelError, "E2026121401M:The picture size in the header is outside the limits.",
                      intptr_t(width), intptr_t(height));
        // The sides stay as read and parsing goes on; the flag alone carries the verdict to the
        // engine.
        e->unplayable = 1;
    }
}

// The fields the video and the alpha stream tables share: rate, frame count, size, index size
// and pre-padding (64 when absent).
template <class Stream>
void HdrReadPictureStream(VadMvHeaderState* e, HdrTable& table, HeaderInfo* info, Stream* s) {
    s->rateN = table.Int("framerate_n");
    s->rateD = table.Int("framerate_d");
    s->totalFrames = table.Int("total_frames");
    s->width = table.Int("width");
    s->height = table.Int("height");
    HdrCheckSides(e, s->width, s->height);
    HdrRaiseIndexSize(info, table.Int("ixsize"));
    s->prePadding = table.IntOr("pre_padding", 64);
}

// Metadata counts and the display size (the picture size when absent).
template <class Stream> void HdrReadDisplay(VadMvHeaderState* e, HdrTable& table, Stream* s) {
    s->metadataCount = table.Int("metadata_count");
    s->metadataSize = table.Int("metadata_size");
    s->dispWidth = table.Int("disp_width");
    s->dispHeight = table.Int("disp_height");
    HdrCheckSides(e, s->dispWidth, s->dispHeight);
    if (s->dispWidth == 0)
        s->dispWidth = s->width;
    if (s->dispHeight == 0)
        s->dispHeight = s->height;
}

} // namespace

// Fills the file-wide values from row 0, then walks the rows to count streams by their "stmid"
// signature.
void vadMvPly_ReadVaidTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size) {
    HdrTable table(e, payload, size);
    if (!table.t)
        return;
    // Wipes the whole record, so this table has to be read before any stream table, or their
    // values would be lost. It happens after the open succeeded; a refused table leaves the record
    // alone.
    std::memset(static_cast<void*>(info), 0, sizeof *info);
    info->minbuf = table.Int("minbuf");
    info->avbps = table.Int("avbps");
    if (e->toolInformation) {
        // The text points into the chunk's string pool and is not a copy. Without the column, or
        // with an unusable string, the callback is not called.
        if (const char* text = VadUtfTable_GetString(table.t, 0, "toolsinf"))
            e->toolInformation(e->toolInformationUser, text);
    }
    if (e->encodeTime) {
        if (const char* text = VadUtfTable_GetString(table.t, 0, "enctime"))
            e->encodeTime(e->encodeTimeUser, text);
    }
    info->fmtver = table.Int("fmtver");
    for (uint32_t row = 0; row < table.t->rowCount; ++row) {
        switch (uint32_t(table.Int("stmid", row))) {
        case kZuzVideo:
            // One video stream is played.
            if (++info->videoCount == 1)
                info->video.bitRate = table.Int("avbps", row);
            else
                info->videoCount = 1;
            break;
        case kZuzAlpha:
            if (++info->alphaCount == 1)
                info->alpha.bitRate = table.Int("avbps", row);
            else
                info->alphaCount = 1;
            e->alphaSignature = kZuzAlpha;
            e->alphaChannel = 0;
            break;
        case kZuzAudio:
            // Capped at the length of the audio array, since the count later bounds loops over it:
            // a 33rd audio row leaves it at 32.
            info->audioCount = std::min(info->audioCount + 1, kVadMvAudioTracks);
            break;
        case kZuzCue:
            ++info->cueCount;
            break;
        case kZuzSubtitle:
            ++info->subtitleCount;
            break;
        default:
            break;
        }
    }
}

void vadMvPly_ReadVideoTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size) {
    HdrTable table(e, payload, size);
    if (!table.t)
        return;
    HeaderInfoVideo& v = info->video;
    v.codec = table.Int("mpeg_codec");
    HdrReadPictureStream(e, table, info, &v);
    v.matWidth = table.Int("mat_width");
    v.matHeight = table.Int("mat_height");
    // The matte size falls back to the picture size before the range check, so the check sees the
    // value that will be used. A negative side is not replaced and gets reported.
    if (v.matWidth == 0)
        v.matWidth = v.width;
    if (v.matHeight == 0)
        v.matHeight = v.height;
    v.screenWidth = table.Int("scrn_width");
    HdrCheckSides(e, v.matWidth, v.matHeight);
    // The 0 stands in for a height, so that the width alone is tested.
    HdrCheckSides(e, v.screenWidth, 0);
    v.dcPrecision = table.Int("mpeg_dcprec");
    HdrReadDisplay(e, table, &v);
    v.colorSpace = table.Int("color_space") == 2 ? 1 : 0;
    // The fallback of -1 marks "not stated" and stays distinct from a written 0.
    v.maxPictureSize = table.IntOr("max_picture_size", -1);
    const int32_t alphaType = table.Int("alpha_type");
    // The value 0x7FFFFFFF suppresses the callback. A missing column reads as 0 and is still
    // passed on.
    if (e->alphaType && alphaType != 0x7FFFFFFF)
        e->alphaType(e->alphaTypeUser, alphaType);
}

void vadMvPly_ReadAlphaTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size) {
    HdrTable table(e, payload, size);
    if (!table.t)
        return;
    HeaderInfoAlpha& a = info->alpha;
    HdrReadPictureStream(e, table, info, &a);
    a.alphaType = table.Int("alpha_type");
    // An unknown type is reported but kept, and the rest of the table is still read; unlike a bad
    // picture size, it does not set unplayable.
    if (a.alphaType > 7)
        vadErr_NotifyMessage(kVadErrLevelError, "E12042000M:Unknown alpha type");
    a.codec = table.Int("mpeg_codec");
    HdrReadDisplay(e, table, &a);
    a.colorSpace = table.Int("color_space") != 0 ? 1 : 0;
    a.maxPictureSize = table.IntOr("max_picture_size", -1);
}

void vadMvPly_ReadAudioTable(VadMvHeaderState* e, HeaderInfo* info, int32_t channel, const uint8_t* payload,
                             uint32_t size) {
    // Guards the index into info->audio. It comes before the table is opened, so a bad channel
    // costs no allocation.
    if (channel < 0 || channel >= kVadMvAudioTracks)
        return;
    HdrTable table(e, payload, size);
    if (!table.t)
        return;
    HeaderInfoAudio& a = info->audio[channel];
    a.samplingRate = table.Int("sampling_rate");
    a.channelCount = table.Int("num_channels");
    a.totalSamples = table.Int("total_samples");
    // Stored per track and also fed to the maximum over the streams.
    a.indexSize = table.Int("ixsize");
    HdrRaiseIndexSize(info, a.indexSize);
    a.codec = table.Int("audio_codec");
    a.metadataCount = table.Int("metadata_count");
    a.metadataSize = table.Int("metadata_size");
}

void vadMvPly_ReadSubtitleTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload,
                                uint32_t size) {
    HdrTable table(e, payload, size);
    if (!table.t)
        return;
    HeaderInfoSubtitle& s = info->subtitle;
    s.channelCount = table.Int("num_channels");
    s.timeUnit = table.Int("time_unit");
    // A constant, not a value from the file; maxSubtitleSize in the movie's description comes from
    // here.
    s.maxSize = 1024;
    HdrRaiseIndexSize(info, table.Int("ixsize"));
    // Worked out last from the fields above: without channels or a time unit the subtitles count
    // as absent, and the description then leaves its subtitle fields at 0.
    s.present = s.channelCount != 0 && s.timeUnit != 0 && s.maxSize != 0;
}

void vadMvPly_ReadCueTable(VadMvHeaderState* e, HeaderInfo* info, const uint8_t* payload, uint32_t size) {
    HdrTable table(e, payload, size);
    if (!table.t)
        return;
    HeaderInfoCue& c = info->cue;
    c.metadataCount = table.Int("metadata_count");
    c.metadataSize = table.Int("metadata_size");
    c.totalPoints = table.Int("total_points");
    c.timeUnit = table.Int("time_unit");
    HdrRaiseIndexSize(info, table.Int("ixsize"));
    // Needs exactly one metadata table; a count of 0 or 2 leaves the cue points marked absent.
    c.present = c.metadataCount == 1 && c.metadataSize != 0 && c.totalPoints != 0 && c.timeUnit != 0;
}

// Reads as many header chunks as have arrived. Progress is kept in info and e, so a later call
// resumes at the next chunk.
int32_t vadMvPly_AnalyzeZuzHeader(VadMvHeaderState* e) {
    HeaderInfo* info = e->info;
    for (;;) {
        HdrChunk c;
        if (!HdrTake(e, &c))
            return 0;
        const ZuzChunkHeader& h = c.header;
        if (!info->identified && h.signature != kZuzVaid) {
            vadErr_Notify(kVadErrLevelError, "E05063020M:Input file is not ZUF file.", intptr_t(h.signature),
                          0);
            HdrGiveBack(e, &c);
            e->unplayable = 1;
            return 0;
        }
        bool complete = false;
        if (h.signature == kZuzVaid) {
            vadMvPly_ReadVaidTable(e, info, c.payload, c.payloadSize);
            info->identified = 1;
        } else if (h.dataType == kZuzHeader) {
            // Only channel 0 is read for video and alpha, while audio goes up to channel 31. A
            // header chunk that matches no branch is passed over, yet still kept and counted
            // below.
            if (h.signature == kZuzAlpha && h.channel == 0)
                vadMvPly_ReadAlphaTable(e, info, c.payload, c.payloadSize);
            else if (h.signature == kZuzCue)
                vadMvPly_ReadCueTable(e, info, c.payload, c.payloadSize);
            else if (h.signature == kZuzSubtitle)
                vadMvPly_ReadSubtitleTable(e, info, c.payload, c.payloadSize);
            else if (h.signature == kZuzAudio && h.channel < kVadMvAudioTracks)
                vadMvPly_ReadAudioTable(e, info, h.channel, c.payload, c.payloadSize);
            else if (h.signature == kZuzVideo && h.channel == 0)
                vadMvPly_ReadVideoTable(e, info, c.payload, c.payloadSize);
        } else if (h.dataType == kZuzSectionEnd) {
            complete = true;
            // Copied out at the section end, when the stream tables have had their chance to raise
            // the maximum.
            e->largestIndexSize = info->largestIndexSize;
            e->fileBitRate = info->avbps;
        }
        HdrKeep(e, &c);
        // Adds the 8 bytes that chunkSize leaves out: a chunkSize of 2,040 counts as 2,048.
        e->headerBytes += c.header.chunkSize + 8;
        ++e->headerChunks;
        if (complete) {
            // A first figure covering the header section; vadMvPly_ReadMetadataChunk replaces it
            // with a larger span if it reads a metadata section to its end.
            if (e->playsFromMemory)
                e->headerSize = e->headerBytes;
            return 1;
        }
    }
}

int32_t vadMvPly_ReadMetadataChunk(VadMvHeaderState* e) {
    HeaderInfo* info = e->info;
    for (;;) {
        HdrChunk c;
        if (!HdrTake(e, &c))
            return 0;
        const ZuzChunkHeader& h = c.header;
        // Stream data means there is no more metadata to wait for. The chunk is given back because
        // it belongs to the playback stage, not to this one.
        if (h.dataType == kZuzStreamData) {
            HdrGiveBack(e, &c);
            return 1;
        }
        bool complete = false;
        if (h.dataType == kZuzMetadata) {
            ++e->metadataChunks;
            if (h.signature == kZuzVideo || h.signature == kZuzAlpha) {
                // Opened merely to count the rows. The record keeps the raw payload, and a refused
                // table is stored with 0 rows.
                HdrTable table(e, c.payload, c.payloadSize);
                VadMvTable& seek = h.signature == kZuzVideo ? e->videoSeek : e->alphaSeek;
                seek = {c.payload, c.payloadSize, table.t ? table.t->rowCount : 0};
            } else if (h.signature == kZuzCue) {
                HdrTable table(e, c.payload, c.payloadSize);
                const uint32_t rows = table.t ? table.t->rowCount : 0;
                e->cueTable = {c.payload, c.payloadSize, rows};
                // Never more points than the header announced, nor than the engine made room for.
                const uint32_t n = std::min({rows, uint32_t(std::max(info->cue.totalPoints, 0)),
                                             e->cuePoints ? e->cuePointCapacity : 0u});
                const int32_t timeColumn = VadUtfTable_FindColumn(table.t, "time");
                for (uint32_t row = 0; row < n; ++row) {
                    VadMvCuePoint& p = e->cuePoints[row];
                    // Name and parameter point into the kept chunk, so they stay usable after the
                    // table guard closes at the end of this branch.
                    p.name = VadUtfTable_GetData(table.t, row, "name", &p.nameSize);
                    p.time = VadUtfTable_GetInt64ByIndex(table.t, row, timeColumn);
                    // The unit comes from the cue header table and is the same for each point,
                    // which is one reason the header section has to be read first.
                    p.timeUnit = uint64_t(uint32_t(info->cue.timeUnit));
                    p.cueType = VadUtfTable_GetInt(table.t, row, "cue_type");
                    p.parameter = VadUtfTable_GetData(table.t, row, "parameter", &p.parameterSize);
                    p.reserved = 0;
                }
                e->cuePointCount = n;
            } else if (h.signature == kZuzAudio && h.channel < kVadMvAudioTracks &&
                       info->audio[h.channel].codec == kVadMvZhaCodec) {
                HdrTable table(e, c.payload, c.payloadSize);
                uint32_t size = 0;
                e->zhaHeader[h.channel] = VadUtfTable_GetData(table.t, 0, "zha_header", &size);
                // Limited to what 16 bits hold: 70,000 is stored as 65,535, where a plain cast
                // would give 4,464.
                e->zhaHeaderSize[h.channel] = uint16_t(std::min<uint32_t>(size, 0xFFFF));
            }
        } else if (h.dataType == kZuzSectionEnd && e->metadataChunks > 0) {
            complete = true;
        }
        HdrKeep(e, &c);
        if (complete) {
            if (e->playsFromMemory && e->readBuffer) {
                // The section's last byte lies in the second piece when there is one. Measured
                // from readBuffer, headerSize then covers everything up to the end of the
                // metadata.
                const VadSjChunk& last = c.second.size ? c.second : c.first;
                e->headerSize = uint32_t(last.data + last.size - e->readBuffer);
            }
            return 1;
        }
    }
}

void vadMvPly_SkipMetadataChunks(VadMvHeaderState* e) {
    for (;;) {
        HdrChunk c;
        if (!HdrTake(e, &c))
            return;
        if (c.header.dataType != kZuzSectionEnd && c.header.dataType != kZuzMetadata) {
            HdrGiveBack(e, &c);
            return;
        }
        HdrKeep(e, &c);
    }
}

// Finds the last index row whose frame is not beyond the wanted one; rows must be in ascending
// frame order, as the scan stops at the first larger frame. With frames 0, 30 and 60, a request
// for 45 gives the row of 30.
int32_t vadMvPly_FindSeekFrame(VadMvHeaderState* e, const uint8_t* payload, uint32_t size, uint32_t frame,
                               uint64_t* byteOffset, uint32_t* frameId) {
    HdrTable table(e, payload, size);
    if (!table.t || table.t->rowCount == 0)
        return 0;
    const int32_t frames = VadUtfTable_FindColumn(table.t, "ofs_frmid");
    // Signed and 64 bits wide, so that -1 can mean "no row" beside any 32-bit row number.
    int64_t found = -1;
    for (uint32_t row = 0; row < table.t->rowCount; ++row) {
        if (frame < uint32_t(VadUtfTable_GetIntByIndex(table.t, row, frames)))
            break;
        found = row;
    }
    // The wanted frame lies before the first entry: with frames 30 and 60, a request for 10 gives
    // offset 0 and frame 30.
    if (found < 0) {
        *byteOffset = 0;
        *frameId = uint32_t(VadUtfTable_GetIntByIndex(table.t, 0, frames));
    } else {
        *byteOffset = VadUtfTable_GetInt64ByIndex(table.t, uint32_t(found), 0);
        *frameId = uint32_t(VadUtfTable_GetIntByIndex(table.t, uint32_t(found), frames));
    }
    return 1;
}

// Searches by byte position and takes the first row at or after it; with offsets 0, 4096 and 9000,
// position 5000 gives the row of 9000. Offsets must ascend for that to be the nearest one.
int32_t vadMvPly_ReadSeekTable(VadMvHeaderState* e, const uint8_t* payload, uint32_t size,
                               uint64_t bytePosition, uint64_t* byteOffset, uint32_t* frameId) {
    HdrTable table(e, payload, size);
    if (!table.t || table.t->rowCount == 0)
        return 0;
    const int32_t bytes = VadUtfTable_FindColumn(table.t, "ofs_byte");
    const int32_t frames = VadUtfTable_FindColumn(table.t, "ofs_frmid");
    uint32_t row = 0;
    for (uint32_t r = 0; r < table.t->rowCount; ++r) {
        if (VadUtfTable_GetInt64ByIndex(table.t, r, bytes) >= bytePosition) {
            row = r;
            break;
        }
    }
    *byteOffset = VadUtfTable_GetInt64ByIndex(table.t, row, bytes);
    *frameId = uint32_t(VadUtfTable_GetIntByIndex(table.t, row, frames));
    return 1;
}

} // namespace Rediduduv
