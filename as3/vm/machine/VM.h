// The script machine of one movie: the standard namespaces, interned namespaces, application
// domains with their class tables, the class traits of the built-in classes, the global object,
// the pending exception, name resolution over traits, dynamic properties and prototypes, and the
// calls of native methods. Game thread only.
#pragma once

#include <cstdint>
#include <new>

#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VMInterface.h"
#include "as3/vm/object/AS3Object.h"
#include "as3/vm/object/ErrorClass.h"
#include "as3/vm/object/ErrorInfo.h"
#include "as3/vm/object/Multiname.h"
#include "as3/vm/object/Namespace.h"
#include "as3/vm/object/StringManager.h"
#include "as3/vm/object/Traits.h"
#include "as3/vm/value/AS3Value.h"
#include "as3/vm/value/AS3ValueCompare.h"
#include "as3/vm/value/VMValueHash.h"
#include "kernel/container/Array.h"
#include "kernel/container/HashTable.h"
#include "kernel/heap/Memory.h"
#include "kernel/string/String.h"

namespace Rediduduv {
class AbcFile;
namespace RIr {
class MovieImpl;
}

namespace AS3 {

class ErrorInfo;
class ScriptHostServices;
class ArgumentList;
class Interpreter;
class VMAbcFile;
class VMInterpreterHost;
struct FixedValueStack;
struct MethodCodeTable;
struct NativeCallEntry;

// An application domain: a parent to ask first, a class table and the child domains.
class VMAppDomain : public GCObject {
public:
    using ClassTable = HashTable<QNameKey, GCPtr<ClassTraits>, QNameKeyHash, QNameKeyEqual>;

    VMAppDomain(VM& vm, VMAppDomain* parent);
    ~VMAppDomain() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override;

    // Appends child (counted) and makes this domain its parent.
    bool AddChild(VMAppDomain* child);
    bool AddClassTraits(const RIr::ASString& name, Namespace* ns, ClassTraits* traits);
    // Takes a class out of this domain's own table when traits are what it holds there.
    bool RemoveClassTraits(const RIr::ASStringEntry* name, const Namespace* ns, const ClassTraits* traits);
    // The parent chain first, then this domain's table; the namespaces of a set in order.
    ClassTraits* FindClassTraits(const Multiname& mn) const;
    ClassTraits* FindClassTraitsByName(const RIr::ASStringEntry* name, const Namespace* ns) const;

    // Releases child's entry; false when it is not a child of this domain.
    bool RemoveChild(VMAppDomain* child);
    // Depth first among the children: the domain whose child domain is, or null.
    VMAppDomain* FindParentOf(const VMAppDomain* domain);
    VMAppDomain* GetParent() const { return parent_; }
    size_t GetChildCount() const { return children_.GetSize(); }
    size_t GetClassCount() const { return classes_.GetSize(); }
    // Calls f(ClassTraits*) for each class of this domain's own table, in the table's order.
    template <class F> void ForEachClass(F&& f) const {
        for (auto it = classes_.begin(); it != classes_.end(); ++it)
            if (it->value)
                f(it->value.Get());
    }

private:
    VM& vm_;
    VMAppDomain* parent_;
    ClassTable classes_;
    Array<GCPtr<VMAppDomain>> children_;
};

class VM : public VMInterface {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    // The built-in class traits, in the machine's fixed order.
    enum BuiltinClass : uint32_t {
        kClassClass,
        kClassObject,
        kClassNamespace,
        kClassFunction,
        kClassBoolean,
        kClassNumber,
        kClassInt,
        kClassUInt,
        kClassString,
        kClassArray,
        kClassQName,
        kClassCatch,
        kClassVector,
        kClassVectorInt,
        kClassVectorUInt,
        kClassVectorDouble,
        kClassVectorString,
        kClassApplicationDomain,
        kClassDomain,
        kClassVoid,
        kBuiltinClassCount,
    };
    enum StandardNamespace : uint32_t {
        kNsPublic,
        kNsBuiltin,
        kNsVector,
        kNsProxy,
        kNsXml,
        kStandardNsCount
    };

    static const char* const kBuiltinUri;
    static const char* const kProxyUri;
    static const char* const kXmlUri;

    // The machine registers with its collector; both must outlive it.
    VM(StringManager& strings, GCCollector& collector);
    ~VM() override;
    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    // a < b and a <= b of the language; a NaN on either side makes both false.
    static void LessThan(bool& ok, bool& result, const AS3Value& a, const AS3Value& b) {
        AS3::LessThan(ok, result, a, b);
    }
    static void LessEquals(bool& ok, bool& result, const AS3Value& a, const AS3Value& b) {
        AS3::LessEquals(ok, result, a, b);
    }

    bool IsInitialized() const { return initialized_; }
    bool IsInDestruction() const { return inDestruction_; }
    GCCollector& GetCollector() const { return *collector_; }

