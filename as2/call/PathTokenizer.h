// Splits a target path ("a/b", "/x", "a.b:c") into its elements, one per call, interned.
#pragma once

#include "rir/string/ASString.h"

namespace Rediduduv {
namespace RIr {
class ASStringPool;
}

namespace AS2 {

class PathTokenizer {
public:
    // [begin, end) is walked; delimiters is a NUL-terminated set (the resolver switches sets).
    PathTokenizer(RIr::ASStringPool* pool, const char* begin, const char* end, const char* delimiters);

    // The next element up to a delimiter, a NUL or the end; delimiter gets the character that
    // ended it (0 at the end). False once the text is used up.
    bool Next(char* delimiter);
    const RIr::ASString& GetElement() const { return element_; }
    // Whether text follows the last element's delimiter.
    bool HasMore() const { return cursor_ < end_; }
    void SetDelimiters(const char* delimiters) { delimiters_ = delimiters; }

private:
    RIr::ASStringPool* pool_;
    const char* cursor_;
    const char* end_;
    const char* delimiters_;
    RIr::ASString element_;
};

} // namespace AS2
} // namespace Rediduduv
