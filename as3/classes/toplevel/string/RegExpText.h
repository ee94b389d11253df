// The text algorithms of the regular-expression methods: exec with its lastIndex rules, the
// replacement patterns ($$, $&, $`, $', $1 to $99), replace, match and split. Positions that
// script sees are UTF-16 units; the matcher works in bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "as3/classes/toplevel/string/RegExpMatcher.h"

namespace Rediduduv {
namespace AS3 {

// A piece of a split: a captured group that took no part is undefined.
struct SplitPiece {
    bool defined = true;
    std::string text;
};

struct RegExpText {
    // The search of exec: from lastIndex (0 for a non-global expression); lastIndex out of
    // range or no match give false and reset lastIndex to 0; a global match sets lastIndex to
    // the end of the match (UTF-16 units).
    static bool Exec(const RegExpMatcher& matcher, int32_t& lastIndex, const RegExpSubject& subject,
                     std::vector<int>& captures);
    // The replacement text for one match (captures as Search gives them).
    static std::string ExpandReplacement(const std::string& replacement, const RegExpSubject& subject,
                                         const std::vector<int>& captures);
    // Each match (the first only unless all) replaced by what make answers; false as soon as
    // make does (the text is then unfinished).
    using MakeReplacement = std::function<bool(const std::vector<int>& captures, std::string& out)>;
    static bool Replace(const RegExpMatcher& matcher, const RegExpSubject& subject, bool all,
                        const MakeReplacement& make, std::string& out);
    // The text of every match from the start; an empty match moves the search one character on.
    static std::vector<std::string> MatchAll(const RegExpMatcher& matcher, const RegExpSubject& subject);
    // Pieces between matches, then the groups of each match, at most limit of them.
    static std::vector<SplitPiece> Split(const RegExpMatcher& matcher, const RegExpSubject& subject,
                                         uint32_t limit);
};

} // namespace AS3
} // namespace Rediduduv