    // VMInterface --------------------------------------------------------------------------------
    StringManager& GetStringManager() override { return *strings_; }
    // The object's default value (DefaultValueOfObject), an entry into native code as
    // CheckAllocationFailures describes.
    bool ToPrimitiveOfObject(GCObject* object, AS3Value& out, int hint) override;
    // valueOf then toString for a Number hint, the reverse for a String hint.
    bool DefaultValueOfObject(GCObject* object, AS3Value& out, int hint);
    void ThrowTypeError(const ErrorInfo& info) override;
    // Final: the machine's own callers read the flag without a virtual call.
    bool IsExceptionPending() const final { return exceptionPending_; }
    uint32_t GetTraitsTypeCode(GCObject* object) override;
    bool IsClassObject(GCObject* object) override;
    RIr::ASString GetTraitsName(GCObject* object) override;
    bool GetQNameParts(GCObject* object, Namespace** ns, RIr::ASString* localName) override;
    Namespace* GetPublicNamespace() override { return standardNs_[kNsPublic].Get(); }
    Namespace* GetDefaultXmlNamespace() override { return defaultXmlNs_.Get(); }
    Namespace* MakeInternedNamespace(int32_t kind, const RIr::ASString& uri) override;
    void SetDefaultXmlNamespace(Namespace* ns) override { defaultXmlNs_ = ns; }
    GCPtr<Namespace>* GetDefaultXmlNamespaceCell() override { return &defaultXmlNs_; }
    // The XML classes' equality and addition, entries from script into native code as
    // CheckAllocationFailures describes: a failure gives ok false, or true from XmlAdd with
    // MemoryError #1000 pending.
    int XmlEquals(const AS3Value& x, const AS3Value& y, bool& ok) override;
    bool XmlAdd(AS3Value& result, const AS3Value& x, const AS3Value& y) override;

    // E4X --------------------------------------------------------------------------------------
    // What the XML classes lend the machine once they exist: equality and addition of XML
    // values, the descendants of an object, the escaping of esc_xelem.
    struct E4XSupportOps {
        int (*equals)(VM& vm, const AS3Value& x, const AS3Value& y, bool& ok) = nullptr;
        bool (*add)(VM& vm, AS3Value& result, const AS3Value& x, const AS3Value& y) = nullptr;
        // out receives a new XMLList; false with an exception pending.
        bool (*descendants)(VM& vm, const AS3Value& receiver, const Multiname& mn, AS3Value& out) = nullptr;
        // Converts value to String in place and escapes it as element text.
        bool (*escapeElement)(VM& vm, AS3Value& value) = nullptr;
    };
    void InstallE4XSupport(const E4XSupportOps& ops) { e4x_ = ops; }
    const E4XSupportOps& GetE4XSupport() const { return e4x_; }
    bool HasE4XSupport() const { return e4x_.descendants != nullptr; }
    // The five settings of the XML class.
    struct XmlClassSettings {
        bool ignoreComments = true;
        bool ignoreProcessingInstructions = true;
        bool ignoreWhitespace = true;
        bool prettyPrinting = true;
        int32_t prettyIndent = 2;
    };
    XmlClassSettings& GetXmlClassSettings() { return xmlSettings_; }
    // The XML and XMLList instance traits once found (not counted: their classes live as long
    // as the machine).
    InstanceTraits*& XmlTraitsCache(bool list) { return list ? xmlListTraits_ : xmlTraits_; }

