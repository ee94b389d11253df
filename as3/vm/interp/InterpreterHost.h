// What the interpreter asks of the object model: error objects, catch-type tests and calls of
// objects. The machine implements it; until then each answer is the plain fallback below.
// Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/interp/ScriptEntry.h"
#include "as3/vm/interp/SiteTable.h"
#include "as3/vm/interp/WordCode.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/value/AS3Value.h"

namespace Rediduduv {
namespace AS3 {

class ClassTraits;
class ErrorInfo;
class Interpreter;
class Traits;
class Multiname;
struct CallFrame;
struct ScriptEntry;
struct CatchTypeRecord;

class InterpreterHost {
public:
    virtual ~InterpreterHost() = default;

    // Makes an instance of the error class with the message and id. The fallback gives the
    // message string, so an error is never lost.
    virtual void MakeError(ErrorClass cls, const ErrorInfo& info, AS3Value& out);
    // Whether value is an instance of the catch type (its class, a base or an interface).
    virtual bool CatchTypeMatches(CallFrame& frame, CatchTypeRecord& type, const AS3Value& value);
    // Moves an error that the object model raised during a conversion (a valueOf or toString
    // that threw, a default value that is no primitive) to the interpreter; true when there was one.
    virtual bool TakeModelError(Interpreter&) { return false; }
    // Runs an object's call operation; returns with an exception pending on failure.
    virtual void CallObject(Interpreter& interp, GCObject* function, AS3Value& thisValue, AS3Value& result,
                            uint32_t& argc, AS3Value* argv, bool nativeCaller);

