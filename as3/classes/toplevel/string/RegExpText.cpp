/*
 * Runs a compiled matcher for script-level exec, match stepping, replacement expansion and
 * splitting. Searches and captures work in byte offsets, and only the lastIndex of Exec is in
 * UTF-16 units, converted on the way in and out. No state is kept between calls: the caller holds
 * the position and passes it back. Exec, Next and Split step over empty matches by whole
 * characters, so repeated calls move on.
 */
#include "as3/classes/toplevel/string/RegExpText.h"

#include <algorithm>

namespace Rediduduv {
namespace AS3 {

namespace {

// Saturates, since a wrapped negative lastIndex would make the next global Exec fail.
int32_t ClampIndex(size_t i) {
    return int32_t(std::min<size_t>(i, 0x7FFFFFFF));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool RegExpText::Exec(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                      std::vector<int>& captures) {
    const bool global = matcher.HasFlag(RegExpMatcher::kGlobal);
    // Without the global flag lastIndex is neither read nor advanced, yet a failed search still
    // resets it to 0.
    const int64_t given = global ? lastIndex : 0;
    // A position equal to the unit count passes, because an empty match can still sit at the very
    // end.
    if (given < 0 || uint64_t(given) > subject.GetUnitCount()) {
        lastIndex = 0;
        return false;
    }
    const size_t start = subject.ByteOfUnit(size_t(given));
    if (!matcher.Search(subject, start, captures)) {
        lastIndex = 0;
        return false;
    }
    if (global) {
        size_t end = size_t(captures[1]);
        if (end == start && size_t(captures[0]) == start)
            end = subject.NextCharByte(end);
        // An empty match at the end of "abc" gives end 4, past the size, so lastIndex becomes 4
        // and the next call fails and resets it. UnitOfByte would answer 3 and repeat the match
        // forever.
        lastIndex = end > subject.GetSize() ? ClampIndex(subject.GetUnitCount() + 1)
                                            : ClampIndex(subject.UnitOfByte(end));
    }
    return true;
}

bool RegExpText::Next(const RegExpMatcher& matcher, const RegExpSubject& subject, size_t& from,
                      std::vector<int>& captures) {
    if (from > subject.GetSize() || !matcher.Search(subject, from, captures))
        return false;
    const size_t start = size_t(captures[0]), end = size_t(captures[1]);
    from = end == start ? subject.NextCharByte(end) : end;
    return true;
}

// Needs the captures of a successful search on this same subject: an empty vector would underflow
// the group count.
void RegExpText::AppendExpansion(std::string_view replacement, std::string_view subject,
                                 const std::vector<int>& captures, std::string& out) {
    const size_t groups = captures.size() / 2 - 1;
    const size_t matchStart = size_t(captures[0]), matchEnd = size_t(captures[1]);
    auto appendGroup = [&](size_t g) {
        if (captures[g * 2] >= 0)
            out.append(
                subject.substr(size_t(captures[g * 2]), size_t(captures[g * 2 + 1] - captures[g * 2])));
    };
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c != '$' || i + 1 == replacement.size()) {
            out.push_back(c);
            continue;
        }
        const char n = replacement[i + 1];
        if (n == '$') {
            out.push_back('$');
            ++i;
        } else if (n == '&') {
            out.append(subject.substr(matchStart, matchEnd - matchStart));
            ++i;
        } else if (n == '`') {
            out.append(subject.substr(0, matchStart));
            ++i;
        } else if (n == '\'') {
            out.append(subject.substr(matchEnd));
            ++i;
        } else if (IsDigit(n)) {
            // Two digits when they name a group, else one; "$0" and groups past the count stay.
            const size_t one = size_t(n - '0');
            // With 3 groups, "$12" gives group 1 and then a literal "2"; with 12 groups it gives
            // group 12.
            const size_t two = i + 2 < replacement.size() && IsDigit(replacement[i + 2])
                                   ? one * 10 + size_t(replacement[i + 2] - '0')
                                   : 0;
            if (two >= 1 && two <= groups) {
                appendGroup(two);
                i += 2;
            } else if (one >= 1 && one <= groups) {
                appendGroup(one);
                ++i;
            } else {
                // Only the "$" is consumed; the next pass copies the digit.
                out.push_back('$');
            }
        } else {
            out.push_back('$');
        }
    }
}

std::vector<RegExpText::Piece> RegExpText::Split(const RegExpMatcher& matcher, const RegExpSubject& subject,
                                                 uint32_t limit) {
    std::vector<Piece> pieces;
    std::vector<int> captures;
    if (limit == 0)
        return pieces;
    const size_t size = subject.GetSize();
    if (size == 0) {
        if (!matcher.Search(subject, 0, captures))
            pieces.emplace_back(0, 0);
        return pieces;
    }
    size_t p = 0, q = 0;
    while (q < size && matcher.Search(subject, q, captures)) {
        const size_t start = size_t(captures[0]), end = size_t(captures[1]);
        if (start >= size)
            break;
        // For x* over "ab", the empty match at 0 moves q to 1, the one at 1 cuts (0,1), and the
        // tail is (1,2).
        if (end == p) {
            // An empty match where the last piece ended cuts nothing: try one character on.
            q = subject.NextCharByte(start);
            continue;
        }
        pieces.emplace_back(int(p), int(start));
        if (pieces.size() == limit)
            return pieces;
        p = end;
        for (size_t g = 1; g < captures.size() / 2; ++g) {
            // Groups count towards the limit, and one that took no part adds (-1,-1).
            pieces.emplace_back(captures[g * 2], captures[g * 2 + 1]);
            if (pieces.size() == limit)
                return pieces;
        }
        q = p;
    }
    // The tail is added even when empty: "a," split at "," gives (0,1) and (2,2).
    pieces.emplace_back(int(p), int(size));
    return pieces;
}

} // namespace AS3
} // namespace Rediduduv
