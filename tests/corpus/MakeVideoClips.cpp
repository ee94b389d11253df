// Writes the files the video programs of the corpus play into a folder (the compiled movies'):
// clip.zuz (see support/VideoClip.h) and clip.flv, a file of another container that the players
// do not read. Usage: make_video_clips FOLDER. Exit status 0 when both were written.
#include <cstdio>
#include <string>
#include <vector>

#include "corpus/CorpusFile.h"
#include "support/FfmpegStreams.h"
#include "support/VideoClip.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_video_clips FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string error;
    const std::vector<uint8_t>& clip = Rediduduv::VadTest::TestVideoClip(&error).zuz;
    if (clip.empty()) {
        std::fprintf(stderr, "no clip: %s\n", error.c_str());
        return 1;
    }
    // Half a second of video in FLV, a container the host does not play.
    const std::vector<uint8_t> flv =
        Rediduduv::VadTest::FfmpegStream({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-frames:v",
                                          "15", "-c:v", "flv1", "-f", "flv"},
                                         &error);
    if (flv.empty()) {
        std::fprintf(stderr, "no FLV file: %s\n", error.c_str());
        return 1;
    }
    if (!Rediduduv::Test::WriteCorpusFile(folder + "/clip.zuz", clip) ||
        !Rediduduv::Test::WriteCorpusFile(folder + "/clip.flv", flv)) {
        std::fprintf(stderr, "could not write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
