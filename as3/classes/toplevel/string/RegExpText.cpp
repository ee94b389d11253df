#include "as3/classes/toplevel/string/RegExpText.h"

namespace Rediduduv {
namespace AS3 {

namespace {

std::string Piece(const RegExpSubject& subject, size_t from, size_t to) {
    return std::string(subject.GetBytes() + from, to - from);
}

} // namespace

bool RegExpText::Exec(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                      std::vector<int>& captures) {
    bool global = matcher.HasFlag(RegExpMatcher::kGlobal);
    int64_t start = global ? lastIndex : 0;
    if (start < 0 || size_t(start) > subject.GetUnitCount() ||
        !matcher.Search(subject, subject.ByteOfUnit(size_t(start)), captures)) {
        if (global)
            lastIndex = 0;
        return false;
    }
    if (global) {
        lastIndex = int32_t(subject.UnitOfByte(size_t(captures[1])));
        // An empty match where the search started moves on by one character, so a loop of
        // exec calls cannot stay in place.
        if (lastIndex == start && size_t(start) < subject.GetUnitCount())
            lastIndex = int32_t(subject.UnitOfByte(subject.NextCharByte(size_t(captures[1]))));
    }
    return true;
}

std::string RegExpText::ExpandReplacement(const std::string& replacement, const RegExpSubject& subject,
                                          const std::vector<int>& captures) {
    int groups = int(captures.size() / 2) - 1;
    auto group = [&](int n) {
        int from = captures[size_t(n) * 2], to = captures[size_t(n) * 2 + 1];
        return from < 0 ? std::string() : Piece(subject, size_t(from), size_t(to));
    };
    std::string out;
    for (size_t i = 0; i < replacement.size(); ++i) {
        char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out.push_back(c);
            continue;
        }
        char next = replacement[i + 1];
        if (next == '$') {
            out.push_back('$');
            ++i;
        } else if (next == '&') {
            out += group(0);
            ++i;
        } else if (next == '`') {
            out += Piece(subject, 0, size_t(captures[0]));
            ++i;
        } else if (next == '\'') {
            out += Piece(subject, size_t(captures[1]), subject.GetSize());
            ++i;
        } else if (next >= '0' && next <= '9') {
            int one = next - '0';
            bool twoDigits =
                i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9';
            int two = twoDigits ? one * 10 + (replacement[i + 2] - '0') : 0;
            if (twoDigits && two >= 1 && two <= groups) {
                out += group(two);
                i += 2;
            } else if (one >= 1 && one <= groups) {
                out += group(one);
                ++i;
            } else {
                out.push_back('$');
            }
        } else {
            out.push_back('$');
        }
    }
    return out;
}

bool RegExpText::Replace(const RegExpMatcher& matcher, const RegExpSubject& subject, bool all,
                         const MakeReplacement& make, std::string& out) {
    out.clear();
    std::vector<int> captures;
    size_t copied = 0;
    size_t from = 0;
    while (from <= subject.GetSize() && matcher.Search(subject, from, captures)) {
        size_t start = size_t(captures[0]), end = size_t(captures[1]);
        out.append(subject.GetBytes() + copied, start - copied);
        std::string replacement;
        if (!make(captures, replacement))
            return false;
        out += replacement;
        copied = end;
        if (!all)
            break;
        from = end == start ? subject.NextCharByte(end) : end;
        if (end == start && from <= subject.GetSize()) {
            // The character the empty match stood before is kept as it is.
            out.append(subject.GetBytes() + copied, from - copied);
            copied = from;
        }
    }
    if (copied < subject.GetSize())
        out.append(subject.GetBytes() + copied, subject.GetSize() - copied);
    return true;
}

std::vector<std::string> RegExpText::MatchAll(const RegExpMatcher& matcher, const RegExpSubject& subject) {
    std::vector<std::string> found;
    std::vector<int> captures;
    size_t from = 0;
    while (from <= subject.GetSize() && matcher.Search(subject, from, captures)) {
        size_t start = size_t(captures[0]), end = size_t(captures[1]);
        found.push_back(Piece(subject, start, end));
        from = end == start ? subject.NextCharByte(end) : end;
    }
    return found;
}

std::vector<SplitPiece> RegExpText::Split(const RegExpMatcher& matcher, const RegExpSubject& subject,
                                          uint32_t limit) {
    std::vector<SplitPiece> pieces;
    if (limit == 0)
        return pieces;
    std::vector<int> captures;
    size_t size = subject.GetSize();
    if (size == 0) {
        if (!matcher.Search(subject, 0, captures))
            pieces.push_back({true, std::string()});
        return pieces;
    }
    size_t p = 0, q = 0;
    while (q < size) {
        if (!matcher.Search(subject, q, captures) || size_t(captures[0]) >= size)
            break;
        size_t start = size_t(captures[0]), end = size_t(captures[1]);
        if (end == p) {
            // An empty match where the last piece ended: look one character further.
            q = subject.NextCharByte(start);
            continue;
        }
        if (end == start && start < q) {
            q = subject.NextCharByte(q);
            continue;
        }
        pieces.push_back({true, Piece(subject, p, start)});
        if (pieces.size() == limit)
            return pieces;
        p = end;
        for (size_t g = 1; g < captures.size() / 2; ++g) {
            int from = captures[g * 2], to = captures[g * 2 + 1];
            pieces.push_back(from < 0 ? SplitPiece{false, std::string()}
                                      : SplitPiece{true, Piece(subject, size_t(from), size_t(to))});
            if (pieces.size() == limit)
                return pieces;
        }
        q = p;
    }
    pieces.push_back({true, Piece(subject, p, size)});
    return pieces;
}

} // namespace AS3
} // namespace Rediduduv
