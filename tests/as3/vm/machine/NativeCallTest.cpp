// Native calls with declared argument types and defaults: coercion in place (TypeError 1034 on
// refusal), missing arguments filled with defaults or the empty value of their type, interface
// types that only implementers pass; the result holders that leave a thrown call's result
// alone; the arguments-ready list with its in-place values; construction by name.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/display/BitmapDataMembers.h"
#include "as3/classes/display/DisplayClasses.h"
#include "as3/classes/display/DisplayObjectMembers.h"
#include "as3/classes/display/Loader.h"
#include "as3/classes/events/EventClassTable.h"
#include "as3/classes/events/KeyboardEvent.h"
#include "as3/classes/events/MouseEvent.h"
#include "as3/classes/geom/Matrix.h"
#include "as3/classes/geom/Point.h"
#include "as3/classes/text/TextFieldMembers.h"
#include "as3/classes/toplevel/ToplevelClasses.h"
#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/classes/toplevel/object/ObjectClass.h"
#include "as3/classes/toplevel/utils/ByteArray.h"
#include "as3/classes/vec/VectorClass.h"
#include "as3/vm/machine/ArgumentList.h"
#include "as3/vm/machine/ThunkResult.h"
#include "as3/vm/script/GlobalObject.h"
#include "as3/vm/script/NativeClass.h"
#include "support/script/VMFixture.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using namespace Rediduduv::Test;

namespace {

// What the native entry saw, one entry per call.
struct Seen {
    // The count the entry was handed, which is the completed one: f called with a single argument
    // is recorded with argc 3, because the machine fills the other two before the native runs.
    uint32_t argc = 0;
    // Copies of the values, taken during the call. The argument array belongs to the caller, so
    // keeping a pointer to it would leave the tests reading storage that may be gone once the call
    // is over.
    std::vector<AS3Value> args;
};
// A native entry is a plain function with no room for a context pointer, so the recording one
// finds its list through this global. The fixture's constructor sets it and its destructor clears
// it; outside a NativeCallTest it is null and RecordingThunk must not run.
std::vector<Seen>* gSeen = nullptr;

// Stands in for a real native: it notes what arrives after conversion and completion, and does no
// checking of its own. Whatever the tests read from the list is therefore the work of the call
// path alone.
void RecordingThunk(VM&, const AS3Value&, AS3Value& result, uint32_t argc, AS3Value* argv) {
    Seen s;
    s.argc = argc;
    for (uint32_t i = 0; i < argc; ++i)
        s.args.push_back(argv[i]);
    gSeen->push_back(std::move(s));
    // A fixed answer, so that a caller which passes on its own result can be told from one that
    // passes on the listener's: dispatchEvent below must answer true although its listener
    // answered 7.
    result.SetInt(7);
}

// A declared argument type is only a class name and a package, resolved to a class by the machine.
// Nothing here ties the text to a real class at build time, which is why the tables of such
// records get a test of their own further down.
const NativeArgType kIntType = {"int", ""};
const NativeArgType kStringType = {"String", ""};
const NativeArgType kObjectType = {"Object", ""};
const NativeArgType kNumberType = {"Number", ""};
const NativeArgType kBooleanType = {"Boolean", ""};
const NativeArgType kDataInputType = {"IDataInput", "flash.utils"};

// f(a:int, b:String = "dflt", c:Object = null): one required, two defaulted.
const NativeArgType* const kFTypes[] = {nullptr, &kIntType, &kStringType, &kObjectType};
// One record for each optional argument, in argument order and starting after the required ones:
// with one required argument, record 0 belongs to b and record 1 to c. Leaving out both gives
// "dflt" and null; leaving out c alone reads just the second record.
const NativeArgDefault kFDefaults[] = {{1, 0, 0.0, "dflt"}, {12, 0, 0.0, nullptr}};
// The packed numbers are the fewest arguments, the most arguments and the number of default
// records: 1, 3 and 2. They must agree with the arrays beside them, since the type array needs an
// entry for each argument up to the most, after its entry 0, which belongs to no argument.
const NativeMethodDesc kF = {&RecordingThunk, kFTypes, "f", nullptr,
                             PackMethod(NativeMethodDesc::kMethod, 1, 3, 2), kFDefaults};
// g(a:Number, b:Boolean, c:String): all optional, no defaults: the empty values of the types.
const NativeArgType* const kGTypes[] = {nullptr, &kNumberType, &kBooleanType, &kStringType};
// A default count is not given and the record pointer is null, so completion has to work from the
// declared types alone. Called with nothing, the three arguments arrive as NaN, false and a
// String.
const NativeMethodDesc kG = {&RecordingThunk, kGTypes, "g", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 3),
                             nullptr};
// h(input:IDataInput)
const NativeArgType* const kHTypes[] = {nullptr, &kDataInputType};
// An interface as the declared type: the check has to ask whether the object's class implements
// it, since comparing the class itself or its bases would turn away a ByteArray.
const NativeMethodDesc kH = {&RecordingThunk, kHTypes, "h", nullptr, PackMethod(NativeMethodDesc::kMethod, 1, 1),
                             nullptr};
// u(a, b): nothing declared; a missing argument stays missing.
const NativeMethodDesc kU = {&RecordingThunk, nullptr, "u", nullptr, PackMethod(NativeMethodDesc::kMethod, 0, 2),
                             nullptr};

// Keeps one list of recorded calls per test and lends it to RecordingThunk through gSeen. The list
// outlives each single call, so a test that counts calls has to clear it before the call it means
// to count.
class NativeCallTest : public VMFixture {
protected:
    NativeCallTest() { gSeen = &seen; }
    // Leaves no pointer to a destroyed list behind for the next test, whose fixture installs its
    // own.
    ~NativeCallTest() override { gSeen = nullptr; }

