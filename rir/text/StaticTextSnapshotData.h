// StaticTextSnapshotData: the data behind a script text snapshot of one container: the
// characters of its static texts as one text, search, sub-strings, hit tests, per-character run
// information, and selections drawn as highlights in the static texts.
// Game thread only.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "kernel/string/String.h"
#include "render/math/Matrix2x4.h"
#include "render/math/Types2D.h"

namespace Rediduduv {
namespace RIr {

class Font;
class StaticTextCharacter;

// What GetTextRunInfo reports for one character.
struct StaticTextRunInfo {
    int32_t indexInRun = 0; // characters already reported on this line
    float size = 0.0f;      // points
    Render::Matrix2x4 matrix;
    Render::RectF bounds; // the glyph's font bounds under matrix
    bool selected = false;
    Font* font = nullptr;
    uint32_t color = 0;
};

class StaticTextRunVisitor {
public:
    virtual ~StaticTextRunVisitor() = default;
    virtual void OnRun(const StaticTextRunInfo& info) = 0;
};

class StaticTextSnapshotData {
public:
    static constexpr uint32_t kDefaultSelectColor = 0xFFFFFF00u;

    StaticTextSnapshotData() = default;
    ~StaticTextSnapshotData() { Release(); }
    StaticTextSnapshotData(const StaticTextSnapshotData&) = delete;
    StaticTextSnapshotData& operator=(const StaticTextSnapshotData&) = delete;

    // Appends the text's characters, with a line end before each line that starts a new one.
    bool Add(StaticTextCharacter* text);
    void Release();

    uint64_t GetCharCount() const;
    // The first match at or after start (pattern UTF-8), or -1; without case sensitivity ASCII
    // letters match either case.
    int64_t FindText(uint64_t start, const char* pattern, bool caseSensitive) const;
    String GetSubString(uint64_t start, uint64_t end, bool withLineEnds) const;
    String GetSelectedText(bool withLineEnds) const;
    bool IsSelected(uint64_t start, uint64_t end) const;
    uint32_t GetSelectColor() const { return selectColor_; }
    void SetSelectColor(uint32_t color);
    void SetSelected(uint64_t start, uint64_t end, bool select);
    // The character at or nearest (x, y) (twips, the container's space) within maxDistance; -1.
    int64_t HitTestTextNearPos(float x, float y, float maxDistance) const;
    void GetTextRunInfo(StaticTextRunVisitor* visitor, uint64_t start, uint64_t end) const;

    size_t GetEntryCount() const { return entries_.GetSize(); }

private:
    struct Entry {
        Ptr<StaticTextCharacter> text;
        uint64_t count;
    };
    // An inserted line end is kept apart from a character of the text that happens to be one.
    static constexpr uint32_t kLineEnd = 0xFFFFFFFFu;

    // Appends characters [start, end) to out; inserted line ends between two of them only
    // with withLineEnds.
    void AppendRange(StringBuilder* out, uint64_t start, uint64_t end, bool withLineEnds) const;

    Array<Entry> entries_;
    Array<uint32_t> text_; // code points, kLineEnd for inserted line ends
    uint32_t selectColor_ = kDefaultSelectColor;
};

} // namespace RIr
} // namespace Rediduduv
