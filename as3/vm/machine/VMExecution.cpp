// The machine's own interpreter, the frame operations that run on it, the hand-over of the
// interpreter's pending exception, and the loading of ABC blocks with their scripts.
#include <cstring>
#include <string_view>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/CallFrame.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/interp/VMInterpreterHost.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/ScriptCalls.h"
#include "as3/vm/script/ScriptClass.h"
#include "as3/vm/script/ScriptGlobal.h"
#include "as3/vm/tracer/MethodCodeStore.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

void VM::MakeOwnInterpreter() {
    ownHost_ = new VMInterpreterHost(*this);
    ownInterpreter_ = ownHost_ ? new Interpreter(*this, *ownHost_) : nullptr;
    interpreter_ = ownInterpreter_;
    InstallScriptCallers();
}

void VM::DestroyOwnInterpreter() {
    if (interpreter_ == ownInterpreter_)
        interpreter_ = nullptr;
    if (ownInterpreter_) {
        while (!ownInterpreter_->GetFrames().IsEmpty())
            ownInterpreter_->PopFrame();
        ownInterpreter_->ClearPendingException();
    }
    delete ownInterpreter_;
    ownInterpreter_ = nullptr;
    delete ownHost_;
    ownHost_ = nullptr;
}

bool VM::TakeInterpreterException() {
    if (!interpreter_ || !interpreter_->IsExceptionPending())
        return false;
    AS3Value value(interpreter_->GetPendingException());
    interpreter_->ClearPendingException();
    ErrorClass cls = ErrorClass::kError;
    int32_t number = 0;
    if (ownHost_)
        ownHost_->ClassifyError(value, cls, number);
    RestorePendingException(cls, number, value);
    return true;
}

