// ImageFileKey: the counted key record and its static key interface.
#include "rir/load/image/ImageFileKey.h"

#include <cstring>

#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "rir/load/image/ImageFileInfo.h"
#include "text/state/State.h"

namespace Rediduduv {
namespace RIr {

namespace {

// Members go in reverse order of declaration: the info first, then creator, then opener.
class ImageFileKeyData : public RefCountBase<ImageFileKeyData, kStatMemoryGeneral> {
public:
    // Takes its arguments as info, opener, creator, while the members are declared and initialised
    // with the info last, which sets the order of destruction.
    ImageFileKeyData(ImageFileInfo* fileInfo, State* opener, State* creator, Heap* heap)
        : fileOpener(opener), imageCreator(creator), imageHeap(heap), info(fileInfo) {}

    Ptr<State> fileOpener;
    Ptr<State> imageCreator;
    // A bare pointer, used for identity only in this record: unlike the Ptr members it keeps
    // nothing alive.
    Heap* imageHeap;
    Ptr<ImageFileInfo> info;
};

class ImageFileKeyInterface : public ResourceKeyInterface {
public:
    // The untyped data can be cast without a check because Create is what pairs this interface
    // with a record, and it pairs it only with ImageFileKeyData.
    void AddRef(void* data) const override { static_cast<ImageFileKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<ImageFileKeyData*>(data)->Release(); }
    int32_t GetKeyType(void*) const override { return kResourceKeyFile; }
    uint64_t GetHashCode(void* data) const override {
        auto* key = static_cast<ImageFileKeyData*>(data);
        uint64_t opener = uint64_t(reinterpret_cast<uintptr_t>(key->fileOpener.Get()));
        uint64_t creator = uint64_t(reinterpret_cast<uintptr_t>(key->imageCreator.Get()));
        uint64_t heap = uint64_t(reinterpret_cast<uintptr_t>(key->imageHeap));
        // Mixes the hash of the file information with the three addresses. KeyEquals compares the
        // same three, and equal keys must hash alike, so change the two together.
        return ResourceKey::GetHashCode(*key->info) ^ ((opener ^ creator ^ heap) >> 7) ^ heap ^ creator ^
               opener;
    }
    bool KeyEquals(void* data, const ResourceKey& other) const override {
        // Must come first: only a key with this same interface carries data that the cast below
        // may treat as ImageFileKeyData.
        if (other.GetKeyInterface() != this)
            return false;
        auto* a = static_cast<ImageFileKeyData*>(data);
        auto* b = static_cast<ImageFileKeyData*>(other.GetKeyData());
        const String& nameA = a->info->fileName;
        const String& nameB = b->info->fileName;
        // States and heap are compared by address, names byte by byte with case respected. The
        // size test precedes memcmp, so neither string is read past its end. Width, height and the
        // other details in the info play no part.
        return a->fileOpener.Get() == b->fileOpener.Get() && a->imageCreator.Get() == b->imageCreator.Get() &&
               a->imageHeap == b->imageHeap && nameA.GetSize() == nameB.GetSize() &&
               std::memcmp(nameA.ToCStr(), nameB.ToCStr(), nameA.GetSize()) == 0;
    }
    const char* GetFileName(void* data) const override {
        // The text belongs to the info held by the key, so it must not be used after the key's
        // last reference is gone.
        return static_cast<ImageFileKeyData*>(data)->info->fileName.ToCStr();
    }
};

// One shared instance, whose address also serves as the type mark of these keys.
const ImageFileKeyInterface ImageFileKeyInterfaceInstance;

} // namespace

ResourceKey ImageFileKey::Create(ImageFileInfo* info, State* fileOpener, State* imageCreator, Heap* imageHeap,
                                 Heap* heap) {
    if (!info)
        return ResourceKey();
    // The two heaps differ: heap is where the key record itself is placed, while imageHeap is
    // stored in it and becomes part of the key's identity.
    ImageFileKeyData* created = heap ? new (heap) ImageFileKeyData(info, fileOpener, imageCreator, imageHeap)
                                     : new ImageFileKeyData(info, fileOpener, imageCreator, imageHeap);
    // The key takes its own reference; the creation reference goes when this one does.
    Ptr<ImageFileKeyData> data = AdoptRef(created);
    if (!data)
        return ResourceKey();
    return ResourceKey(&ImageFileKeyInterfaceInstance, data.Get());
}

const ResourceKeyInterface* ImageFileKey::GetInterface() {
    return &ImageFileKeyInterfaceInstance;
}

// Gives null for any other kind of key. The result is borrowed, with no reference added, and stays
// valid only while a key holds the record.
const ImageFileInfo* ImageFileKey::GetFileInfo(const ResourceKey& key) {
    if (key.GetKeyInterface() != &ImageFileKeyInterfaceInstance)
        return nullptr;
    return static_cast<ImageFileKeyData*>(key.GetKeyData())->info.Get();
}

} // namespace RIr
} // namespace Rediduduv
