// The movie root's variable paths: the resolver (qualified global names, the root prefixes, the
// token walk with container children), variables and their array forms by path, remembered
// variables, and calls by path with host values or a format.
#include <cmath>
#include <cstring>

#include "as3/classes/display/glue/DisplayGlue.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/host/AS3StickyVariable.h"
#include "as3/movieroot/host/AS3ValueObjectInterface.h"
#include "as3/movieroot/host/HostArguments.h"
#include "as3/movieroot/host/MovieExternalInterfaceHost.h"
#include "as3/vm/interp/Interpreter.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/display/InteractiveObject.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/HostWideString.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// A prefix counts when the path ends after it or goes on with ".".
bool HasPathPrefix(const char* path, const char* prefix, size_t length) {
    // The character after the prefix decides: "root.hud" matches "root", but "rooted.x" does not,
    // since path[4] is 'e'. Reading path[length] stays within the string, because strncmp has
    // already matched that many characters.
    return std::strncmp(path, prefix, length) == 0 && (path[length] == 0 || path[length] == '.');
}

// Gives null for anything but an array instance; class objects are sorted out before the cast. The
// pointer is borrowed from value, which must stay alive while the array is used.
ArrayInstance* PathArrayOf(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    return object->IsClassObject() ? nullptr : dynamic_cast<ArrayInstance*>(object);
}

} // namespace

void MovieRoot::FormatPathWarning(const char* token, const char* path) {
    static const uint32_t kType = kLogLoadError;
    Log::LogMessage(
        movie_ ? movie_->GetLog() : nullptr, &kType,
        "Token '%s' in path '%s' was not resolved to a valid Object! This may be caused by a "
        "property that is not of Object type, or by using reserved words/properties for MovieClip "
        "names in the display tree.",
        token, path);
}