namespace {

// The method info of a body of the file, or false.
bool ExecMethodOfBody(VMAbcFile* file, uint32_t bodyIndex, AbcMethodInfo& info) {
    AbcFile* abc = file ? file->GetAbcFile() : nullptr;
    if (!abc || bodyIndex >= abc->GetMethodBodyCount())
        return false;
    AbcCursor c = abc->CursorAt(abc->methodBodies[bodyIndex]);
    uint32_t method = c.ReadU30();
    if (c.HasFailed() || method >= abc->GetMethodCount())
        return false;
    AbcCursor m = abc->CursorAt(abc->methodInfos[method]);
    return DecodeMethodInfo(m, info);
}

// A script method of a loaded file as error texts name it: "Test/foo()" ("Test/get x()", a
// constructor "Test()"), from the names the file gives.
String ScriptMethodErrorText(VMAbcFile* file, uint32_t bodyIndex) {
    MethodCodeStore* store = file ? file->GetCodeStore() : nullptr;
    String text = store ? store->DescribeMethodOfBody(bodyIndex) : String();
    if (text.IsEmpty())
        return String("function()");
    // The store writes "Class.member" and "Class constructor": the error form is "Class/member()".
    std::string_view view(text.ToCStr(), text.GetSize());
    constexpr std::string_view kConstructor = " constructor";
    String out;
    if (view.size() > kConstructor.size() && view.substr(view.size() - kConstructor.size()) == kConstructor) {
        out.AppendBuffer(view.data(), ptrdiff_t(view.size() - kConstructor.size()));
    } else if (const size_t dot = view.rfind('.'); dot != std::string_view::npos) {
        out.AppendBuffer(view.data(), ptrdiff_t(dot));
        out += "/";
        out.AppendBuffer(view.data() + dot + 1, ptrdiff_t(view.size() - dot - 1));
    } else {
        out = text;
    }
    out += "()";
    return out;
}

// Missing parameters: an optional one takes its default; a required one makes the call raise
// ArgumentError 1063 (false) when it is typed or the callee is a method, and is undefined for
// an untyped parameter of a function closure. filled holds the given arguments and the
// completions.
bool ExecCompleteArguments(VM& vm, VMAbcFile& file, uint32_t bodyIndex, const AbcMethodInfo& info,
                           bool method, uint32_t argc, const AS3Value* argv, Array<AS3Value>& filled) {
    AbcFile& abc = *file.GetAbcFile();
    if (!filled.Resize(info.paramCount)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    for (uint32_t i = 0; i < argc; ++i)
        filled[i] = argv[i];
    uint32_t required = info.optionCount < info.paramCount ? info.paramCount - info.optionCount : 0;
    AbcCursor types = abc.CursorAt(info.paramTypesPosition);
    AbcCursor options = abc.CursorAt(info.optionsPosition);
    for (uint32_t i = 0; i < info.paramCount; ++i) {
        uint32_t type = types.ReadU30();
        AbcValueRef def;
        bool optional = i >= required && (info.flags & kAbcMethodHasOptional) && DecodeValueRef(options, def);
        if (i < argc)
            continue;
        if (optional) {
            ReadAbcConstant(file, def.kind, def.index, filled[i]);
        } else if (type != 0 || method) {
            vm.ThrowError(ErrorClass::kArgumentError, 1063,
                          {ScriptMethodErrorText(&file, bodyIndex), ErrorArg::Number(required),
                           ErrorArg::Number(argc)});
            return false;
        }
    }
    return true;
}

} // namespace

bool VM::AddFrame(const AS3Value& function, MethodCodeTable* code, uint32_t bodyIndex, AS3Value* result,
                  GCObject* globalObject, FixedValueStack* savedScope, Traits* originTraits,
                  const AS3Value& thisValue, uint32_t argc, const AS3Value* argv) {
    if (!interpreter_ || !code) {
        Log::LogError(nullptr, "Script method body %u cannot run: no word code", bodyIndex);
        ThrowError(ErrorClass::kVerifyError, 1001);
        return false;
    }
    if (exceptionPending_)
        return false;
    AbcMethodInfo info;
    bool signature;
    uint32_t declared = 0;
    uint8_t flags = 0;
    if (bodyIndex < code->bodyCount) {
        MethodBodyRecord& record = code->bodies[bodyIndex];
        if (record.signatureState == 0) {
            const bool read = ExecMethodOfBody(code->abcFile, bodyIndex, info);
            record.signatureState = read ? 1 : 2;
            record.signatureParams = read ? info.paramCount : 0;
            record.signatureFlags = read ? info.flags : 0;
        }
        signature = record.signatureState == 1;
        declared = record.signatureParams;
        flags = record.signatureFlags;
    } else {
        signature = ExecMethodOfBody(code->abcFile, bodyIndex, info);
        declared = info.paramCount;
        flags = info.flags;
    }
    // Methods of classes and scripts (they have origin traits) take the count they declare;
    // function closures take any. More arguments than parameters only where the method takes a
    // rest list, its arguments object, or says it ignores the rest (the file's own flags: the
    // tracer may drop the first two from the body record when nothing reads them).
    const bool method = originTraits != nullptr;
    if (method && signature && argc > declared &&
        !(flags & (kAbcMethodNeedArguments | kAbcMethodNeedRest | kAbcMethodIgnoreRest))) {
        ThrowError(ErrorClass::kArgumentError, 1063,
                   {ScriptMethodErrorText(code->abcFile, bodyIndex), ErrorArg::Number(declared),
                    ErrorArg::Number(argc)});
        return false;
    }
    uint32_t given = argc;
    const AS3Value* givenArgs = argv;
    Array<AS3Value> filled;
    // Completion needs the whole method info: it is read again on this rarer path.
    if (signature && argc < declared && ExecMethodOfBody(code->abcFile, bodyIndex, info)) {
        if (!ExecCompleteArguments(*this, *code->abcFile, bodyIndex, info, method, argc, argv, filled))
            return false;
        argc = info.paramCount;
        argv = filled.GetData();
        interpreter_->NoteFrameSetupAllocation();
    }
    bool pushed = interpreter_->AddFrame(function, code, bodyIndex, result, globalObject, savedScope,
                                         originTraits, thisValue, argc, argv, false);
    TakeInterpreterException();
    if (!pushed || exceptionPending_)
        return false;
    // The register after the parameters: the extra arguments (rest) or all of them (arguments).
    const MethodBodyRecord& body = code->bodies[bodyIndex];
    if (signature && (body.argumentFlags & (kArgumentFlagRest | kArgumentFlagArguments))) {
        uint32_t params = body.paramCount;
        bool rest = (body.argumentFlags & kArgumentFlagRest) != 0;
        const AS3Value* first = rest ? givenArgs + params : givenArgs;
        size_t count = rest ? (given > params ? given - params : 0) : given;
        AS3Value list;
        interpreter_->NoteFrameSetupAllocation();
        interpreter_->NoteScriptArgumentCopies(count);
        if (!MakeArgumentList(first, count, rest ? nullptr : &function, list)) {
            interpreter_->PopFrame(); // nothing of a failed call stays pushed
            return false;
        }
        interpreter_->GetRegisters()[params + 1] = std::move(list);
    }
    return true;
}

bool VM::MakeArgumentList(const AS3Value* first, size_t count, const AS3Value* callee, AS3Value& out) {
    if (!NativeArgs::MakeArray(*this, first, count, out)) {
        if (!exceptionPending_)
            ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (callee && !callee->IsUndefined() && out.IsObject())
        static_cast<AS3Object*>(out.AsObject())
            ->SetDynamicProperty(strings_->CreateFromCString("callee"), *callee, 0);
    return true;
}

uint32_t VM::ExecuteCode(uint32_t count) {
    if (!interpreter_)
        return count;
    uint32_t owed = interpreter_->ExecuteCode(count);
    TakeInterpreterException();
    return owed;
}

uint32_t VM::GetFrameDepth() const {
    return interpreter_ ? interpreter_->GetFrames().GetCount() : 0;
}

void VM::RunPushedFrames(uint32_t depth) {
    TakeInterpreterException();
    uint32_t now = GetFrameDepth();
    if (now <= depth)
        return;
    if (exceptionPending_) {
        // The call failed after pushing: its frames never run.
        for (; now > depth; --now)
            interpreter_->PopFrame();
        return;
    }
    ExecuteCode(now - depth);
}

bool VM::Construct(const AS3Value& constructor, AS3Value& result, uint32_t argc, AS3Value* argv) {
    if (!constructor.IsObject() || !constructor.AsObject()) {
        ThrowError(ErrorClass::kTypeError, 1007);
        return false;
    }
    if (exceptionPending_)
        return false;
    uint32_t frames = GetFrameDepth();
    GCPtr<> keep(constructor.AsObject());
    if (!static_cast<AS3Object*>(constructor.AsObject())->Construct(result, argc, argv) &&
        !exceptionPending_ && !TakeInterpreterException())
        ThrowError(ErrorClass::kTypeError, 1007);
    RunPushedFrames(frames);
    TakeInterpreterException();
    return !exceptionPending_;
}

bool VM::AddGlobalObject(GCObject* global) {
    BumpScopeVersion();
    if (!ownedGlobals_.PushBack(GCPtr<>(global)))
        return false;
    if (!globals_.PushBack(global)) {
        ownedGlobals_.PopBack();
        return false;
    }
    return true;
}

namespace {

uint32_t ExecScriptCount(AbcFile& abc) {
    if (abc.scriptSectionPosition == kAbcNoPosition)
        return 0;
    AbcCursor c = abc.CursorAt(abc.scriptSectionPosition);
    uint32_t count = c.ReadU30();
    return c.HasFailed() ? 0 : count;
}

void ExecLogRefusal(VM& vm, AbcFile& abc, const char* what) {
    const AS3Value& error = vm.GetPendingException();
    Log::LogError(nullptr, "Script file \"%s\" refused: %s", abc.sourceName.ToCStr(), what);
    if (vm.IsExceptionPending()) {
        vm.LogExceptionWithStackTrace(error);
        vm.ClearException();
    }
}

} // namespace

VMAbcFile* VM::FindAbcFile(const char* name, size_t length, VMAppDomain* domain) const {
    for (VMAbcFile* file : abcFiles_) {
        const String& n = file->GetName();
        if (file->GetAppDomain() == domain && n.GetSize() == length &&
            memcmp(n.ToCStr(), name, length) == 0) {
            file->AddRef();
            return file;
        }
    }
    return nullptr;
}

size_t VM::GetAbcFiles(Array<GCPtr<VMAbcFile>>& out) const {
    size_t count = 0;
    for (VMAbcFile* file : abcFiles_) {
        if (out.PushBack(GCPtr<VMAbcFile>(file)))
            ++count;
    }
    return count;
}

void VM::GetTopFrameFileName(RIr::ASString& name) const {
    if (!interpreter_ || interpreter_->GetFrames().IsEmpty())
        return;
    MethodCodeTable* code = interpreter_->GetFrames().Top().GetFile();
    if (code && code->abcFile) {
        const String& n = code->abcFile->GetName();
        name = strings_->CreateFromChars(n.ToCStr(), n.GetSize());
    }
}

VMAbcFile* VM::LoadAbcFile(AbcFile* abc, VMAppDomain* domain, bool run) {
    if (!abc || !initialized_) {
        Log::LogError(nullptr, "Script file refused: no file or no machine");
        return nullptr;
    }
    // While set, no domain may be removed.
    struct LoadingScope {
        bool& flag;
        bool was;
        explicit LoadingScope(bool& f) : flag(f), was(f) { flag = true; }
        ~LoadingScope() { flag = was; }
    } loading(loadingAbc_);
    GCPtr<VMAbcFile> file;
    file.Adopt(LoadAbcFile(abc, domain));
    if (!file) {
        Log::LogError(nullptr, "Out of memory for script file \"%s\"", abc->sourceName.ToCStr());
        return nullptr;
    }
    if (exceptionPending_) {
        // Nobody handled it; a load starts clean, so nothing of an earlier failure refuses it.
        LogExceptionWithStackTrace(pendingValue_);
        ClearException();
    }
    if (!RegisterScriptClasses(*file))
        return nullptr; // logged and undone there
    // Every global object is made before any script runs, so a refusal leaves none behind.
    uint32_t scripts = ExecScriptCount(*abc);
    Array<AS3Value> made;
    if (!made.Reserve(scripts)) {
        Log::LogError(nullptr, "Out of memory for the scripts of \"%s\"", abc->sourceName.ToCStr());
        return nullptr;
    }
    for (uint32_t i = 0; i < scripts; ++i) {
        AS3Value global;
        if (!ScriptGlobalObject::Make(*this, *file, i, global)) {
            ExecLogRefusal(*this, *abc, "a script's globals cannot be made");
            UnregisterScriptClasses(*file);
            return nullptr;
        }
        made.PushBack(std::move(global));
    }
    for (AS3Value& g : made) {
        if (!AddGlobalObject(g.AsObject())) {
            Log::LogError(nullptr, "Out of memory for the globals of \"%s\"", abc->sourceName.ToCStr());
            return nullptr;
        }
    }
    if (run && !made.IsEmpty()) {
        auto* last = static_cast<ScriptGlobalObject*>(static_cast<AS3Object*>(made.Back().AsObject()));
        last->GetInitialized();
        TakeInterpreterException();
        if (exceptionPending_) {
            // The file stays loaded: its classes and globals are in place and other scripts may
            // use them; the failed initialiser is reported like any uncaught error.
            LogExceptionWithStackTrace(pendingValue_);
            ClearException();
        }
    }
    VMAbcFile* out = file.Get();
    out->AddRef();
    return out;
}

} // namespace AS3
} // namespace Rediduduv
