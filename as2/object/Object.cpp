// Members, prototype link, resolve handler, watchpoints and the collector's view of a script-2
// object.
#include "as2/object/Object.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "as2/call/Environment.h"
#include "as2/context/GlobalContext.h"
#include "as2/object/FunctionObject.h"
#include "kernel/ref/CycleCollector.h"
#include "render/math/Matrix2x4.h"
#include "rir/string/ASString.h"
#include "rir/string/ASStringPool.h"

namespace Rediduduv {
namespace AS2 {

namespace {

// Implements the script object: a hashed member table, a prototype link, a resolve handler and an
// optional watch table. The names for the prototype and the resolve handler hold only unset
// placeholders in the member table, while their real values live in prototype_ and
// resolveHandler_, so both the raw and the script paths treat them specially. SetMember looks for
// read-only members and setters, then runs the watchpoint and stores; the raw operations skip
// those steps. SetPrototype refuses rings, which lets the other chain walks run without a limit.
// Counted references are reported to the cycle collector through VisitChildren, which also
// releases them in drop mode.
bool IsBuiltin(const StringContext& st, RIr::ASStringEntry* name, size_t index) {
    return NamesMatch(name, st.global->GetBuiltinName(index), st.IsCaseSensitive());
}

void VisitRef(CycleCollector* collector, const FunctionRef& ref, CollectableVisit mode) {
    // A borrowed pointer holds no count, so the collector must not subtract one for it.
    if (ref.function && !(ref.flags & FunctionRef::kFunctionNotCounted))
        collector->VisitChild(ref.function, mode);
    // Function and frame carry separate not-counted flags, so one may be reported while the other
    // is skipped.
    if (ref.localFrame && !(ref.flags & FunctionRef::kFrameNotCounted))
        collector->VisitChild(ref.localFrame, mode);
}

// Kinds 6 (with an object), 8 and 9: what the collector sees of a value.
void VisitValue(CycleCollector* collector, Value& value, CollectableVisit mode) {
    // Drop mode releases the value itself; the other modes only pass the child on and leave the
    // value as it is. A kind added to Value that holds a collectable needs a case here, or its
    // cycles go unseen.
    switch (value.GetKind()) {
    case Value::kObject:
        if (value.GetObject()) {
            if (mode == kCollectableDrop)
                value.Release();
            else
                collector->VisitChild(value.GetObject(), mode);
        }
        break;
    case Value::kProperty:
        if (mode == kCollectableDrop)
            value.Release();
        else
            collector->VisitChild(value.GetProperty(), mode);
        break;
    case Value::kFunction:
        if (mode == kCollectableDrop)
            value.Release();
        else
            VisitRef(collector, value.GetFunction(), mode);
        break;
    default:
        break;
    }
}

} // namespace

Object::Object(CycleCollector* collector) : Collectable(collector) {}

// Virtual calls made during construction stop at Object, so SetPrototype and the SetMemberRaw it
// calls are the versions in this class even when a derived object is being built. With no
// prototype available the object simply starts without one.
Object::Object(Environment* env) : Collectable(env->GetGlobalContext()->GetCollector()) {
    if (Object* proto = env->GetGlobalContext()->GetPrototype(BuiltinNames::kObject))
        SetPrototype(env->GetStringContext(), proto);
}

Object::~Object() {
    FreeTables();
    // Runs while prototype_ and the resolve handler are still set, because OnDetach receives this
    // object.
    DetachUserData();
    // Accounted for by the collector.
    resolveHandler_.function = nullptr;
    // Cleared without a release: the collector has already settled these counts, and a second
    // release would take away one that belongs to someone else.
    resolveHandler_.localFrame = nullptr;
    prototype_ = nullptr;
}

// The destructor only clears the handler and the prototype, so their counts are given back here
// around it. The tables are emptied and the attachment dropped first; the destructor then repeats
// both steps, which relies on Destroy and DetachUserData accepting an object that is already
// empty.
void Object::Delete(Object* object) {
    if (object->watches_) {
        object->watches_->Destroy();
        object->watches_->~WatchpointTable();
        Memory::Free(object->watches_);
        object->watches_ = nullptr;
    }
    object->resolveHandler_.Release();
    object->members_.Destroy();
    object->DetachUserData();
    // Saved and unlinked before the delete, then released last, when this object no longer exists
    // and cannot be reached from whatever that release sets off.
    Object* prototype = object->prototype_;
    object->prototype_ = nullptr;
    delete object;
    if (prototype)
        ReleaseObject(prototype);
}

void Object::VisitFunctionRef(CycleCollector* collector, FunctionRef& ref, CollectableVisit mode) {
    if (mode == kCollectableDrop)
        ref.Release();
    else
        VisitRef(collector, ref, mode);
}

void Object::VisitStoredValue(CycleCollector* collector, Value& value, CollectableVisit mode) {
    VisitValue(collector, value, mode);
}

Heap* Object::HeapOf(const StringContext& st) {
    return st.global ? st.global->GetHeap() : nullptr;
}

void Object::FreeTables() {
    if (watches_) {
        watches_->Destroy();
        watches_->~WatchpointTable();
        Memory::Free(watches_);
        watches_ = nullptr;
    }
    members_.Destroy();
}

// Each counted reference must be reported once in every mode, since the collector balances what it
// subtracts against what it restores. A new counted field in this class has to be added here. The
// host attachment is not reported.
void Object::VisitChildren(CycleCollector* collector, CollectableVisit mode) {
    if (members_.Exists()) {
        for (size_t i = 0, n = members_.GetCapacity(); i < n; ++i) {
            if (members_.IsUsed(int64_t(i)))
                VisitValue(collector, members_.At(int64_t(i)).value, mode);
        }
    }
    if (mode == kCollectableDrop)
        resolveHandler_.Release();
    else
        VisitRef(collector, resolveHandler_, mode);
    if (watches_) {
        for (size_t i = 0, n = watches_->GetCapacity(); i < n; ++i) {
            if (!watches_->IsUsed(int64_t(i)))
                continue;
            WatchpointEntry& e = watches_->At(int64_t(i));
            if (mode == kCollectableDrop)
                e.callback.Release();
            else
                VisitRef(collector, e.callback, mode);
            VisitValue(collector, e.userData, mode);
        }
    }
    if (prototype_) {
        if (mode == kCollectableDrop) {
            // The link is cleared before the release, so code reached from the release does not
            // find a pointer whose count is gone.
            Object* prototype = prototype_;
            prototype_ = nullptr;
            ReleaseObject(prototype);
        } else {
            collector->VisitChild(prototype_, mode);
        }
    }
}

void Object::SetUserData(RIr::MovieImpl* movie, UserData* data) {
    // Attaching the same pair again must not detach, or the data would be told it was dropped
    // while staying attached.
    if (userData_ == data && userDataMovie_ == movie)
        return;
    DetachUserData();
    userData_ = data;
    userDataMovie_ = movie;
}

void Object::DetachUserData() {
    UserData* data = userData_;
    if (!data)
        return;
    RIr::MovieImpl* movie = userDataMovie_;
    // The fields are cleared before the data is told, so a nested call to this method from
    // OnDetach returns at once and the data is told a single time.
    userData_ = nullptr;
    userDataMovie_ = nullptr;
    data->SetOwner(nullptr, nullptr, false);
    data->OnDetach(movie, this);
}

// --- member operations ---

bool Object::FindMember(const StringContext& st, const RIr::ASString& name, Value* out) {
    int64_t i = members_.FindName(name.GetEntry(), st.IsCaseSensitive());
    if (i < 0)
        return false;
    // Assign is followed by an explicit flag copy because the caller wants the member's flags as
    // well as its value. A placeholder comes back as unset; it is not resolved here.
    const Value& member = members_.At(i).value;
    out->Assign(member);
    out->SetMemberFlags(member.GetMemberFlags());
    return true;
}

bool Object::DeleteMember(const StringContext& st, const RIr::ASString& name) {
    int64_t i = members_.FindName(name.GetEntry(), st.IsCaseSensitive());
    if (i < 0 || (members_.At(i).value.GetMemberFlags() & Value::kDontDelete))
        return false;
    members_.RemoveAt(i);
    // Compared by entry, not by the version's case rule, so a name that differs only in case does
    // not raise the movie flag.
    if (name.GetEntry() == st.global->GetBuiltinName(BuiltinNames::kOnEnterFrame))
        st.global->SetMovieFlag(GlobalContext::kEnterFrameHandlers);
    return true;
}

bool Object::SetMemberFlags(const StringContext& st, const RIr::ASString& name, uint8_t flags) {
    // The member found (by the version's rule) takes the flags in place: a name differing only
    // in case never adds a second member.
    int64_t i = members_.FindName(name.GetEntry(), st.IsCaseSensitive());
    if (i < 0)
        return false;
    members_.At(i).value.SetMemberFlags(flags);
    return true;
}

// Prototypes are visited after own members with no check for shadowing, so a name present on both
// this object and its prototype is passed twice.
void Object::VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                          ObjectInterface* instance) {
    // Passed on to each prototype, so a placeholder found further up the chain is answered by the
    // object the visit began on. For example, the prototype placeholder of a class prototype
    // yields the starting instance's own link.
    ObjectInterface* owner = instance ? instance : this;
    // The visitor may change the table: its size is read again at every step and the visited
    // name and value are held by the visit.
    for (size_t i = 0; i < members_.GetCapacity(); ++i) {
        if (!members_.IsUsed(int64_t(i)))
            continue;
        const MemberEntry& e = members_.At(int64_t(i));
        uint8_t flags = e.value.GetMemberFlags();
        if ((flags & Value::kDontEnum) && !(visitFlags & kVisitHidden))
            continue;
        RIr::ASString name(e.name);
        Value value;
        // Three outcomes: a real value is copied, a placeholder is asked of the owner, and with
        // kVisitUnsetRaw the local value is left as constructed.
        if (e.value.GetKind() != Value::kUnset)
            value = e.value;
        else if (!(visitFlags & kVisitUnsetRaw))
            owner->GetMemberRaw(st, name, &value);
        visitor->Visit(name, value, flags);
    }
    if ((visitFlags & kVisitPrototypes) && prototype_)
        prototype_->VisitMembers(st, visitor, visitFlags, owner);
}

// Stores without read-only checks, setters or watchpoints. For the two special names the value
// goes to its field and the table gets only the unset placeholder; passing an unset value writes
// the placeholder and leaves the field alone, which is how SetPrototype calls it without recursing
// back into itself.
bool Object::SetMemberRaw(const StringContext& st, const RIr::ASString& name, const Value& value,
                          uint8_t flags) {
    RIr::ASStringEntry* entry = name.GetEntry();
    const Value* stored = &value;
    Value unset = Value::Unset();
    if (IsBuiltin(st, entry, BuiltinNames::kProto)) {
        if (value.GetKind() != Value::kUnset) {
            // A ring or a failed placeholder insert ends the store here, with the old link still
            // in place.
            if (!SetPrototype(st, value.ToObject(nullptr)))
                return false;
            st.global->SetMovieFlag(GlobalContext::kEnterFrameHandlers);
        }
        stored = &unset;
    } else if (IsBuiltin(st, entry, BuiltinNames::kResolve)) {
        if (value.GetKind() != Value::kUnset)
            resolveHandler_.Assign(value.ToFunction(nullptr));
        stored = &unset;
    } else if (entry == st.global->GetBuiltinName(BuiltinNames::kOnEnterFrame)) {
        st.global->SetMovieFlag(GlobalContext::kEnterFrameHandlers);
    }
    // Marks this object for the setter search in SetMember, which skips prototypes without the
    // mark. Nothing in this class clears it, so after the property is deleted it costs a lookup
    // but gives no wrong answer.
    if (value.GetKind() == Value::kProperty)
        hasProperties_ = 1;
    // Looked up only now because SetPrototype above may have just added the placeholder, with its
    // own hidden and undeletable flags. An existing member takes the value alone; the flags
    // argument counts only for a new one.
    int64_t i = members_.FindName(entry, st.IsCaseSensitive());
    if (i >= 0) {
        members_.At(i).value.Assign(*stored);
        return true;
    }
    return members_.Add(HeapOf(st), entry, *stored, flags);
}

bool Object::GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) {
    RIr::ASStringEntry* entry = name.GetEntry();
    if (IsBuiltin(st, entry, BuiltinNames::kProto)) {
        // Answered from the field of this object alone; the chain is not searched for the two
        // special names.
        out->SetObject(prototype_);
        if (!prototype_)
            out->SetUndefined();
        return prototype_ != nullptr;
    }
    if (IsBuiltin(st, entry, BuiltinNames::kResolve)) {
        if (resolveHandler_.IsEmpty()) {
            out->SetUndefined();
            return false;
        }
        out->SetFunction(resolveHandler_);
        return true;
    }
    bool caseSensitive = st.IsCaseSensitive();
    // Only the nearest handler is offered, but the walk goes on. If this object has a handler and
    // its prototype has the member, out first receives the handler, then the member overwrites it
    // and the result is true. Callers must therefore test the result before using out.
    bool resolveMet = false;
    // SetPrototype refuses rings, so the walk ends.
    for (Object* current = this; current; current = current->prototype_) {
        int64_t i = current->members_.FindName(entry, caseSensitive);
        if (i >= 0) {
            const Value& member = current->members_.At(i).value;
            // An inherited placeholder is asked again on the object that holds it, so that
            // object's own version of GetMemberRaw can supply the value. The test against this
            // stops endless recursion: in the nested call the holder is this, and its unset value
            // is returned as found.
            if (member.GetKind() == Value::kUnset && current != this)
                return current->GetMemberRaw(st, name, out);
            out->Assign(member);
            return true;
        }
        if (!resolveMet && !current->resolveHandler_.IsEmpty()) {
            out->SetResolveHandler(current->resolveHandler_);
            resolveMet = true;
        }
    }
    return false;
}

