// Filter set editing, the cache-as-bitmap marker rule and cloning.
#include "render/context/filter/FilterSet.h"

#include "kernel/log/Log.h"
#include "kernel/heap/Memory.h"

namespace Rediduduv {
namespace Render {

// A constructor cannot report failure: if AddFilter runs out of memory, the set is simply empty.
FilterSet::FilterSet(Filter* first) {
    if (first)
        AddFilter(first);
}

bool FilterSet::AddFilter(Filter* filter) {
    if (!filter)
        return false;
    // The marker only stands in for real filters, so the first one takes its slot. The
    // cache-as-bitmap flag stays on, and marker_ still holds the marker for later use.
    if (HoldsOnlyMarker()) {
        filters_[0] = filter;
        return true;
    }
    if (!filters_.PushBack(Ptr<Filter>(filter))) {
        Log::LogMessageById(&kLogTypeError, "FilterSet: out of memory adding a filter");
        return false;
    }
    return true;
}

// The flag is stored first, so it stays on even when making or adding the marker fails and false
// is returned.
bool FilterSet::SetCacheAsBitmap(bool on) {
    cacheAsBitmap_ = on;
    if (on) {
        if (filters_.GetSize() != 0)
            return true;
        if (!marker_) {
            marker_.Adopt(new (RdNear, this) CacheAsBitmapFilter());
            if (!marker_) {
                Log::LogMessageById(&kLogTypeError,
                                    "FilterSet: out of memory for the cache-as-bitmap marker");
                return false;
            }
        }
        return AddFilter(marker_);
    }
    if (HoldsOnlyMarker())
        filters_.Clear();
    return true;
}

void FilterSet::RemoveAt(uint32_t index) {
    if (index >= filters_.GetSize())
        return;
    filters_.RemoveAt(index);
    if (filters_.GetSize() == 0)
        filters_.Clear();
}

// The heap is resolved once so that the set and its deep clones land together. Until Detach, the
// Ptr owns the copy, so each early return frees a half-filled set. marker_ is not copied:
// HoldsOnlyMarker goes by filter type, and the clone makes its own marker if it needs one.
FilterSet* FilterSet::Clone(bool deep, Heap* heap) const {
    Heap* target = heap ? heap : Memory::HeapOfAddress(this);
    Ptr<FilterSet> copy = AdoptRef(new (target) FilterSet());
    if (!copy || !copy->filters_.Reserve(filters_.GetSize())) {
        Log::LogMessageById(&kLogTypeError, "FilterSet: out of memory cloning a set");
        return nullptr;
    }
    copy->cacheAsBitmap_ = cacheAsBitmap_;
    for (const Ptr<Filter>& f : filters_) {
        // Clone returns a new object whose one reference is adopted; a shallow copy adds a
        // reference to the shared filter instead.
        Ptr<Filter> item = deep ? AdoptRef(f->Clone(target)) : f;
        if (!item || !copy->filters_.PushBack(item)) {
            Log::LogMessageById(&kLogTypeError, "FilterSet: out of memory cloning a filter");
            return nullptr;
        }
    }
    return copy.Detach();
}

// The flag alone is enough, even when no filter in the set would change anything.
bool FilterSet::HasEffect() const {
    if (cacheAsBitmap_)
        return true;
    for (const Ptr<Filter>& f : filters_)
        if (f->HasEffect())
            return true;
    return false;
}

// One filter that refuses is enough to drop the cache; an empty set keeps it.
bool FilterSet::KeepsCacheUnderTransform(bool translated, bool rotated, bool scaled) const {
    for (const Ptr<Filter>& f : filters_)
        if (!f->KeepsCacheUnderTransform(translated, rotated, scaled))
            return false;
    return true;
}

void FilterSet::ExpandBounds(RectF& rect) const {
    for (const Ptr<Filter>& f : filters_)
        f->ExpandBounds(rect);
}

} // namespace Render
} // namespace Rediduduv
