// Weak proxies: one per target, surviving the target, and resolution through WeakRef.
#include <gtest/gtest.h>

#include "kernel/heap/Memory.h"
#include "kernel/ref/WeakRef.h"

using namespace Rediduduv;

namespace {

int weakTargetsDestroyed = 0;

class Target : public RefCountBaseStatImpl<WeakRefTarget, 2> {
public:
    ~Target() override { ++weakTargetsDestroyed; }
};

} // namespace

TEST(WeakRef, SecondRequestReturnsTheSameProxyCountedAgain) {
    Target* target = new Target;
    ASSERT_NE(target, nullptr);
    WeakProxy* first = target->GetWeakProxy();
    ASSERT_NE(first, nullptr);
    // The target keeps one reference to its proxy, and each request hands the caller another that
    // the caller must release.
    EXPECT_EQ(first->GetRefCount(), 2); // the target's and ours
    WeakProxy* second = target->GetWeakProxy();
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 3);
    EXPECT_EQ(Memory::HeapOfAddress(first), Memory::HeapOfAddress(target));
    second->Release();
    first->Release();
    // Proxy references do not count towards the target, so its own count is still 1 after all the
    // requests.
    EXPECT_EQ(target->GetRefCount(), 1);
    target->Release();
}

TEST(WeakRef, LockGivesACountedReferenceWhileTheTargetLives) {
    weakTargetsDestroyed = 0;
    Target* target = new Target;
    WeakRef<Target> weak(target);
    {
        // Lock raises the target's count from 1 to 2 for as long as the returned Ptr lives. The
        // inner scope ends that, so the later Release really is the last.
        Ptr<Target> strong = weak.Lock();
        ASSERT_EQ(strong.Get(), target);
        EXPECT_EQ(target->GetRefCount(), 2);
    }
    EXPECT_EQ(target->GetRefCount(), 1);
    target->Release();
    EXPECT_EQ(weakTargetsDestroyed, 1);
}

TEST(WeakRef, DestroyedTargetResolvesToNullAndFreesTheProxy) {
    weakTargetsDestroyed = 0;
    Target* target = new Target;
    WeakRef<Target> weak(target);
    // GetProxy lends the pointer without counting it, as the count of 1 after the target's death
    // shows. It may be used only while something else still holds the proxy.
    WeakProxy* proxy = weak.GetProxy();
    ASSERT_NE(proxy, nullptr);
    target->Release();
    EXPECT_EQ(weakTargetsDestroyed, 1);
    EXPECT_FALSE(proxy->IsAlive());
    EXPECT_EQ(proxy->GetRefCount(), 1); // only the holder's count is left

    // Measured after the target is gone, so the drop checked below comes from freeing the proxy
    // alone.
    size_t usedBefore = GetGlobalHeap()->TotalUsedSpace();
    // A failed Lock also lets go of the dead proxy. This was its last reference, so the raw proxy
    // pointer must not be used from here on.
    EXPECT_EQ(weak.Lock(), nullptr);
    EXPECT_FALSE(weak.HasProxy());
    EXPECT_LT(GetGlobalHeap()->TotalUsedSpace(), usedBefore);
    EXPECT_EQ(weak.Lock(), nullptr);
}

TEST(WeakRef, CopiesShareTheProxyAndOutliveTheTarget) {
    Target* target = new Target;
    WeakRef<Target> a(target);
    WeakRef<Target> b = a;
    EXPECT_EQ(a.GetProxy(), b.GetProxy());
    // One reference each for the target, a and b. The target's death and a's failed Lock take away
    // two, leaving b's.
    EXPECT_EQ(a.GetProxy()->GetRefCount(), 3);
    target->Release();
    EXPECT_EQ(a.Lock(), nullptr);
    EXPECT_EQ(b.GetProxy()->GetRefCount(), 1);
    EXPECT_EQ(b.Lock(), nullptr);
}

TEST(WeakRef, SettingNullOrAnotherTargetDropsTheOldProxy) {
    Target* first = new Target;
    Target* second = new Target;
    WeakRef<Target> weak(first);
    WeakProxy* firstProxy = weak.GetProxy();
    EXPECT_EQ(firstProxy->GetRefCount(), 2);
    // Reassigning drops only the WeakRef's own reference. The first target is still alive and
    // keeps its proxy, which is why the old proxy pointer can still be read on the next line.
    weak = second;
    EXPECT_EQ(firstProxy->GetRefCount(), 1);
    EXPECT_EQ(weak.Lock().Get(), second);
    weak.Set(nullptr);
    EXPECT_FALSE(weak.HasProxy());
    EXPECT_EQ(weak.Lock(), nullptr);
    first->Release();
    second->Release();
}
