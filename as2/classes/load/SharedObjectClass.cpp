// SharedObject: getLocal with its cache and name rule, the data builder of a manager's replay,
// flush and clear through the manager's writer, and getSize.
#include "as2/classes/load/SharedObjectClass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "as2/call/Environment.h"
#include "as2/call/FnCall.h"
#include "as2/context/ClassBuilder.h"
#include "as2/object/ArrayObject.h"
#include "as2/object/Prototype.h"
#include "kernel/ref/CycleCollector.h"
#include "kernel/string/Utf8.h"
#include "rir/display/DisplayObjectBase.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/SharedObjectName.h"

namespace Rediduduv {
namespace AS2 {

namespace SharedObjectNatives {

// A replay from the manager fills an object's "data" member, and a later flush or clear walks that
// member and streams it back out through the manager's writer. GetLocal ties the two ends
// together: it looks in the constructor's cache, and on a miss makes the object, checks its name,
// lets the manager replay into a SharedObjectDataBuilder and caches the result. StoreData does the
// reverse with SharedObjectWriter, calling the same visitor interface the builder implements. Both
// directions need Begin first and each push matched by a pop. Objects in the cache hold a counted
// reference, which the constructor gives up when the collector drops it.
constexpr int32_t kSharedObjectClassId = 44;

// The mask folds higher code points onto lower ones: U+10020 is tested as 0x0020, a space. The
// punctuation test gets the full code point.
bool IsRefusedNameChar(uint32_t c) {
    // White space is tested on the low 16 bits.
    return RIr::IsSharedObjectNamePunctuation(c) || RIr::IsSharedObjectNameSpace(c & 0xFFFF);
}

// The manager and the file opener of the environment's movie (counted); null when none.
Ptr<SharedObjectManager> ManagerOf(Environment* env, Ptr<RIr::FileOpenerBase>* opener) {
    RIr::DisplayObjectBase* target = env->GetTarget();
    RIr::MovieImpl* movie = target ? RIr::MovieImpl::FromObjectMovie(target->GetMovie()) : nullptr;
    if (!movie)
        return nullptr;
    // GetState hands over a counted reference, so both results are adopted rather than counted
    // again. The opener is optional and stays untouched when there is no movie.
    if (opener)
        *opener = AdoptRef(static_cast<RIr::FileOpenerBase*>(movie->GetState(RIr::kStateFileOpener)));
    return AdoptRef(static_cast<SharedObjectManager*>(movie->GetState(RIr::kStateSharedObject)));
}

// The returned pointer is not counted: it lives only as long as the "data" member still holds it,
// so a caller that runs other code meanwhile takes its own reference. A missing member and a
// non-object value both give null.
Object* DataObjectOf(Environment* env, Object* shared) {
    Value data;
    if (!shared->GetMemberRaw(env->GetStringContext(), env->GetGlobalContext()->CreateString("data"), &data))
        return nullptr;
    return data.GetKind() == Value::kObject ? data.GetObject() : nullptr;
}

// Writes each member; an object met a second time (a cycle, or one object under two names) is
// not written again.
class SharedObjectWriter final : public MemberVisitor {
public:
    SharedObjectWriter(Environment* env, SharedObjectVisitor* out) : env_(env), out_(out) {}

