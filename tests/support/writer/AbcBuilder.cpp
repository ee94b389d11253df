// Writes ABC blocks for tests: pool interning, methods and bodies with label fix-ups, classes,
// scripts and metadata.
#include "support/writer/AbcBuilder.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace Rediduduv {
namespace Test {

namespace {

// Stands in labels_ for a label that has no position yet. Real positions are byte offsets into the
// code, far below this value.
constexpr uint32_t kUnplaced = 0xFFFFFFFF;

// The string form lets encoded fields be joined with + and whole records serve as keys when a
// table looks for duplicates.
std::string U30(uint32_t value) {
    std::vector<uint8_t> bytes;
    AppendAbcU30(bytes, value);
    return std::string(bytes.begin(), bytes.end());
}

void AppendBytes(std::vector<uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC
// 02. The loop tests at its end, so zero still writes one byte. All 32 bits are kept, which takes
// up to five bytes.
void AppendAbcU30(std::vector<uint8_t>& out, uint32_t value) {
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        if (value)
            b |= 0x80;
        out.push_back(b);
    } while (value);
}

// ---- AbcCode

AbcLabel AbcCode::NewLabel() {
    // The id is the label's place in labels_, so it has meaning only for the code that made it. A
    // branch may use the label before it is placed.
    labels_.push_back(kUnplaced);
    return AbcLabel{uint32_t(labels_.size() - 1)};
}

AbcCode& AbcCode::Label(AbcLabel label) {
    if (label.id >= labels_.size()) {
        ADD_FAILURE() << "AbcCode: label " << label.id << " belongs to other code";
        return *this;
    }
    // The failure is recorded, but the code carries on and the later position replaces the earlier
    // one.
    if (labels_[label.id] != kUnplaced)
        ADD_FAILURE() << "AbcCode: label " << label.id << " placed twice";
    // The position is that of the next byte to be written, so a label is placed just before the
    // instruction it marks.
    labels_[label.id] = GetSize();
    return *this;
}

AbcCode& AbcCode::Op(uint8_t opcode) {
    bytes_.push_back(opcode);
    return *this;
}

AbcCode& AbcCode::OpU30(uint8_t opcode, uint32_t operand) {
    return Op(opcode).U30(operand);
}

AbcCode& AbcCode::OpU30U30(uint8_t opcode, uint32_t first, uint32_t second) {
    return Op(opcode).U30(first).U30(second);
}

AbcCode& AbcCode::Byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

AbcCode& AbcCode::U30(uint32_t value) {
    AppendAbcU30(bytes_, value);
    return *this;
}

// Keeps the low 24 bits, lowest byte first, so a negative offset stays in two's complement: -2 is
// written FE FF FF.
AbcCode& AbcCode::S24(int32_t value) {
    uint32_t v = uint32_t(value);
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
    bytes_.push_back(uint8_t(v >> 16));
    return *this;
}

AbcCode& AbcCode::Bytes(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

AbcCode& AbcCode::Branch(uint8_t opcode, AbcLabel target) {
    Op(opcode);
    // A branch offset counts from the end of its three-byte operand. With the opcode at 10, the
    // operand is at 11 and the base is 14, so a target at 20 resolves to 6. The zeros written here
    // hold the place until Resolve.
    fixups_.push_back({GetSize(), GetSize() + 3, target.id});
    return S24(0);
}

AbcCode& AbcCode::LookupSwitch(AbcLabel defaultTarget, std::initializer_list<AbcLabel> cases) {
    // Unlike a branch, the switch measures all its offsets from its own opcode, so the base is
    // taken before that byte is written.
    uint32_t base = GetSize();
    Op(0x1B);
    fixups_.push_back({GetSize(), base, defaultTarget.id});
    S24(0);
    // The format stores the number of cases less one: three cases write 2, then three offsets.
    U30(cases.size() ? uint32_t(cases.size() - 1) : 0);
    for (AbcLabel label : cases) {
        fixups_.push_back({GetSize(), base, label.id});
        S24(0);
    }
    return *this;
}

AbcCode& AbcCode::PushString(std::string_view text) {
    // The text goes into the builder's pool at once and the code holds only its index, so equal
    // strings share one entry.
    return OpU30(0x2C, builder_->String(text));
}

AbcCode& AbcCode::PushInt(int32_t value) {
    return OpU30(0x2D, builder_->Int(value));
}

AbcCode& AbcCode::PushUInt(uint32_t value) {
    return OpU30(0x2E, builder_->UInt(value));
}

AbcCode& AbcCode::PushDouble(double value) {
    return OpU30(0x2F, builder_->Double(value));
}

AbcCode& AbcCode::PushScope() {
    // Counts pushes, not depth, since pops take nothing off: two pushes, each popped again, count
    // as 2. Finish writes this as the greatest scope depth unless ScopeDepths was called.
    ++scopePushes_;
    return Op(0x30);
}

AbcCode& AbcCode::PushWith() {
    ++scopePushes_;
    return Op(0x1C);
}

void AbcCode::UseRegister(uint32_t reg) {
    // Registers count from 0, so using register 5 asks for six locals. Finish relies on this count
    // when Locals gives none.
    localCount_ = std::max(localCount_, reg + 1);
}

AbcCode& AbcCode::Register(uint8_t opcode, uint32_t reg) {
    UseRegister(reg);
    return OpU30(opcode, reg);
}

AbcCode& AbcCode::GetLocal(uint32_t reg) {
    UseRegister(reg);
    // Registers 0 to 3 have one-byte forms, so register 2 is just D2. Higher ones need the opcode
    // with an operand.
    return reg < 4 ? Op(uint8_t(0xD0 + reg)) : OpU30(0x62, reg);
}

AbcCode& AbcCode::SetLocal(uint32_t reg) {
    UseRegister(reg);
    // The one-byte form is used for registers 1 to 3, so register 2 is D6. Register 0 takes the
    // long form here.
    return reg >= 1 && reg < 4 ? Op(uint8_t(0xD4 + reg)) : OpU30(0x63, reg);
}

AbcCode& AbcCode::HasNext2(uint32_t objectReg, uint32_t indexReg) {
    // The instruction reads and writes back both registers, so both must lie within the method's
    // locals.
    UseRegister(objectReg);
    UseRegister(indexReg);
    return OpU30U30(0x32, objectReg, indexReg);
}

AbcCode& AbcCode::Dxns(std::string_view uri) {
    return OpU30(0x06, builder_->String(uri));
}

// Writes the loop for a filter such as list.(@id == "a"). The list is taken from the top of the
// stack and the result is left there. Five registers from firstRegister on are overwritten, so 4
// uses up 4 to 8. indexName must be a name whose text comes from the stack, such as MultinameL
// gives, because the index is pushed for it.
AbcCode& AbcCode::AttributeFilter(uint32_t attribute, std::string_view value, uint32_t xmlListClass,
                                  uint32_t indexName, uint32_t firstRegister) {
    // Registers: the list filtered, the index, the result, the item, the count kept.
    const uint32_t list = firstRegister, index = firstRegister + 1, result = firstRegister + 2;
    const uint32_t item = firstRegister + 3, kept = firstRegister + 4;
    AbcLabel loop = NewLabel(), test = NewLabel(), skip = NewLabel();
    CheckFilter().SetLocal(list);
    PushByte(0).SetLocal(index);
    FindPropStrict(xmlListClass).ConstructProp(xmlListClass, 0).SetLocal(result);
    PushByte(0).SetLocal(kept);
    // The test sits at the bottom and is entered first, so an empty list runs the body zero times
    // and gives an empty result.
    Jump(test);
    Label(loop);
    // The duplicate goes to the item register for storing later, while the other copy becomes a
    // scope, so that the attribute is looked up on the item first.
    GetLocal(list).GetLocal(index).NextValue().Dup().SetLocal(item).PushWith();
    FindProperty(attribute).GetProperty(attribute).PushString(value).Equals();
    // The scope is popped before the branch, so both ways reach skip with the same scope depth, as
    // the verifier demands.
    PopScope().IfFalse(skip);
    // kept moves on only after a match, so the result has no gaps: matches at 0 and 2 are stored
    // at 0 and 1.
    GetLocal(result).GetLocal(kept).GetLocal(item).SetProperty(indexName);
    IncLocalI(kept);
    Label(skip);
    Label(test);
    // Steps the index and pushes whether an item was found. When none is left, control falls
    // through to the result.
    HasNext2(list, index).IfTrue(loop);
    return GetLocal(result);
}

AbcCode& AbcCode::Debug(uint8_t kind, uint32_t name, uint8_t reg, uint32_t extra) {
    return Op(0xEF).Byte(kind).U30(name).Byte(reg).U30(extra);
}

AbcCode& AbcCode::DebugFile(std::string_view file) {
    return OpU30(0xF1, builder_->String(file));
}

// Gives a label's offset from the start of the code. An unknown or unplaced label fails the test
// but yields 0, so the caller can still finish its output; where names the method in the message.
uint32_t AbcCode::LabelOffset(AbcLabel label, const char* where) const {
    if (label.id >= labels_.size() || labels_[label.id] == kUnplaced) {
        ADD_FAILURE() << where << ": label " << label.id << " is never placed";
        return 0;
    }
    return labels_[label.id];
}

std::vector<uint8_t> AbcCode::Resolve(const char* where) const {
    // The offsets are patched into a copy, so bytes_ keeps its placeholders and the code can be
    // resolved again after more is added.
    std::vector<uint8_t> out = bytes_;
    for (const Fixup& f : fixups_) {
        // The result is negative for a backward jump: a label at 5 with base 14 gives -9, written
        // F7 FF FF.
        int32_t offset = int32_t(LabelOffset(AbcLabel{f.label}, where)) - int32_t(f.base);
        uint32_t v = uint32_t(offset);
        out[f.at] = uint8_t(v);
        out[f.at + 1] = uint8_t(v >> 8);
        out[f.at + 2] = uint8_t(v >> 16);
    }
    return out;
}

// ---- AbcTraits

AbcTraits& AbcTraits::Raw(uint8_t kindByte, uint32_t name, uint32_t slotId, uint32_t index, AbcValue value) {
    // One field serves as slot id or dispatch id and another as type, method or class index,
    // because the format keeps them in the same places for every kind.
    traits_.push_back({kindByte, name, slotId, index, value, {}});
    return *this;
}

AbcTraits& AbcTraits::Slot(uint32_t name, uint32_t type, uint32_t slotId, AbcValue value) {
    return Raw(0, name, slotId, type, value);
}

AbcTraits& AbcTraits::Const(uint32_t name, uint32_t type, uint32_t slotId, AbcValue value) {
    return Raw(6, name, slotId, type, value);
}

AbcTraits& AbcTraits::Method(uint32_t name, uint32_t method, uint32_t dispId) {
    // The dispatch id goes where a slot keeps its slot id.
    return Raw(1, name, dispId, method);
}

AbcTraits& AbcTraits::Getter(uint32_t name, uint32_t method, uint32_t dispId) {
    return Raw(2, name, dispId, method);
}

AbcTraits& AbcTraits::Setter(uint32_t name, uint32_t method, uint32_t dispId) {
    return Raw(3, name, dispId, method);
}

AbcTraits& AbcTraits::Class(uint32_t name, uint32_t classIndex, uint32_t slotId) {
    return Raw(4, name, slotId, classIndex);
}

AbcTraits& AbcTraits::Function(uint32_t name, uint32_t method, uint32_t slotId) {
    return Raw(5, name, slotId, method);
}

AbcTraits& AbcTraits::Attributes(uint8_t bits) {
    if (traits_.empty())
        ADD_FAILURE() << "AbcTraits::Attributes without a trait";
    else
        traits_.back().kind |= bits;
    return *this;
}

AbcTraits& AbcTraits::WithMetadata(std::initializer_list<uint32_t> metadata) {
    if (traits_.empty()) {
        ADD_FAILURE() << "AbcTraits::WithMetadata without a trait";
        return *this;
    }
    // This bit tells Write, and later the reader, that a metadata list follows. It is set even for
    // an empty list, which is then written as a count of 0.
    traits_.back().kind |= 0x40;
    traits_.back().metadata.assign(metadata);
    return *this;
}

void AbcTraits::Write(std::vector<uint8_t>& out) const {
    AppendAbcU30(out, uint32_t(traits_.size()));
    for (const Trait& t : traits_) {
        AppendAbcU30(out, t.name);
        out.push_back(t.kind);
        AppendAbcU30(out, t.slotId);
        AppendAbcU30(out, t.index);
        // Attribute bits share the byte with the kind, so they are masked off before the kind is
        // compared: 0x21 counts as 1.
        uint8_t kind = t.kind & 0x0F;
        // Only slots and constants carry a value. Its kind byte is written just for a nonzero
        // index, because a reader takes index 0 as no value and expects no byte after it.
        if (kind == 0 || kind == 6) {
            AppendAbcU30(out, t.value.index);
            if (t.value.index != 0)
                out.push_back(t.value.kind);
        }
        if (t.kind & 0x40) {
            AppendAbcU30(out, uint32_t(t.metadata.size()));
            for (uint32_t m : t.metadata)
                AppendAbcU30(out, m);
        }
    }
}

// ---- AbcMethod

AbcMethodData& AbcMethod::Data() const {
    // The handle holds an index and looks the record up on each call, so it stays usable when more
    // methods are added, and copies of it act on the same method.
    return builder_->methods_[index_];
}

AbcMethod& AbcMethod::Params(std::initializer_list<uint32_t> types) {
    Data().params.assign(types);
    return *this;
}

AbcMethod& AbcMethod::Returns(uint32_t type) {
    Data().returnType = type;
    return *this;
}

AbcMethod& AbcMethod::Name(std::string_view name) {
    Data().name = builder_->String(name);
    return *this;
}

AbcMethod& AbcMethod::Flags(uint8_t flags) {
    Data().flags |= flags;
    return *this;
}

AbcMethod& AbcMethod::Optional(AbcValue value) {
    // The flag makes Finish write the values, which belong to the last parameters in the order
    // given: two calls on a method with three parameters cover the second and third.
    Data().flags |= 0x08;
    Data().options.push_back(value);
    return *this;
}

AbcMethod& AbcMethod::ParamNames(std::initializer_list<std::string_view> names) {
    // Unlike Optional, a second call replaces the names. Finish writes one name per parameter,
    // whatever number is given here.
    Data().flags |= 0x80;
    Data().paramNames.clear();
    for (std::string_view name : names)
        Data().paramNames.push_back(builder_->String(name));
    return *this;
}

AbcMethod& AbcMethod::NameIndex(uint32_t name) {
    // Takes the index as it stands, where Name would intern a text, so a test can write one that
    // points at no string.
    Data().name = name;
    return *this;
}

AbcMethod& AbcMethod::ParamNameIndices(std::initializer_list<uint32_t> names) {
    Data().flags |= 0x80;
    Data().paramNames.assign(names);
    return *this;
}

// Creates the body on first use, and a method whose Code is never asked for gets none. The code
// has its own heap allocation, so the returned reference stays good while further methods are
// added.
AbcCode& AbcMethod::Code() {
    AbcMethodData& data = Data();
    if (!data.code)
        data.code = std::make_unique<AbcCode>(builder_);
    return *data.code;
}

AbcMethod& AbcMethod::WithBody() {
    AbcCode& code = Code();
    // Code already written is left alone. Only an empty body gets a return, since running off the
    // end of the code is not valid.
    if (code.GetSize() == 0)
        code.ReturnVoid();
    return *this;
}

AbcMethod& AbcMethod::MaxStack(uint32_t value) {
    // Makes sure a body exists, because Finish writes this figure only for methods that have one.
    // The other body settings do the same.
    Code();
    Data().maxStack = value;
    return *this;
}

AbcMethod& AbcMethod::Locals(uint32_t value) {
    Code();
    // Zero leaves the count to Finish, which works it out from the parameters and the registers
    // used.
    Data().locals = value;
    return *this;
}

AbcMethod& AbcMethod::ScopeDepths(uint32_t initial, uint32_t maximum) {
    Code();
    // A flag of its own is needed because 0 is a depth a test may ask for, so it cannot mean "not
    // set".
    Data().scopeDepthsSet = true;
    Data().initScope = initial;
    Data().maxScope = maximum;
    return *this;
}

AbcMethod& AbcMethod::Exception(AbcLabel from, AbcLabel to, AbcLabel target, uint32_t type,
                                uint32_t variable) {
    Code();
    // The labels are turned into offsets in Finish, so they may be placed after this call, but
    // they must come from this method's own code.
    Data().exceptions.push_back({from, to, target, {0, 0, 0}, false, type, variable});
    return *this;
}

AbcMethod& AbcMethod::RawException(uint32_t from, uint32_t to, uint32_t target, uint32_t type,
                                   uint32_t variable) {
    Code();
    // The three offsets are written unchanged, so a test can give ranges that labels would not
    // produce, such as an end before the start.
    Data().exceptions.push_back({{}, {}, {}, {from, to, target}, true, type, variable});
    return *this;
}

AbcTraits& AbcMethod::Activation() {
    Code();
    return Data().activation;
}

AbcMethod& AbcMethod::BodyFor(uint32_t methodIndex) {
    Code();
    // Finish writes this index in place of the method's own, so a body can name another method, or
    // one that doesn't exist. The body keeps its place in the file.
    Data().bodyMethod = methodIndex;
    return *this;
}

// ---- AbcClass and AbcScript

AbcClassData& AbcClass::Data() const {
    return builder_->classes_[index_];
}

AbcClass& AbcClass::Flags(uint8_t flags) {
    Data().flags |= flags;
    return *this;
}

AbcClass& AbcClass::ProtectedNamespace(uint32_t ns) {
    // The bit and the namespace go together: Finish writes the field only when the bit is set, and
    // a reader expects it only then.
    Data().flags |= 0x08;
    Data().protectedNs = ns;
    return *this;
}

AbcClass& AbcClass::Interfaces(std::initializer_list<uint32_t> names) {
    Data().interfaces.assign(names);
    return *this;
}

AbcTraits& AbcClass::Instance() {
    return Data().instance;
}

AbcTraits& AbcClass::Static() {
    return Data().statics;
}

AbcTraits& AbcScript::Traits() {
    return builder_->scripts_[index_].traits;
}

// ---- AbcBuilder

uint32_t AbcBuilder::Table::Intern(const std::string& encoded) {
    auto it = index.find(encoded);
    if (it != index.end())
        return it->second;
    uint32_t i = Append(encoded);
    index.emplace(encoded, i);
    return i;
}

uint32_t AbcBuilder::Table::Append(const std::string& encoded) {
    // The entry is not put in the lookup map here, so one added raw stays apart: interning the
    // same bytes later makes a new entry.
    entries.push_back(encoded);
    return uint32_t(entries.size()); // entry 0 is implicit
}

AbcBuilder::AbcBuilder() = default;
AbcBuilder::~AbcBuilder() = default;

void AbcBuilder::SetVersion(uint16_t major, uint16_t minor) {
    major_ = major;
    minor_ = minor;
}

uint32_t AbcBuilder::Int(int32_t value) {
    // A negative value is encoded as its 32-bit pattern and takes five bytes: -1 becomes FF FF FF
    // FF 0F.
    return ints_.Intern(U30(uint32_t(value)));
}

uint32_t AbcBuilder::UInt(uint32_t value) {
    return uints_.Intern(U30(value));
}

uint32_t AbcBuilder::Double(double value) {
    uint64_t bits;
    // Works on the bits, not the value, so 0.0 and -0.0 get separate entries and a NaN still
    // matches an equal bit pattern.
    std::memcpy(&bits, &value, sizeof bits);
    std::string encoded;
    for (int i = 0; i < 8; ++i)
        encoded.push_back(char(bits >> (8 * i)));
    return doubles_.Intern(encoded);
}

uint32_t AbcBuilder::String(std::string_view text) {
    // The length counts bytes, not characters, and the text may hold zero bytes. An empty text
    // gets an entry of its own, distinct from the implicit entry 0.
    return strings_.Intern(U30(uint32_t(text.size())) + std::string(text));
}

uint32_t AbcBuilder::Namespace(uint8_t kind, std::string_view name) {
    std::string record(1, char(kind));
    record += U30(String(name));
    return namespaces_.Intern(record);
}

uint32_t AbcBuilder::RawNamespace(uint8_t kind, uint32_t nameIndex) {
    std::string record(1, char(kind));
    record += U30(nameIndex);
    // Appended even when an equal record exists, and the name index is not checked, so a test can
    // write duplicates or dangling names.
    return namespaces_.Append(record);
}

uint32_t AbcBuilder::NamespaceSet(std::initializer_list<uint32_t> namespaces) {
    // Order is part of the key: {1, 2} and {2, 1} become two sets.
    std::string encoded = U30(uint32_t(namespaces.size()));
    for (uint32_t ns : namespaces)
        encoded += U30(ns);
    return namespaceSets_.Intern(encoded);
}

uint32_t AbcBuilder::RawNamespaceSet(std::initializer_list<uint32_t> namespaces) {
    std::string encoded = U30(uint32_t(namespaces.size()));
    for (uint32_t ns : namespaces)
        encoded += U30(ns);
    return namespaceSets_.Append(encoded);
}

uint32_t AbcBuilder::MultinameOf(uint8_t kind, std::initializer_list<uint32_t> fields) {
    // The kind byte is part of the key, so a name and its attribute form with the same fields
    // remain two entries.
    std::string encoded(1, char(kind));
    for (uint32_t f : fields)
        encoded += U30(f);
    return multinames_.Intern(encoded);
}

uint32_t AbcBuilder::QName(uint32_t ns, std::string_view name) {
    return MultinameOf(0x07, {ns, String(name)});
}

uint32_t AbcBuilder::QName(std::string_view package, std::string_view name) {
    return QName(PackageNamespace(package), name);
}

uint32_t AbcBuilder::QNameA(uint32_t ns, std::string_view name) {
    return MultinameOf(0x0D, {ns, String(name)});
}

uint32_t AbcBuilder::RTQName(std::string_view name) {
    // Only the text is stored, because the namespace is taken from the stack when the instruction
    // runs.
    return MultinameOf(0x0F, {String(name)});
}

uint32_t AbcBuilder::RTQNameA(std::string_view name) {
    return MultinameOf(0x10, {String(name)});
}

uint32_t AbcBuilder::RTQNameL() {
    // Name and namespace both come from the stack, so the record is the kind byte alone and
    // repeated calls return the same index.
    return MultinameOf(0x11, {});
}

uint32_t AbcBuilder::RTQNameLA() {
    return MultinameOf(0x12, {});
}

uint32_t AbcBuilder::Multiname(std::string_view name, uint32_t nsSet) {
    // The name comes before the namespace set here, the reverse of a QName, where the namespace
    // comes first.
    return MultinameOf(0x09, {String(name), nsSet});
}

uint32_t AbcBuilder::MultinameA(std::string_view name, uint32_t nsSet) {
    return MultinameOf(0x0E, {String(name), nsSet});
}

uint32_t AbcBuilder::MultinameL(uint32_t nsSet) {
    // Only the set is stored and the name comes from the stack, which suits indexed access such as
    // the store in AttributeFilter.
    return MultinameOf(0x1B, {nsSet});
}

uint32_t AbcBuilder::MultinameLA(uint32_t nsSet) {
    return MultinameOf(0x1C, {nsSet});
}

uint32_t AbcBuilder::TypeName(uint32_t base, std::initializer_list<uint32_t> parameters) {
    std::string encoded(1, char(0x1D));
    // The base name, the number of parameters and then each parameter: base 5 with the one
    // parameter 3 is 1D 05 01 03.
    encoded += U30(base) + U30(uint32_t(parameters.size()));
    for (uint32_t p : parameters)
        encoded += U30(p);
    return multinames_.Intern(encoded);
}

uint32_t AbcBuilder::RawMultiname(std::initializer_list<uint8_t> bytes) {
    // The bytes count as one entry whatever they hold, so a test can write an unknown kind or a
    // record cut short.
    return multinames_.Append(std::string(bytes.begin(), bytes.end()));
}

AbcMethod AbcBuilder::Method() {
    methods_.emplace_back();
    // Methods are numbered from 0 in the order they are made, with no implicit entry as in the
    // pools.
    return AbcMethod(this, uint32_t(methods_.size() - 1));
}

uint32_t AbcBuilder::Metadata(std::string_view name,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
    // All keys are written first and then all values, not in pairs: a=1, b=2 is stored as a, b, 1,
    // 2.
    std::string encoded = U30(String(name)) + U30(uint32_t(items.size()));
    // An empty key is written as index 0, which marks a value without a key.
    for (const auto& item : items)
        encoded += U30(item.first.empty() ? 0 : String(item.first));
    for (const auto& item : items)
        encoded += U30(String(item.second));
    metadata_.push_back(encoded);
    // Metadata counts from 0 and equal entries are not merged, so each call gives a new index.
    return uint32_t(metadata_.size() - 1);
}

uint32_t AbcBuilder::RawMetadata(uint32_t name, std::initializer_list<std::pair<uint32_t, uint32_t>> items) {
    std::string encoded = U30(name) + U30(uint32_t(items.size()));
    for (const auto& item : items)
        encoded += U30(item.first);
    for (const auto& item : items)
        encoded += U30(item.second);
    metadata_.push_back(encoded);
    return uint32_t(metadata_.size() - 1);
}

AbcClass AbcBuilder::Class(uint32_t name, uint32_t superName, uint32_t iinit, uint32_t cinit) {
    // The reference is used up before anything else can be added to classes_. After that the class
    // is reached through the index in its handle.
    AbcClassData& data = classes_.emplace_back();
    data.name = name;
    data.superName = superName;
    data.iinit = iinit;
    data.cinit = cinit;
    return AbcClass(this, uint32_t(classes_.size() - 1));
}

AbcScript AbcBuilder::Script(uint32_t init) {
    // Scripts are written in the order they are made, and the format takes the last one as the
    // file's entry point.
    scripts_.emplace_back().init = init;
    return AbcScript(this, uint32_t(scripts_.size() - 1));
}

void AbcBuilder::AppendTrailer(std::initializer_list<uint8_t> bytes) {
    // These bytes follow the last method body, past everything the format's counts describe.
    trailer_.insert(trailer_.end(), bytes);
}

// Writes the sections in the order the format fixes. They carry no tags, so a reader finds each
// one only by reading what comes before it. The builder is left unchanged, so a test can call
// this, add more and call it again. An unplaced label fails the test but does not stop the
// writing.
std::vector<uint8_t> AbcBuilder::Finish() const {
    std::vector<uint8_t> out;
    // The minor version comes before the major one, each with its low byte first.
    out.push_back(uint8_t(minor_));
    out.push_back(uint8_t(minor_ >> 8));
    out.push_back(uint8_t(major_));
    out.push_back(uint8_t(major_ >> 8));

    auto writeTable = [&](const Table& table) {
        // The stored count includes the implicit entry 0, so three strings write 4, while an empty
        // table writes just 0.
        AppendAbcU30(out, table.size() ? uint32_t(table.size() + 1) : 0);
        for (const std::string& entry : table.entries)
            AppendBytes(out, entry);
    };
    // Later pools refer to earlier ones by index: namespaces to strings, sets to namespaces, and
    // multinames to all three.
    writeTable(ints_);
    writeTable(uints_);
    writeTable(doubles_);
    writeTable(strings_);
    writeTable(namespaces_);
    writeTable(namespaceSets_);
    writeTable(multinames_);

    // From here on the counts are plain, without the extra one the pools have.
    AppendAbcU30(out, uint32_t(methods_.size()));
    for (const AbcMethodData& m : methods_) {
        // The return type stands between the parameter count and the parameter types.
        AppendAbcU30(out, uint32_t(m.params.size()));
        AppendAbcU30(out, m.returnType);
        for (uint32_t p : m.params)
            AppendAbcU30(out, p);
        AppendAbcU30(out, m.name);
        out.push_back(m.flags);
        if (m.flags & 0x08) {
            AppendAbcU30(out, uint32_t(m.options.size()));
            for (const AbcValue& v : m.options) {
                AppendAbcU30(out, v.index);
                out.push_back(v.kind);
            }
        }
        if (m.flags & 0x80) {
            // The names have no count of their own, and a reader takes one for each parameter.
            // Missing names are therefore written as 0 and surplus ones left out.
            for (size_t p = 0; p < m.params.size(); ++p)
                AppendAbcU30(out, p < m.paramNames.size() ? m.paramNames[p] : 0);
        }
    }

    AppendAbcU30(out, uint32_t(metadata_.size()));
    for (const std::string& entry : metadata_)
        AppendBytes(out, entry);

    AppendAbcU30(out, uint32_t(classes_.size()));
    for (const AbcClassData& c : classes_) {
        AppendAbcU30(out, c.name);
        AppendAbcU30(out, c.superName);
        out.push_back(c.flags);
        if (c.flags & 0x08)
            AppendAbcU30(out, c.protectedNs);
        AppendAbcU30(out, uint32_t(c.interfaces.size()));
        for (uint32_t i : c.interfaces)
            AppendAbcU30(out, i);
        AppendAbcU30(out, c.iinit);
        c.instance.Write(out);
    }
    // The static halves follow in a second pass over the same order, without a new count, because
    // a reader pairs them with the instances by position.
    for (const AbcClassData& c : classes_) {
        AppendAbcU30(out, c.cinit);
        c.statics.Write(out);
    }

    AppendAbcU30(out, uint32_t(scripts_.size()));
    for (const AbcScriptData& s : scripts_) {
        AppendAbcU30(out, s.init);
        s.traits.Write(out);
    }

    // Methods without code, such as native or interface ones, get no body, so the count has to be
    // taken before the bodies are written.
    uint32_t bodies = 0;
    for (const AbcMethodData& m : methods_)
        bodies += m.code ? 1 : 0;
    AppendAbcU30(out, bodies);
    for (size_t i = 0; i < methods_.size(); ++i) {
        const AbcMethodData& m = methods_[i];
        if (!m.code)
            continue;
        std::string where = "method " + std::to_string(i);
        std::vector<uint8_t> code = m.code->Resolve(where.c_str());
        // Register 0 holds this and the parameters come next, so two parameters need three locals
        // even if the code touches none. Using register 5 raises that to six.
        uint32_t minLocals = std::max<uint32_t>(uint32_t(m.params.size()) + 1, m.code->GetLocalCount());
        AppendAbcU30(out, m.bodyMethod != 0xFFFFFFFF ? m.bodyMethod : uint32_t(i));
        AppendAbcU30(out, m.maxStack);
        // A count set by the test wins even when it is too small for the code.
        AppendAbcU30(out, m.locals ? m.locals : minLocals);
        AppendAbcU30(out, m.scopeDepthsSet ? m.initScope : 0);
        // Without set depths the initial depth is 0 and the number of pushes serves as the
        // maximum.
        AppendAbcU30(out, m.scopeDepthsSet ? m.maxScope : m.code->GetScopePushes());
        AppendAbcU30(out, uint32_t(code.size()));
        out.insert(out.end(), code.begin(), code.end());
        AppendAbcU30(out, uint32_t(m.exceptions.size()));
        for (const AbcMethodData::Exception& e : m.exceptions) {
            // Exception ranges and targets are written as plain offsets from the start of the
            // code, not relative ones as in branches.
            AppendAbcU30(out, e.isRaw ? e.raw[0] : m.code->LabelOffset(e.from, where.c_str()));
            AppendAbcU30(out, e.isRaw ? e.raw[1] : m.code->LabelOffset(e.to, where.c_str()));
            AppendAbcU30(out, e.isRaw ? e.raw[2] : m.code->LabelOffset(e.target, where.c_str()));
            AppendAbcU30(out, e.type);
            AppendAbcU30(out, e.variable);
        }
        // Written for every body. Without activation traits this is a single zero count, which the
        // reader still expects.
        m.activation.Write(out);
    }
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    return out;
}

} // namespace Test
} // namespace Rediduduv
