// Compiled movies name the language's builtin namespace by its URI: the machine must take it for
// its own builtin namespace, and such names must reach the natively bound methods.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <zlib.h>

#include "abc/AbcTestFiles.h"
#include "support/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// The body of the first DoABC tag of a movie file (after its flags and name).
std::vector<uint8_t> FirstAbcBlock(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8)
        return {};
    std::vector<uint8_t> body;
    if (file[0] == 'C') {
        uLongf size = file[4] | file[5] << 8 | file[6] << 16 | uLongf(file[7]) << 24;
        body.resize(size);
        if (uncompress(body.data(), &size, file.data() + 8, uLong(file.size() - 8)) != Z_OK)
            return {};
        body.resize(size > 8 ? size - 8 : 0);
    } else {
        body.assign(file.begin() + 8, file.end());
    }
    size_t p = ((5 + 4 * (body[0] >> 3)) + 7) / 8 + 4;
    while (p + 2 <= body.size()) {
        uint32_t header = body[p] | body[p + 1] << 8;
        p += 2;
        uint32_t code = header >> 6, length = header & 63;
        if (length == 63 && p + 4 <= body.size()) {
            length = body[p] | body[p + 1] << 8 | body[p + 2] << 16 | uint32_t(body[p + 3]) << 24;
            p += 4;
        }
        if (p + length > body.size() || code == 0)
            break;
        if (code == 82) {
            size_t q = p + 4;
            while (q < p + length && body[q] != 0)
                ++q;
            return std::vector<uint8_t>(body.begin() + long(q + 1), body.begin() + long(p + length));
        }
        p += length;
    }
    return {};
}

class BuiltinNamespaceTest : public Rediduduv::Test::VMFixture {};

} // namespace

TEST_F(BuiltinNamespaceTest, ACompiledMoviesBuiltinNamespaceIsTheMachinesAndReachesNativeMethods) {
    std::vector<uint8_t> abc = FirstAbcBlock(RD_MOVIE_CORPUS_DIR "/strings.swf");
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
