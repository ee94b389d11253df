// A bank: a JSON manifest naming events (clips of WAV or MP3 samples on a timeline, markers,
// tempo, sustain, fade-out, parameters with volume curves, VCA routing) and VCAs. The manifest
// is untrusted: every member's type and range is checked, counts are bounded, and a sample that
// is missing or does not decode fails the whole load.
#pragma once

#include "platform/audio/AudioSound.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Rediduduv::Platform {

class AudioMixer;

struct AudioEventDescription {
    struct Clip {
        AudioSoundPtr sound;
        int32_t startMs = 0;
        bool loop = false;
    };
    struct Marker {
        std::string name;
        int32_t ms = 0;
    };
    struct Parameter {
        std::string name;
        float min = 0, max = 1, defaultValue = 0;
        std::vector<std::pair<float, float>> volume; // (value, gain), values ascending
    };
    std::string path; // "event:/..."
    std::vector<Clip> clips;
    int32_t lengthMs = 0;
    bool loop = false;
    int32_t fadeOutMs = 0;
    int32_t sustainMs = -1;      // -1: none
    std::vector<Marker> markers; // by position
    float bpm = 0;               // 0: no tempo
    int32_t upper = 4, lower = 4, tempoOffsetMs = 0;
    std::vector<Parameter> parameters;
    std::vector<std::string> vcas; // "vca:/..."
};

struct AudioBankManifest {
    std::vector<std::shared_ptr<const AudioEventDescription>> events;
    std::vector<std::string> vcas; // "vca:/..."

    // Reads and checks `path`, decoding samples relative to its folder. False (with a log line
    // in `error`) leaves the manifest empty.
    bool load(const std::string& path, AudioMixer& mixer, std::string* error);
};

} // namespace Rediduduv::Platform
