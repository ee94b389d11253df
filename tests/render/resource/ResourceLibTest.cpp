// Resource library: one resolver per key, waiters woken by resolve or cancel, weak holding of
// resources (including a binder racing with a dying resource), pinning and chained keys.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/heap/Heap.h"
#include "kernel/ref/Ptr.h"
#include "render/resource/ResourceFileInfo.h"
#include "render/resource/ResourceLib.h"
#include "support/fakes/FakeResource.h"

using namespace Rediduduv;
using namespace Rediduduv::RIr;
using Rediduduv::Test::FakeResource;
using Rediduduv::Test::MakeFakeKey;

namespace {

// AdoptRef takes over the reference the new object starts with instead of adding one, so the
// returned pointer is the sole owner. When live is given, it tracks how many of these objects
// exist.
Ptr<FakeResource> MakeResource(const ResourceKey& key, std::atomic<int>* live = nullptr) {
    return AdoptRef(new FakeResource(key, live));
}

} // namespace

TEST(ResourceLib, FirstBinderResolvesAndLaterBindersGetTheResource) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey key = MakeFakeKey("a.png");
    BindHandle first;
    ASSERT_EQ(lib->BindResourceKey(&first, key), BindHandle::kResolveSlot);
    ASSERT_NE(first.GetResourceSlot(), nullptr);
    EXPECT_EQ(lib->GetResource(key), nullptr); // being resolved: GetResource never waits

    Ptr<FakeResource> resource = MakeResource(key);
    ASSERT_TRUE(first.GetResourceSlot()->Resolve(resource));
    EXPECT_FALSE(first.GetResourceSlot()->Resolve(resource)); // once only
    // Resolving also registers the resource: it now knows the weak library, which it needs later
    // to remove its own entry.
    EXPECT_EQ(resource->GetResourceLib(), lib->GetWeakLib());

    BindHandle second;
    // This key is built anew from the same name, so the match rests on key content and not on
    // shared key data.
    ASSERT_EQ(lib->BindResourceKey(&second, MakeFakeKey("a.png")), BindHandle::kResource);
    EXPECT_EQ(second.GetResource(), resource.Get());
    // WaitForResource and GetResource return a raw pointer that carries a reference for the
    // caller. AdoptRef takes it over; a plain Ptr construction would add a second one and leak the
    // first.
    Ptr<Resource> waited = AdoptRef(second.WaitForResource());
    EXPECT_EQ(waited.Get(), resource.Get());
    Ptr<Resource> got = AdoptRef(lib->GetResource(key));
    EXPECT_EQ(got.Get(), resource.Get());

    // The resolver's own handle gives the resource now that the slot is resolved.
    Ptr<Resource> own = AdoptRef(first.WaitForResource());
    EXPECT_EQ(own.Get(), resource.Get());
    EXPECT_EQ(first.GetState(), BindHandle::kResource);
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 1u);
}

TEST(ResourceLib, AWaiterBlocksUntilTheResolverResolves) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey key = MakeFakeKey("movie.swf", 3);
    BindHandle resolver;
    ASSERT_EQ(lib->BindResourceKey(&resolver, key), BindHandle::kResolveSlot);

    // Zero stands for "not bound yet" in the polling loop below, which works because the expected
    // bind result is not zero.
    std::atomic<int> waiterState{0};
    std::atomic<bool> waiterDone{false};
    // A plain pointer is enough: the waiter writes it and the test reads it after join, which
    // orders the two accesses.
    Resource* waiterGot = nullptr;
    std::thread waiter([&] {
        BindHandle handle;
        waiterState.store(lib->BindResourceKey(&handle, key));
        waiterGot = handle.WaitForResource();
        waiterDone.store(true);
    });
    while (waiterState.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(waiterState.load(), BindHandle::kWaitOnSlot);
    // This holds however the threads are scheduled, since nothing can end the wait before the
    // Resolve call below.
    EXPECT_FALSE(waiterDone.load());

    Ptr<FakeResource> resource = MakeResource(key);
    resolver.GetResourceSlot()->Resolve(resource);
    waiter.join();
    EXPECT_EQ(waiterGot, resource.Get());
    // The reference handed out by WaitForResource outlives the waiter's handle and has to be
    // dropped by hand.
    if (waiterGot)
        waiterGot->Release();
}