    // The object model's side of the property instructions. Each returns with an exception
    // pending on failure; the fallbacks raise VerifyError 1001 (not available).
    //
    // The multiname of an instruction operand; false with an error pending when there is none.
    virtual bool GetOperandMultiname(Interpreter& interp, CallFrame& frame, uint32_t index, Multiname& out);
    // The same multiname where the host keeps it (read in place, never changed), or null: the
    // interpreter then asks GetOperandMultiname.
    virtual const Multiname* FindOperandMultiname(CallFrame& frame, uint32_t index) {
        (void)frame, (void)index;
        return nullptr;
    }
    // Takes the run-time parts mn asks for off the stack (top moves down).
    virtual bool ReadRuntimeParts(Interpreter& interp, AS3Value*& top, Multiname& mn);
    // Slot id (1-based) of a non-null object.
    virtual void GetSlot(Interpreter& interp, GCObject* object, uint32_t id, AS3Value& out);
    virtual void SetSlot(Interpreter& interp, GCObject* object, uint32_t id, const AS3Value& value);
    // The receiver passed the null and undefined checks.
    virtual void GetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                             AS3Value& out);
    virtual void SetProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                             const AS3Value& value, bool init);
    virtual void DeleteProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                bool& out);
    // The holder of mn: the scope stack innermost first, the frame's saved scopes, then the
    // globals; out stays undefined when nothing binds the name.
    virtual void FindProperty(Interpreter& interp, CallFrame& frame, const Multiname& mn, AS3Value& out);
    // The same search for operand index of the frame's file, which the site (when given) keeps.
    virtual void FindPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t index, ScopeSiteRecord* site,
                                const Multiname& mn, AS3Value& out) {
        (void)index, (void)site;
        FindProperty(interp, frame, mn, out);
    }
    // findproperty, findpropstrict (lex false) or getlex (lex true) of operand index answered
    // from the finds the site kept of earlier searches: true with the holder (or getlex's value)
    // in out, or an error raised; false when the full search must run.
    virtual bool FindPropertyRemembered(Interpreter& interp, CallFrame& frame, uint32_t index,
                                        const ScopeSiteRecord& site, bool lex, AS3Value& out) {
        (void)interp, (void)frame, (void)index, (void)site, (void)lex, (void)out;
        return false;
    }
    virtual void CallProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                              AS3Value& result, uint32_t argc, AS3Value* argv);
    // setproperty (initproperty when init) of operand nameIndex of frame's code: the same write,
    // which the site (when given) may keep what the look-up found in (the base form just writes
    // by name).
    virtual void SetPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, WriteSiteRecord* site,
                               const AS3Value& receiver, const Multiname& mn, const AS3Value& value,
                               bool init) {
        (void)frame, (void)nameIndex, (void)site;
        SetProperty(interp, receiver, mn, value, init);
    }
    // callproperty of operand nameIndex of frame's code: the same call, which the site (when
    // given) may keep what the look-up found in (the base form just calls by name).
    virtual void CallPropertyAt(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, CallSiteRecord* site,
                                const AS3Value& receiver, const Multiname& mn, AS3Value& result,
                                uint32_t argc, AS3Value* argv) {
        (void)frame, (void)nameIndex, (void)site;
        CallProperty(interp, receiver, mn, result, argc, argv);
    }

    // Whether every object value the loop meets is an AS3Object with traits: the loop's direct
    // paths (call entries, call sites, element and coerce shortcuts) read them only then.
    virtual bool HasScriptObjects() const { return false; }
    // The class traits of Object (which keeps every value but undefined), or null: the loop answers
    // a coercion to it without CoerceToClass.
    virtual ClassTraits* GetObjectClass() { return nullptr; }
    // Frames set up without a look-up. The call entry of method-table entry index of traits when
    // it is a script method (made once and kept by the table); null otherwise.
    virtual ScriptEntry* GetMethodEntry(Traits* traits, int32_t index) {
        (void)traits, (void)index;
        return nullptr;
    }
    // getproperty of operand nameIndex on a non-null String through the site's memory (which
    // GetPropertyCached fills with String's traits and the getter's slot): true when it answered
    // into out. The fallback: never.
    virtual bool ReadCachedStringProperty(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                          const AS3Value& receiver, const PropertySiteRecord& site,
                                          AS3Value& out) {
        (void)interp, (void)frame, (void)nameIndex, (void)receiver, (void)site, (void)out;
        return false;
    }
    // What a call by operand nameIndex of frame's file calls on receiver, when the answer holds
    // for every object of receiver's traits: a ScriptEntry, a native method tagged with
    // kSiteNativeTag (or its NativeCallEntry, tagged with kSiteNativeTag | kSiteNativeEntryTag),
    // or a data slot of the traits (MakeSiteSlotTarget) whose value is called;
    // 0 when the call must be made by name.
    virtual uint64_t ResolveCallSite(CallFrame& frame, uint32_t nameIndex, GCObject* receiver) {
        (void)frame, (void)nameIndex, (void)receiver;
        return 0;
    }
    // callproperty on the object receiver at a site: the entry of the script function the
    // receiver's class prototype held when the site's call by name last found it there, while
    // that still holds for this receiver (fn: the prototype's value); null for the call by name.
    // Raises nothing.
    virtual const ScriptEntry* GetKeptPrototypeEntry(const CallSiteRecord& site, GCObject* receiver,
                                                     const AS3Value*& fn) {
        (void)site, (void)receiver, (void)fn;
        return nullptr;
    }
    // The same for a native method the prototype holds (Object's functions): whether the kept
    // call still holds for this receiver (site.protoNative then calls it). Raises nothing.
    virtual bool HoldsKeptPrototypeNative(const CallSiteRecord& site, GCObject* receiver) {
        (void)site, (void)receiver;
        return false;
    }
    // The same for a receiver of Boolean, a number kind or String (every value of such a kind
    // has one set of traits): a native method tagged as above, or 0; serial receives the
    // traits' serial number (0: none).
    virtual uint64_t ResolveValueCallSite(CallFrame& frame, uint32_t nameIndex, const AS3Value& receiver,
                                          uint64_t& serial) {
        (void)frame, (void)nameIndex, (void)receiver;
        serial = 0;
        return 0;
    }
    // A call site's word for a native method (tagged as above), also for the method-table
    // calls of natives.
    virtual uint64_t NativeSiteTarget(const NativeMethodDesc& method) {
        return uint64_t(uintptr_t(&method)) | kSiteNativeTag;
    }
    // constructprop by operand nameIndex of frame's file on holder: the constructor entry of the
    // script class that holder's property of that name holds (kept by the site), when the loop
    // may make the object and enter the constructor itself; null for the construction by name.
    // Raises nothing.
    virtual const ScriptEntry* GetConstructEntry(CallFrame& frame, uint32_t nameIndex, ConstructSiteRecord& site,
                                                 GCObject* holder) {
        (void)frame, (void)nameIndex, (void)site, (void)holder;
        return nullptr;
    }
    // The new object of the class whose constructor entry is given, with its slot values; false
    // with nothing pending when it cannot be made here.
    virtual bool MakeConstructedObject(const ScriptEntry& entry, AS3Value& out) {
        (void)entry, (void)out;
        return false;
    }
    // constructsuper in frame: the base class's constructor entry; null with nothing set when
    // the base constructor runs nothing (Object's); null otherwise for the call by the base
    // traits. Raises nothing.
    virtual const ScriptEntry* GetSuperConstructEntry(CallFrame& frame, bool& nothing) {
        (void)frame;
        nothing = false;
        return nullptr;
    }

    // findpropcache and getlexcache after a search by operand nameIndex ran: compiles the find
    // the site kept into the loop's part of the record when the loop can take it; false otherwise.
    virtual bool FillScopeSite(Interpreter& interp, CallFrame& frame, uint32_t nameIndex, bool lex,
                               ScopeSiteRecord& site) {
        (void)interp, (void)frame, (void)nameIndex, (void)lex, (void)site;
        return false;
    }
    // A getlexcache fused with the getproperty after it, after the search was taken from the site
    // and its slot held object: writes into the site's read part what the getproperty of operand
    // nameIndex finds on that object's traits, kept for the scope version now (readTraits null
    // when it is no plain data slot). Raises nothing.
    virtual void FillScopeRead(CallFrame& frame, uint32_t nameIndex, GCObject* object, ScopeSiteRecord& site) {
        (void)frame, (void)nameIndex, (void)object, (void)site;
    }
    // Element access: writes element index of a non-null object; false when the object takes no such write (the
    // name path runs then), true when done or raised.
    virtual bool SetElement(Interpreter& interp, GCObject* object, uint32_t index, const AS3Value& value) {
        (void)interp, (void)object, (void)index, (void)value;
        return false;
    }

    // Calls and construction; result is the instruction's result slot, which starts undefined.
    virtual void CallValue(Interpreter& interp, const AS3Value& function, const AS3Value& self,
                           AS3Value& result, uint32_t argc, AS3Value* argv);
    // A native method a call site or method-table entry names: CallValue of it by default.
    virtual void CallNative(Interpreter& interp, const NativeMethodDesc& method, const AS3Value& self,
                            AS3Value& result, uint32_t argc, AS3Value* argv);
    // The same for arguments a call site's native entry (NativeCallEntry) found as declared and
    // complete: no count check, coercion or completion. CallNative by default.
    virtual void CallNativeDirect(Interpreter& interp, const NativeMethodDesc& method, const AS3Value& self,
                                  AS3Value& result, uint32_t argc, AS3Value* argv) {
        CallNative(interp, method, self, result, argc, argv);
    }
    // After a thunk the interpreter ran itself (the machine's NativeCallEntry on its own
    // interpreter) pushed frames or left an exception (frames: the count before the call): what
    // CallNativeDirect does after its thunk, the pushed frames run and the machine's exception
    // handed to interp.
    virtual void SettleNativeCall(Interpreter& interp, uint32_t frames) { (void)interp, (void)frames; }
    // A non-null object's construct operation.
    virtual void ConstructObject(Interpreter& interp, GCObject* constructor, AS3Value& result, uint32_t argc,
                                 AS3Value* argv);
    // callproplex: the property's value called with an undefined this.
    virtual void CallPropertyLex(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                 AS3Value& result, uint32_t argc, AS3Value* argv);
    virtual void ConstructProperty(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                   AS3Value& result, uint32_t argc, AS3Value* argv);
    // Method-table entry index of the receiver's traits, or of the base of the frame's origin
    // traits when super is set; a getter's result is called in turn with the arguments. A script
    // method may only push its frame (the loop enters it).
    enum MethodCallForm : uint8_t { kCallMethod, kCallGetter };
    virtual void CallByMethodIndex(Interpreter& interp, CallFrame& frame, bool super, MethodCallForm form,
                                   const AS3Value& receiver, int32_t index, AS3Value& result, uint32_t argc,
                                   AS3Value* argv, uint32_t given);
    virtual void CallSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                           const Multiname& mn, AS3Value& result, uint32_t argc, AS3Value* argv);
    virtual void ConstructSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                                uint32_t argc, AS3Value* argv);
    // factory is a non-null object.
    virtual void ApplyType(Interpreter& interp, GCObject* factory, AS3Value& result, uint32_t argc,
                           AS3Value* argv);

    // Object creation. pairs holds name, value, name, value ... bottom first.
    virtual void NewObject(Interpreter& interp, AS3Value* pairs, uint32_t pairCount, AS3Value& out);
    virtual void NewArray(Interpreter& interp, AS3Value* values, uint32_t count, AS3Value& out);
    // A frame's rest array or arguments object: an Array of copies of count values, with callee
    // (when given and not undefined) as an arguments object's callee. The base makes a NewArray.
    virtual void NewArgumentList(Interpreter& interp, const AS3Value* values, uint32_t count,
                                 const AS3Value* callee, AS3Value& out);
    // An activation or catch scope of the traits.
    virtual void NewScopeObject(Interpreter& interp, Traits* traits, AS3Value& out);
    // The class a multiname index of the frame's file names, or null.
    virtual ClassTraits* ResolveTypeOperand(Interpreter& interp, CallFrame& frame, uint32_t nameIndex);
    // newfunction over the frame's saved chain and the interpreter's scope stack; newclass
    // likewise (the class's base value is already off the stack).
    virtual void NewFunction(Interpreter& interp, CallFrame& frame, uint32_t methodIndex, AS3Value& out);
    virtual void NewClass(Interpreter& interp, CallFrame& frame, uint32_t classIndex, AS3Value& out);
    // newactivation (the frame's body) or newcatch (handler index of the frame's body) of
    // translated code, whose operand is an index rather than traits.
    virtual void NewFrameScope(Interpreter& interp, CallFrame& frame, bool catchScope, uint32_t handler,
                               AS3Value& out);

    // getproperty by name, which the site (when given) keeps what it found in (PropertySiteRecord).
    virtual void GetPropertyCached(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                   AS3Value& out, PropertySiteRecord* site);
    // The site's answer for a non-null object before any name is built: true with out written
    // (or an error pending) on a hit of a slot whose name is the operand's; false on a miss.
    virtual bool ReadCachedProperty(Interpreter& interp, CallFrame& frame, uint32_t nameIndex,
                                    GCObject* object, const PropertySiteRecord& site, AS3Value& out);
    // The interned name string of a name operand, or null.
    virtual const RIr::ASStringEntry* GetOperandNameEntry(CallFrame& frame, uint32_t index);
    virtual void GetSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                          const Multiname& mn, AS3Value& out);
    virtual void SetSuper(Interpreter& interp, CallFrame& frame, const AS3Value& receiver,
                          const Multiname& mn, const AS3Value& value);
    // Slot index (not id) of the object's traits.
    virtual void GetSlotIndex(Interpreter& interp, GCObject* object, uint32_t index, AS3Value& out);
    virtual void SetSlotIndex(Interpreter& interp, GCObject* object, uint32_t index, const AS3Value& value,
                              bool init);
    virtual void GetByIndex(Interpreter& interp, GCObject* object, uint32_t index, AS3Value& out);
    // Whether the data slot of a non-null object (id 1-based, or the traits' slot index when
    // byIndex) is a writable plain one holding exactly this string, so that writing the string
    // there again cannot fail. The fallback: no.
    virtual bool SlotHoldsString(GCObject* object, uint32_t slot, bool byIndex,
                                 const RIr::ASStringEntry* entry);

    // Types. The class traits a value stands for when it is a class object, else null.
    virtual ClassTraits* GetClassOfValue(const AS3Value& value);
    virtual bool IsOfType(const AS3Value& value, ClassTraits* type);
    // Converts value in place; false when refused (nothing pending) or raised.
    virtual bool CoerceToClass(Interpreter& interp, ClassTraits* type, AS3Value& value);
    // type passed the kind test (a class or function object); false with an error pending.
    virtual bool InstanceOf(Interpreter& interp, const AS3Value& value, const AS3Value& type, bool& out);
    // object passed the null and undefined checks.
    virtual bool HasPropertyIn(Interpreter& interp, const AS3Value& name, const AS3Value& object, bool& out);

    // Enumeration (1-based indexes, 0 at the end). hasnext and the readers see the value itself;
    // hasnext2 may move object along its prototype chain.
    virtual uint32_t NextIndex(Interpreter& interp, const AS3Value& object, uint32_t index);
    virtual void NextNameOrValue(Interpreter& interp, const AS3Value& object, uint32_t index, bool value,
                                 AS3Value& out);
    virtual bool HasNext2(Interpreter& interp, AS3Value& object, uint32_t& index);

    // E4X. getdescendants on a non-null object: a new XMLList into out. esc_xelem: converts
    // value in place; false with nothing pending when the XML classes are missing.
    virtual void GetDescendants(Interpreter& interp, const AS3Value& receiver, const Multiname& mn,
                                AS3Value& out);
    virtual bool EscapeXmlElement(Interpreter& interp, AS3Value& value);
};

} // namespace AS3
} // namespace Rediduduv
