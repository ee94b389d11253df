// The sound-tag readers: sound data decoded or copied once at load, start-sound records, button
// sounds, stream heads and blocks. Every count read from the file is bounded by the bytes the tag
// holds before anything is allocated for it.
#include "rir/load/tags/sound/SoundTagReader.h"

#include <new>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Log.h"
#include "render/resource/ResourceBinding.h"
#include "rir/load/ResourceDataCreator.h"
#include "render/resource/ResourceLib.h"
#include "render/resource/ResourceSlot.h"
#include "render/resource/ResourceWeakLib.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/data/MovieLoadData.h"
#include "rir/load/http/LocationInfo.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/SwfStream.h"
#include "rir/load/tags/sound/SoundData.h"
#include "rir/load/tags/sound/SoundDecode.h"
#include "rir/load/tags/sound/SoundFileKey.h"
#include "rir/load/tags/sound/SoundInfo.h"
#include "rir/load/tags/sound/SoundResource.h"
#include "rir/load/tags/sound/SoundStreamInfo.h"
#include "rir/load/tags/sound/StartSoundTag.h"
#include "rir/load/tags/sprite/ButtonDef.h"
#include "rir/load/tags/sprite/ButtonSoundDef.h"
#include "rir/sound/AudioState.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Reads the sound tags of a movie into resources, frame tags and stream records. Defined sounds,
// embedded or external, are registered under their id with a creator object, which makes the
// SoundResource later, at binding; a start sound becomes a tag of its frame. Stream tags work
// through the timeline being loaded, and the head has to precede its blocks because they take
// format, rate and sample count from it. ADPCM is decoded and plain samples are converted here,
// once, so the renderer gets finished samples for them. The renderer's capabilities decide whether
// stream tags and MP3 are kept.
constexpr int32_t kSoundTagRates[4] = {5512, 11025, 22050, 44100};

// Flags word of sound data from the SWF format fields.
uint32_t SoundTagDataFlags(uint32_t format, bool sixteenBit, bool stereo) {
    uint32_t flags = sixteenBit ? kSoundData16Bit : kSoundData8Bit;
    if (stereo)
        flags |= kSoundDataStereo;
    // Format 1 counts as plain because its ADPCM codes are decoded before they are stored: format
    // 1 with 16 bits and stereo gives 0x02 | 0x08 | 0x100 = 0x10A. Formats above 3 get neither the
    // plain nor the MP3 bit.
    if (format == 0 || format == 1 || format == 3)
        flags |= kSoundDataPlain;
    else if (format == 2)
        flags |= kSoundDataMP3;
    return flags;
}

// Sample frames n bytes of plain samples hold: an announced count above that would make the renderer
// read past the data. Other formats keep the count they announce.
uint32_t SoundTagPlainFrames(uint32_t format, uint32_t announced, uint32_t n, bool sixteenBit, bool stereo) {
    if (format != 0 && format != 3)
        return announced;
    // 16-bit stereo takes 4 bytes a frame, so 1000 bytes hold 250: an announced 300 becomes 250,
    // an announced 200 stays.
    const uint32_t held = n / ((sixteenBit ? 2u : 1u) * (stereo ? 2u : 1u));
    return announced < held ? announced : held;
}

// Bytes left in the open tag, never negative.
uint32_t SoundTagBytesLeft(SwfStream* stream) {
    const int64_t n = stream->GetTagBytesLeft();
    // Capped at INT32_MAX because the length goes on to ReadBytes as an int32_t.
    return n <= 0 ? 0 : n > int64_t(INT32_MAX) ? uint32_t(INT32_MAX) : uint32_t(n);
}

