// Classes defined by byte code: their class traits (made when a file's classes are registered),
// instance traits (made on demand from the instance info, parents first) and class object
// (made when the byte code creates the class; its static initialiser runs once). Game thread
// only.
#pragma once

#include <cstdint>

#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/machine/VMAbcFile.h"

namespace Rediduduv {

struct AbcInstanceInfoHeader;

namespace AS3 {

class ScriptClass;
class ScriptGlobalObject;
class ScriptInstanceTraits;
struct FixedValueStack;

// The class traits of the parent an instance info names: null without an error when it names
// none (super name 0); null with VerifyError 1001 when the name does not resolve in the file's
// domain, when the class would be its own ancestor, or when the parent is an interface.
ClassTraits* GetParentClassTraits(VMAbcFile& file, uint32_t classIndex);

// The loader's step for the classes of a file, in file order: a class whose name the file's
// domain (or a parent domain) defines already keeps that class, a class in a namespace under
// "rediduduv.rir" is native and skipped, every other one gets ScriptClassTraits in the domain;
// then their instance traits are made. On a refusal the error is logged and cleared, the classes
// entered leave the domain again and the answer is false.
bool RegisterScriptClasses(VMAbcFile& file);

class ScriptClassTraits : public ClassTraits {
public:
    // The file gains a reference; nothing is read yet.
    ScriptClassTraits(VM& vm, VMAbcFile& file, uint32_t classIndex);
    ~ScriptClassTraits() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    GCObject* GetAbcFile() const override;
    // Asking for the class object runs its script's global code, which creates it.
    void MakeClass() override;

    // Makes the instance traits (the parents' first, without recursion) and then the static
    // slots. False with an error pending; a chain that fails leaves no half-made traits behind.
    bool EnsureInstanceTraits();
    // The class info's traits as slots of these traits; false with an error pending.
    bool AddStaticTraits();
    // The class object under the scope chain scopes[0..count) (the global object first); its
    // static initialiser is pushed and run. Null with an error pending.
    ScriptClass* CreateClassObject(const AS3Value* scopes, uint32_t count);
    // The static variables and constants of the class object from the class info.
    bool SetInitialValues(AS3Object* classObject);
    // That of the instance traits (its initialiser run first); null before they exist.
    ScriptGlobalObject* GetScriptObject();

    VMAbcFile& GetFile() const { return *file_; }
    uint32_t GetClassIndex() const { return classIndex_; }
    ClassTraits* GetParentLink() const { return parentLink_.Get(); }
    FixedValueStack* GetStoredScope() const { return scope_; }
    FixedValueStack* GetMethodScope() const override { return scope_; }

private:
    friend class ScriptClass;

    // Builds the instance traits of this class alone; its parent's exist already.
    bool BuildInstanceTraits(ClassTraits* parent);
    ScriptInstanceTraits* GetScriptInstanceTraits() const;

    GCPtr<VMAbcFile> file_;
    uint32_t classIndex_;
    GCPtr<ClassTraits> parentLink_;
    FixedValueStack* scope_ = nullptr;
    uint32_t staticCount_ = 0;
    uint32_t staticPosition_ = 0;
    bool parentResolved_ = false;
    bool staticsAdded_ = false;
    bool building_ = false; // in the parent chain being built now
};

class ScriptInstanceTraits : public InstanceTraits {
public:
    static constexpr int32_t kTemplateCountdown = 4;

    // Reads name, flags and the constructor body; the slots and interfaces come with Init.
    ScriptInstanceTraits(VM& vm, VMAbcFile& file, InstanceTraits* parent, const AbcInstanceInfoHeader& header,
                         uint32_t dataPosition);
    ~ScriptInstanceTraits() override;

    // The declared slots laid out after the parent's, then the interfaces; false with
    // VerifyError pending (1053 for a bad traits list, 1014 for a missing interface).
    bool Init();

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;
    GCObject* GetAbcFile() const override;
    void MakeClass() override { EnsureScriptInitialized(); }
    // An object of the nearest native base class's kind (a display object, an array ...) laid
    // out by these traits; a plain instance when every base is Object or a script class.
    bool MakeInstance(AS3Value& out) override;
    // Pushes the instance initialiser's frame; the caller runs it.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override;
    bool ResolveInterfaces(VMAppDomain* domain, Traits* implementer) override;

