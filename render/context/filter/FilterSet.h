// The ordered filters of one display object and its cache-as-bitmap switch. The set a display
// object edits lives on the advance thread; a node holds a deep copy that is never changed
// again, so the render thread reads it without a lock. Always heap-allocated (counted).
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/ref/Ptr.h"
#include "render/context/filter/Filter.h"

namespace Rediduduv {
namespace Render {

class FilterSet : public RefCountBase<FilterSet, kStatRenderer> {
public:
    // Empty, cache-as-bitmap off; holds first (a reference added) when given.
    explicit FilterSet(Filter* first = nullptr);

    // Appends a reference; a set holding only the cache-as-bitmap marker has the marker
    // replaced instead. False (set unchanged) when memory runs out or filter is null.
    bool AddFilter(Filter* filter);
    // Null for an index out of range.
    Filter* GetFilter(uint32_t index) const {
        return index < filters_.GetSize() ? filters_[index].Get() : nullptr;
    }
    uint32_t GetFilterCount() const { return uint32_t(filters_.GetSize()); }
    bool GetCacheAsBitmap() const { return cacheAsBitmap_; }
    // On: an empty set gains its marker (made once and kept). Off: a set holding only the
    // marker loses it. False when the marker could not be made.
    bool SetCacheAsBitmap(bool on);
    // Releases and removes one filter; an index out of range does nothing.
    void RemoveAt(uint32_t index);

    // A new set (one reference, for the caller) in heap or the heap that holds this set, with
    // the same flag and the same filters (shared) or their clones; null when memory runs out.
    FilterSet* Clone(bool deep, Heap* heap = nullptr) const;

    bool HasEffect() const;
    bool KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const;
    // Applies each filter's margins in order, each on the result of the previous one.
    void ExpandBounds(RectF& rect) const;

private:
    bool HoldsOnlyMarker() const {
        return filters_.GetSize() == 1 && filters_[0]->GetType() == kFilterCacheAsBitmap;
    }

    ArrayNear<Ptr<Filter>, kStatRenderer> filters_;
    bool cacheAsBitmap_ = false;
    Ptr<CacheAsBitmapFilter> marker_;
};

} // namespace Render
} // namespace Rediduduv
