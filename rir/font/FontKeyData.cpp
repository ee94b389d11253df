// FontKeyData: the key interface of provider fonts: case-folded name hash mixed with style and
// provider, equality with the name compared byte for byte.
#include "rir/font/FontKeyData.h"

#include <cstring>

#include "kernel/string/StringHash.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Lets the resource library count, hash and compare provider font keys through untyped data
// pointers. MakeKey pairs new FontKeyData with the one static interface instance, and the
// library's calls come back here with that data to be cast.
class FontKeyInterface : public ResourceKeyInterface {
public:
    void AddRef(void* data) const override { static_cast<FontKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<FontKeyData*>(data)->Release(); }
    int32_t GetKeyType(void*) const override { return kResourceKeyNone; }
    uint64_t GetHashCode(void* data) const override {
        const FontKeyData* key = static_cast<FontKeyData*>(data);
        const char* name = key->name.ToCStr();
        const uint64_t provider = uint64_t(reinterpret_cast<uintptr_t>(key->provider.Get()));
        // Folding case here is compatible with the exact comparison in KeyEquals: "Arial" and
        // "ARIAL" share a hash but remain two keys.
        return StringHashNoCase(name, std::strlen(name), kStringHashSeed) ^ uint64_t(int64_t(key->style)) ^
               provider ^ (provider >> 7);
    }
    bool KeyEquals(void* data, const ResourceKey& other) const override {
        // Must come before the cast below: the same interface instance is the proof that the other
        // key's data is a FontKeyData.
        if (other.GetKeyInterface() != this)
            return false;
        const FontKeyData* a = static_cast<FontKeyData*>(data);
        const FontKeyData* b = static_cast<FontKeyData*>(other.GetKeyData());
        return a->name == b->name && a->style == b->style && a->provider == b->provider;
    }
};

const FontKeyInterface FontKeyInterfaceInstance;

} // namespace

const ResourceKeyInterface* FontKeyData::GetKeyInterface() {
    return &FontKeyInterfaceInstance;
}

ResourceKey FontKeyData::MakeKey(FontProvider* provider, const char* name, uint32_t style) {
    // The local pointer gives up its reference on return; the key's own reference then keeps the
    // data alive.
    Ptr<FontKeyData> data = AdoptRef(new FontKeyData(provider, name, style));
    return ResourceKey(&FontKeyInterfaceInstance, data.Get());
}

} // namespace RIr
} // namespace Rediduduv
