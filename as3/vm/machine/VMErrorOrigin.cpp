// The detail the uncaught-error log line adds: the name and receiver of the instruction that
// raised the error, and the method and source line where it first met a script frame.
#include <cstdio>

#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/tracer/MethodCodeStore.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The text of a name: its value as a diagnostic text, with a single non-public namespace's URI
// and "::" before it.
String NameText(StringManager& strings, const Multiname& name) {
    String text;
    if (name.GetForm() == Multiname::kFormSingle) {
        const Namespace* ns = name.GetNamespace();
        if (ns && ns->GetKind() != kNamespacePublic && !ns->GetUri().IsEmpty()) {
            text.AppendBuffer(ns->GetUri().ToCStr(), ptrdiff_t(ns->GetUri().GetSize()));
            text += "::";
        }
    }
    const RIr::ASString local = name.GetName().Describe(strings);
    text.AppendBuffer(local.ToCStr(), ptrdiff_t(local.GetSize()));
    return text;
}

void AppendPart(String& out, bool& first, const String& part) {
    out += first ? " (" : ", ";
    out += part;
    first = false;
}

} // namespace

bool VM::DescribeErrorOrigin(const AS3Value& value, String& out) {
    const Interpreter::ErrorOrigin* origin = interpreter_ ? interpreter_->GetErrorOrigin(value) : nullptr;
    if (!origin)
        return false;
    // The frame's code must belong to a file still loaded before anything of it is read.
    VMAbcFile* file = nullptr;
    for (VMAbcFile* f : abcFiles_) {
        if (f && f->GetCodeTable() == origin->file) {
            file = f;
            break;
        }
    }
    MethodCodeStore* store = file ? file->GetCodeStore() : nullptr;
    if (store && store->GetTable() != origin->file)
        store = nullptr;

    String name;
    bool named = origin->named;
    if (named) {
        name = NameText(*strings_, origin->name);
    } else if (store) {
        // A property bound at translation time kept its name in the body's notes.
        const uint32_t index = store->GetBoundNameAt(origin->bodyIndex, origin->position);
        if (const VMAbcFile::OperandName* operand = index ? file->GetOperandName(index) : nullptr) {
            name = NameText(*strings_, operand->name);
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
    if (first)
        return false;
    detail += ")";
    out += detail;
    return true;
}

} // namespace AS3
} // namespace Rediduduv