    // Exceptions ---------------------------------------------------------------------------------
    // The pending value is a new instance of the error class made with the message
    // "Error #<n>: <text>" (the error table's text with args in place of %1, %2 ...) and the
    // number; the class and number are kept beside it.
    void ThrowError(ErrorClass errorClass, int32_t number, std::initializer_list<ErrorArg> args = {});
    void ThrowErrorOfClass(ErrorClass errorClass, const ErrorInfo& info);
    void ThrowArgumentError(const ErrorInfo& info) { ThrowErrorOfClass(ErrorClass::kArgumentError, info); }
    void ThrowEvalError(const ErrorInfo& info) { ThrowErrorOfClass(ErrorClass::kEvalError, info); }
    void ThrowRangeError(const ErrorInfo& info) { ThrowErrorOfClass(ErrorClass::kRangeError, info); }
    void ThrowReferenceError(const ErrorInfo& info) { ThrowErrorOfClass(ErrorClass::kReferenceError, info); }
    void ThrowURIError(const ErrorInfo& info) { ThrowErrorOfClass(ErrorClass::kURIError, info); }
    void ThrowVerifyError(const ErrorInfo& info) { ThrowErrorOfClass(ErrorClass::kVerifyError, info); }
    void ClearException();
    // The most bytes one script request may take at once (a length, a copy, the pieces of a
    // result): a larger one raises MemoryError 1000 before any memory is taken, instead of
    // growing the process towards what the system refuses late or never.
    static constexpr uint64_t kDefaultScriptRequestLimit = uint64_t(1) << 30;
    uint64_t GetScriptRequestLimit() const { return scriptRequestLimit_; }
    void SetScriptRequestLimit(uint64_t bytes) { scriptRequestLimit_ = bytes; }
    // True when a request of bytes is within the limit; false with MemoryError 1000 pending.
    bool CheckScriptRequest(uint64_t bytes);
    ErrorClass GetPendingErrorClass() const { return pendingClass_; }
    int32_t GetPendingErrorNumber() const { return pendingNumber_; }
    const AS3Value& GetPendingException() const { return pendingValue_; }
    // The class traits of an error class, loaded on first use; null for a class of the list
    // without a record of its own.
    ClassTraits* GetErrorClassTraits(ErrorClass errorClass);
    // Constructs an instance of the error class with the info's message and number into out;
    // false, with the message string in out, when none could be made.
    bool MakeErrorObject(ErrorClass errorClass, const ErrorInfo& info, AS3Value& out);
    // Writes the text of an exception no handler caught (its getStackTrace result, else its
    // string form) as an uncaught-error output line. The pending state is left as it was.
    void LogExceptionWithStackTrace(const AS3Value& value);
    // What the log line of an uncaught value adds when the interpreter recorded where it arose:
    // " (name \"n\", receiver R, method M, line L)" with the parts known, then a line
    // "    at M (line L)" for each script call that led there; false (out unchanged) when
    // nothing is known. Runs no script.
    bool DescribeErrorOrigin(const AS3Value& value, String& out);
    // Texts that go into error messages: a name ("n", or "uri::n" in a namespace that is not
    // public), a type ("flash.display.Sprite", a class object's "Sprite$"), the type of a
    // value's holder, and a value itself ("\"text\"", 5, null, "flash.display::Sprite@1a2b").
    // Run no script.
    String ErrorNameText(const Multiname& name);
    String ErrorTypeText(const Traits* traits);
    String ErrorHolderText(const AS3Value& holder);
    String ErrorValueText(const AS3Value& value);
    // A native method as "flash.display::Sprite/startDrag()" (a getter "get n()", a setter
    // "set n()"), its class taken from the receiver.
    String ErrorNativeMethodText(const NativeMethodDesc& method, const AS3Value& self);
    // Makes a saved exception pending again (as it was before a nested piece of work).
    void RestorePendingException(ErrorClass errorClass, int32_t number, const AS3Value& value);

