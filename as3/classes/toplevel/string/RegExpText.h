// The text algorithms of the regular-expression methods: exec with its lastIndex rules, replace
// (the replacement inserted as it is), and split. Positions are byte offsets of the UTF-8 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "as3/classes/toplevel/string/RegExpMatcher.h"

namespace Rediduduv {
namespace AS3 {

struct RegExpText {
    // The search of exec: from lastIndex for a global expression (0 otherwise). A start outside
    // the subject or no match answer false and leave lastIndex as it was; a start inside a
    // character searches from the next one. A global match sets lastIndex to its end, one
    // character further for an empty match where the search started.
    static bool Exec(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                     std::vector<int>& captures);
    // Each match (the first only unless the expression is global), searched from the start,
    // replaced by replacement as it is; an empty match keeps the character after it. lastIndex
    // ends after the last replacement in the result (one character further after an empty
    // match) and is left as it was when nothing matched.
    static std::string Replace(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                               const std::string& replacement);
    // The pieces between the matches of a global search from the start, at most limit of them;
    // the rest after the last match is the last piece when the search ends below limit. Groups
    // are not pieces. lastIndex as the search leaves it.
    static std::vector<std::string> Split(const RegExpMatcher& matcher, int32_t& lastIndex,
                                          const RegExpSubject& subject, uint32_t limit);
};

} // namespace AS3
} // namespace Rediduduv
