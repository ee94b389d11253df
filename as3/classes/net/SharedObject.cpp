// getLocal keys its cache by "localPath:name" and loads through the movie's storage state;
// flush hands the storage exactly the bytes ByteArray.writeObject would write for data.
#include "as3/classes/net/SharedObject.h"

#include <cstdio>

#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/vm/amf/AmfReader.h"
#include "as3/vm/amf/AmfWriter.h"
#include "as3/vm/machine/VM.h"
#include "kernel/log/Log.h"
#include "rir/state/StateSet.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/SharedObjectName.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// The kind of a stored value that is no object, as the damage line names it.
const char* SharedObjectKindName(const AS3Value& value) {
    // The checks run from the most specific kind to the fallback, and the words are made to fit
    // after "it holds", so a stored 5 reads "it holds a number instead of an object".
    if (value.IsUndefined())
        return "undefined";
    if (value.IsNull())
        return "null";
    if (value.IsString())
        return "a string";
    if (value.IsNumeric())
        return "a number";
    if (value.GetKind() == AS3Value::kBoolean)
        return "a boolean";
    return "a value of another kind";
}

} // namespace

// Name and path start as the machine's empty string and data_ starts null; GetLocal fills in all
// three after MakeInstance, before the object reaches the cache or the script.
SharedObject::SharedObject(InstanceTraits* traits)
    : EventDispatcher(traits), name_(traits->GetVM().GetStringManager().GetEmptyString()),
      localPath_(traits->GetVM().GetStringManager().GetEmptyString()) {}

SharedObject::~SharedObject() = default;

// The collector learns of data_ only through this call, so another GCPtr member added to the class
// must be visited here as well.
void SharedObject::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    EventDispatcher::VisitChildren(collector, visitor);
    data_.Visit(collector, visitor);
}

// Answers null for a value that is no object, for a null object and for an object of another
// class, so callers need just one test.
SharedObject* SharedObject::FromValue(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<SharedObject*>(static_cast<AS3Object*>(v.AsObject()));
}

// The cache holds a counted reference to each object, and reporting these lets the collector
// follow cycles that run through the class object.
void SharedObjectClass::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    NativeClass::VisitChildren(collector, visitor);
    for (size_t i = 0; i < cache_.GetSize(); ++i)
        cache_[i].object.Visit(collector, visitor);
}

// Decodes the name as UTF-8 and tests each code point against the two character lists of
// SharedObjectName.h. An empty name never enters the loop and is therefore accepted.
bool SharedObjectClass::IsNameRejected(const char* utf8, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + size;
    while (p < end) {
        // One code point; a broken sequence counts byte by byte (no listed character is one).
        uint32_t c = *p++;
        // The lead byte tells how many continuation bytes follow, and the mask below keeps its
        // payload bits. For E3 80 80, more is 2, the mask is 0x0F, and c goes 3, 0xC0, 0x3000.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) {
            c &= 0x3F >> more;
            // Stops at the end of the name or at the first byte that is no continuation byte; that
            // byte is left for the next round, so a cut sequence can't hide the character after
            // it.
            for (; more && p < end && (*p & 0xC0) == 0x80; --more)
                c = c << 6 | (*p++ & 0x3F);
        }
        if (RIr::IsSharedObjectNamePunctuation(c) || RIr::IsSharedObjectNameSpace(c))
            return true;
    }
    return false;
}

// Looks first in the states of the running movie, then falls back to the storage given to
// SetStorage. The result is null when neither exists, which callers must check. fileOpener is
// filled whenever the movie has a state set, even if the fallback storage is the one returned.
Ptr<SharedObjectStorage> SharedObjectClass::FindStorage(Ptr<RIr::State>& fileOpener) {
    RIr::MovieImpl* movie = GetVM().GetScriptMovie();
    RIr::StateSet* states = movie ? movie->GetImpl() : nullptr;
    if (states) {
        Ptr<RIr::State> state;
        state.Adopt(states->GetState(SharedObjectStorage::kStateType));
        fileOpener.Adopt(states->GetState(RIr::kStateFileOpener));
        // The state counts only if it really is a SharedObjectStorage. The returned Ptr holds its
        // own reference, because state drops its one at the end of this block.
        if (auto* storage = dynamic_cast<SharedObjectStorage*>(state.Get()))
            return Ptr<SharedObjectStorage>(storage);
    }
    return storage_;
}

