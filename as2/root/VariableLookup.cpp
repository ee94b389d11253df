// Variable lookup and target-path walks of script-2 movies.
#include "as2/root/VariableLookup.h"

#include "as2/call/Environment.h"
#include "as2/call/LocalFrame.h"
#include "as2/call/PathTokenizer.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/DisplayGlue.h"
#include "as2/object/FunctionObject.h"
#include "as2/object/Object.h"
#include "as2/object/SuperObject.h"
#include "as2/root/AS2MovieRoot.h"
#include "as2/root/AvmCharacter.h"
#include "as2/table/NameTables.h"
#include "as2/value/BuiltinNames.h"
#include "as2/value/Value.h"
#include "rir/display/DisplayObjContainer.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/display/Sprite.h"
#include "rir/string/ASStringEntry.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Resolves script names and target paths to values and, on request, to the object or clip that
// holds them. GetVariable sorts names: one free of ':', '/' and '.' goes to GetVariableRaw, any
// other to ResolvePath, and the verdict is kept in the string entry's flags. GetVariableRaw
// searches from the inside out: with objects, locals and names made on demand, the target's
// members, underscore names, then the global object. ResolvePath walks component by component,
// giving an ordinary first one to GetVariableRaw and reading later ones from the value reached so
// far.
constexpr char kSlashDelimiters[] = ":/";
// Only this set splits at a dot. Under the slash set a dot stays part of the component, which
// keeps ".." whole.
constexpr char kDotDelimiters[] = ":./";
// "callee" and "caller" of an arguments array: not enumerated, not deletable, read-only.
constexpr uint8_t kArgumentsMemberFlags = Value::kDontEnum | Value::kDontDelete | Value::kReadOnly;

RIr::ASStringEntry* BuiltinOf(Environment* env, size_t index) {
    return env->GetGlobalContext()->GetBuiltinName(index);
}

bool NameIs(Environment* env, const RIr::ASString& name, size_t builtin) {
    return IsSameName(BuiltinOf(env, builtin), name.GetEntry(), env->GetStringContext().IsCaseSensitive());
}

// GetMember, with a missing name answered by the nearest "__resolve" handler called with the
// name. out changes only when something answered.
bool ReadMember(Environment* env, ObjectInterface* iface, const RIr::ASString& name, Value* out) {
    Value member;
    if (iface->GetMember(env, name, &member)) {
        *out = member;
        return true;
    }
    // A failed GetMember can still leave a handler in member, which is how "__resolve" comes back.
    // Without one the name is missing and the caller may go on to the next scope.
    if (member.GetKind() != Value::kResolveHandler)
        return false;
    const FunctionRef handler = member.GetFunction();
    Value argument = Value::String(name.GetEntry());
    Value result;
    // The handler runs with iface as its this, and its return value stands in for the member. A
    // failed call counts as a missing name.
    if (!CallFunction(env, handler, iface, &argument, 1, &result))
        return false;
    *out = result;
    return true;
}

bool HoldsNoPathDelimiter(const RIr::ASStringEntry* entry) {
    for (uint32_t i = 0; i < entry->size; ++i) {
        const char c = entry->chars[i];
        if (c == ':' || c == '/' || c == '.')
            return false;
    }
    return true;
}

// "arguments": an Array of the top frame's arguments with its callee and caller.
bool MakeArguments(Environment* env, LocalFrame* frame, Value* out) {
    GlobalContext* global = env->GetGlobalContext();
    auto* array = new (global->GetHeap()) ArrayObject(env);
    if (!array)
        return false;
    Value holder;
    holder.SetObject(array);
    ReleaseObject(array); // the value holds it now
    for (int32_t i = 0; i < frame->GetArgCount(); ++i) {
        // Arguments lie at descending stack indices: with the first at 9 and three arguments,
        // slots 9, 8 and 7 are read, which gives the array script order. An absent slot still adds
        // an element, so later indices do not shift.
        const Value* argument = env->GetStack().At(frame->GetFirstArgIndex() - uint32_t(i));
        if (!array->PushBack(argument ? *argument : Value()))
            return false;
    }
    const StringContext& st = env->GetStringContext();
    array->SetMemberRaw(st, RIr::ASString(BuiltinOf(env, BuiltinNames::kCallee)), frame->GetCallee(),
                        kArgumentsMemberFlags);
    array->SetMemberRaw(st, RIr::ASString(BuiltinOf(env, BuiltinNames::kCaller)), frame->GetCaller(),
                        kArgumentsMemberFlags);
    // Stored as a local so that the next "arguments" in this call is answered by FindLocal with
    // the same array, keeping any changes script made to it.
    env->SetLocal(RIr::ASString(BuiltinOf(env, BuiltinNames::kArguments)), holder);
    *out = holder;
    return true;
}