    // Strings are built with an explicit size, so a NUL inside a key or a value does not shorten
    // it.
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override {
        (void)flags;
        const String key(name.ToCStr(), name.GetSize());
        switch (value.GetKind()) {
        case Value::kUndefined:
        case Value::kUnset:
            out_->AddProperty(key, String(), SharedObjectVisitor::kUndefined);
            return;
        case Value::kNull:
            out_->AddProperty(key, String(), SharedObjectVisitor::kNull);
            return;
        case Value::kBoolean:
            out_->AddProperty(key, String(value.GetBoolean() ? "true" : "false"),
                              SharedObjectVisitor::kBoolean);
            return;
        case Value::kString: {
            RIr::ASString s = value.ToString(env_);
            out_->AddProperty(key, String(s.ToCStr(), s.GetSize()), SharedObjectVisitor::kString);
            return;
        }
        case Value::kNumber:
        case Value::kInteger:
            out_->AddProperty(key, SharedObjectNumberText(value.ToNumber(env_)),
                              SharedObjectVisitor::kNumber);
            return;
        case Value::kObject: {
            Object* object = value.GetObject();
            // An object already written is skipped before anything is pushed, so no unmatched push
            // reaches the writer. This also ends the recursion on a cycle.
            if (!object || Seen(object))
                return;
            const bool isArray = object->GetObjectType() == ObjectType::kArray;
            if (isArray)
                out_->PushArray(key);
            else
                out_->PushObject(key);
            // Recurses through this same visitor, so the nested members fall between the push and
            // its pop and seen_ covers the whole walk, not just one branch.
            object->VisitMembers(env_->GetStringContext(), this, 0, nullptr);
            if (isArray)
                out_->PopArray();
            else
                out_->PopObject();
            return;
        }
        default:
            return; // display objects, functions: not stored
        }
    }

    // Tests and records in one call: the first call for an object answers false and every later
    // one true.
    bool Seen(Object* object) {
        for (Object* o : seen_)
            if (o == object)
                return true;
        seen_.PushBack(object);
        return false;
    }

private:
    Environment* env_;
    SharedObjectVisitor* out_;
    Array<Object*> seen_;
};

// Names and values in bytes; each object counted once.
class SharedObjectSizer final : public MemberVisitor {
public:
    explicit SharedObjectSizer(Environment* env) : env_(env) {}

    // The name's bytes count for every kind, including those whose value adds nothing. For example
    // {a: 1, name: "bob"} gives 1 + 4 for the number and 4 + 3 for the string, 12 in all, while a
    // boolean adds only its name.
    void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) override {
        (void)flags;
        total += int64_t(name.GetSize());
        switch (value.GetKind()) {
        case Value::kNumber:
        case Value::kInteger:
            total += 4;
            return;
        case Value::kString:
            total += int64_t(value.ToString(env_).GetSize());
            return;
        case Value::kObject: {
            Object* object = value.GetObject();
            if (!object)
                return;
            for (Object* o : seen_)
                if (o == object)
                    return;
            // Recorded before descending, so a member that leads back to this object does not
            // recurse again.
            seen_.PushBack(object);
            object->VisitMembers(env_->GetStringContext(), this, 0, nullptr);
            return;
        }
        default:
            return;
        }
    }

