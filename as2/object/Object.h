// The base of every script-2 object: collectable, with its members, its __proto__ link, a
// __resolve handler, watchpoints and an optional host attachment. Natives reach it through its
// ObjectInterface. Script thread only: counts, colours and tables change without locks.
#pragma once

#include <cstdint>

#include "as2/context/StringContext.h"
#include "as2/table/NameTables.h"
#include "as2/value/Value.h"
#include "kernel/heap/Memory.h"
#include "kernel/ref/Collectable.h"
#include "rir/script/Value.h"

namespace Rediduduv {
namespace RIr {
class ASString;
class DisplayObjectBase;
class MovieImpl;
} // namespace RIr
namespace Render {
struct Matrix2x4;
} // namespace Render

namespace AS2 {

class Environment;
class Object;

// What GetObjectType answers; natives compare it before touching class fields.
enum class ObjectType : int32_t {
    kNone = 0,
    kMovieClip = 2,
    kDisplayObject = 3,
    kTextField = 4,
    kOtherDisplayObject = 5,
    kObject = 6, // plain objects and the super object
    kArray = 7,
    kString = 8,
    kNumber = 9,
    kBoolean = 10,
    kTextFieldObject = 13,
    kMatrix = 15,
    kPoint = 16,
    kRectangle = 17,
    kColorTransform = 18,
    kColor = 21,
    kFunction = 23,
    kMovieClipLoader = 25,
    kBitmapData = 26,
    kLoadVars = 27,
    kXML = 28,
    kXMLNode = 29,
    kTextFormat = 30,
    kStyleSheet = 31,
    kSound = 32,
    kDate = 35,
    kDropShadowFilter = 38,
    kGlowFilter = 39,
    kBlurFilter = 40,
    kBevelFilter = 41,
    kColorMatrixFilter = 42,
    kTextSnapshot = 43,
    kSharedObject = 44,
};

// Told each member VisitMembers passes over.
class MemberVisitor {
public:
    virtual ~MemberVisitor() = default;
    virtual void Visit(const RIr::ASString& name, const Value& value, uint8_t flags) = 0;
};

// VisitMembers flags.
enum VisitFlag : uint32_t {
    kVisitPrototypes = 1, // the prototype chain follows
    kVisitHidden = 4,     // members flagged not enumerated too
    kVisitUnsetRaw = 8,   // unset placeholders pass as undefined instead of asking their owner
};

// The operations every script object answers, in their fixed order.
class ObjectInterface {
public:
    virtual ~ObjectInterface() = default;

    // The object's own text form, null when it has none.
    virtual const char* GetTextValue(Environment* env) = 0;
    virtual ObjectType GetObjectType() const = 0;
    // The script store: read-only members refuse (false), setters and watchpoints run.
    virtual bool SetMember(Environment* env, const RIr::ASString& name, const Value& value,
                           uint8_t flags) = 0;
    virtual bool GetMember(Environment* env, const RIr::ASString& name, Value* out) = 0;
    // This object's own member only; out gets its value and flags.
    virtual bool FindMember(const StringContext& st, const RIr::ASString& name, Value* out) = 0;
    // False when absent or flagged not deletable.
    virtual bool DeleteMember(const StringContext& st, const RIr::ASString& name) = 0;
    virtual bool SetMemberFlags(const StringContext& st, const RIr::ASString& name, uint8_t flags) = 0;
    // instance: the object whose placeholders are asked (this object when null).
    virtual void VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                              ObjectInterface* instance) = 0;
    virtual bool HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) = 0;
    // False only when the member table cannot make room.
    virtual bool SetMemberRaw(const StringContext& st, const RIr::ASString& name, const Value& value,
                              uint8_t flags) = 0;
    // False when missing; out then holds the nearest __resolve handler met, or is untouched.
    virtual bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) = 0;
    // Function objects answer a counted reference to themselves; others the empty reference.
    virtual FunctionRef AsFunctionRef() = 0;
    // False, the old link kept, when proto's chain reaches this object or memory runs out.
    virtual bool SetPrototype(const StringContext& st, Object* proto) = 0;
    // The "__constructor__" member as a function, empty when none.
    virtual FunctionRef GetConstructor(const StringContext& st) = 0;
    virtual bool IsSuper() const = 0;
    virtual bool IsBuiltinPrototype() const = 0;
    // Prototypes keep the interfaces their class implements; others ignore it. False when refused.
    virtual bool AddInterface(const StringContext& st, int32_t index, Object* ctor) = 0;
    // Whether prototype lies on this object's chain (or, with interfaces, is implemented there).
    virtual bool InstanceOf(Environment* env, Object* prototype, bool includeInterfaces) = 0;
    virtual bool Watch(const StringContext& st, const RIr::ASString& name, const FunctionRef& callback,
                       const Value& userData) = 0;
    virtual bool Unwatch(const StringContext& st, const RIr::ASString& name) = 0;

    // SetMemberRaw under a name given as text (interned first), flags 0.
    bool SetMemberRawByName(const StringContext& st, const char* name, const Value& value);
};

class Object : public Collectable, public ObjectInterface {
public:
    static constexpr uint32_t kStatId = 324;
    RD_HEAP_NEW_DELETE(kStatId)

    using UserData = RIr::Value::ObjectInterface::UserData;

