// Sound tags read through the tag loop: DefineSound data (ADPCM decoded against our own encoder,
// plain samples, MP3), StartSound records, stream heads and blocks in sprite bodies, and loads
// without audio support.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/resource/ResourceBinding.h"
#include "render/resource/ResourceLib.h"
#include "rir/load/bind/FrameBindData.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/DisplayListTagLoaders.h"
#include "rir/load/tags/MediaTagLoaders.h"
#include "rir/load/tags/sound/SoundData.h"
#include "rir/load/tags/sound/SoundDecode.h"
#include "rir/load/tags/sound/SoundFileKey.h"
#include "rir/load/tags/sound/SoundInfo.h"
#include "rir/load/tags/sound/SoundResource.h"
#include "rir/load/tags/sound/SoundStreamInfo.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "rir/load/tags/sound/StartSoundTag.h"
#include "rir/load/tags/sprite/SpriteDef.h"
#include "rir/sound/AudioState.h"
#include "support/LoadTestHarness.h"
#include "support/SavedTagLoaders.h"
#include "support/fakes/FakeSoundRenderer.h"
#include "support/writer/MovieWriterSounds.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using namespace Rediduduv::Test;

namespace {

// Installs the sound and display-list loaders for one test and puts the table back afterwards.
class SoundTagLoaders : public SavedTagLoaders {
public:
    // The base is constructed before this body runs, so the table is saved before the two calls
    // change it.
    SoundTagLoaders() {
        InstallDisplayListTagLoaders();
        InstallMediaTagLoaders();
    }
};

// Loads a written movie through the tag loop with or without an audio state. The tests then look
// at what the load left behind: data entries, handles, frame tags, streams and messages.
class SoundTags : public ::testing::Test {
protected:
    void Load(const MovieWriter& tags, bool withAudio = true) {
        if (withAudio) {
            // The audio state has to be in the harness before the load begins, because the sound
            // tags look for it while they are read.
            Ptr<AudioState> audio = AdoptRef(new AudioState(&renderer, AdoptRef(new SoundTagReader).Get()));
            harness.AddState(audio.Get());
        }
        MovieWriter all;
        // ShowFrame and End are added here, so a test passes just the tags of interest, and
        // whatever follows its last ShowFrame still belongs to a frame.
        all.FileAttributes(kFileAttributeAS3).Append(tags).ShowFrame().End();
        // A failed ASSERT leaves this helper but not the test that called it. A caller that must
        // stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(harness.Load(MovieHeaderOptions(), all));
    }
    // The data the load recorded for a sound id (null when none).
    SoundData* DataOf(uint16_t id) {
        ResourceHandle handle;
        // An embedded sound is known by its bind index until it is bound. A handle that is not
        // indexed has no number to search the entries for.
        if (!harness.Content()->GetResourceHandle(id, &handle) || !handle.IsIndexed())
            return nullptr;
        for (ResourceDataEntry* e = harness.Content()->GetFirstResourceData(); e; e = e->next) {
            // The entry's pointer is cast to the base first and then checked by dynamic_cast, so
            // data of another kind, such as a file record, gives null.
            if (e->bindIndex == handle.GetBindIndex())
                return dynamic_cast<SoundData*>(static_cast<SoundDataBase*>(e->resourceData.data));
        }
        return nullptr;
    }
    // A sprite definition is held by its handle directly, so no search is needed. Null means an
    // unknown id or a character that is no sprite.
    SpriteDef* SpriteOf(uint16_t id) {
        ResourceHandle handle;
        if (!harness.Content()->GetResourceHandle(id, &handle))
            return nullptr;
        return dynamic_cast<SpriteDef*>(handle.GetResourcePtr());
    }

    // Comes first so that the loaders are in the table before the harness exists and stay there
    // until it is destroyed. The renderer outlives the harness for the same reason.
    SoundTagLoaders loaders;
    FakeSoundRenderer renderer;
    LoadHarness harness;
};

// Stereo output is interleaved, left then right. The two sides differ in height, sign and
// frequency, so swapped or mixed channels would show in a comparison.
std::vector<int16_t> SineWave(size_t frames, bool stereo) {
    std::vector<int16_t> out;
    for (size_t f = 0; f < frames; ++f) {
        out.push_back(int16_t(12000.0 * std::sin(double(f) * 0.05)));
        if (stereo)
            out.push_back(int16_t(-9000.0 * std::sin(double(f) * 0.021)));
    }
    return out;
}

} // namespace