TEST(ResourceLib, ManyThreadsBindingOneKeyShareOneResource) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    std::atomic<int> live{0};
    constexpr int kThreads = 8;
    std::atomic<int> resolvers{0};
    std::atomic<int> ready{0};
    std::vector<Resource*> results(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // A start gate: each thread reports in and spins until all eight are there, so that
            // the binds really overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            ResourceKey key = MakeFakeKey("shared.png", 1);
            BindHandle handle;
            // The thread that gets the slot has to resolve it before it reaches WaitForResource,
            // because a resolver waiting on its own open slot gets null. The other seven skip this
            // block and either block in the wait or find the resource ready.
            if (lib->BindResourceKey(&handle, key) == BindHandle::kResolveSlot) {
                resolvers.fetch_add(1);
                Ptr<FakeResource> made = MakeResource(key, &live);
                handle.GetResourceSlot()->Resolve(made);
            }
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed.
            results[size_t(i)] = handle.WaitForResource();
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(resolvers.load(), 1);
    EXPECT_EQ(live.load(), 1);
    // Each of the eight results carries its own reference. Once all are released the resource dies
    // and its entry goes, since the library itself holds no counting reference to it.
    for (Resource* result : results) {
        EXPECT_EQ(result, results[0]);
        if (result)
            result->Release();
    }
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 0u);
}

TEST(ResourceLib, CancelWakesEveryWaiterWithNullAndFreesTheKey) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey key = MakeFakeKey("broken.png");
    BindHandle resolver;
    ASSERT_EQ(lib->BindResourceKey(&resolver, key), BindHandle::kResolveSlot);
    // A separate reference keeps the slot usable for the state and error text checks after the
    // cancel, whatever the handles do with theirs.
    Ptr<ResourceSlot> slot = resolver.GetResourceSlot();

    constexpr int kWaiters = 3;
    std::atomic<int> bound{0};
    std::atomic<int> gotNull{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            BindHandle handle;
            EXPECT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kWaitOnSlot);
            // A waiter may be counted here and still not have entered the wait when the cancel
            // comes. The slot must therefore remember its failure, not merely wake the threads
            // already sleeping.
            bound.fetch_add(1);
            if (!handle.WaitForResource())
                gotNull.fetch_add(1);
            EXPECT_EQ(handle.GetState(), BindHandle::kFailed);
        });
    }
    // The cancel has to come after all three binds. It frees the key, so a late binder would get
    // kResolveSlot in place of kWaitOnSlot and would have nobody to wait for.
    while (bound.load() < kWaiters)
        std::this_thread::yield();
    EXPECT_TRUE(slot->CancelResolve("file not found"));
    // A slot is settled once. The second cancel reports false and leaves the first error text in
    // place, as the string check below confirms.
    EXPECT_FALSE(slot->CancelResolve("again"));
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(gotNull.load(), kWaiters);
    EXPECT_EQ(slot->GetSlotState(), ResourceSlot::kFailed);
    EXPECT_STREQ(slot->GetErrorText().ToCStr(), "file not found");
    EXPECT_EQ(resolver.WaitForResource(), nullptr);

    BindHandle retry;
    // The failure is not remembered for the key: the next binder becomes a resolver and can try
    // the load again.
    EXPECT_EQ(lib->BindResourceKey(&retry, key), BindHandle::kResolveSlot);
}

TEST(ResourceLib, ResolvingWithNoResourceCancels) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    BindHandle handle;
    ASSERT_EQ(lib->BindResourceKey(&handle, MakeFakeKey("x")), BindHandle::kResolveSlot);
    // True means that this call settled the slot, not that a resource is available; the slot ends
    // up failed and the entry is removed.
    EXPECT_TRUE(handle.GetResourceSlot()->Resolve(nullptr));
    EXPECT_EQ(handle.GetResourceSlot()->GetSlotState(), ResourceSlot::kFailed);
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 0u);
}

TEST(ResourceLib, TheResolverWaitingOnItsOwnSlotIsRefusedInsteadOfHanging) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    BindHandle handle;
    ASSERT_EQ(lib->BindResourceKey(&handle, MakeFakeKey("self")), BindHandle::kResolveSlot);
    // The null comes back without blocking, because the only thread that could end the wait is the
    // one asking.
    EXPECT_EQ(handle.WaitForResource(), nullptr);
    EXPECT_EQ(handle.GetState(), BindHandle::kResolveSlot); // still the caller's to resolve
}

