// The mixer every sound of the process goes through: float mixing at 48,000 Hz stereo in blocks
// of at most 256 frames, channels and channel groups with volume, constant-power pan, pause,
// mute, delays on the DSP clock (which counts output frames), loops, sync points and a fader
// gain at the head of a group. Game-thread calls take the mixer's lock and act from the next
// block; `render` mixes on the calling thread (the output thread, or a test) and runs channel
// callbacks after releasing the lock. Channels and groups are named by ids, so a stale id is
// only a failed call.
#pragma once

#include "platform/audio/AudioSound.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Rediduduv::Platform {

class AudioOutput;

// A channel or a channel group (bit 63 set); 0 is no control.
using AudioControlId = uint64_t;

enum class AudioCallbackType { End, SyncPoint };

// A step of a channel's level schedule: from source frame `frame` on, the channel plays at this
// volume and pan (applied by the mixer on the exact frame).
struct AudioEnvelopeStep {
    uint32_t frame = 0;
    float volume = 1.0f;
    float pan = 0.0f;
};

// Runs on the mixing thread, without the mixer's lock: it may call the mixer.
using AudioChannelCallback =
    std::function<void(AudioControlId channel, AudioCallbackType type, int syncIndex, void* userData)>;

class AudioMixer {
public:
    static constexpr int kOutputRate = 48000;
    static constexpr int kMaxBlock = 256;
    static constexpr int kSpeakerMode51 = 6;

    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // The output stays 48,000 Hz stereo: rate 0 or 48,000 is accepted, a 5.1 request mixes to stereo.
    bool setSoftwareFormat(int rate, int speakerMode, int rawSpeakers);
    void getSoftwareFormat(int* rate, int* channels) const;

    // Sounds. Memory is read during the call only; nothing keeps the pointer.
    AudioSoundPtr createSound(const std::string& path);
    AudioSoundPtr createSoundFromMemory(const void* data, size_t size);
    AudioSoundPtr createSoundFromCallbacks(const std::string& name, const AudioFileCallbacks& callbacks);
    // MP3 bytes decoded whole (the decoder delay kept); null when they do not decode.
    AudioSoundPtr createSoundFromMp3(const void* data, size_t size);
    // PCM read in place (no copy): the caller keeps `data` alive until releaseSound.
    AudioSoundPtr createSoundFromPCM(const void* data, size_t size, AudioSampleFormat format, int channels,
                                     int rate);
    // A looping user sound (1, 2 or 6 channels of the format), silent until written.
    AudioSoundPtr createUserSound(int channels, int rate, uint32_t frames,
                                  AudioSampleFormat format = AudioSampleFormat::Float);
    // Stops every channel playing the sound and drops the mixer's references to it: after the
    // call no mixing reads its data.
    void releaseSound(const AudioSoundPtr& sound);

    // Plays on `group` (0: master); false/0 on failure.
    AudioControlId playSound(const AudioSoundPtr& sound, AudioControlId group, bool paused);
    AudioControlId masterGroup() const { return kMasterGroup; }
    AudioControlId createChannelGroup(const std::string& name);

    // Channel control, for channels and groups alike.
    bool stop(AudioControlId id);
    bool setPaused(AudioControlId id, bool paused);
    bool getPaused(AudioControlId id, bool* paused);
    bool isPlaying(AudioControlId id, bool* playing);
    bool setVolume(AudioControlId id, float volume);
    bool getVolume(AudioControlId id, float* volume);
    bool setPan(AudioControlId id, float pan);
    // Levels of input 0 on outputs 0 and 1 (m00, m10), as a 2 x 1 matrix.
    bool getMixMatrix(AudioControlId id, float* m00, float* m10);
    bool setMute(AudioControlId id, bool mute);
    bool getMute(AudioControlId id, bool* mute);
    // DSP clock of the control and of its parent: both the mixer's output frame count.
    bool getDSPClock(AudioControlId id, uint64_t* clock, uint64_t* parentClock);
    bool setDelay(AudioControlId id, uint64_t start, uint64_t end, bool stopChannels);
    bool getDelay(AudioControlId id, uint64_t* start, uint64_t* end, bool* stopChannels);
    bool setCallback(AudioControlId id, AudioChannelCallback callback, void* userData);
    // Looping mode: true loops (normal), false plays once.
    bool setLoopMode(AudioControlId id, bool loop);
    bool getLoopMode(AudioControlId id, bool* loop);
    // -1 loops for ever; n plays n + 1 passes.
    bool setLoopCount(AudioControlId id, int count);
    bool getLoopCount(AudioControlId id, int* count);
    bool setLoopPoints(AudioControlId id, uint32_t start, AudioTimeUnit startUnit, uint32_t end,
                       AudioTimeUnit endUnit);
    bool setPosition(AudioControlId id, uint32_t position, AudioTimeUnit unit);
    // The channel's own level schedule, steps in rising frame order (empty clears it). Steps
    // before the current position do not apply; a loop pass applies them again.
    bool setEnvelope(AudioControlId id, std::vector<AudioEnvelopeStep> steps);
    bool getPosition(AudioControlId id, uint32_t* position, AudioTimeUnit unit);
    // Channels playing in a group (directly in it), and the index-th of them (0: none).
    int getChannelCount(AudioControlId group);
    AudioControlId getChannel(AudioControlId group, int index);