    // Namespaces, domains and classes ------------------------------------------------------------
    Namespace* GetStandardNamespace(StandardNamespace which) const { return standardNs_[which].Get(); }
    Namespace* GetBuiltinNamespace() const { return standardNs_[kNsBuiltin].Get(); }
    VMAppDomain* GetSystemDomain() const { return systemDomain_.Get(); }
    VMAppDomain* GetDefaultDomain() const { return defaultDomain_.Get(); }
    // The domain code runs in: with several domains in use, the domain of the top frame's file;
    // otherwise (or without frames) the default one.
    VMAppDomain* GetCurrentAppDomain() const;
    // A new child of parent with one reference for the caller; null when memory ran out. Once
    // the machine runs, a new domain means several are in use.
    VMAppDomain* MakeChildAppDomain(VMAppDomain* parent);
    bool AreSeveralDomainsInUse() const { return severalDomains_; }
    // Objects record their domain only while several domains are in use.
    void SetAppDomainIfEnabled(GCPtr<VMAppDomain>& holder, VMAppDomain* domain) const {
        if (severalDomains_)
            holder = domain;
    }
    // Takes domain out of the tree below the system domain (its parent's reference released).
    // False while a file is loading, for the system and default domains, and when not found.
    bool RemoveAppDomain(VMAppDomain* domain);
    // Enters the class under its instance traits' name and namespace.
    bool RegisterClassTraits(ClassTraits* traits, VMAppDomain* domain);
    ClassTraits* GetClassTraits(const Multiname& mn, VMAppDomain* domain) const;
    // The class a multiname of file names: a plain name through the file's domain chain, a type
    // name ("Vector.<T>", nested ones too) as the vector class of its element. Null when a part
    // names no class, the element is "*", the base of a type name is not Vector, or memory ran
    // out; nothing is raised.
    ClassTraits* GetClassTraitsOfAbcName(VMAbcFile& file, uint32_t index);
    // As GetClassTraits; a name that names any name ("*") answers the Class traits.
    ClassTraits* FindClassTraitsInDomain(const Multiname& mn, VMAppDomain* domain) const;
    // The class object of traits, made when missing (a script class's by running its script's
    // initialiser). Null when there is none or the initialiser raised (pending then).
    Class* GetClassObject(ClassTraits* traits);
    // The class object of "Name", "package.Name", "package::Name" or "Vector.<T>" (nested
    // element names too) in domain, the current one when null. Null when absent; an exception
    // raised on the way stays pending.
    Class* FindClassByName(const char* text, size_t length, VMAppDomain* domain);
    // FindClassByName into out; absent raises ReferenceError 1065.
    bool GetClassByName(const RIr::ASString& name, VMAppDomain* domain, AS3Value& out);
    // Constructs an instance of klass into result. A failed construction (no class, or the
    // constructor raised) gives false and a null result and leaves no exception pending.
    bool ConstructInstance(GCPtr<AS3Object>& result, Class* klass, uint32_t argc, AS3Value* argv);
    // The same for a class found by name in the system domain.
    bool ConstructByClassName(GCPtr<AS3Object>& result, const char* name, uint32_t argc, AS3Value* argv);
    // The class objects of the built-in classes, made on first use.
    Class* GetBuiltinClass(BuiltinClass which);
    Class* GetObjectClass() { return GetBuiltinClass(kClassObject); }
    Class* GetQNameClass() { return GetBuiltinClass(kClassQName); }
    Class* GetIntClass() { return GetBuiltinClass(kClassInt); }
    Class* GetUIntClass() { return GetBuiltinClass(kClassUInt); }
    Class* GetStringClass() { return GetBuiltinClass(kClassString); }
    Class* GetArrayClass() { return GetBuiltinClass(kClassArray); }
    Class* GetBooleanClass() { return GetBuiltinClass(kClassBoolean); }
    Class* GetNumberClass() { return GetBuiltinClass(kClassNumber); }
    Class* GetVectorClass() { return GetBuiltinClass(kClassVector); }
    Class* GetVectorDoubleClass() { return GetBuiltinClass(kClassVectorDouble); }
    // The class a multiname of file names, as a type: the untyped name gives the Class traits;
    // else as GetClassTraitsOfAbcName.
    ClassTraits* GetTraitsOfAbcMultiname(VMAbcFile& file, uint32_t index);
    // GetTraitsOfAbcMultiname for coercions: the name Object answers at once.
    ClassTraits* ResolveClassOfMultiname(VMAbcFile& file, uint32_t index);
    // The value a slot of declared type index (of file) starts with: undefined untyped, false,
    // 0, NaN for Boolean, int, uint, Number, null for other classes; undefined when not found.
    void GetDefaultValueOfAbcType(VMAbcFile& file, uint32_t index, AS3Value& out);
    // The traits that name a value's type: a class object's instance traits, Object's for null,
    // void's for undefined.
    Traits* GetValueTypeTraits(const AS3Value& value) const;
    // The tracer's code of a declared type: 2 untyped (also Object, Function and classes not
    // found), 3 another class, 5 Boolean, 6 int, 7 uint, 8 Number, 9 String.
    uint32_t GetClassKindOfMultiname(VMAbcFile& file, uint32_t index);
    // The class traits that stand for a value of each kind (Object for null and undefined).
    ClassTraits* GetValueClassTraits(const AS3Value& value);
    // Whether value belongs to the class: numbers by range, null and undefined to none.
    bool IsOfType(const AS3Value& value, ClassTraits* type) const;
    // IsOfType of the class named "Name", "pkg.Name" or "pkg::Name" in domain.
    bool IsOfClassName(const AS3Value& value, const char* name, VMAppDomain* domain);
    // The instance traits of what calling (or, for a class, constructing) value yields; null
    // when untyped or unknown.
    InstanceTraits* GetResultTraitsOfCallable(const AS3Value& value);
    InstanceTraits* GetResultTraitsOfThunk(const NativeMethodDesc& method);
    // The class traits of a native record's parent (or of an interface record) in domain.
    ClassTraits* FindParentClassTraits(const NativeTypeDesc* type, VMAppDomain* domain) const;
    // Runs a native class's factory and registers the class in the system domain.
    ClassTraits* LoadNativeClass(const NativeClassDesc& desc);

    ClassTraits* GetBuiltinClassTraits(BuiltinClass which) const { return builtins_[which].Get(); }
    InstanceTraits* GetBuiltinInstanceTraits(BuiltinClass which) const;
    InstanceTraits* GetObjectInstanceTraits() const { return GetBuiltinInstanceTraits(kClassObject); }
    InstanceTraits* GetFunctionObjectTraits() const { return functionTraits_.Get(); }
    // The traits of native function values and closures, method-index values and method-table
    // values and closures, when the Function class supplies its own (else the common ones).
    void SetFunctionValueTraits(InstanceTraits* thunk, InstanceTraits* methodIndex,
                                InstanceTraits* vtableIndex);
    InstanceTraits* GetGlobalTraits() const { return globalTraits_.Get(); }
    AS3Object* GetGlobalObject() const { return static_cast<AS3Object*>(globalObject_.Get()); }
    const AS3Value& GetGlobalValue() const { return globalValue_; }
    ClassTraits* GetByteArrayClassTraits() const { return byteArrayTraits_.Get(); }
    // The system domain's flash.text.TextFormat class, found at the first call and kept: text
    // fields make their formats through it. Null when the class library lacks it.
    Class* GetTextFormatClass();
    // An empty ByteArray into out; false when memory ran out.
    bool MakeByteArray(AS3Value& out);
    // The class-object methods: isPrototypeOf, hasOwnProperty and propertyIsEnumerable in the
    // builtin namespace, the getters prototype and length and the method toString.
    bool AddStandardClassMethods(ClassTraits* traits);

