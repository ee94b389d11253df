// The path tokenizer of the target-path resolver.
#include "as2/call/PathTokenizer.h"

#include <cstring>

#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {

PathTokenizer::PathTokenizer(RIr::ASStringPool* pool, const char* begin, const char* end, const char* delimiters)
    : pool_(pool), cursor_(begin), end_(end), delimiters_(delimiters), element_(pool->GetEmptyString()) {}

bool PathTokenizer::Next(char* delimiter) {
    if (cursor_ >= end_)
        return false;
    const char* start = cursor_;
    while (cursor_ < end_ && *cursor_ && !std::strchr(delimiters_, *cursor_))
        ++cursor_;
    // Past the end nothing is read: the text need not be terminated there.
    *delimiter = cursor_ < end_ ? *cursor_ : 0;
    element_ = cursor_ > start ? pool_->CreateStringFromChars(start, size_t(cursor_ - start)) : pool_->GetEmptyString();
    ++cursor_;
    return true;
}

} // namespace AS2
} // namespace Rediduduv