// Reads the ADPCM body of n bytes (code size in the top bits of its first byte) and decodes at
// most requested frames, as many as its bits hold, into place(frames, bytes); false when the
// body cannot be read or place gives nothing.
template <class Alloc>
bool SoundTagDecodeAdpcm(SwfStream* stream, uint32_t n, uint32_t requested, bool stereo, Alloc&& place) {
    // An empty body still calls place, so that DefineSound gets its empty record and does not take
    // the tag for a failure.
    if (n == 0) {
        place(0, 0);
        return true;
    }
    uint8_t* bytes = static_cast<uint8_t*>(Memory::Alloc(n, kStatSound));
    if (!bytes)
        return false;
    stream->ReadBytes(bytes, int32_t(n));
    // The top two bits, 0 to 3, stand for code sizes 2 to 5: a first byte of 0x80 means 4-bit
    // codes.
    const uint32_t codeBits = uint32_t(bytes[0] >> 6) + 2;
    // The two size bits are taken off the total here and skipped by the bit offset 2 in the decode
    // call; the two must agree. A one-byte body has 6 bits left, too few for a header, and gives 0
    // frames.
    const uint32_t frames = SoundAdpcmFramesInBits(uint64_t(n) * 8 - 2, codeBits, stereo, requested);
    const uint32_t channels = stereo ? 2 : 1;
    // A body near 2 GB holds more frames than a 32-bit byte size can describe.
    if (uint64_t(frames) * 2 * channels > UINT32_MAX) {
        Memory::Free(bytes);
        return false;
    }
    // Two bytes per sample: 100 stereo frames ask for 400 bytes.
    int16_t* out = place(frames, frames * 2 * channels);
    if (out)
        SoundAdpcmDecode(bytes, n, 2, codeBits, stereo, frames, out);
    Memory::Free(bytes);
    // With 0 frames a null from place is no failure: an empty SoundData has no buffer, and the
    // stream reader reserves nothing.
    return out != nullptr || frames == 0;
}

// Makes the resource of an embedded sound when the movie is bound.
class EmbeddedSoundCreator final : public ResourceDataCreator {
public:
    void AddRefData(void* data) const override { static_cast<SoundDataBase*>(data)->AddRef(); }
    void ReleaseData(void* data) const override { static_cast<SoundDataBase*>(data)->Release(); }
    // Wraps the loaded data in a new SoundInfo and SoundResource. The samples are shared by
    // reference and not copied, while the info, and with it the cached renderer sample, belongs to
    // this one resource. A resource already in out is kept and reported as success.
    bool CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates,
                        Heap* heap) const override {
        (void)bindStates;
        if (!out->resource && data) {
            Ptr<SoundInfo> info = AdoptRef(new SoundInfo(static_cast<SoundDataBase*>(data)));
            if (info) {
                Resource* made = heap ? new (heap) SoundResource(info.Get(), ResourceKey())
                                      : new SoundResource(info.Get(), ResourceKey());
                out->resource = AdoptRef(made);
            }
        }
        return out->resource != nullptr;
    }
};

} // namespace

const ResourceDataCreator* SoundTagReader::GetEmbeddedSoundCreator() {
    // Built on the first call, which C++ runs once even when threads arrive together. The creator
    // has no state, so one object can be shared.
    static const EmbeddedSoundCreator creator;
    return &creator;
}

// Goes from the load states to the audio state to the renderer, where each link may be missing. A
// result of 0 can mean no renderer, a failed query or a renderer without limits; hasRenderer
// separates the first case from the others.
uint32_t SoundTagReader::GetCaps(LoadProcess* process, bool* hasRenderer) {
    LoadStates* states = process->GetLoadStates();
    AudioState* audio = AudioState::FromState(states ? states->GetAudioState() : nullptr);
    SoundRenderer* renderer = audio ? audio->GetRenderer() : nullptr;
    *hasRenderer = renderer != nullptr;
    uint32_t caps = 0;
    // A failed query may have written to caps, so it is set back to no limits.
    if (renderer && !renderer->GetCaps(&caps))
        caps = 0;
    return caps;
}

