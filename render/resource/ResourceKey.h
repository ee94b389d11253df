// ResourceKey: the key that identifies a resource in the resource library, a pair {key
// interface, key data} whose interface counts, hashes and compares the data. Each kind of key
// has one static interface object. The key is also called the owned handle.
#pragma once

#include <cstdint>
#include <utility>

namespace Rediduduv {
namespace RIr {

class ResourceFileInfo;
class ResourceKey;

enum ResourceKeyType : int32_t {
    kResourceKeyNone = 0, // keys that name no file (fonts of a provider)
    kResourceKeyFile = 2  // keys that name a file (external images, sounds)
};

// Static objects, used from any thread: every operation must be thread-safe for its data.
class ResourceKeyInterface {
public:
    virtual ~ResourceKeyInterface() = default;
    virtual void AddRef(void* data) const = 0;
    virtual void Release(void* data) const = 0;
    virtual int32_t GetKeyType(void* data) const = 0;
    virtual uint64_t GetHashCode(void* data) const = 0;
    // other is never empty when the library asks.
    virtual bool KeyEquals(void* data, const ResourceKey& other) const = 0;
    // The file the key names, or null.
    virtual const char* GetFileName(void* data) const {
        (void)data;
        return nullptr;
    }
};

// Copying adds a reference to the data through the interface; the empty key has neither.
// A key object is used by one thread at a time; copies may go to other threads.
class ResourceKey {
public:
    ResourceKey() = default;
    // Adds a reference to data through keyInterface.
    ResourceKey(const ResourceKeyInterface* keyInterface, void* data) { Init(keyInterface, data); }
    ResourceKey(const ResourceKey& other) { Init(other.interface_, other.data_); }
    ResourceKey(ResourceKey&& other) noexcept
        : interface_(std::exchange(other.interface_, nullptr)), data_(std::exchange(other.data_, nullptr)) {}
    ~ResourceKey() { Clear(); }

    ResourceKey& operator=(const ResourceKey& other) {
        if (this != &other) {
            ResourceKey copy(other);
            Swap(copy);
        }
        return *this;
    }
    ResourceKey& operator=(ResourceKey&& other) noexcept {
        if (this != &other) {
            ResourceKey taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }

    // Replaces the key; the old data is released through the old interface.
    void Init(const ResourceKeyInterface* keyInterface, void* data) {
        if (keyInterface && data)
            keyInterface->AddRef(data);
        Clear();
        interface_ = data ? keyInterface : nullptr;
        data_ = keyInterface ? data : nullptr;
    }
    void Clear() {
        if (interface_ && data_)
            interface_->Release(data_);
        interface_ = nullptr;
        data_ = nullptr;
    }
    void Swap(ResourceKey& other) noexcept {
        std::swap(interface_, other.interface_);
        std::swap(data_, other.data_);
    }

    bool IsEmpty() const { return interface_ == nullptr; }
    const ResourceKeyInterface* GetKeyInterface() const { return interface_; }
    void* GetKeyData() const { return data_; }

    // 0 for the empty key.
    uint64_t GetHashCode() const { return interface_ ? interface_->GetHashCode(data_) : 0; }
    int32_t GetKeyType() const { return interface_ ? interface_->GetKeyType(data_) : kResourceKeyNone; }
    const char* GetFileName() const { return interface_ ? interface_->GetFileName(data_) : nullptr; }
    // Through this key's interface; the empty key equals only the empty key.
    bool Equals(const ResourceKey& other) const {
        if (!interface_ || !other.interface_)
            return interface_ == other.interface_;
        return interface_->KeyEquals(data_, other);
    }
    bool operator==(const ResourceKey& other) const { return Equals(other); }

    // The hash of a file record: the text hash (seed 5381, bytes from the last to the first,
    // h = h x 33 XOR byte) of its file name. Its format code is left out.
    static uint64_t GetHashCode(const ResourceFileInfo& fileInfo);

private:
    const ResourceKeyInterface* interface_ = nullptr;
    void* data_ = nullptr;
};

using OwnedHandle = ResourceKey;

} // namespace RIr
} // namespace Rediduduv