// ADPCM loses detail, so the decoded data is compared with the values the encoder worked out along
// the way and not with the sine wave itself.
TEST_F(SoundTags, AdpcmDecodesWhatTheEncoderWroteAcrossBlocks) {
    struct Case {
        uint32_t codeBits;
        bool stereo;
        size_t frames;
    };
    // 4097 frames: the second block starts with a fresh header, not byte aligned.
    const Case cases[] = {{2, false, 4097}, {3, true, 4097}, {4, false, 9000}, {5, true, 4096}, {4, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.codeBits << " bits, stereo " << c.stereo << ", " << c.frames);
        std::vector<int16_t> expected;
        std::vector<int16_t> source = SineWave(c.frames, c.stereo);
        std::vector<uint8_t> body = EncodeAdpcm(source, c.stereo, c.codeBits, &expected);
        // A new harness per row, so that id 7 can be defined again without meeting the data of the
        // row before.
        harness = LoadHarness();
        MovieWriter tags;
        SoundFormatSpec format;
        format.format = 1;
        format.stereo = c.stereo;
        format.sixteenBit = false; // the flags keep the size bit as written
        DefineSound(tags, 7, format, uint32_t(c.frames), body);
        ASSERT_NO_FATAL_FAILURE(Load(tags));
        SoundData* data = DataOf(7);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetSampleCount(), c.frames);
        EXPECT_EQ(data->GetFlags(), kSoundData8Bit | kSoundDataPlain | (c.stereo ? kSoundDataStereo : 0u));
        // The decoded values take two bytes each although the flags say 8 bits, so the size
        // follows from the decoder's output and not from the flag.
        ASSERT_EQ(data->GetDataSize(), expected.size() * 2);
        EXPECT_EQ(memcmp(data->GetData(), expected.data(), data->GetDataSize()), 0);
    }
}

