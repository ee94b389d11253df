// A machine that loads ABC files written with AbcBuilder and runs them, keeping what script
// traced and what it left uncaught.
#pragma once

#include <string>
#include <vector>

#include "as3/vm/abc/AbcTestFiles.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "kernel/heap/HeapImpl.h"
#include "support/script/VMFixture.h"
#include "support/writer/AbcBuilder.h"

namespace Rediduduv::Test {

class ScriptFileFixture : public VMFixture {
protected:
    ScriptFileFixture() {
        vm->SetOutputSink(
            [](void* context, uint32_t kind, const char* text, size_t length) {
                auto* self = static_cast<ScriptFileFixture*>(context);
                (kind == 0 ? self->trace : self->uncaught).append(text, length);
            },
            this);
    }
    ~ScriptFileFixture() override {
        files.clear();
        vm->SetOutputSink(nullptr, nullptr);
    }

    // Loads and runs b; false when the machine refused the file.
    bool Run(AbcBuilder& b) {
        reads.push_back(ReadAbc(b.Finish()));
        EXPECT_TRUE(reads.back().ok);
        AS3::GCPtr<AS3::VMAbcFile> file;
        file.Adopt(vm->LoadAbcFile(reads.back().file.Get(), nullptr, true));
        if (!file)
            return false;
        files.push_back(file);
        return true;
    }

    // Runs a later file whose script traces function(n), with the trace cleared first.
    bool RunTracingCall(const char* function, int n) {
        AbcBuilder b;
        uint32_t f = b.QName("", function), traceName = b.QName("", "trace");
        AbcMethod main = b.Method();
        Enter(main).FindPropStrict(traceName).FindPropStrict(f).PushShort(n).CallProperty(f, 1);
        main.Code().CallPropVoid(traceName, 1).ReturnVoid();
        b.Script(main);
        trace.clear();
        return Run(b);
    }

    // The blocks the global heap has handed out and not taken back.
    static int64_t HeapBlocks() { return int64_t(static_cast<HeapImpl*>(GetGlobalHeap())->AllocCount()); }

    // getlocal0, pushscope: the script's global object as its scope.
    static AbcCode& Enter(AbcMethod& m) { return m.Code().GetLocal0().PushScope(); }

    std::string trace;
    std::string uncaught;
    std::vector<ReadResult> reads;
    std::vector<AS3::GCPtr<AS3::VMAbcFile>> files;
};

} // namespace Rediduduv::Test
