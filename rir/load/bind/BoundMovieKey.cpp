// BoundMovieKey: the counted key record and its static key interface.
#include "rir/load/bind/BoundMovieKey.h"

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/log/Stat.h"
#include "rir/load/LoadStates.h"
#include "rir/load/data/MovieDataDef.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Builds the keys under which bound movies are shared: Create wraps a counted record of movie data
// and binding states, and one static interface object hashes and compares such records by address.
// The record's counted references keep those addresses from being reused while a key exists.
class BoundMovieKeyData : public RefCountBase<BoundMovieKeyData, kStatMovieDef> {
public:
    BoundMovieKeyData(MovieDataDef* data, BindStates* states) : movieData(data), bindStates(states) {}

    Ptr<MovieDataDef> movieData;
    Ptr<BindStates> bindStates;
};

class BoundMovieKeyInterface : public ResourceKeyInterface {
public:
    void AddRef(void* data) const override { static_cast<BoundMovieKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<BoundMovieKeyData*>(data)->Release(); }
    int32_t GetKeyType(void*) const override { return BoundMovieKey::kKeyType; }
    uint64_t GetHashCode(void* data) const override {
        auto* key = static_cast<BoundMovieKeyData*>(data);
        uint64_t d = uint64_t(reinterpret_cast<uintptr_t>(key->movieData.Get()));
        uint64_t x = 0;
        // XOR ignores slot order, so KeyEquals has to tell such collisions apart. Folding by 7
        // bits mixes higher address bits into the low ones: 0x1080 becomes 0x1080 ^ 0x21 = 0x10A1.
        for (uint32_t i = 0; key->bindStates && i < BindStates::kSlotCount; ++i)
            x ^= uint64_t(reinterpret_cast<uintptr_t>(key->bindStates->Get(i)));
        return d ^ x ^ ((d ^ x) >> 7);
    }
    bool KeyEquals(void* data, const ResourceKey& other) const override {
        // The casts below hold only after this test, since a key of another interface carries
        // another kind of data.
        if (other.GetKeyInterface() != this)
            return false;
        auto* a = static_cast<BoundMovieKeyData*>(data);
        auto* b = static_cast<BoundMovieKeyData*>(other.GetKeyData());
        if (a->movieData.Get() != b->movieData.Get())
            return false;
        // Missing states match only missing states.
        if (!a->bindStates || !b->bindStates)
            return a->bindStates.Get() == b->bindStates.Get();
        return a->bindStates->SameStates(*b->bindStates);
    }
};

const BoundMovieKeyInterface BoundMovieKeyInterfaceInstance;

} // namespace

ResourceKey BoundMovieKey::Create(MovieDataDef* movieData, BindStates* bindStates) {
    // This local reference ends on return, so the record lives on only by the reference the key
    // holds.
    Ptr<BoundMovieKeyData> data = AdoptRef(new BoundMovieKeyData(movieData, bindStates));
    if (!data)
        return ResourceKey();
    return ResourceKey(&BoundMovieKeyInterfaceInstance, data.Get());
}

const ResourceKeyInterface* BoundMovieKey::GetInterface() {
    return &BoundMovieKeyInterfaceInstance;
}

} // namespace RIr
} // namespace Rediduduv