    int64_t total = 0;

private:
    Environment* env_;
    Array<Object*> seen_;
};

// Does nothing when there is no manager, no "data" object or no writer. The writer is opened only
// after "data" is known to exist, so an object without it never reaches OpenWriter.
void StoreData(Environment* env, SharedObjectObject* self) {
    Ptr<RIr::FileOpenerBase> opener;
    Ptr<SharedObjectManager> manager = ManagerOf(env, &opener);
    if (!manager)
        return;
    // A "data" that a script replaced by something else has nothing to store.
    Object* data = DataObjectOf(env, self);
    if (!data)
        return;
    Ptr<SharedObjectVisitor> writer =
        AdoptRef(manager->OpenWriter(self->GetName(), self->GetLocalPath(), opener.Get()));
    if (!writer)
        return;
    // DataObjectOf returned an uncounted pointer, so this reference keeps the object alive through
    // the walk even if the member is replaced.
    AddRefObject(data);
    SharedObjectWriter visit(env, writer.Get());
    // Called for its side effect: it records the root, so a member pointing back to "data" is
    // skipped instead of being written as a nested copy.
    visit.Seen(data);
    writer->Begin();
    data->VisitMembers(env->GetStringContext(), &visit, 0, nullptr);
    writer->End();
    ReleaseObject(data);
}

// The callers take null as a wrong "this" and return without touching the result.
SharedObjectObject* ThisShared(const FnCall& call) {
    return static_cast<SharedObjectObject*>(call.CheckThisPtr(ObjectType::kSharedObject, "SharedObject"));
}

void SetData(Environment* env, Object* shared, Object* data) {
    Value value;
    value.SetObject(data);
    // The qualified call runs the base class's SetMember directly, whatever override the object
    // may have.
    shared->Object::SetMember(env, env->GetGlobalContext()->CreateString("data"), value, 0);
}

// Without arguments the result is left as it was; every later failure gives null. A cache hit
// returns the same object with its current "data", and the manager is not asked again, so unsaved
// changes stay visible to each caller.
void GetLocal(const FnCall& call) {
    if (call.argCount < 1)
        return;
    Environment* env = call.env;
    GlobalContext* global = env->GetGlobalContext();
    RIr::ASString nameText = call.Arg(0)->ToString(env);
    RIr::ASString pathText = call.argCount > 1 ? call.Arg(1)->ToString(env) : global->CreateString("");
    const String name(nameText.ToCStr(), nameText.GetSize());
    const String localPath(pathText.ToCStr(), pathText.GetSize());
    // A NUL would cut the name (and the key) where the rest is read: refused before the cache.
    if (memchr(name.ToCStr(), 0, name.GetSize())) {
        call.result->SetNull();
        return;
    }
    // Path "/" and name "save" give "/:save"; with no path argument the key is ":save".
    String keyText = localPath;
    keyText += ":";
    keyText += name;
    RIr::ASString key = global->CreateString(keyText);

    Value ctorValue;
    Object* globalObject = global->GetGlobalObject();
    SharedObjectCtorFunction* ctor = nullptr;
    // The cache lives on the constructor, so it is fetched through the global object on each call.
    // If a script has put something else under that name, the cast fails and the result is null.
    if (globalObject &&
        globalObject->GetMemberRaw(env->GetStringContext(), global->CreateString("SharedObject"), &ctorValue))
        ctor = dynamic_cast<SharedObjectCtorFunction*>(ctorValue.ToObject(env));
    if (!ctor) {
        call.result->SetNull();
        return;
    }
    if (Object* cached = ctor->Find(key)) {
        call.result->SetObject(cached);
        return;
    }
    // Set ahead of the steps below so that each early return already reports failure; only a
    // successful Add overwrites it.
    call.result->SetNull();
    Object* made = env->ConstructObjectByName(globalObject, global->CreateString("SharedObject"), 0, -1);
    if (!made)
        return;
    // Releases the references the two constructions gave this function, on every way out. On
    // success the cache holds its own reference to the shared object and the "data" member holds
    // the data.
    struct Drop {
        Object* o;
        ~Drop() {
            if (o)
                ReleaseObject(o);
        }
    } dropMade{made}, dropData{nullptr};
    // Guards the static_cast below, since the object was constructed by a name looked up at run
    // time.
    if (made->GetObjectType() != ObjectType::kSharedObject)
        return;
    auto* shared = static_cast<SharedObjectObject*>(made);
    // The name is checked before the manager is called, so a refused name never reaches the
    // storage.
    if (!shared->SetNameAndPath(name, localPath))
        return;
    Object* data = env->ConstructObjectByName(globalObject, global->CreateString("Object"), 0, -1);
    if (!data)
        return;
    dropData.o = data;
    Ptr<RIr::FileOpenerBase> opener;
    Ptr<SharedObjectManager> manager = ManagerOf(env, &opener);
    if (!manager)
        return;
    Ptr<SharedObjectDataBuilder> builder = AdoptRef(new SharedObjectDataBuilder(env, data));
    if (!builder || !manager->LoadSharedObject(name, localPath, builder.Get(), opener.Get()))
        return;
    // Attached only after the replay succeeded, so a half-filled object never becomes visible to
    // scripts.
    SetData(env, shared, data);
    if (ctor->Add(key, shared))
        call.result->SetObject(shared);
}

void Flush(const FnCall& call) {
    if (SharedObjectObject* self = ThisShared(call))
        StoreData(call.env, self);
}

// Swaps in a new empty object rather than deleting members, so a script still holding the old
// "data" keeps it unchanged but detached. The swap comes before StoreData, which reads the member
// again.
void Clear(const FnCall& call) {
    SharedObjectObject* self = ThisShared(call);
    if (!self)
        return;
    GlobalContext* global = call.env->GetGlobalContext();
    Object* data =
        call.env->ConstructObjectByName(global->GetGlobalObject(), global->CreateString("Object"), 0, -1);
    if (data) {
        SetData(call.env, self, data);
        ReleaseObject(data);
    }
    StoreData(call.env, self);
}

void GetSize(const FnCall& call) {
    SharedObjectObject* self = ThisShared(call);
    if (!self)
        return;
    Object* data = DataObjectOf(call.env, self);
    int64_t total = 0;
    if (data) {
        SharedObjectSizer sizer(call.env);
        data->VisitMembers(call.env->GetStringContext(), &sizer, 0, nullptr);
        total = sizer.total;
    }
    // The sum is kept in 64 bits and capped at INT32_MAX, so it cannot wrap to a negative size.
    // Without a "data" object the size is 0.
    call.result->SetInteger(total > INT32_MAX ? INT32_MAX : int32_t(total));
}

const MethodEntry kSharedObjectMethods[] = {
    {"clear", Clear},
    {"flush", Flush},
    {"getSize", GetSize},
    {nullptr, nullptr},
};

const MethodEntry kSharedObjectStatics[] = {
    {"getLocal", GetLocal},
    {nullptr, nullptr},
};

// Does nothing: the name, path and "data" are filled in by GetLocal after construction.
void SharedObjectConstructor(const FnCall&) {}

Object* CreateSharedObject(Environment* env) {
    GlobalContext* global = env->GetGlobalContext();
    return new (global->GetHeap()) SharedObjectObject(global->GetCollector());
}

// The constructor must be a SharedObjectCtorFunction, because GetLocal casts to that type to reach
// the cache. getLocal is installed on the constructor itself and hidden from enumeration.
FunctionRef BuildSharedObjectClass(GlobalContext* global) {
    FunctionRef ctor = BuildBuiltinClass<PrototypeOf<SharedObjectObject>, SharedObjectCtorFunction>(
        global, {kSharedObjectClassId, SharedObjectConstructor, CreateSharedObject, kSharedObjectMethods});
    if (ctor.function)
        global->InstallMethods(ctor.function, kSharedObjectStatics, Value::kDontEnum);
    return ctor;
}

} // namespace SharedObjectNatives

String SharedObjectNumberText(double number) {
    // The longest "%f" text of a double has a sign, 309 digits, the point and 6 decimals, 317
    // characters, so 400 is enough. Values are rounded: 0.1234567 becomes "0.123457", and the
    // replay reads that back.
    char text[400];
    std::snprintf(text, sizeof(text), "%f", number);
    return String(text);
}

// The whole name is checked before either field is assigned, so a refusal leaves the old name and
// path in place. The path itself is not checked.
bool SharedObjectObject::SetNameAndPath(const String& name, const String& localPath) {
    const char* cursor = name.ToCStr();
    const char* end = cursor + name.GetSize();
    while (cursor < end) {
        const uint32_t c = Utf8DecodeNextBounded(cursor, end);
        if (SharedObjectNatives::IsRefusedNameChar(c))
            return false;
    }
    name_ = name;
    localPath_ = localPath;
    return true;
}

// --- the data builder ---

void SharedObjectDataBuilder::Begin() {
    // Clearing first lets one builder take another replay. Until Begin has run the stack is empty,
    // and AddValue and Open ignore what they are given.
    stack_.Clear();
    stack_.PushBack(root_);
}

void SharedObjectDataBuilder::AddValue(const String& name, const Value& value) {
    if (stack_.IsEmpty())
        return;
    Object* top = stack_[stack_.GetSize() - 1];
    // An array takes values in the order they arrive, so the stored indexes play no part.
    // topIsArray_ also guards the cast.
    if (topIsArray_) {
        static_cast<ArrayObject*>(top)->PushBack(value);
        return;
    }
    top->SetMember(env_, env_->GetGlobalContext()->CreateString(name), value, 0);
}

void SharedObjectDataBuilder::Open(const String& name, const char* className, bool isArray) {
    if (stack_.IsEmpty())
        return;
    GlobalContext* global = env_->GetGlobalContext();
    Object* made =
        env_->ConstructObjectByName(global->GetGlobalObject(), global->CreateString(className), 0, -1);
    if (!made)
        return;
    Value value;
    value.SetObject(made);
    // Must come before the two lines below: it adds the new container to the current top, which
    // has to be the parent still, under the parent's array flag.
    AddValue(name, value);
    // The real type is checked too, since the class is looked up by name; if the result is no
    // array, its members are set by name instead.
    topIsArray_ = isArray && made->GetObjectType() == ObjectType::kArray;
    stack_.PushBack(made);
    // Its parent keeps it from now on.
    ReleaseObject(made);
}

void SharedObjectDataBuilder::PushObject(const String& name) {
    Open(name, "Object", false);
}

void SharedObjectDataBuilder::PushArray(const String& name) {
    Open(name, "Array", true);
}

void SharedObjectDataBuilder::AddProperty(const String& name, const String& text, int32_t type) {
    Value value;
    switch (type) {
    case kNull:
        value.SetNull();
        break;
    case kBoolean:
        // Only the first four characters count; any text not starting with "true" is false.
        value.SetBoolean(std::strncmp(text.ToCStr(), "true", 4) == 0);
        break;
    case kNumber:
        value.SetNumber(std::atof(text.ToCStr()));
        break;
    case kString:
        value.SetString(env_->GetGlobalContext()->CreateString(text).GetEntry());
        break;
    default:
        break; // undefined
    }
    AddValue(name, value);
}

void SharedObjectDataBuilder::PopObject() {
    // The root pushed by Begin is never closed.
    if (stack_.GetSize() > 1)
        stack_.PopBack();
    // The flag describes the top of the stack only, so it is worked out again from the container
    // that is now on top. Closing an object inside an array thus resumes appending to that array.
    topIsArray_ = !stack_.IsEmpty() && stack_[stack_.GetSize() - 1]->GetObjectType() == ObjectType::kArray;
}

void SharedObjectDataBuilder::PopArray() {
    PopObject();
}

// --- the constructor's cache ---

void SharedObjectCtorFunction::VisitChildren(CycleCollector* collector, CollectableVisit mode) {
    CtorFunction::VisitChildren(collector, mode);
    // On a drop the cache gives back the references Add took, then empties itself so that none is
    // released twice. In the other modes it only reports its objects to the collector.
    if (mode == kCollectableDrop) {
        for (Entry& e : cache_)
            if (e.object)
                ReleaseObject(e.object);
        cache_.Clear();
        return;
    }
    for (Entry& e : cache_)
        collector->VisitChild(e.object, mode);
}

Object* SharedObjectCtorFunction::Find(const RIr::ASString& key) const {
    // Compares string entries, not characters, so a hit relies on CreateString giving equal texts
    // the same entry. The returned pointer is not counted for the caller.
    for (const Entry& e : cache_)
        if (e.key.GetEntry() == key.GetEntry())
            return e.object;
    return nullptr;
}

bool SharedObjectCtorFunction::Add(const RIr::ASString& key, Object* object) {
    // Counted before the entry is stored and given back if the table cannot grow, so a failed Add
    // leaves the object's count unchanged.
    AddRefObject(object);
    if (!cache_.PushBack(Entry{key, object})) {
        ReleaseObject(object);
        return false;
    }
    return true;
}

bool RegisterSharedObjectClass(GlobalContext* global) {
    return global->RegisterBuiltinClass(global->CreateConstString("SharedObject"),
                                        SharedObjectNatives::BuildSharedObjectClass);
}

} // namespace AS2
} // namespace Rediduduv