// The announced count comes from the file and must not decide the size of the buffer by itself. It
// is an upper limit, and the bits present are the other.
TEST_F(SoundTags, AdpcmSampleCountIsBoundedByTheBitsPresent) {
    // A huge announced count over three bytes: 22 bits hold one header, so one frame.
    MovieWriter tags;
    SoundFormatSpec format;
    format.format = 1;
    // The three bytes are 24 bits. The top two, binary 10, choose the code size, which leaves
    // exactly the 22 bits of one mono header.
    DefineSound(tags, 3, format, 0xFFFFFFFFu, {0x80 | 0x12, 0x34, 0x56});
    Load(tags);
    SoundData* data = DataOf(3);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetSampleCount(), 1u);
    EXPECT_EQ(data->GetDataSize(), 2u);

    EXPECT_EQ(SoundAdpcmFramesInBits(0, 4, false, 100), 0u);
    // 22 header bits and 4095 codes of 4 bits fill one block: 1 + 4095 = 4096 frames.
    EXPECT_EQ(SoundAdpcmFramesInBits(22 + 4 * 4095, 4, false, 0xFFFFFFFFu), 4096u);
    // 21 bits more are one short of a second header, so they add no frame.
    EXPECT_EQ(SoundAdpcmFramesInBits(22 + 4 * 4095 + 21, 4, false, 0xFFFFFFFFu), 4096u);
    // With the whole second header and one code there are two frames more, 4098.
    EXPECT_EQ(SoundAdpcmFramesInBits(22 + 4 * 4095 + 22 + 4, 4, false, 0xFFFFFFFFu), 4098u);
    // This many bits hold more frames than 32 bits can count, so the sum must be done in 64 bits
    // and then cut to the announced number.
    EXPECT_EQ(SoundAdpcmFramesInBits(uint64_t(1) << 40, 2, true, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

// Unsigned 8-bit samples become signed by flipping the top bit, while 16-bit samples and unknown
// formats keep their bytes.
TEST_F(SoundTags, PlainSamplesAreCopiedWithTheirFlags) {
    struct Case {
        uint8_t format;
        bool sixteen, stereo;
        std::vector<uint8_t> in, out;
        uint32_t flags;
    };
    // 0x80 is silence in unsigned samples and becomes 0x00, and 0xFF becomes 0x7F. In the flags,
    // 16-bit samples give 2 where 8-bit ones give 1, and stereo adds 8. The unknown format lacks
    // the 0x100 of the plain ones.
    const Case cases[] = {
        {0, false, false, {0x80, 0x00, 0xFF}, {0x00, 0x80, 0x7F}, 0x101},
        {3, false, true, {0x80, 0x00, 0xFF}, {0x00, 0x80, 0x7F}, 0x109},
        {3, true, true, {0x34, 0x12, 0x78}, {0x34, 0x12, 0x78}, 0x10A},
        {6, false, false, {0x80, 0x00, 0xFF}, {0x80, 0x00, 0xFF}, 0x001}, // unknown: kept as is
    };
    // The rows take ids 10 to 13, the MP3 sound takes 14 and the short stereo sound 15. The checks
    // below count through the ids in the same order.
    uint16_t id = 10;
    MovieWriter tags;
    for (const Case& c : cases) {
        SoundFormatSpec f;
        f.format = c.format;
        f.sixteenBit = c.sixteen;
        f.stereo = c.stereo;
        DefineSound(tags, id++, f, 3, c.in);
    }
    SoundFormatSpec mp3;
    mp3.format = 2;
    // 0xFFF0 does not fit a signed 16-bit number. Reading it back unchanged shows that the seek
    // value is taken as unsigned.
    DefineSound(tags, id, mp3, 1152, {1, 2, 3, 4}, 0xFFF0);
    SoundFormatSpec stereo16;
    stereo16.stereo = true;
    DefineSound(tags, uint16_t(id + 1), stereo16, 1000000, {1, 2, 3, 4, 5, 6, 7, 8, 9}); // holds 2 frames
    Load(tags);
    id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        SoundData* data = DataOf(id++);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetFlags(), c.flags);
        ASSERT_EQ(data->GetDataSize(), c.out.size());
        EXPECT_EQ(std::vector<uint8_t>(data->GetData(), data->GetData() + 3), c.out);
    }
    SoundData* data = DataOf(id);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFlags(), 0x202u);
    EXPECT_EQ(data->GetSeekSamples(), 0xFFF0);
    EXPECT_EQ(data->GetRate(), 44100u);
    EXPECT_EQ(data->GetSampleCount(), 1152u); // MP3 counts are not checked against the bytes
    data = DataOf(uint16_t(id + 1));
    ASSERT_NE(data, nullptr);
    // A 16-bit stereo frame is 4 bytes, so 9 bytes hold 2 whole frames and the announced million
    // is cut to that. The odd byte stays in the data but is not counted.
    EXPECT_EQ(data->GetSampleCount(), 2u);
    EXPECT_EQ(data->GetDataSize(), 9u);
}

TEST_F(SoundTags, Mp3TheRendererCannotPlayIsDropped) {
    // The loader asks for the capabilities while reading the tag, so they must be set before the
    // load.
    renderer.caps = SoundRenderer::kCapsNoMP3;
    MovieWriter tags;
    SoundFormatSpec mp3;
    mp3.format = 2;
    DefineSound(tags, 4, mp3, 1152, {1, 2, 3, 4});
    DefineSound(tags, 5, SoundFormatSpec(), 1, {0, 0});
    Load(tags);
    ResourceHandle handle;
    // A dropped sound gets no entry under its id, so later tags see it as undefined. The plain
    // sound after it loads as usual.
    EXPECT_FALSE(harness.Content()->GetResourceHandle(4, &handle));
    EXPECT_NE(DataOf(5), nullptr);
}

// Loading keeps just the data and a creator. This calls the creator as binding would, and shows
// that an embedded sound needs neither load states nor a binding for it.
TEST_F(SoundTags, EmbeddedSoundBecomesASoundResourceWhenBound) {
    MovieWriter tags;
    DefineSound(tags, 5, SoundFormatSpec(), 1, {0, 0});
    Load(tags);
    ResourceDataEntry* entry = harness.Content()->GetFirstResourceData();
    ASSERT_NE(entry, nullptr);
    ResourceBindData made;
    ASSERT_TRUE(
        entry->resourceData.creator->CreateResource(entry->resourceData.data, &made, nullptr, nullptr));
    ASSERT_NE(made.resource, nullptr);
    // The static_cast below relies on this type code, as it makes no check of its own.
    EXPECT_EQ(made.resource->GetResourceTypeCode(), 0x404u);
    auto* sound = static_cast<SoundResource*>(made.resource.Get());
    ASSERT_NE(sound->GetSoundInfo(), nullptr);
    // The resource wraps the very data object from the load and makes no copy.
    EXPECT_EQ(sound->GetSoundInfo()->GetData(), entry->resourceData.data);
    EXPECT_EQ(sound->GetSoundInfo()->GetRate(), 44100u);
}

