// CharacterDef: the base of character definitions (movie data, shapes, sprites, buttons,
// texts, video): a resource with the character id the movie file gave it.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/math/Types2D.h"
#include "render/resource/Resource.h"

namespace Rediduduv {
namespace RIr {

// Any thread once loaded; the id is set by the loader before the definition is shared.
class CharacterDef : public Resource {
public:
    static constexpr int32_t kNoCharacterId = 0x40000;

    enum CharacterType : int32_t {
        kCharacterNone = 0,
        kCharacterShape = 1,
        kCharacterMovieData = 2,
        kCharacterSprite = 3,
        kCharacterEditText = 4,
        kCharacterStaticText = 5,
        kCharacterButton = 6,
        kCharacterVideo = 7
    };

    CharacterDef() = default;
    ~CharacterDef() override = default;

    int32_t GetId() const { return id_; }
    void SetId(int32_t id) { id_ = id; }

    virtual int32_t GetCharacterType() const = 0;
    // Whether the local point lies in the definition; the base has no area.
    virtual bool DefPointTestLocal(const Render::PointF& point, bool testShape) const {
        (void)point;
        (void)testShape;
        return false;
    }
    virtual Render::RectF GetBounds() const { return Render::RectF(); }
    virtual Render::RectF GetRectBounds() const { return Render::RectF(); }

    // Character definitions have bit 15 of their type code set.
    static bool IsCharacterTypeCode(uint32_t typeCode) { return (typeCode & 0x8000) != 0; }

    // How many live objects that can hold others (sprites, buttons) stand for this definition: a
    // placement's loop test walks its ancestors only when one of them could be of it, so a chain
    // of different definitions is built without a walk per level.
    void AddHolder() const { holders_.fetch_add(1, std::memory_order_relaxed); }
    void DropHolder() const { holders_.fetch_sub(1, std::memory_order_relaxed); }
    bool HasHolders() const { return holders_.load(std::memory_order_relaxed) != 0; }

private:
    int32_t id_ = kNoCharacterId;
    mutable std::atomic<uint32_t> holders_{0};
};

// Definitions whose scale-9 grid a DefineScalingGrid tag sets (sprites and buttons).
class Scale9GridTarget {
public:
    virtual ~Scale9GridTarget() = default;
    // Keeps the grid (twips); a later call overwrites it.
    virtual void SetScale9Grid(const Render::RectF& grid) = 0;
};

} // namespace RIr
} // namespace Rediduduv
