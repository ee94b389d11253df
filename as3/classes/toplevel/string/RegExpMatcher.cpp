#include "as3/classes/toplevel/string/RegExpMatcher.h"

#include <algorithm>
#include <cstring>

#include <pcre.h>

#include "kernel/log/Log.h"
#include "kernel/thread/QuitPoll.h"
#include "kernel/thread/Thread.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// What the matcher accepts as a character: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsStrictUtf8(const char* p, size_t length) {
    auto b = [p](size_t i) { return static_cast<unsigned char>(p[i]); };
    if (length == 1)
        return b(0) < 0x80;
    for (size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return false;
    }
    if (length == 2)
        return b(0) >= 0xC2 && b(0) < 0xE0;
    if (length == 3)
        return b(0) >= 0xE0 && b(0) < 0xF0 && !(b(0) == 0xE0 && b(1) < 0xA0) &&
               !(b(0) == 0xED && b(1) >= 0xA0);
    return b(0) >= 0xF0 && b(0) < 0xF5 && !(b(0) == 0xF0 && b(1) < 0x90) && !(b(0) == 0xF4 && b(1) >= 0x90);
}

// The library's matcher recurses on the machine stack, about one frame per repeated group per
// character: a long subject would run the thread out of stack. The recursion limit keeps it to
// the stack there is, less a reserve for the callers and the library's own calls.
constexpr size_t kMatchStackReserve = size_t(256) << 10;

unsigned long MatchRecursionLimit() {
    // Asked with these impossible arguments, the library answers minus its frame size.
    static const size_t frameSize = [] {
        int answer = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        return answer < -1 ? size_t(-answer) * 2 : size_t(1024);
    }();
    size_t left = GetThreadStackLeft();
    // A system that does not say how much stack there is gets a depth any 1 MiB stack holds.
    if (left == 0)
        left = (size_t(1) << 20) + kMatchStackReserve;
    return left > kMatchStackReserve ? (unsigned long)((left - kMatchStackReserve) / frameSize) : 1;
}

// The library counts a back-reference as one step however long the text it compares, so
// /(a*)\1b/ over a long run of a's takes cubic time within the step limit. Patterns with
// back-references are compiled with a call-out before each item, which charges each item one
// unit and each back-reference the length it may compare; a search that spends the budget gives
// up as at the step limit.
constexpr uint64_t kBackRefWorkBudget = 50'000'000;

struct BackRefWork {
    const char* pattern;
    size_t patternLength;
    uint64_t left;
};

// The longest text a back-reference at the call-out's item may compare, or 0 when the item is
// not a back-reference. A numbered "\n" charges its own group, the named forms the longest.
size_t BackRefLength(const pcre_callout_block* block, const BackRefWork& work) {
    size_t pos = size_t(block->pattern_position);
    const char* p = work.pattern;
    size_t n = work.patternLength;
    if (pos + 1 >= n)
        return 0;
    bool numbered = p[pos] == '\\' && p[pos + 1] >= '1' && p[pos + 1] <= '9';
    bool named = (p[pos] == '\\' && (p[pos + 1] == 'g' || p[pos + 1] == 'k')) ||
                 (pos + 3 < n && p[pos] == '(' && p[pos + 1] == '?' && p[pos + 2] == 'P' && p[pos + 3] == '=');
    if (!numbered && !named)
        return 0;
    auto groupLength = [block](int g) -> size_t {
        if (g <= 0 || g >= block->capture_top)
            return 0;
        int start = block->offset_vector[g * 2], end = block->offset_vector[g * 2 + 1];
        return start >= 0 && end > start ? size_t(end - start) : 0;
    };
    if (numbered) {
        int g = 0;
        for (size_t i = pos + 1; i < n && p[i] >= '0' && p[i] <= '9' && g < 100000; ++i)
            g = g * 10 + (p[i] - '0');
        return groupLength(g) + 1;
    }
    size_t longest = 0;
    for (int g = 1; g < block->capture_top; ++g)
        longest = std::max(longest, groupLength(g));
    return longest + 1;
}

int ChargeBackRefWork(pcre_callout_block* block) {
    auto* work = static_cast<BackRefWork*>(block->callout_data);
    if (!work)
        return 0;
    uint64_t cost = 1 + BackRefLength(block, *work);
    if (cost > work->left)
        return PCRE_ERROR_MATCHLIMIT;
    work->left -= cost;
    return 0;
}

} // namespace