// Returns true when result holds the answer, which may be null, and false when an object could not
// be made or cached. A new object goes through creation, loading and a default for data before it
// is cached, so the cache holds finished objects only.
bool SharedObjectClass::GetLocal(const RIr::ASString& name, const RIr::ASString* localPath,
                                 AS3Value& result) {
    VM& vm = GetVM();
    // A missing path and an empty one give the same key: name "save" with path "/game" is
    // "/game:save", and without a path it is ":save".
    RIr::ASString key =
        (localPath ? *localPath : vm.GetStringManager().GetEmptyString()).ConcatCString(":").Concat(name);
    for (size_t i = 0; i < cache_.GetSize(); ++i) {
        const RIr::ASString& k = cache_[i].key;
        // Lengths are compared first, so memcmp never reads past the shorter key. A hit returns
        // the very same object, with changes not yet flushed, and does not read the storage again.
        if (k.GetSize() == key.GetSize() && memcmp(k.ToCStr(), key.ToCStr(), key.GetSize()) == 0) {
            result.SetObject(cache_[i].object.Get());
            return true;
        }
    }
    // Null is set before the name check so that a rejected name counts as an answer and not as a
    // failure. The exits below that return early also leave this null in place.
    result.SetNull();
    if (IsNameRejected(name.ToCStr(), name.GetSize()))
        return true;
    AS3Value made;
    InstanceTraits* traits =
        GetTraits() ? static_cast<ClassTraits*>(GetTraits())->GetInstanceTraits() : nullptr;
    // Creation goes through the instance traits, so the object gets its block and layout from
    // SOSharedObjectTraits::MakeInstance.
    if (!traits || !traits->MakeInstance(made))
        return false;
    SharedObject* object = SharedObject::FromValue(made);
    if (!object)
        return false;
    object->name_ = name;
    if (localPath)
        object->localPath_ = *localPath;

    Ptr<RIr::State> fileOpener;
    Ptr<SharedObjectStorage> storage = FindStorage(fileOpener);
    Array<uint8_t> bytes;
    // With no storage, or when Load answers false, this whole block is skipped and the object gets
    // a fresh data object further down.
    if (storage && storage->Load(name.ToCStr(), object->localPath_.ToCStr(), fileOpener.Get(), bytes)) {
        GCPtr<AS3Object> holder;
        ByteArray* array = nullptr;
        if (vm.ConstructByClassName(holder, "flash.utils.ByteArray", 0, nullptr))
            array = dynamic_cast<ByteArray*>(holder.Get());
        AS3Value value;
        // What was wrong with the stored bytes, for the one line the storage writes.
        char damage[160] = "";
        if (array && array->SetFromBuffer(bytes.GetData(), uint32_t(bytes.GetSize()))) {
            // Reading starts at byte 0, so the array's position afterwards tells how many bytes
            // were consumed; the damage texts below depend on that.
            array->SetPosition(0);
            ByteArray::InputStream input(*array);
            AmfReader reader(vm, array, input);
            if (!reader.ReadValue(value)) {
                // Damaged bytes: the object starts empty rather than the script failing.
                vm.ClearException();
                // A failed read may leave a partly filled value, so it is cleared to keep it from
                // passing the object test below.
                value.SetUndefined();
                snprintf(damage, sizeof damage,
                         "its %u bytes do not decode as a stored value (stopped at byte %u); the object "
                         "starts empty",
                         unsigned(array->GetLength()), unsigned(array->GetPosition()));
            } else if (!value.IsObject() || !value.AsObject()) {
                // The kind must be named before value is cleared on the next statement, otherwise
                // the text would always say "undefined".
                snprintf(damage, sizeof damage, "it holds %s instead of an object; the object starts empty",
                         SharedObjectKindName(value));
                value.SetUndefined();
            } else if (array->GetPosition() != array->GetLength()) {
                // The object is kept in this case. With 40 stored bytes and reading stopped at 36,
                // the text reports 4 bytes that follow.
                snprintf(damage, sizeof damage, "%u bytes follow the stored object, which is read",
                         unsigned(array->GetLength() - array->GetPosition()));
            }
        }
        if (value.IsObject() && value.AsObject()) {
            auto* stored = static_cast<AS3Object*>(value.AsObject());
            // Class traits mean that the bytes decoded to a class itself rather than to an
            // instance, which can't serve as data.
            if (stored->GetTraits() && stored->GetTraits()->IsClassTraits()) {
                storage->SetAside(name.ToCStr(), object->localPath_.ToCStr(), fileOpener.Get(),
                                  "it holds a class object; getLocal answers null");
                // Leaves with result still null and nothing cached, so the next getLocal with this
                // key loads from the storage again.
                return true;
            }
            // data_ takes its own hold on the object, which has to outlive the local value.
            object->data_ = stored;
        }
        if (damage[0])
            storage->SetAside(name.ToCStr(), object->localPath_.ToCStr(), fileOpener.Get(), damage);
    }
    // Covers first use, an absent storage and unreadable bytes alike. From here on data_ is set,
    // so each cached object has a data object.
    if (!object->data_) {
        GCPtr<AS3Object> data;
        if (!vm.ConstructInstance(data, vm.GetObjectClass(), 0, nullptr))
            return false;
        object->data_ = data.Get();
    }
    // Adding the entry comes last, so an earlier failure leaves no half-made object behind for
    // later calls. The entry also keeps the object alive after the script drops it.
    if (!cache_.EmplaceBack(Entry{key, GCPtr<AS3Object>(object)}))
        return false;
    result.SetObject(object);
    return true;
}