TEST(ResourceLib, ADroppedUnresolvedSlotFreesItsKey) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey key = MakeFakeKey("dropped");
    {
        BindHandle handle;
        ASSERT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kResolveSlot);
        // The entry exists from the bind on, before there is any resource, so that later binders
        // find the slot and wait on it.
        EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 1u);
    }
    // The handle held the last reference to the slot. Its destruction must take the entry along,
    // or later binders would wait for a resolver that no longer exists.
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 0u);
    BindHandle again;
    EXPECT_EQ(lib->BindResourceKey(&again, key), BindHandle::kResolveSlot);
}

TEST(ResourceLib, ReleasingTheLastReferenceUnregistersTheResource) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    std::atomic<int> live{0};
    ResourceKey key = MakeFakeKey("gone.png");
    {
        BindHandle handle;
        ASSERT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kResolveSlot);
        Ptr<FakeResource> resource = MakeResource(key, &live);
        handle.GetResourceSlot()->Resolve(resource);
    }
    // The local pointer and the handle went with the block. The entry does not keep the resource
    // alive, so it died and unregistered itself.
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 0u);
    BindHandle handle;
    EXPECT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kResolveSlot);
}

TEST(ResourceLib, ABinderThatMeetsADyingResourceGetsANewSlotWhichSurvivesTheUnregister) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey key = MakeFakeKey("race.png");
    Ptr<FakeResource> resource = MakeResource(key);
    {
        // The handle lives in its own block so that afterwards the resource variable holds the
        // only reference, and clearing it starts the destruction.
        BindHandle handle;
        ASSERT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kResolveSlot);
        handle.GetResourceSlot()->Resolve(resource);
    }
    // While the last release is under way (count 0, entry still there), another loader binds.
    BindHandle racer;
    int racerState = 0;
    bool raced = false;
    resource->onKeyAskedWhileDying = [&] {
        if (!raced) {
            raced = true; // the bind itself asks the dying resource for its key too
            racerState = lib->BindResourceKey(&racer, key);
        }
    };
    // Clear runs the callback on this same thread before it returns. The nested bind meets a
    // resource whose count is already 0, which cannot be revived, so it gets a new slot under the
    // same key.
    resource.Clear();
    EXPECT_EQ(racerState, BindHandle::kResolveSlot);
    // The remaining entry is the racer's slot. The dying resource must remove an entry only if it
    // is still its own; removal by key alone would throw out the new slot.
    ASSERT_EQ(lib->GetWeakLib()->GetEntryCount(), 1u);

    Ptr<FakeResource> reloaded = MakeResource(key);
    ASSERT_TRUE(racer.GetResourceSlot()->Resolve(reloaded));
    // Finding the reloaded resource shows that the slot's entry was still the one in use when it
    // was resolved.
    Ptr<Resource> found = AdoptRef(lib->GetResource(key));
    EXPECT_EQ(found.Get(), reloaded.Get());
}

TEST(ResourceLib, AResourceThatReportsNoKeyStillLeavesTheTable) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey key = MakeFakeKey("image.png");
    std::atomic<int> live{0};
    {
        BindHandle handle;
        ASSERT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kResolveSlot);
        Ptr<FakeResource> resource = MakeResource(key, &live);
        // From now on the resource cannot name its key, so removing its entry must not depend on
        // asking for it.
        resource->ReportNoKey();
        handle.GetResourceSlot()->Resolve(resource);
        EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 1u);
    }
    EXPECT_EQ(live.load(), 0);
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 0u);
}