SoundStreamTimeline* SoundTagReader::GetStreamTimeline(LoadProcess* process, const char* tagName) {
    // dynamic_cast answers null both when there is no timeline and when it is of a kind that holds
    // no stream. Both are logged here, so callers need only test for null.
    auto* timeline = dynamic_cast<SoundStreamTimeline*>(process->GetLoadingTimeline());
    if (!timeline)
        process->LogError("%s - this timeline cannot hold a streaming sound; tag is skipped", tagName);
    return timeline;
}

// Reads the header fields, then stores the body by format: ADPCM is decoded into a buffer sized
// for its frames, other formats keep their byte count. A null data pointer after that is the one
// sign of failure, and it skips the tag.
void SoundTagReader::ReadDefineSound(LoadProcess* process, const TagInfo* info) {
    (void)info;
    bool hasRenderer = false;
    const uint32_t caps = GetCaps(process, &hasRenderer);
    SwfStream* stream = process->GetStream();
    const uint16_t id = stream->ReadU16();
    const uint8_t fields = stream->ReadU8();
    // A packed byte of 0x2F means format 2, rate index 3 (44100), 16-bit and stereo.
    const uint32_t format = fields >> 4;
    const int32_t rate = kSoundTagRates[(fields >> 2) & 3];
    const bool sixteenBit = (fields & 0x02) != 0;
    const bool stereo = (fields & 0x01) != 0;
    const uint32_t sampleCount = stream->ReadU32();
    const uint32_t flags = SoundTagDataFlags(format, sixteenBit, stereo);
    int32_t seekSamples = 0;
    // MP3 bodies have this extra field ahead of their data. It must be read before the remaining
    // bytes are measured, or its two bytes would be stored as sound.
    if (format == 2)
        seekSamples = int32_t(stream->ReadU16());
    LoadProcess::LogParse("define sound: ch=%d, format=%d, rate=%d, 16=%d, stereo=%d, ct=%d\n", int(id),
                          int(format), rate, int(sixteenBit), int(stereo), int(sampleCount));

    const uint32_t n = SoundTagBytesLeft(stream);
    Ptr<SoundData> data;
    if (format == 1) {
        const bool made =
            SoundTagDecodeAdpcm(stream, n, sampleCount, stereo, [&](uint32_t frames, uint32_t bytes) {
                // Uses the frames the bits hold and not the announced count, so the record's count
                // agrees with its buffer.
                data = AdoptRef(new SoundData(flags, uint32_t(rate), frames, bytes));
                // A buffer that could not be allocated clears the record, and the null answer
                // tells the decoder to stop. A record of 0 bytes is valid and stays.
                if (data && !data->IsValid())
                    data.Clear();
                return data ? reinterpret_cast<int16_t*>(data->GetData()) : nullptr;
            });
        if (!made)
            data.Clear();
    } else {
        // Only the frame count is trimmed; the buffer still takes the n bytes of the body.
        const uint32_t frames = SoundTagPlainFrames(format, sampleCount, n, sixteenBit, stereo);
        data = AdoptRef(new SoundData(flags, uint32_t(rate), frames, n));
        if (data && data->IsValid()) {
            data->SetSeekSamples(seekSamples);
            // Read straight into the record's buffer and converted there, with no second buffer.
            stream->ReadBytes(data->GetData(), int32_t(n));
            SoundCopySamples(data->GetData(), n, sixteenBit, format, data->GetData());
        } else {
            data.Clear();
        }
    }
    if (!data) {
        process->LogError("DefineSound - out of memory for sound id = %d; tag is skipped", int(id));
        return;
    }
    // MP3 data the renderer cannot play is dropped: the id stays undefined.
    if (!hasRenderer || format != 2 || !(caps & SoundRenderer::kCapsNoMP3))
        process->AddResourceData(id, ResourceData{GetEmbeddedSoundCreator(), data.Get()});
}