// Tries the whole path as a global name, then picks a start object from the prefix, then walks the
// tokens. Success does not mean the value is defined: a last member missing from a plain object
// gives true with undefined. Getters on the way may run script.
bool MovieRoot::ResolvePath(AS3Value& out, const char* path) {
    if (!path || !Init())
        return false;
    out.SetUndefined();
    StringManager& sm = vm_->GetStringManager();
    // The walk starts at the stage's script object. Without one, current is null and the first
    // token fails.
    AS3DisplayObj* stageGlue = stage_ ? stage_->GetGlue() : nullptr;
    AS3Value current;
    if (AS3Object* stageObject = stageGlue ? stageGlue->GetScriptObject() : nullptr)
        current.SetObject(stageObject);
    else
        current.SetNull();

    // The whole path as a qualified global name first.
    RIr::ASString whole = sm.CreateCopyFromCString(path);
    // An empty path has no global name to look up; it goes on to the prefixes, where it selects
    // the root clip.
    if (!whole.IsEmpty()) {
        Multiname global = Multiname::FromQualifiedName(*vm_, whole);
        // The stage's own domain is preferred to the VM's current one, which depends on what is
        // running when the host calls.
        VMAppDomain* domain =
            stageGlue && stageGlue->GetAppDomain() ? stageGlue->GetAppDomain() : vm_->GetCurrentAppDomain();
        ClassTraits* traits = vm_->FindClassTraitsInDomain(global, domain);
        PropRef ref;
        vm_->FindPropertyInGlobals(global, traits, ref);
        if (ref.IsFound()) {
            // A global that is found but fails to read ends the search; the path is not tried
            // again as a display path.
            const bool ok = ref.GetValue(*vm_, out, false);
            if (!ok)
                ReportAndClearException();
            return ok;
        }
        // The failed lookup may have left an exception, which must not be taken for an error of
        // the walk.
        vm_->ClearException();
    }

    // The root prefixes.
    const char* rest = path;
    // "_root.hud.x" leaves "hud.x" to walk from the root clip, and "stage.hud" leaves "hud" to
    // walk from the stage. "hud.x" has no prefix, so it keeps all its tokens and also starts at
    // the stage.
    bool selectRoot = false;
    if (HasPathPrefix(rest, "_root", 5)) {
        rest += 5;
        selectRoot = true;
    } else if (HasPathPrefix(rest, "_level0", 7)) {
        rest += 7;
        selectRoot = true;
    } else if (HasPathPrefix(rest, "root", 4)) {
        rest += 4;
        selectRoot = true;
    } else if (HasPathPrefix(rest, "stage", 5)) {
        rest += 5;
    } else if (*rest == 0 || *rest == '.') {
        // An empty path and one that starts with a dot, such as ".hud", both mean the root clip.
        selectRoot = true;
    }
    if (*rest == '.')
        ++rest;
    if (selectRoot) {
        // The root clip is the stage's child "root1".
        AS3DisplayObj* stageGlueForRoot = stage_ ? stage_->GetGlue() : nullptr;
        AS3Object* rootObject =
            stageGlueForRoot ? AS3ValueObjectInterface::FindChildObject(stageGlueForRoot->GetScriptObject(),
                                                                        sm.CreateFromCString("root1"))
                             : nullptr;
        // A "root1" that is not a container is treated like a missing one, and the path fails with
        // out still undefined.
        if (rootObject && !AS3ValueObjectInterface::IsContainerObject(rootObject))
            rootObject = nullptr;
        if (!rootObject)
            return false;
        current.SetObject(rootObject);
    }

    // The token walk.
    while (*rest) {
        // For "a.b" the first token has length 1, and rest then moves over "a" and the dot to "b".
        // An empty token, as in "a..b", still consumes its dot, so the loop ends for any path.
        const char* dot = std::strchr(rest, '.');
        const size_t length = dot ? size_t(dot - rest) : std::strlen(rest);
        RIr::ASString token = sm.CreateFromChars(rest, length);
        Multiname mn = Multiname::FromValue(vm_->GetPublicNamespace(), AS3Value(token));
        mn.CheckAttributeName();
        // The first token arrives here with null when the stage has no script object. Later tokens
        // have already passed the IsObject test at the end of the loop.
        if (!current.IsObject() || !current.AsObject()) {
            out.SetUndefined();
            ReportAndClearException();
            return false;
        }
        auto* object = static_cast<AS3Object*>(current.AsObject());
        AS3Value next;
        // Properties go before display children, so a property hides a child of the same name.
        if (!object->GetProperty(mn, next)) {
            if (AS3ValueObjectInterface::IsContainerObject(object)) {
                AS3Object* child = AS3ValueObjectInterface::FindChildObject(object, token);
                if (!child) {
                    ReportAndClearException();
                    return false;
                }
                // The child was found only after the property lookup failed. Any exception from
                // that lookup is dropped in both the VM and the interpreter, or a later report
                // would show an error for a path that resolved.
                vm_->ClearException();
                if (GetInterpreter())
                    GetInterpreter()->ClearPendingException();
                next.SetObject(child);
            } else {
                // On an object that is not a container, a missing member becomes undefined instead
                // of a failure. As the last token it resolves; with more tokens after it, the
                // IsObject test below warns and fails.
                vm_->ClearException();
                if (GetInterpreter())
                    GetInterpreter()->ClearPendingException();
                next.SetUndefined();
            }
        }
        current = next;
        rest += length;
        if (*rest == '.') {
            ++rest;
            // Only objects have members: a token of another kind ends the walk unresolved.
            if (!current.IsObject()) {
                FormatPathWarning(token.ToCStr(), path);
                out.SetUndefined();
                return false;
            }
        }
    }
    out = current;
    return true;
}

// Cuts at the last dot: "_root.hud.score" gives "_root.hud" and "score", and ".score" gives an
// empty parent, which ResolvePath takes as the root clip. Without a dot it returns false and
// leaves both outputs alone.
bool MovieRoot::SplitPath(const char* path, RIr::ASString& parentPath, RIr::ASString& memberName) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot || !Init())
        return false;
    StringManager& sm = vm_->GetStringManager();
    parentPath = sm.CreateFromChars(path, size_t(dot - path));
    memberName = sm.CreateCopyFromCString(dot + 1);
    return true;
}

