// SoundFileKey: the counted key record and its static key interface.
#include "rir/load/tags/sound/SoundFileKey.h"

#include <cstring>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Builds the resource-library keys of external sounds. A key pairs a counted SoundFileKeyData
// record with one static interface object, and the address of that object marks the key as this
// kind: KeyEquals and GetFileInfo compare it before they cast the record. Two keys are equal when
// their opener is the same object and their file names match byte for byte; sample rate, counts
// and export name take no part.
class SoundFileKeyData : public RefCountBase<SoundFileKeyData, kStatSound> {
public:
    SoundFileKeyData(SoundFileInfo* fileInfo, State* opener) : fileOpener(opener), info(fileInfo) {}

    Ptr<State> fileOpener;
    Ptr<SoundFileInfo> info;
};

class SoundFileKeyInterface : public ResourceKeyInterface {
public:
    void AddRef(void* data) const override { static_cast<SoundFileKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<SoundFileKeyData*>(data)->Release(); }
    int32_t GetKeyType(void*) const override { return kResourceKeyFile; }
    // Keys that KeyEquals calls equal must hash alike, so what is mixed in here has to follow from
    // what is compared there. The shift by 7 brings higher address bits down over the low ones,
    // which alignment tends to leave at zero.
    uint64_t GetHashCode(void* data) const override {
        auto* key = static_cast<SoundFileKeyData*>(data);
        const uint64_t opener = uint64_t(reinterpret_cast<uintptr_t>(key->fileOpener.Get()));
        return ResourceKey::GetHashCode(*key->info) ^ (opener >> 7) ^ opener;
    }
    bool KeyEquals(void* data, const ResourceKey& other) const override {
        if (other.GetKeyInterface() != this)
            return false;
        auto* a = static_cast<SoundFileKeyData*>(data);
        auto* b = static_cast<SoundFileKeyData*>(other.GetKeyData());
        const String& nameA = a->info->fileName;
        const String& nameB = b->info->fileName;
        // The sizes are compared first, so memcmp runs over names of equal length.
        return a->fileOpener.Get() == b->fileOpener.Get() && nameA.GetSize() == nameB.GetSize() &&
               std::memcmp(nameA.ToCStr(), nameB.ToCStr(), nameA.GetSize()) == 0;
    }
    const char* GetFileName(void* data) const override {
        return static_cast<SoundFileKeyData*>(data)->info->fileName.ToCStr();
    }
};

const SoundFileKeyInterface SoundFileKeyInterfaceInstance;

} // namespace

ResourceKey SoundFileKey::Create(SoundFileInfo* info, State* fileOpener) {
    if (!info)
        return ResourceKey();
    // The local Ptr gives up its reference on return, so the record lives on through the reference
    // held for the key.
    Ptr<SoundFileKeyData> data = AdoptRef(new SoundFileKeyData(info, fileOpener));
    if (!data)
        return ResourceKey();
    return ResourceKey(&SoundFileKeyInterfaceInstance, data.Get());
}

const ResourceKeyInterface* SoundFileKey::GetInterface() {
    return &SoundFileKeyInterfaceInstance;
}

const SoundFileInfo* SoundFileKey::GetFileInfo(const ResourceKey& key) {
    if (key.GetKeyInterface() != &SoundFileKeyInterfaceInstance)
        return nullptr;
    return static_cast<SoundFileKeyData*>(key.GetKeyData())->info.Get();
}

} // namespace RIr
} // namespace Rediduduv