// Queues a start-sound tag for the frame being loaded. The sound must be defined before this tag:
// its handle is looked up first, and an unknown id logs an error and drops the tag with its play
// info unread.
void SoundTagReader::ReadStartSound(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    const uint16_t id = stream->ReadU16();
    ResourceHandle handle;
    if (!process->GetContent()->GetResourceHandle(id, &handle)) {
        process->LogError("StartSoundLoader - SoundId %d is not defined", int(id));
        return;
    }
    StartSoundTag* tag = process->GetContent()->NewTagData<StartSoundTag>();
    if (!tag) {
        process->LogError("StartSoundLoader - out of memory for SoundId %d", int(id));
        return;
    }
    tag->record.handle = handle;
    tag->record.characterId = int32_t(id);
    tag->record.playInfo.Read(stream);
    LoadProcess::LogParse("StartSound tag: id=%d, stop = %d, loop ct = %d\n", int(id),
                          int(tag->record.playInfo.syncStop), int(tag->record.playInfo.loopCount));
    process->AddFrameTag(tag);
}

// Reads the button's sound records in stream order, kRecordCount of them. The answer is null when
// the definition could not be allocated, yet the records have been read by then, so the stream
// position is the same either way.
ButtonSoundDef* SoundTagReader::ReadButtonSoundDef(LoadProcess* process, const TagInfo* info) {
    (void)info;
    LoadProcess::LogParse("button sound options:\n");
    ButtonSoundDef* def = new (process->GetContent()->GetHeap()) ButtonSoundDef;
    SwfStream* stream = process->GetStream();
    SoundTagRecord scratch;
    for (int i = 0; i < ButtonSoundDef::kRecordCount; ++i) {
        // Without a definition the fields go into scratch, which keeps the reads going.
        SoundTagRecord& record = def ? def->records[i] : scratch;
        uint16_t id = stream->ReadU16();
        record.characterId = id;
        // Id 0 means no sound for this state, and no play info follows it in the stream.
        if (id == 0)
            continue;
        // An undefined id is logged and then treated like a known one: its play info is in the
        // stream and must be read, or the next record would start in the middle of it.
        if (!process->GetContent()->GetResourceHandle(id, &record.handle))
            LoadProcess::LogParse("sound tag not found, SoundId=%d, button state #=%i", int(id), i);
        LoadProcess::LogParse("\n  SoundId = %d\n", int(id));
        record.playInfo.Read(stream);
    }
    return def;
}

// Finds the button the tag names and passes the rest of the tag to ButtonDef::Read, with the
// stream just past the button id.
void SoundTagReader::ReadButtonSound(LoadProcess* process, const TagInfo* info) {
    uint16_t buttonId = process->GetStream()->ReadU16();
    ResourceHandle handle;
    Resource* resource = nullptr;
    if (process->GetContent()->GetResourceHandle(buttonId, &handle))
        resource = handle.GetResourcePtr();
    if (!resource) {
        process->LogError("ButtonDef %d referenced in ButtonSound tag not found", int(buttonId));
        return;
    }
    // The id may belong to another kind of resource, so the type code is tested before the
    // static_cast. Such a tag is passed over without an error, and so is a call without tag info.
    if ((resource->GetResourceTypeCode() & kResourceTypeKindMask) != kResourceTypeButtonDef || !info)
        return;
    static_cast<ButtonDef*>(resource)->Read(process, *info);
}

