// The byte-code tags of script-3 movies: DoABC (code 82, and its older form 72) keeps an ABC
// block for the frame that holds it, SymbolClass (code 76) binds class names to characters and
// to the main timeline.
// The script support installs both loaders; the movie root runs the blocks.
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "rir/load/tags/place/FrameTag.h"

namespace Rediduduv {
namespace RIr {

class LoadProcess;
struct TagInfo;

// One DoABC block: read once by the loading thread, then shared read-only.
class AbcData : public RefCountBase<AbcData, kStatMemoryGeneral> {
public:
    // A record with room for length bytes (uninitialised), or null when memory ran out.
    static AbcData* Create(const String& name, uint32_t length, uint32_t flags, const String& fileUrl);
    ~AbcData() override;

    const String& GetName() const { return name_; }
    uint32_t GetLength() const { return length_; }
    uint32_t GetFlags() const { return flags_; }
    const String& GetFileURL() const { return fileUrl_; }
    const uint8_t* GetBytes() const { return bytes_; }
    uint8_t* GetBytes() { return bytes_; }

private:
    AbcData(const String& name, uint32_t length, uint32_t flags, const String& fileUrl, uint8_t* bytes)
        : name_(name), length_(length), flags_(flags), fileUrl_(fileUrl), bytes_(bytes) {}

    String name_;
    uint32_t length_;
    uint32_t flags_;
    String fileUrl_;
    uint8_t* bytes_;
};

// The frame record of a DoABC tag: hands its block to the movie root of the sprite that plays
// the frame, each time the frame's tags run.
class AbcExecuteTag final : public FrameTag {
public:
    explicit AbcExecuteTag(AbcData* data) : data_(data) {}

    void Execute(DisplayObjectBase* target) override;
    AbcData* GetData() const { return data_.Get(); }

private:
    Ptr<AbcData> data_;
};

// Both have the TagLoader form and run on the loading thread.
void LoadDoABC(LoadProcess* process, const TagInfo* info);
// The older DoABC form (code 72): no flags and no name before the block.
void LoadDoABC1(LoadProcess* process, const TagInfo* info);
void SymbolClassLoader(LoadProcess* process, const TagInfo* info);

} // namespace RIr
} // namespace Rediduduv
