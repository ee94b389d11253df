// AbcBuilder: writes ABC blocks (version 46.16) for tests of the script machine.
//
// Constants are interned: asking twice for the same string, namespace or multiname gives the same
// index. Everything else is referred to by index (uint32_t), so a test may pass any index it
// likes, out-of-range ones included, to make a broken file. Methods, classes and scripts are
// made through small handles that stay valid while the builder lives.
//
//     AbcBuilder b;
//     uint32_t object = b.QName("", "Object");            // public namespace of package ""
//     uint32_t trace = b.QName("", "trace");
//     AbcMethod main = b.Method();                         // no parameters, returns any
//     AbcCode& code = main.Code();                         // gives the method a body
//     AbcLabel done = code.NewLabel();
//     code.GetLocal0().PushScope()
//         .PushTrue().IfFalse(done)                        // forward branch, fixed up later
//         .FindPropStrict(trace).PushString("hi").CallPropVoid(trace, 1)
//         .Label(done).ReturnVoid();
//     AbcMethod ctor = b.Method().Params({object}).ParamNames({"x"});
//     AbcClass point = b.Class(b.QName("geom", "Point"), object, ctor, b.Method().WithBody());
//     point.Instance().Slot(b.QName("", "x"), b.QName("", "Number"), 1, b.DoubleValue(0.5));
//     b.Script(main).Traits().Class(b.QName("geom", "Point"), point);
//     std::vector<uint8_t> bytes = b.Finish();
//
// Code: one chained call per instruction, named after the instruction (GetLocal, CallProperty,
// IfFalse ...); Op / OpU30 / Byte / U30 / S24 write anything else. Labels are per method: make one
// with NewLabel, place it with Label, branch to it from anywhere in the same code; Finish writes
// every branch offset (s24, counted from the end of the branch; lookupswitch offsets from its
// opcode) and every exception record's positions. A label branched to but never placed is a test
// failure. SetLocal(0) is written in the long form (0x63 0), which is what compilers emit.
//
// A method has a body only once Code() (or WithBody(), MaxStack, Exception ...) was called on it;
// bodies are written in method order. Broken files: RawNamespace, RawNamespaceSet, RawMultiname,
// RawMetadata, NameIndex, ParamNameIndices, RawException, BodyFor, AbcTraits::Raw, SetVersion,
// AppendTrailer; cut or flip the bytes Finish returns for the rest.
//
// Body defaults: maximum stack 16, local count one above the highest register the code names (at
// least parameters + 1), scope depths 0 and 0 + the number of pushscope/pushwith written. Change
// them with MaxStack, Locals and ScopeDepths.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Rediduduv {
namespace Test {

class AbcBuilder;

// Namespace kind bytes as written in the file.
enum AbcNsKind : uint8_t {
    kAbcNsPrivate = 0x05,
    kAbcNsNamespace = 0x08,
    kAbcNsPackage = 0x16,
    kAbcNsPackageInternal = 0x17,
    kAbcNsProtected = 0x18,
    kAbcNsExplicit = 0x19,
    kAbcNsStaticProtected = 0x1A,
};

// A constant value as a slot default or an optional parameter: kind byte and pool index.
struct AbcValue {
    uint8_t kind = 0;
    uint32_t index = 0;
};

struct AbcLabel {
    uint32_t id = 0xFFFFFFFF;
};

// The byte code of one method body.
class AbcCode {
public:
    explicit AbcCode(AbcBuilder* builder) : builder_(builder) {}

    AbcLabel NewLabel();
    // Places label here.
    AbcCode& Label(AbcLabel label);
    uint32_t GetSize() const { return uint32_t(bytes_.size()); }

    // Raw writing.
    AbcCode& Op(uint8_t opcode);
    AbcCode& OpU30(uint8_t opcode, uint32_t operand);
    AbcCode& OpU30U30(uint8_t opcode, uint32_t first, uint32_t second);
    AbcCode& Byte(uint8_t value);
    AbcCode& U30(uint32_t value);
    AbcCode& S24(int32_t value);
    AbcCode& Bytes(std::initializer_list<uint8_t> bytes);