// Makes the record that describes the coming stream blocks. It is filled completely before it is
// set on the timeline, because its head fields are read without a lock from then on.
void SoundTagReader::ReadSoundStreamHead(LoadProcess* process, const TagInfo* info) {
    LoadProcess::LogParse("SoundStreamHead%c\n", info && info->TagType == 45 ? '2' : ' ');
    bool hasRenderer = false;
    if (GetCaps(process, &hasRenderer) & SoundRenderer::kCapsNoStreaming)
        return;
    SwfStream* stream = process->GetStream();
    const uint8_t playback = stream->ReadU8();
    const uint8_t streamFields = stream->ReadU8();
    Ptr<SoundStreamInfo> head = AdoptRef(new SoundStreamInfo);
    if (!head)
        return;
    head->playbackRate = kSoundTagRates[(playback >> 2) & 3];
    head->playback16Bit = (playback >> 1) & 1;
    head->playbackStereo = playback & 1;
    // Packed like the DefineSound byte: 0x26 means format 2, rate index 1 (11025), 16-bit and
    // mono.
    head->format = streamFields >> 4;
    head->streamRate = kSoundTagRates[(streamFields >> 2) & 3];
    head->stream16Bit = (streamFields >> 1) & 1;
    head->streamStereo = streamFields & 1;
    head->sampleCount = stream->ReadU16();
    // The field is there for MP3 alone; reading it for another format would run past the head.
    head->latencySeek = head->format == 2 ? int32_t(stream->ReadU16()) : 0;
    LoadProcess::LogParse("  PlaybackSoundRate: %d\n  PlaybackSound16bit: %d\n  PlaybackStereo: %d\n"
                          "  SoundCompression: %d\n",
                          head->playbackRate, head->playback16Bit, head->playbackStereo, head->format);
    LoadProcess::LogParse("  StreamSoundRate: %d\n  StreamSound16bit: %d\n  StreamStereo: %d\n"
                          "  StreamSampleCount: %d\n  LatencySeek: %d\n",
                          head->streamRate, head->stream16Bit, head->streamStereo, head->sampleCount,
                          head->latencySeek);
    // A head that announces no samples is dropped, and the timeline keeps the record it had, if
    // there was one.
    if (head->sampleCount == 0)
        return;
    if (SoundStreamTimeline* timeline = GetStreamTimeline(process, "SoundStreamHead"))
        timeline->SetSoundStreamInfo(head.Get());
}