// The pointer is borrowed from the external host, so a caller that runs script should copy the
// value first, as CallByPath does.
const AS3Value* MovieRoot::FindExternalCallback(const char* name) {
    return externalHost_ && name ? externalHost_->FindExternalCallback(name) : nullptr;
}

// Returns whether the property was written during this call. A value that is only remembered for
// later still gives false.
bool MovieRoot::SetVariable(const char* path, const RIr::Value& value, SetVarType mode) {
    if (!path || !Init())
        return false;
    StringManager& sm = vm_->GetStringManager();
    RIr::ASString parentPath = sm.GetEmptyString(), memberName = sm.GetEmptyString();
    if (!SplitPath(path, parentPath, memberName)) {
        // A bare name such as "score" is written on the root clip.
        parentPath = sm.CreateFromCString("root");
        memberName = sm.CreateCopyFromCString(path);
    }
    AS3Value converted;
    ToAS3Value(value, converted);
    const bool remember = mode == kSetVarSticky || mode == kSetVarPermanent;
    AS3Value parent;
    bool written = false;
    if (ResolvePath(parent, parentPath.ToCStr())) {
        // A parent that resolves to something other than an object leaves written false, so the
        // value can still be remembered below.
        if (parent.IsObject() && parent.AsObject()) {
            Multiname mn = Multiname::FromValue(vm_->GetPublicNamespace(), AS3Value(memberName));
            mn.CheckAttributeName();
            written = static_cast<AS3Object*>(parent.AsObject())->SetProperty(mn, converted);
        }
    } else if (!remember) {
        return false;
    }
    // An object that does not exist yet gets the value when it appears.
    if (!memberName.IsEmpty() && ((!written && remember) || mode == kSetVarPermanent)) {
        auto* sticky = new AS3StickyVariable(memberName, mode == kSetVarPermanent, converted);
        if (sticky)
            movie_->AddStickyVariable(parentPath, sticky);
    }
    // Reports what the conversion or a property setter raised, so that no exception stays pending
    // after the host's call.
    ReportAndClearException();
    return written;
}

// Each remembered path is resolved again and its result compared with this object. The spelling of
// the path therefore does not matter, and paths whose objects do not exist yet are passed over and
// stay remembered.
void MovieRoot::ApplyPendingVariables(RIr::DisplayObjectBase* object) {
    // Most movies never remember a variable: nothing to look up then.
    if (!movie_ || !vm_ || !object || movie_->GetStickyPathCount() == 0)
        return;
    AS3DisplayObj* glue = AS3DisplayObj::FromDisplayObject(object);
    AS3Object* script = glue ? glue->GetScriptObject() : nullptr;
    if (!script)
        return;
    // Setters run script that may drop the last other reference to the object, so one is held here
    // until all writes are done.
    GCPtr<AS3Object> hold(script);
    // The paths are copied: a property write may run script that remembers more variables.
    Array<RIr::ASString> paths;
    for (size_t i = 0; i < movie_->GetStickyPathCount(); ++i)
        if (!paths.PushBack(movie_->GetStickyPath(i)))
            return;
    for (const RIr::ASString& path : paths) {
        AS3Value target;
        if (!ResolvePath(target, path.ToCStr()) || !target.IsObject() || target.AsObject() != script)
            continue;
        for (RIr::StickyVariable* v = movie_->GetStickyVariables(path); v; v = v->next) {
            auto* sticky = dynamic_cast<AS3StickyVariable*>(v);
            if (!sticky)
                continue;
            Multiname mn = Multiname::FromValue(vm_->GetPublicNamespace(), AS3Value(v->name));
            mn.CheckAttributeName();
            script->SetProperty(mn, sticky->value);
            // Reported after each write, so that one failing setter does not keep the remaining
            // variables from being applied.
            ReportAndClearException();
        }
        // Removal waits until the loop is over, because v walks this same list.
        movie_->RemoveStickyVariables(path, true);
    }
}