bool Object::SetPrototype(const StringContext& st, Object* proto) {
    // Walks up from the candidate. With A linked to B and B to C, giving C the prototype A visits
    // A, B, then C and refuses; an object as its own prototype is refused at the first step. A
    // null proto passes and clears the link.
    for (Object* link = proto; link; link = link->prototype_) {
        if (link == this)
            return false;
    }
    // The placeholder makes the prototype name appear among the members. It is added before the
    // link changes, so a failed insert leaves the object as it was.
    if (!prototype_) {
        RIr::ASString protoName(st.global->GetBuiltinName(BuiltinNames::kProto));
        if (!SetMemberRaw(st, protoName, Value::Unset(), Value::kDontEnum | Value::kDontDelete))
            return false;
    }
    AssignObjectRef(&prototype_, proto);
    return true;
}

bool Object::Watch(const StringContext& st, const RIr::ASString& name, const FunctionRef& callback,
                   const Value& userData) {
    Heap* heap = HeapOf(st);
    bool made = false;
    // The table is made on the first watch, so objects without watchpoints pay only for a null
    // pointer.
    if (!watches_) {
        void* block = heap ? Memory::AllocInHeap(heap, sizeof(WatchpointTable), kNameTableStatId)
                           : Memory::Alloc(sizeof(WatchpointTable), kNameTableStatId);
        if (!block)
            return false;
        watches_ = new (block) WatchpointTable();
        made = true;
    }
    if (watches_->Set(heap, name.GetEntry(), callback, userData, st.IsCaseSensitive()))
        return true;
    // Only a table made by this call is taken back; an older one still holds other watchpoints.
    if (made) {
        watches_->~WatchpointTable();
        Memory::Free(watches_);
        watches_ = nullptr;
    }
    return false;
}