// "super": an object standing for the super source's prototype, with the running this.
bool MakeSuper(Environment* env, Object* source, Value* out) {
    GlobalContext* global = env->GetGlobalContext();
    Value thisValue;
    GetVarRequest thisRequest{RIr::ASString(BuiltinOf(env, BuiltinNames::kThis))};
    thisRequest.value = &thisValue;
    // The running this goes through the ordinary lookup, so a local "this" wins and the target
    // clip is the fallback.
    GetVariable(env, thisRequest);
    FunctionRef ctor = source->GetConstructor(env->GetStringContext());
    auto* super = new (global->GetHeap())
        SuperObject(global->GetCollector(), source->GetPrototype(), thisValue.ToObject(env), ctor);
    if (!super)
        return false;
    Value holder;
    holder.SetObject(super);
    // Drops the creation reference once holder has its own; without this the object would never be
    // freed.
    ReleaseObject(super);
    // As with "arguments", the local makes later lookups in the call return this same object.
    env->SetLocal(RIr::ASString(BuiltinOf(env, BuiltinNames::kSuper)), holder);
    *out = holder;
    return true;
}

// The kinds ResolvePath may report as an owner. Numbers, strings and booleans are read through a
// temporary wrapper, so there is no lasting object to name.
bool IsOwnerKind(const Value& value) {
    switch (value.GetKind()) {
    case Value::kObject:
    case Value::kDisplayObject:
    case Value::kFunction:
    case Value::kUnresolvedClass:
        return true;
    default:
        return false;
    }
}

} // namespace

bool IsSameName(RIr::ASStringEntry* builtinName, RIr::ASStringEntry* name, bool caseSensitive) {
    return NamesMatch(name, builtinName, caseSensitive);
}

ObjectInterface* WithEntry::GetObjectInterface() const {
    // The sign of tag selects the field in use: negative for a script object, zero or more for a
    // display object. Null comes back when that object, or a clip's glue, is absent.
    if (tag < 0)
        return object ? object->GetInterface() : nullptr;
    DisplayGlue* glue = DisplayGlue::FromDisplayObject(displayObject);
    return glue ? glue->GetObjectInterface() : nullptr;
}

bool GetVariable(Environment* env, const GetVarRequest& request) {
    RIr::ASStringEntry* entry = request.name.GetEntry();
    // Two flags cache the scan. Both set means a plain name; the scanned flag alone means a path.
    // The characters are therefore examined on the first lookup only.
    if (!(entry->hashFlags & RIr::ASStringEntry::kFlagPlainName)) {
        if (!(entry->hashFlags & RIr::ASStringEntry::kFlagPathScanned)) {
            if (HoldsNoPathDelimiter(entry)) {
                entry->hashFlags |= RIr::ASStringEntry::kFlagPlainName | RIr::ASStringEntry::kFlagPathScanned;
                return GetVariableRaw(env, request);
            }
            entry->hashFlags |= RIr::ASStringEntry::kFlagPathScanned;
        }
        Value owner;
        GetVarRequest walk = request;
        walk.ownerValue = &owner;
        const bool found = ResolvePath(env, walk);
        // An owner tells how far the walk got. With "a.b" and only b missing, a is still reported
        // and the result is a quiet false; with a missing there is no owner and the failure is
        // logged.
        if (!owner.IsUndefined() && owner.GetKind() != Value::kUnset) {
            if (request.ownerValue)
                *request.ownerValue = owner;
            return found;
        }
        if (!(request.flags & GetVarRequest::kNoFailureLog))
            env->LogScriptError(" GetVariable failed: can't resolve the path \"%s\"", entry->chars);
        return false;
    }
    return GetVariableRaw(env, request);
}

