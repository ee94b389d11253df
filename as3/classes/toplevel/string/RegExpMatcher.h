// A compiled regular expression over UTF-8 text with script flags (g, i, m, s, x), and the
// subject text it runs on, which maps byte offsets to the UTF-16 positions script sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Rediduduv {
namespace AS3 {

// UTF-8 text and its UTF-16 positions. Game thread only; borrows the bytes.
class RegExpSubject {
public:
    RegExpSubject(const char* bytes, size_t size);

    const char* GetBytes() const { return bytes_; }
    size_t GetSize() const { return size_; }
    size_t GetUnitCount() const { return unitCount_; }
    // Strict UTF-8 (no surrogate units of their own): the only text the matcher runs on.
    bool IsValid() const { return valid_; }
    // The UTF-16 position of the character starting at byteOffset (the count at the end).
    size_t UnitOfByte(size_t byteOffset) const;
    // The byte offset of the character holding unit (a unit inside a pair gives the next
    // character); the size at or past the end.
    size_t ByteOfUnit(size_t unit) const;
    // The offset after the character at byteOffset (the size plus one at the end).
    size_t NextCharByte(size_t byteOffset) const;
    // byteOffset when a character starts there, else the start of the next one (the size at
    // the end).
    size_t CharBoundaryAtOrAfter(size_t byteOffset) const;

private:
    const char* bytes_;
    size_t size_;
    size_t unitCount_ = 0;
    bool ascii_ = true;
    bool valid_ = true;
    // Per character: its byte offset and its unit position, plus one end entry.
    std::vector<std::pair<uint32_t, uint32_t>> chars_;
};

class RegExpMatcher {
public:
    enum Flag : uint32_t { kGlobal = 1, kIgnoreCase = 2, kMultiline = 4, kDotAll = 8, kExtended = 16 };
    // Room for the whole match and 32 groups.
    static constexpr int kMaxGroups = 32;

    RegExpMatcher() = default;
    ~RegExpMatcher();
    RegExpMatcher(const RegExpMatcher&) = delete;
    RegExpMatcher& operator=(const RegExpMatcher&) = delete;

    // Unknown flag letters are ignored. A pattern that does not compile leaves a matcher that
    // never matches (false).
    bool Compile(const std::string& source, const std::string& flagsText);
    static uint32_t ParseFlags(const std::string& flagsText);
    // "g", "i", "m", "s", "x" for the set flags, in that order.
    std::string GetFlagsText() const;

    const std::string& GetSource() const { return source_; }
    uint32_t GetFlags() const { return flags_; }
    bool HasFlag(Flag f) const { return (flags_ & f) != 0; }
    bool IsCompiled() const { return code_ != nullptr; }
    int GetGroupCount() const { return groupCount_; }
    // Group names and numbers, for "(?P<name>...)" groups.
    const std::vector<std::pair<std::string, int>>& GetGroupNames() const { return names_; }

    // The first match at or after startByte: byte pairs (start, end) of the match and of each
    // group, -1 for a group that took no part. False when nothing matched.
    bool Search(const RegExpSubject& subject, size_t startByte, std::vector<int>& captures) const;

    // A search that reached the matcher's depth or step limit answered false without knowing
    // whether the text matches. TakeGiveUp tells which limit a search since the last call
    // reached (kNone: none) and clears the record.
    enum class GiveUp : uint8_t { kNone, kDepth, kSteps };
    GiveUp TakeGiveUp() const {
        GiveUp g = giveUp_;
        giveUp_ = GiveUp::kNone;
        return g;
    }

private:
    void* code_ = nullptr;
    void* extra_ = nullptr;
    std::string source_;
    uint32_t flags_ = 0;
    int groupCount_ = 0;
    std::vector<std::pair<std::string, int>> names_;
    mutable GiveUp giveUp_ = GiveUp::kNone;
    // Compiled with call-outs that charge back-references by the length they compare.
    bool countsBackRefs_ = false;
    // The library refused the pattern for its nesting or size, not its form: every search gives
    // up at the depth limit instead of finding nothing.
    bool tooDeep_ = false;
};

} // namespace AS3
} // namespace Rediduduv
