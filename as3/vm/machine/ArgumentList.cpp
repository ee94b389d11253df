/*
 * Resizes and appends to a call's argument list, keeping the values in place until more than eight
 * are needed and from then on in a heap array. PushBack goes through Resize, so both follow the
 * same growth and release rules.
 */
#include "as3/vm/machine/ArgumentList.h"

#include <utility>

namespace Rediduduv {
namespace AS3 {

bool ArgumentList::Resize(uint32_t n) {
    AS3Value* data = GetData();
    for (uint32_t i = n; i < count_; ++i)
        data[i].SetUndefined();
    if (n <= kInPlace && !onHeap_) {
        count_ = n;
        return true;
    }
    if (!onHeap_) {
        // Past the values in place: everything moves to the heap array.
        Array<AS3Value> grown;
        if (!grown.Resize(size_t(n) + n / 4))
            return false;
        for (uint32_t i = 0; i < count_; ++i)
            grown[i] = std::move(inPlace_[i]);
        heap_ = std::move(grown);
        onHeap_ = true;
    } else if (n > heap_.GetSize()) {
        if (!heap_.Resize(size_t(n) + n / 4))
            return false;
    } else if (n < heap_.GetSize() / 2) {
        // Below half the capacity the remaining values move to a smaller array; if that allocation
        // fails, the old array stays and the call still succeeds.
        Array<AS3Value> shrunk;
        if (shrunk.Resize(n)) {
            for (uint32_t i = 0; i < n; ++i)
                shrunk[i] = std::move(heap_[i]);
            heap_ = std::move(shrunk);
        }
    }
    count_ = n;
    return true;
}

bool ArgumentList::PushBack(const AS3Value& value) {
    AS3Value copy(value); // value may lie in this list
    if (!Resize(count_ + 1))
        return false;
    (*this)[count_ - 1] = std::move(copy);
    return true;
}

} // namespace AS3
} // namespace Rediduduv
