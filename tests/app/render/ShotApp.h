// The game application of the drawing tests: takes a screenshot "frames/shot<N>" on updates
// first..last, then quits; and the movie file it plays, written into the working folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game/GameApp.h"
#include "app/render/RenderThread.h"

namespace Rediduduv::Test {

class ShotApp : public GameApp {
public:
    ShotApp(int first, int last) : first_(first), last_(last) {}
    void OnUpdateFrame(bool needRepaint) override {
        GameApp::OnUpdateFrame(needRepaint);
        ++frames;
        if (frames >= first_ && frames <= last_)
            shots +=
                GetRenderThread()->TakeScreenshot(String(("frames/shot" + std::to_string(frames)).c_str()));
        if (frames == last_)
            Shutdown();
    }
    int frames = 0;
    int shots = 0;

private:
    int first_, last_;
};

inline bool WriteMovieFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return (std::fclose(file) == 0) && ok;
}

} // namespace Rediduduv::Test
