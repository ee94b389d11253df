// The machine's side of loaded ABC files: namespaces, sets and strings of the constant pool,
// multinames from file entries, method-body trait records, and the machine's file list.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/writer/AbcBuilder.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// Builds small ABC files in memory, loads them into a machine and checks what the machine makes of
// their pool entries and trait records. Make writes one file and keeps the pool indices the
// builder handed out, so a test can look the same entries up after loading. The second fixture
// goes one step further: it loads a file whose only interesting part is an activation, then turns
// that body's trait records into the slots of a fresh InstanceTraits. Files are loaded through the
// fixture's machine, and the caller owns the reference that loading returns.
class VMAbcFileTest : public VMFixture {
public:
    // The numbers are indices into the file's own constant pool, valid only together with the
    // ReadResult stored beside them.
    struct Built {
        ReadResult read;
        uint32_t pkg, priv1, priv2, set, qname, setName, runtimeName, attribute, body;
    };
    Built Make() {
        Built r;
        AbcBuilder b;
        r.pkg = b.PackageNamespace("geo");
        // Two raw entries with the same kind and the same string, so that only their position in
        // the pool tells them apart.
        r.priv1 = b.RawNamespace(kAbcNsPrivate, b.String("Cls"));
        r.priv2 = b.RawNamespace(kAbcNsPrivate, b.String("Cls"));
        // Order matters: the package namespace is member 0 and the public one is member 1, which
        // the pool test reads back.
        r.set = b.NamespaceSet({r.pkg, b.PackageNamespace("")});
        r.qname = b.QName(r.pkg, "Point");
        r.setName = b.Multiname("size", r.set);
        r.runtimeName = b.MultinameL(r.set);
        r.attribute = b.QNameA(r.pkg, "id");
        AbcMethod m = b.Method();
        AbcCode& code = m.Code();
        AbcLabel from = code.NewLabel(), to = code.NewLabel(), target = code.NewLabel();
        // The handler's target stands after a ReturnVoid, so ordinary flow never reaches it.
        code.Label(from).PushTrue().Pop().Label(to).ReturnVoid().Label(target).ReturnVoid();
        // This record lies in front of the body's traits, so the trait position found later is
        // right only if loading steps over it.
        m.Exception(from, to, target);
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
    // Adopt takes over the reference LoadAbcFile returns instead of adding one, so the Reset at
    // the end drops everything this test holds.
    file.Adopt(vm->LoadAbcFile(built.read.file.Get(), nullptr));
    ASSERT_TRUE(file);
    // The file was loaded with a null domain, which puts it in the default domain.
    EXPECT_EQ(file->GetAppDomain(), vm->GetDefaultDomain());
    EXPECT_EQ(vm->GetAbcFileCount(), 1u);

    EXPECT_EQ(file->GetNamespace(0), vm->GetPublicNamespace());
    EXPECT_EQ(file->GetNamespace(built.pkg), Ns(0, "geo")) << "package namespaces are the interned ones";
    Namespace* p1 = file->GetNamespace(built.priv1);
    Namespace* p2 = file->GetNamespace(built.priv2);
    EXPECT_NE(p1, p2) << "each private entry is a namespace of its own";
    EXPECT_EQ(p1->GetKind(), kNamespacePrivate);
    // A second request for one entry must give the same object, or a private name would stop
    // matching between two uses of it.
    EXPECT_EQ(file->GetNamespace(built.priv1), p1);
    NamespaceSet* set = file->GetNamespaceSet(built.set);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSize(), 2u);
    EXPECT_EQ(set->Get(1), vm->GetPublicNamespace());
    // An index past the pool gives null, and the string at index 0 is the empty string.
    EXPECT_EQ(file->GetNamespaceSet(999), nullptr);
    EXPECT_STREQ(file->GetInternedString(0).ToCStr(), "");