TEST(ResourceLib, AResourceResolvedUnderASecondKeyIsSharedThroughItsFirstOnly) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    ResourceKey firstKey = MakeFakeKey("one");
    ResourceKey secondKey = MakeFakeKey("two");
    Ptr<FakeResource> resource = MakeResource(firstKey);
    BindHandle first, second;
    ASSERT_EQ(lib->BindResourceKey(&first, firstKey), BindHandle::kResolveSlot);
    first.GetResourceSlot()->Resolve(resource);
    ASSERT_EQ(lib->BindResourceKey(&second, secondKey), BindHandle::kResolveSlot);
    // The resource is already registered under firstKey. This slot still delivers it to its
    // handle, but the resource gets no entry under secondKey.
    second.GetResourceSlot()->Resolve(resource);
    Ptr<Resource> viaSecond = AdoptRef(second.WaitForResource());
    EXPECT_EQ(viaSecond.Get(), resource.Get());
    // The bind of secondKey had added a second entry for its slot; the resolve took it out again,
    // which leaves the one for firstKey.
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 1u);
    EXPECT_EQ(lib->GetResource(secondKey), nullptr);

    // Everything that may hold the resource is dropped here, handles included, since a single
    // remaining reference would keep its entry in the table.
    first.Clear();
    second.Clear();
    viaSecond.Clear();
    resource.Clear();
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), 0u);
}

TEST(ResourceLib, KeysSharingOneHashChainStayFindableThroughGrowthAndRemoval) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    constexpr int kKeys = 40;
    std::vector<Ptr<FakeResource>> resources;
    for (int i = 0; i < kKeys; ++i) {
        // Only i tells these keys apart, so a lookup that stopped at the first entry of the chain
        // would return the wrong resource.
        ResourceKey key = MakeFakeKey("chained", i, true);
        BindHandle handle;
        ASSERT_EQ(lib->BindResourceKey(&handle, key), BindHandle::kResolveSlot) << i;
        resources.push_back(MakeResource(key));
        handle.GetResourceSlot()->Resolve(resources.back());
    }
    // The handles of the first loop are gone, so the vector holds the only references and each
    // Clear destroys a resource. This removes entries from the start, middle and end of the
    // insertion order.
    for (int i = 0; i < kKeys; i += 3)
        resources[size_t(i)].Clear();
    for (int i = 0; i < kKeys; ++i) {
        // Removing one entry of a chain must not cut off those behind it: indices divisible by 3
        // give null, and the others still give their own resource.
        Ptr<Resource> found = AdoptRef(lib->GetResource(MakeFakeKey("chained", i, true)));
        EXPECT_EQ(found.Get(), i % 3 ? resources[size_t(i)].Get() : nullptr) << i;
    }
    // The indices 0, 3, ... 39 make (40 + 2) / 3 = 14 removals, so 26 entries remain.
    EXPECT_EQ(lib->GetWeakLib()->GetEntryCount(), size_t(kKeys - (kKeys + 2) / 3));
}

TEST(ResourceLib, EmptyKeysAndMissingLibrariesFail) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    BindHandle handle;
    // An empty key never gets a slot. The handle is marked failed, so the wait below returns null
    // at once.
    EXPECT_EQ(lib->BindResourceKey(&handle, ResourceKey()), BindHandle::kFailed);
    EXPECT_EQ(handle.WaitForResource(), nullptr);
    // The static forms take the library as a pointer and accept null, which gives the same failure
    // as an empty key.
    EXPECT_EQ(ResourceLib::BindResourceKey(nullptr, &handle, MakeFakeKey("a")), BindHandle::kFailed);
    EXPECT_EQ(handle.GetState(), BindHandle::kFailed);
    EXPECT_EQ(ResourceLib::GetResource(nullptr, MakeFakeKey("a")), nullptr);
}

TEST(ResourceLib, PinnedResourcesLiveUntilUnpinnedOrTheLibraryGoes) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    std::atomic<int> live{0};
    ResourceKey keyA = MakeFakeKey("a");
    ResourceKey keyB = MakeFakeKey("b");
    Ptr<FakeResource> a = MakeResource(keyA, &live);
    Ptr<FakeResource> b = MakeResource(keyB, &live);
    // The loop goes over the addresses of the two pointers; copying them into the list would add
    // references that blur the lifetime checks.
    for (auto* pair : {&a, &b}) {
        BindHandle handle;
        lib->BindResourceKey(&handle, (*pair)->GetResourceKey());
        handle.GetResourceSlot()->Resolve(*pair);
    }
    lib->PinResource(a);
    // Pins are not counted: after two calls the single UnpinResource below is enough to let the
    // resource go.
    lib->PinResource(a); // once only
    lib->PinResource(b);
    EXPECT_TRUE(lib->IsPinned(a));
    // The address is kept because a is cleared next. It stays valid while the pin holds the
    // resource.
    FakeResource* rawA = a.Get();
    a.Clear();
    b.Clear();
    EXPECT_EQ(live.load(), 2);
    Ptr<Resource> found = AdoptRef(lib->GetResource(keyA));
    EXPECT_EQ(found.Get(), rawA);
    // This reference has to go before the unpin, or the resource would outlive it and live would
    // stay at 2.
    found.Clear();
    // Drops the last reference, so rawA dangles from here on and must not be used again.
    lib->UnpinResource(rawA);
    EXPECT_EQ(live.load(), 1);
    EXPECT_EQ(lib->GetResource(keyA), nullptr);

    // The weak library may outlive its owner; pinning through it then does nothing.
    Ptr<ResourceWeakLib> weak = lib->GetWeakLib();
    // The library's end releases the pin still held on b, although weak keeps the weak library
    // itself alive.
    lib.Clear();
    EXPECT_EQ(live.load(), 0);
    Ptr<FakeResource> late = MakeResource(MakeFakeKey("late"), &live);
    weak->PinResource(late);
    weak->UnpinResource(late);
    // A count of 1 shows that the pin added no reference and that the unpin did not release one it
    // never took.
    EXPECT_EQ(late->GetRefCount(), 1);
}