TEST_F(SoundTags, StartSoundNeedsADefinedSound) {
    MovieWriter tags;
    DefineSound(tags, 5, SoundFormatSpec(), 1, {0, 0});
    SoundInfoSpec info;
    info.loopCount = 3;
    info.syncNoMultiple = true;
    info.envelope = std::vector<std::array<uint32_t, 3>>{{44100, 32768, 16384}};
    StartSound(tags, 5, info);
    // No DefineSound exists for id 9. The tag is reported in the log and left out of the frame,
    // which is why one frame tag is expected below.
    StartSound(tags, 9, SoundInfoSpec());
    Load(tags);
    EXPECT_TRUE(harness.HasMessage("StartSoundLoader - SoundId 9 is not defined"));
    FrameTagList frame = harness.Content()->GetFrameTags(0);
    ASSERT_EQ(frame.count, 1u);
    auto* tag = dynamic_cast<StartSoundTag*>(frame.tags[0]);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->record.characterId, 5);
    // The sound is not bound yet, so the record refers to it by bind index and not by pointer.
    EXPECT_TRUE(tag->record.handle.IsIndexed());
    EXPECT_EQ(tag->record.playInfo.loopCount, 3);
    EXPECT_TRUE(tag->record.playInfo.syncNoMultiple);
    ASSERT_EQ(tag->record.playInfo.envelope.GetSize(), 1u);
    EXPECT_FALSE(tag->IsRemoveTag());
}

// Without audio support, sound tags are skipped and not treated as errors: no handle, no frame tag
// and no message, not even for a StartSound whose sound was never recorded.
TEST_F(SoundTags, WithoutAudioStateSoundTagsLeaveNoTrace) {
    MovieWriter tags;
    DefineSound(tags, 5, SoundFormatSpec(), 1, {0, 0});
    StartSound(tags, 5, SoundInfoSpec());
    SoundStreamHead(tags, SoundFormatSpec(), 10);
    SoundStreamBlock(tags, {1, 2, 3, 4});
    Load(tags, false);
    ResourceHandle handle;
    EXPECT_FALSE(harness.Content()->GetResourceHandle(5, &handle));
    EXPECT_EQ(harness.Content()->GetFrameTags(0).count, 0u);
    EXPECT_EQ(harness.log->GetMessages().size(), 0u);
}

// The stream's range comes from the frames in which blocks with data appear, not from the place of
// the head.
TEST_F(SoundTags, StreamBlocksFillTheSpritesStreamAndMoveItsFrames) {
    SoundFormatSpec raw; // 16-bit mono little-endian
    MovieWriter body;
    // Two frames pass before the head, which puts it in frame 2 counted from 0. The two blocks
    // with data then fall in frames 3 and 4.
    body.ShowFrame().ShowFrame();
    SoundStreamHead(body, raw, 2);
    body.ShowFrame();
    SoundStreamBlock(body, {1, 0, 2, 0}).ShowFrame();
    SoundStreamBlock(body, {3, 0, 4, 0}).ShowFrame();
    SoundStreamBlock(body, {}).ShowFrame(); // empty: nothing at all
    SoundStreamHead(body, raw, 0);          // no samples per block: ignored
    MovieWriter tags;
    tags.DefineSprite(20, 6, body);
    Load(tags);
    SpriteDef* sprite = SpriteOf(20);
    ASSERT_NE(sprite, nullptr);
    SoundStreamInfo* stream = sprite->GetSoundStreamInfo();
    ASSERT_NE(stream, nullptr);
    // Still the 2 of the first head: the last one announces 0 samples and must not overwrite it.
    EXPECT_EQ(stream->sampleCount, 2);
    uint32_t start = 0, end = 0;
    Ptr<SoundInfo> info;
    stream->GetState(&start, &end, &info);
    EXPECT_EQ(start, 3u);
    // The empty block in frame 5 does not move the end.
    EXPECT_EQ(end, 4u);
    ASSERT_NE(info, nullptr);
    auto* data = dynamic_cast<SoundDataStreamed*>(info->GetData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFlags(), kSoundData16Bit | kSoundDataPlain | kSoundDataStreamed);
    EXPECT_EQ(data->GetSampleCount(), 4u);
    uint8_t bytes[8] = {};
    ASSERT_EQ(data->ReadBytes(0, bytes, 8), 8u);
    EXPECT_EQ(bytes[0], 1);
    // Each block adds two 16-bit samples after those already there, so byte 6 is the low byte of
    // the fourth sample, the 4 from the second block.
    EXPECT_EQ(bytes[6], 4);
}