    // Branches.
    AbcCode& Branch(uint8_t opcode, AbcLabel target);
    AbcCode& Jump(AbcLabel target) { return Branch(0x10, target); }
    AbcCode& IfTrue(AbcLabel target) { return Branch(0x11, target); }
    AbcCode& IfFalse(AbcLabel target) { return Branch(0x12, target); }
    AbcCode& IfEq(AbcLabel target) { return Branch(0x13, target); }
    AbcCode& IfNe(AbcLabel target) { return Branch(0x14, target); }
    AbcCode& IfLt(AbcLabel target) { return Branch(0x15, target); }
    AbcCode& IfLe(AbcLabel target) { return Branch(0x16, target); }
    AbcCode& IfGt(AbcLabel target) { return Branch(0x17, target); }
    AbcCode& IfGe(AbcLabel target) { return Branch(0x18, target); }
    AbcCode& IfStrictEq(AbcLabel target) { return Branch(0x19, target); }
    AbcCode& IfStrictNe(AbcLabel target) { return Branch(0x1A, target); }
    AbcCode& IfNlt(AbcLabel target) { return Branch(0x0C, target); }
    AbcCode& IfNle(AbcLabel target) { return Branch(0x0D, target); }
    AbcCode& IfNgt(AbcLabel target) { return Branch(0x0E, target); }
    AbcCode& IfNge(AbcLabel target) { return Branch(0x0F, target); }
    AbcCode& LookupSwitch(AbcLabel defaultTarget, std::initializer_list<AbcLabel> cases);

    // Constants pushed (the value forms intern into the pool).
    AbcCode& PushByte(int8_t value) { return Op(0x24).Byte(uint8_t(value)); }
    AbcCode& PushShort(int32_t value) { return OpU30(0x25, uint32_t(value)); }
    AbcCode& PushTrue() { return Op(0x26); }
    AbcCode& PushFalse() { return Op(0x27); }
    AbcCode& PushNaN() { return Op(0x28); }
    AbcCode& PushNull() { return Op(0x20); }
    AbcCode& PushUndefined() { return Op(0x21); }
    AbcCode& PushString(std::string_view text);
    AbcCode& PushStringIndex(uint32_t index) { return OpU30(0x2C, index); }
    AbcCode& PushInt(int32_t value);
    AbcCode& PushUInt(uint32_t value);
    AbcCode& PushDouble(double value);
    AbcCode& PushNamespace(uint32_t ns) { return OpU30(0x31, ns); }

    // Stack and scope.
    AbcCode& Pop() { return Op(0x29); }
    AbcCode& Dup() { return Op(0x2A); }
    AbcCode& Swap() { return Op(0x2B); }
    AbcCode& PushScope();
    AbcCode& PushWith();
    AbcCode& PopScope() { return Op(0x1D); }
    AbcCode& GetGlobalScope() { return Op(0x64); }
    AbcCode& GetScopeObject(uint8_t index) { return Op(0x65).Byte(index); }

    // Registers.
    AbcCode& GetLocal(uint32_t reg);
    AbcCode& GetLocal0() { return GetLocal(0); }
    AbcCode& SetLocal(uint32_t reg);
    AbcCode& Kill(uint32_t reg) { return Register(0x08, reg); }
    AbcCode& IncLocal(uint32_t reg) { return Register(0x92, reg); }
    AbcCode& DecLocal(uint32_t reg) { return Register(0x94, reg); }
    AbcCode& IncLocalI(uint32_t reg) { return Register(0xC2, reg); }
    AbcCode& DecLocalI(uint32_t reg) { return Register(0xC3, reg); }
    AbcCode& HasNext2(uint32_t objectReg, uint32_t indexReg);

    // Properties, names and slots (multiname indices).
    AbcCode& GetProperty(uint32_t name) { return OpU30(0x66, name); }
    AbcCode& SetProperty(uint32_t name) { return OpU30(0x61, name); }
    AbcCode& InitProperty(uint32_t name) { return OpU30(0x68, name); }
    AbcCode& DeleteProperty(uint32_t name) { return OpU30(0x6A, name); }
    AbcCode& GetSuper(uint32_t name) { return OpU30(0x04, name); }
    AbcCode& SetSuper(uint32_t name) { return OpU30(0x05, name); }
    AbcCode& GetDescendants(uint32_t name) { return OpU30(0x59, name); }
    AbcCode& FindPropStrict(uint32_t name) { return OpU30(0x5D, name); }
    AbcCode& FindProperty(uint32_t name) { return OpU30(0x5E, name); }
    AbcCode& GetLex(uint32_t name) { return OpU30(0x60, name); }
    AbcCode& GetSlot(uint32_t slot) { return OpU30(0x6C, slot); }
    AbcCode& SetSlot(uint32_t slot) { return OpU30(0x6D, slot); }
    AbcCode& GetGlobalSlot(uint32_t slot) { return OpU30(0x6E, slot); }
    AbcCode& SetGlobalSlot(uint32_t slot) { return OpU30(0x6F, slot); }

