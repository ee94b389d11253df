#include "as3/classes/toplevel/string/RegExpText.h"

#include <algorithm>

namespace Rediduduv {
namespace AS3 {

namespace {

int32_t ClampIndex(size_t i) {
    return int32_t(std::min<size_t>(i, 0x7FFFFFFF));
}

bool ExecAs(bool global, const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
            std::vector<int>& captures) {
    const int64_t given = global ? lastIndex : 0;
    if (given < 0 || size_t(given) > subject.GetSize())
        return false;
    // The matcher must not start inside a character.
    const size_t start = subject.CharBoundaryAtOrAfter(size_t(given));
    if (!matcher.Search(subject, start, captures))
        return false;
    if (global) {
        size_t end = size_t(captures[1]);
        // An empty match where the search started moves on by one character, so a loop of
        // exec calls cannot stay in place.
        if (end == size_t(given))
            end = subject.NextCharByte(end);
        lastIndex = ClampIndex(end);
    }
    return true;
}

} // namespace

bool RegExpText::Exec(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                      std::vector<int>& captures) {
    return ExecAs(matcher.HasFlag(RegExpMatcher::kGlobal), matcher, lastIndex, subject, captures);
}

std::string RegExpText::Replace(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                                const std::string& replacement) {
    // The search runs on the original text: after a replacement it goes on where the match
    // ended, which is where the replacement ends in the result.
    const bool all = matcher.HasFlag(RegExpMatcher::kGlobal);
    const char* bytes = subject.GetBytes();
    std::string out;
    std::vector<int> captures;
    size_t copied = 0, from = 0;
    while (from <= subject.GetSize() && matcher.Search(subject, from, captures)) {
        const size_t start = size_t(captures[0]), end = size_t(captures[1]);
        out.append(bytes + copied, start - copied);
        out += replacement;
        copied = end;
        size_t resultIndex = out.size();
        from = end;
        if (end == start) {
            // The character the empty match stood before is kept as it is.
            from = subject.NextCharByte(end);
            if (from <= subject.GetSize()) {
                out.append(bytes + end, from - end);
                copied = from;
            }
            resultIndex += from - end;
        }
        lastIndex = ClampIndex(resultIndex);
        if (!all)
            break;
    }
    if (copied < subject.GetSize())
        out.append(bytes + copied, subject.GetSize() - copied);
    return out;
}

std::vector<std::string> RegExpText::Split(const RegExpMatcher& matcher, int32_t& lastIndex,
                                           const RegExpSubject& subject, uint32_t limit) {
    std::vector<std::string> pieces;
    std::vector<int> captures;
    const char* bytes = subject.GetBytes();
    size_t piece = 0;
    lastIndex = 0;
    while (pieces.size() < limit) {
        if (!ExecAs(true, matcher, lastIndex, subject, captures)) {
            pieces.emplace_back(bytes + piece, subject.GetSize() - piece);
            break;
        }
        pieces.emplace_back(bytes + piece, size_t(captures[0]) - piece);
        piece = size_t(captures[1]);
    }
    return pieces;
}

} // namespace AS3
} // namespace Rediduduv
