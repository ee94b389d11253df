// The global object of one script of a loaded ABC file, and its instance traits. The script's
// declared variables are its slots; its initialiser runs at most once, started by the first
// look-up that finds one of its names, by a class of the script asking for it, or by the loader.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/machine/VMAbcFile.h"

namespace Rediduduv {
namespace AS3 {

class ScriptGlobalObject;

class ScriptGlobalInstanceTraits : public InstanceTraits {
public:
    // Script index of file; the slots come with Init.
    ScriptGlobalInstanceTraits(VM& vm, VMAbcFile& file, uint32_t scriptIndex);
    ~ScriptGlobalInstanceTraits() override;

    // The script info's traits as slots; false with VerifyError pending (a bad index or list).
    bool Init();

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    GCObject* GetAbcFile() const override { return file_.Get(); }
    // A new global object with both flags clear.
    bool MakeInstance(AS3Value& out) override;

    VMAbcFile& GetFile() const { return *file_; }
    uint32_t GetScriptIndex() const { return scriptIndex_; }
    uint32_t GetInitMethod() const { return initMethod_; }
    uint32_t GetTraitCount() const { return traitCount_; }
    uint32_t GetTraitPosition() const { return traitPosition_; }

private:
    GCPtr<VMAbcFile> file_;
    uint32_t scriptIndex_;
    uint32_t initMethod_ = 0;
    uint32_t traitCount_ = 0;
    uint32_t traitPosition_ = 0;
    bool valid_ = false;
};

class ScriptGlobalObject : public Instance {
public:
    // The global object of a script with its traits, its classes bound to it (one reference for
    // the caller in out). False with an error pending.
    static bool Make(VM& vm, VMAbcFile& file, uint32_t scriptIndex, AS3Value& out);

    explicit ScriptGlobalObject(ScriptGlobalInstanceTraits* traits);

    // As the global object: calling it raises TypeError 1006, new on it TypeError 1007.
    bool Call(const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) override;
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;

    // A look-up that found a binding here starts the initialiser first.
    SlotInfo* GlobalSlotHook(SlotInfo* found, const RIr::ASStringEntry* name, const Namespace* ns,
                             int64_t& index) override;

    // Sets the declared values and pushes the initialiser's frame (the caller runs it); once.
    // True when a frame was pushed.
    bool RunInitializer();
    // Runs the initialiser to its end unless it has started; then the object.
    ScriptGlobalObject* GetInitialized();
    // Runs the initialiser unless it has started; one cut short by the frame limit is left to
    // run again.
    void RunInitializerOnDemand();
    // Makes this object the script object of the classes the script defines.
    void BindClasses();

    bool IsInitialized() const { return initialized_ != 0; }
    bool IsInitializing() const { return initializing_ != 0; }
    ScriptGlobalInstanceTraits* GetGlobalTraits() const {
        return static_cast<ScriptGlobalInstanceTraits*>(traits_.Get());
    }

private:
    uint8_t initialized_ = 0;
    uint8_t initializing_ = 0;
};

} // namespace AS3
} // namespace Rediduduv
