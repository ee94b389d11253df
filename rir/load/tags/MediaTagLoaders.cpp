// Sound and video tag-loader stubs: the load's audio or video state reads the tag; a load
// without one skips it and leaves no trace beyond the parse log.
#include "rir/load/tags/MediaTagLoaders.h"

#include "rir/sound/AudioState.h"
#include "rir/load/LoadProcess.h"
#include "rir/load/LoadStates.h"
#include "rir/load/tags/sound/SoundTagReader.h"
#include "rir/load/tags/TagLoaderTable.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Forwards sound and video tags to readers found anew on each call through the LoadProcess, so no
// pointer is kept between tags. The sound loaders share this helper, whose null result covers a
// process without load states, a state FromState does not accept and an audio state with no
// reader; the log line is the same for these cases. The video loader goes from the same load
// states to the video state instead. No loader here touches the stream itself, so a skipped tag is
// left unread for the tag loop to close.
SoundTagReader* MediaTagSoundReader(LoadProcess* process) {
    LoadStates* states = process->GetLoadStates();
    // Without load states a null goes into FromState, so this line relies on it to take null.
    AudioState* audio = AudioState::FromState(states ? states->GetAudioState() : nullptr);
    return audio ? audio->GetSoundTagReader() : nullptr;
}

} // namespace

void DefineSoundLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadDefineSound(process, info);
    else
        LoadProcess::LogParse("RIr_DefineSoundLoader: Audio library is not set.\n");
}

void StartSoundLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadStartSound(process, info);
    else
        LoadProcess::LogParse("RIr_StartSoundLoader: Audio library is not set.\n");
}

void ButtonSoundLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadButtonSound(process, info);
    else
        LoadProcess::LogParse("RIr_ButtonSoundLoader: Audio library is not set.\n");
}

// Serves both codes 18 and 45 and does not tell them apart; a reader that needs the difference
// must take it from the process or info it is handed.
void SoundStreamHeadLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadSoundStreamHead(process, info);
    else
        LoadProcess::LogParse("RIr_SoundStreamHeadLoader: Audio library is not set.\n");
}

void SoundStreamBlockLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadSoundStreamBlock(process, info);
    else
        LoadProcess::LogParse("RIr_SoundStreamBlockLoader: Audio library is not set.\n");
}

void DefineExternalSoundLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadDefineExternalSound(process, info);
    else
        LoadProcess::LogParse("RIr_DefineExternalSoundLoader: Audio library is not set.\n");
}

void DefineExternalStreamSoundLoader(LoadProcess* process, const TagInfo* info) {
    if (SoundTagReader* reader = MediaTagSoundReader(process))
        reader->ReadDefineExternalStreamSound(process, info);
    else
        LoadProcess::LogParse("RIr_DefineExternalStreamSoundLoader: Audio library is not set.\n");
}

void DefineVideoStreamLoader(LoadProcess* process, const TagInfo* info) {
    LoadStates* states = process->GetLoadStates();
    // The cast yields null both for a missing state and for one that does not implement
    // VideoTagSupport, so both end in the log branch. The pointer is borrowed: the interface's
    // protected destructor forbids deleting through it.
    auto* video = dynamic_cast<VideoTagSupport*>(states ? states->GetVideoState() : nullptr);
    if (video)
        video->DefineVideoStream(process, info);
    else
        LoadProcess::LogParse("RIr_DefineVideoStream: Video library is not set.\n");
}

// Every code here lies in 0 to 91 or 1000 to 1009, so the results of Install can be ignored; 1006,
// for example, lands in entry 92 + 6 = 98. A later Install for the same code replaces the entry.
void InstallMediaTagLoaders() {
    TagLoaderTable::Install(14, DefineSoundLoader);
    TagLoaderTable::Install(15, StartSoundLoader);
    TagLoaderTable::Install(17, ButtonSoundLoader);
    TagLoaderTable::Install(18, SoundStreamHeadLoader);
    TagLoaderTable::Install(45, SoundStreamHeadLoader);
    TagLoaderTable::Install(19, SoundStreamBlockLoader);
    TagLoaderTable::Install(1006, DefineExternalSoundLoader);
    TagLoaderTable::Install(1007, DefineExternalStreamSoundLoader);
    TagLoaderTable::Install(60, DefineVideoStreamLoader);
}

} // namespace RIr
} // namespace Rediduduv
