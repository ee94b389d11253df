// Plays one movie headless for an exact number of frames through the player's real path
// (loader, script support, movie), keeps its trace output and every log line of the player and
// the script machine, feeds injected input between frames, and draws the frames asked for with
// the host's renderer (graphics device, Direct3D 11 HAL) at the view's size. Videos play on the
// runner's clock (the audio mixed so far), read and decoded on the caller's thread, their sound
// mixed with the movie's; their pictures are uploaded after each advance. Shared objects are
// kept as the host keeps them, in a save folder under the temporary folder that lives as long as
// the play. Single thread: the movie advances and draws on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/conformance/ImageJudge.h"
#include "tools/conformance/InputScript.h"

namespace Rediduduv::RIr {
class MovieImpl;
} // namespace Rediduduv::RIr

namespace Rediduduv::Conformance {

struct PlayRequest {
    std::string moviePath; // absolute, or relative to the working directory
    // Frames played, the first included; 0 makes the movie without playing a frame.
    uint32_t frames = 1;
    // Frames whose picture is drawn and kept (1 = the first frame).
    std::vector<uint32_t> captureFrames;
    // Pictures taken when the movie calls fscommand("captureImage"), at most this many.
    uint32_t fsCommandCaptures = 0;
    // View size for the pictures; 0: the stage's size.
    uint32_t viewWidth = 0;
    uint32_t viewHeight = 0;
    std::vector<InputEvent> input;
    // Waits out each frame's time, for movies that read the clock.
    bool realTime = false;
    // Draws without edge anti-aliasing (stage quality low).
    bool lowQuality = false;
    // Plays script-2 movies under the script-2 support; nothing runs their script code, so a
    // caller drives them through afterAdvance.
    bool scriptVersion1Support = false;
    // Called after each frame's advance (and its video uploads), before its picture: what it
    // changes is drawn at the next frame's advance.
    std::function<void(RIr::MovieImpl* movie, uint32_t frame)> afterAdvance;
    // Keeps the audio mixed over the frames played (PlayResult::mix).
    bool keepMix = false;
};

struct PlayResult {
    bool loaded = false;
    std::string error;            // why nothing was played
    std::string trace;            // the trace output of the frames played
    std::vector<std::string> log; // the other lines: player, script machine, renderer
    uint32_t framesPlayed = 0;
    std::map<uint32_t, RgbaImage> frameImages;
    std::vector<RgbaImage> commandImages;
    // With keepMix: the mix, stereo interleaved at mixRate frames a second; each frame played
    // adds 1/frame-rate seconds of it after its advance (frame 1's begins at 0).
    std::vector<float> mix;
    uint32_t mixRate = 0;
};

// Plays request; false (with result->error) when the movie could not be loaded or made.
// The player system must be started and the tag loaders installed.
bool PlayMovie(const PlayRequest& request, PlayResult* result);

} // namespace Rediduduv::Conformance