bool ResolvePath(Environment* env, const GetVarRequest& request) {
    const RIr::ASStringEntry* entry = request.name.GetEntry();
    // An empty path names the current target itself.
    if (entry->size == 0) {
        if (request.value)
            request.value->SetCharacter(env->GetTarget());
        return true;
    }
    Value current;
    bool found = false;
    if (request.ownerValue)
        request.ownerValue->SetUndefined();
    if (request.ownerDisplayObject)
        *request.ownerDisplayObject = nullptr;

    const char* text = entry->chars;
    const char* end = text + entry->size;
    const char* delimiters;
    if (*text == '/') {
        RIr::DisplayObjectBase* target = env->GetTarget();
        // A leading '/' starts at the target's root movie. Setting found makes the first component
        // a member of that root instead of a scoped variable.
        current.SetCharacter(target ? target->GetRootMovieSprite() : nullptr);
        found = true;
        ++text;
        delimiters = kSlashDelimiters;
        if (request.ownerValue)
            *request.ownerValue = current;
    } else {
        // A leading dot selects the slash set so that "../clip" yields ".." and "clip"; the dot
        // set would cut ".." apart.
        delimiters = *text == '.' ? kSlashDelimiters : kDotDelimiters;
    }

    PathTokenizer tokens(env->GetGlobalContext()->GetStringPool(), text, end, delimiters);
    bool first = true;
    char delimiter = 0;
    while (tokens.Next(&delimiter)) {
        const RIr::ASString& component = tokens.GetElement();
        // Empty components are skipped, so a doubled delimiter changes nothing: "a//b" walks like
        // "a/b".
        if (!component.IsEmpty()) {
            const bool more = tokens.HasMore();
            const bool parentName = component.GetEntry() == BuiltinOf(env, BuiltinNames::kDotDot) ||
                                    NameIs(env, component, BuiltinNames::kParent);
            Value result;
            bool got = false;
            // The object the component is read from: the getter of a property runs on it.
            ObjectInterface* readFrom = nullptr;
            Value wrapper;
            // True only for an ordinary first component, which sees with objects, locals and
            // globals just as a plain name does.
            if (current.GetKind() != Value::kDisplayObject && !found && !parentName) {
                GetVarRequest plain(component);
                plain.value = &result;
                plain.withStack = request.withStack;
                plain.flags = request.flags;
                got = GetVariableRaw(env, plain);
            } else {
                if (current.GetKind() != Value::kDisplayObject && !found) {
                    // ".." or "_parent" first: from the innermost display-object with entry, else
                    // from the target.
                    RIr::DisplayObjectBase* base = env->GetTarget();
                    const WithStack* with = request.withStack;
                    if (with && with->count > 0 && with->entries[with->count - 1].tag >= 0)
                        base = with->entries[with->count - 1].displayObject;
                    current.SetCharacter(base);
                    found = true;
                }
                if (current.GetKind() == Value::kDisplayObject) {
                    DisplayGlue* glue = DisplayGlue::FromDisplayObject(current.ToDisplayObject(env));
                    if (glue && glue->IsScriptCharacter()) {
                        // Relative targets are tried before members, so a clip found by that name
                        // hides a member of the same name.
                        if (RIr::DisplayObjectBase* target = glue->GetRelativeTarget(env, component, first)) {
                            result.SetCharacter(target);
                            got = true;
                        }
                    }
                }
                if (!got) {
                    switch (current.GetKind()) {
                    case Value::kBoolean:
                    case Value::kNumber:
                    case Value::kInteger:
                    case Value::kString:
                        // wrapper is declared outside the switch because readFrom points into the
                        // object it holds and is used again for the getter call below.
                        env->PrimitiveValueToObject(&wrapper, current);
                        readFrom = wrapper.ToObjectInterface(env);
                        break;
                    case Value::kObject:
                    case Value::kFunction:
                    case Value::kUnresolvedClass:
                    case Value::kDisplayObject:
                        readFrom = current.ToObjectInterface(env);
                        break;
                    default:
                        break;
                    }
                    got = readFrom && ReadMember(env, readFrom, component, &result);
                }
            }
            if (request.ownerValue)
                *request.ownerValue = current;
            // A miss on the last component keeps the owner, so the caller learns where the name
            // was looked for. A miss with more to come clears both owners, since nothing was
            // reached that could hold the final name.
            if (!got) {
                current.SetUndefined();
                if (more) {
                    if (request.ownerValue)
                        request.ownerValue->SetUndefined();
                    if (request.ownerDisplayObject)
                        *request.ownerDisplayObject = nullptr;
                }
                found = false;
                break;
            }
            if (result.GetKind() == Value::kProperty) {
                // The walk needs the property's value, not the property itself, so the getter runs
                // before the next component is read.
                const FunctionRef getter = result.GetProperty()->getter;
                if (!getter.IsEmpty()) {
                    Value got2;
                    CallFunction(env, getter, readFrom, nullptr, 0, &got2);
                    current = got2;
                } else {
                    env->LogScriptError("Getter method is null.");
                }
            } else {
                current = result;
            }
            found = true;
            first = false;
        }
        // The delimiter met decides the set for the rest.
        const bool slashSet = delimiters == kSlashDelimiters;
        // For "../clip:x.y" the walk starts with the slash set, takes ".." and "clip", meets ':'
        // and changes to the dot set, which then separates x from y. In the other direction, a '/'
        // met under the dot set changes back.
        if (slashSet && delimiter == ':')
            delimiters = kDotDelimiters;
        else if (!slashSet && delimiter == '/')
            delimiters = kSlashDelimiters;
        tokens.SetDelimiters(delimiters);
        // Tested against the set in use before the switch. These delimiters lead from a clip to a
        // variable, so the clip is recorded now, before current moves on to the variable's value.
        if (((slashSet && delimiter == ':') || (!slashSet && delimiter == '.')) &&
            request.ownerDisplayObject && current.GetKind() == Value::kDisplayObject)
            *request.ownerDisplayObject = current.ToDisplayObject(env);
    }

    // When the path itself ends on a clip, that clip replaces the one recorded on the way.
    if (request.ownerDisplayObject && current.GetKind() == Value::kDisplayObject)
        *request.ownerDisplayObject = current.ToDisplayObject(env);
    if (request.ownerValue && !IsOwnerKind(*request.ownerValue))
        request.ownerValue->SetUndefined();
    // On failure the caller's value is left as it was.
    if (found && request.value)
        *request.value = current;
    return found;
}