    // Calls through both native call paths; the error number raised (0 for none).
    int32_t Call(const NativeMethodDesc& m, std::vector<AS3Value> args, bool viaClassLibrary = false) {
        // The arguments are taken by value because conversion writes into the array it is given.
        // The case tables stay unchanged, so the same case can run through the second path with
        // its original values.
        AS3Value self, result;
        if (viaClassLibrary)
            CallNativeMethod(*vm, m, self, result, uint32_t(args.size()), args.data());
        else
            vm->InvokeNative(m, self, result, uint32_t(args.size()), args.data());
        // The call's own success flag is dropped here and the raised number stands for the
        // outcome. It is taken after each call, so that an error from one case is not met by the
        // next.
        return TakeError();
    }
    // The prefix keeps the kinds apart, so a value that has the right digits but was never
    // converted does not pass: the int 5 reads "i:5" and the String made from it reads "s:5".
    std::string Text(const AS3Value& v) {
        // Null is settled before the other kinds are looked at, so a null reads the same whatever
        // type the argument was declared with, and the String branch below has a node to read
        // from.
        if (v.IsNull())
            return "null";
        if (v.IsString())
            return std::string("s:") + v.AsStringNode()->chars;
        switch (v.GetKind()) {
        case AS3Value::kUndefined:
            return "undefined";
        case AS3Value::kBoolean:
            return v.AsBool() ? "true" : "false";
        case AS3Value::kInt:
            return "i:" + std::to_string(v.AsInt());
        case AS3Value::kUInt:
            return "u:" + std::to_string(v.AsUInt());
        case AS3Value::kNumber:
            // NaN gets a text of its own because the library's spelling of it differs between
            // platforms. Other Numbers are written with six decimals, so 2 appears as "n:2.000000"
            // in the expectations.
            return std::isnan(v.AsNumber()) ? "NaN" : "n:" + std::to_string(v.AsNumber());
        case AS3Value::kObject:
            return v.AsObject() ? "object" : "null";
        default:
            return "kind" + std::to_string(v.GetKind());
        }
    }
    // Reads the most recent call, so at least one must have been recorded; back() on an empty list
    // is undefined, which is why callers assert on the list first.
    std::vector<std::string> LastArgs() {
        std::vector<std::string> out;
        for (const AS3Value& v : seen.back().args)
            out.push_back(Text(v));
        return out;
    }

    // The storage gSeen points at. It is constructed before the constructor's body runs, so the
    // address stored there already names a live vector.
    std::vector<Seen> seen;
};

using Texts = std::vector<std::string>;

// Runs each case through both native call paths, which must agree on conversion and completion.
// Only a missing argument gets a default: an undefined given for b becomes a null String, not
// "dflt".
TEST_F(NativeCallTest, TypedArgumentsAreCoercedAndMissingOnesFilled) {
    AS3Value obj;
    // The pointer holds the object for the whole test, because the case table and both passes over
    // it use the value made from it.
    GCPtr<AS3Object> made;
    ASSERT_TRUE(vm->ConstructByClassName(made, "Object", 0, nullptr));
    obj.SetObject(made.Get());
    struct Case {
        const char* what;
        const NativeMethodDesc* method;
        std::vector<AS3Value> args;
        Texts expected;
    };
    // In the first row a call of f with the int 3 arrives as three values: 3 as given, then the
    // two default records. In the second the Number 4.0 arrives as an int, shown by its "i:"
    // prefix.
    const Case cases[] = {
        {"int only: both defaults", &kF, {AS3Value(int32_t(3))}, {"i:3", "s:dflt", "null"}},
        {"Number to int", &kF, {AS3Value(4.0)}, {"i:4", "s:dflt", "null"}},
        {"String to int", &kF, {AS3Value(Str("12"))}, {"i:12", "s:dflt", "null"}},
        {"int to String, Object default", &kF, {AS3Value(int32_t(1)), AS3Value(int32_t(5))}, {"i:1", "s:5", "null"}},
        {"all three", &kF, {AS3Value(int32_t(1)), AS3Value(Str("x")), obj}, {"i:1", "s:x", "object"}},
        {"undefined String is null", &kF, {AS3Value(int32_t(1)), AS3Value()}, {"i:1", "null", "null"}},
        {"no defaults: empty values", &kG, {}, {"NaN", "false", "s:"}},
        {"Number given, rest empty", &kG, {AS3Value(int32_t(2))}, {"n:2.000000", "false", "s:"}},
        {"each of its own class",
         &kG,
         {AS3Value(2.5), AS3Value(true), AS3Value(Str("y"))},
         {"n:2.500000", "true", "s:y"}},
        {"nothing declared: nothing added", &kU, {AS3Value(int32_t(1))}, {"i:1"}},
    };
    for (bool library : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (library ? " (class library path)" : ""));
            EXPECT_EQ(Call(*c.method, c.args, library), 0);
            // Stops the test before LastArgs would read from an empty list.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(LastArgs(), c.expected);
            // Emptied after each case, so the assertion above speaks for the case's own call and
            // not for one left from the case before.
            seen.clear();
        }
    }
}