// Serializes data into a new ByteArray and passes its bytes to the storage under the object's own
// name and path. result is written only on success; false means that an error was thrown or that
// the bytes could not be made.
bool SharedObjectClass::Flush(SharedObject& object, AS3Value& result) {
    VM& vm = GetVM();
    Ptr<RIr::State> fileOpener;
    Ptr<SharedObjectStorage> storage = FindStorage(fileOpener);
    if (!storage) {
        vm.ThrowError(ErrorClass::kError, 1501);
        return false;
    }
    GCPtr<AS3Object> holder;
    ByteArray* array = nullptr;
    if (vm.ConstructByClassName(holder, "flash.utils.ByteArray", 0, nullptr))
        array = dynamic_cast<ByteArray*>(holder.Get());
    if (!array)
        return false;
    {
        // The inner block ends the writer and its stream before the array's data and length are
        // read for Save.
        ByteArray::OutputStream output(*array);
        AmfWriter writer(vm, array, output);
        AS3Value data;
        data.SetObject(object.data_.Get());
        // Both signs of failure are checked before Save, so a write that went wrong never replaces
        // what is stored. A pending exception is left for the script.
        if (!writer.WriteValue(data) || vm.IsExceptionPending())
            return false;
    }
    if (!storage->Save(object.name_.ToCStr(), object.localPath_.ToCStr(), fileOpener.Get(), array->GetData(),
                       array->GetLength())) {
        vm.ThrowError(ErrorClass::kError, 1501);
        return false;
    }
    // This text must stay equal to SharedObjectFlushStatus.FLUSHED below, since scripts compare
    // the two.
    result.SetString(vm.GetStringManager().CreateFromCString("flushed"));
    return true;
}