    // Calls and construction.
    AbcCode& Call(uint32_t argc) { return OpU30(0x41, argc); }
    AbcCode& Construct(uint32_t argc) { return OpU30(0x42, argc); }
    AbcCode& ConstructSuper(uint32_t argc) { return OpU30(0x49, argc); }
    AbcCode& ApplyType(uint32_t argc) { return OpU30(0x53, argc); }
    AbcCode& CallProperty(uint32_t name, uint32_t argc) { return OpU30U30(0x46, name, argc); }
    AbcCode& CallPropVoid(uint32_t name, uint32_t argc) { return OpU30U30(0x4F, name, argc); }
    AbcCode& CallPropLex(uint32_t name, uint32_t argc) { return OpU30U30(0x4C, name, argc); }
    AbcCode& CallSuper(uint32_t name, uint32_t argc) { return OpU30U30(0x45, name, argc); }
    AbcCode& CallSuperVoid(uint32_t name, uint32_t argc) { return OpU30U30(0x4E, name, argc); }
    AbcCode& ConstructProp(uint32_t name, uint32_t argc) { return OpU30U30(0x4A, name, argc); }
    AbcCode& NewObject(uint32_t pairs) { return OpU30(0x55, pairs); }
    AbcCode& NewArray(uint32_t count) { return OpU30(0x56, count); }
    AbcCode& NewActivation() { return Op(0x57); }
    AbcCode& NewClass(uint32_t classIndex) { return OpU30(0x58, classIndex); }
    AbcCode& NewFunction(uint32_t method) { return OpU30(0x40, method); }
    AbcCode& NewCatch(uint32_t exceptionIndex) { return OpU30(0x5A, exceptionIndex); }
    AbcCode& ReturnVoid() { return Op(0x47); }
    AbcCode& ReturnValue() { return Op(0x48); }
    AbcCode& Throw() { return Op(0x03); }

    // Conversions and type tests.
    AbcCode& ConvertS() { return Op(0x70); }
    AbcCode& ConvertI() { return Op(0x73); }
    AbcCode& ConvertU() { return Op(0x74); }
    AbcCode& ConvertD() { return Op(0x75); }
    AbcCode& ConvertB() { return Op(0x76); }
    AbcCode& ConvertO() { return Op(0x77); }
    AbcCode& Coerce(uint32_t name) { return OpU30(0x80, name); }
    AbcCode& CoerceA() { return Op(0x82); }
    AbcCode& CoerceS() { return Op(0x85); }
    AbcCode& AsType(uint32_t name) { return OpU30(0x86, name); }
    AbcCode& AsTypeLate() { return Op(0x87); }
    AbcCode& IsType(uint32_t name) { return OpU30(0xB2, name); }
    AbcCode& IsTypeLate() { return Op(0xB3); }
    AbcCode& InstanceOf() { return Op(0xB1); }
    AbcCode& TypeOf() { return Op(0x95); }
    AbcCode& In() { return Op(0xB4); }
    AbcCode& CheckFilter() { return Op(0x78); }
    AbcCode& EscXElem() { return Op(0x71); }
    AbcCode& EscXAttr() { return Op(0x72); }
    AbcCode& Dxns(std::string_view uri);
    AbcCode& DxnsLate() { return Op(0x07); }
    // list.(@attribute == value) as a compiler writes it: the list on the stack is filtered with
    // each item as a with-scope, and the new XMLList of the items kept is left on the stack.
    // Uses the five registers from firstRegister; indexName is a runtime multiname (MultinameL).
    AbcCode& AttributeFilter(uint32_t attribute, std::string_view value, uint32_t xmlListClass,
                             uint32_t indexName, uint32_t firstRegister);

