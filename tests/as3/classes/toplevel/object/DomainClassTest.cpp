// The class Domain: construction over application domains, currentDomain, parentDomain,
// getClass, and Domain.load confined to the game's folder and the save folder. Also Catch and
// void.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "as3/classes/ClassTestSupport.h"
#include "as3/classes/toplevel/object/CatchClass.h"
#include "as3/classes/toplevel/object/DomainClass.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "support/writer/AbcBuilder.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using Rediduduv::Test::ClassFixture;
namespace fs = std::filesystem;

namespace {

// Builds a fresh folder tree for each test: game and save are the allowed roots, game2 and
// elsewhere lie outside them. The copies of code.abc hold the same bytes, so when one loads and
// another is refused, the place decided it and not the content.
class DomainClassTest : public ClassFixture {
public:
    DomainClassTest() {
        // mkdtemp writes the unique suffix over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/rd-domain-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "game" / "movies");
        fs::create_directories(root / "save");
        fs::create_directories(root / "game2");
        fs::create_directories(root / "elsewhere");
        // A single script whose initializer has a body is enough for a file that parses.
        Rediduduv::Test::AbcBuilder b;
        b.Script(b.Method().WithBody());
        abc = b.Finish();
        Write(root / "game" / "movies" / "code.abc", abc);
        // Three bytes that can be read but are no valid file, so that a failed parse can be told
        // from a refused path.
        Write(root / "save" / "junk.abc", {1, 2, 3});
        Write(root / "game2" / "code.abc", abc);
        Write(root / "elsewhere" / "code.abc", abc);
        // The link's own path lies below game while its target does not; a check that compares
        // only the text of paths would let it through.
        fs::create_symlink(root / "elsewhere", root / "game" / "link");
        vm->SetScriptFileRoots(String((root / "game").c_str()), String((root / "save").c_str()));
    }
    // remove_all deletes the symbolic link itself and does not follow it.
    ~DomainClassTest() override { fs::remove_all(root); }

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when Write returns.
    static void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Class* DomainClass() { return ClassOf(VM::kClassDomain); }
    // The elements of an initializer list are const, so they are copied into a vector that can
    // hand out a writable pointer. Without arguments the pointer is null and the count 0.
    AS3Value NewDomain(std::initializer_list<AS3Value> args = {}) {
        std::vector<AS3Value> argv(args);
        AS3Value d;
        EXPECT_TRUE(DomainClass()->Construct(d, uint32_t(argv.size()), argv.empty() ? nullptr : argv.data()));
        return d;
    }
    // Gives null for an object of another class, which the ASSERT_NE checks on its result rely on.
    static DomainInstance* D(const AS3Value& v) { return dynamic_cast<DomainInstance*>(Obj(v)); }
    // Runs d.load(path): the Boolean result, or -id of the error raised.
    int Load(const AS3Value& d, const AS3Value& path, ErrorClass* cls = nullptr) {
        AS3Value out;
        if (!Invoke(Get(Obj(d), "load"), d, out, {path})) {
            // The class is read while the error is still pending, before TakeError is called.
            if (cls)
                *cls = vm->GetPendingErrorClass();
            // Negating the id lets one int carry three outcomes: 1 parsed, 0 not parsed, and for
            // example -1500 for error 1500.
            return -TakeError();
        }
        return out.AsBool() ? 1 : 0;
    }
    AS3Value Path(const fs::path& p) { return AS3Value(Str(p.c_str())); }

