// The detail the uncaught-error log line adds: the name and receiver of the instruction that
// raised the error, the method and source line where it first met a script frame, and a line for
// each script call that led there.
#include <cstdio>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/tracer/MethodCodeStore.h"

namespace Rediduduv {
namespace AS3 {

namespace {

void AppendPart(String& out, bool& first, const String& part) {
    out += first ? " (" : ", ";
    out += part;
    first = false;
}

} // namespace

String VM::ErrorNameText(const Multiname& name) {
    return name.ErrorText(*strings_);
}

String VM::ErrorTypeText(const Traits* traits) {
    if (!traits)
        return String("*");
    const RIr::ASString name = traits->GetQualifiedName(true);
    String text(name.ToCStr(), name.GetSize());
    // The "$" tells a class object from an instance of the same class.
    if (traits->IsClassTraits())
        text += "$";
    return text;
}

String VM::ErrorHolderText(const AS3Value& holder) {
    return ErrorTypeText(GetValueInstanceTraits(holder));
}

// Strings are quoted, so the text "null" stays distinct from the value null. Objects are written
// as their class name and address, and other kinds as they describe themselves.
String VM::ErrorValueText(const AS3Value& value) {
    if (value.IsNullOrUndefined())
        return String(value.IsUndefined() ? "undefined" : "null");
    switch (value.GetKind()) {
    case AS3Value::kString: {
        RIr::ASString text = strings_->GetEmptyString();
        value.AsString(text);
        String quoted("\"");
        quoted.AppendBuffer(text.ToCStr(), ptrdiff_t(text.GetSize()));
        quoted += "\"";
        return quoted;
    }
    case AS3Value::kObject: {
        const Traits* traits = GetValueInstanceTraits(value);
        const RIr::ASString name = traits ? traits->GetQualifiedName(false) : strings_->GetEmptyString();
        char address[32];
        // The cast makes the argument match %llx whatever the size of a pointer; an object at
        // 0x1a2b is written "@1a2b".
        snprintf(address, sizeof address, "@%llx", (unsigned long long)(uintptr_t)value.AsObject());
        String text(name.ToCStr(), name.GetSize());
        text += address;
        return text;
    }
    default: {
        const RIr::ASString text = value.Describe(*strings_);
        return String(text.ToCStr(), text.GetSize());
    }
    }
}

// With an owner named Foo, a getter x reads "Foo/get x()" and a method bar called on the class
// object "Foo$/bar()". Without a receiver the owner and slash are left out.
String VM::ErrorNativeMethodText(const NativeMethodDesc& method, const AS3Value& self) {
    String text;
    if (!self.IsNullOrUndefined()) {
        if (const Traits* traits = GetValueInstanceTraits(self)) {
            const RIr::ASString owner = traits->GetQualifiedName(false);
            text.AppendBuffer(owner.ToCStr(), ptrdiff_t(owner.GetSize()));
            if (traits->IsClassTraits())
                text += "$";
            text += "/";
        }
    }
    if (method.GetMethodKind() == NativeMethodDesc::kGetter)
        text += "get ";
    else if (method.GetMethodKind() == NativeMethodDesc::kSetter)
        text += "set ";
    text += method.name ? method.name : "";
    text += "()";
    return text;
}

VMAbcFile* VM::FindLoadedCodeFile(const MethodCodeTable* table) const {
    // A frame's code must belong to a file still loaded before anything of it is read.
    for (VMAbcFile* f : abcFiles_) {
        // The table is only compared by address here, never read, because its file may have been
        // unloaded since the error was recorded. A match must also be the table of the file's own
        // store, so a non-null result guarantees a store that callers may use untested.
        if (f && f->GetCodeTable() == table) {
            MethodCodeStore* store = f->GetCodeStore();
            return store && store->GetTable() == table ? f : nullptr;
        }
    }
    return nullptr;
}

// Appends to out only when there is something to say; on false, out is unchanged. The parts that
// need the file's notes are left out when the file is no longer loaded, while a recorded name or
// string receiver can still be shown.
bool VM::DescribeErrorOrigin(const AS3Value& value, String& out) {
    const Interpreter::ErrorOrigin* origin = interpreter_ ? interpreter_->GetErrorOrigin(value) : nullptr;
    if (!origin)
        return false;
    VMAbcFile* file = FindLoadedCodeFile(origin->file);
    MethodCodeStore* store = file ? file->GetCodeStore() : nullptr;

    String name;
    bool named = origin->named;
    if (named) {
        name = origin->name.ErrorText(*strings_);
    } else if (store) {
        // A property bound at translation time kept its name in the body's notes.
        const uint32_t index = store->GetBoundNameAt(origin->bodyIndex, origin->position);
        // Index 0 means that the notes hold no name for this place. The operand can be null too,
        // and the name part is then left out.
        if (const VMAbcFile::OperandName* operand = index ? file->GetOperandName(index) : nullptr) {
            name = operand->name.ErrorText(*strings_);
            named = true;
        }
    }
    String detail;
    bool first = true;
    if (named) {
        String part("name \"");
        part += name;
        part += "\"";
        AppendPart(detail, first, part);
    }
    if (origin->receiver.IsString()) {
        RIr::ASString receiver = strings_->GetEmptyString();
        origin->receiver.AsString(receiver);
        String part("receiver ");
        part.AppendBuffer(receiver.ToCStr(), ptrdiff_t(receiver.GetSize()));
        AppendPart(detail, first, part);
    }
    if (store) {
        const String method = store->DescribeMethodOfBody(origin->bodyIndex);
        if (!method.IsEmpty())
            AppendPart(detail, first, String("method ") += method);
        if (const uint32_t line = store->GetLineAt(origin->bodyIndex, origin->position)) {
            char text[32];
            snprintf(text, sizeof text, "line %u", line);
            AppendPart(detail, first, String(text));
        }
    }
    // Callers are listed only below a detail of the error's own place; without one the whole
    // description is dropped.
    if (first)
        return false;
    detail += ")";
    // The script calls that led there, one line each, the nearest first.
    for (uint32_t i = 0; i < origin->callerCount; ++i) {
        const Interpreter::CodePlace& caller = origin->callers[i];
        VMAbcFile* callerFile = FindLoadedCodeFile(caller.file);
        // A caller whose file is gone, or whose method has no description, is skipped, so the list
        // can have gaps without a mark.
        if (!callerFile)
            continue;
        const String method = callerFile->GetCodeStore()->DescribeMethodOfBody(caller.bodyIndex);
        if (method.IsEmpty())
            continue;
        detail += "\n    at ";
        detail += method;
        if (const uint32_t line = callerFile->GetCodeStore()->GetLineAt(caller.bodyIndex, caller.position)) {
            char text[32];
            snprintf(text, sizeof text, " (line %u)", line);
            detail += text;
        }
    }
    // Marks that the recorded list of callers was cut short.
    if (origin->moreCallers)
        detail += "\n    at ...";
    out += detail;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
