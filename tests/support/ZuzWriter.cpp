/*
 * Builds a multiplexed test file in memory from streams added one by one. The Add methods store
 * each stream's chunks, time base and header fields; Build fills in the sizes that depend only on
 * those and then runs Assemble twice. The first pass shows where each data chunk lands, and the
 * second writes the same layout with the offsets, buffer size, bit rate and file size filled in.
 * Assemble writes the file table, stream headers, a section end, metadata, a section end, the
 * interleaved data and, if asked, the stream ends.
 */
#include "support/ZuzWriter.h"

#include <algorithm>
#include <stdexcept>

#include "support/UtfTableWriter.h"
#include "support/ZdxEncoder.h"
#include "support/ZhaEncoder.h"

namespace Rediduduv::VadTest {

namespace {

constexpr uint32_t kVaid = 0x56414944, kVideo = 0x405A4656, kAudio = 0x405A4641, kAlpha = 0x40414C50,
                   kCue = 0x40435545, kSubtitle = 0x40534254;

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Replaces in place so that a column keeps its position in the table, and appends a name that is
// not there yet. Build and Assemble set the same names again on each run, which must not leave
// duplicates.
void SetField(std::vector<std::pair<std::string, uint32_t>>& fields, const std::string& name,
              uint32_t value) {
    for (auto& f : fields) {
        if (f.first == name) {
            f.second = value;
            return;
        }
    }
    fields.emplace_back(name, value);
}

bool StartsWithSequenceHeader(const std::vector<uint8_t>& p) {
    return p.size() >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3;
}

// One stream-data chunk before interleaving.
struct DataChunk {
    size_t stream;
    size_t index; // within its stream
    uint8_t channel;
    uint32_t time;
    uint32_t unit;
    // Points into the stream's chunk list and owns nothing, so that list must not change while
    // these exist.
    const std::vector<uint8_t>* payload;
};

} // namespace

// payloadOffset counts from byte 8, just after the signature and the size field, and the size
// leaves out those 8 bytes too. With an offset of 24, a payload of 10 bytes and no padding, the
// size field is 34 and the chunk is 42 bytes long. Assemble passes dataType 0 for stream data, 1
// for headers, 2 for end marks and 3 for metadata.
std::vector<uint8_t> ZuzChunkBytes(uint32_t signature, uint8_t dataType, uint8_t channel,
                                   const std::vector<uint8_t>& payload, uint32_t time, uint32_t timeUnit,
                                   uint16_t padding, uint8_t payloadOffset) {
    std::vector<uint8_t> out;
    out.reserve(8 + payloadOffset + payload.size() + padding);
    PutBe32(out, signature);
    PutBe32(out, uint32_t(payloadOffset + payload.size() + padding));
    out.push_back(0);
    out.push_back(payloadOffset);
    out.push_back(uint8_t(padding >> 8));
    out.push_back(uint8_t(padding));
    out.push_back(channel);
    out.push_back(0);
    out.push_back(0);
    out.push_back(dataType & 3);
    PutBe32(out, time);
    PutBe32(out, timeUnit);
    PutBe32(out, 0);
    PutBe32(out, 0);
    out.resize(8 + payloadOffset, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    out.resize(out.size() + padding, 0);
    return out;
}

// Looks for 00 00 01 start codes and cuts so that the sequence and group headers in front of a
// picture go with that picture. For the codes B3 B8 00 01 02 B8 00 01 02 the cut falls at the
// second B8. Bytes before the first picture stay in the first piece, and a stream without pictures
// comes back as a single piece.
std::vector<std::vector<uint8_t>> CutMpegPictures(const std::vector<uint8_t>& s) {
    std::vector<size_t> cuts{0};
    bool pictureSeen = false;
    size_t headersStart = SIZE_MAX; // the first header after the last picture's slices
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        const uint8_t code = s[i + 3];
        if (code == 0x00) {
            if (pictureSeen)
                cuts.push_back(headersStart != SIZE_MAX ? headersStart : i);
            pictureSeen = true;
            headersStart = SIZE_MAX;
        } else if (code >= 0x01 && code <= 0xAF) {
            // An extension right after the picture start code sets headersStart as well; the first
            // slice clears it, so that only headers behind the slices can start the next piece.
            headersStart = SIZE_MAX;
        } else if (code != 0xB7 && headersStart == SIZE_MAX) {
            headersStart = i;
        }
        i += 3;
    }
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t end = k + 1 < cuts.size() ? cuts[k + 1] : s.size();
        if (end > cuts[k])
            pieces.emplace_back(s.begin() + long(cuts[k]), s.begin() + long(end));
    }
    // The sequence end code is added only where the stream does not already end with it, and an
    // empty input becomes one piece holding just this code.
    static const uint8_t kEnd[4] = {0, 0, 1, 0xB7};
    if (pieces.empty())
        pieces.emplace_back();
    std::vector<uint8_t>& last = pieces.back();
    if (last.size() < 4 || !std::equal(kEnd, kEnd + 4, last.end() - 4))
        last.insert(last.end(), kEnd, kEnd + 4);
    return pieces;
}

