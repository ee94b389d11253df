// FrameLabels: the searches over a timeline's label table (label -> 0-based frame, letters
// compared without case) that the movie data and sprite definitions answer label questions with.
#pragma once

#include <cstdint>

#include "kernel/container/HashTable.h"
#include "kernel/string/String.h"
#include "kernel/string/StringHash.h"

namespace Rediduduv {
namespace RIr {

// Label keys hash and compare with ASCII letters folded, so "Intro" is found as "INTRO".
struct FrameLabelHash {
    uint64_t operator()(const String& s) const {
        return StringHashNoCase(s.ToCStr(), s.GetSize(), kStringHashSeed);
    }
    uint64_t operator()(const char* s) const;
};
struct FrameLabelEqual {
    bool operator()(const String& a, const String& b) const {
        return a.GetSize() == b.GetSize() && CompareNoCase(a.ToCStr(), b.ToCStr()) == 0;
    }
    bool operator()(const String& a, const char* b) const {
        return CompareNoCaseN(a.ToCStr(), a.GetSize(), b) == 0;
    }
};
using FrameLabelTable = HashTable<String, int32_t, FrameLabelHash, FrameLabelEqual>;

// Takes no lock: callers hold their frames lock while the movie still loads. Table is a hash
// table from String to int32_t frame whose look-up folds ASCII case (Get(text) -> const
// int32_t*) and whose nodes have key and value.
class FrameLabels {
public:
    enum NumberCheck : int32_t {
        kNotANumber = 0,  // look the text up as a name
        kFrameNumber = 1, // *frame holds the 0-based frame
        kNoFrame = 2      // a number that names no frame (0, negative, trailing text, too large)
    };

    // With numbers allowed, text made only of digits, spaces, tabs, and '+' or '-' before the
    // first digit is a 1-based frame number converted whole (leading white space skipped).
    static NumberCheck CheckFrameNumber(const char* label, uint32_t* frame);

    template <class Table>
    static bool FindFrame(const Table& table, const char* label, uint32_t* frame, bool allowNumbers) {
        if (!label || !*label || !frame)
            return false;
        if (allowNumbers) {
            NumberCheck check = CheckFrameNumber(label, frame);
            if (check != kNotANumber)
                return check == kFrameNumber;
        }
        const int32_t* found = table.Get(label);
        if (!found)
            return false;
        *frame = uint32_t(*found);
        return true;
    }

    // The label in effect at frame: the one with the greatest frame not above it (a later entry
    // of the same frame wins). *labelFrame (when given) gets its frame, 0 when there is none.
    template <class Table>
    static const String* GetLabelAtFrame(const Table& table, uint32_t frame, uint32_t* labelFrame) {
        const String* best = nullptr;
        uint32_t bestFrame = 0;
        for (const auto& node : table) {
            uint32_t f = uint32_t(node.value);
            if (f <= frame && (!best || f >= bestFrame)) {
                best = &node.key;
                bestFrame = f;
            }
        }
        if (labelFrame)
            *labelFrame = best ? bestFrame : 0;
        return best;
    }
};

} // namespace RIr
} // namespace Rediduduv
