// The RegExp class: construction from a pattern and flags (or from another expression), call as
// a function (the text of a new expression), the flag getters, lastIndex, exec, test, toString.
#include <memory>
#include <vector>

#include "as3/classes/toplevel/NativeArgs.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/string/RegExpInstance.h"
#include "as3/classes/toplevel/string/RegExpText.h"

namespace Rediduduv {
namespace AS3 {

namespace {

// GetSource returns a reference, so its fallback must outlive the call; a temporary there would
// dangle.
const std::string kNoSource;

// Splits making an expression in two: MakeInstance builds the bare object, RunConstructor gives it
// a matcher. The readers in RegExpInstance accept a null matcher for the time in between.
class RegExpInstanceTraits : public InstanceTraits {
public:
    RegExpInstanceTraits(VM& vm, const NativeClassDesc& desc) : InstanceTraits(vm, desc) {}

    bool MakeInstance(AS3Value& out) override {
        void* block = AllocInstance();
        if (!block)
            return false;
        // The object is built in place in the block, and its first reference passes to out; adding
        // another would keep it alive for good.
        out.SetObjectNoAddRef(::new (block) RegExpInstance(this));
        return true;
    }

    // Three routes lead to a matcher: no pattern, another expression, or text. Whatever can raise
    // comes before Init, so a failed conversion leaves the object without a half-made pattern.
    void RunConstructor(AS3Object* object, uint32_t argc, AS3Value* argv) override {
        auto* re = static_cast<RegExpInstance*>(object);
        VM& vm = GetVM();
        const AS3Value& pattern = NativeArgs::Get(argc, argv, 0);
        if (pattern.IsNullOrUndefined()) {
            // No pattern (undefined, null or the null string): nothing is compiled, nothing
            // matches.
            re->InitWithoutPattern();
            return;
        }
        if (RegExpInstance* from = RegExpInstance::FromValue(pattern)) {
            // An existing expression brings its own flags, so further ones are refused: new
            // RegExp(/a/g, "i") raises 1100, while a null or undefined second argument counts as
            // absent.
            if (argc > 1 && !argv[1].IsNullOrUndefined()) {
                vm.ThrowError(ErrorClass::kTypeError, 1100);
                return;
            }
            // Source and flags are compiled anew, so the two expressions share neither matcher nor
            // lastIndex.
            re->Init(from->GetSource(), from->GetMatcher() ? from->GetMatcher()->GetFlagsText() : "");
            return;
        }
        RIr::ASString source = vm.GetStringManager().GetEmptyString();
        RIr::ASString flags = vm.GetStringManager().GetEmptyString();
        if (!NativeArgs::ToText(vm, pattern, source))
            return;
        if (argc > 1 && !argv[1].IsNullOrUndefined() && !NativeArgs::ToText(vm, argv[1], flags))
            return;
        // Passing the sizes keeps a zero character inside the pattern from cutting it short.
        re->Init(std::string(source.ToCStr(), source.GetSize()),
                 std::string(flags.ToCStr(), flags.GetSize()));
    }
};

// Calling RegExp as a function gives the text of a new expression.
class RegExpClass : public Class {
public:
    explicit RegExpClass(ClassTraits* traits) : Class(traits) {}

    // The prototype's methods are functions of any receiver (call and apply pass theirs; one
    // that is no RegExp gets TypeError 1034), not methods closed over the prototype.
    void InitPrototype(AS3Object* prototype) override { NativeArgs::InitReceiverPrototype(*this, prototype); }

