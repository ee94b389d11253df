// Compiled movies name the language's builtin namespace by its URI: the machine must take it for
// its own builtin namespace, and such names must reach the natively bound methods.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <zlib.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "support/script/CorpusAbcBlock.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class BuiltinNamespaceTest : public Rediduduv::Test::VMFixture {};

} // namespace

TEST_F(BuiltinNamespaceTest, ACompiledMoviesBuiltinNamespaceIsTheMachinesAndReachesNativeMethods) {
    std::vector<uint8_t> abc = Rediduduv::Test::CorpusAbcBlock(RD_MOVIE_CORPUS_DIR "/strings.swf");
    ASSERT_FALSE(abc.empty());
    Rediduduv::Test::ReadResult read = Rediduduv::Test::ReadAbc(abc);
    ASSERT_TRUE(read.ok);
    int builtins = 0;
    for (size_t i = 1; i < read.file->constPool.namespaces.GetSize(); ++i) {
        const AbcNamespace& entry = read.file->constPool.namespaces[i];
        GCPtr<Namespace> ns;
        ns.Adopt(vm->MakeInternedNamespace(int32_t(entry.kind),
                                           strings.CreateFromChars(entry.name.data, entry.name.length)));
        if (ns.Get() != vm->GetBuiltinNamespace())
            continue;
        ++builtins;
        // A String method bound in the public namespace answers a name in the builtin one.
        Multiname mn = Multiname::FromValue(ns.Get(), AS3Value(Str("charAt")));
        PropRef ref;
        vm->FindPropertyBinding(AS3Value(Str("abc")), mn, AS3Object::kModeCall, ref);
        EXPECT_TRUE(ref.IsFound());
    }
    EXPECT_EQ(builtins, 1);
    // Same length, other text: an ordinary namespace.
    GCPtr<Namespace> other;
    other.Adopt(vm->MakeInternedNamespace(kNamespacePublic, Str("http://example.invalid/builtin123")));
    EXPECT_NE(other.Get(), vm->GetBuiltinNamespace());
}