    const AbcConstPool& pool = built.read.file->constPool;
    Multiname q = Multiname::FromAbcMultiname(*file, pool.multinames[built.qname]);
    EXPECT_STREQ(q.GetName().AsStringNode()->chars, "Point");
    EXPECT_EQ(q.GetNamespace(), Ns(0, "geo"));
    Multiname s = Multiname::FromAbcMultiname(*file, pool.multinames[built.setName]);
    EXPECT_EQ(s.GetNamespaceSet(), set);
    Multiname rt = Multiname::FromAbcMultiname(*file, pool.multinames[built.runtimeName]);
    EXPECT_TRUE(rt.GetName().IsUndefined()) << "a run-time name is filled later";
    Multiname a = Multiname::FromAbcMultiname(*file, pool.multinames[built.attribute]);
    EXPECT_TRUE(a.IsAttribute());
    EXPECT_STREQ(a.GetName().AsStringNode()->chars, "id");
    // An entry with neither name nor namespace still converts: the name is undefined and the
    // namespace object null.
    Multiname zero = Multiname::FromAbcMultiname(*file, AbcMultiname{0, -1, 0, 0});
    EXPECT_TRUE(zero.GetName().IsUndefined());
    EXPECT_EQ(zero.GetNamespaceObject(), nullptr);

    // The body's traits follow its exception records.
    const VMAbcFile::MethodBodyInfo* body = file->GetMethodBodyInfo(0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->traitCount, 2u);
    EXPECT_NE(body->traitPosition, kAbcNoPosition);
    // The file has a single method, so body 0 exists and body 1 is answered with null.
    EXPECT_EQ(file->GetMethodBodyInfo(1), nullptr);

    // The count is read only after this reference is gone and a full collection has run.
    file.Reset();
    collector->Collect(2, false, nullptr);
    EXPECT_EQ(vm->GetAbcFileCount(), 0u);
}

TEST_F(VMAbcFileTest, FilesMayOutliveTheirMachine) {
    Built built = Make();
    ASSERT_TRUE(built.read.ok);
    VMAbcFile* file = vm->LoadAbcFile(built.read.file.Get(), nullptr);
    ASSERT_NE(file, nullptr);
    // The file hands out a private namespace and a string first, so it is detached after both have
    // been used.
    file->GetNamespace(built.priv1);
    file->GetInternedString(1);
    delete vm; // the file is left detached
    vm = nullptr;
    EXPECT_EQ(file->GetVM(), nullptr);
    // The test holds a plain pointer, so the reference from loading is given back by hand. This
    // has to work with the machine already deleted.
    file->Release();
}

// Turns the trait records of one activation into slots. The tests differ in the traits they write
// and then examine the slot table, the layout or an instance.
class AbcTraitsTest : public VMFixture {
public:
    // A method body whose activation holds the traits fill writes.
    GCPtr<InstanceTraits> Activation(std::function<void(AbcBuilder&, AbcTraits&)> fill, ReadResult& read,
                                     GCPtr<VMAbcFile>& file, bool& ok) {
        AbcBuilder b;
        // Built before fill runs, so methods that fill adds come after it and its body is the one
        // looked up as 0 below.
        AbcMethod m = b.Method();
        m.Code().ReturnVoid();
        fill(b, m.Activation());
        b.Script(m);
        read = ReadAbc(b.Finish());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(read.ok);
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr));
        GCPtr<InstanceTraits> t;
        t.Adopt(new InstanceTraits(*vm, Str("activation@"), vm->GetPublicNamespace(), nullptr, true, true));
        t->SetTypeCode(kTypeActivation);
        const VMAbcFile::MethodBodyInfo* body = file->GetMethodBodyInfo(0);
        // The last argument is the offset at which the fields start. The result goes to the caller
        // through ok, and the traits are returned even on failure so that a refused table can be
        // examined.
        ok = t->AddAbcTraits(*file, body->traitCount, body->traitPosition, 64);
        return t;
    }
    // Looks only in the public namespace and gives null for a name that is not there.
    SlotInfo* Find(Traits* t, const char* name) {
        int64_t i = t->GetSlots().FindByNamespace(Str(name).GetEntry(), vm->GetPublicNamespace());
        return i >= 0 ? &t->GetSlots().GetSlotInfo(i) : nullptr;
    }
};

