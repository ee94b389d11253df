// A small playable movie for the game application's tests, written by the test movie writer: a
// background colour, a square shape and a two-frame clip; the main timeline places the clip,
// adds a second square on frame 2 and removes it on frame 3. The file is removed when the
// holder goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/writer/MovieWriter.h"
#include "support/writer/MovieWriterShapes.h"
#include "support/writer/MovieWriterTimeline.h"

namespace Rediduduv {
namespace Test {

// The edge records of a square of side twips from the origin, filled with fill style 1.
inline void WriteGameAppSquare(MovieWriter& square, int32_t side) {
    ShapeWriter shapes(TagCode::DefineShape3);
    shapes.BitCounts(square, 1, 0);
    shapes.Change(square, {std::make_pair(0, 0), std::nullopt, 1u, std::nullopt});
    ShapeWriter::Line(square, side, 0);
    ShapeWriter::Line(square, 0, side);
    ShapeWriter::Line(square, -side, 0);
    ShapeWriter::Line(square, 0, -side);
    ShapeWriter::EndShape(square);
}

inline std::vector<uint8_t> BuildGameAppTestMovie(bool as3, uint16_t frameRate) {
    MovieWriter square;
    WriteGameAppSquare(square, 2000);

    MovieWriter clip;
    PlaceSpec clipSquare;
    clipSquare.depth = 1;
    clipSquare.characterId = 1;
    clipSquare.matrix = MatrixRecord(); // back in place each time the clip loops
    WritePlaceObject2(clip, clipSquare);
    clip.ShowFrame();
    PlaceSpec clipMove;
    clipMove.depth = 1;
    clipMove.move = true;
    MatrixRecord right;
    right.translateX = 400;
    clipMove.matrix = right;
    WritePlaceObject2(clip, clipMove);
    clip.ShowFrame().End();

    MovieWriter tags;
    tags.FileAttributes(as3 ? kFileAttributeAS3 : 0);
    tags.SetBackgroundColor(0x20, 0x40, 0x80);
    tags.Tag(TagCode::DefineShape3,
             ShapeTagBody(TagCode::DefineShape3, 1, {FillStyleRecord::Solid(0xFFE02020)}, {}, square));
    tags.DefineSprite(2, 2, clip);
    PlaceSpec placeClip;
    placeClip.depth = 1;
    placeClip.characterId = 2;
    placeClip.name = "clip";
    WritePlaceObject2(tags, placeClip);
    tags.ShowFrame();
    PlaceSpec second;
    second.depth = 2;
    second.characterId = 1;
    MatrixRecord away;
    away.translateX = 4000;
    away.translateY = 2000;
    second.matrix = away;
    WritePlaceObject2(tags, second);
    tags.ShowFrame();
    WriteRemoveObject2(tags, 2);
    tags.ShowFrame().End();

    MovieHeaderOptions options;
    options.frameRate = frameRate;
    options.frameCount = 3;
    return BuildMovieFile(options, tags);
}

// Writes the movie to path (relative names land in the working directory, where the game looks
// for its movies) and removes it again on destruction.
class GameAppTestMovie {
public:
    explicit GameAppTestMovie(std::string path, bool as3 = true, uint16_t frameRate = 30 << 8)
        : path_(std::move(path)) {
        std::vector<uint8_t> bytes = BuildGameAppTestMovie(as3, frameRate);
        if (FILE* file = std::fopen(path_.c_str(), "wb")) {
            written_ = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            written_ = (std::fclose(file) == 0) && written_;
        }
    }
    ~GameAppTestMovie() { std::remove(path_.c_str()); }
    GameAppTestMovie(const GameAppTestMovie&) = delete;
    GameAppTestMovie& operator=(const GameAppTestMovie&) = delete;

    const std::string& Path() const { return path_; }
    bool Written() const { return written_; }

private:
    std::string path_;
    bool written_ = false;
};

} // namespace Test
} // namespace Rediduduv