// On the root timeline the stream belongs to the loaded data and not to a sprite definition.
TEST_F(SoundTags, RootTimelineStreamLivesWithTheLoadedData) {
    SoundFormatSpec raw;
    MovieWriter tags;
    SoundStreamHead(tags, raw, 2);
    tags.ShowFrame();
    SoundStreamBlock(tags, {1, 0, 2, 0}).ShowFrame();
    SoundStreamHead(tags, raw, 2); // a second head replaces the first
    SoundStreamBlock(tags, {3, 0, 4, 0}).ShowFrame();
    Load(tags);
    MovieLoadData* content = harness.Content();
    SoundStreamInfo* stream = content->GetSoundStreamInfo();
    ASSERT_NE(stream, nullptr);
    uint32_t start = 0, end = 0;
    Ptr<SoundInfo> info;
    stream->GetState(&start, &end, &info);
    // The first block was in frame 1, the second head and its block are in frame 2. A start of 2
    // shows that nothing of the first stream's range was carried over.
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 2u);
    EXPECT_EQ(content->GetStreamLoadingFrame(), content->GetLoadedFrames());
}

TEST_F(SoundTags, Mp3StreamHeaderOnlyBlockAndUnplayableStreams) {
    SoundFormatSpec mp3;
    mp3.format = 2;
    MovieWriter body;
    SoundStreamHead(body, mp3, 576, 33, 45);
    // The four bytes are the block's own header, a sample count of 0x0240 = 576 and a seek of 0,
    // with no MP3 data after it.
    SoundStreamBlock(body, {0x40, 0x02, 0, 0}).ShowFrame();
    MovieWriter tags;
    tags.DefineSprite(21, 1, body);
    {
        Load(tags);
        SoundStreamInfo* stream = SpriteOf(21)->GetSoundStreamInfo();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->latencySeek, 33);
        Ptr<SoundInfo> info;
        // Preset to 9 so that the 0 read back must have been written by GetState.
        uint32_t start = 9, end = 9;
        stream->GetState(&start, &end, &info);
        ASSERT_NE(info, nullptr); // made, with nothing appended
        EXPECT_EQ(start, 0u);
        // The 576 samples named in the header do not count, because no data came with them.
        EXPECT_EQ(info->GetData()->GetSampleCount(), 0u);
        // The seek value comes from the stream head, which was written with 33.
        EXPECT_EQ(info->GetData()->GetSeekSamples(), 33);
    }
    // The two limits act at different tags. Without streaming the head makes no stream, while
    // without MP3 the head still makes one and the block is refused, so it stays without sound
    // info.
    for (uint32_t caps : {uint32_t(SoundRenderer::kCapsNoStreaming), uint32_t(SoundRenderer::kCapsNoMP3)}) {
        SCOPED_TRACE(caps);
        harness = LoadHarness();
        renderer.caps = caps;
        Load(tags);
        SoundStreamInfo* stream = SpriteOf(21)->GetSoundStreamInfo();
        if (caps == SoundRenderer::kCapsNoStreaming) {
            EXPECT_EQ(stream, nullptr);
        } else {
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(stream->PeekSoundInfo(), nullptr); // the MP3 block is skipped
        }
    }
}

