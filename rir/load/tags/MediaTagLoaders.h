// The tag-loader stubs of the sound tags (handed to the audio state's sound-tag reader) and of
// DefineVideoStream (handed to the video state); without those states the tags are skipped.
#pragma once

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// What the video support's state (type 33) offers the loader; the video state implements it.
class VideoTagSupport {
public:
    virtual void DefineVideoStream(LoadProcess* process, const TagInfo* info) = 0;

protected:
    ~VideoTagSupport() = default;
};

// DefineSound (14), StartSound (15), DefineButtonSound (17), SoundStreamHead (18, 45),
// SoundStreamBlock (19), DefineExternalSound (1006), DefineExternalStreamSound (1007).
void DefineSoundLoader(LoadProcess* process, const TagInfo* info);
void StartSoundLoader(LoadProcess* process, const TagInfo* info);
void ButtonSoundLoader(LoadProcess* process, const TagInfo* info);
void SoundStreamHeadLoader(LoadProcess* process, const TagInfo* info);
void SoundStreamBlockLoader(LoadProcess* process, const TagInfo* info);
void DefineExternalSoundLoader(LoadProcess* process, const TagInfo* info);
void DefineExternalStreamSoundLoader(LoadProcess* process, const TagInfo* info);
// DefineVideoStream (60).
void DefineVideoStreamLoader(LoadProcess* process, const TagInfo* info);
// Start-up, before any load.
void InstallMediaTagLoaders();

} // namespace RIr
} // namespace Rediduduv