    // Loaded ABC files (not counted) --------------------------------------------------------------
    // A new file object in domain (the default one when null), with one reference for the
    // caller; null when memory ran out.
    VMAbcFile* LoadAbcFile(AbcFile* file, VMAppDomain* domain);
    void AddAbcFile(VMAbcFile* file) { abcFiles_.PushBack(file); }
    void RemoveAbcFile(VMAbcFile* file);
    size_t GetAbcFileCount() const { return abcFiles_.GetSize(); }
    // The loaded file of that name (byte for byte) in domain, with a reference for the caller;
    // null when none.
    VMAbcFile* FindAbcFile(const char* name, size_t length, VMAppDomain* domain) const;
    // Appends every loaded file in load order and answers their count.
    size_t GetAbcFiles(Array<GCPtr<VMAbcFile>>& out) const;
    // The interned name of the top frame's file into name; unchanged without frames.
    void GetTopFrameFileName(RIr::ASString& name) const;
    bool IsLoadingAbcFile() const { return loadingAbc_; }

    // Name resolution ----------------------------------------------------------------------------
    // The traits that stand for a value of each kind.
    Traits* GetValueInstanceTraits(const AS3Value& value) const;
    // The traits a value's class is named after (getQualifiedClassName, describeType): as
    // GetValueInstanceTraits, but a number is typed by its value: a whole number within int's
    // range (not -0) is an int, any other number a Number, whatever kind holds it.
    Traits* GetValueNameTraits(const AS3Value& value) const;
    // The binding of mn in traits: a namespace set is searched namespace by namespace, the newest
    // slot of a name first. Null when absent or when the name's conversion raised.
    SlotInfo* ResolveMultiname(Traits* traits, const Multiname& mn, int64_t& index, AS3Object* holder);
    // Traits bindings, dynamic properties (public names only), prototypes.
    void FindPropertyBinding(const AS3Value& value, const Multiname& mn, int mode, PropRef& ref);
    // One entry of a scope chain: its bindings; for the global object or a with scope also its
    // dynamic properties and prototypes, found ones held by the scope value itself.
    void FindScopeProperty(const AS3Value& scope, const Multiname& mn, int mode, PropRef& ref);
    // The global objects in load order (of traits' file only, when traits are given).
    void FindPropertyInGlobals(const Multiname& mn, Traits* traits, PropRef& ref);
    // A definition the scripts of file declare (a variable, function or class of a script's
    // global object), held by that global object.
    void FindDefinitionInFile(const Multiname& mn, GCObject* file, PropRef& ref);
    // Bit 8 of a scope value's flags: an object pushed by a with statement.
    static constexpr uint32_t kWithScopeBit = 1u << 8;

    // While above zero, constant slots accept writes (their initialisation).
    uint32_t GetInitDepth() const { return initDepth_; }
    void RaiseInitDepth() { ++initDepth_; }
    void LowerInitDepth() { --initDepth_; }

    // Fills the run-time parts of a multiname from the operand stack (the name above the
    // namespace), popping what it takes. False with TypeError 1010 (undefined) or 1009 (null)
    // pending for a bad run-time namespace.
    bool ReadMultinameRuntimeParts(AS3Value*& top, Multiname& mn);

    // The folders Domain.load may read below: the game's and the save folder (empty: none).
    void SetScriptFileRoots(const String& gameFolder, const String& saveFolder) {
        gameFolder_ = gameFolder;
        saveFolder_ = saveFolder;
    }
    const String& GetGameFolder() const { return gameFolder_; }
    const String& GetSaveFolder() const { return saveFolder_; }