// A stream block does not carry a frame count for ADPCM, so the decoder takes the 100 announced by
// the head.
TEST_F(SoundTags, AdpcmStreamBlockDecodesTheHeadsSampleCount) {
    std::vector<int16_t> expected;
    std::vector<uint8_t> block = EncodeAdpcm(SineWave(100, false), false, 4, &expected);
    SoundFormatSpec adpcm;
    adpcm.format = 1;
    MovieWriter body;
    SoundStreamHead(body, adpcm, 100);
    SoundStreamBlock(body, block).ShowFrame();
    MovieWriter tags;
    tags.DefineSprite(22, 1, body);
    Load(tags);
    Ptr<SoundInfo> info;
    uint32_t start, end;
    SpriteOf(22)->GetSoundStreamInfo()->GetState(&start, &end, &info);
    ASSERT_NE(info, nullptr);
    auto* data = static_cast<SoundDataStreamed*>(info->GetData());
    ASSERT_EQ(data->GetSampleCount(), 100u);
    std::vector<int16_t> decoded(100);
    // 100 mono samples of two bytes each. Asking for exactly that and getting it shows that the
    // block was decoded in full.
    ASSERT_EQ(data->ReadBytes(0, decoded.data(), 200), 200u);
    EXPECT_EQ(decoded, expected);
}

namespace {

// Writes a sound that lives in a file of its own. The tests read back the format code 2, the rate
// 22050 and the seek value 5. Both names carry their length in front, so they need no terminator.
MovieWriter& DefineExternalSound(MovieWriter& w, uint16_t id, const std::string& exportName,
                                 const std::string& file) {
    MovieWriter body;
    body.U16(id).U16(2).U16(7).U16(8).U32(22050).U32(1000).U32(5);
    body.LengthPrefixedString(exportName).LengthPrefixedString(file);
    return w.Tag(1006, body);
}

} // namespace

// Covers both halves of an external sound: the load keeps a file record without opening anything,
// and binding then looks for the file and shares the resource through the library.
TEST_F(SoundTags, ExternalSoundIsSharedByFileAndMissingFilesAreReported) {
    const std::string dir = ::testing::TempDir();
    const std::string present = "ext_sound_present.wav";
    FILE* f = fopen((dir + "/" + present).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Four bytes are enough, since binding checks that the file is there and does not read sound
    // from it.
    fputs("RIFF", f);
    fclose(f);
    harness.AddState(AdoptRef(new FileOpener).Get());
    MovieWriter tags;
    DefineExternalSound(tags, 1, "music", present);
    DefineExternalSound(tags, 2, "again", present);
    DefineExternalSound(tags, 3, "none", "ext_sound_missing.wav");
    Ptr<AudioState> audio = AdoptRef(new AudioState(&renderer, AdoptRef(new SoundTagReader).Get()));
    harness.AddState(audio.Get());
    MovieWriter all;
    all.FileAttributes(kFileAttributeAS3).Append(tags).ShowFrame().End();
    // Begin is used in place of the fixture's Load because the movie needs a path: the sound files
    // are named relative to it.
    ASSERT_TRUE(harness.Begin(BuildMovieFile(MovieHeaderOptions(), all), 0, (dir + "/movie.swf").c_str()));
    harness.process->Execute();

    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    // The library given here is what lets two records find the same resource. With a separate
    // library for each call they could not share one.
    Ptr<LoadStates> bindStates = AdoptRef(new LoadStates(harness.bag.Get(), nullptr, lib->GetWeakLib()));
    bindStates->SetRelativePath(String((dir + "/movie.swf").c_str()));
    // Holds every result to the end of the loop, so the first resource is still alive when the
    // second record asks for the same file.
    std::vector<Ptr<Resource>> made;
    for (ResourceDataEntry* e = harness.Content()->GetFirstResourceData(); e; e = e->next) {
        // The cast is unchecked and relies on this movie defining nothing but external sounds.
        auto* file = static_cast<SoundFileInfo*>(e->resourceData.data);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->sampleRate, 22050u);
        EXPECT_EQ(file->formatCode, 2);
        ResourceBindData out;
        const bool ok = e->resourceData.creator->CreateResource(file, &out, bindStates.Get(), nullptr);
        EXPECT_EQ(ok, file->fileName != String("ext_sound_missing.wav"));
        // A failed creation is kept as null, so the positions in made match the order of the tags.
        made.push_back(out.resource);
    }
    ASSERT_EQ(made.size(), 3u);
    ASSERT_NE(made[0], nullptr);
    EXPECT_EQ(made[0].Get(), made[1].Get()); // one resource for one file
    EXPECT_EQ(made[2], nullptr);
    EXPECT_EQ(made[0]->GetResourceTypeCode(), 0x404u);
    auto* sound = static_cast<SoundResource*>(made[0].Get());
    auto* data = dynamic_cast<SoundFileData*>(sound->GetSoundInfo()->GetData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFlags(), uint32_t(kSoundDataFile));
    EXPECT_EQ(data->GetSeekSamples(), 5);
    // The stored name may have the folder in front, so the test looks for the file name within it.
    EXPECT_NE(std::string(data->GetFileName().ToCStr()).find(present), std::string::npos);
    EXPECT_EQ(harness.CountMessages("Failed to load sound '"), 1u);
    EXPECT_TRUE(harness.HasMessage("ext_sound_missing.wav'"));
    // A second binding asking for the missing file logs it again.
    ResourceBindData again;
    // The third entry is the missing file. Its failure is not remembered, so asking again looks
    // again and reports again.
    EXPECT_FALSE(harness.Content()->GetFirstResourceData()->next->next->resourceData.creator->CreateResource(
        harness.Content()->GetFirstResourceData()->next->next->resourceData.data, &again, bindStates.Get(),
        nullptr));
    EXPECT_EQ(harness.CountMessages("Failed to load sound '"), 2u);
}