void MovieRoot::OnNamedInteractiveChildAdded(RIr::InteractiveObject* child) {
    ApplyPendingVariables(child);
}

// Out is set to undefined before the path is resolved, so a failed read does not leave an old
// value in it.
bool MovieRoot::GetVariable(RIr::Value* out, const char* path) {
    if (!out)
        return false;
    out->SetUndefined();
    AS3Value value;
    if (!ResolvePath(value, path))
        return false;
    ToRIrValue(value, *out);
    return true;
}

// This is a full resolve with the value thrown away: getters run, and a missing last member of a
// plain object counts as available.
bool MovieRoot::IsAvailable(const char* path) {
    AS3Value value;
    return ResolvePath(value, path);
}

// Out is written only on success, unlike in GetVariable, which clears it first.
bool MovieRoot::FindDisplayObjectByPath(RIr::Value* out, const char* path) {
    AS3Value value;
    if (!out || !ResolvePath(value, path) || !value.IsObject() || !value.AsObject())
        return false;
    if (HostValueConverter::ClassifyObject(value.AsObject()) != RIr::Value::kDisplayObject)
        return false;
    // The object's address serves as the handle; going through uintptr_t widens it to 64 bits on
    // any platform.
    out->SetManagedObject(GetValueInterface(), uint64_t(uintptr_t(value.AsObject())));
    return true;
}

// Array variables ---------------------------------------------------------------------------------

bool MovieRoot::SetVariableArraySize(const char* path, uint32_t size, SetVarType mode) {
    AS3Value value;
    // An existing array is resized in place, so script that already holds it sees the change; mode
    // plays no part then.
    if (ResolvePath(value, path)) {
        if (ArrayInstance* array = PathArrayOf(value)) {
            if (array->GetStore().GetLength() != size)
                array->GetStore().SetLength(size);
            return true;
        }
    }
    if (!Init())
        return false;
    // With no array at the path, a new one is made and stored through SetVariable. There mode
    // decides whether it is remembered when its parent does not exist yet.
    AS3Value made;
    InstanceTraits* traits = vm_->GetBuiltinInstanceTraits(VM::kClassArray);
    if (!traits || !traits->MakeInstance(made) || !PathArrayOf(made))
        return false;
    PathArrayOf(made)->GetStore().SetLength(size);
    RIr::Value host;
    ToRIrValue(made, host);
    return SetVariable(path, host, mode);
}

uint32_t MovieRoot::GetVariableArraySize(const char* path) {
    AS3Value value;
    if (!ResolvePath(value, path))
        return 0;
    ArrayInstance* array = PathArrayOf(value);
    return array ? uint32_t(array->GetStore().GetLength()) : 0;
}

// Writes into the array at path, or makes one when the path is unresolved or holds something else.
// Elements is read as a C array of the type that kind names, so the two must agree.
bool MovieRoot::SetVariableArray(ArrayElementKind kind, const char* path, uint32_t first,
                                 const void* elements, uint32_t count, SetVarType mode) {
    if (!path || (!elements && count) || !Init())
        return false;
    AS3Value value;
    ArrayInstance* array = ResolvePath(value, path) ? PathArrayOf(value) : nullptr;
    const bool made = array == nullptr;
    // MakeInstance puts the new array into value, which keeps it alive until it is stored at the
    // end.
    if (made) {
        InstanceTraits* traits = vm_->GetBuiltinInstanceTraits(VM::kClassArray);
        if (!traits || !traits->MakeInstance(value) || !(array = PathArrayOf(value)))
            return false;
    }
    ArrayElementStore& store = array->GetStore();
    // The sum is taken in 64 bits: first 4294967295 with count 2 gives 4294967297 instead of
    // wrapping to 1. The array only grows here: three elements at index 2 turn length 4 into 5 but
    // leave length 10 as it is.
    if (uint64_t(first) + count > store.GetLength() && !store.SetLength(uint64_t(first) + count))
        return false;
    StringManager& sm = vm_->GetStringManager();
    for (uint32_t i = 0; i < count; ++i) {
        AS3Value element;
        switch (kind) {
        case kArrayInt:
            element.SetInt(static_cast<const int32_t*>(elements)[i]);
            break;
        case kArrayDouble:
            element.SetNumber(static_cast<const double*>(elements)[i]);
            break;
        case kArrayFloat:
            element.SetNumber(double(static_cast<const float*>(elements)[i]));
            break;
        case kArrayString: {
            const char* text = static_cast<const char* const*>(elements)[i];
            element.SetString(sm.CreateCopyFromCString(text ? text : ""));
            break;
        }
        case kArrayStringW: {
            const char16_t* text = static_cast<const char16_t* const*>(elements)[i];
            size_t n = 0;
            while (text && text[n])
                ++n;
            element.SetString(text ? sm.CreateFromWideChars(text, n) : sm.GetEmptyString());
            break;
        }
        case kArrayValue:
            ToAS3Value(static_cast<const RIr::Value*>(elements)[i], element);
            break;
        default:
            continue;
        }
        store.Set(uint64_t(first) + i, element);
    }
    // An existing array is already reachable by its path. A new one still has to be stored there,
    // and the result is then that of SetVariable.
    if (!made)
        return true;
    RIr::Value host;
    ToRIrValue(value, host);
    return SetVariable(path, host, mode);
}