    // Arithmetic, logic and comparison.
    AbcCode& Add() { return Op(0xA0); }
    AbcCode& Subtract() { return Op(0xA1); }
    AbcCode& Multiply() { return Op(0xA2); }
    AbcCode& Divide() { return Op(0xA3); }
    AbcCode& Modulo() { return Op(0xA4); }
    AbcCode& LShift() { return Op(0xA5); }
    AbcCode& RShift() { return Op(0xA6); }
    AbcCode& URShift() { return Op(0xA7); }
    AbcCode& BitAnd() { return Op(0xA8); }
    AbcCode& BitOr() { return Op(0xA9); }
    AbcCode& BitXor() { return Op(0xAA); }
    AbcCode& BitNot() { return Op(0x97); }
    AbcCode& Not() { return Op(0x96); }
    AbcCode& Negate() { return Op(0x90); }
    AbcCode& Increment() { return Op(0x91); }
    AbcCode& Decrement() { return Op(0x93); }
    AbcCode& AddI() { return Op(0xC5); }
    AbcCode& SubtractI() { return Op(0xC6); }
    AbcCode& MultiplyI() { return Op(0xC7); }
    AbcCode& NegateI() { return Op(0xC4); }
    AbcCode& IncrementI() { return Op(0xC0); }
    AbcCode& DecrementI() { return Op(0xC1); }
    AbcCode& Equals() { return Op(0xAB); }
    AbcCode& StrictEquals() { return Op(0xAC); }
    AbcCode& LessThan() { return Op(0xAD); }
    AbcCode& LessEquals() { return Op(0xAE); }
    AbcCode& GreaterThan() { return Op(0xAF); }
    AbcCode& GreaterEquals() { return Op(0xB0); }

    // Iteration.
    AbcCode& HasNext() { return Op(0x1F); }
    AbcCode& NextName() { return Op(0x1E); }
    AbcCode& NextValue() { return Op(0x23); }

    // Debug information.
    AbcCode& Debug(uint8_t kind, uint32_t name, uint8_t reg, uint32_t extra);
    AbcCode& DebugLine(uint32_t line) { return OpU30(0xF0, line); }
    AbcCode& DebugFile(std::string_view file);

    // Writes the branch offsets; a label branched to but never placed fails the test.
    std::vector<uint8_t> Resolve(const char* where) const;
    // The offset of a placed label (for exception records).
    uint32_t LabelOffset(AbcLabel label, const char* where) const;
    uint32_t GetLocalCount() const { return localCount_; }
    uint32_t GetScopePushes() const { return scopePushes_; }

private:
    struct Fixup {
        uint32_t at;   // where the s24 goes
        uint32_t base; // offsets count from here
        uint32_t label;
    };

    AbcCode& Register(uint8_t opcode, uint32_t reg);
    void UseRegister(uint32_t reg);

    AbcBuilder* builder_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> labels_; // offset of each label, or unplaced
    std::vector<Fixup> fixups_;
    uint32_t localCount_ = 0;
    uint32_t scopePushes_ = 0;
};

// A traits list: of an instance, a class, a script or a method body's activation.
class AbcTraits {
public:
    AbcTraits& Slot(uint32_t name, uint32_t type = 0, uint32_t slotId = 0, AbcValue value = {});
    AbcTraits& Const(uint32_t name, uint32_t type = 0, uint32_t slotId = 0, AbcValue value = {});
    AbcTraits& Method(uint32_t name, uint32_t method, uint32_t dispId = 0);
    AbcTraits& Getter(uint32_t name, uint32_t method, uint32_t dispId = 0);
    AbcTraits& Setter(uint32_t name, uint32_t method, uint32_t dispId = 0);
    AbcTraits& Class(uint32_t name, uint32_t classIndex, uint32_t slotId = 0);
    AbcTraits& Function(uint32_t name, uint32_t method, uint32_t slotId = 0);
    // Any kind byte, written as given (value fields only for kinds 0 and 6).
    AbcTraits& Raw(uint8_t kindByte, uint32_t name, uint32_t slotId, uint32_t index, AbcValue value = {});
    // Attribute bits (0x10 final, 0x20 override) of the last trait.
    AbcTraits& Attributes(uint8_t bits);
    // Metadata indices of the last trait (sets its 0x40 bit).
    AbcTraits& WithMetadata(std::initializer_list<uint32_t> metadata);