// Appends one block to the timeline's stream. The first block with data makes the
// SoundDataStreamed and its info; later ones extend them. The sound may already be playing, so
// bytes are written between appendBlock, which leaves the lock held, and unlock. A path that got a
// place must unlock exactly once, and one that got null must not unlock.
void SoundTagReader::ReadSoundStreamBlock(LoadProcess* process, const TagInfo* info) {
    (void)info;
    bool hasRenderer = false;
    const uint32_t caps = GetCaps(process, &hasRenderer);
    if (caps & SoundRenderer::kCapsNoStreaming)
        return;
    SoundStreamTimeline* timeline = GetStreamTimeline(process, "SoundStreamBlock");
    SoundStreamInfo* stream = timeline ? timeline->GetSoundStreamInfo() : nullptr;
    if (!stream) {
        // A block without a head has no format to be read with.
        LoadProcess::LogParse("SoundStreamBlock without SoundStreamHead: skipped\n");
        return;
    }
    if (stream->format == 2 && (caps & SoundRenderer::kCapsNoMP3))
        return;
    SwfStream* in = process->GetStream();
    // Signed and 64 bits wide, so that taking the 4 MP3 header bytes off below can go under zero
    // without wrapping.
    int64_t n = SoundTagBytesLeft(in);
    LoadProcess::LogParse("SoundStreamBlock: size=%d", int(n));
    if (n == 0)
        return;
    const uint32_t frame = timeline->GetStreamLoadingFrame();
    SoundInfo* soundInfo = stream->PeekSoundInfo();
    if (!soundInfo) {
        const uint32_t flags =
            SoundTagDataFlags(uint32_t(stream->format), stream->stream16Bit != 0, stream->streamStereo != 0);
        Ptr<SoundDataStreamed> data = AdoptRef(new SoundDataStreamed(flags, uint32_t(stream->streamRate)));
        Ptr<SoundInfo> made = data ? AdoptRef(new SoundInfo(data.Get())) : Ptr<SoundInfo>();
        if (!made) {
            process->LogError("SoundStreamBlock - out of memory for the streamed sound");
            return;
        }
        data->SetSeekSamples(stream->latencySeek);
        // The range goes in before the info, so a player that finds the info finds its range too.
        // Start and end are equal at first, which keeps the sound silent until a later block moves
        // the end.
        stream->SetFrames(frame, frame);
        stream->SetSoundInfo(made.Get());
        // The plain pointer stays good after made goes out of scope, because the stream record
        // holds a counted reference.
        soundInfo = made.Get();
    }
    stream->SetEndFrame(frame);
    SoundDataBase* base = soundInfo->GetData();
    // The file flags share the streamed bit: test both, or a file record is taken for blocks.
    if (!base || (base->GetFlags() & kSoundDataFileStreamed) != kSoundDataStreamed)
        return; // an external stream record: its data is the file
    // The test above makes this cast fit: under the mask, blocks give 0x1000, a file 0x2000 and a
    // streamed file 0x3000, and the first alone gets here.
    auto* data = static_cast<SoundDataStreamed*>(base);
    uint32_t samples = stream->sampleCount > 0 ? uint32_t(stream->sampleCount) : 0;
    // An MP3 block opens with its own sample count, used in place of the head's, and a second
    // 16-bit value that is skipped. These 4 bytes are not sound: a 420-byte block stores 416.
    if (stream->format == 2) {
        samples = in->ReadU16();
        in->ReadU16();
        n -= 4;
        if (n <= 0)
            return;
    }
    if (stream->format == 1) {
        const bool stereo = stream->streamStereo != 0;
        // Remembers whether appendBlock gave a place and so left the lock held. The decoder writes
        // into that place after the lambda returns, so the unlock has to wait until
        // SoundTagDecodeAdpcm is done.
        bool held = false;
        SoundTagDecodeAdpcm(in, uint32_t(n), samples, stereo, [&](uint32_t frames, uint32_t bytes) {
            // A block too short for a frame reserves nothing and takes no lock.
            uint8_t* place = frames ? data->appendBlock(frames, bytes) : nullptr;
            held = place != nullptr;
            return reinterpret_cast<int16_t*>(place);
        });
        if (held)
            data->unlock();
        return;
    }
    // Trims the count to what the bytes hold, since GetSampleCount adds up these values over the
    // blocks.
    samples = SoundTagPlainFrames(uint32_t(stream->format), samples, uint32_t(n), stream->stream16Bit != 0,
                                  stream->streamStereo != 0);
    uint8_t* place = data->appendBlock(samples, uint32_t(n));
    if (!place) {
        process->LogError("SoundStreamBlock - out of memory for a block of %d bytes", int(n));
        return;
    }
    // The lock stays held over the read and the conversion, so a reader on another thread does not
    // see unconverted bytes.
    in->ReadBytes(place, int32_t(n));
    SoundCopySamples(place, uint32_t(n), stream->stream16Bit != 0, uint32_t(stream->format), place);
    data->unlock();
}

// Stores just the description of the sound; the file is looked for when ExternalSoundCreator binds
// it. The fields must be read in this order, which is their order in the tag, with the export name
// ahead of the file name.
void SoundTagReader::ReadDefineExternalSound(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    Ptr<SoundFileInfo> file = AdoptRef(new SoundFileInfo);
    if (!file)
        return;
    const uint16_t id = stream->ReadU16();
    file->formatCode = stream->ReadU16();
    file->value1 = stream->ReadU16();
    file->value2 = stream->ReadU16();
    file->sampleRate = stream->ReadU32();
    file->sampleCount = stream->ReadU32();
    file->seekSamples = stream->ReadU32();
    stream->ReadLengthPrefixedString(&file->exportName);
    stream->ReadLengthPrefixedString(&file->fileName);
    LoadProcess::LogParse("  DefineExternalSound: id = 0x%X, fmt = %d, name = '%s', exp = '%s'\n",
                          unsigned(id), int(file->formatCode), file->fileName.ToCStr(),
                          file->exportName.ToCStr());
    process->AddResourceData(id, ResourceData{GetExternalSoundCreator(), file.Get()});
}