namespace {

// Makes the native instances behind the script class, both for SharedObject itself and for classes
// that extend it.
class SOSharedObjectTraits : public EventDispatcherInstanceTraits {
public:
    SOSharedObjectTraits(VM& vm, const NativeClassDesc& desc) : EventDispatcherInstanceTraits(vm, desc) {}
    bool MakeInstance(AS3Value& out) override {
        // The block must be large enough for the C++ object before AllocInstance runs, because the
        // placement new below writes a whole SharedObject into it.
        if (GetInstanceSize() < sizeof(SharedObject))
            SetInstanceSize(sizeof(SharedObject));
        void* block = AllocInstance();
        if (!block)
            return false;
        // out takes over the reference that the new object starts with, hence no further count is
        // added.
        out.SetObjectNoAddRef(::new (block) SharedObject(this));
        return true;
    }
    // The layout comes from the subclass while the native part is still a SharedObject, so
    // FromValue also recognises instances of subclasses.
    bool MakeSubclassInstance(InstanceTraits* layout, AS3Value& out) override {
        return MakeNativeSubclassInstance<SharedObject>(layout, out);
    }
};

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
// Callers supply the line end themselves.
void SOWarn(const char* text) {
    Log::LogMessageById(&kLogTypeScriptWarning, "%s", text);
}

// The receiver is the class object, because getLocal is a static method. Up to three arguments are
// accepted and the first two are used.
void SOGetLocalThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    auto* klass = self.IsObject() ? dynamic_cast<SharedObjectClass*>(static_cast<AS3Object*>(self.AsObject()))
                                  : nullptr;
    if (!klass)
        return;
    RIr::ASString name = vm.GetStringManager().GetEmptyString();
    if (!NativeArgs::ToText(vm, NativeArgs::Get(argc, argv, 0), name))
        return;
    const AS3Value& pathArg = NativeArgs::Get(argc, argv, 1);
    RIr::ASString path = vm.GetStringManager().GetEmptyString();
    // Null and undefined both count as no path, and neither is converted to text; otherwise the
    // word "null" could end up in the key.
    const bool hasPath = !pathArg.IsNullOrUndefined();
    if (hasPath && !NativeArgs::ToText(vm, pathArg, path))
        return;
    klass->GetLocal(name, hasPath ? &path : nullptr, result);
}

void SOGetRemoteThunk(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    SOWarn("The method class_::SharedObject::getRemote() is not implemented\n");
    result.SetNull();
}

// The property is registered as a getter without a setter: scripts change members of the data
// object but can't replace the object itself.
void SODataThunk(VM&, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (SharedObject* object = SharedObject::FromValue(self))
        result.SetObject(object->GetData());
}

// The receiver supplies the data, while the class object supplies the fallback storage, so both
// are needed. The optional argument is accepted but not used.
void SOFlushThunk(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    SharedObject* object = SharedObject::FromValue(self);
    Traits* traits = object ? object->GetTraits() : nullptr;
    // The class object that made it: the native class at the root of the receiver's classes.
    auto* klass = dynamic_cast<SharedObjectClass*>(FindSystemClassObject(vm, "flash.net.SharedObject"));
    if (object && traits && klass)
        klass->Flush(*object, result);
}

// Chooses at compile time what a generated thunk answers; kNone leaves result as the caller passed
// it.
enum class SOAnswer { kNone, kNull, kZero };
template <SOAnswer A> void SOSetAnswer(AS3Value& result) {
    if constexpr (A == SOAnswer::kNull)
        result.SetNull();
    else if constexpr (A == SOAnswer::kZero)
        result.SetUInt(0);
}

// The function suffix is also the name in the log line, so clientGet is logged as "clientGet()"
// and not under its script name "client".
#define RD_SO(fn, answer)                                                                                    \
    void SharedObject_##fn(VM&, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {                    \
        SOWarn("The method instance::SharedObject::" #fn "() is not implemented\n");                         \
        SOSetAnswer<SOAnswer::answer>(result);                                                               \
    }
RD_SO(clear, kNone)
RD_SO(close, kNone)
RD_SO(send, kNone)
RD_SO(setDirty, kNone)
RD_SO(setProperty, kNone)
RD_SO(connect, kNone)
RD_SO(clientGet, kNull)
RD_SO(clientSet, kNone)
RD_SO(objectEncodingGet, kZero)
RD_SO(objectEncodingSet, kNone)
RD_SO(sizeGet, kZero)
RD_SO(defaultObjectEncodingSet, kNone)
RD_SO(fpsSet, kNone)
#undef RD_SO

