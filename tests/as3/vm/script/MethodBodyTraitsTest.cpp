// Traits declared from a method body's traits list, or from a list at a file position after an
// owner's list: declared once, refused when the owner's declaration fails.
#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/MethodBodyTraits.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// The fixture's file has two method bodies: body 0 lists count and thing, body 1 lists other. The
// tests point traits at one of them by body number, or by the file position that ListPosition
// works out.
class MethodBodyTraitsTest : public VMFixture {
public:
    void SetUp() override {
        AbcBuilder b;
        AbcMethod m = b.Method();
        m.Code().ReturnVoid();
        m.Activation().Slot(b.QName("", "count"), b.QName("", "int"), 1).Slot(b.QName("", "thing"));
        AbcMethod inner = b.Method();
        inner.Code().ReturnVoid();
        inner.Activation().Slot(b.QName("", "other"));
        b.Script(m);
        read = ReadAbc(b.Finish());
        ASSERT_TRUE(read.ok);
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
    }
    // Looks in the public namespace only. A negative index means that no such member is declared.
    bool Has(Traits* t, const char* name) {
        return t->GetSlots().FindByNamespace(Str(name).GetEntry(), vm->GetPublicNamespace()) >= 0;
    }
    // The position of body's traits count (one byte for the small counts here).
    uint32_t ListPosition(uint32_t body) { return file->GetMethodBodyInfo(body)->traitPosition - 1; }

    // Declared before file, so it is destroyed after it: the loaded file goes before the data it
    // was loaded from.
    ReadResult read;
    GCPtr<VMAbcFile> file;
};

TEST_F(MethodBodyTraitsTest, BodyTraitsDeclareTheirListOnce) {
    GCPtr<MethodBodyTraits> t;
    t.Adopt(new MethodBodyTraits(*vm, Str("activation"), file.Get(), 0));
    // Constructing the traits reads nothing yet; the members appear with DeclareMembers.
    EXPECT_FALSE(Has(t.Get(), "count"));
    ASSERT_TRUE(t->DeclareMembers());
    EXPECT_TRUE(Has(t.Get(), "count"));
    EXPECT_TRUE(Has(t.Get(), "thing"));
    size_t slots = t->GetSlots().GetOwnCount();
    // A second call succeeds without reading the list again, so the slot count stays the same.
    EXPECT_TRUE(t->DeclareMembers());
    EXPECT_EQ(t->GetSlots().GetOwnCount(), slots);
    EXPECT_EQ(t->GetAbcFile(), file.Get());
    EXPECT_EQ(t->GetTypeCode(), uint32_t(kTypeActivation));

    GCPtr<MethodBodyTraits> missing;
    // The file has only bodies 0 and 1. A bad number is accepted by the constructor and reported
    // by DeclareMembers.
    missing.Adopt(new MethodBodyTraits(*vm, Str("activation"), file.Get(), 99));
    EXPECT_FALSE(missing->DeclareMembers());
}

TEST_F(MethodBodyTraitsTest, PositionTraitsFollowTheirOwner) {
    GCPtr<MethodBodyTraits> owner;
    owner.Adopt(new MethodBodyTraits(*vm, Str("outer"), file.Get(), 0));
    GCPtr<MethodBodyTraits> t;
    // Here the number is a file position, not a body number, and the owner is passed along.
    t.Adopt(new MethodBodyTraits(*vm, Str("inner"), file.Get(), ListPosition(1), owner.Get()));
    ASSERT_TRUE(t->DeclareMembers());
    EXPECT_TRUE(Has(t.Get(), "other"));
    EXPECT_TRUE(Has(owner.Get(), "count")); // the owner declared first

    GCPtr<MethodBodyTraits> badOwner;
    badOwner.Adopt(new MethodBodyTraits(*vm, Str("outer"), file.Get(), 99));
    GCPtr<MethodBodyTraits> refused;
    refused.Adopt(new MethodBodyTraits(*vm, Str("inner"), file.Get(), ListPosition(1), badOwner.Get()));
    // The list itself is the good one used above, so the refusal comes from the owner alone.
    EXPECT_FALSE(refused->DeclareMembers());
    EXPECT_FALSE(Has(refused.Get(), "other")); // nothing read

    GCPtr<MethodBodyTraits> pastEnd;
    // This position lies far beyond the end of so small a file, and there is no owner to blame for
    // the failure.
    pastEnd.Adopt(new MethodBodyTraits(*vm, Str("inner"), file.Get(), 0xFFFFFF, nullptr));
    EXPECT_FALSE(pastEnd->DeclareMembers());
}

} // namespace
