// Resource-library fakes: a file-like key (name and number, optionally all with one hash so
// that every key shares a chain) and a resource that carries such a key.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "kernel/ref/Ptr.h"
#include "kernel/ref/RefCount.h"
#include "kernel/string/StringHash.h"
#include "render/resource/Resource.h"
#include "render/resource/ResourceKey.h"

namespace Rediduduv {
namespace Test {

class FakeKeyData : public RefCountBase<FakeKeyData, 2> {
public:
    FakeKeyData(const char* n, int num, bool sameHash) : name(n), number(num), sharedHash(sameHash) {}
    std::string name;
    int number;
    bool sharedHash;
};

class FakeKeyInterface : public RIr::ResourceKeyInterface {
public:
    static const FakeKeyInterface* Get() {
        static const FakeKeyInterface instance;
        return &instance;
    }
    void AddRef(void* data) const override { static_cast<FakeKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<FakeKeyData*>(data)->Release(); }
    int32_t GetKeyType(void*) const override { return RIr::kResourceKeyFile; }
    uint64_t GetHashCode(void* data) const override {
        const FakeKeyData* key = static_cast<const FakeKeyData*>(data);
        if (key->sharedHash)
            return 7;
        return StringHash(key->name.data(), key->name.size(), kStringHashSeed) ^ uint64_t(key->number);
    }
    bool KeyEquals(void* data, const RIr::ResourceKey& other) const override {
        if (other.GetKeyInterface() != this)
            return false;
        const FakeKeyData* a = static_cast<const FakeKeyData*>(data);
        const FakeKeyData* b = static_cast<const FakeKeyData*>(other.GetKeyData());
        return a->name == b->name && a->number == b->number;
    }
    const char* GetFileName(void* data) const override {
        return static_cast<const FakeKeyData*>(data)->name.c_str();
    }
};

inline RIr::ResourceKey MakeFakeKey(const char* name, int number = 0, bool sharedHash = false) {
    Ptr<FakeKeyData> data = AdoptRef(new FakeKeyData(name, number, sharedHash));
    return RIr::ResourceKey(FakeKeyInterface::Get(), data.Get());
}

class FakeResource : public RIr::Resource {
public:
    // live, when given, counts the fake resources in existence.
    explicit FakeResource(const RIr::ResourceKey& key, std::atomic<int>* live = nullptr)
        : key_(key), live_(live) {
        if (live_)
            live_->fetch_add(1);
    }
    ~FakeResource() override {
        if (onDestroy)
            onDestroy();
        if (live_)
            live_->fetch_sub(1);
    }

    RIr::ResourceKey GetResourceKey() const override {
        if (GetRefCount() == 0 && onKeyAskedWhileDying)
            onKeyAskedWhileDying();
        return reportedKey_ ? key_ : RIr::ResourceKey();
    }
    uint32_t GetResourceTypeCode() const override { return RIr::kResourceTypeImage | 1; }

    // Makes the resource report the empty key, as resources found by no key do.
    void ReportNoKey() { reportedKey_ = false; }

    // Called once while the last release takes the resource out of its library.
    std::function<void()> onKeyAskedWhileDying;
    std::function<void()> onDestroy;

private:
    RIr::ResourceKey key_;
    std::atomic<int>* live_;
    bool reportedKey_ = true;
};

} // namespace Test
} // namespace Rediduduv