bool Object::Unwatch(const StringContext& st, const RIr::ASString& name) {
    if (!watches_ || !watches_->RemoveName(name.GetEntry(), st.IsCaseSensitive()))
        return false;
    // The table goes with its last entry, which keeps the null test in TriggerWatchpoint a quick
    // way out.
    if (watches_->GetCount() == 0) {
        watches_->Destroy();
        watches_->~WatchpointTable();
        Memory::Free(watches_);
        watches_ = nullptr;
    }
    return true;
}

} // namespace AS2
} // namespace Rediduduv

namespace Rediduduv {
namespace AS2 {

// Refuses a missing global context or name, since the string is created through the context.
bool ObjectInterface::SetMemberRawByName(const StringContext& st, const char* name, const Value& value) {
    if (!st.global || !name)
        return false;
    return SetMemberRaw(st, st.global->CreateString(name), value, 0);
}

bool Object::DoesImplement(Environment* env, Object* prototype) {
    (void)env;
    return this == prototype;
}

// The lookup follows prototypes, so inherited components count. The values are passed on in row
// order as a, c, 0, tx and b, d, 0, ty: an object holding only tx = 10 gives 1, 0, 0, 10 and 0, 1,
// 0, 0.
void Object::ReadMatrix(Environment* env, Render::Matrix2x4* out) {
    static const char* const kNames[6] = {"a", "b", "c", "d", "tx", "ty"};
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    double m[6];
    RIr::ASStringPool* pool = env->GetGlobalContext()->GetStringPool();
    for (int i = 0; i < 6; ++i) {
        Value member;
        RIr::ASString name = pool->CreateStringRef(kNames[i]);
        m[i] = GetMemberRaw(env->GetStringContext(), name, &member) ? member.ToNumber(env) : identity[i];
    }
    *out =
        Render::Matrix2x4(float(m[0]), float(m[2]), 0, float(m[4]), float(m[1]), float(m[3]), 0, float(m[5]));
}

bool Object::GetMember(Environment* env, const RIr::ASString& name, Value* out) {
    return GetMemberRaw(env->GetStringContext(), name, out);
}

bool Object::HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) {
    // By identity in every version, unlike the other member operations.
    if (members_.FindName(name.GetEntry(), true) >= 0)
        return true;
    // Each prototype is asked through its virtual HasMember, so a derived class can answer for
    // members outside the table.
    return includePrototypes && prototype_ && prototype_->HasMember(st, name, true);
}

FunctionRef Object::GetConstructor(const StringContext& st) {
    Value member;
    RIr::ASString name(st.global->GetBuiltinName(BuiltinNames::kConstructorHidden));
    // The result is tested as well as the kind, because a failed lookup may leave a resolve
    // handler in member. The lookup follows the chain, so an instance usually answers with a
    // constructor held by its prototype.
    if (GetMemberRaw(st, name, &member) && member.GetKind() == Value::kFunction)
        return member.GetFunction();
    return FunctionRef();
}

// The walk starts at this object itself, so an object counts as an instance of itself.
bool Object::InstanceOf(Environment* env, Object* prototype, bool includeInterfaces) {
    Environment::InterfaceWalk walk(env);
    for (Object* link = this; link; link = link->prototype_) {
        if (includeInterfaces ? link->DoesImplement(env, prototype) : link == prototype)
            return true;
    }
    return false;
}

// The callback receives the name, the current value, the value about to be stored and the user
// data, in that order. If the call fails, value is left untouched and the caller stores what it
// was given.
bool Object::TriggerWatchpoint(Environment* env, const RIr::ASString& name, Value* value) {
    if (!watches_)
        return false;
    const StringContext& st = env->GetStringContext();
    int64_t i = watches_->FindName(name.GetEntry(), st.IsCaseSensitive());
    if (i < 0)
        return false;
    // The callback may change the table: the record is copied first.
    FunctionRef callback = watches_->At(i).callback;
    Value args[4];
    args[0].SetString(name.GetEntry());
    GetMember(env, name, &args[1]);
    args[2] = *value;
    args[3] = watches_->At(i).userData;
    Value result;
    if (!CallFunction(env, callback, this, args, 4, &result))
        return false;
    *value = result;
    return true;
}

// Own members are checked first. A setter, own or inherited, takes over the store completely, so
// neither the watchpoint nor the table is touched; otherwise the watchpoint may replace the value
// before it is written.
bool Object::SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) {
    const StringContext& st = env->GetStringContext();
    bool caseSensitive = st.IsCaseSensitive();
    RIr::ASStringEntry* entry = name.GetEntry();
    int64_t own = members_.FindName(entry, caseSensitive);
    if (own >= 0 || prototype_) {
        const Value* found = own >= 0 ? &members_.At(own).value : nullptr;
        // Only inherited properties matter here. A plain read-only member on a prototype does not
        // block the store, which creates an own member that shadows it.
        if (!found) {
            // Setters of prototypes: only prototypes that hold a property are searched.
            for (Object* link = prototype_; link && !found; link = link->prototype_) {
                if (!link->hasProperties_)
                    continue;
                int64_t j = link->members_.FindName(entry, caseSensitive);
                if (j >= 0 && link->members_.At(j).value.GetKind() == Value::kProperty)
                    found = &link->members_.At(j).value;
            }
        }
        if (found) {
            if (found->GetMemberFlags() & Value::kReadOnly)
                return false;
            if (found->GetKind() == Value::kProperty) {
                // A copy is held because the setter can delete or replace the very member that
                // found points to.
                Value held(*found);
                CallFunction(env, held.GetProperty()->setter, this, &value, 1, nullptr);
                return true;
            }
        }
    }
    Value stored(value);
    TriggerWatchpoint(env, name, &stored);
    // The watch callback may have changed the table.
    own = members_.FindName(entry, caseSensitive);
    // A new member goes through SetMemberRaw, which handles the special names itself and applies
    // flags. The code below serves only a member that already exists.
    if (own < 0)
        return SetMemberRaw(st, name, stored, flags);
    if (stored.GetKind() == Value::kProperty)
        hasProperties_ = 1;
    GlobalContext* global = st.global;
    if (NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kProto), caseSensitive)) {
        if (stored.GetKind() != Value::kUnset) {
            if (!SetPrototype(st, stored.ToObject(env)))
                return false;
            if (env->GetTarget())
                global->SetMovieFlag(GlobalContext::kEnterFrameHandlers);
        }
        // SetPrototype may have added a member and moved the entries, so the earlier index cannot
        // be reused.
        own = members_.FindName(entry, caseSensitive);
        if (own >= 0)
            members_.At(own).value.SetUnset();
        return true;
    }
    if (NamesMatch(entry, global->GetBuiltinName(BuiltinNames::kResolve), caseSensitive)) {
        if (stored.GetKind() != Value::kUnset)
            resolveHandler_.Assign(stored.ToFunction(env));
        members_.At(own).value.SetUnset();
        return true;
    }
    // The movie flag is raised only when the environment has a target, unlike in SetMemberRaw.
    if (entry == global->GetBuiltinName(BuiltinNames::kOnEnterFrame) && env->GetTarget())
        global->SetMovieFlag(GlobalContext::kEnterFrameHandlers);
    members_.At(own).value.Assign(stored);
    return true;
}

} // namespace AS2
} // namespace Rediduduv
