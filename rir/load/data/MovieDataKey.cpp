// MovieDataKey: the counted key record and its static key interface.
#include "rir/load/data/MovieDataKey.h"

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/StringHash.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Identifies movie data by file path, modification time and the two states used to open the file
// and create images. Create packs these into a counted record and pairs it with a single static
// interface object. That object's address doubles as the type mark: equality and the accessors
// compare it before they cast the untyped data pointer.
class MovieDataKeyData : public RefCountBase<MovieDataKeyData, kStatMovieDef> {
public:
    MovieDataKeyData(const String& keyPath, int64_t time, State* opener, State* creator)
        : path(keyPath), modifyTime(time), fileOpener(opener), imageCreator(creator) {}

    String path;
    int64_t modifyTime;
    Ptr<State> fileOpener;
    Ptr<State> imageCreator;
};

class MovieDataKeyInterface : public ResourceKeyInterface {
public:
    void AddRef(void* data) const override { static_cast<MovieDataKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<MovieDataKeyData*>(data)->Release(); }
    int32_t GetKeyType(void*) const override { return kResourceKeyFile; }
    // Mixes just the fields that KeyEquals compares, so equal keys hash alike. The states count by
    // address, and since the record holds references to them, an address cannot pass to another
    // object while the key lives.
    uint64_t GetHashCode(void* data) const override {
        auto* key = static_cast<MovieDataKeyData*>(data);
        uint64_t opener = uint64_t(reinterpret_cast<uintptr_t>(key->fileOpener.Get()));
        uint64_t creator = uint64_t(reinterpret_cast<uintptr_t>(key->imageCreator.Get()));
        uint64_t hash = StringHash(key->path.ToCStr(), key->path.GetSize(), kStringHashSeed);
        return hash ^ opener ^ creator ^ uint64_t(key->modifyTime) ^ ((opener ^ creator) >> 7);
    }
    bool KeyEquals(void* data, const ResourceKey& other) const override {
        // Data under another interface may be of a different type, so this test has to precede the
        // cast of the other key's data.
        if (other.GetKeyInterface() != this)
            return false;
        auto* a = static_cast<MovieDataKeyData*>(data);
        auto* b = static_cast<MovieDataKeyData*>(other.GetKeyData());
        // States are compared by identity, so two separate file openers give different keys for
        // the same path. The cheap tests run first and the text comparison last.
        return a->fileOpener.Get() == b->fileOpener.Get() && a->imageCreator.Get() == b->imageCreator.Get() &&
               a->modifyTime == b->modifyTime && a->path.GetSize() == b->path.GetSize() &&
               a->path.Compare(b->path) == 0;
    }
    const char* GetFileName(void* data) const override {
        // The text belongs to the key record and is valid only as long as that record lives.
        return static_cast<MovieDataKeyData*>(data)->path.ToCStr();
    }
};

const MovieDataKeyInterface MovieDataKeyInterfaceInstance;

MovieDataKeyData* MovieDataKeyDataOf(const ResourceKey& key) {
    if (key.GetKeyInterface() != &MovieDataKeyInterfaceInstance)
        return nullptr;
    return static_cast<MovieDataKeyData*>(key.GetKeyData());
}

} // namespace

ResourceKey MovieDataKey::Create(const String& path, int64_t modifyTime, State* fileOpener,
                                 State* imageCreator) {
    // The local pointer drops its reference on return, and the key keeps the record alive through
    // the interface's AddRef and Release. If the allocation fails, a default key is returned.
    Ptr<MovieDataKeyData> data = AdoptRef(new MovieDataKeyData(path, modifyTime, fileOpener, imageCreator));
    if (!data)
        return ResourceKey();
    return ResourceKey(&MovieDataKeyInterfaceInstance, data.Get());
}

const ResourceKeyInterface* MovieDataKey::GetInterface() {
    return &MovieDataKeyInterfaceInstance;
}

// The pointer leads into the key's record, so it must not outlive the key. Null means the key is
// of another kind.
const String* MovieDataKey::GetPath(const ResourceKey& key) {
    MovieDataKeyData* data = MovieDataKeyDataOf(key);
    return data ? &data->path : nullptr;
}

int64_t MovieDataKey::GetModifyTime(const ResourceKey& key) {
    MovieDataKeyData* data = MovieDataKeyDataOf(key);
    // Zero stands for a key of another kind, but a movie key created with time 0 returns the same;
    // GetPath tells the two apart.
    return data ? data->modifyTime : 0;
}

} // namespace RIr
} // namespace Rediduduv