TEST(ResourceLib, ARegisteredResourceKeepsItsLibraryAliveAfterTheOwnerGoes) {
    Ptr<ResourceLib> lib = AdoptRef(new ResourceLib);
    std::atomic<int> live{0};
    ResourceKey key = MakeFakeKey("kept.png");
    Ptr<FakeResource> resource = MakeResource(key, &live);
    {
        BindHandle handle;
        lib->BindResourceKey(&handle, key);
        handle.GetResourceSlot()->Resolve(resource);
    }
    Heap* imageHeap = lib->GetWeakLib()->GetImageHeap();
    ASSERT_NE(imageHeap, nullptr);
    EXPECT_STREQ(imageHeap->GetName(), "_ResourceLib_Images");
    EXPECT_EQ(imageHeap->GetDesc().minAlign, 64u);
    // The resource's own reference now keeps the weak library alive, which is why its entry can
    // still be counted below.
    lib.Clear();
    ASSERT_NE(resource->GetResourceLib(), nullptr);
    EXPECT_EQ(resource->GetResourceLib()->GetEntryCount(), 1u);
    resource.Clear(); // unregisters from the library it kept, then the library goes
    EXPECT_EQ(live.load(), 0);
}

TEST(ResourceKey, FileRecordsHashTheirNameOnly) {
    Ptr<ResourceFileInfo> info = AdoptRef(new ResourceFileInfo);
    EXPECT_EQ(info->formatCode, 1);
    info->fileName = "ab";
    // 5381 * 33 ^ 'b', then * 33 ^ 'a'; keys compare names only, so the format code stays out.
    uint64_t expected = ((uint64_t(5381) * 33) ^ 'b') * 33 ^ 'a';
    // The name is folded in from its last character to its first. For "ab": 5381 * 33 = 177573, ^
    // 98 = 177607, * 33 = 5861031, ^ 97 = 5861062.
    EXPECT_EQ(ResourceKey::GetHashCode(*info), expected);
    info->formatCode = -2;
    EXPECT_EQ(ResourceKey::GetHashCode(*info), expected);

    // Copies of a key share its data; assignment releases the old data.
    ResourceKey key = MakeFakeKey("k");
    // The cast relies on MakeFakeKey attaching this data type. The pointer is borrowed and adds no
    // reference, as the count of 1 shows.
    auto* data = static_cast<Rediduduv::Test::FakeKeyData*>(key.GetKeyData());
    EXPECT_EQ(data->GetRefCount(), 1);
    {
        ResourceKey copy = key;
        EXPECT_EQ(data->GetRefCount(), 2);
        EXPECT_TRUE(copy == key);
        copy = MakeFakeKey("other");
        EXPECT_EQ(data->GetRefCount(), 1);
        EXPECT_FALSE(copy == key);
    }
    EXPECT_STREQ(key.GetFileName(), "k");
    EXPECT_EQ(key.GetKeyType(), kResourceKeyFile);
    // Comparison has to cope with keys that have no data: two empty ones are equal, and an empty
    // one differs from a filled one.
    EXPECT_TRUE(ResourceKey() == ResourceKey());
    EXPECT_FALSE(ResourceKey() == key);
}