#define RD_SOM(fn, name, kind, lo, hi)                                                                       \
    { SharedObject_##fn, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kind, lo, hi), nullptr }
const NativeMethodDesc kSharedObjectClassMethods[] = {
    {SOGetLocalThunk, nullptr, "getLocal", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 3), nullptr},
    {SOGetRemoteThunk, nullptr, "getRemote", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 4), nullptr},
};
// The two numbers in each row are the least and greatest argument count. A property that can be
// read and written takes two rows with the same name, one getter and one setter.
const NativeMethodDesc kSharedObjectMethods[] = {
    {SODataThunk, nullptr, "data", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr},
    {SOFlushThunk, nullptr, "flush", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    RD_SOM(clear, "clear", kMethod, 0, 0),
    RD_SOM(close, "close", kMethod, 0, 0),
    RD_SOM(send, "send", kMethod, 0, NativeMethodDesc::kAnyArgCount),
    RD_SOM(setDirty, "setDirty", kMethod, 1, 1),
    RD_SOM(setProperty, "setProperty", kMethod, 1, 2),
    RD_SOM(connect, "connect", kMethod, 1, 2),
    RD_SOM(clientGet, "client", kGetter, 0, 0),
    RD_SOM(clientSet, "client", kSetter, 1, 1),
    RD_SOM(objectEncodingGet, "objectEncoding", kGetter, 0, 0),
    RD_SOM(objectEncodingSet, "objectEncoding", kSetter, 1, 1),
    RD_SOM(sizeGet, "size", kGetter, 0, 0),
    RD_SOM(defaultObjectEncodingSet, "defaultObjectEncoding", kSetter, 1, 1),
    RD_SOM(fpsSet, "fps", kSetter, 1, 1),
};
#undef RD_SOM

// The method counts are taken from the tables themselves, so a new row there needs no change here.
const NativeTypeDesc kSharedObjectType = {NativeTypeDesc::kFlagPresent,
                                          uint16_t(sizeof(SharedObject)),
                                          RD_COUNT_OF(kSharedObjectClassMethods),
                                          0,
                                          RD_COUNT_OF(kSharedObjectMethods),
                                          0,
                                          0,
                                          "SharedObject",
                                          "flash.net",
                                          &kDeclaredEventDispatcherParent,
                                          kToplevelNoInterfaces};

// The parent class is loaded first, since the new class is built on top of it.
ClassTraits* SOMakeSharedObjectClass(VM& vm, const NativeClassDesc& desc) {
    LoadParentClass(vm, desc.type->parent);
    // The pairing of these two types is what lets the dynamic_casts to SharedObjectClass and
    // SharedObject in the thunks succeed.
    return MakeNativeClassOf<SharedObjectClass, SOSharedObjectTraits>(vm, desc);
}

// Flush above answers "flushed" and has no path that answers "pending".
const ClassConstant kSOFlushStatusConstants[] = {StringConstant("FLUSHED", "flushed"),
                                                 StringConstant("PENDING", "pending")};
// This class consists of constants alone, so it is declared from data and needs no thunks or
// traits class of its own.
const DeclaredClassDecl kSOFlushStatusDecl = {"SharedObjectFlushStatus",
                                              "flash.net",
                                              NativeTypeDesc::kFlagFinal,
                                              DeclaredKind::kSlots,
                                              kSOFlushStatusConstants,
                                              RD_COUNT_OF(kSOFlushStatusConstants),
                                              nullptr,
                                              0,
                                              nullptr,
                                              0,
                                              nullptr,
                                              0};

} // namespace

// The two method tables must be the same ones whose sizes kSharedObjectType records, or the counts
// would not fit the rows.
const NativeClassDesc kSharedObjectClassDesc = {&kSharedObjectType,        SOMakeSharedObjectClass,
                                                kSharedObjectClassMethods, nullptr,
                                                kSharedObjectMethods,      nullptr};
const DeclaredClassRecord kSharedObjectFlushStatusClass(kSOFlushStatusDecl);

} // namespace AS3
} // namespace Rediduduv
