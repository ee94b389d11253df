/*
 * Lets scripts hold an application domain as an object, look classes up in it and load byte code
 * files into it. MakeInstance first attaches a new object to the current domain; RunConstructor
 * then replaces that with a fresh child domain, while the two domain getters replace it with an
 * existing one. Load turns a script value into a checked path and reads the file, and LoadBytes
 * copies, parses and hands the bytes to the machine. Domain references are counted, and
 * AdoptDomain takes over one that its caller must already own.
 */
#include "as3/classes/toplevel/object/DomainClass.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/vm/abc/AbcReader.h"
#include "as3/vm/machine/VMAbcFile.h"
#include "as3/vm/script/GlobalObject.h"
#include "kernel/log/Log.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// Larger files are refused before reading: the reader takes 32-bit positions anyway.
constexpr uintmax_t kDomainMaxFileSize = 256u << 20;

// A parsed file that owns its bytes, so they live exactly as long as the file.
class DomainAbcFile : public AbcFile {
public:
    Array<uint8_t> bytes;
};

// Null for a value that is no object, for a null object and for an object of another class, so the
// callers need only one test on the receiver or argument.
DomainInstance* DomainOf(const AS3Value& v) {
    if (!v.IsObject() || !v.AsObject())
        return nullptr;
    return dynamic_cast<DomainInstance*>(static_cast<AS3Object*>(v.AsObject()));
}

// A new Domain object standing for domain (counted inside), or null.
bool MakeDomainValue(VM& vm, VMAppDomain* domain, AS3Value& out) {
    ClassTraits* ct = vm.GetBuiltinClassTraits(VM::kClassDomain);
    InstanceTraits* it = ct ? ct->GetInstanceTraits() : nullptr;
    // MakeInstance reports failure without raising, so the memory error is raised here.
    if (!it || !it->MakeInstance(out)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (DomainInstance* d = DomainOf(out)) {
        // AdoptDomain consumes a reference, and the caller's pointer is only borrowed. Without
        // this count the object would later give up a reference that belongs to another holder.
        domain->AddRef();
        d->AdoptDomain(domain);
    }
    return true;
}

void DomainCurrentDomain(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    AS3Value out;
    if (MakeDomainValue(vm, vm.GetSystemDomain(), out))
        result = std::move(out);
}

void DomainParentDomain(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    DomainInstance* d = DomainOf(self);
    // A receiver without a domain and a domain without a parent both end as null for the script,
    // not as an error.
    VMAppDomain* parent = d && d->GetDomain() ? d->GetDomain()->GetParent() : nullptr;
    if (!parent) {
        result.SetNull();
        return;
    }
    // Built in a local value and moved on success only, so result stays as it was when an error
    // has been raised.
    AS3Value out;
    if (MakeDomainValue(vm, parent, out))
        result = std::move(out);
}

void DomainGetClass(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    DomainInstance* d = DomainOf(self);
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (!d || !d->GetDomain() || argc == 0 || argv[0].IsNullOrUndefined() || !argv[0].ToString(text))
        return;
    // "package::Name" or "package.Name"; no separator: the top level.
    const char* s = text.ToCStr();
    // The first "::" wins over any dot; otherwise the last dot splits the name.
    // "flash.events::Event" has its separator at index 12, so the package is the 12 characters
    // "flash.events" and the name starts at 14. "a.b.C" gives "a.b" and "C", skipping one
    // character instead of two.
    const char* colons = strstr(s, "::");
    const char* dot = strrchr(s, '.');
    const char* sep = colons ? colons : dot;
    StringManager& sm = vm.GetStringManager();
    RIr::ASString package = sep ? sm.CreateFromChars(s, size_t(sep - s)) : sm.GetEmptyString();
    RIr::ASString name = sep ? sm.CreateCopyFromCString(sep + (colons ? 2 : 1)) : text;
    GCPtr<Namespace> ns;
    // Adopt takes over the reference that comes with the namespace, so it is released on leaving
    // the function.
    ns.Adopt(vm.MakeInternedNamespace(kNamespacePublic, package));
    ClassTraits* ct = ns ? d->GetDomain()->FindClassTraitsByName(name.GetEntry(), ns.Get()) : nullptr;
    // The domain is asked first; the global object is only a fallback for names the domain doesn't
    // know.
    if (!ct && ns) {
        if (auto* global = dynamic_cast<GlobalObject*>(vm.GetGlobalObject()))
            ct = global->GetClassTraitsByName(name.GetEntry(), ns.Get());
    }
    Class* klass = ct ? GetClassOf(ct->GetInstanceTraits()) : nullptr;
    if (klass)
        result.SetObject(klass);
    else if (!vm.IsExceptionPending())
        result.SetNull();
}

void DomainLoad(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    DomainInstance* d = DomainOf(self);
    bool parsed = false;
    AS3Value none;
    // A false return means an error was raised and result stays unset; bytes that merely fail to
    // parse give the script false. A missing argument is passed as undefined and ends in TypeError
    // 1507.
    if (d && d->Load(argc > 0 ? argv[0] : none, parsed))
        result.SetBool(parsed);
    (void)vm;
}

void DomainLoadBytes(VM& vm, const AS3Value&, AS3Value&, uint32_t, AS3Value*) {
    (void)vm;
    // The byte-array class has no storage of its own yet: nothing to read from.
    LogNotImplemented(nullptr, "Domain.loadBytes");
}

const NativeMethodDesc kDomainClassMethods[] = {
    {DomainCurrentDomain, nullptr, "currentDomain", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
};
const NativeMethodDesc kDomainInstanceMethods[] = {
    {DomainParentDomain, nullptr, "parentDomain", nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0),
     nullptr},
    {DomainGetClass, nullptr, "getClass", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {DomainLoad, nullptr, "load", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
    {DomainLoadBytes, nullptr, "loadBytes", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1), nullptr},
};
const NativeTypeDesc* const kDomainNoInterfaces[] = {nullptr};
// The counts after the size must agree with the tables in kDomainClassDesc: one class method, no
// class members, four instance methods, no instance members. Change them together with the tables.
const NativeTypeDesc kDomainType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagFinal,
                                    uint16_t(sizeof(DomainInstance)),
                                    1,
                                    0,
                                    4,
                                    0,
                                    0,
                                    "Domain",
                                    "",
                                    &kObjectClassType,
                                    kDomainNoInterfaces};

std::filesystem::path Normalised(const char* path) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and accepts a missing
    // tail. An error yields the empty path, which then fails in file_size and so ends as Error
    // 1500 in Load.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::filesystem::path() : p;
}

} // namespace