    // The fader at the head of a group: gain in dB applied to everything the group mixes.
    bool setFaderGainDb(AudioControlId group, float gainDb);
    float faderGainDb(AudioControlId group);

    uint64_t dspClock();
    // Game-thread update: frees the slots of ended channels.
    void update();

    // Called on the mixing thread after every block, without the mixer's lock, with the DSP
    // clock at the block's end: the event layer advances its timelines there.
    void setBlockListener(std::function<void(uint64_t clock)> listener);

    // Mixes `frames` frames of interleaved stereo floats into out, in blocks of at most 256.
    void render(uint32_t frames, float* out);

    // Output through the sound device (SDL) or, without one, a thread that keeps real time.
    bool startOutput();
    void stopOutput();
    bool outputIsDevice() const;
    // Why the output has no device ("" with one, or without an output).
    std::string outputFailure() const;

private:
    static constexpr AudioControlId kGroupBit = uint64_t(1) << 63;
    static constexpr AudioControlId kMasterGroup = kGroupBit | 0;

    struct Control {
        float volume = 1.0f;
        float pan = 0.0f;
        bool paused = false;
        bool mute = false;
        uint64_t delayStart = 0;
        uint64_t delayEnd = 0; // 0: none
        bool delayStops = true;
    };
    struct Group {
        Control c;
        std::string name;
        uint32_t parent = 0;
        float faderGain = 1.0f;
        float faderDb = 0.0f;
    };
    struct Channel {
        Control c;
        uint32_t generation = 0;
        bool active = false;
        AudioSoundPtr sound;
        uint32_t group = 0;
        double position = 0.0; // source frames
        bool loop = false;
        int loopCount = -1;
        uint32_t loopStart = 0;
        uint32_t loopEnd = 0; // inclusive
        size_t nextSync = 0;
        std::vector<AudioEnvelopeStep> envelope;
        size_t nextStep = 0;
        AudioChannelCallback callback;
        void* userData = nullptr;
    };
    struct PendingCallback {
        AudioChannelCallback callback;
        AudioControlId id;
        AudioCallbackType type;
        int syncIndex;
        void* userData;
    };

    Channel* channelOf(AudioControlId id);
    Group* groupOf(AudioControlId id);
    Control* controlOf(AudioControlId id);
    bool groupAudible(uint32_t group, float* gain, bool* muted) const;
    void mixBlock(uint32_t frames, float* out, std::vector<PendingCallback>* pending);
    void mixChannel(Channel& ch, AudioControlId id, uint32_t frames, float groupGain, float* out,
                    std::vector<PendingCallback>* pending);
    template <class Reader>
    bool mixFrames(Channel& ch, AudioControlId id, uint32_t begin, uint32_t end, float groupGain, float* out,
                   std::vector<PendingCallback>* pending);
    void endChannel(Channel& ch, AudioControlId id, std::vector<PendingCallback>* pending);

    mutable std::mutex lock_;
    std::vector<Channel> channels_;
    std::vector<Group> groups_;
    uint64_t clock_ = 0;
    AudioOutput* output_ = nullptr;
    std::vector<PendingCallback> pending_; // filled under the lock
    std::function<void(uint64_t)> blockListener_;
    std::vector<PendingCallback> running_; // the mixing thread's, outside the lock
};

} // namespace Rediduduv::Platform
