// Writes ZUZ movie files for tests (nothing outside the tests writes them): the VAID chunk,
// one header table per stream, a section end, the metadata section (seek indexes, the cue table,
// ZHA codec headers), a second section end, then every stream's chunks interleaved by time.
// Its choices (the section-end signature, what ixsize, minbuf and avbps mean here, the VAID row
// of the file itself, how MPEG streams are cut) are written down in docs/zuz-files.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Rediduduv::VadTest {

constexpr uint32_t kZuzSectionEndSignature = 0x40534543; // "@SEC"

// One chunk: the 32-byte header (payload offset 24 unless given) and the payload, then padding.
std::vector<uint8_t> ZuzChunkBytes(uint32_t signature, uint8_t dataType, uint8_t channel,
                                   const std::vector<uint8_t>& payload, uint32_t time = 0,
                                   uint32_t timeUnit = 0, uint16_t padding = 0, uint8_t payloadOffset = 24);

// An MPEG video elementary stream cut before every picture: the sequence, extension, GOP and
// user-data headers stay with the picture that follows them, and the last piece ends with the
// sequence end code 00 00 01 B7 (added when the stream lacks it).
std::vector<std::vector<uint8_t>> CutMpegPictures(const std::vector<uint8_t>& stream);

// A subtitle payload: the 20-byte header {channel, time unit, time, duration, text size}, then the
// text.
std::vector<uint8_t> SubtitlePayload(uint32_t channel, int32_t timeUnit, int32_t time, int32_t duration,
                                     const std::string& text);

class ZuzWriter {
public:
    struct Stream {
        uint32_t signature = 0;
        uint8_t channel = 0;
        uint32_t timeUnit = 1;      // chunk times count these per second
        uint32_t ticksPerChunk = 1; // video and alpha: the frame rate's denominator
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<uint32_t> chunkTimes;   // when empty: index × ticksPerChunk
        std::vector<uint8_t> chunkChannels; // when empty: `channel`
        // Header table columns, in the order written; Set/Remove change them after the writer's
        // own values are filled in.
        std::vector<std::pair<std::string, uint32_t>> fields;
        std::map<std::string, std::optional<uint32_t>> overrides;
        bool seekIndex = false;
        std::vector<uint8_t> zhaHeader;

        Stream& Set(const std::string& name, uint32_t value) {
            overrides[name] = value;
            return *this;
        }
        Stream& Remove(const std::string& name) {
            overrides[name] = std::nullopt;
            return *this;
        }
    };

    struct CuePoint {
        std::string name;
        uint64_t time;
        uint32_t type;
        std::string parameter;
    };

    // Where Build put things, for tests that look at the file's bytes.
    struct Placed {
        uint32_t signature;
        uint8_t channel;
        uint8_t dataType;
        uint64_t offset;
        uint32_t size; // whole chunk
    };

    Stream& AddVideo(uint32_t width, uint32_t height, uint32_t rateN, uint32_t rateD,
                     const std::vector<uint8_t>& mpegStream);
    Stream& AddAlpha(uint32_t width, uint32_t height, uint32_t rateN, uint32_t rateD, uint32_t alphaType,
                     const std::vector<uint8_t>& mpegStream);
    // Audio chunks as the encoder made them, each samplesPerChunk samples long; codec 4 is ZHA,
    // whose codec header goes to the metadata section.
    Stream& AddAudio(uint8_t channel, uint32_t samplingRate, uint32_t channelCount, uint32_t codec,
                     const std::vector<std::vector<uint8_t>>& chunks, uint32_t samplesPerChunk,
                     const std::vector<uint8_t>& zhaHeader = {});
    // Audio tracks encoded by the test encoders: ZDX chunks of samplesPerChunk samples after a
    // header chunk, with the end mark last; ZHA one frame a chunk after a header chunk, the header
    // also written to the metadata section.
    Stream& AddZdxAudio(uint8_t channel, uint32_t samplingRate, const std::vector<std::vector<int16_t>>& pcm,
                        uint32_t samplesPerChunk = 1024);
    Stream& AddZhaAudio(uint8_t channel, uint32_t samplingRate, const std::vector<std::vector<float>>& pcm);
    // One "@SBT" header for all subtitle channels; texts on any channel.
    Stream& AddSubtitles(uint32_t channelCount, uint32_t timeUnit);
    void AddSubtitle(uint32_t channel, int32_t time, int32_t duration, const std::string& text);
    Stream& AddCuePoints(uint32_t timeUnit, std::vector<CuePoint> points);
    // A header chunk of any signature and channel, written after the writer's own.
    void AddRawHeader(uint32_t signature, uint8_t channel, const std::vector<uint8_t>& table);

    void SetPaddingBetweenChunks(uint32_t bytes) { padding_ = bytes; }
    // Ends the file with a section end of every stream's own signature and channel, after its
    // last chunk: what marks the end of one movie's contents when movies follow one another.
    void SetStreamEnds(bool on) { streamEnds_ = on; }
    void SetTexts(std::string toolInformation, std::string encodeTime) {
        tool_ = std::move(toolInformation);
        encodeTime_ = std::move(encodeTime);
    }
    // The VAID table gives the file's length in a "filesize" column.
    void SetFileSizeColumn(bool on) { fileSizeColumn_ = on; }
    // Extra VAID rows (a stream id per row) after the streams' own.
    void AddVaidRows(uint32_t signature, uint32_t count) {
        extraVaidRows_.insert(extraVaidRows_.end(), count, signature);
    }

    std::vector<uint8_t> Build();

    // After Build.
    const std::vector<Placed>& placed() const { return placed_; }
    uint32_t minbuf() const { return minbuf_; }
    uint32_t avbps() const { return avbps_; }
    uint32_t ixsize(size_t stream) const { return ixsizes_.at(stream); }
    Stream& stream(size_t i) { return streams_.at(i); }

private:
    std::vector<uint8_t> Assemble(const std::vector<uint64_t>& chunkOffsets);

    std::vector<Stream> streams_;
    int subtitleStream_ = -1;
    int cueStream_ = -1;
    std::vector<CuePoint> cues_;
    std::vector<std::pair<std::pair<uint32_t, uint8_t>, std::vector<uint8_t>>> rawHeaders_;
    std::vector<uint32_t> extraVaidRows_;
    uint32_t padding_ = 0;
    bool streamEnds_ = false;
    bool fileSizeColumn_ = false;
    uint64_t fileSize_ = 0;
    std::string tool_ = "test writer";
    std::string encodeTime_ = "2026-12-13";
    std::vector<Placed> placed_;
    uint32_t minbuf_ = 0;
    uint32_t avbps_ = 0;
    std::vector<uint32_t> ixsizes_;
};

} // namespace Rediduduv::VadTest