TEST_F(AbcTraitsTest, SlotsMethodsAndLayout) {
    ReadResult read;
    GCPtr<VMAbcFile> file;
    bool ok = false;
    GCPtr<InstanceTraits> t = Activation(
        [](AbcBuilder& b, AbcTraits& traits) {
            // One method serves for run and for both accessors, since the test looks at the
            // bindings and never calls them.
            uint32_t any = b.Method();
            traits.Slot(b.QName("", "count"), b.QName("", "int"), 1)
                .Const(b.QName("", "label"), b.QName("", "String"))
                .Slot(b.QName("", "ratio"), b.QName("", "Number"), 3)
                .Slot(b.QName("", "thing"))
                .Method(b.QName("", "run"), any)
                .Getter(b.QName("", "size"), any)
                .Setter(b.QName("", "size"), any);
        },
        read, file, ok);
    ASSERT_TRUE(ok) << vm->GetPendingErrorNumber();
    SlotTable& slots = t->GetSlots();
    // Numbered slots sit at their ids; the gap at id 2 is an unnamed entry.
    EXPECT_EQ(slots.FindByNamespace(Str("count").GetEntry(), vm->GetPublicNamespace()), 0);
    // Ids count from 1 and table indices from 0, so id 3 is index 2.
    EXPECT_EQ(slots.FindByNamespace(Str("ratio").GetEntry(), vm->GetPublicNamespace()), 2);
    EXPECT_TRUE(slots.GetEntry(1).name.IsEmpty());
    EXPECT_EQ(Find(t.Get(), "count")->GetBindingKind(), kBindInt);
    EXPECT_EQ(Find(t.Get(), "ratio")->GetBindingKind(), kBindNumber);
    SlotInfo* label = Find(t.Get(), "label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetBindingKind(), kBindString);
    EXPECT_TRUE(label->IsReadOnly());
    // The slot's own name carries the name of its traits in front of a slash.
    EXPECT_STREQ(label->name.ToCStr(), "activation@/label");
    EXPECT_EQ(Find(t.Get(), "thing")->GetBindingKind(), kBindValue);
    EXPECT_EQ(Find(t.Get(), "run")->GetBindingKind(), kBindMethod);
    // The getter and setter share a name and end as one binding instead of two slots.
    EXPECT_EQ(Find(t.Get(), "size")->GetBindingKind(), kBindGetSet);
    // For a method, valueIndex counts entries of the method table; it is not a byte offset. The
    // entry still holds a method index here.
    EXPECT_EQ((*t->GetVTable())[size_t(Find(t.Get(), "run")->valueIndex)].GetKind(), AS3Value::kMethodIndex);
    // Layout from 64: int at 64, then the 8-byte slots, then the value.
    EXPECT_EQ(Find(t.Get(), "count")->valueIndex, 64);
    // The int ends at 68, and the next multiple of 8 is 72. ratio comes before label although the
    // list declares label first.
    EXPECT_EQ(Find(t.Get(), "ratio")->valueIndex, 72);
    EXPECT_EQ(Find(t.Get(), "label")->valueIndex, 80);
    EXPECT_EQ(Find(t.Get(), "thing")->valueIndex, 96);
    EXPECT_EQ(t->GetInstanceSize(), 128u);
}

TEST_F(AbcTraitsTest, SlotsStartWithDefaultsAndConstants) {
    ReadResult read;
    GCPtr<VMAbcFile> file;
    bool ok = false;
    GCPtr<InstanceTraits> t = Activation(
        [](AbcBuilder& b, AbcTraits& traits) {
            traits.Slot(b.QName("", "n"), b.QName("", "Number"))
                .Const(b.QName("", "k"), b.QName("", "int"), 0, b.IntValue(-7))
                .Slot(b.QName("", "s"), b.QName("", "String"), 0, b.StringValue("hello"))
                .Slot(b.QName("", "any"));
        },
        read, file, ok);
    ASSERT_TRUE(ok);
    AS3Value h;
    ASSERT_TRUE(t->MakeInstance(h));
    auto* o = static_cast<AS3Object*>(h.AsObject());
    const VMAbcFile::MethodBodyInfo* body = file->GetMethodBodyInfo(0);
    // The same records are read a second time: AddAbcTraits made the slots from them, and this
    // gives the object's fields their starting values.
    ASSERT_TRUE(t->InitSlotsFromAbcTraits(o, *file, body->traitCount, body->traitPosition));
    // The depth has to be back at 0, since the later write to k must count as outside
    // initialisation.
    EXPECT_EQ(vm->GetInitDepth(), 0u);
    AS3Value v;
    ASSERT_TRUE(o->GetProperty(Name("n"), v));
    // NaN is unequal to itself, so the default of a Number slot needs isnan.
    EXPECT_TRUE(std::isnan(v.AsNumber()));
    ASSERT_TRUE(o->GetProperty(Name("k"), v));
    EXPECT_EQ(v.AsInt(), -7);
    ASSERT_TRUE(o->GetProperty(Name("s"), v));
    EXPECT_STREQ(v.AsStringNode()->chars, "hello");
    ASSERT_TRUE(o->GetProperty(Name("any"), v));
    EXPECT_TRUE(v.IsUndefined());
    // Outside initialisation the constant refuses writes.
    EXPECT_FALSE(o->SetProperty(Name("k"), AS3Value(int32_t(1))));
    EXPECT_EQ(TakeError(), 1074);
}

TEST_F(AbcTraitsTest, ConflictsAreVerifyErrors) {
    struct Case {
        const char* what;
        std::function<void(AbcBuilder&, AbcTraits&)> fill;
    };
    const Case cases[] = {
        {"two slots at one id",
         [](AbcBuilder& b, AbcTraits& t) { t.Slot(b.QName("", "a"), 0, 1).Slot(b.QName("", "b"), 0, 1); }},
        {"a method over a variable",
         [](AbcBuilder& b, AbcTraits& t) { t.Slot(b.QName("", "a")).Method(b.QName("", "a"), b.Method()); }},
    };
    for (const Case& c : cases) {
        ReadResult read;
        GCPtr<VMAbcFile> file;
        // Starts as true, so the check fails if the helper does not report the refusal.
        bool ok = true;
        GCPtr<InstanceTraits> t = Activation(c.fill, read, file, ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(TakeError(), 1053) << c.what;
        EXPECT_LT(t->GetSlots().GetOwnCount(), 10u) << c.what;
    }
}

// A slot id past the list counts as none: the slot is placed after the numbered ones, in list
// order with the other unnumbered ones, and a huge id does not grow the table.
TEST_F(AbcTraitsTest, SlotIdsPastTheListAreAssigned) {
    ReadResult read;
    GCPtr<VMAbcFile> file;
    bool ok = false;
    GCPtr<InstanceTraits> t = Activation(
        [](AbcBuilder& b, AbcTraits& traits) {
            // Five traits, so ids 1 to 5 are usable. 6 is the first one past the list and
            // 0x3FFFFFFF is far past it; both are treated like the slot with no id.
            traits.Slot(b.QName("", "far"), 0, 0x3FFFFFFF)
                .Slot(b.QName("", "second"), 0, 2)
                .Slot(b.QName("", "none"))
                .Slot(b.QName("", "past"), 0, 6)
                .Slot(b.QName("", "first"), 0, 1);
        },
        read, file, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(TakeError(), 0);
    SlotTable& slots = t->GetSlots();
    ASSERT_EQ(slots.GetOwnCount(), 5u);
    const char* expected[] = {"first", "second", "far", "none", "past"};
    // first and second keep indices 0 and 1 from their ids; far, none and past then fill 2, 3 and
    // 4 in the order they were declared.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(slots.GetEntry(slots.GetFirstOwnIndex() + i).name.ToCStr(), expected[i]) << i;
}

} // namespace
