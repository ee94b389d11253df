// Body records of a file and the run of the tracer on a body's first call.
#include "as3/vm/tracer/MethodCodeStore.h"

#include "as3/vm/VM.h"
#include "as3/vm/VMAbcFile.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/tracer/Tracer.h"
#include "kernel/Log.h"

namespace Rediduduv {
namespace AS3 {

MethodCodeStore::MethodCodeStore(VMAbcFile& file) : file_(file) {
    uint32_t count = file.GetAbcFile() ? file.GetAbcFile()->GetMethodBodyCount() : 0;
    if (!bodies_.Resize(count) || !code_.Resize(count)) {
        Log::LogError(nullptr, "Out of memory for the method records of a script file");
        bodies_.Clear();
        code_.Clear();
    }
    table_.abcFile = &file;
    table_.translator = this;
    PublishTables();
}

MethodCodeStore::~MethodCodeStore() = default;

void MethodCodeStore::PublishTables() {
    table_.bodies = bodies_.GetData();
    table_.bodyCount = uint32_t(bodies_.GetSize());
    table_.exceptions = exceptions_.GetData();
    table_.exceptionCount = uint32_t(exceptions_.GetSize());
    table_.catchTypes = catchTypes_.GetData();
    table_.catchTypeCount = uint32_t(catchTypes_.GetSize());
}

bool MethodCodeStore::TranslateMethodBody(Interpreter& interp, MethodCodeTable& table, uint32_t bodyIndex) {
    if (&table != &table_ || bodyIndex >= bodies_.GetSize() || !file_.GetAbcFile()) {
        interp.ThrowVerifyError(Tracer::kErrorVerify);
        return false;
    }
    ++translations_;
    MethodBodyRecord& body = bodies_[bodyIndex];
    Tracer tracer(*file_.GetAbcFile(), &file_, bodyIndex);
    if (!tracer.Run()) {
        Log::LogError(GetGlobalLog(), "Script method body %u refused at code offset %u: %s", bodyIndex,
                      tracer.GetErrorOffset(), tracer.GetErrorReason());
        interp.ThrowErrorOfClass(tracer.GetErrorClass(), tracer.GetErrorId());
        return false;
    }
    // The handlers go at the end of the file's tables; records of an earlier translation stay.
    uint32_t firstException = uint32_t(exceptions_.GetSize());
    for (const TracedHandler& h : tracer.GetHandlers()) {
        CatchTypeRecord type;
        type.typeName = h.typeIndex;
        ExceptionRecord rec;
        rec.from = h.from;
        rec.to = h.to;
        rec.target = h.target;
        rec.catchType = catchTypes_.GetSize();
        if (!catchTypes_.PushBack(type) || !exceptions_.PushBack(rec)) {
            PublishTables();
            Log::LogError(nullptr, "Out of memory for the handlers of script method body %u", bodyIndex);
            interp.ThrowError(Interpreter::kErrorStackOverflow);
            return false;
        }
    }
    PublishTables();
    Array<CodeWord>& code = code_[bodyIndex];
    code.Clear();
    if (!code.Append(tracer.GetCode().GetData(), tracer.GetCode().GetSize())) {
        Log::LogError(nullptr, "Out of memory for the word code of script method body %u", bodyIndex);
        interp.ThrowError(Interpreter::kErrorStackOverflow);
        return false;
    }
    body.maxStack = uint16_t(tracer.GetMaxStack() > 0xFFFF ? 0xFFFF : tracer.GetMaxStack());
    body.localCount = uint16_t(tracer.GetLocalCount());
    body.maxScopeDepth = uint16_t(tracer.GetMaxScopeDepth() > 0xFFFF ? 0xFFFF : tracer.GetMaxScopeDepth());
    body.paramCount = tracer.GetParamCount();
    body.argumentFlags = tracer.GetArgumentFlags();
    body.firstException = firstException;
    body.exceptionCount = uint32_t(tracer.GetHandlers().GetSize());
    body.wordCode = code.GetData();
    body.wordCount = uint32_t(code.GetSize());
    body.needsTranslation = 0;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