    // Calls a thunk, a thunk closure or a callable object with self; false with an exception
    // pending.
    bool CallFunction(const AS3Value& function, const AS3Value& self, AS3Value& result, uint32_t argc,
                      AS3Value* argv);
    // The shared entry of native members that exist only so that movies naming them run: the
    // call yields undefined and a warning names the member. The thunk signature carries no
    // record, so calls recognise the entry and report it with theirs (true when it was one).
    static void NotImplementedStub(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc,
                                   AS3Value* argv);
    static bool ReportIfNotImplemented(const NativeMethodDesc& method);
    // Calls a native method with this: ArgumentError 1063 when the count lies outside the
    // method's declared range; arguments of declared types are coerced in place (TypeError 1034
    // on refusal); a method that declares types or defaults gets its missing arguments filled
    // up to its maximum. False with an exception pending.
    bool InvokeNative(const NativeMethodDesc& method, const AS3Value& self, AS3Value& result, uint32_t argc,
                      AS3Value* argv);
    // InvokeNative without the report of entries that are not implemented.
    bool CallNativeEntry(const NativeMethodDesc& method, const AS3Value& self, AS3Value& result,
                         uint32_t argc, AS3Value* argv);
    // Coerces argv[0..argc) to the method's declared argument types; false with TypeError 1034
    // pending at the first refusal.
    bool CoerceNativeArguments(const NativeMethodDesc& method, uint32_t argc, AS3Value* argv);
    // The given arguments, then up to the maximum: the empty value of each declared type (false,
    // 0, "", NaN, null; undefined untyped), the trailing ones from the default records.
    bool CompleteNativeArguments(const NativeMethodDesc& method, uint32_t argc, const AS3Value* argv,
                                 ArgumentList& out);
    void GetEmptyValueOfArgType(const NativeArgType* type, AS3Value& out);
    void GetNativeDefaultValue(const NativeArgDefault& record, AS3Value& out);
    // Arguments-ready calls of statically bound code: no count check, no coercion. The receiver
    // is in the list's result slot, which receives the result.
    bool InvokeNativeChecked(NativeThunk thunk, ArgumentList& args);

    // Native code entered from script (a native method, getter or setter, a construction, a
    // coercion or conversion, an object's own property operation) reports memory it could not
    // get as MemoryError #1000 to the script that asked: each entry catches std::bad_alloc
    // (RaiseOutOfMemory, where names the entry for the log line), and checks the thread's count
    // of refused requests (Memory::ThreadFailureCount, read as before on entry) on the way out.
    // Nothing is done on the way out while the count stands.
    void CheckAllocationFailures(uint32_t before, AS3Value* result = nullptr) {
        if (Memory::ThreadFailureCount() != before) [[unlikely]]
            RaiseAllocationFailures(before, result);
    }
    void RaiseOutOfMemory(const char* where, AS3Value* result = nullptr);
    // Failures since before that no error reported: MemoryError #1000 in place of what the work
    // raised (but a memory error or the end of script); result (when given) holds nothing then.
    void RaiseAllocationFailures(uint32_t before, AS3Value* result);
    // Entry index of traits' method table for the receiver in the list's result slot: a script
    // method's frame is pushed (not run), a native entry is called at once.
    bool CallByMethodIndex(int32_t index, Traits* traits, ArgumentList& args, uint32_t given);
    // TypeError 1010 for undefined, 1009 for null; nothing otherwise.
    void ThrowIfNullOrUndefined(const AS3Value& value);
    // Constructs the class found by name (FindClassByName) into out; ReferenceError 1065 when
    // absent. False with an exception pending.
    bool ConstructByName(const char* name, VMAppDomain* domain, AS3Value& out, uint32_t argc, AS3Value* argv);
    // ConstructByName in the default domain; success also needs a value that is not null or
    // undefined.
    void ConstructValueByName(bool& success, AS3Value& out, const char* name, uint32_t argc, AS3Value* argv);
    // A new instance of the class a native type record names, its native constructor run.
    void ConstructNativeByType(bool& success, AS3Value& out, const NativeTypeDesc* type, uint32_t argc,
                               AS3Value* argv);

    // Classes of native records ------------------------------------------------------------------
    // {name, ns} through domain's parent chain, then its own table; no native class is made.
    ClassTraits* FindClassTraitsByNameInDomain(const RIr::ASString& name, const Namespace* ns,
                                               VMAppDomain* domain) const;
    // As FindClassTraitsByNameInDomain, then the native classes (made and entered in the system
    // domain on first use).
    ClassTraits* FindOrCreateClass(const RIr::ASString& name, const Namespace* ns, VMAppDomain* domain);
    // A class named by package and name C strings (a null package is the top level).
    ClassTraits* FindClassOfNativeName(const char* name, const char* package, VMAppDomain* domain);
    ClassTraits* GetClassTraitsOfNativeType(const NativeTypeDesc* type);
    // Resolved once per record.
    ClassTraits* GetClassTraitsOfArgType(const NativeArgType* type);
    // The entry by which call sites call method without the general native path, made once;
    // null for a method whose declaration it cannot describe.
    const NativeCallEntry* GetNativeCallEntry(const NativeMethodDesc& method);
    // The call a native entry makes once its arguments are as declared: the thunk with the
    // out-of-memory handling of CallNativeEntry (self is not result). Inline: a call site's
    // native call runs it straight from the loop.
    void RunNativeThunk(const NativeMethodDesc& method, const AS3Value& self, AS3Value& result, uint32_t argc,
                        AS3Value* argv) {
        const uint32_t failures = Memory::ThreadFailureCount();
        try {
            method.thunk(*this, self, result, argc, argv);
        } catch (const std::bad_alloc&) {
            RaiseOutOfMemory(method.name, &result);
        }
        CheckAllocationFailures(failures, &result);
    }
    // Calls the property mn of any value with receiver as this: an object's own call-property
    // operation, else the binding of its class (ReferenceError 1069 on a sealed holder without
    // it, TypeError 1006 otherwise). False with an exception pending.
    bool CallPropertyOnValue(const Multiname& mn, const AS3Value& receiver, AS3Value& result, uint32_t argc,
                             AS3Value* argv);

