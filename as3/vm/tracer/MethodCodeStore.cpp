// Body records of a file and the run of the tracer on a body's first call.
#include "as3/vm/tracer/MethodCodeStore.h"

#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcRecords.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/tracer/Tracer.h"
#include "kernel/log/Log.h"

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
    const uint32_t method = file_.GetAbcFile()->GetBodyMethodIndex(bodyIndex);
    tracer.SetThisClassName(GetInstanceOwner(method));
    tracer.SetStaticClassName(GetStaticOwner(method));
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

// One pass over the file's instances: each method named by an instance's constructor or its
// method, getter and setter traits records that instance's name.
void MethodCodeStore::FindInstanceOwners() {
    ownersFound_ = true;
    const AbcFile& abc = *file_.GetAbcFile();
    Array<uint32_t> instanceNames; // per class
    if (!owners_.Resize(abc.GetMethodCount(), 0) || !staticOwners_.Resize(abc.GetMethodCount(), 0) ||
        !instanceNames.Resize(abc.classInfos.GetSize(), 0)) {
        owners_.Clear();
        staticOwners_.Clear();
        return;
    }
    auto mark = [](Array<uint32_t>& owners, uint32_t method, uint32_t name) {
        if (method < owners.GetSize())
            owners[method] = owners[method] == 0 || owners[method] == name ? name : ~0u;
    };
    auto own = [&](uint32_t method, uint32_t name) {
        mark(owners_, method, name);
        mark(staticOwners_, method, ~0u);
    };
    for (uint32_t i = 0; i < abc.instanceInfos.GetSize(); ++i) {
        AbcCursor c = abc.CursorAt(abc.instanceInfos[i]);
        AbcInstanceInfoHeader header;
        if (!DecodeInstanceInfoHeader(c, header) || !SkipU30List(c))
            continue;
        uint32_t init = c.ReadU30();
        uint32_t count = c.ReadU30();
        if (c.HasFailed() || header.nameIndex == 0)
            continue;
        if (i < instanceNames.GetSize())
            instanceNames[i] = header.nameIndex;
        own(init, header.nameIndex);
        for (uint32_t k = 0; k < count; ++k) {
            AbcTraitInfo trait;
            if (!DecodeTrait(c, trait))
                break;
            uint8_t kind = trait.GetKind();
            if (kind == 1 || kind == 2 || kind == 3) // method, getter, setter
                own(trait.index, header.nameIndex);
        }
    }
    // Static methods and script functions have another this: a method used there too is no
    // instance method.
    // Static methods and class initialisers have the class object as this; script functions
    // (and everything of a class without a name) have no known this.
    auto markTraits = [&](AbcCursor& c, uint32_t staticName) {
        uint32_t count = c.ReadU30();
        for (uint32_t k = 0; k < count && !c.HasFailed(); ++k) {
            AbcTraitInfo trait;
            if (!DecodeTrait(c, trait))
                break;
            uint8_t kind = trait.GetKind();
            if (kind == 1 || kind == 2 || kind == 3 || kind == 5) { // and function traits
                mark(owners_, trait.index, ~0u);
                mark(staticOwners_, trait.index, kind == 5 || staticName == 0 ? ~0u : staticName);
            }
        }
    };
    for (uint32_t i = 0; i < abc.classInfos.GetSize(); ++i) {
        AbcCursor c = abc.CursorAt(abc.classInfos[i]);
        const uint32_t name = i < instanceNames.GetSize() ? instanceNames[i] : 0;
        const uint32_t init = c.ReadU30();
        mark(owners_, init, ~0u);
        mark(staticOwners_, init, name == 0 ? ~0u : name);
        markTraits(c, name);
    }
    if (abc.scriptSectionPosition != kAbcNoPosition) {
        AbcCursor c = abc.CursorAt(abc.scriptSectionPosition);
        uint32_t scripts = c.ReadU30();
        for (uint32_t i = 0; i < scripts && !c.HasFailed(); ++i) {
            own(c.ReadU30(), ~0u);
            markTraits(c, 0);
        }
    }
}

uint32_t MethodCodeStore::GetInstanceOwner(uint32_t methodIndex) {
    if (!ownersFound_ && file_.GetAbcFile())
        FindInstanceOwners();
    uint32_t owner = methodIndex < owners_.GetSize() ? owners_[methodIndex] : 0;
    return owner == ~0u ? 0 : owner;
}

uint32_t MethodCodeStore::GetStaticOwner(uint32_t methodIndex) {
    if (!ownersFound_ && file_.GetAbcFile())
        FindInstanceOwners();
    uint32_t owner = methodIndex < staticOwners_.GetSize() ? staticOwners_[methodIndex] : 0;
    return owner == ~0u ? 0 : owner;
}

} // namespace AS3
} // namespace Rediduduv
