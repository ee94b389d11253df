// Dates, byte arrays (with data), strong and weak dictionaries (one in a cycle through itself)
// and the flash.utils classes are made, dropped and collected: a machine that made them gives
// back all its memory, round after round.
#include <gtest/gtest.h>

#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/utils/Dictionary.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/object/StringManager.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "rir/string/ASStringPool.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Finds the class by package and name in the global scope, reads the class object and constructs
// an instance. arg decides both the argument and the count: false constructs with no arguments,
// true with a single Boolean true, which makes a Dictionary weak.
AS3Value MakeByName(VM& vm, StringManager& strings, const char* name, const char* package, bool arg) {
    PropRef ref;
    GCPtr<Namespace> ns;
    ns.Adopt(vm.MakeInternedNamespace(0, strings.CreateFromCString(package)));
    Multiname mn = Multiname::FromValue(ns.Get(), AS3Value(strings.CreateFromCString(name)));
    vm.FindScopeProperty(vm.GetGlobalValue(), mn, AS3Object::kModeGet, ref);
    AS3Value k, out;
    EXPECT_TRUE(ref.IsFound() && ref.GetValue(vm, k, false)) << name;
    AS3Value a(arg);
    static_cast<AS3Object*>(k.AsObject())->Construct(out, arg ? 1 : 0, &a);
    EXPECT_FALSE(vm.IsExceptionPending()) << name;
    return out;
}

TEST(UtilsLifetime, MadeDroppedAndCollectedWithTheHeapBalanced) {
    Ptr<GCCollector> collector = AdoptRef(new GCCollector());
    Ptr<RIr::ASStringPool> pool = AdoptRef(new (GetGlobalHeap()) RIr::ASStringPool(GetGlobalHeap()));
    // The collector, the pool and the strings outlive the three machines, so what they keep has to
    // level off after the first round.
    StringManager strings(pool.Get());
    size_t before = 0;
    for (int round = 0; round < 3; ++round) {
        auto* vm = new VM(strings, *collector);
        ASSERT_TRUE(vm->IsInitialized());
        {
            // These values live in an inner block so that their references are gone before the
            // first collection.
            AS3Value date = MakeByName(*vm, strings, "Date", "", false);
            AS3Value bytes;
            ASSERT_TRUE(vm->MakeByteArray(bytes));
            ByteArray::FromValue(bytes)->Write("0123456789", 10);
            ByteArray::FromValue(bytes)->Compress();
            AS3Value strong = MakeByName(*vm, strings, "Dictionary", "flash.utils", false);
            AS3Value weak = MakeByName(*vm, strings, "Dictionary", "flash.utils", true);
            auto* s = static_cast<Dictionary*>(strong.AsObject());
            auto* w = static_cast<Dictionary*>(weak.AsObject());
            s->Set(strong, weak); // a cycle through the dictionary itself
            s->Set(date, bytes);
            // The weak dictionary holds the strong one as a value and is itself a value in it,
            // which closes a second cycle.
            w->Set(date, strong);
            w->Set(bytes, bytes);
            MakeByName(*vm, strings, "Endian", "flash.utils", false);
            vm->ClearException(); // Endian makes no instances worth keeping
            ByteArray::RaiseEOFError(*vm);
            vm->ClearException();
        }
        // One collection runs while the machine still exists, the next after its deletion, for
        // what the teardown let go of.
        collector->Collect(2, false, nullptr);
        delete vm;
        collector->Collect(2, false, nullptr);
        // Round 0 has no earlier figure and just sets the baseline; rounds 1 and 2 must end at
        // exactly the usage of the round before.
        if (round > 0) {
            EXPECT_EQ(GetGlobalHeap()->UsedSpace(), before) << "round " << round;
        }
        before = GetGlobalHeap()->UsedSpace();
    }
}

} // namespace