    // Script output (trace) ------------------------------------------------------------------------
    // kind 0 is trace text. Without a sink the text goes nowhere.
    using OutputSink = void (*)(void* context, uint32_t kind, const char* text, size_t length);
    void SetOutputSink(OutputSink sink, void* context) {
        outputSink_ = sink;
        outputContext_ = context;
    }
    void WriteOutput(uint32_t kind, const char* text, size_t length) const {
        if (outputSink_)
            outputSink_(outputContext_, kind, text, length);
    }
    // The movie's services of the package functions; not owned, none until the host gives them.
    void SetHostServices(ScriptHostServices* services) { hostServices_ = services; }
    ScriptHostServices* GetHostServices() const { return hostServices_; }
    // The playing movie whose interval timers run flash.utils.Timer; not owned, none by default.
    void SetScriptMovie(RIr::MovieImpl* movie) { scriptMovie_ = movie; }
    RIr::MovieImpl* GetScriptMovie() const { return scriptMovie_; }
    // registerClassAlias: a later registration of an alias replaces its class; the class's
    // alias becomes this one; the ABC files of both classes keep their alias sets. False when
    // memory ran out.
    bool RegisterClassAlias(const RIr::ASString& alias, GCObject* classObject);
    // The class object registered under alias, or null.
    GCObject* FindClassByAlias(const RIr::ASString& alias) const;
    // The alias last registered for a class object; the empty string when it has none.
    RIr::ASString GetClassAlias(const GCObject* classObject) const;
    // Output kind of an uncaught exception's line.
    static constexpr uint32_t kOutputUncaughtError = 1;
    // The object flash.desktop.Clipboard.generalClipboard answers: empty until its first read,
    // then held until the machine ends.
    GCPtr<AS3Object>& GetGeneralClipboardHolder() { return generalClipboard_; }

    // The interpreter that runs the frames of script classes and globals (not owned); null
    // until one is attached.
    Interpreter* GetInterpreter() const { return interpreter_; }
    // Attaches another interpreter; null attaches the machine's own again.
    void SetInterpreter(Interpreter* interpreter) {
        interpreter_ = interpreter ? interpreter : ownInterpreter_;
    }

    // Frames run on the attached interpreter. Outside a running loop the machine holds the one
    // pending exception: what the interpreter raised is moved here when these return.
    // Pushes a frame for a method body (translated on its first call); false with an error
    // pending when nothing was pushed.
    bool AddFrame(const AS3Value& function, MethodCodeTable* code, uint32_t bodyIndex, AS3Value* result,
                  GCObject* globalObject, FixedValueStack* savedScope, Traits* originTraits,
                  const AS3Value& thisValue, uint32_t argc, const AS3Value* argv);
    // The list a frame's register after its parameters holds: an Array of copies of count
    // values, with callee (when given and not undefined) as its callee property for an arguments
    // object. False with MemoryError pending when it cannot be made.
    bool MakeArgumentList(const AS3Value* first, size_t count, const AS3Value* callee, AS3Value& out);
    // Runs the top count frames to their end; answers the count still owed.
    uint32_t ExecuteCode(uint32_t count);
    // Moves an exception left on the interpreter to the machine; true when there was one.
    bool TakeInterpreterException();
    // Frames on the attached interpreter.
    uint32_t GetFrameDepth() const;
    // Runs the frames pushed above depth (constructors of script classes only push theirs).
    void RunPushedFrames(uint32_t depth);
    // Constructs an object of a class object (or any constructible object) and runs what it
    // pushed; false with an exception pending.
    bool Construct(const AS3Value& constructor, AS3Value& result, uint32_t argc, AS3Value* argv);