RegExpSubject::RegExpSubject(const char* bytes, size_t size) : bytes_(bytes), size_(size) {
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            ascii_ = false;
            break;
        }
    }
    if (ascii_) {
        unitCount_ = size;
        return;
    }
    chars_.reserve(size + 1);
    size_t unit = 0;
    for (size_t i = 0; i < size;) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (b >= 0x80 && b < 0xC2)
            length = 1;
        length = std::min(length, size - i);
        if (!IsStrictUtf8(bytes + i, length))
            valid_ = false;
        chars_.emplace_back(uint32_t(i), uint32_t(unit));
        unit += length == 4 ? 2 : 1;
        i += length;
    }
    chars_.emplace_back(uint32_t(size), uint32_t(unit));
    unitCount_ = unit;
}

size_t RegExpSubject::UnitOfByte(size_t byteOffset) const {
    if (ascii_)
        return std::min(byteOffset, size_);
    auto it = std::lower_bound(chars_.begin(), chars_.end(), byteOffset,
                               [](const std::pair<uint32_t, uint32_t>& c, size_t b) { return c.first < b; });
    return it == chars_.end() ? unitCount_ : it->second;
}

size_t RegExpSubject::ByteOfUnit(size_t unit) const {
    if (ascii_)
        return std::min(unit, size_);
    auto it = std::lower_bound(chars_.begin(), chars_.end(), unit,
                               [](const std::pair<uint32_t, uint32_t>& c, size_t u) { return c.second < u; });
    return it == chars_.end() ? size_ : it->first;
}

size_t RegExpSubject::NextCharByte(size_t byteOffset) const {
    if (byteOffset >= size_)
        return size_ + 1;
    if (ascii_)
        return byteOffset + 1;
    auto it = std::upper_bound(chars_.begin(), chars_.end(), byteOffset,
                               [](size_t b, const std::pair<uint32_t, uint32_t>& c) { return b < c.first; });
    return it == chars_.end() ? size_ : it->first;
}

size_t RegExpSubject::CharBoundaryAtOrAfter(size_t byteOffset) const {
    if (ascii_ || byteOffset >= size_)
        return std::min(byteOffset, size_);
    auto it = std::lower_bound(chars_.begin(), chars_.end(), byteOffset,
                               [](const std::pair<uint32_t, uint32_t>& c, size_t b) { return c.first < b; });
    return it == chars_.end() ? size_ : it->first;
}

RegExpMatcher::~RegExpMatcher() {
    if (extra_)
        pcre_free_study(static_cast<pcre_extra*>(extra_));
    if (code_)
        pcre_free(code_);
}

uint32_t RegExpMatcher::ParseFlags(const std::string& flagsText) {
    uint32_t flags = 0;
    for (char c : flagsText) {
        switch (c) {
        case 'g':
            flags |= kGlobal;
            break;
        case 'i':
            flags |= kIgnoreCase;
            break;
        case 'm':
            flags |= kMultiline;
            break;
        case 's':
            flags |= kDotAll;
            break;
        case 'x':
            flags |= kExtended;
            break;
        default:
            break;
        }
    }
    return flags;
}

std::string RegExpMatcher::GetFlagsText() const {
    std::string text;
    static const std::pair<Flag, char> kLetters[] = {
        {kGlobal, 'g'}, {kIgnoreCase, 'i'}, {kMultiline, 'm'}, {kDotAll, 's'}, {kExtended, 'x'}};
    for (const auto& [flag, letter] : kLetters) {
        if (flags_ & flag)
            text.push_back(letter);
    }
    return text;
}

