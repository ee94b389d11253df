// The class Domain: script access to application domains. A domain object stands for one
// application domain, loads byte code into it and looks classes up in it. Files are read only
// below the game's folder and the save folder (VM::SetScriptFileRoots). Game thread only.
#pragma once

#include "as3/vm/script/NativeClass.h"
#include "kernel/container/Array.h"
#include "kernel/string/String.h"
#include "rir/load/http/FileRoots.h"

namespace Rediduduv {
namespace AS3 {

class DomainInstance : public Instance {
public:
    explicit DomainInstance(InstanceTraits* traits);
    ~DomainInstance() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    VMAppDomain* GetDomain() const { return domain_.Get(); }
    // One reference passes in.
    void AdoptDomain(VMAppDomain* domain) { domain_.Adopt(domain); }
    const String& GetBasePath() const { return basePath_; }
    void SetBasePath(const String& path) { basePath_ = path; }

    // Reads path (joined to the base path when relative), parses it and loads it into the domain.
    // Null path: TypeError 1507; outside the game and save folders: SecurityError 1500; not
    // readable: Error 1500. Otherwise the result is whether the bytes parsed.
    bool Load(const AS3Value& path, bool& parsed);
    // Parses bytes as a file named name and loads it when it parses.
    bool LoadBytes(const uint8_t* bytes, size_t size, const char* name);
    size_t GetLoadedFileCount() const { return loaded_.GetSize(); }
    GCObject* GetLoadedFile(size_t i) const { return loaded_[i].Get(); }

private:
    GCPtr<VMAppDomain> domain_;
    String basePath_;
    Array<GCPtr<>> loaded_; // the files loaded through this domain
};

class DomainInstanceTraits : public InstanceTraits {
public:
    DomainInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    // A domain of the current application domain with the base path of the running code.
    bool MakeInstance(AS3Value& out) override;
    // Another Domain (exactly, not a subclass) as argument: a child of its domain with its base
    // path; anything else: a child of the current domain.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
};

// The confinement of file reads to the game and save folders (shared with script-2 loads).
using RIr::IsPathWithinRoots;

extern const NativeClassDesc kDomainClassDesc;
ClassTraits* MakeDomainClass(VM& vm, const NativeClassDesc& desc);

} // namespace AS3
} // namespace Rediduduv
