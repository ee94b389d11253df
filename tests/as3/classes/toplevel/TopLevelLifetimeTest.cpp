// A machine that made error objects (one still pending), namespaces and QNames, with a cycle
// through a namespace's prefix, gives back all its memory at teardown.
#include <gtest/gtest.h>

#include "as3/classes/toplevel/object/NamespaceClasses.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/machine/VM.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Builds and deletes a whole VM three times over one string pool and one collector, and checks
// that the global heap returns to the same used size. Each round creates errors, a QName and a
// Namespace, ties a reference cycle, drops its own values and leaves an error pending before the
// delete. The collector then runs, and only after that is the heap measured.
TEST(TopLevelLifetime, TeardownReleasesErrorsNamespacesAndQNames) {
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    {
        StringManager strings(pool.Get());
        size_t before = 0;
        // Round 0 only sets the baseline, because the pool and collector live on and may keep
        // memory from first use. Rounds 1 and 2 must each end at the size the round before them
        // left.
        for (int round = 0; round < 3; ++round) {
            auto* vm = new VM(strings, *collector);
            ASSERT_TRUE(vm->IsInitialized());
            vm->ThrowError(ErrorClass::kTypeError, 1009);
            AS3Value kept = vm->GetPendingException();
            vm->ClearException();
            vm->GetErrorClassTraits(ErrorClass::kRangeError)
                ->GetInstanceTraits()
                ->GetConstructor()
                ->GetPrototype();
            vm->GetErrorClassTraits(ErrorClass::kError)
                ->GetInstanceTraits()
                ->GetConstructor()
                ->GetPrototype();

            AS3Value args[2] = {AS3Value(strings.CreateCopyFromCString("http://u")),
                                AS3Value(strings.CreateCopyFromCString("n"))};
            AS3Value q;
            Class* qnameClass = vm->GetBuiltinInstanceTraits(VM::kClassQName)->GetConstructor();
            ASSERT_TRUE(qnameClass->Construct(q, 2, args));
            qnameClass->GetPrototype();
            // The QName's shared namespace holds the QName as its prefix: a cycle.
            AsQName(q)->GetNamespace()->SetPrefix(q);
            AS3Value ns;
            ASSERT_TRUE(
                vm->GetBuiltinInstanceTraits(VM::kClassNamespace)->GetConstructor()->Construct(ns, 1, args));
            // These values outlive the delete below, as they go out of scope only at the end of
            // the round. Left set, they would still hold their objects when the heap is measured.
            q.SetUndefined();
            ns.SetUndefined();
            kept.SetUndefined();
            vm->ThrowError(ErrorClass::kRangeError, 1005); // pending at teardown
            delete vm;
            // Dropping references cannot free the QName and namespace that hold each other, so the
            // collector has to run before the measurement.
            collector->Collect(2, false, nullptr);
            if (round > 0) {
                EXPECT_EQ(GetGlobalHeap()->UsedSpace(), before) << "round " << round;
            }
            before = GetGlobalHeap()->UsedSpace();
        }
    }
}

} // namespace