    // The parent's declared values first, then the instance info's own.
    bool SetInitialValues(AS3Object* object);
    // The first four instances from the byte code, later ones by copying a template.
    bool InitializeSlots(AS3Object* object);

    // The script global object, its initialiser run first when it has not started.
    ScriptGlobalObject* GetScriptObject();
    ScriptGlobalObject* PeekScriptObject() const;
    void SetScriptObject(ScriptGlobalObject* global);
    void EnsureScriptInitialized();

    FixedValueStack* GetStoredScope() const { return scope_; }
    FixedValueStack* GetMethodScope() const override { return scope_; }
    // Ownership passes in; the previous one is destroyed.
    void SetStoredScope(FixedValueStack* scope);
    int32_t GetConstructorBody() const { return constructorBody_; }
    // What entering the constructor needs (its body, scope, global object, parameter count),
    // made once the class object (and so the stored scope) exists and dropped with that scope;
    // null without a constructor body or scope.
    const ScriptEntry* GetConstructorEntry();
    // What super() runs in the constructor, found once: nothing (Object's constructor), a script
    // base's constructor (its entry), or the base's own construct operation.
    enum SuperConstructor : uint8_t { kSuperUnknown, kSuperNothing, kSuperScript, kSuperByBase };
    SuperConstructor GetSuperConstructor();
    int32_t GetCountdown() const { return countdown_; }
    AS3Object* GetTemplate() const { return static_cast<AS3Object*>(template_.Get()); }
    VMAbcFile& GetFile() const { return *file_; }

private:
    GCPtr<VMAbcFile> file_;
    GCPtr<> scriptObject_;
    int32_t countdown_ = kTemplateCountdown;
    GCPtr<> template_;
    // What an instance takes from the template: the byte runs of the slots script laid out (zero
    // in a fresh instance, so copied whole), the counted values among them (their counts taken
    // in one pass after the copy), and the slots of native members (set by the native base's
    // construction, so each copied as an assignment).
    struct TemplateRun {
        uint32_t at;
        uint32_t end;
    };
    struct TemplateCounted {
        uint32_t at;
        uint32_t kind;
    };
    bool MakeTemplatePlan();
    Array<TemplateRun> templateRuns_;
    Array<TemplateCounted> templateCounted_;
    Array<const SlotInfo*> templateSlots_;
    // Every byte of the runs is zero in the template (null, 0, false, undefined): a plain
    // instance, made on a zeroed block, already holds them.
    bool templateRunsZero_ = false;
    uint32_t interfacePosition_;
    int32_t constructorBody_ = -1;
    uint32_t constructorMethod_ = 0;
    ScriptEntry constructorEntry_; // file set once made
    SuperConstructor superConstructor_ = kSuperUnknown;
    uint32_t traitCount_ = 0;
    uint32_t traitPosition_ = 0;
    bool traitsRead_ = false;
    bool nativeBaseFound_ = false;
    FixedValueStack* scope_ = nullptr;
    // The nearest native base other than Object (held through the parent chain); null: plain.
    InstanceTraits* nativeBase_ = nullptr;
};

// The class object of a class defined by byte code: its static slots follow the object.
class ScriptClass : public Class {
public:
    // Memory sized for the static slots; the initial values are set and the stored scope taken
    // from scopes. Null with an error pending.
    static ScriptClass* Create(ScriptClassTraits* traits, const AS3Value* scopes, uint32_t count);

    explicit ScriptClass(ScriptClassTraits* traits);
    ~ScriptClass() override;

    // Makes the instance, gives it its slot values and pushes its constructor's frame.
    bool Construct(AS3Value& result, uint32_t argc, AS3Value* argv) override;
    // Pushes and runs the class info's static initialiser with this class as this.
    void RunStaticInitializer();
};

} // namespace AS3
} // namespace Rediduduv