    // Count 1, no prototype.
    explicit Object(CycleCollector* collector);
    // Count 1, the collector of the environment's global context and Object's prototype (built
    // on first use) as __proto__.
    explicit Object(Environment* env);
    // The collector's end of an object (finalization): member and watch tables freed, releasing
    // only what the collector does not see (strings, handles, placeholders, unresolved classes,
    // resolve handlers), and the attachment told. Prototype and resolve handler are left alone.
    ~Object() override;
    // The end of an object outside the collector (a construction that failed part-way): as the
    // destructor, and the resolve handler and prototype are released too. Never for an object
    // that a release has handed to the collector.
    static void Delete(Object* object);

    static Object* FromInterface(ObjectInterface* iface) { return static_cast<Object*>(iface); }
    ObjectInterface* GetInterface() { return this; }

    // Members of kinds 6, 8 and 9, the resolve handler, the watch entries, then the prototype.
    void VisitChildren(CycleCollector* collector, CollectableVisit mode) override;

    Object* GetPrototype() const { return prototype_; }
    const FunctionRef& GetResolveHandler() const { return resolveHandler_; }
    void SetResolveHandler(const FunctionRef& handler) { resolveHandler_.Assign(handler); }
    const MemberTable& GetMembers() const { return members_; }
    const WatchpointTable* GetWatchpoints() const { return watches_; }
    bool HasProperties() const { return hasProperties_ != 0; }

    // Attaches host data (replacing and telling the earlier one); the movie is told on detach.
    void SetUserData(RIr::MovieImpl* movie, UserData* data);
    UserData* GetUserData() const { return userData_; }
    void DetachUserData();

    // Primary operations beside the children visit.
    // The wrapped primitive of Boolean and Number objects; undefined here.
    virtual void GetPrimitiveValue(Value* out) { out->SetUndefined(); }
    // True when this object is the prototype (prototypes also ask their interfaces).
    virtual bool DoesImplement(Environment* env, Object* prototype);
    // The display object a script object stands for (not counted), null here.
    virtual RIr::DisplayObjectBase* GetBoundDisplayObject() const { return nullptr; }
    // A super object's saved this (natives called through it run with that this), and its
    // step after such a call; nothing for other objects.
    virtual ObjectInterface* GetSuperThis() const { return nullptr; }
    virtual void AfterSuperCall(const StringContext& st) { (void)st; }

    // "__constructor__" as a function value, not enumerated, not deletable.
    bool SetConstructorMember(const StringContext& st, const FunctionRef& ctor);

    // The members "a", "b", "c", "d", "tx", "ty" as a matrix (each ToNumber, then a float);
    // absent ones take the identity's.
    void ReadMatrix(Environment* env, Render::Matrix2x4* out);

    // Default operations.
    const char* GetTextValue(Environment*) override { return nullptr; }
    ObjectType GetObjectType() const override { return ObjectType::kObject; }
    bool SetMember(Environment* env, const RIr::ASString& name, const Value& value, uint8_t flags) override;
    bool GetMember(Environment* env, const RIr::ASString& name, Value* out) override;
    bool HasMember(const StringContext& st, const RIr::ASString& name, bool includePrototypes) override;
    FunctionRef GetConstructor(const StringContext& st) override;
    bool IsSuper() const override { return false; }
    bool IsBuiltinPrototype() const override { return false; }
    bool AddInterface(const StringContext&, int32_t, Object*) override { return false; }
    bool InstanceOf(Environment* env, Object* prototype, bool includeInterfaces) override;
    bool FindMember(const StringContext& st, const RIr::ASString& name, Value* out) override;
    bool DeleteMember(const StringContext& st, const RIr::ASString& name) override;
    bool SetMemberFlags(const StringContext& st, const RIr::ASString& name, uint8_t flags) override;
    void VisitMembers(const StringContext& st, MemberVisitor* visitor, uint32_t visitFlags,
                      ObjectInterface* instance) override;
    bool SetMemberRaw(const StringContext& st, const RIr::ASString& name, const Value& value,
                      uint8_t flags) override;
    bool GetMemberRaw(const StringContext& st, const RIr::ASString& name, Value* out) override;
    FunctionRef AsFunctionRef() override { return FunctionRef(); }
    bool SetPrototype(const StringContext& st, Object* proto) override;
    bool Watch(const StringContext& st, const RIr::ASString& name, const FunctionRef& callback,
               const Value& userData) override;
    bool Unwatch(const StringContext& st, const RIr::ASString& name) override;

protected:
    // A function reference as the collector sees it (drop mode releases it).
    static void VisitFunctionRef(CycleCollector* collector, FunctionRef& ref, CollectableVisit mode);
    // A stored value as the collector sees it: objects, functions and properties (drop mode
    // releases them).
    static void VisitStoredValue(CycleCollector* collector, Value& value, CollectableVisit mode);
    // The table's blocks come from the global context's heap.
    static Heap* HeapOf(const StringContext& st);

    // Replaces the prototype pointer alone (no "__proto__" member, no cycle test).
    void SetPrototypeSlot(Object* proto) { AssignObjectRef(&prototype_, proto); }

    // Runs the watchpoint of name, if any: value becomes the callback's result. False when none.
    bool TriggerWatchpoint(Environment* env, const RIr::ASString& name, Value* value);

private:
    void FreeTables();

    RIr::MovieImpl* userDataMovie_ = nullptr;
    UserData* userData_ = nullptr;
    Object* prototype_ = nullptr;
    MemberTable members_;
    FunctionRef resolveHandler_;
    WatchpointTable* watches_ = nullptr;
    uint8_t hasProperties_ = 0;
};

} // namespace AS2
} // namespace Rediduduv
