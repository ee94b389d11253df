// The ABC blocks of the compiled corpus movies through VM::LoadAbcFile: a block whose classes
// name display parents the machine does not have yet is refused whole (nothing of it stays
// registered, nothing runs); any block the machine accepts registers its classes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/interp/Interpreter.h"
#include "support/script/CorpusAbcBlock.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

class ScriptCorpusLoadTest : public Rediduduv::Test::VMFixture {};

} // namespace

TEST_F(ScriptCorpusLoadTest, BlocksWithoutTheirDisplayParentsAreRefusedWhole) {
    const char* movies[] = {"args",  "arith",  "arrays",  "classes", "closures", "exceptions",
                            "forin", "frames", "numbers", "strings", "switch"};
    std::string output;
    vm->SetOutputSink([](void* context, uint32_t, const char* text,
                         size_t length) { static_cast<std::string*>(context)->append(text, length); },
                      &output);
    for (const char* movie : movies) {
        SCOPED_TRACE(movie);
        std::vector<uint8_t> abc =
            Rediduduv::Test::CorpusAbcBlock(std::string(RD_MOVIE_CORPUS_DIR "/") + movie + ".swf");
        ASSERT_FALSE(abc.empty());
        Rediduduv::Test::ReadResult read = Rediduduv::Test::ReadAbc(abc);
        ASSERT_TRUE(read.ok);
        size_t classesBefore = vm->GetDefaultDomain()->GetClassCount();
        size_t globalsBefore = vm->GetGlobalObjectCount();
        GCPtr<VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr, false));
        // The boot class of every compiled movie extends flash.display.MovieClip.
        EXPECT_FALSE(file);
        EXPECT_EQ(vm->GetDefaultDomain()->GetClassCount(), classesBefore);
        EXPECT_EQ(vm->GetGlobalObjectCount(), globalsBefore);
        EXPECT_FALSE(vm->IsExceptionPending());
        EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
    }
    vm->SetOutputSink(nullptr, nullptr);
}

TEST_F(ScriptCorpusLoadTest, WithItsParentsDeclaredABlockRegistersItsClassesAndItsCodeRuns) {
    // Stand-ins of the display classes the boot path names, each a plain class under Object.
    const char* names[] = {"MovieClip", "Sprite", "DisplayObjectContainer", "InteractiveObject",
                           "DisplayObject"};
    std::vector<GCPtr<ClassTraits>> standIns;
    for (const char* name : names) {
        standIns.emplace_back();
        standIns.back().Adopt(MakeClass(name, vm->GetBuiltinClassTraits(VM::kClassObject), true));
        ASSERT_TRUE(vm->GetSystemDomain()->AddClassTraits(Str(name), Ns(kNamespacePublic, "flash.display"),
                                                          standIns.back().Get()));
    }
    std::string output;
    vm->SetOutputSink([](void* context, uint32_t, const char* text,
                         size_t length) { static_cast<std::string*>(context)->append(text, length); },
                      &output);
    std::vector<uint8_t> abc = Rediduduv::Test::CorpusAbcBlock(RD_MOVIE_CORPUS_DIR "/arith.swf");
    ASSERT_FALSE(abc.empty());
    Rediduduv::Test::ReadResult read = Rediduduv::Test::ReadAbc(abc);
    ASSERT_TRUE(read.ok);
    size_t globalsBefore = vm->GetGlobalObjectCount();
    GCPtr<VMAbcFile> file;
    file.Adopt(vm->LoadAbcFile(read.file.Get(), nullptr, true));
    ASSERT_TRUE(file);
    EXPECT_GT(vm->GetDefaultDomain()->GetClassCount(), 0u);
    EXPECT_GT(vm->GetGlobalObjectCount(), globalsBefore);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(vm->GetInterpreter()->GetFrames().GetCount(), 0u);
    // The movie's own code: Main.main called directly (the boot path belongs to the movie root)
    // runs compiled static calls, int wrap and division before it reaches the first member the
    // boot path would have added.
    ClassTraits* mainClass = vm->GetClassTraits(Name("Main"), vm->GetDefaultDomain());
    ASSERT_NE(mainClass, nullptr);
    mainClass->MakeClass();
    ASSERT_NE(mainClass->GetInstanceTraits()->GetConstructor(), nullptr);
    AS3Value klass(static_cast<GCObject*>(mainClass->GetInstanceTraits()->GetConstructor()));
    AS3Value result;
    vm->CallPropertyOnValue(Name("main"), klass, result, 0, nullptr);
    vm->ClearException();
    EXPECT_EQ(output.substr(0, 63),
              "-2147483648\n2147483647\n0\n3\n-1\n-2147483648\n15\n-4\n6\n3.5\nInfinity\n")
        << output;
    vm->SetOutputSink(nullptr, nullptr);
}