// Fills at most count elements and leaves those past the array's end unwritten. String pointers
// given to the host point into variableStrings_ or variableWideText_, which later calls reuse, so
// the host must copy texts it wants to keep.
bool MovieRoot::GetVariableArray(ArrayElementKind kind, const char* path, uint32_t first, void* elements,
                                 uint32_t count) {
    AS3Value value;
    if (!elements && count)
        return false;
    if (!ResolvePath(value, path))
        return false;
    ArrayInstance* array = PathArrayOf(value);
    if (!array)
        return false;
    GCPtr<> keep(array); // element conversions may run script
    // This runs for every kind, so even a read of numbers drops the strings that an earlier call
    // handed out.
    variableStrings_.Clear();
    const uint64_t length = array->GetStore().GetLength();
    // With length 10, first 8 and count 5, n is 2. A first at or past the end gives 0 before the
    // subtraction, which would otherwise wrap to a huge number.
    const uint32_t n = first >= length ? 0 : uint32_t(std::min<uint64_t>(count, length - first));
    StringManager& sm = vm_->GetStringManager();
    // Each element is converted to the kind asked for; a conversion that raises gives the
    // kind's empty value and is reported.
    auto elementAt = [&](uint32_t i) { return AS3Value(array->GetStore().At(uint64_t(first) + i)); };
    switch (kind) {
    case kArrayInt:
    case kArrayDouble:
    case kArrayFloat:
        for (uint32_t i = 0; i < n; ++i) {
            AS3Value e = elementAt(i);
            double number = 0;
            int32_t integer = 0;
            bool ok = true;
            // Undefined is not converted and stays 0; as a number it would become NaN.
            if (!e.IsUndefined())
                ok = kind == kArrayInt ? e.ToInt32(integer) : e.ToNumber(number);
            if (!ok) {
                ReportAndClearException();
                integer = 0;
                number = 0;
            }
            if (kind == kArrayInt)
                static_cast<int32_t*>(elements)[i] = integer;
            else if (kind == kArrayDouble)
                static_cast<double*>(elements)[i] = number;
            else
                static_cast<float*>(elements)[i] = float(number);
        }
        return true;
    case kArrayString:
    case kArrayStringW: {
        // All slots are made before any pointer is handed out, so the loop only assigns to them
        // and the list does not move.
        if (!RIr::ResizeFilled(variableStrings_, n, sm.GetEmptyString()))
            return false;
        size_t units = 0;
        for (uint32_t i = 0; i < n; ++i) {
            AS3Value e = elementAt(i);
            RIr::ASString text = sm.GetEmptyString();
            if (!e.IsUndefined() && !e.ToString(text)) {
                ReportAndClearException();
                text = sm.GetEmptyString();
            }
            // The stored string keeps its characters alive after text goes out of scope; the
            // pointer given to the host below depends on it.
            variableStrings_[i] = text;
            // The narrow form tells undefined from an empty string by a null pointer. The wide
            // form gives an empty string for both.
            if (kind == kArrayString)
                static_cast<const char**>(elements)[i] = e.IsUndefined() ? nullptr : text.ToCStr();
            else
                units += RIr::Utf8ToUtf16Length(text.ToCStr(), text.GetSize()) + 1;
        }
        if (kind == kArrayString || n == 0)
            return true;
        // One block holds all the texts, with a terminator each: "ab" and "" need 3 + 1 = 4 units,
        // or 8 bytes. It is reserved in full first, since growing it later could move texts
        // already handed out.
        auto* cursor = static_cast<char16_t*>(variableWideText_.Reserve(units * sizeof(char16_t)));
        if (!cursor)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            const RIr::ASString& text = variableStrings_[i];
            static_cast<const char16_t**>(elements)[i] = cursor;
            RIr::Utf8ToUtf16(text.ToCStr(), text.GetSize(), cursor);
            // The step has to equal the length counted in the first pass, or the texts would
            // overrun the block.
            cursor += RIr::Utf8ToUtf16Length(text.ToCStr(), text.GetSize());
            *cursor++ = 0;
        }
        return true;
    }
    case kArrayValue:
        for (uint32_t i = 0; i < n; ++i) {
            RIr::Value& out = static_cast<RIr::Value*>(elements)[i];
            // Set first, so that an undefined element replaces whatever the host's slot held
            // before.
            out.SetUndefined();
            AS3Value e = elementAt(i);
            if (!e.IsUndefined())
                ToRIrValue(e, out);
        }
        return true;
    default:
        return false;
    }
}