const NativeClassDesc kDomainClassDesc = {&kDomainType, MakeDomainClass,        kDomainClassMethods,
                                          nullptr,      kDomainInstanceMethods, nullptr};

ClassTraits* MakeDomainClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<NativeClass, DomainInstanceTraits>(vm, desc);
}

// DomainInstance -------------------------------------------------------------------------------

DomainInstance::DomainInstance(InstanceTraits* traits) : Instance(traits) {}

DomainInstance::~DomainInstance() {
    // The files are released while the domain they were loaded into is still held.
    loaded_.Clear();
    domain_.Reset();
}

// Each counted reference to a collected object has to be reported here, or the collector can't see
// cycles that run through it. A new GCPtr member needs its own visit; basePath_ is a plain string
// and needs none.
void DomainInstance::VisitChildren(GCCollector* collector, GCVisitor visitor) {
    Instance::VisitChildren(collector, visitor);
    domain_.Visit(collector, visitor);
    for (GCPtr<>& f : loaded_)
        f.Visit(collector, visitor);
}

bool DomainInstance::LoadBytes(const uint8_t* bytes, size_t size, const char* name) {
    VM& vm = GetVM();
    Ptr<DomainAbcFile> file = AdoptRef(new DomainAbcFile);
    // At least one byte is allocated so that &bytes[0] is valid for empty input; the reader still
    // gets the true size of 0.
    if (!file || !file->bytes.Resize(size ? size : 1)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    if (size)
        memcpy(&file->bytes[0], bytes, size);
    file->sourceName = String(name);
    // The reader works on the file's own copy, because the caller's buffer may be gone as soon as
    // this method returns, as the one in Load is.
    AbcReader reader(&file->bytes[0], size);
    if (!reader.ReadFile(file.Get()))
        return false;
    GCPtr<> loaded;
    // The machine's result arrives with one reference, which loaded takes over; the entry in
    // loaded_ then keeps the file for as long as this object lives.
    loaded.Adopt(vm.LoadAbcFile(file.Get(), domain_.Get()));
    return loaded && loaded_.PushBack(loaded);
}

bool DomainInstance::Load(const AS3Value& pathValue, bool& parsed) {
    VM& vm = GetVM();
    parsed = false;
    RIr::ASString text = vm.GetStringManager().GetEmptyString();
    if (pathValue.IsNullOrUndefined() || (pathValue.IsObject() && !pathValue.AsObject())) {
        vm.ThrowError(ErrorClass::kTypeError, 1507, {"path"});
        return false;
    }
    if (!pathValue.ToString(text))
        return false;
    std::filesystem::path path(text.ToCStr());
    // A relative path starts from this object's base path, or from the game folder when that is
    // empty. The joined path is what gets checked below, so ".." parts in the script's text are
    // judged together with their base.
    if (path.is_relative()) {
        const String& base = !basePath_.IsEmpty() ? basePath_ : vm.GetGameFolder();
        path = std::filesystem::path(base.ToCStr()) / path;
    }
    const std::string full = path.string();
    if (!IsPathWithinRoots(full.c_str(), vm.GetGameFolder(), vm.GetSaveFolder())) {
        Log::LogContentWarning(GetDefaultLog(),
                               "Domain.load refused \"%s\": outside the game and save folders", full.c_str());
        vm.ThrowError(ErrorClass::kSecurityError, 1500, {text});
        return false;
    }
    // Read what was checked: the normalised path, links already resolved.
    path = Normalised(full.c_str());
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    // The limit is 256 * 1048576 = 268435456 bytes; a file of exactly that size is still read, one
    // byte more is refused.
    if (ec || !in || size > kDomainMaxFileSize) {
        vm.ThrowError(ErrorClass::kError, 1500, {text});
        return false;
    }
    Array<uint8_t> bytes;
    if (!bytes.Resize(size_t(size) ? size_t(size) : 1)) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // If the file shrank after its size was taken, the read comes up short, the stream fails and
    // Error 1500 is raised instead of parsing a partly filled buffer.
    if (size && !in.read(reinterpret_cast<char*>(&bytes[0]), std::streamsize(size))) {
        vm.ThrowError(ErrorClass::kError, 1500, {text});
        return false;
    }
    // The two results differ: parsed tells whether the bytes were loaded, the return value whether
    // the call ended without a pending error.
    parsed = LoadBytes(&bytes[0], size_t(size), full.c_str());
    return !vm.IsExceptionPending();
}

// DomainInstanceTraits -------------------------------------------------------------------------

bool DomainInstanceTraits::MakeInstance(AS3Value& out) {
    void* block = AllocInstance();
    if (!block)
        return false;
    auto* d = ::new (block) DomainInstance(this);
    // The value takes over the object's first reference; counting again here would leave one that
    // nobody releases.
    out.SetObjectNoAddRef(d);
    VMAppDomain* current = GetVM().GetCurrentAppDomain();
    if (current) {
        current->AddRef();
        d->AdoptDomain(current);
    }
    // The directory of the running code's file: no call frames are kept yet, so none.
    d->SetBasePath(String());
    return true;
}

void DomainInstanceTraits::RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) {
    auto* d = dynamic_cast<DomainInstance*>(object);
    if (!d)
        return;
    VM& vm = GetVM();
    DomainInstance* other = argc > 0 ? DomainOf(argv[0]) : nullptr;
    if (other && other->GetTraits() != this)
        other = nullptr; // an instance of a subclass does not count
    VMAppDomain* parent = other ? other->GetDomain() : vm.GetCurrentAppDomain();
    // Without a parent domain no child is made, and the object keeps whatever MakeInstance
    // attached.
    if (!parent)
        return;
    VMAppDomain* child = vm.MakeChildAppDomain(parent);
    if (!child) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return;
    }
    // The new child comes with its own reference, so there is no AddRef as there is for the
    // borrowed domain in MakeInstance.
    d->AdoptDomain(child);
    if (other && !other->GetBasePath().IsEmpty())
        d->SetBasePath(other->GetBasePath());
}

} // namespace AS3
} // namespace Rediduduv
