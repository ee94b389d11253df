// ButtonDef: the character definition of DefineButton and DefineButton2: the character records
// of the up, over, down and hit-test states, sorted by depth, the track-as-menu switch, the
// sounds of DefineButtonSound and an optional scale-9 grid.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/context/filter/FilterSet.h"
#include "render/math/Cxform.h"
#include "render/math/Matrix2x4.h"
#include "rir/load/tags/sprite/CharacterDef.h"

namespace Rediduduv {
namespace RIr {

class ButtonSoundDef;
class LoadProcess;
struct TagInfo;

struct ButtonRecord {
    // states bits.
    enum State : uint8_t { kHitTest = 0x1, kDown = 0x2, kOver = 0x4, kUp = 0x8 };

    Render::Matrix2x4 matrix;
    Render::Cxform cxform; // DefineButton2 only
    Ptr<Render::FilterSet> filters;
    uint32_t characterId = CharacterDef::kNoCharacterId;
    uint16_t depth = 0;
    uint8_t blendMode = 0; // 0: none, else 1 to 14
    uint8_t states = 0;
};

} // namespace RIr

// Records hold one counted pointer besides plain data: moving their bytes is a valid move.
template <> struct ArrayRelocatable<RIr::ButtonRecord> : std::true_type {};

namespace RIr {

// Filled on the loading thread (one Read for the button tag, maybe one for DefineButtonSound),
// read-only afterwards from any thread.
class ButtonDef : public CharacterDef, public Scale9GridTarget {
public:
    RD_HEAP_NEW_DELETE(kStatMovieDefCharDefs)

    static constexpr int32_t kDefineButton = 7;
    static constexpr int32_t kDefineButtonSound = 17;
    static constexpr int32_t kDefineButton2 = 34;

    ButtonDef() = default;
    ~ButtonDef() override;

    // Reads tag 7, 17 or 34 from the load's current stream (after the character or button id).
    void Read(LoadProcess* process, const TagInfo& info);
    // One BUTTONRECORD; false at the terminating zero byte.
    static bool ReadRecord(ButtonRecord* out, LoadProcess* process, int32_t tagCode);
    // Inserts after the records of equal or lower depth (file order among equal depths).
    bool InsertRecord(const ButtonRecord& record);

    const ButtonRecord* GetRecords() const { return records_.GetSize() ? &records_[0] : nullptr; }
    uint32_t GetRecordCount() const { return uint32_t(records_.GetSize()); }
    const ButtonRecord& GetRecord(uint32_t i) const { return records_[i]; }
    // Null without DefineButtonSound (or without audio support).
    ButtonSoundDef* GetSoundDef() const { return sound_; }
    bool IsTrackAsMenu() const { return trackAsMenu_; }
    // Null without a grid.
    const Render::RectF* GetScale9Grid() const { return hasScale9Grid_ ? &scale9Grid_ : nullptr; }

    void SetScale9Grid(const Render::RectF& grid) override {
        scale9Grid_ = grid;
        hasScale9Grid_ = true;
    }
    uint32_t GetResourceTypeCode() const override { return kResourceTypeButtonDef; }
    int32_t GetCharacterType() const override { return kCharacterButton; }

private:
    void ReadSounds(LoadProcess* process, const TagInfo& info);
    void LogActionsSkipped(LoadProcess* process);

    ButtonSoundDef* sound_ = nullptr; // owned
    Array<ButtonRecord> records_;
    Render::RectF scale9Grid_;
    bool hasScale9Grid_ = false;
    bool trackAsMenu_ = false;
};

} // namespace RIr
} // namespace Rediduduv