// Five big-endian words and then the text without a terminator: "hello" gives 20 + 5 = 25 bytes.
// The length word counts bytes, not characters.
std::vector<uint8_t> SubtitlePayload(uint32_t channel, int32_t timeUnit, int32_t time, int32_t duration,
                                     const std::string& text) {
    std::vector<uint8_t> out;
    PutBe32(out, channel);
    PutBe32(out, uint32_t(timeUnit));
    PutBe32(out, uint32_t(time));
    PutBe32(out, uint32_t(duration));
    PutBe32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Picture k gets time k * rateD in units of 1 / rateN s: at 30000/1001, picture 30 is stamped
// 30030, which is 1.001 s. Build fills in the frame count, largest picture and ixsize left at 0
// here, and Assemble the metadata fields once it has made the seek table.
ZuzWriter::Stream& ZuzWriter::AddVideo(uint32_t width, uint32_t height, uint32_t rateN, uint32_t rateD,
                                       const std::vector<uint8_t>& mpegStream) {
    Stream s;
    s.signature = kVideo;
    s.timeUnit = rateN;
    s.ticksPerChunk = rateD;
    s.chunks = CutMpegPictures(mpegStream);
    s.seekIndex = true;
    s.fields = {
        {"mpeg_codec", 1},      {"width", width},       {"height", height},        {"mat_width", width},
        {"mat_height", height}, {"disp_width", width},  {"disp_height", height},   {"scrn_width", width},
        {"framerate_n", rateN}, {"framerate_d", rateD}, {"total_frames", 0},       {"mpeg_dcprec", 0},
        {"pre_padding", 0},     {"color_space", 0},     {"max_picture_size", 0},   {"ixsize", 0},
        {"metadata_count", 0},  {"metadata_size", 0},   {"alpha_type", 0x7FFFFFFF}};
    streams_.push_back(std::move(s));
    return streams_.back();
}

ZuzWriter::Stream& ZuzWriter::AddAlpha(uint32_t width, uint32_t height, uint32_t rateN, uint32_t rateD,
                                       uint32_t alphaType, const std::vector<uint8_t>& mpegStream) {
    Stream s;
    s.signature = kAlpha;
    s.timeUnit = rateN;
    s.ticksPerChunk = rateD;
    s.chunks = CutMpegPictures(mpegStream);
    s.seekIndex = true;
    s.fields = {{"mpeg_codec", 1},      {"width", width},        {"height", height},
                {"disp_width", width},  {"disp_height", height}, {"framerate_n", rateN},
                {"framerate_d", rateD}, {"total_frames", 0},     {"alpha_type", alphaType},
                {"pre_padding", 0},     {"color_space", 0},      {"max_picture_size", 0},
                {"ixsize", 0},          {"metadata_count", 0},   {"metadata_size", 0}};
    streams_.push_back(std::move(s));
    return streams_.back();
}

// total_samples starts out as if every chunk were full of samples; a caller whose chunks include a
// header or an end mark has to set it afterwards, as the two methods below do. A zhaHeader that is
// not empty makes Assemble write an AUDIO_HEADER table.
ZuzWriter::Stream& ZuzWriter::AddAudio(uint8_t channel, uint32_t samplingRate, uint32_t channelCount,
                                       uint32_t codec, const std::vector<std::vector<uint8_t>>& chunks,
                                       uint32_t samplesPerChunk, const std::vector<uint8_t>& zhaHeader) {
    Stream s;
    s.signature = kAudio;
    s.channel = channel;
    s.timeUnit = samplingRate;
    s.ticksPerChunk = samplesPerChunk;
    s.chunks = chunks;
    s.zhaHeader = zhaHeader;
    s.fields = {{"sampling_rate", samplingRate},
                {"num_channels", channelCount},
                {"total_samples", uint32_t(chunks.size()) * samplesPerChunk},
                {"audio_codec", codec},
                {"ixsize", 0},
                {"metadata_count", 0},
                {"metadata_size", 0}};
    streams_.push_back(std::move(s));
    return streams_.back();
}

ZuzWriter::Stream& ZuzWriter::AddZdxAudio(uint8_t channel, uint32_t samplingRate,
                                          const std::vector<std::vector<int16_t>>& pcm,
                                          uint32_t samplesPerChunk) {
    const uint32_t channels = uint32_t(pcm.size());
    const uint32_t samples = pcm.empty() ? 0 : uint32_t(pcm[0].size());
    ZdxEncoder encoder(samplingRate, channels);
    std::vector<std::vector<uint8_t>> chunks = {encoder.Header(samples)};
    const std::vector<uint8_t> blocks = encoder.Encode(pcm);
    // Rounded up to whole groups, as 32 samples share one block per channel and cannot be split
    // between chunks: 1600 samples are 50 groups, 900 bytes a channel. samplesPerChunk must be at
    // least 1, or the loop would not advance.
    const size_t perChunk = size_t(samplesPerChunk + 31) / 32 * channels * 18;
    for (size_t at = 0; at < blocks.size(); at += perChunk)
        chunks.emplace_back(blocks.begin() + long(at),
                            blocks.begin() + long(std::min(blocks.size(), at + perChunk)));
    chunks.push_back(ZdxEncoder::EndMark());
    Stream& s = AddAudio(channel, samplingRate, channels, 0, chunks, samplesPerChunk);
    // 3200 samples in chunks of 1600 make four chunks with the header and the end mark, which
    // AddAudio counts as 6400 samples.
    s.Set("total_samples", samples);
    return s;
}

ZuzWriter::Stream& ZuzWriter::AddZhaAudio(uint8_t channel, uint32_t samplingRate,
                                          const std::vector<std::vector<float>>& pcm) {
    const uint32_t channels = uint32_t(pcm.size());
    const ZhaStreamBytes stream = ZhaEncoder(samplingRate, channels).Encode(pcm);
    std::vector<std::vector<uint8_t>> chunks = {stream.header};
    chunks.insert(chunks.end(), stream.frames.begin(), stream.frames.end());
    Stream& s = AddAudio(channel, samplingRate, channels, 4, chunks, 1024, stream.header);
    // The length of the signal itself, without the 128 muted samples in front or the padding at
    // the end.
    s.Set("total_samples", pcm.empty() ? 0 : uint32_t(pcm[0].size()));
    return s;
}

ZuzWriter::Stream& ZuzWriter::AddSubtitles(uint32_t channelCount, uint32_t timeUnit) {
    Stream s;
    s.signature = kSubtitle;
    s.timeUnit = timeUnit;
    s.fields = {{"num_channels", channelCount}, {"time_unit", timeUnit}, {"ixsize", 0}};
    subtitleStream_ = int(streams_.size());
    streams_.push_back(std::move(s));
    return streams_.back();
}

// chunks, chunkTimes and chunkChannels grow together, because Assemble looks all three up by the
// same k and falls back to evenly spaced times and the stream's channel where an entry is absent.
// time is in the stream's time unit and is stored unsigned, so it must not be negative.
void ZuzWriter::AddSubtitle(uint32_t channel, int32_t time, int32_t duration, const std::string& text) {
    if (subtitleStream_ < 0)
        throw std::logic_error("AddSubtitles first");
    Stream& s = streams_[size_t(subtitleStream_)];
    s.chunks.push_back(SubtitlePayload(channel, int32_t(s.timeUnit), time, duration, text));
    s.chunkTimes.push_back(uint32_t(time));
    s.chunkChannels.push_back(uint8_t(channel));
}

// The stream gets no data chunks; its points wait in cues_ until Assemble writes them as a
// CUEPOINT_INFO table. Only one cue stream is tracked: another call replaces the points and moves
// the table to the new stream.
ZuzWriter::Stream& ZuzWriter::AddCuePoints(uint32_t timeUnit, std::vector<CuePoint> points) {
    Stream s;
    s.signature = kCue;
    s.timeUnit = timeUnit;
    s.fields = {{"metadata_count", 1},
                {"metadata_size", 0},
                {"total_points", uint32_t(points.size())},
                {"time_unit", timeUnit},
                {"ixsize", 0}};
    cues_ = std::move(points);
    cueStream_ = int(streams_.size());
    streams_.push_back(std::move(s));
    return streams_.back();
}

// The table is written as given, after the generated headers, and the call adds no row to the VAID
// table.
void ZuzWriter::AddRawHeader(uint32_t signature, uint8_t channel, const std::vector<uint8_t>& table) {
    rawHeaders_.push_back({{signature, channel}, table});
}

std::vector<uint8_t> ZuzWriter::Build() {
    // Per-stream sizes that do not depend on where chunks land.
    ixsizes_.assign(streams_.size(), 0);
    for (size_t i = 0; i < streams_.size(); ++i) {
        Stream& s = streams_[i];
        uint32_t largestPayload = 0;
        for (const auto& c : s.chunks) {
            largestPayload = std::max(largestPayload, uint32_t(c.size()));
            // 32 is what ZuzChunkBytes puts before a payload at an offset of 24: 8 bytes of
            // signature and size, then 24 bytes of fields.
            ixsizes_[i] = std::max(ixsizes_[i], uint32_t(32 + c.size()));
        }
        SetField(s.fields, "ixsize", ixsizes_[i]);
        if (s.signature == kVideo || s.signature == kAlpha) {
            SetField(s.fields, "total_frames", uint32_t(s.chunks.size()));
            SetField(s.fields, "max_picture_size", largestPayload);
        }
    }
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> first = Assemble(offsets);
    // The seek indexes, minbuf and avbps need where the chunks landed; their sizes do not change.
    offsets.clear();
    uint32_t largest = 0;
    // offsets takes the data chunks in file order, which is the order of the sorted list in
    // Assemble, so dataOffset can use one index for both.
    for (const Placed& p : placed_) {
        largest = std::max(largest, p.size);
        if (p.dataType == 0)
            offsets.push_back(p.offset);
    }
    // Twice the largest chunk, rounded up to a multiple of 2048: 3000 gives 6000 and then 6144.
    minbuf_ = (2 * largest + 2047) / 2048 * 2048;
    // Seconds of the movie: the video's pictures, else the longest audio, else one.
    double seconds = 0;
    for (const Stream& s : streams_) {
        if (s.signature == kVideo && s.timeUnit)
            seconds = double(s.chunks.size()) * s.ticksPerChunk / s.timeUnit;
    }
    for (const Stream& s : streams_) {
        if (seconds == 0 && s.signature == kAudio && s.timeUnit)
            seconds = std::max(seconds, double(s.chunks.size()) * s.ticksPerChunk / s.timeUnit);
    }
    if (seconds <= 0)
        seconds = 1;
    avbps_ = uint32_t(double(first.size()) * 8 / seconds);
    fileSize_ = first.size();
    std::vector<uint8_t> out = Assemble(offsets);
    // The offsets hold only if both passes lay out the same sizes; a table whose length depended
    // on a value filled in later would shift every chunk behind it.
    if (out.size() != first.size())
        throw std::logic_error("the second pass changed the file's size");
    return out;
}

std::vector<uint8_t> ZuzWriter::Assemble(const std::vector<uint64_t>& dataOffsets) {
    placed_.clear();
    std::vector<uint8_t> file;
    auto emit = [&](uint32_t signature, uint8_t dataType, uint8_t channel,
                    const std::vector<uint8_t>& payload, uint32_t time, uint32_t unit) {
        const std::vector<uint8_t> chunk = ZuzChunkBytes(signature, dataType, channel, payload, time, unit);
        placed_.push_back({signature, channel, dataType, file.size(), uint32_t(chunk.size())});
        file.insert(file.end(), chunk.begin(), chunk.end());
    };

    // Stream data chunks in time order (exact: cross-multiplied), streams in order on ties.
    std::vector<DataChunk> data;
    for (size_t si = 0; si < streams_.size(); ++si) {
        const Stream& s = streams_[si];
        for (size_t k = 0; k < s.chunks.size(); ++k) {
            const uint32_t time = k < s.chunkTimes.size() ? s.chunkTimes[k] : uint32_t(k * s.ticksPerChunk);
            const uint8_t channel = k < s.chunkChannels.size() ? s.chunkChannels[k] : s.channel;
            data.push_back({si, k, channel, time, s.timeUnit ? s.timeUnit : 1, &s.chunks[k]});
        }
    }
    // Compares a.time / a.unit with b.time / b.unit without dividing: audio at 1600/48000 goes
    // before a picture at 1001/30000, as 1600 * 30000 = 48000000 is below 1001 * 48000 = 48048000.
    // Nothing here depends on the offsets, so both passes sort alike.
    std::stable_sort(data.begin(), data.end(), [](const DataChunk& a, const DataChunk& b) {
        return static_cast<unsigned __int128>(a.time) * b.unit <
               static_cast<unsigned __int128>(b.time) * a.unit;
    });
    // Gives 0 in the first pass, when dataOffsets is empty; the entry is a 64-bit value either
    // way, so it takes the same room.
    auto dataOffset = [&](size_t stream, size_t index) -> uint64_t {
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i].stream == stream && data[i].index == index)
                return i < dataOffsets.size() ? dataOffsets[i] : 0;
        }
        return 0;
    };

    // Metadata tables first: the header tables give their sizes.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> metadata;
    for (size_t si = 0; si < streams_.size(); ++si) {
        Stream& s = streams_[si];
        std::vector<uint8_t> table;
        if (s.seekIndex && !s.chunks.empty()) {
            std::vector<size_t> seeks;
            for (size_t k = 0; k < s.chunks.size(); ++k) {
                if (StartsWithSequenceHeader(s.chunks[k]))
                    seeks.push_back(k);
            }
            // Where no picture opens with a sequence header, the table still gets one entry, for
            // the first picture.
            if (seeks.empty())
                seeks.push_back(0);
            std::vector<UtfValue> bytes, frames;
            for (size_t k : seeks) {
                bytes.push_back(UtfValue::U64(dataOffset(si, k)));
                frames.push_back(UtfValue::U32(uint32_t(k)));
            }
            table = UtfTableWriter(s.signature == kVideo ? "VIDEO_SEEKINFO" : "ALPHA_SEEKINFO",
                                   uint32_t(seeks.size()))
                        .Stored("ofs_byte", 7, bytes)
                        .Stored("ofs_frmid", 5, frames)
                        .Build();
        } else if (int(si) == cueStream_) {
            std::vector<UtfValue> names, times, types, params;
            for (const CuePoint& c : cues_) {
                names.push_back(UtfValue::Data({c.name.begin(), c.name.end()}));
                times.push_back(UtfValue::U64(c.time));
                types.push_back(UtfValue::U32(c.type));
                params.push_back(UtfValue::Data({c.parameter.begin(), c.parameter.end()}));
            }
            table = UtfTableWriter("CUEPOINT_INFO", uint32_t(cues_.size()))
                        .Stored("name", 11, names)
                        .Stored("time", 7, times)
                        .Stored("cue_type", 5, types)
                        .Stored("parameter", 11, params)
                        .Build();
        } else if (s.signature == kAudio && !s.zhaHeader.empty()) {
            table = UtfTableWriter("AUDIO_HEADER", 1)
                        .Stored("zha_header", 11, {UtfValue::Data(s.zhaHeader)})
                        .Build();
        }
        if (!table.empty()) {
            SetField(s.fields, "metadata_count", 1);
            // Set before the header tables are built from these fields, so that the first pass
            // already writes the final metadata size.
            SetField(s.fields, "metadata_size", uint32_t(32 + table.size()));
            metadata.emplace_back(si, std::move(table));
        }
    }

    // The VAID table: a first row for the file itself, then one per stream.
    std::vector<UtfValue> ids{UtfValue::U32(kVaid)}, channels{UtfValue::U8(0)}, rates{UtfValue::U32(avbps_)};
    // Only video gives a length here; without it the rows of the streams have rate 0, while the
    // file's own row still carries avbps_.
    double seconds = 0;
    for (const Stream& s : streams_) {
        if (s.signature == kVideo && s.timeUnit)
            seconds = double(s.chunks.size()) * s.ticksPerChunk / s.timeUnit;
    }
    for (const Stream& s : streams_) {
        uint64_t bytes = 0;
        for (const auto& c : s.chunks)
            bytes += 32 + c.size();
        ids.push_back(UtfValue::U32(s.signature));
        channels.push_back(UtfValue::U8(s.channel));
        rates.push_back(UtfValue::U32(seconds > 0 ? uint32_t(double(bytes) * 8 / seconds) : 0));
    }
    for (uint32_t id : extraVaidRows_) {
        ids.push_back(UtfValue::U32(id));
        channels.push_back(UtfValue::U8(0));
        rates.push_back(UtfValue::U32(0));
    }
    UtfTableWriter vaid("VAID_INFO", uint32_t(ids.size()));
    vaid.Stored("stmid", 5, ids)
        .Stored("chno", 1, channels)
        .Stored("avbps", 5, rates)
        .Constant("minbuf", UtfValue::U32(minbuf_))
        .Constant("fmtver", UtfValue::U32(0x00010000))
        .Constant("toolsinf", UtfValue::String(tool_))
        .Constant("enctime", UtfValue::String(encodeTime_));
    if (fileSizeColumn_)
        vaid.Constant("filesize", UtfValue::U64(fileSize_));
    emit(kVaid, 1, 0, vaid.Build(), 0, 0);
    for (Stream& s : streams_) {
        // A copy, so overrides change the written table but not the stream. They are applied last
        // and therefore win over the values computed by Build and above; an override without a
        // value drops the column.
        std::vector<std::pair<std::string, uint32_t>> fields = s.fields;
        for (const auto& [name, value] : s.overrides) {
            if (value)
                SetField(fields, name, *value);
            else
                fields.erase(std::remove_if(fields.begin(), fields.end(),
                                            [&](const auto& f) { return f.first == name; }),
                             fields.end());
        }
        UtfTableWriter table("HDRINFO", 1);
        for (const auto& [name, value] : fields)
            table.U32(name, value);
        emit(s.signature, 1, s.channel, table.Build(), 0, 0);
    }
    for (const auto& [key, table] : rawHeaders_)
        emit(key.first, 1, key.second, table, 0, 0);
    emit(kZuzSectionEndSignature, 2, 0, {}, 0, 0);
    for (const auto& [si, table] : metadata)
        emit(streams_[si].signature, 3, streams_[si].channel, table, 0, 0);
    emit(kZuzSectionEndSignature, 2, 0, {}, 0, 0);
    for (const DataChunk& d : data) {
        emit(streams_[d.stream].signature, 0, d.channel, *d.payload, d.time, d.unit);
        // This gap lies outside the chunk and is not counted in its size or padding field, but it
        // does move the offsets of the chunks that follow.
        file.resize(file.size() + padding_, 0);
    }
    if (streamEnds_) {
        // A stream without chunks, such as the cue points, gets no end mark.
        for (const Stream& s : streams_)
            if (!s.chunks.empty())
                emit(s.signature, 2, s.channel, {}, 0, 0);
    }
    return file;
}

} // namespace Rediduduv::VadTest
