// The machine's side of loaded ABC files: namespaces, sets and strings of the constant pool,
// multinames from file entries, method-body trait records, and the machine's file list.
#include <gtest/gtest.h>

#include "abc/AbcTestFiles.h"
#include "as3/vm/VMAbcFile.h"
#include "support/AbcBuilder.h"
#include "support/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Checks how a loaded file turns constant pool entries into the machine's own objects, and how the
// lifetimes of file and machine relate. Make builds one small ABC file and returns it with the
// pool indices the builder gave out; the tests load it and look entries up by those indices. One
// test drops the file while the machine lives on, the other deletes the machine first.
class VMAbcFileTest : public VMFixture {
public:
    struct Built {
        ReadResult read;
        uint32_t pkg, priv1, priv2, set, qname, setName, runtimeName, attribute, body;
    };
    Built Make() {
        Built r;
        AbcBuilder b;
        r.pkg = b.PackageNamespace("geo");
        r.priv1 = b.RawNamespace(kAbcNsPrivate, b.String("Cls"));
        // Same kind and same name as the entry before, so sharing private namespaces by name would
        // make the two compare equal.
        r.priv2 = b.RawNamespace(kAbcNsPrivate, b.String("Cls"));
        // The order matters: the test expects the unnamed package at position 1 of the set.
        r.set = b.NamespaceSet({r.pkg, b.PackageNamespace("")});
        r.qname = b.QName(r.pkg, "Point");
        r.setName = b.Multiname("size", r.set);
        r.runtimeName = b.MultinameL(r.set);
        r.attribute = b.QNameA(r.pkg, "id");
        AbcMethod m = b.Method();
        AbcCode& code = m.Code();
        AbcLabel from = code.NewLabel(), to = code.NewLabel(), target = code.NewLabel();
        // The protected range covers PushTrue and Pop. The handler sits after a return, so normal
        // flow does not reach it.
        code.Label(from).PushTrue().Pop().Label(to).ReturnVoid().Label(target).ReturnVoid();
        m.Exception(from, to, target);
        // Two slots, which the test expects back as a trait count of 2.
        m.Activation().Slot(b.QName("", "a")).Slot(b.QName("", "b"));
        b.Script(m);
        r.read = ReadAbc(b.Finish());
        return r;
    }
};

TEST_F(VMAbcFileTest, PoolEntriesAndMultinames) {
    Built built = Make();
    ASSERT_TRUE(built.read.ok);
    GCPtr<VMAbcFile> file;
    file.Adopt(vm->LoadAbcFile(built.read.file.Get(), nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetAppDomain(), vm->GetDefaultDomain());
    EXPECT_EQ(vm->GetAbcFileCount(), 1u);

    EXPECT_EQ(file->GetNamespace(0), vm->GetPublicNamespace());
    EXPECT_EQ(file->GetNamespace(built.pkg), Ns(0, "geo")) << "package namespaces are the interned ones";
    Namespace* p1 = file->GetNamespace(built.priv1);
    Namespace* p2 = file->GetNamespace(built.priv2);
    EXPECT_NE(p1, p2) << "each private entry is a namespace of its own";
    EXPECT_EQ(p1->GetKind(), kNamespacePrivate);
    // Asking again for the same index must give the same object: private namespaces differ between
    // entries but are stable within one.
    EXPECT_EQ(file->GetNamespace(built.priv1), p1);
    NamespaceSet* set = file->GetNamespaceSet(built.set);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSize(), 2u);
    EXPECT_EQ(set->Get(1), vm->GetPublicNamespace());
    // An index beyond the table yields null.
    EXPECT_EQ(file->GetNamespaceSet(999), nullptr);
    EXPECT_STREQ(file->GetInternedString(0).ToCStr(), "");

    const AbcConstPool& pool = built.read.file->constPool;
    Multiname q = Multiname::FromAbcMultiname(*file, pool.multinames[built.qname]);
    EXPECT_STREQ(q.GetName().AsStringNode()->chars, "Point");
    EXPECT_EQ(q.GetNamespace(), Ns(0, "geo"));
    Multiname s = Multiname::FromAbcMultiname(*file, pool.multinames[built.setName]);
    // The multiname refers to the very set the file returned above, not to an equal copy.
    EXPECT_EQ(s.GetNamespaceSet(), set);
    Multiname rt = Multiname::FromAbcMultiname(*file, pool.multinames[built.runtimeName]);
    EXPECT_TRUE(rt.GetName().IsUndefined()) << "a run-time name is filled later";
    Multiname a = Multiname::FromAbcMultiname(*file, pool.multinames[built.attribute]);
    EXPECT_TRUE(a.IsAttribute());
    EXPECT_STREQ(a.GetName().AsStringNode()->chars, "id");
    // An entry made by hand instead of taken from the pool; it converts to an undefined name
    // without a namespace.
    Multiname zero = Multiname::FromAbcMultiname(*file, AbcMultiname{0, -1, 0, 0});
    EXPECT_TRUE(zero.GetName().IsUndefined());
    EXPECT_EQ(zero.GetNamespaceObject(), nullptr);

    // The body's traits follow its exception records.
    const VMAbcFile::MethodBodyInfo* body = file->GetMethodBodyInfo(0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->traitCount, 2u);
    EXPECT_NE(body->traitPosition, kAbcNoPosition);
    // The builder made a single method, so index 1 has no body record.
    EXPECT_EQ(file->GetMethodBodyInfo(1), nullptr);

    // With the test's reference gone, a collection must bring the count to 0, so the machine's
    // file list does not keep a file alive.
    file.Reset();
    collector->Collect(2, false, nullptr);
    EXPECT_EQ(vm->GetAbcFileCount(), 0u);
}

TEST_F(VMAbcFileTest, FilesMayOutliveTheirMachine) {
    Built built = Make();
    ASSERT_TRUE(built.read.ok);
    VMAbcFile* file = vm->LoadAbcFile(built.read.file.Get(), nullptr);
    ASSERT_NE(file, nullptr);
    // The results are ignored; the lookups make the file resolve a namespace and a string before
    // the machine goes away.
    file->GetNamespace(built.priv1);
    file->GetInternedString(1);
    delete vm; // the file is left detached
    vm = nullptr;
    EXPECT_EQ(file->GetVM(), nullptr);
    // Gives back the reference from LoadAbcFile by hand, after the machine is gone, so this
    // release has to work without one.
    file->Release();
}

} // namespace
