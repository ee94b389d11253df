// HttpDataCache: look-up, fetch outside the lock, insertion and dropping.
#include "rir/load/http/HttpDataCache.h"

namespace Rediduduv {
namespace RIr {

Ptr<HttpData> HttpDataCache::FetchURLData(const String& url, HttpBodyCheck check, HttpProgress* progress) {
    HttpTransferLimits limits;
    {
        ScopedLock guard(&lock_);
        if (const Ptr<HttpData>* cached = entries_.Get(url))
            return *cached;
        limits = limits_;
    }
    limits.check = check;
    limits.progress = progress;
    // The transfer may take long: other URLs must not wait for it.
    Ptr<HttpData> data = AdoptRef(new (RdNear, this) HttpData());
    if (!data)
        return nullptr;
    if (!HttpTransfer(data, url.ToCStr(), kHttpTransferGet, nullptr, 0, nullptr, nullptr, &limits))
        return nullptr;

    ScopedLock guard(&lock_);
    // Another thread may have fetched the same URL meanwhile: everyone shares the first entry.
    if (const Ptr<HttpData>* cached = entries_.Get(url))
        return *cached;
    entries_.Add(url, data); // without room to cache it this load still has its bytes
    return data;
}

void HttpDataCache::DropURLData(const String& url) {
    Ptr<HttpData> dropped;
    ScopedLock guard(&lock_);
    if (Ptr<HttpData>* entry = entries_.Get(url)) {
        dropped = *entry; // released after the lock, when nobody else holds it
        entries_.Remove(url);
    }
}

void HttpDataCache::Clear() {
    ScopedLock guard(&lock_);
    entries_.Clear();
}

size_t HttpDataCache::GetEntryCount() const {
    ScopedLock guard(&lock_);
    return entries_.GetSize();
}

void HttpDataCache::SetTransferLimits(const HttpTransferLimits& limits) {
    ScopedLock guard(&lock_);
    limits_ = limits;
}

} // namespace RIr
} // namespace Rediduduv