// Calls -------------------------------------------------------------------------------------------

namespace {

// The shared end of Invoke and InvokeArgs: the function (a registered callback first, else the
// path's value) called with undefined as this.
bool CallByPath(MovieRoot& root, const char* path, RIr::Value* result, uint32_t argc, AS3Value* argv) {
    VM* vm = root.GetVM();
    AS3Value function;
    // The whole path is looked up as a callback name, so a callback hides a variable of the same
    // path. The value is copied, as the call may run script that changes the registered callbacks.
    if (const AS3Value* callback = root.FindExternalCallback(path))
        function = *callback;
    else if (!root.ResolvePath(function, path))
        return false;
    AS3Value answer;
    const bool called = vm->CallFunction(function, AS3Value::GetUndefined(), answer, argc, argv);
    // The report comes first in the condition, so it also runs when the call itself failed and no
    // exception is left behind. On failure result is not written.
    if (root.ReportAndClearException() || !called)
        return false;
    if (result)
        root.ToRIrValue(answer, *result);
    return true;
}

} // namespace

bool MovieRoot::Invoke(const char* path, RIr::Value* result, const RIr::Value* args, uint32_t argCount) {
    if (!path || !Init())
        return false;
    // The converted arguments live in argv, which must last until the call has returned.
    HostArguments argv;
    if (!argv.Convert(HostValueConverter(*vm_, GetValueInterface(), nullptr, this), args,
                      args ? argCount : 0))
        return false;
    return CallByPath(*this, path, result, argv.GetCount(), argv.GetData());
}

bool MovieRoot::InvokeArgs(const char* path, RIr::Value* result, const char* format, va_list args) {
    if (!path || !Init())
        return false;
    Array<AS3Value> argv;
    va_list copy;
    // ParseArguments consumes the list it is given; working on a copy leaves the caller's args
    // where they were.
    va_copy(copy, args);
    ParseArguments(argv, path, format, copy);
    va_end(copy);
    // With no arguments a null pointer is passed instead of the empty array's data.
    return CallByPath(*this, path, result, uint32_t(argv.GetSize()),
                      argv.GetSize() ? argv.GetData() : nullptr);
}

} // namespace AS3
} // namespace Rediduduv