bool RegExpMatcher::Compile(const std::string& source, const std::string& flagsText) {
    source_ = source;
    flags_ = ParseFlags(flagsText);
    int options = PCRE_UTF8;
    if (flags_ & kIgnoreCase)
        options |= PCRE_CASELESS;
    if (flags_ & kMultiline)
        options |= PCRE_MULTILINE;
    if (flags_ & kDotAll)
        options |= PCRE_DOTALL;
    if (flags_ & kExtended)
        options |= PCRE_EXTENDED;
    const char* error = nullptr;
    int errorOffset = 0;
    int errorCode = 0;
    // The source may hold a NUL: PCRE reads a C string, so such a pattern ends there.
    pcre* code = pcre_compile2(source_.c_str(), options, &errorCode, &error, &errorOffset, nullptr);
    if (!code) {
        // 20: too large, 82 and 85: groups nested too deeply. The pattern may well be valid;
        // it is past what the library can hold.
        tooDeep_ = errorCode == 20 || errorCode == 82 || errorCode == 85;
        return false;
    }
    int backRefMax = 0;
    pcre_fullinfo(code, nullptr, PCRE_INFO_BACKREFMAX, &backRefMax);
    if (backRefMax > 0) {
        pcre* counted = pcre_compile(source_.c_str(), options | PCRE_AUTO_CALLOUT, &error, &errorOffset, nullptr);
        if (counted) {
            pcre_free(code);
            code = counted;
            countsBackRefs_ = true;
            // The call-out is process-wide; searches without back-references pass no data to it.
            static const bool installed = (pcre_callout = ChargeBackRefWork, true);
            (void)installed;
        }
    }
    code_ = code;
    extra_ = pcre_study(code, 0, &error);
    pcre_fullinfo(code, static_cast<pcre_extra*>(extra_), PCRE_INFO_CAPTURECOUNT, &groupCount_);
    int nameCount = 0, entrySize = 0;
    const unsigned char* table = nullptr;
    pcre_fullinfo(code, static_cast<pcre_extra*>(extra_), PCRE_INFO_NAMECOUNT, &nameCount);
    pcre_fullinfo(code, static_cast<pcre_extra*>(extra_), PCRE_INFO_NAMEENTRYSIZE, &entrySize);
    pcre_fullinfo(code, static_cast<pcre_extra*>(extra_), PCRE_INFO_NAMETABLE, &table);
    for (int i = 0; table && i < nameCount; ++i) {
        const unsigned char* entry = table + size_t(i) * size_t(entrySize);
        names_.emplace_back(reinterpret_cast<const char*>(entry + 2), entry[0] << 8 | entry[1]);
    }
    return true;
}

bool RegExpMatcher::Search(const RegExpSubject& subject, size_t startByte, std::vector<int>& captures) const {
    captures.clear();
    QuitPoll::Check();
    if (tooDeep_) {
        giveUp_ = GiveUp::kDepth;
        return false;
    }
    if (!code_ || !subject.IsValid() || startByte > subject.GetSize() || subject.GetSize() > 0x7FFFFFFF)
        return false;
    int groups = std::min(groupCount_, kMaxGroups);
    int vector[(kMaxGroups + 1) * 3];
    pcre_extra extra{};
    if (extra_)
        extra = *static_cast<const pcre_extra*>(extra_);
    extra.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    extra.match_limit_recursion = MatchRecursionLimit();
    BackRefWork work{source_.c_str(), strlen(source_.c_str()), kBackRefWorkBudget};
    if (countsBackRefs_) {
        extra.flags |= PCRE_EXTRA_CALLOUT_DATA;
        extra.callout_data = &work;
    }
    int rc = pcre_exec(static_cast<const pcre*>(code_), &extra, subject.GetBytes(), int(subject.GetSize()),
                       int(startByte), PCRE_NO_UTF8_CHECK, vector, (groups + 1) * 3);
    if (rc < 0) {
        if (rc == PCRE_ERROR_RECURSIONLIMIT || rc == PCRE_ERROR_MATCHLIMIT) {
            giveUp_ = rc == PCRE_ERROR_RECURSIONLIMIT ? GiveUp::kDepth : GiveUp::kSteps;
            Log::LogError(nullptr, "Regular expression /%s/ gave up on a subject of %zu bytes (%s limit)",
                          source_.c_str(), subject.GetSize(),
                          rc == PCRE_ERROR_RECURSIONLIMIT ? "depth" : "step");
        }
        return false;
    }
    captures.assign(size_t(groups + 1) * 2, -1);
    int reported = rc == 0 ? groups + 1 : rc;
    for (int i = 0; i < reported && i <= groups; ++i) {
        captures[size_t(i) * 2] = vector[i * 2];
        captures[size_t(i) * 2 + 1] = vector[i * 2 + 1];
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