// Makes a complete stream record from one tag: the frame range comes from the tag and the data is
// a file name, so no blocks are needed. The URL is built right here, whereas DefineExternalSound
// leaves that to binding.
void SoundTagReader::ReadDefineExternalStreamSound(LoadProcess* process, const TagInfo* info) {
    (void)info;
    SwfStream* stream = process->GetStream();
    Ptr<SoundStreamInfo> record = AdoptRef(new SoundStreamInfo);
    if (!record)
        return;
    const uint16_t format = stream->ReadU16();
    // Two 16-bit fields that are not kept; they are read to reach the rate.
    stream->ReadU16();
    stream->ReadU16();
    const uint32_t rate = stream->ReadU32();
    const uint32_t sampleCount = stream->ReadU32();
    const uint32_t seekSamples = stream->ReadU32();
    const uint32_t startFrame = stream->ReadU32();
    const uint32_t endFrame = stream->ReadU32();
    String fileName;
    stream->ReadLengthPrefixedString(&fileName);
    LoadProcess::LogParse("  DefineExternalStreamSound: fmt = %d, name = '%s'\n", int(format),
                          fileName.ToCStr());
    record->streamRate = int32_t(rate);
    record->sampleCount = int32_t(sampleCount);
    record->latencySeek = int32_t(seekSamples);
    String url;
    if (LoadStates* states = process->GetLoadStates())
        states->BuildURL(&url,
                         LocationInfo(LocationInfo::kUseSoundFile, fileName, states->GetRelativePath()));
    else
        url = fileName;
    // The last argument selects kSoundDataFileStreamed, the flags by which ReadSoundStreamBlock
    // recognises the record and leaves it alone.
    Ptr<SoundFileData> data = AdoptRef(new SoundFileData(url.ToCStr(), rate, sampleCount, true));
    Ptr<SoundInfo> sound = data ? AdoptRef(new SoundInfo(data.Get())) : Ptr<SoundInfo>();
    if (!sound)
        return;
    data->SetSeekSamples(int32_t(seekSamples));
    // Range, seek count and info are all in place before the timeline gets the record and a player
    // can find it.
    record->SetFrames(startFrame, endFrame);
    record->SetSoundInfo(sound.Get());
    if (SoundStreamTimeline* timeline = GetStreamTimeline(process, "DefineExternalStreamSound"))
        timeline->SetSoundStreamInfo(record.Get());
}

namespace {

String SoundTagFailText(const String& url) {
    String text("Failed to load sound '");
    text += url;
    text += "'";
    return text;
}

// Makes (or shares through the resource library) the resource of an external sound file.
class ExternalSoundCreator final : public ResourceDataCreator {
public:
    void AddRefData(void* data) const override { static_cast<SoundFileInfo*>(data)->AddRef(); }
    void ReleaseData(void* data) const override { static_cast<SoundFileInfo*>(data)->Release(); }
    bool CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates, Heap* heap) const override;

private:
    // The sound resource when the file opens, else null.
    static Ptr<SoundResource> Open(const SoundFileInfo& info, const ResourceKey& key, State* opener,
                                   Heap* heap);
};

// Checks that the file opens and then makes a resource that holds its name, not its samples. An
// opener of the wrong type, a file that does not open and a lack of memory all answer null, so the
// caller reports them with one text.
Ptr<SoundResource> ExternalSoundCreator::Open(const SoundFileInfo& info, const ResourceKey& key,
                                              State* opener, Heap* heap) {
    auto* files = dynamic_cast<FileOpenerBase*>(opener);
    if (!files)
        return Ptr<SoundResource>();
    // Only the file's presence is tested: the renderer opens it by name when it plays.
    Ptr<File> file = AdoptRef(files->OpenFile(info.fileName.ToCStr(), 0x21, 438));
    if (!file || !file->IsOpen() || file->LastError() != 0)
        return Ptr<SoundResource>();
    file.Clear();
    Ptr<SoundFileData> data =
        AdoptRef(new SoundFileData(info.fileName.ToCStr(), info.sampleRate, info.sampleCount, false));
    if (!data)
        return Ptr<SoundResource>();
    data->SetSeekSamples(int32_t(info.seekSamples));
    Ptr<SoundInfo> sound = AdoptRef(new SoundInfo(data.Get()));
    if (!sound)
        return Ptr<SoundResource>();
    // The resource carries the key it is shared under; an embedded sound gets an empty one.
    return AdoptRef(heap ? new (heap) SoundResource(sound.Get(), key) : new SoundResource(sound.Get(), key));
}

