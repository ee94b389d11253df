// The text algorithms of the regular-expression methods: exec with its lastIndex rules, the
// expansion of a replacement's "$" forms, and split with its captured groups. The matcher works
// on byte offsets of the UTF-8 text; lastIndex counts UTF-16 units, as script positions do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "as3/classes/toplevel/string/RegExpMatcher.h"

namespace Rediduduv {
namespace AS3 {

struct RegExpText {
    // The search of exec: from lastIndex (units) for a global expression, from 0 otherwise. A start
    // below 0 or past the end, or no match, set lastIndex to 0 and answer false; a start inside a
    // character searches from the next one. A global match sets lastIndex to its end, one
    // character further for an empty match where the search started (so loops move on).
    static bool Exec(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                     std::vector<int>& captures);
    // The next match of a repeated search (global match and replace) at or after from, a byte
    // offset; from becomes where the next search starts: the match's end, one character past an
    // empty match (so no empty match is found twice).
    static bool Next(const RegExpMatcher& matcher, const RegExpSubject& subject, size_t& from,
                     std::vector<int>& captures);
    // Appends replacement with its "$" forms expanded for one match of subject: "$$", "$&", "$`",
    // "$'", and "$n"/"$nn" for groups 1 to 99 that exist (a group that took no part gives
    // nothing); any other "$" stays as it is. captures as RegExpMatcher::Search gives them.
    static void AppendExpansion(std::string_view replacement, std::string_view subject,
                                const std::vector<int>& captures, std::string& out);
    // A piece of a split: a byte range of the subject, or (-1, -1) for a group that took no part.
    using Piece = std::pair<int, int>;
    // split with an expression: the pieces between matches, each followed by the match's groups,
    // at most limit entries; an empty match where the last piece ended does not cut, and an empty
    // subject gives no piece when the expression matches it. lastIndex is not used.
    static std::vector<Piece> Split(const RegExpMatcher& matcher, const RegExpSubject& subject,
                                    uint32_t limit);
};

} // namespace AS3
} // namespace Rediduduv