    // Reads an ABC block into domain (the default one when null): registers its classes, makes
    // the global object of each script (added to the globals name look-ups search) and, with
    // run set, runs the last script's initialiser. A refused file is logged, leaves nothing
    // registered and gives null; otherwise the file with one reference for the caller.
    VMAbcFile* LoadAbcFile(AbcFile* file, VMAppDomain* domain, bool run);
    // Appends a global object to the list name look-ups search (counted).
    bool AddGlobalObject(GCObject* global);
    size_t GetGlobalObjectCount() const { return globals_.GetSize(); }
    // Moves on whenever what a scope search finds may change while every scope entry keeps its
    // traits: globals or classes added or taken away, names added to or deleted from a global
    // object or Object's prototype, or any traits ended. Caches of scope searches keep the count
    // they were made at.
    uint64_t GetScopeVersion() const { return scopeVersion_ + Traits::GetEndedCount(); }
    const uint64_t* GetScopeVersionCell() const override { return &scopeVersion_; }
    void BumpScopeVersion() { ++scopeVersion_; }
    // Every name a class's prototype object has held, by a bit of its text's hash: a name whose
    // bit is clear is in no prototype (AS3Object::FindInPlainPrototypes answers such a miss
    // without a search). Bits are never cleared; a deleted name only costs its searches.
    void AddPrototypeName(const RIr::ASStringEntry* name) {
        const uint32_t bit = name->GetHash() & (kPrototypeNameBits - 1);
        prototypeNames_[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    bool MayBePrototypeName(const RIr::ASStringEntry* name) const {
        const uint32_t bit = name->GetHash() & (kPrototypeNameBits - 1);
        return (prototypeNames_[bit >> 6] >> (bit & 63)) & 1;
    }

private:
    bool BuildBuiltins();
    // The loaded file whose translated code is table (with its code store), or null.
    VMAbcFile* FindLoadedCodeFile(const MethodCodeTable* table) const;
    bool CallFunctionNoRun(const AS3Value& function, const AS3Value& self, AS3Value& result, uint32_t argc,
                           AS3Value* argv);

    bool initialized_ = false;
    bool inDestruction_ = false;
    StringManager* strings_;
    GCCollector* collector_;

    bool exceptionPending_ = false;
    uint32_t initDepth_ = 0;
    ErrorClass pendingClass_ = ErrorClass::kError;
    int32_t pendingNumber_ = 0;
    AS3Value pendingValue_;
    bool makingError_ = false;
    GCPtr<ClassTraits> errorClasses_[kErrorClassCount];
    uint64_t scriptRequestLimit_ = kDefaultScriptRequestLimit;

    bool severalDomains_ = false;
    bool loadingAbc_ = false;
    GCPtr<VMAppDomain> systemDomain_;
    GCPtr<VMAppDomain> defaultDomain_;
    GCPtr<Namespace> standardNs_[kStandardNsCount];
    HashTable<Key16, GCPtr<Namespace>, Key16KeyHash> internedNs_;
    GCPtr<ClassTraits> builtins_[kBuiltinClassCount];
    GCPtr<InstanceTraits> functionTraits_;
    GCPtr<InstanceTraits> functionValueTraits_[3];
    String gameFolder_;
    String saveFolder_;
    GCPtr<Namespace> defaultXmlNs_;
    E4XSupportOps e4x_;
    XmlClassSettings xmlSettings_;
    InstanceTraits* xmlTraits_ = nullptr;
    InstanceTraits* xmlListTraits_ = nullptr;
    GCPtr<InstanceTraits> globalTraits_;
    GCPtr<> globalObject_;
    AS3Value globalValue_;
    GCPtr<ClassTraits> byteArrayTraits_;
    GCPtr<ClassTraits> textFormatTraits_;
    Array<GCObject*> globals_;
    uint64_t scopeVersion_ = 1;
    static constexpr uint32_t kPrototypeNameBits = 1u << 16;
    uint64_t prototypeNames_[kPrototypeNameBits / 64] = {};
    Array<VMAbcFile*> abcFiles_;
    OutputSink outputSink_ = nullptr;
    void* outputContext_ = nullptr;
    ScriptHostServices* hostServices_ = nullptr;
    RIr::MovieImpl* scriptMovie_ = nullptr;
    struct ClassAlias {
        RIr::ASString alias;
        GCPtr<> classObject;
    };
    Array<ClassAlias> classAliases_;
    GCPtr<AS3Object> generalClipboard_;
    // Keys are held by classAliases_ (an alias entry is dropped together with its class's).
    HashTable<const void*, RIr::ASString, PointerKeyHash> aliasOfClass_;
    Interpreter* interpreter_ = nullptr;
    HashTable<const void*, ClassTraits*, PointerKeyHash> argTypeClasses_;
    // Entries of native methods call sites remember, by method; they hold no counted values.
    HashTable<const void*, NativeCallEntry*, PointerKeyHash> nativeCallEntries_;
    Array<NativeCallEntry*> ownedNativeCallEntries_;
    // The machine's own interpreter and its host, made at start (VMExecution.cpp).
    void MakeOwnInterpreter();
    void DestroyOwnInterpreter();
    Interpreter* ownInterpreter_ = nullptr;
    VMInterpreterHost* ownHost_ = nullptr;
    Array<GCPtr<>> ownedGlobals_;
};

// The factory of native classes without a class library of their own: class traits, instance
// traits of plain instances and a class object.
ClassTraits* MakeNativeClass(VM& vm, const NativeClassDesc& desc);
// The same with the class object made by makeClassObject (false when it could not be made).
ClassTraits* MakeNativeClass(VM& vm, const NativeClassDesc& desc, bool (*makeClassObject)(ClassTraits*));

} // namespace AS3
} // namespace Rediduduv