    fs::path root;
    // The bytes written to each code.abc, kept to compare with what a loaded file holds.
    std::vector<uint8_t> abc;
};

// A Domain argument makes its domain the parent. With no argument, or one that is not a Domain
// such as 5.0, the parent is the machine's current application domain.
TEST_F(DomainClassTest, ConstructionMakesChildDomains) {
    AS3Value plain = NewDomain();
    EXPECT_EQ(D(plain)->GetDomain()->GetParent(), vm->GetCurrentAppDomain());
    AS3Value child = NewDomain({plain});
    EXPECT_EQ(D(child)->GetDomain()->GetParent(), D(plain)->GetDomain());
    AS3Value other = NewDomain({AS3Value(5.0)});
    EXPECT_EQ(D(other)->GetDomain()->GetParent(), vm->GetCurrentAppDomain());

    // The base path passes to a child (a relative load then starts there).
    D(plain)->SetBasePath(String((root / "game" / "movies").c_str()));
    // A second child is made because the base path is passed on at construction, and the first
    // child was made before it was set.
    AS3Value child2 = NewDomain({plain});
    EXPECT_STREQ(D(child2)->GetBasePath().ToCStr(), (root / "game" / "movies").c_str());
    // code.abc lies in game/movies and not directly in game, so a result of 1 shows that the base
    // path was used.
    EXPECT_EQ(Load(child2, AS3Value(Str("code.abc"))), 1);

    AS3Value parent = Get(Obj(child), "parentDomain"); // a getter
    ASSERT_NE(D(parent), nullptr);
    // Compares the domains behind the two script objects, not the objects themselves.
    EXPECT_EQ(D(parent)->GetDomain(), D(plain)->GetDomain());
    AS3Value current = Get(DomainClass(), "currentDomain");
    ASSERT_NE(D(current), nullptr);
    EXPECT_EQ(D(current)->GetDomain(), vm->GetSystemDomain());
    EXPECT_TRUE(Get(Obj(current), "parentDomain").IsNull());
}

// Both a dot and a double colon may stand between package and class name. An unknown name is no
// error: the call succeeds and gives null.
TEST_F(DomainClassTest, GetClassFindsQualifiedNames) {
    AS3Value current = Get(DomainClass(), "currentDomain");
    AS3Value getClass = Get(Obj(current), "getClass");
    AS3Value out;
    ASSERT_TRUE(Invoke(getClass, current, out, {AS3Value(Str("Object"))}));
    EXPECT_EQ(out.AsObject(), ClassOf(VM::kClassObject));
    ASSERT_TRUE(Invoke(getClass, current, out, {AS3Value(Str("flash.utils.ByteArray"))}));
    EXPECT_EQ(out.AsObject(), GetClassOf(vm->GetByteArrayClassTraits()->GetInstanceTraits()));
    ASSERT_TRUE(Invoke(getClass, current, out, {AS3Value(Str("flash.utils::ByteArray"))}));
    EXPECT_EQ(out.AsObject(), GetClassOf(vm->GetByteArrayClassTraits()->GetInstanceTraits()));
    ASSERT_TRUE(Invoke(getClass, current, out, {AS3Value(Str("NeverDefined"))}));
    EXPECT_TRUE(out.IsNull());
}

TEST_F(DomainClassTest, LoadReadsOnlyBelowTheGameAndSaveFolders) {
    AS3Value d = NewDomain();
    AS3Value null;
    null.SetNull();
    struct Case {
        AS3Value path;
        int expected; // 1 parsed, 0 not parsed, -id raised
        // Compared only in rows that raise; in the others it is a filler.
        ErrorClass cls;
    } cases[] = {
        {Path(root / "game" / "movies" / "code.abc"), 1, ErrorClass::kError},
        {AS3Value(Str("movies/code.abc")), 1, ErrorClass::kError}, // relative: the game's folder
        {Path(root / "save" / "junk.abc"), 0, ErrorClass::kError}, // readable, does not parse
        {Path(root / "game" / "missing.abc"), -1500, ErrorClass::kError},
        {Path(root / "elsewhere" / "code.abc"), -1500, ErrorClass::kSecurityError},
        {AS3Value(Str("../elsewhere/code.abc")), -1500, ErrorClass::kSecurityError},
        {Path(root / "game" / "movies" / ".." / ".." / "elsewhere" / "code.abc"), -1500,
         ErrorClass::kSecurityError},
        {Path(root / "game" / "link" / "code.abc"), -1500, ErrorClass::kSecurityError}, // a link out
        {Path(root / "game2" / "code.abc"), -1500, ErrorClass::kSecurityError},         // not a prefix match
        {AS3Value(Str("http://example.invalid/code.abc")), -1500, ErrorClass::kSecurityError},
        {AS3Value(Str("/etc/hostname")), -1500, ErrorClass::kSecurityError},
        {null, -1507, ErrorClass::kTypeError},
    };
    // One domain object runs through all rows, so its list of loaded files grows along the way.
    // The class is reset for each row, so one left from an earlier row cannot satisfy the check.
    for (Case& c : cases) {
        ErrorClass cls = ErrorClass::kError;
        EXPECT_EQ(Load(d, c.path, &cls), c.expected) << Text(c.path);
        if (c.expected < 0) {
            EXPECT_EQ(cls, c.cls) << Text(c.path);
        }
    }
    // Only the two rows that expect 1 add a file; the unparsable one and those that raised leave
    // nothing behind.
    EXPECT_EQ(D(d)->GetLoadedFileCount(), 2u);

    // Without roots nothing is read.
    vm->SetScriptFileRoots(String(), String());
    ErrorClass cls = ErrorClass::kError;
    // The same path loaded in the first row, so the refusal now comes from the missing roots
    // alone.
    EXPECT_EQ(Load(d, Path(root / "game" / "movies" / "code.abc"), &cls), -1500);
    EXPECT_EQ(cls, ErrorClass::kSecurityError);
}

TEST_F(DomainClassTest, LoadedCodeOutlivesTheDomainObject) {
    GCPtr<> file; // as a class of the loaded code would hold it
    {
        AS3Value d = NewDomain();
        ASSERT_EQ(Load(d, Path(root / "game" / "movies" / "code.abc")), 1);
        // Holds the parsed file and not the domain object, whose last local reference ends with
        // this block. The collection has to come after the block, or the domain would still be in
        // use.
        file = D(d)->GetLoadedFile(0);
    }
    collector->Collect(2, false, nullptr);
    // The domain object is gone; the bytes the parsed file points into are still its own.
    AbcFile* parsed = static_cast<VMAbcFile*>(file.Get())->GetAbcFile();
    // An ASSERT, because the next check reads dataLength bytes through the raw pointer and a wrong
    // length must stop the test first.
    ASSERT_EQ(parsed->dataLength, abc.size());
    EXPECT_EQ(std::vector<uint8_t>(parsed->data, parsed->data + parsed->dataLength), abc);
    EXPECT_EQ(std::string(parsed->sourceName.ToCStr()), (root / "game" / "movies" / "code.abc").string());
}

// A catch scope is an object with a slot for the caught value. The value is stored and read back
// through ordinary property access, both with a variable name and without one.
TEST_F(DomainClassTest, CatchScopesAndVoid) {
    GCPtr<CatchInstanceTraits> named;
    RIr::ASString e = Str("e");
    named.Adopt(CatchInstanceTraits::MakeForHandler(*vm, &e, nullptr, nullptr));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->GetTypeCode(), uint32_t(kTypeCatch));
    AS3Value scope;
    ASSERT_TRUE(named->MakeInstance(scope));
    ASSERT_TRUE(Obj(scope)->SetProperty(Name("e"), AS3Value(int32_t(12))));
    EXPECT_EQ(Get(Obj(scope), "e").AsInt(), 12);