bool GetVariableRaw(Environment* env, const GetVarRequest& request) {
    // Every successful branch writes through value, so a request without one fails before any
    // scope is searched.
    if (!request.value)
        return false;
    // Integer 0 stands for "no owner" and remains when a local, "arguments", "super" or "this"
    // answers, as none of these belongs to an object.
    if (request.ownerValue)
        request.ownerValue->SetInteger(0);
    const RIr::ASString& name = request.name;
    GlobalContext* global = env->GetGlobalContext();

    if (const WithStack* with = request.withStack) {
        // Entries are read from the last to the first, so the innermost with object wins.
        for (uint32_t i = with->count; i-- > 0;) {
            const WithEntry& e = with->entries[i];
            ObjectInterface* iface = e.GetObjectInterface();
            if (!iface)
                return false; // a missing with object hides everything outside it
            if (ReadMember(env, iface, name, request.value)) {
                if (request.ownerValue) {
                    if (e.tag < 0)
                        request.ownerValue->SetObject(e.object);
                    else
                        request.ownerValue->SetCharacter(e.displayObject);
                }
                return true;
            }
        }
    }

    if (!(request.flags & GetVarRequest::kSkipLocals)) {
        // Locals come before the names made on demand, so a local called "arguments" or "this"
        // takes precedence over the built-in meaning.
        if (Value* local = env->FindLocal(name)) {
            *request.value = *local;
            return true;
        }
        LocalFrame* top = env->GetTopLocalFrame();
        const uint8_t version = env->GetVersion();
        // Both objects are created only when named, and only inside a function call. "arguments"
        // needs version 5, "super" version 6 and a frame with a super source.
        if (version >= 5 && top && NameIs(env, name, BuiltinNames::kArguments))
            return MakeArguments(env, top, request.value);
        if (version >= 6 && top && top->GetSuperSource() && NameIs(env, name, BuiltinNames::kSuper))
            return MakeSuper(env, top->GetSuperSource(), request.value);
        if (NameIs(env, name, BuiltinNames::kThis)) {
            request.value->SetCharacter(env->GetTarget());
            return true;
        }
    }

    RIr::DisplayObjectBase* target = env->GetTarget();
    // Without a target the search ends here: neither underscore names nor the global object are
    // tried.
    if (!target)
        return false;
    DisplayGlue* glue = DisplayGlue::FromDisplayObject(target);
    if (ObjectInterface* iface = glue ? glue->GetObjectInterface() : nullptr) {
        Value member;
        // The raw read bypasses ReadMember, so no "__resolve" handler is called for the target's
        // own members.
        if (iface->GetMemberRaw(env->GetStringContext(), name, &member)) {
            *request.value = member;
            if (request.ownerValue)
                request.ownerValue->SetCharacter(target);
            return true;
        }
    }

    // The leading underscore is a cheap filter that spares ordinary names the comparisons in
    // FindSpecialTarget.
    if (!(request.flags & GetVarRequest::kSkipSpecial) && !name.IsEmpty() && name.ToCStr()[0] == '_') {
        switch (FindSpecialTarget(env, request)) {
        case kSpecialResolved:
            return true;
        // A level name without a movie fails outright, so a global variable called "_level7"
        // cannot stand in for an empty level 7.
        case kNoSuchLevel:
            return false;
        case kNotSpecial:
            break;
        }
    }

    if (Object* globalObject = global ? global->GetGlobalObject() : nullptr) {
        if (ReadMember(env, globalObject, name, request.value)) {
            if (request.ownerValue)
                request.ownerValue->SetObject(globalObject);
            return true;
        }
    }
    if (!(request.flags & GetVarRequest::kNoFailureLog))
        env->LogActionWarning("GetVariableRaw(\"%s\") failed, returning UNDEFINED.\n", name.ToCStr());
    return false;
}