// Builds the URL and a key from it, then asks the weak library who makes the sound. On
// kResolveSlot this call makes it and settles the slot; on kResource it exists already; otherwise
// the call waits for the result. Without a library it is made here and not shared. The ways meet
// at the resource test, where a missing one is logged with its error text.
bool ExternalSoundCreator::CreateResource(void* data, ResourceBindData* out, LoadStates* bindStates,
                                          Heap* heap) const {
    auto* given = static_cast<SoundFileInfo*>(data);
    if (!given || !out || !bindStates)
        return false;
    // The file name is replaced by the URL below, so this works on a copy: a second binding of the
    // same data must start from the tag's name again, not from a finished URL.
    Ptr<SoundFileInfo> info = AdoptRef(new SoundFileInfo(*given));
    if (!info)
        return false;
    String url;
    bindStates->BuildURL(
        &url, LocationInfo(LocationInfo::kUseSoundFile, info->fileName, bindStates->GetRelativePath()));
    // Has to happen before the key is made, because keys are compared by this name.
    info->fileName = url;
    BindStates* states = bindStates->GetBindStates();
    // The opener is part of the key, so one URL reached through two openers stays two resources.
    State* opener = states ? states->Get(BindStates::kFileOpener) : nullptr;
    ResourceKey key = SoundFileKey::Create(info.Get(), opener);
    if (key.IsEmpty())
        return false;

    Ptr<Resource> resource;
    String failText;
    BindHandle handle;
    ResourceWeakLib* weakLib = bindStates->GetWeakLib();
    // kFailed merely fills in when there is no library; the test for weakLib below sends that case
    // to the branch that makes the sound.
    const int32_t bound =
        weakLib ? ResourceLib::BindResourceKey(weakLib, &handle, key) : int32_t(BindHandle::kFailed);
    if (bound == BindHandle::kResolveSlot || !weakLib) {
        // Without a library the sound is made for this binding alone.
        Ptr<ResourceSlot> slot(handle.GetResourceSlot());
        Ptr<SoundResource> made = Open(*info, key, opener, heap);
        // The slot must be settled on success and on failure alike, since other bindings of the
        // same key may be waiting on it. It is null when there is no library.
        if (made) {
            resource = made;
            if (slot)
                slot->Resolve(made.Get());
        } else {
            failText = SoundTagFailText(url);
            if (slot)
                slot->CancelResolve(failText.ToCStr());
        }
    } else if (bound == BindHandle::kResource) {
        resource = handle.GetResource();
    } else {
        // Taken before the wait, so that its error text is at hand if the wait ends without a
        // resource.
        Ptr<ResourceSlot> slot(handle.GetResourceSlot());
        // The wait hands over a reference, hence AdoptRef.
        resource = AdoptRef(handle.WaitForResource());
        if (!resource)
            failText = slot ? slot->GetErrorText() : SoundTagFailText(url);
    }
    if (!resource) {
        Log::LogError(bindStates->GetLog(), "%s", failText.ToCStr());
        return false;
    }
    out->resource = resource;
    return true;
}

} // namespace

const ResourceDataCreator* SoundTagReader::GetExternalSoundCreator() {
    static const ExternalSoundCreator creator;
    return &creator;
}

} // namespace RIr
} // namespace Rediduduv