    size_t GetCount() const { return traits_.size(); }
    void Write(std::vector<uint8_t>& out) const;

private:
    struct Trait {
        uint8_t kind;
        uint32_t name, slotId, index;
        AbcValue value;
        std::vector<uint32_t> metadata;
    };
    std::vector<Trait> traits_;
};

struct AbcMethodData;
struct AbcClassData;

// Handle of a method info (and its body, when it has one). Converts to the method's index.
class AbcMethod {
public:
    AbcMethod(AbcBuilder* builder, uint32_t index) : builder_(builder), index_(index) {}
    uint32_t Index() const { return index_; }
    operator uint32_t() const { return index_; } // NOLINT: handles stand for their index

    AbcMethod& Params(std::initializer_list<uint32_t> types);
    AbcMethod& Returns(uint32_t type);
    AbcMethod& Name(std::string_view name);
    AbcMethod& Flags(uint8_t flags); // or-ed in
    AbcMethod& Optional(AbcValue value);
    AbcMethod& ParamNames(std::initializer_list<std::string_view> names);
    // String indices written as given.
    AbcMethod& NameIndex(uint32_t name);
    AbcMethod& ParamNameIndices(std::initializer_list<uint32_t> names);

    // The body (made on first use): its code, exception records and activation traits.
    AbcCode& Code();
    AbcMethod& WithBody(); // an empty body whose code is one returnvoid
    AbcMethod& MaxStack(uint32_t value);
    AbcMethod& Locals(uint32_t value);
    AbcMethod& ScopeDepths(uint32_t initial, uint32_t maximum);
    AbcMethod& Exception(AbcLabel from, AbcLabel to, AbcLabel target, uint32_t type = 0,
                         uint32_t variable = 0);
    // Raw positions, written as given.
    AbcMethod& RawException(uint32_t from, uint32_t to, uint32_t target, uint32_t type = 0,
                            uint32_t variable = 0);
    AbcTraits& Activation();
    // Writes the body under another method index.
    AbcMethod& BodyFor(uint32_t methodIndex);

private:
    AbcMethodData& Data() const;
    AbcBuilder* builder_;
    uint32_t index_;
};

// Handle of a class (its instance info and class info). Converts to the class index.
class AbcClass {
public:
    AbcClass(AbcBuilder* builder, uint32_t index) : builder_(builder), index_(index) {}
    uint32_t Index() const { return index_; }
    operator uint32_t() const { return index_; } // NOLINT

    AbcClass& Flags(uint8_t flags); // or-ed in (sealed 1, final 2, interface 4)
    AbcClass& ProtectedNamespace(uint32_t ns);
    AbcClass& Interfaces(std::initializer_list<uint32_t> names);
    AbcTraits& Instance();
    AbcTraits& Static();

private:
    AbcClassData& Data() const;
    AbcBuilder* builder_;
    uint32_t index_;
};

class AbcScript {
public:
    AbcScript(AbcBuilder* builder, uint32_t index) : builder_(builder), index_(index) {}
    AbcTraits& Traits();

private:
    AbcBuilder* builder_;
    uint32_t index_;
};

// What the handles edit.
struct AbcMethodData {
    std::vector<uint32_t> params;
    uint32_t returnType = 0;
    uint32_t name = 0;
    uint8_t flags = 0;
    std::vector<AbcValue> options;
    std::vector<uint32_t> paramNames;
    // The body.
    std::unique_ptr<AbcCode> code;
    uint32_t bodyMethod = 0xFFFFFFFF; // written for another method when set
    uint32_t maxStack = 16;
    uint32_t locals = 0; // 0: from the code
    bool scopeDepthsSet = false;
    uint32_t initScope = 0;
    uint32_t maxScope = 0;
    struct Exception {
        AbcLabel from, to, target;
        uint32_t raw[3];
        bool isRaw;
        uint32_t type, variable;
    };
    std::vector<Exception> exceptions;
    AbcTraits activation;
};

struct AbcClassData {
    uint32_t name = 0;
    uint32_t superName = 0;
    uint8_t flags = 0;
    uint32_t protectedNs = 0;
    std::vector<uint32_t> interfaces;
    uint32_t iinit = 0;
    uint32_t cinit = 0;
    AbcTraits instance;
    AbcTraits statics;
};

struct AbcScriptData {
    uint32_t init = 0;
    AbcTraits traits;
};

class AbcBuilder {
public:
    AbcBuilder();
    ~AbcBuilder();
    AbcBuilder(const AbcBuilder&) = delete;
    AbcBuilder& operator=(const AbcBuilder&) = delete;

    void SetVersion(uint16_t major, uint16_t minor);