// Two kinds of refusal: a wrong number of arguments raises 1063, a value that cannot become the
// declared type raises 1034. Either way the native must not run, since it would read arguments it
// takes to be already converted.
TEST_F(NativeCallTest, RefusedArgumentsReachNoNative) {
    AS3Value obj;
    GCPtr<AS3Object> made;
    ASSERT_TRUE(vm->ConstructByClassName(made, "Object", 0, nullptr));
    obj.SetObject(made.Get());
    // A ByteArray implements IDataInput and so is the object that h must accept, next to the plain
    // object it must refuse.
    GCPtr<AS3Object> bytes;
    ASSERT_TRUE(vm->ConstructByClassName(bytes, "flash.utils.ByteArray", 0, nullptr));
    struct Case {
        const char* what;
        const NativeMethodDesc* method;
        std::vector<AS3Value> args;
        int32_t error;
    };
    // The limits of f are 1 and 3, so no argument and four arguments both fail on the count. For h
    // a null passes the interface check just as it would for a class type; the native has to deal
    // with it.
    const Case cases[] = {
        {"too few", &kF, {}, 1063},
        {"too many", &kF, {AS3Value(int32_t(1)), AS3Value(), AS3Value(), AS3Value()}, 1063},
        {"plain object for an interface", &kH, {obj}, 1034},
        {"number for an interface", &kH, {AS3Value(int32_t(1))}, 1034},
        {"implementer for an interface", &kH, {AS3Value(static_cast<GCObject*>(bytes.Get()))}, 0},
        {"null for an interface", &kH, {AS3Value(static_cast<GCObject*>(nullptr))}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the call, so that the size checked afterwards is the number of times this
        // case reached the native.
        seen.clear();
        EXPECT_EQ(Call(*c.method, c.args), c.error);
        // An accepted call has to run the native exactly once; a refused one, not at all.
        EXPECT_EQ(seen.size(), c.error ? 0u : 1u);
    }
}

// A native that stores a result through a holder and then raises.
void ThrowingThunk(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    // The holder takes the result slot but keeps the value in a field of its own, handing it over
    // only when it goes out of scope. Raising the error while the holder is still alive means that
    // its end comes after the error and has to leave the slot alone.
    ThunkResultNumber out(vm, result);
    out.value = 99.0;
    vm.ThrowError(ErrorClass::kRangeError, 1125);
}
// The successful counterpart: the string made here is owned by the holder until its end, when the
// result takes it over. The caller checks that no extra reference stays behind.
void StringThunk(VM& vm, const AS3Value&, AS3Value& result, uint32_t, AS3Value*) {
    ThunkResultString out(vm, result);
    out.value = vm.GetStringManager().CreateFromCString("made");
}

// The slot starts with the int 5 and the thrower puts 99 in its holder. Finding 5 afterwards shows
// that a failed call wrote nothing, so a caller may keep using the slot as it was before the call.
TEST_F(NativeCallTest, AThrowingNativeLeavesTheResultAsItWas) {
    const NativeMethodDesc thrower = {&ThrowingThunk, nullptr, "t", nullptr,
                                      PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};
    const NativeMethodDesc maker = {&StringThunk, nullptr, "s", nullptr,
                                    PackMethod(NativeMethodDesc::kMethod, 0, 0), nullptr};
    AS3Value self;
    AS3Value result(int32_t(5));
    EXPECT_FALSE(vm->InvokeNative(thrower, self, result, 0, nullptr));
    EXPECT_EQ(TakeError(), 1125);
    ASSERT_EQ(result.GetKind(), AS3Value::kInt);
    EXPECT_EQ(result.AsInt(), 5);

    // Made before the call and kept through it, so the entry for this text already exists when the
    // native asks for the same text, and its count can be compared before and after.
    RIr::ASString made = Str("made");
    const int32_t before = made.GetEntry()->refCount;
    EXPECT_TRUE(vm->InvokeNative(maker, self, result, 0, nullptr));
    ASSERT_TRUE(result.IsString());
    EXPECT_EQ(result.AsStringNode(), made.GetEntry()) << "the same interned entry";
    // The count must rise by exactly one. A holder that copied its string into the result without
    // giving up its own reference would leave it two higher.
    EXPECT_EQ(made.GetEntry()->refCount, before + 1) << "only the result holds the holder's string";
}

// Follows one interned string's reference count through the list's growth, shrinking and end. The
// count shows whether moving values between the in-place storage and the heap loses a reference or
// keeps one too many.
TEST_F(NativeCallTest, ArgumentListKeepsEightInPlaceAndReleasesWhatItHeld) {
    RIr::ASString text = Str("held by the list");
    // The baseline includes the reference held by text itself, so the later checks count only what
    // the list adds.
    const int32_t base = text.GetEntry()->refCount;
    {
        ArgumentList list;
        for (uint32_t i = 0; i < ArgumentList::kInPlace; ++i)
            ASSERT_TRUE(list.PushBack(AS3Value(text)));
        EXPECT_FALSE(list.IsOnHeap());
        // The ninth value no longer fits in place, so the eight earlier ones move to a heap array
        // along with it.
        ASSERT_TRUE(list.PushBack(AS3Value(int32_t(9))));
        EXPECT_TRUE(list.IsOnHeap());
        // Growth adds a quarter of the needed size in whole numbers: 9 + 9 / 4 = 9 + 2 = 11.
        EXPECT_EQ(list.GetHeapCapacity(), 9u + 9u / 4);
        // The first element must still be the same entry after the move to the heap, and the count
        // below must still be eight above the baseline: the move neither drops nor doubles a
        // reference.
        EXPECT_EQ(list[0].AsStringNode(), text.GetEntry());
        EXPECT_EQ(list[8].AsInt(), 9);
        EXPECT_EQ(text.GetEntry()->refCount, base + int32_t(ArgumentList::kInPlace));
        ASSERT_TRUE(list.Resize(100));
        // The same rule on a larger size: 100 + 100 / 4 = 125.
        EXPECT_EQ(list.GetHeapCapacity(), 125u);
        // Shrinking a little keeps the array; below half of it, the array shrinks.
        ASSERT_TRUE(list.Resize(70));
        // Half of 125 is 62.5 and 70 lies above it, so the array stays as it is. A list that moves
        // up and down within this range does not allocate each time.
        EXPECT_EQ(list.GetHeapCapacity(), 125u);
        ASSERT_TRUE(list.Resize(4));
        // 4 is below half of 125, so the array is replaced by one of exactly 4, without the extra
        // quarter that growth adds. The values stay on the heap although four would fit in place.
        EXPECT_EQ(list.GetHeapCapacity(), 4u);
        // The text filled the first eight places; cutting the list to four must release the other
        // four references at once, not only when the list ends.
        EXPECT_EQ(text.GetEntry()->refCount, base + 4);
    }
    // The end of the scope destroyed the list, which must give back the last four references.
    EXPECT_EQ(text.GetEntry()->refCount, base);
}

// Mixes the receiver, the argument count and the first argument into one number, so that a mistake
// in any of the three changes the answer. A receiver that is not an int answers -1.
void ReceiverThunk(VM&, const AS3Value& self, AS3Value& result, uint32_t argc, AS3Value* argv) {
    // The receiver was moved out of the result slot before the call.
    result.SetInt(self.GetKind() == AS3Value::kInt ? self.AsInt() * 10 + int32_t(argc) + (argc ? argv[0].AsInt() : 0) : -1);
}

// The slot is used in both directions: it holds the receiver 4 when the call starts and the result
// when it ends. With one argument of 2 the answer is 4 * 10 + 1 + 2 = 43.
TEST_F(NativeCallTest, InvokeNativeCheckedTakesTheReceiverFromTheResultSlot) {
    AS3Value slot(int32_t(4));
    // The list is bound to the slot, so the call below needs no separate receiver or result. The
    // slot has to outlive the list.
    ArgumentList args(&slot);
    ASSERT_TRUE(args.PushBack(AS3Value(int32_t(2))));
    // Only the function is handed over, without a record of types or defaults, so the arguments
    // must already be in the form the native reads.
    EXPECT_TRUE(vm->InvokeNativeChecked(&ReceiverThunk, args));
    ASSERT_EQ(slot.GetKind(), AS3Value::kInt);
    EXPECT_EQ(slot.AsInt(), 43);
}

// Covers the check made before a member is read from a value, then the two ways to construct by
// name: from a dotted name and from a native type description.
TEST_F(NativeCallTest, NullAndUndefinedChecksAndConstructionByName) {
    struct Case {
        AS3Value value;
        int32_t error;
    };
    // Undefined and null raise different numbers, 1010 and 1009. The int 0 must pass: the check
    // asks whether there is a value, not whether it would count as true.
    const Case cases[] = {{AS3Value(), 1010},
                          {AS3Value(static_cast<GCObject*>(nullptr)), 1009},
                          {AS3Value(int32_t(0)), 0},
                          {AS3Value(Str("")), 0}};
    for (const Case& c : cases) {
        vm->ThrowIfNullOrUndefined(c.value);
        EXPECT_EQ(TakeError(), c.error);
    }

    // Starts as false so that the first call has to set it; the call for the unknown class then
    // has to turn it back from true.
    bool ok = false;
    AS3Value out;
    vm->ConstructValueByName(ok, out, "Object", 0, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(out.IsObject() && out.AsObject());
    vm->ConstructValueByName(ok, out, "no.such.Class", 0, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TakeError(), 1065);

    static const NativeTypeDesc* const kNone[] = {nullptr};
    // Only the name and the package matter to this test: the construction has to find the
    // machine's own ByteArray class by them, since this local description is not the one the class
    // was registered with.
    const NativeTypeDesc byteArray = {NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "ByteArray", "flash.utils",
                                      nullptr, kNone};
    AS3Value made;
    vm->ConstructNativeByType(ok, made, &byteArray, 0, nullptr);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(made.IsObject() && made.AsObject());
    // Asks the new object itself for its class, because a successful flag alone would not show
    // that the right class was constructed.
    EXPECT_EQ(vm->GetValueInstanceTraits(made)->GetQualifiedName(true), Str("flash.utils.ByteArray"));
    const NativeTypeDesc missing = {NativeTypeDesc::kFlagPresent, 0, 0, 0, 0, 0, 0, "Nothing", "no.where",
                                    nullptr, kNone};
    vm->ConstructNativeByType(ok, made, &missing, 0, nullptr);
    EXPECT_FALSE(ok);
}

// Every type a class table declares names a class the machine has, and every counted default
// has its record: a misspelt type would silently turn coercion off for that argument.
TEST_F(NativeCallTest, DeclaredTypesOfTheClassTablesNameKnownClasses) {
    // One table of method records with its length. The owner serves only to name the failing
    // record in the test's output.
    struct Table {
        const char* owner;
        const NativeMethodDesc* methods;
        uint32_t count;
    };
    // The display and event classes come with a movie; the names they declare need them here.
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    uint16_t dispatcherCount = 0, interfaceCount = 0, eventCount = 0, mouseCount = 0;
    // Each of these functions returns its table and writes the length through the reference. They
    // have to run before the list below is built, because the list copies the counts as they stand
    // then.
    const NativeMethodDesc* dispatcher = GetEventDispatcherInstanceMethods(dispatcherCount);
    const NativeMethodDesc* dispatcherInterface = GetEventDispatcherInterfaceMethods(interfaceCount);
    const NativeMethodDesc* event = GetEventInstanceMethods(eventCount);
    const NativeMethodDesc* mouse = GetMouseEventInstanceMethods(mouseCount);
    uint16_t keyCount = 0;
    const NativeMethodDesc* key = GetKeyboardEventInstanceMethods(keyCount);
    std::vector<Table> tables = {
        {"DisplayObject", kDisplayObjectMethodTable, kDisplayObjectMethodCount},
        {"InteractiveObject", kInteractiveObjectMethodTable, kInteractiveObjectMethodCount},
        {"DisplayObjectContainer", kContainerMethodTable, kContainerMethodCount},
        {"Sprite", kSpriteMethodTable, kSpriteMethodCount},
        {"MovieClip", kMovieClipMethodTable, kMovieClipMethodCount},
        {"Stage", kStageMethodTable, kStageMethodCount},
        {"Stage class", kStageClassMethodTable, kStageClassMethodCount},
        {"EventDispatcher", dispatcher, dispatcherCount},
        {"IEventDispatcher", dispatcherInterface, interfaceCount},
        {"Event", event, eventCount},
        {"MouseEvent", mouse, mouseCount},
        {"KeyboardEvent", key, keyCount},
        {"BitmapData", kBitmapDataMethodTable, kBitmapDataMethodCount},
        {"Loader", kLoaderClassDesc.instanceMethods, kLoaderClassDesc.type->instanceMethodCount},
        {"TextField", kTextFieldMethodTable, kTextFieldMethodCount},
    };
    std::vector<const NativeClassDesc*> descs = {&kMathClassDesc,   &kStringClassDesc, &kArrayClassDesc,
                                                 &kNumberClassDesc, &kIntClassDesc,    &kUIntClassDesc,
                                                 &kBooleanClassDesc, &kByteArrayClassDesc, &kObjectClassDesc,
                                                 &kVectorIntClassDesc, &kVectorStringClassDesc};
    // The list of on-demand classes has no count and ends with a null entry, so a class added
    // there is checked without a change here.
    for (size_t i = 0; kOnDemandClasses[i]; ++i)
        descs.push_back(kOnDemandClasses[i]);
    for (const NativeClassDesc* desc : descs) {
        // Class methods and instance methods lie in separate arrays with separate counts. Either
        // pointer may be null, which the loop below tests before it reads a record.
        tables.push_back({desc->type->name, desc->classMethods, desc->type->classMethodCount});
        tables.push_back({desc->type->name, desc->instanceMethods, desc->type->instanceMethodCount});
    }
    size_t declared = 0;
    for (const Table& table : tables) {
        for (uint32_t m = 0; table.methods && m < table.count; ++m) {
            const NativeMethodDesc& method = table.methods[m];
            SCOPED_TRACE(std::string(table.owner) + "." + (method.name ? method.name : "?"));
            if (method.GetDefaultCount() > 0) {
                EXPECT_NE(method.defaults, nullptr);
                // Defaults belong to optional arguments only, so there can be no more of them than
                // the distance between the fewest and the most: f has 2 records for 3 - 1 = 2
                // places. Fewer is allowed, as g shows, since the type's empty value fills the
                // rest.
                EXPECT_LE(method.GetDefaultCount(), method.GetMaxArgs() - method.GetMinArgs());
            }
            // A method without a type array takes its arguments unconverted, like u above, and has
            // no names to look up.
            if (!method.argTypes)
                continue;
            ++declared;
            // The marker for any number of arguments is not a length. A method with declared types
            // needs a real maximum, or the loop below would run past the end of its type array.
            ASSERT_NE(method.GetMaxArgs(), NativeMethodDesc::kAnyArgCount);
            // The upper bound is included because the array has one entry more than the method has
            // arguments: entry 0 comes before the first argument's.
            for (uint32_t a = 0; a <= method.GetMaxArgs(); ++a) {
                const NativeArgType* type = method.argTypes[a];
                // A null entry and "*" both leave the value as it is, so neither names a class
                // that must exist.
                if (type && strcmp(type->name, "*") != 0) {
                    EXPECT_NE(vm->GetClassTraitsOfArgType(type), nullptr) << "argument " << a << " " << type->name;
                }
            }
        }
    }
    // Counts the methods that brought a type array. Without a floor the test would also pass when
    // tables came back empty or lost their types, as there would be nothing left to look up.
    EXPECT_GT(declared, 570u);
}

// Accepts plain methods only, so an accessor with the same name is passed over. Answers null when
// nothing matches, which callers must check. The names are compared as text, so each record it
// walks needs a name.
const NativeMethodDesc* FindMethod(const NativeMethodDesc* table, uint32_t count, const char* name) {
    for (uint32_t i = 0; i < count; ++i)
        if (strcmp(table[i].name, name) == 0 && table[i].GetMethodKind() == NativeMethodDesc::kMethod)
            return &table[i];
    return nullptr;
}

// The geometry methods through their table records: arguments arrive converted, left-out ones
// take their declared defaults, and a wrong kind of object reaches no method.
TEST_F(NativeCallTest, GeometryTablesCoerceAndFillTheirArguments) {
    const NativeClassDesc& pd = kPointClassDesc;
    const NativeClassDesc& md = kMatrixClassDesc;
    const NativeMethodDesc* offset = FindMethod(pd.instanceMethods, pd.type->instanceMethodCount, "offset");
    const NativeMethodDesc* add = FindMethod(pd.instanceMethods, pd.type->instanceMethodCount, "add");
    const NativeMethodDesc* createBox = FindMethod(md.instanceMethods, md.type->instanceMethodCount, "createBox");
    // The three records are dereferenced in the calls below, so a renamed or missing method stops
    // the test here.
    ASSERT_TRUE(offset && add && createBox);

    GCPtr<AS3Object> point, matrix, plain;
    ASSERT_TRUE(vm->ConstructByClassName(point, "flash.geom.Point", 0, nullptr));
    ASSERT_TRUE(vm->ConstructByClassName(matrix, "flash.geom.Matrix", 0, nullptr));
    ASSERT_TRUE(vm->ConstructByClassName(plain, "Object", 0, nullptr));
    // The casts rely on the two class names above producing these instance types. They give direct
    // access to the fields, so the results are read without another call through the machine.
    auto* p = static_cast<PointInstance*>(point.Get());
    auto* mx = static_cast<MatrixInstance*>(matrix.Get());
    AS3Value pointValue(static_cast<GCObject*>(point.Get()));
    AS3Value matrixValue(static_cast<GCObject*>(matrix.Get()));

    // offset(dx:Number, dy:Number) given a String and a Boolean: 0 + 2.5, 0 + 1.
    AS3Value result;
    AS3Value offsetArgs[] = {AS3Value(Str("2.5")), AS3Value(true)};
    EXPECT_TRUE(vm->InvokeNative(*offset, pointValue, result, 2, offsetArgs));
    EXPECT_EQ(p->X(), 2.5);
    EXPECT_EQ(p->Y(), 1.0);

    // createBox(2, 3) first rotates by a set angle: the left-out rotation, tx and ty are 0.
    AS3Value rotated[] = {AS3Value(1.0), AS3Value(1.0), AS3Value(1.0), AS3Value(7.0), AS3Value(8.0)};
    // This call leaves a rotation of 1 and an offset of 7, 8 behind. On a new matrix the entries
    // expected to be 0 already are, so a second call that failed to fill its defaults could go
    // unnoticed.
    EXPECT_TRUE(vm->InvokeNative(*createBox, matrixValue, result, 5, rotated));
    AS3Value twoArgs[] = {AS3Value(int32_t(2)), AS3Value(Str("3"))};
    EXPECT_TRUE(vm->InvokeNative(*createBox, matrixValue, result, 2, twoArgs));
    // The scales land in entries 0 and 3. With a rotation of 0 the cosine is exactly 1 and the
    // sine exactly 0, so the products are exact and can be compared without a tolerance.
    const double expected[] = {2, 0, 0, 3, 0, 0};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(mx->Field(i), expected[i]) << "field " << i;

    // add(v:Point) of a plain object: TypeError 1034, the result left as it was.
    AS3Value keep(int32_t(5));
    AS3Value wrong[] = {AS3Value(static_cast<GCObject*>(plain.Get()))};
    // The refusal has to come from the declared type in the record: the method works on a Point's
    // fields and would read a plain object's memory as if it had them.
    EXPECT_FALSE(vm->InvokeNative(*add, pointValue, keep, 1, wrong));
    EXPECT_EQ(TakeError(), 1034);
    ASSERT_EQ(keep.GetKind(), AS3Value::kInt);
    EXPECT_EQ(keep.AsInt(), 5);
}

// Like FindMethod, but the caller also chooses the kind, because a getter and a setter share one
// name: "fixed" is looked up as both below. It searches instance methods only and answers null
// when nothing matches.
const NativeMethodDesc* FindRecord(const NativeClassDesc& desc, const char* name, NativeMethodDesc::MethodKind kind) {
    for (uint32_t i = 0; i < desc.type->instanceMethodCount; ++i)
        if (strcmp(desc.instanceMethods[i].name, name) == 0 && desc.instanceMethods[i].GetMethodKind() == kind)
            return &desc.instanceMethods[i];
    return nullptr;
}

// The top-level tables through their records, as script calls them: left-out arguments take the
// declared defaults (a position of 0, a radix of 10, an end past every index), given ones arrive
// converted, and a value of the wrong class reaches no method. Expected texts worked by hand.
TEST_F(NativeCallTest, TopLevelTablesConvertAndCompleteTheirArguments) {
    AS3Value elements[] = {AS3Value(int32_t(3)), AS3Value(int32_t(1)), AS3Value(int32_t(2))};
    GCPtr<AS3Object> array, bytes, plain, ints;
    // Three arguments become the elements, giving [3, 1, 2]. A single number would have been taken
    // as a length instead.
    ASSERT_TRUE(vm->ConstructByClassName(array, "Array", 3, elements));
    ASSERT_TRUE(vm->ConstructByClassName(ints, "__AS3__.vec.Vector$int", 0, nullptr));
    const NativeMethodDesc* push = FindRecord(kVectorIntClassDesc, "push", NativeMethodDesc::kMethod);
    ASSERT_NE(push, nullptr);
    const AS3Value intsValue(static_cast<GCObject*>(ints.Get()));
    AS3Value pushed;
    // The value 4 appears twice on purpose: searching from the end must find index 2, and indexOf
    // with the start "1" must skip index 0 and also find 2.
    AS3Value pushArgs[] = {AS3Value(int32_t(4)), AS3Value(int32_t(5)), AS3Value(int32_t(4))};
    ASSERT_TRUE(vm->InvokeNative(*push, intsValue, pushed, 3, pushArgs));
    ASSERT_TRUE(vm->ConstructByClassName(bytes, "flash.utils.ByteArray", 0, nullptr));
    ASSERT_TRUE(vm->ConstructByClassName(plain, "Object", 0, nullptr));
    const AS3Value arrayValue(static_cast<GCObject*>(array.Get()));
    const AS3Value bytesValue(static_cast<GCObject*>(bytes.Get()));
    const AS3Value plainValue(static_cast<GCObject*>(plain.Get()));
    const AS3Value text(Str("abc"));
    const AS3Value i255(int32_t(255)), u7(uint32_t(7)), pi(3.14159);
    constexpr auto kMethod = NativeMethodDesc::kMethod;
    constexpr auto kGetter = NativeMethodDesc::kGetter;
    struct Case {
        const char* what;
        const NativeClassDesc* desc;
        // Points at one of the receiver values above, so the cases share a receiver instead of
        // each holding its own; those values have to live as long as the table.
        const AS3Value* self;
        const char* name;
        std::vector<AS3Value> args;
        const char* expected; // the result as text; "untouched" for none, null when an error is expected
        int32_t error = 0;
        NativeMethodDesc::MethodKind kind = kMethod;
    };
    // Some conversions worth following: 2.9 as a position is cut to 2, where "abc" has c, code 99;
    // -1 as a uint count is 4294967295, far above the digits toFixed allows, hence 1002; radix 1
    // is below the smallest radix, 2, hence 1003.
    const Case cases[] = {
        {"charAt: position 0 when left out", &kStringClassDesc, &text, "charAt", {}, "a"},
        {"charAt: a String position", &kStringClassDesc, &text, "charAt", {AS3Value(Str("1"))}, "b"},
        {"charAt: true counts 1", &kStringClassDesc, &text, "charAt", {AS3Value(true)}, "b"},
        {"charCodeAt: position 0 when left out", &kStringClassDesc, &text, "charCodeAt", {}, "97"},
        {"charCodeAt: 2.9 is 2", &kStringClassDesc, &text, "charCodeAt", {AS3Value(2.9)}, "99"},
        {"int toString: radix 10 when left out", &kIntClassDesc, &i255, "toString", {}, "255"},
        {"int toString: a String radix", &kIntClassDesc, &i255, "toString", {AS3Value(Str("16"))}, "ff"},
        {"int toString: radix 1", &kIntClassDesc, &i255, "toString", {AS3Value(int32_t(1))}, nullptr, 1003},
        {"uint toString: radix 10 when left out", &kUIntClassDesc, &u7, "toString", {}, "7"},
        {"Number toString: radix 10 when left out", &kNumberClassDesc, &pi, "toString", {}, "3.14159"},
        {"toFixed: a String count", &kNumberClassDesc, &pi, "toFixed", {AS3Value(Str("2"))}, "3.14"},
        {"toFixed: -1 is a huge count", &kNumberClassDesc, &pi, "toFixed", {AS3Value(int32_t(-1))}, nullptr, 1002},
        {"toPrecision: left out writes the number's own text", &kNumberClassDesc, &pi, "toPrecision", {}, "3.14159", 0},
        {"slice: to the end when the end is left out", &kArrayClassDesc, &arrayValue, "slice", {AS3Value(int32_t(1))},
         "1,2"},
        {"slice: nothing given copies all", &kArrayClassDesc, &arrayValue, "slice", {}, "3,1,2"},
        {"slice: String bounds", &kArrayClassDesc, &arrayValue, "slice", {AS3Value(Str("1")), AS3Value(Str("2"))},
         "1"},
        {"lastIndexOf: from the end when left out", &kArrayClassDesc, &arrayValue, "lastIndexOf",
         {AS3Value(int32_t(3))}, "0"},
        {"indexOf: a String start", &kArrayClassDesc, &arrayValue, "indexOf", {AS3Value(int32_t(2)), AS3Value(Str("1"))},
         "2"},
        {"length: a uint", &kArrayClassDesc, &arrayValue, "length", {}, "3", 0, kGetter},
        {"forEach: a String is no Function", &kArrayClassDesc, &arrayValue, "forEach", {AS3Value(Str("f"))}, nullptr,
         1034},
        {"map: a plain object is no Function", &kArrayClassDesc, &arrayValue, "map", {plainValue}, nullptr, 1034},
        {"Vector join: \",\" when left out", &kVectorIntClassDesc, &intsValue, "join", {}, "4,5,4"},
        {"Vector lastIndexOf: from the end when left out", &kVectorIntClassDesc, &intsValue, "lastIndexOf",
         {AS3Value(Str("4"))}, "2"},
        {"Vector indexOf: a String start", &kVectorIntClassDesc, &intsValue, "indexOf",
         {AS3Value(int32_t(4)), AS3Value(Str("1"))}, "2"},
        {"Vector every: a number is no Function", &kVectorIntClassDesc, &intsValue, "every", {AS3Value(int32_t(1))},
         nullptr, 1034},
        {"Vector fixed: a String flag", &kVectorIntClassDesc, &intsValue, "fixed", {AS3Value(Str("yes"))},
         "untouched", 0, NativeMethodDesc::kSetter},
        {"Vector fixed: now true", &kVectorIntClassDesc, &intsValue, "fixed", {}, "true", 0, kGetter},
        {"writeUTFBytes: a number written as its text", &kByteArrayClassDesc, &bytesValue, "writeUTFBytes",
         {AS3Value(int32_t(12))}, "untouched"},
        {"writeByte: a String byte", &kByteArrayClassDesc, &bytesValue, "writeByte", {AS3Value(Str("65"))},
         "untouched"},
        {"length after both writes", &kByteArrayClassDesc, &bytesValue, "length", {}, "3", 0, kGetter},
        {"writeBytes: a plain object is no ByteArray", &kByteArrayClassDesc, &bytesValue, "writeBytes", {plainValue},
         nullptr, 1034},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record comes from the class's real table, so the types and defaults being tested are
        // the ones script calls use.
        const NativeMethodDesc* record = FindRecord(*c.desc, c.name, c.kind);
        ASSERT_NE(record, nullptr) << c.name;
        std::vector<AS3Value> args = c.args;
        // The slot starts with a marker text. A method without a result and a refused call both
        // have to leave it there, while a call that stored undefined would show up as a different
        // text.
        AS3Value result(Str("untouched"));
        vm->InvokeNative(*record, *c.self, result, uint32_t(args.size()), args.data());
        EXPECT_EQ(TakeError(), c.error);
        RIr::ASString out = Str("");
        // The result is turned into text by the machine's own conversion, so an array appears as
        // its elements joined by commas and one column can hold every kind of result.
        ASSERT_TRUE(result.ToString(out));
        // A case that expects an error has no text of its own and is checked against the marker,
        // so an error that came with a result would fail here.
        EXPECT_EQ(std::string(out.ToCStr()), c.expected ? c.expected : "untouched");
    }
    // The byte written from "65" is the letter A, after the two digits.
    const NativeMethodDesc* toString = FindRecord(kByteArrayClassDesc, "toString", kMethod);
    ASSERT_NE(toString, nullptr);
    AS3Value all;
    EXPECT_TRUE(vm->InvokeNative(*toString, bytesValue, all, 0, nullptr));
    ASSERT_TRUE(all.IsString());
    EXPECT_STREQ(all.AsStringNode()->chars, "12A");
}

// The dispatcher's records: the type arrives as a String, a left-out capture flag is false on both
// adding and removing (so a two-argument remove undoes a two-argument add), a given one is
// converted, and an object that is no Event reaches no dispatch.
TEST_F(NativeCallTest, DispatcherRecordsConvertAndCompleteTheirArguments) {
    ASSERT_TRUE(LoadEventClasses(*vm));
    uint16_t count = 0;
    const NativeMethodDesc* table = GetEventDispatcherInstanceMethods(count);
    // Returns a reference so that calls stay short. For an unknown name it reports a failure and
    // hands back the first record, because there has to be something to refer to.
    auto record = [&](const char* name) -> const NativeMethodDesc& {
        for (uint16_t i = 0; i < count; ++i)
            if (strcmp(table[i].name, name) == 0)
                return table[i];
        ADD_FAILURE() << name;
        return table[0];
    };
    GCPtr<AS3Object> dispatcher, plain, event;
    ASSERT_TRUE(vm->ConstructByClassName(dispatcher, "flash.events.EventDispatcher", 0, nullptr));
    ASSERT_TRUE(vm->ConstructByClassName(plain, "Object", 0, nullptr));
    // The event's type has to be the text the listener is registered under, or the dispatch at the
    // end would reach nobody.
    AS3Value eventType(Str("t"));
    ASSERT_TRUE(vm->ConstructByClassName(event, "flash.events.Event", 1, &eventType));
    const AS3Value self(static_cast<GCObject*>(dispatcher.Get()));
    // The listener is itself a native that records, so the number of entries in the list is the
    // number of times a dispatch reached it. It declares no types, so it takes the event as it
    // comes.
    const NativeMethodDesc listenerRecord = {&RecordingThunk, nullptr, "listener", nullptr,
                                             PackMethod(NativeMethodDesc::kMethod), nullptr};
    AS3Value listener;
    listener.SetThunk(&listenerRecord);

    struct Step {
        const char* what;
        const char* method;
        std::vector<AS3Value> args;
        int32_t error;
        const char* hasT; // hasEventListener("t") afterwards
        const char* hasFive; // hasEventListener(5) afterwards: the number converted to "5"
    };
    // The listener is added under the int 5 but removed under the String "5". The removal can only
    // work if the number was converted to the same text when it was added.
    const AS3Value t(Str("t")), five(Str("5"));
    // The flag "yes" becomes true, so the listener under 5 is a capturing one. Removing it without
    // a flag means false and finds nothing; removing it with 1 means true and takes it away. The
    // refused dispatch changes neither type.
    const Step steps[] = {
        {"add with two arguments", "addEventListener", {t, listener}, 0, "true", "false"},
        {"add under a number", "addEventListener", {AS3Value(int32_t(5)), listener, AS3Value(Str("yes"))}, 0, "true",
         "true"},
        {"remove without capture leaves the capturing one", "removeEventListener", {five, listener}, 0, "true",
         "true"},
        {"remove with capture given as 1", "removeEventListener", {five, listener, AS3Value(int32_t(1))}, 0, "true",
         "false"},
        {"a plain object is no Event", "dispatchEvent", {AS3Value(static_cast<GCObject*>(plain.Get()))}, 1034,
         "true", "false"},
        {"remove with two arguments", "removeEventListener", {t, listener}, 0, "false", "false"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<AS3Value> args = step.args;
        AS3Value result(Str("untouched"));
        vm->InvokeNative(record(step.method), self, result, uint32_t(args.size()), args.data());
        EXPECT_EQ(TakeError(), step.error);
        // Only a refused call says something about the slot here; what the accepted calls leave in
        // it is not checked.
        if (step.error) {
            EXPECT_TRUE(result.IsString()) << "a refused call leaves the result as it was";
        }
        // The pair is copied into name and expected, which gives each question a value of its own
        // to pass as the argument array. Conversion may then turn the int 5 into a String in place
        // without touching the list.
        for (auto [name, expected] : {std::pair{AS3Value(t), step.hasT}, std::pair{AS3Value(int32_t(5)), step.hasFive}}) {
            AS3Value answer;
            EXPECT_TRUE(vm->InvokeNative(record("hasEventListener"), self, answer, 1, &name));
            EXPECT_EQ(Text(answer), expected);
        }
    }

    // Added again with two arguments: dispatching reaches the listener once, with the event.
    std::vector<AS3Value> add = {t, listener};
    AS3Value ignored;
    EXPECT_TRUE(vm->InvokeNative(record("addEventListener"), self, ignored, 2, add.data()));
    // Starts the count from zero, so what is found afterwards comes from this dispatch.
    seen.clear();
    AS3Value eventValue(static_cast<GCObject*>(event.Get()));
    AS3Value dispatched;
    EXPECT_TRUE(vm->InvokeNative(record("dispatchEvent"), self, dispatched, 1, &eventValue));
    EXPECT_EQ(TakeError(), 0);
    ASSERT_EQ(seen.size(), 1u);
    // The dispatch's own answer, true, and not the 7 that the listener stored as its result.
    EXPECT_EQ(Text(dispatched), "true");
}

// The bitmap, loader and text field records: left-out arguments take the declared defaults and a
// value of the wrong class reaches no member (TypeError 1034 before the member's own checks).
TEST_F(NativeCallTest, BitmapLoaderAndTextFieldRecordsCoerceAndCompleteTheirArguments) {
    ASSERT_TRUE(LoadDisplayClasses(*vm));
    const NativeMethodDesc* loaderTable = kLoaderClassDesc.instanceMethods;
    const uint32_t loaderCount = kLoaderClassDesc.type->instanceMethodCount;
    // The kind is part of the search because "text" and "maxChars" are wanted as setters, and a
    // getter of the same name would take no argument.
    auto find = [](const NativeMethodDesc* table, uint32_t count, const char* name,
                   NativeMethodDesc::MethodKind kind) -> const NativeMethodDesc* {
        for (uint32_t i = 0; i < count; ++i)
            if (strcmp(table[i].name, name) == 0 && table[i].GetMethodKind() == kind)
                return &table[i];
        return nullptr;
    };
    GCPtr<AS3Object> plain;
    ASSERT_TRUE(vm->ConstructByClassName(plain, "Object", 0, nullptr));
    const AS3Value plainValue(static_cast<GCObject*>(plain.Get()));
    // An undefined argument. For a parameter declared with a class it has to arrive as null, which
    // the copyPixels and loadBytes cases rely on.
    const AS3Value none;
    AS3Value nullValue;
    nullValue.SetNull();
    constexpr auto kMethod = NativeMethodDesc::kMethod;
    constexpr auto kSetter = NativeMethodDesc::kSetter;
    struct Case {
        const char* what;
        const NativeMethodDesc* table;
        uint32_t count;
        const char* name;
        NativeMethodDesc::MethodKind kind;
        std::vector<AS3Value> args;
        int32_t error;
        // Has the same name as the fixture's list: c.seen is what a case expects, while seen alone
        // is what was recorded.
        Texts seen; // what reached the member; empty when nothing should
    };
    // The members are replaced by the recording one so that what reaches them can be read.
    const Case cases[] = {
        {"fillRect: a plain object is no Rectangle", kBitmapDataMethodTable, kBitmapDataMethodCount, "fillRect",
         kMethod, {plainValue, AS3Value(int32_t(0))}, 1034, {}},
        {"fillRect: the colour a uint, null rectangle passes", kBitmapDataMethodTable, kBitmapDataMethodCount,
         "fillRect", kMethod, {nullValue, AS3Value(Str("16"))}, 0, {"null", "u:16"}},
        {"noise: low 0, high 255, channels 7, no grey", kBitmapDataMethodTable, kBitmapDataMethodCount, "noise",
         kMethod, {AS3Value(Str("3"))}, 0, {"i:3", "u:0", "u:255", "u:7", "false"}},
        {"copyPixels: no alpha bitmap or point, no merge", kBitmapDataMethodTable, kBitmapDataMethodCount,
         "copyPixels", kMethod, {none, none, none}, 0, {"null", "null", "null", "null", "null", "false"}},
        {"copyPixels: a plain object is no Point", kBitmapDataMethodTable, kBitmapDataMethodCount, "copyPixels",
         kMethod, {none, none, plainValue}, 1034, {}},
        {"hitTest: second point null, threshold 1", kBitmapDataMethodTable, kBitmapDataMethodCount, "hitTest",
         kMethod, {none, AS3Value(-1.0), plainValue}, 0, {"null", "u:4294967295", "object", "null", "u:1"}},
        {"draw: any source reaches the member", kBitmapDataMethodTable, kBitmapDataMethodCount, "draw", kMethod,
         {plainValue}, 0, {"object", "null", "null", "null", "null", "false"}},
        {"load: a plain object is no URLRequest", loaderTable, loaderCount, "load", kMethod, {plainValue}, 1034, {}},
        {"loadBytes: no context is null", loaderTable, loaderCount, "loadBytes", kMethod, {none}, 0,
         {"null", "null"}},
        {"unloadAndStop: gc true when left out", loaderTable, loaderCount, "unloadAndStop", kMethod, {}, 0,
         {"true"}},
        {"getTextFormat: the whole text when left out", kTextFieldMethodTable, kTextFieldMethodCount,
         "getTextFormat", kMethod, {}, 0, {"i:-1", "i:-1"}},
        {"setTextFormat: a plain object is no TextFormat", kTextFieldMethodTable, kTextFieldMethodCount,
         "setTextFormat", kMethod, {plainValue}, 1034, {}},
        {"replaceText: indices and text converted", kTextFieldMethodTable, kTextFieldMethodCount, "replaceText",
         kMethod, {AS3Value(Str("2")), AS3Value(3.7), AS3Value(int32_t(5))}, 0, {"i:2", "i:3", "s:5"}},
        {"maxChars: a String count", kTextFieldMethodTable, kTextFieldMethodCount, "maxChars", kSetter,
         {AS3Value(Str("12"))}, 0, {"i:12"}},
        {"text: a number set as its text", kTextFieldMethodTable, kTextFieldMethodCount, "text", kSetter,
         {AS3Value(2.5)}, 0, {"s:2.5"}},
    };
    // Two rows worked through: hitTest is given -1.0 for a uint, which wraps to 4294967296 - 1 =
    // 4294967295; replaceText is given "2", 3.7 and 5, which arrive as the ints 2 and 3 and the
    // String "5".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NativeMethodDesc* record = find(c.table, c.count, c.name, c.kind);
        ASSERT_NE(record, nullptr) << c.name;
        // A copy, so the class's table stays as it is. Types, limits and defaults are taken over
        // unchanged and only the function is exchanged, so the call is prepared exactly as it
        // would be for the real member.
        NativeMethodDesc recording = *record;
        recording.thunk = &RecordingThunk;
        seen.clear();
        std::vector<AS3Value> args = c.args;
        // The receiver stays undefined, because the recording function never looks at it. The real
        // members would need a bitmap, a loader or a text field here.
        AS3Value self, result;
        vm->InvokeNative(recording, self, result, uint32_t(args.size()), args.data());
        EXPECT_EQ(TakeError(), c.error);
        // An empty expectation stands for a refused call. It must leave nothing recorded, and the
        // case ends here because LastArgs needs a recorded call to read.
        if (c.seen.empty()) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        // Checked before the values are compared, so that they are known to come from the one call
        // this case made.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(LastArgs(), c.seen);
    }
}

} // namespace