    GCPtr<CatchInstanceTraits> unnamed;
    unnamed.Adopt(CatchInstanceTraits::MakeForHandler(*vm, nullptr, nullptr, nullptr));
    ASSERT_TRUE(unnamed);
    // A null name still gives exactly one own slot, so the scope can take the caught value in
    // either case.
    EXPECT_EQ(unnamed->GetSlots().GetOwnCount(), 1u);
    AS3Value scope2;
    ASSERT_TRUE(unnamed->MakeInstance(scope2));
    ASSERT_TRUE(Obj(scope2)->SetProperty(Name(""), AS3Value(int32_t(3))));
    EXPECT_EQ(Get(Obj(scope2), "").AsInt(), 3);

    AS3Value out;
    // void has a class object, but constructing it raises error 1115. The lookup below shows that
    // its name still resolves from the global scope to that same object.
    EXPECT_FALSE(ClassOf(VM::kClassVoid)->Construct(out, 0, nullptr));
    EXPECT_EQ(TakeError(), 1115);
    PropRef ref;
    vm->FindScopeProperty(vm->GetGlobalValue(), Name("void"), AS3Object::kModeGet, ref);
    ASSERT_TRUE(ref.IsFound() && ref.GetValue(*vm, out, false));
    EXPECT_EQ(out.AsObject(), ClassOf(VM::kClassVoid));
}

} // namespace