// Answers "_root", "_global" and level names. value may be null, in which case only the kind of
// name is reported.
SpecialTarget FindSpecialTarget(Environment* env, const GetVarRequest& request) {
    const RIr::ASString& name = request.name;
    RIr::DisplayObjectBase* target = env->GetTarget();
    if (NameIs(env, name, BuiltinNames::kRoot)) {
        if (request.value)
            request.value->SetCharacter(target ? target->GetRootMovieSprite() : nullptr);
        return kSpecialResolved;
    }
    if (NameIs(env, name, BuiltinNames::kGlobal)) {
        if (request.value)
            request.value->SetObject(env->GetGlobalContext()->GetGlobalObject());
        return kSpecialResolved;
    }
    const int64_t level = ParseLevelName(name.ToCStr(), env->GetStringContext().IsCaseSensitive());
    if (level == -1)
        return kNotSpecial;
    // Only -1 means the text is no level name. Any other negative number leaves root null and ends
    // as kNoSuchLevel, the same as a level that holds nothing.
    MovieRoot* root = level >= 0 ? MovieRoot::FromMovie(env->GetMovie()) : nullptr;
    RIr::DisplayObjectBase* object = root ? root->FindLevel(int32_t(level)) : nullptr;
    if (!object)
        return kNoSuchLevel;
    if (request.value)
        request.value->SetCharacter(object);
    return kSpecialResolved;
}

} // namespace AS2
} // namespace Rediduduv
