// SetBackgroundColor: the frame record of a SetBackgroundColor tag, holding the colour the
// movie's background takes when the frame is played.
#pragma once

#include "render/math/Color.h"
#include "rir/load/tags/place/FrameTag.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;

// Made by the loading thread; read-only for the game threads once its frame is published.
class SetBackgroundColor : public FrameTag {
public:
    SetBackgroundColor() = default;

    // Reads the tag's RGB colour from the load's current stream.
    void Read(LoadProcess* process);
    Render::Color GetColor() const { return color_; }
    // Only the first record a movie executes takes effect, with the movie's current background
    // alpha. The record itself is not changed: movies of one definition share it.
    void Execute(DisplayObjectBase* target) override;

private:
    Render::Color color_;
};

} // namespace RIr
} // namespace Rediduduv