// An external stream needs no blocks: one tag gives the sprite its format, its file and its frame
// range.
TEST_F(SoundTags, ExternalStreamSoundSetsTheTimelinesStream) {
    MovieWriter body;
    MovieWriter stream;
    // After three 16-bit values come the rate 44100, 5000 samples, the seek value 12, and the
    // first and last frame, 2 and 6.
    stream.U16(2).U16(0).U16(0).U32(44100).U32(5000).U32(12).U32(2).U32(6).LengthPrefixedString("voice.mp3");
    body.Tag(1007, stream).ShowFrame();
    MovieWriter tags;
    tags.DefineSprite(30, 1, body);
    Load(tags);
    SoundStreamInfo* info = SpriteOf(30)->GetSoundStreamInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->streamRate, 44100);
    EXPECT_EQ(info->sampleCount, 5000);
    EXPECT_EQ(info->format, 0);
    uint32_t start = 0, end = 0;
    Ptr<SoundInfo> sound;
    info->GetState(&start, &end, &sound);
    // The range is taken from the record. The tag itself stands in frame 0, so its place plays no
    // part.
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 6u);
    ASSERT_NE(sound, nullptr);
    auto* data = dynamic_cast<SoundFileData*>(sound->GetData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetFlags(), uint32_t(kSoundDataFileStreamed));
    EXPECT_EQ(data->GetSeekSamples(), 12);
    EXPECT_NE(std::string(data->GetFileName().ToCStr()).find("voice.mp3"), std::string::npos);
}

TEST_F(SoundTags, StreamBlockAfterAnExternalStreamLeavesTheFileRecordAlone) {
    // The file record carries the streamed bit among its flags; a block must not append to it.
    MovieWriter body;
    MovieWriter stream;
    stream.U16(2).U16(0).U16(0).U32(44100).U32(5000).U32(12).U32(0).U32(6).LengthPrefixedString("voice.mp3");
    body.Tag(1007, stream).ShowFrame();
    // As plain 16-bit samples these 8 bytes would add 4 to the count, and the block stands in
    // frame 1, inside the external stream's range.
    SoundStreamBlock(body, {1, 0, 2, 0, 3, 0, 4, 0}).ShowFrame();
    MovieWriter tags;
    tags.DefineSprite(31, 2, body);
    Load(tags);
    SoundStreamInfo* info = SpriteOf(31)->GetSoundStreamInfo();
    ASSERT_NE(info, nullptr);
    uint32_t start = 0, end = 0;
    Ptr<SoundInfo> sound;
    info->GetState(&start, &end, &sound);
    ASSERT_NE(sound, nullptr);
    // The cast also shows that the block did not put a new appendable record in place of the file
    // record.
    auto* data = dynamic_cast<SoundFileData*>(sound->GetData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetSampleCount(), 5000u);
    EXPECT_NE(std::string(data->GetFileName().ToCStr()).find("voice.mp3"), std::string::npos);
}