    // Constant pool (interned; index 0 of each table is the implicit entry).
    uint32_t Int(int32_t value);
    uint32_t UInt(uint32_t value);
    uint32_t Double(double value);
    uint32_t String(std::string_view text);
    uint32_t Namespace(uint8_t kind, std::string_view name);
    uint32_t PackageNamespace(std::string_view name) { return Namespace(kAbcNsPackage, name); }
    uint32_t PrivateNamespace(std::string_view name) { return Namespace(kAbcNsPrivate, name); }
    uint32_t NamespaceSet(std::initializer_list<uint32_t> namespaces);
    uint32_t QName(uint32_t ns, std::string_view name);
    uint32_t QName(std::string_view package, std::string_view name);
    uint32_t QNameA(uint32_t ns, std::string_view name);
    uint32_t RTQName(std::string_view name);
    uint32_t RTQNameA(std::string_view name);
    uint32_t RTQNameL();
    uint32_t RTQNameLA();
    uint32_t Multiname(std::string_view name, uint32_t nsSet);
    uint32_t MultinameA(std::string_view name, uint32_t nsSet);
    uint32_t MultinameL(uint32_t nsSet);
    uint32_t MultinameLA(uint32_t nsSet);
    uint32_t TypeName(uint32_t base, std::initializer_list<uint32_t> parameters);

    // Entries appended as given, not interned (for broken files).
    uint32_t RawNamespace(uint8_t kind, uint32_t nameIndex);
    uint32_t RawNamespaceSet(std::initializer_list<uint32_t> namespaces);
    uint32_t RawMultiname(std::initializer_list<uint8_t> bytes);

    // Constant values for slot defaults and optional parameters.
    AbcValue IntValue(int32_t value) { return {0x03, Int(value)}; }
    AbcValue UIntValue(uint32_t value) { return {0x04, UInt(value)}; }
    AbcValue DoubleValue(double value) { return {0x06, Double(value)}; }
    AbcValue StringValue(std::string_view text) { return {0x01, String(text)}; }
    AbcValue NamespaceValue(uint8_t kind, uint32_t ns) { return {kind, ns}; }
    static AbcValue TrueValue() { return {0x0B, 0x0B}; }
    static AbcValue FalseValue() { return {0x0A, 0x0A}; }
    static AbcValue NullValue() { return {0x0C, 0x0C}; }
    static AbcValue UndefinedValue() { return {0x00, 0}; }

    AbcMethod Method();
    uint32_t Metadata(std::string_view name,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> items = {});
    // Classes get their index in the order made; iinit and cinit are method indices.
    // Metadata with string indices written as given: {key, value} pairs.
    uint32_t RawMetadata(uint32_t name, std::initializer_list<std::pair<uint32_t, uint32_t>> items = {});
    AbcClass Class(uint32_t name, uint32_t superName, uint32_t iinit, uint32_t cinit);
    AbcScript Script(uint32_t init);

    // Bytes after the method bodies.
    void AppendTrailer(std::initializer_list<uint8_t> bytes);

    std::vector<uint8_t> Finish() const;

    uint32_t GetMultinameCount() const { return uint32_t(multinames_.size() + 1); }
    uint32_t GetStringCount() const { return uint32_t(strings_.size() + 1); }

private:
    friend class AbcMethod;
    friend class AbcClass;
    friend class AbcScript;

    // One pool table: encoded entries in order, with the interning map.
    struct Table {
        std::vector<std::string> entries;
        std::map<std::string, uint32_t> index;
        uint32_t Intern(const std::string& encoded);
        uint32_t Append(const std::string& encoded);
        size_t size() const { return entries.size(); }
    };

    uint32_t MultinameOf(uint8_t kind, std::initializer_list<uint32_t> fields);

    uint16_t major_ = 46;
    uint16_t minor_ = 16;
    Table ints_, uints_, doubles_, strings_, namespaces_, namespaceSets_, multinames_;
    std::deque<AbcMethodData> methods_;
    std::vector<std::string> metadata_;
    std::deque<AbcClassData> classes_;
    std::deque<AbcScriptData> scripts_;
    std::vector<uint8_t> trailer_;
};

// The variable-length form shared by u30, u32 and s32.
void AppendAbcU30(std::vector<uint8_t>& out, uint32_t value);

} // namespace Test
} // namespace Rediduduv