    // The new expression lives just long enough to be turned into text; the caller receives a
    // string, not a RegExp. The cast holds because Construct has just made an instance of this
    // class.
    bool Call(const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) override {
        AS3Value made;
        if (!Construct(made, argc, argv))
            return false;
        NativeArgs::SetString(GetVM(), result, static_cast<RegExpInstance*>(made.AsObject())->ToText());
        return true;
    }
};

ClassTraits* MakeRegExpClass(VM& vm, const NativeClassDesc& desc) {
    return MakeNativeClassOf<RegExpClass, RegExpInstanceTraits>(vm, desc);
}

// The receiver; TypeError 1034 for anything else.
RegExpInstance* Receiver(VM& vm, const AS3Value& self) {
    // Null means the TypeError is already pending, so the thunks simply return.
    RegExpInstance* re = RegExpInstance::FromValue(self);
    if (!re)
        NativeArgs::ThrowCoercionFailed(vm, self, "RegExp");
    return re;
}

void RegExpThunkSource(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (RegExpInstance* re = Receiver(vm, self))
        NativeArgs::SetString(vm, result, re->GetSource());
}

// The flag is a template argument because the method table stores plain functions: each flag gets
// its own, with nothing to look up at run time.
template <RegExpMatcher::Flag flag>
void RegExpThunkFlag(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (RegExpInstance* re = Receiver(vm, self))
        result.SetBool(re->HasFlag(flag));
}

void RegExpThunkGetLastIndex(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (RegExpInstance* re = Receiver(vm, self))
        result.SetInt(re->GetLastIndex());
}

void RegExpThunkSetLastIndex(VM& vm, const AS3Value& self, AS3Value&, uint32_t argc, AS3Value* argv) {
    RegExpInstance* re = Receiver(vm, self);
    int32_t value = 0;
    // Reading the argument can run script and raise; lastIndex then keeps its old value. No range
    // is imposed here, so a negative number is passed on as it is.
    if (re && NativeArgs::Get(argc, argv, 0).ToInt32(value))
        re->SetLastIndex(value);
}

// The subject argument: null and a missing one read as the empty text.
bool SubjectArg(VM& vm, uint32_t argc, AS3Value* argv, RIr::ASString& out) {
    // Without this case null would be converted like other values and searched as the word "null".
    const AS3Value& v = NativeArgs::Get(argc, argv, 0);
    if (v.IsNullOrUndefined()) {
        out = vm.GetStringManager().GetEmptyString();
        return true;
    }
    return NativeArgs::ToText(vm, v, out);
}

void RegExpThunkExec(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString subject = vm.GetStringManager().GetEmptyString();
    // The receiver is checked before the subject is converted, so a wrong receiver raises 1034
    // without calling the argument's toString.
    if (RegExpInstance* re = Receiver(vm, self); re && SubjectArg(vm, argc, argv, subject))
        re->Exec(subject, result);
}

// Runs the same Exec as exec does, with the same lastIndex, and keeps just whether there was a
// match. If Exec fails, its exception is pending and the result stays unset.
void RegExpThunkTest(VM& vm, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    RIr::ASString subject = vm.GetStringManager().GetEmptyString();
    RegExpInstance* re = Receiver(vm, self);
    if (!re || !SubjectArg(vm, argc, argv, subject))
        return;
    AS3Value match;
    if (re->Exec(subject, match))
        result.SetBool(!match.IsNull());
}

void RegExpThunkToString(VM& vm, const AS3Value& self, AS3Value& result, uint32_t, AS3Value*) {
    if (RegExpInstance* re = Receiver(vm, self))
        NativeArgs::SetString(vm, result, re->ToText());
}

#define RD_GETTER(thunk, name)                                                                               \
    { thunk, nullptr, name, nullptr, PackMethod(NativeMethodDesc::kGetter, 0, 0), nullptr }
// lastIndex appears twice, once as getter and once as setter; the other properties have no setter.
// exec and test accept zero arguments, which is how a missing subject reaches SubjectArg.
const NativeMethodDesc kRegExpMethods[] = {
    RD_GETTER(RegExpThunkSource, "source"),
    RD_GETTER(RegExpThunkFlag<RegExpMatcher::kGlobal>, "global"),
    RD_GETTER(RegExpThunkFlag<RegExpMatcher::kIgnoreCase>, "ignoreCase"),
    RD_GETTER(RegExpThunkFlag<RegExpMatcher::kMultiline>, "multiline"),
    RD_GETTER(RegExpThunkFlag<RegExpMatcher::kDotAll>, "dotall"),
    RD_GETTER(RegExpThunkFlag<RegExpMatcher::kExtended>, "extended"),
    RD_GETTER(RegExpThunkGetLastIndex, "lastIndex"),
    {RegExpThunkSetLastIndex, nullptr, "lastIndex", nullptr, PackMethod(NativeMethodDesc::kSetter, 1, 1),
     nullptr},
    {RegExpThunkExec, nullptr, "exec", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    {RegExpThunkTest, nullptr, "test", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 1), nullptr},
    {RegExpThunkToString, nullptr, "toString", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr},
};
#undef RD_GETTER

// The method count is computed from the table, so adding a row needs no change here. Naming Object
// as the parent type gives expressions its methods.
const NativeTypeDesc kRegExpType = {NativeTypeDesc::kFlagPresent | NativeTypeDesc::kFlagDynamic,
                                    uint16_t(sizeof(RegExpInstance)),
                                    0,
                                    0,
                                    uint16_t(sizeof kRegExpMethods / sizeof kRegExpMethods[0]),
                                    0,
                                    0,
                                    "RegExp",
                                    "",
                                    &kObjectClassType,
                                    kToplevelNoInterfaces};

} // namespace

// The type pointer held here also serves as the identity of the class: FromValue compares against
// it.
const NativeClassDesc kRegExpClassDesc = {&kRegExpType, MakeRegExpClass, nullptr,
                                          nullptr,      kRegExpMethods,  nullptr};

// RegExpInstance -----------------------------------------------------------------------------------

RegExpInstance::~RegExpInstance() {
    // The matcher belongs to this instance alone; Init and InitWithoutPattern also delete it
    // before making another.
    delete matcher_;
}

// Can be called on an instance that already has a pattern. The mapped subject is kept, since it
// depends on the searched text and not on the pattern.
void RegExpInstance::Init(const std::string& source, const std::string& flagsText) {
    delete matcher_;
    matcher_ = new RegExpMatcher();
    matcher_->Compile(source, flagsText);
    lastIndex_ = 0;
}

// Leaves a matcher that was never compiled instead of a null one, so source and flags are still
// read from a matcher.
void RegExpInstance::InitWithoutPattern() {
    delete matcher_;
    matcher_ = new RegExpMatcher();
    lastIndex_ = 0;
}

const std::string& RegExpInstance::GetSource() const {
    return matcher_ ? matcher_->GetSource() : kNoSource;
}

// Pattern "a+" with flag "g" reads "/a+/g". The source goes in as it is; a slash inside it is not
// escaped here.
std::string RegExpInstance::ToText() const {
    return "/" + GetSource() + "/" + (matcher_ ? matcher_->GetFlagsText() : std::string());
}

// A search that was abandoned looks like one that found nothing. Exec asks here after a failure,
// so that script gets an error and not a false "no match".
bool RegExpInstance::RaiseIfGaveUp(VM& vm) const {
    const RegExpMatcher::GiveUp giveUp = matcher_ ? matcher_->TakeGiveUp() : RegExpMatcher::GiveUp::kNone;
    if (giveUp == RegExpMatcher::GiveUp::kNone)
        return false;
    vm.ThrowError(ErrorClass::kError, giveUp == RegExpMatcher::GiveUp::kDepth ? 1023 : 1502);
    return true;
}

const RegExpSubject& RegExpInstance::SubjectOf(const RIr::ASString& subject) {
    // Strings do not change: the same entry is the same text, kept alive by the held reference.
    if (!mappedSubject_ || !mappedInput_ || mappedInput_->GetEntry() != subject.GetEntry()) {
        // The old mapping is dropped before the string it was made from is released, and the new
        // string is held before its bytes are mapped. If building the mapping throws, the empty
        // pointer makes the next call build it again.
        mappedSubject_.reset();
        mappedInput_ = subject;
        mappedSubject_ = std::make_unique<RegExpSubject>(subject.ToCStr(), subject.GetSize());
    }
    return *mappedSubject_;
}

// False means an exception was thrown. Finding nothing is a success with a null result, which is
// what test relies on.
bool RegExpInstance::Exec(const RIr::ASString& subject, AS3Value& result) {
    VM& vm = GetVM();
    const RegExpSubject& text = SubjectOf(subject);
    std::vector<int> captures;
    if (!matcher_ || !RegExpText::Exec(*matcher_, lastIndex_, text, captures)) {
        if (RaiseIfGaveUp(vm))
            return false;
        result.SetNull();
        return true;
    }
    return MakeMatchArray(vm, *matcher_, text, subject, captures, result);
}

// Climbs the parents, so an instance of a class extending RegExp is accepted too. The comparison
// is by type pointer, not by name: a script class that is merely called RegExp does not pass.
RegExpInstance* RegExpInstance::FromValue(const AS3Value& value) {
    if (!value.IsObject() || !value.AsObject())
        return nullptr;
    auto* object = static_cast<AS3Object*>(value.AsObject());
    for (Traits* t = object->GetTraits(); t; t = t->GetParent()) {
        // The class-traits test has to come first, because the cast to InstanceTraits is valid
        // only after it. A level without a native description is passed over.
        if (!t->IsClassTraits() && static_cast<InstanceTraits*>(t)->GetClassDesc() &&
            static_cast<InstanceTraits*>(t)->GetClassDesc()->type == kRegExpClassDesc.type)
            return static_cast<RegExpInstance*>(object);
    }
    return nullptr;
}

// Lets native code make an expression the way script does, through the class's constructor, with a
// pattern and no flags. If the class cannot be found or has no constructor, ReferenceError 1065 is
// raised.
bool RegExpInstance::Make(VM& vm, const RIr::ASString& source, AS3Value& out) {
    Multiname mn = Multiname::FromValue(vm.GetPublicNamespace(),
                                        AS3Value(vm.GetStringManager().CreateFromCString("RegExp")));
    ClassTraits* ct = vm.GetClassTraits(mn, vm.GetSystemDomain());
    Class* k = ct && ct->GetInstanceTraits() ? ct->GetInstanceTraits()->GetConstructor() : nullptr;
    if (!k) {
        vm.ThrowError(ErrorClass::kReferenceError, 1065, {"RegExp"});
        return false;
    }
    AS3Value arg(source);
    return k->Construct(out, 1, &arg);
}

// Captures hold a start and end byte offset per group, group 0 being the whole match. For (a)|(b)
// on "xb" they are 1,2, -1,-1, 1,2: three elements, "b", an unset value and "b", with index 1.
bool MakeMatchArray(VM& vm, const RegExpMatcher& matcher, const RegExpSubject& subject,
                    const RIr::ASString& input, const std::vector<int>& captures, AS3Value& out) {
    StringManager& sm = vm.GetStringManager();
    // Most patterns have few groups: their strings wait on the stack, not in a heap block.
    constexpr size_t kOnStack = 16;
    const size_t count = captures.size() / 2;
    // Raw bytes, so that no values are constructed for groups the pattern lacks; exactly count of
    // them are constructed below.
    alignas(AS3Value) unsigned char onStack[kOnStack * sizeof(AS3Value)];
    std::vector<AS3Value> onHeap;
    AS3Value* values;
    if (count > kOnStack) {
        onHeap.resize(count);
        values = onHeap.data();
    } else {
        values = reinterpret_cast<AS3Value*>(onStack);
        std::uninitialized_default_construct_n(values, count);
    }
    // The stack's values are released however this returns.
    struct Release {
        AS3Value* values;
        size_t count;
        // The count is zero when the vector is in use, since the vector destroys its own values
        // and doing it here too would destroy them twice.
        ~Release() { std::destroy_n(values, count); }
    } release{values, count > kOnStack ? 0 : count};
    for (size_t g = 0; g < count; ++g) {
        int from = captures[g * 2], to = captures[g * 2 + 1];
        // A negative start marks a group that took no part and keeps its default value. A group
        // that matched nothing has equal offsets and becomes an empty string, so script can tell
        // the two apart.
        if (from >= 0)
            values[g].SetString(sm.CreateResult(subject.GetBytes() + from, size_t(to - from)));
    }
    // One block: the array, its elements, and room for index, input and the named groups.
    const auto& groupNames = matcher.GetGroupNames();
    ArrayInstance* array = ArrayInstance::MakeInOneBlock(vm, uint32_t(count), values,
                                                         uint32_t(2 + groupNames.size()), out);
    if (!array) {
        vm.ThrowError(ErrorClass::kMemoryError, 1000);
        return false;
    }
    // Captures count bytes while script counts text units, and the two differ once a character
    // before the match takes several bytes. Group 0 must be present, as its start is read without
    // a test.
    array->SetDynamicProperty(sm.GetBuiltin(kBuiltinIndex),
                              AS3Value(int32_t(subject.UnitOfByte(size_t(captures[0])))),
                              AS3Object::kAttributeNone);
    array->SetDynamicProperty(sm.GetBuiltin(kBuiltinInput), AS3Value(input), AS3Object::kAttributeNone);
    for (const auto& [name, group] : groupNames) {
        // A named group that took no part reads as the empty string, although its numbered element
        // stays unset.
        AS3Value text(sm.GetEmptyString());
        // The values were taken over by the array.
        if (size_t(group) < count && array->GetStore().At(uint64_t(group)).IsString())
            text = array->GetStore().At(uint64_t(group));
        array->SetDynamicProperty(sm.CreateCopyFromCString(name.c_str()), text, AS3Object::kAttributeNone);
    }
    return true;
}

} // namespace AS3
} // namespace Rediduduv
