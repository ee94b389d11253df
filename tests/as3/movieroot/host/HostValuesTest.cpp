// The host's values in a running script movie (the corpus movie hostapi after its first frame):
// a harness that reads, writes and calls its variables by path and compares the movie's trace
// with lines written by hand; the conversions, the object interface's operations, value
// creation, host functions, argument formats, paths and the lifetime of values held past the
// movie.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "as3/classes/toplevel/array/ArrayClass.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/movieroot/host/AS3StickyVariable.h"
#include "as3/movieroot/host/AS3ValueObjectInterface.h"
#include "as3/vm/machine/VM.h"
#include "kernel/string/String.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "rir/movie/StickyVariable.h"
#include "rir/script/HostWideString.h"
#include "support/RecordingLog.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;
using RIr::Value;

namespace {

// Trace() filters the log on this message type, so script errors and load errors never mix with
// the lines that the movie traces itself.
constexpr uint32_t kHostTraceType = 0x1000;

// A file that cannot be opened gives an empty string, not an error: the comparison then fails
// against an empty list of lines.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line end closes a line and does not open a new one, so "a\n\nb\n" gives "a", "" and "b", with
// no empty line at the end.
std::vector<std::string> HostLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

// A native function for script: records each call's record and answers the sum of its int
// arguments (3 for the movie's callHost, which passes 1 and "two": the string counts 2 by its
// length).
class RecordingHandler : public RIr::FunctionHandler {
public:
    // The two methods only count and never delete, since the tests keep the handler on the stack.
    // The count starts at 0, so it equals the number of references that others hold.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    void Call(const RIr::HostCallParams& p) override {
        Record r;
        r.argCount = p.argCount;
        // These comparisons are made while the call runs and are kept as plain flags, so that a
        // test can check the record's layout later without touching the pointers in p.
        r.argsNull = p.args == nullptr;
        r.thisIsFirst = p.thisValue == &p.argsWithThis[0];
        // With arguments, args must point one past the this value in the same array; without any,
        // it must be null.
        r.argsFollowThis = p.args == (p.argCount ? &p.argsWithThis[1] : nullptr);
        r.movie = p.movie;
        r.userData = p.userData;
        int32_t sum = 0;
        for (uint32_t i = 0; i < p.argCount; ++i) {
            r.types.push_back(p.args[i].GetType());
            // Ints add their value and strings their length in bytes. A value that is neither adds
            // nothing, but its type is recorded all the same.
            if (p.args[i].GetType() == Value::kInt)
                sum += p.args[i].GetInt();
            else if (const char* s = p.args[i].GetString())
                sum += int32_t(strlen(s));
        }
        records.push_back(r);
        *p.result = Value::Int(sum);
    }
    // One entry for each call, in call order. The types are copied from the arguments, so an entry
    // stays readable after the call has ended.
    struct Record {
        uint32_t argCount;
        bool argsNull, thisIsFirst, argsFollowThis;
        RIr::MovieImpl* movie;
        void* userData;
        std::vector<uint32_t> types;
    };
    int refs = 0;
    std::vector<Record> records;
};

// Each test gets its own loader, movie and log. The table of tag loaders is static, though, and
// shared by the whole process, so it has to be put back afterwards.
class HostValues : public ::testing::Test {
protected:
    void SetUp() override {
        // The old loaders are saved before anything can fail: TearDown runs even when an assertion
        // ends SetUp early, and it indexes saved_ by every code. They are pushed in code order, so
        // the index is the code.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        log_ = AdoptRef(new ::Rediduduv::Test::RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        // The log and both support states are given to the loader before CreateMovie, because the
        // load that follows works with what is set by then.
        loader_->SetLog(log_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3Support>().Get());
        loader_->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        def_ = loader_->CreateMovie(RD_MOVIE_CORPUS_DIR "/hostapi.swf", RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        // The tests read root.vars directly after this call and never advance the movie, so the
        // script of the first frame must have run by the time it returns.
        movie_ = AdoptRef(def_->CreateInstance(true));
        ASSERT_TRUE(movie_);
        // root_ and values_ are borrowed from the movie and own nothing. Both are dead once movie_
        // is cleared.
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        values_ = root_->GetValueInterface();
        ASSERT_NE(values_, nullptr);
    }
    void TearDown() override {
        // The instance goes first, then its definition, then the loader that made them. The global
        // tag loaders are put back only when nothing loaded through the others is held here any
        // more.
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
    }

    // Messages are joined without a separator before they are split, so the line ends must come
    // from the trace text itself. LogOfType adds one after each message instead, as its text is
    // only searched.
    std::vector<std::string> Trace() const {
        std::string text;
        for (const auto& m : log_->GetMessages())
            if (m.type == kHostTraceType)
                text += m.text;
        return HostLines(text);
    }
    std::string LogOfType(uint32_t type) const {
        std::string text;
        for (const auto& m : log_->GetMessages())
            if (m.type == type)
                text += m.text + "\n";
        return text;
    }
    // The movie traces the value's string conversion.
    void Show(const Value& v) { ASSERT_TRUE(movie_->Invoke("root.vars.show", nullptr, &v, 1)); }
    // A failed read marks the test as failed but does not stop it; the caller goes on with the
    // value as it stands.
    Value Get(const char* path) {
        Value v;
        EXPECT_TRUE(movie_->GetVariable(&v, path)) << path;
        return v;
    }
    // Gives the script value itself, without a host value in between, so it does not raise the
    // count of managed values that some tests check.
    AS3Value Script(const char* path) {
        AS3Value v;
        EXPECT_TRUE(root_->ResolvePath(v, path)) << path;
        return v;
    }
    // 0xFF stands for no request, and the conversion then picks the type from the value's kind. A
    // request has to be set on the destination before the call, because that is where ToRIrValue
    // finds it.
    Value Host(const AS3Value& v, uint32_t request = 0xFF) {
        Value out;
        if (request != 0xFF)
            out.SetConvertRequest(request);
        root_->ToRIrValue(v, out);
        return out;
    }
    StringManager& Strings() { return root_->GetVM()->GetStringManager(); }

    Ptr<::Rediduduv::Test::RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    // Plain pointers into movie_, set at the end of SetUp.
    MovieRoot* root_ = nullptr;
    AS3ValueObjectInterface* values_ = nullptr;

private:
    std::vector<RIr::TagLoader> saved_;
};

} // namespace

// The order of the calls is part of this test: each Show adds to the trace, and the whole trace is
// compared at the end with the expected file. A step that is added, moved or removed needs the
// same change in that file.
TEST_F(HostValues, HarnessReadsWritesAndCallsTheMovie) {
    Show(Get("root.vars.score"));
    ASSERT_TRUE(movie_->SetVariable("root.vars.score", Value::Int(9), RIr::MovieRoot::kSetVarNormal));
    ASSERT_TRUE(
        movie_->SetVariable("root.vars.title", Value::CString("world"), RIr::MovieRoot::kSetVarNormal));
    ASSERT_TRUE(movie_->Invoke("root.vars.report", nullptr));

    Value args[2] = {Value::Int(2), Value::Int(3)};
    Value r;
    ASSERT_TRUE(movie_->Invoke("root.vars.add", &r, args, 2));
    Show(r);
    // The comma and the space between the two formats take no argument: 4 goes to %d and "x" to
    // %s.
    ASSERT_TRUE(movie_->InvokeFormat("root.vars.add", &r, "%d, %s", 4, "x"));
    Show(r);
    Value hi = Value::CString("hi");
    ASSERT_TRUE(movie_->Invoke("fromHost", &r, &hi, 1)); // the callback table, no such path
    Show(r);
    Show(Get("_root.vars.nested.inner.value"));
    Show(Get(".vars.nested.ratio"));

    // The host value refers to the movie's own array and is no copy of it, so the push and the
    // write to index 0 both show when the same value is traced afterwards.
    Value list = Get("_level0.vars.list");
    ASSERT_EQ(list.GetType(), Value::kArray);
    ASSERT_TRUE(values_->PushBack(list.GetPayload(), Value::Int(4)));
    ASSERT_TRUE(values_->SetElement(list.GetPayload(), 0, Value::Number(0.5)));
    Show(list);

    EXPECT_FALSE(movie_->Invoke("root.vars.fail", nullptr)); // reported, not traced

    RecordingHandler handler;
    Value fn;
    // The handler is passed a second time as the user data, so that the record can show that this
    // pointer comes back unchanged.
    movie_->CreateFunction(&fn, &handler, &handler);
    ASSERT_TRUE(movie_->Invoke("root.vars.callHost", &r, &fn, 1));
    EXPECT_EQ(r.GetInt(), 4); // 1 + length of "two"

    Value object;
    movie_->CreateObject(&object);
    ASSERT_TRUE(values_->SetMember(object.GetPayload(), "a", Value::Int(1)));
    Value a;
    ASSERT_TRUE(values_->GetMember(object.GetPayload(), "a", &a));
    Show(a);

    Value bytes = Get("root.vars.bytes");
    ASSERT_TRUE(values_->IsByteArray(bytes.GetPayload()));
    // The length is given explicitly, since the bytes of a ByteArray need not end in a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(values_->GetByteArrayData(bytes.GetPayload())), 3), "abc");
    ASSERT_TRUE(values_->WriteToByteArray(bytes.GetPayload(), reinterpret_cast<const uint8_t*>("xyz!"), 4));
    Show(bytes);

    const int32_t ints[] = {5, 6, 7};
    ASSERT_TRUE(movie_->SetVariableArray(RIr::MovieRoot::kArrayInt, "root.vars.ints", 0, ints, 3,
                                         RIr::MovieRoot::kSetVarNormal));
    Show(Get("root.vars.ints"));

    std::vector<std::string> want = HostLines(ReadText(RD_MOVIE_EXPECTED_DIR "/hostapi/host-expected.txt"));
    // The comparison covers everything traced since the movie started, including what its first
    // frame wrote. "boom" is looked for among the script errors instead, because a failed Invoke
    // reports there.
    EXPECT_EQ(Trace(), want);
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError).find("boom"), std::string::npos);
    // A fatal check, because the lines below index the first record.
    ASSERT_EQ(handler.records.size(), 1u);
    EXPECT_EQ(handler.records[0].argCount, 2u);
    EXPECT_EQ(handler.records[0].types, (std::vector<uint32_t>{Value::kInt, Value::kString}));
    EXPECT_TRUE(handler.records[0].thisIsFirst && handler.records[0].argsFollowThis);
    EXPECT_EQ(handler.records[0].movie, movie_.Get());
    EXPECT_EQ(handler.records[0].userData, &handler);
}

// In the type word the low bits hold the type and 0x40 marks a managed value: an Array gives 9 +
// 0x40 = 0x49, while an int is stored directly as 0x03.
TEST_F(HostValues, ConversionsChooseTheHostTypeByKind) {
    AS3Value nullString, empty, ns, methodIndex, arrayClass;
    // A null string and an empty one must stay apart: the first becomes a plain null, the second a
    // managed string of no characters.
    nullString.SetString(Strings().GetNullString());
    empty.SetString(Strings().GetEmptyString());
    ns.SetNamespace(root_->GetVM()->GetPublicNamespace());
    methodIndex.SetMethodIndex(3);
    // The class Array is itself no array, so it has to come out as an object, 0x48, and not as
    // 0x49.
    arrayClass.SetObject(root_->GetVM()->GetArrayClass());
    struct Case {
        const char* what;
        AS3Value value;
        uint32_t typeWord;
    } cases[] = {
        {"undefined", AS3Value(), 0x00},
        {"Boolean", AS3Value(true), 0x02},
        {"int", AS3Value(int32_t(-3)), 0x03},
        {"uint", AS3Value(uint32_t(3)), 0x04},
        {"Number", AS3Value(2.5), 0x05},
        {"the null string", nullString, 0x01},
        {"the empty string", empty, 0x46},
        {"a Namespace", ns, 0x46},
        {"a method index", methodIndex, 0x46},
        {"an Array", Script("root.vars.list"), 0x49},
        {"the class Array", arrayClass, 0x48},
        {"the root clip", Script("root"), 0x4A},
        {"a plain object", Script("root.vars.nested"), 0x48},
        {"a Function", Script("root.vars.add"), 0x48},
    };
    for (const Case& c : cases) {
        Value v = Host(c.value);
        EXPECT_EQ(v.GetTypeWord(), c.typeWord) << c.what;
        // Only managed values are asked for their interface. It must be the movie's own, since
        // that is what later copies and releases them.
        if (v.IsManaged()) {
            EXPECT_EQ(v.GetObjectInterface(), values_) << c.what;
        }
    }
    // The temporary Value lives until the end of the full expression, so its text can be compared
    // here; a pointer kept for the next line would dangle.
    EXPECT_STREQ(Host(empty).GetString(), "");
    EXPECT_STREQ(Host(ns).GetString(), "");
}

// A request overrides the type that the kind would give. Where no conversion to it exists the
// result is undefined, except for the two requests at the end, which are not carried out at all.
TEST_F(HostValues, RequestsConvertOrGiveUndefined) {
    AS3Value twelve(Strings().CreateFromCString("12"));
    EXPECT_EQ(Host(twelve, Value::kInt).GetTypeWord(), 0x03u);
    EXPECT_EQ(Host(twelve, Value::kInt).GetInt(), 12);
    EXPECT_EQ(Host(twelve, Value::kNumber).GetNumber(), 12.0);
    EXPECT_EQ(Host(AS3Value(int32_t(5)), Value::kString).GetString(), std::string("5"));
    // Booleans by the language's conversion, whatever the kind.
    EXPECT_FALSE(Host(AS3Value(0.0), Value::kBoolean).GetBool());
    EXPECT_TRUE(Host(AS3Value(Strings().CreateFromCString("x")), Value::kBoolean).GetBool());
    // Objects and closures come only from values of that kind.
    EXPECT_EQ(Host(AS3Value(int32_t(1)), Value::kObject).GetTypeWord(), 0x00u);
    EXPECT_EQ(Host(AS3Value(int32_t(1)), Value::kClosure).GetTypeWord(), 0x00u);
    // A request for an object accepts an Array but does not flatten it: the word stays 0x49 and
    // does not become 0x48.
    EXPECT_EQ(Host(Script("root.vars.list"), Value::kObject).GetTypeWord(), 0x49u);
    // Arrays and display objects cannot be asked for: the destination keeps its request.
    EXPECT_EQ(Host(Script("root.vars.list"), Value::kArray).GetTypeWord(), 0x89u);
    EXPECT_EQ(Host(Script("root"), Value::kDisplayObject).GetTypeWord(), 0x8Au);
}

TEST_F(HostValues, AFailedNumberConversionLeavesNaNBitsAndALogLine) {
    // An object whose valueOf throws.
    Value object;
    movie_->CreateObject(&object);
    Value fail = Get("root.vars.fail");
    // The function that throws becomes the object's valueOf, so every conversion of the object to
    // a number runs into the exception.
    ASSERT_TRUE(values_->SetMember(object.GetPayload(), "valueOf", fail));
    AS3Value script;
    root_->ToAS3Value(object, script);
    // The type is set as requested even though the conversion failed, so it cannot tell a caller
    // about the failure; only the payload and the log do.
    for (uint32_t type : {Value::kInt, Value::kUInt, Value::kNumber}) {
        Value v = Host(script, type);
        EXPECT_EQ(v.GetType(), type);
        EXPECT_EQ(v.GetPayload(), 0xFFF8000000000000ull);
    }
    // The same bits read in two ways: the low 32 bits of 0xFFF8000000000000 are zero, so an int
    // reads 0, while a double with this pattern is NaN.
    EXPECT_EQ(Host(script, Value::kInt).GetInt(), 0);
    EXPECT_TRUE(std::isnan(Host(script, Value::kNumber).GetNumber()));
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError).find("boom"), std::string::npos);
    // The exception must be used up by the conversion. Left pending, it would surface in whatever
    // script runs next.
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
}

TEST_F(HostValues, WideStringsKeepCharactersAboveTheBasicPlaneAsSurrogatePairs) {
    // One, two and four UTF-8 bytes for three characters. The last is U+1F600, which needs two
    // UTF-16 units, 0xD83D and 0xDE00, so the wide text has four units.
    AS3Value text(Strings().CreateFromCString("a\xC3\xA9\xF0\x9F\x98\x80"));
    Value wide = Host(text, Value::kStringW);
    EXPECT_EQ(wide.GetTypeWord(), 0x47u);
    EXPECT_EQ(std::u16string(wide.GetStringW()), std::u16string(u"a\u00E9\xD83D\xDE00"));
    // Back to script: the same string entry.
    AS3Value back;
    root_->ToAS3Value(wide, back);
    ASSERT_TRUE(back.IsString());
    // This compares the nodes and not the text: the way back must find the existing string entry
    // and must not make a second one.
    EXPECT_EQ(back.AsStringNode(), text.AsStringNode());
    // CreateStringW of an empty text: a managed wide string of no characters.
    Value empty;
    movie_->CreateStringW(&empty, u"");
    EXPECT_EQ(empty.GetTypeWord(), 0x47u);
    // Even an empty wide string gives a readable pointer to a terminator, not null.
    EXPECT_EQ(empty.GetStringW()[0], u'\0');
    EXPECT_EQ(RIr::Utf8ToUtf16Length("\xF0\x9F\x98\x80", 4), 2u);
}

TEST_F(HostValues, ClosuresRoundTripWithTheirKind) {
    // A method read from an object is a method-table closure bound to it.
    Value dispatch;
    Value clip = Get("root");
    ASSERT_TRUE(values_->GetMember(clip.GetPayload(), "dispatchEvent", &dispatch));
    ASSERT_EQ(dispatch.GetTypeWord(), 0x4Bu);
    AS3Value back;
    root_->ToAS3Value(dispatch, back);
    AS3Value original;
    // The same method is read directly from the script object, past the host values, to have
    // something to compare the round trip with.
    ASSERT_TRUE(static_cast<AS3Object*>(Script("root").AsObject())
                    ->GetProperty(values_->MakeMemberName("dispatchEvent"), original));
    EXPECT_EQ(back.GetKind(), original.GetKind());
    EXPECT_EQ(back.GetClosureObject(), original.GetClosureObject());
    // Kind, bound object and first word are compared separately, since a closure with the right
    // object but the wrong kind would name another method or none.
    EXPECT_EQ(back.GetFirstWord().bits, original.GetFirstWord().bits);
    if (original.GetKind() == AS3Value::kVTableIndexClosure) {
        // The payload of this kind carries a mark in its bit of value 2, so it must not be used as
        // a bare pointer.
        EXPECT_EQ(dispatch.GetPayload() & 2, 2u);
    }
}

TEST_F(HostValues, ConvertingIntoAManagedValueReleasesItOnce) {
    AS3Value list = Script("root.vars.list");
    // Taken while list already holds its own reference, so the host value below accounts for
    // exactly one more.
    const uint32_t before = list.AsObject()->GetRefCount();
    Value held = Host(list);
    EXPECT_EQ(list.AsObject()->GetRefCount(), before + 1);
    EXPECT_EQ(values_->GetValueCount(), 1u);
    // Writing an int over the managed value must give back its reference once: a missed release
    // would leave before + 1, a double one before - 1. The count of managed values has to drop
    // with it.
    root_->ToRIrValue(AS3Value(int32_t(1)), held);
    EXPECT_EQ(list.AsObject()->GetRefCount(), before);
    EXPECT_EQ(values_->GetValueCount(), 0u);
    // A request flag still on the value: nothing converts, the script value keeps its content.
    Value request;
    request.SetConvertRequest(Value::kString);
    AS3Value kept(int32_t(8));
    root_->ToAS3Value(request, kept);
    EXPECT_EQ(kept.AsInt(), 8);
}

TEST_F(HostValues, MembersCallsAndVisits) {
    Value nested = Get("root.vars.nested");
    // The payload is a bare number that the interface's calls take to find the object. It holds no
    // reference of its own, so nested has to stay in scope while o is used.
    uint64_t o = nested.GetPayload();
    EXPECT_TRUE(values_->HasMember(o, "ratio"));
    EXPECT_FALSE(values_->HasMember(o, "missing"));
    Value v;
    ASSERT_TRUE(values_->GetMember(o, "inner", &v));
    EXPECT_EQ(v.GetType(), Value::kObject);
    ASSERT_TRUE(values_->SetMember(o, "extra", Value::CString("e")));
    // The added member is removed again before the visit below, which expects just the two members
    // that were there from the start.
    EXPECT_TRUE(values_->DeleteMember(o, "extra"));
    EXPECT_FALSE(values_->HasMember(o, "extra"));

    // Dynamic members in table order.
    struct Names : Value::ObjectInterface::ObjVisitor {
        std::vector<std::string> names;
        void Visit(const char* name, const Value&) override { names.push_back(name); }
    } names;
    values_->VisitMembers(o, &names);
    EXPECT_EQ(names.names.size(), 2u);

    // A member function with the object as this; a missing one is no call.
    Value vars = Get("root.vars");
    Value args[2] = {Value::Int(20), Value::Int(22)};
    Value r;
    // The call goes through the object and a member name instead of a path: 20 + 22 = 42.
    ASSERT_TRUE(values_->Invoke(vars.GetPayload(), &r, "add", args, 2));
    EXPECT_EQ(r.GetInt(), 42);
    EXPECT_FALSE(values_->Invoke(vars.GetPayload(), &r, "noSuchFunction", nullptr, 0));
    // A function that throws also answers false, just like a missing one, and the result pointer
    // may be null. Neither may leave an exception pending, which is checked two lines below.
    EXPECT_FALSE(values_->Invoke(vars.GetPayload(), nullptr, "fail", nullptr, 0));
    Value clip = Get("root");
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());

    // The test holds for the class itself, for its base classes and for interfaces. A name that is
    // no class gives false and not an error.
    EXPECT_TRUE(values_->IsInstanceOf(clip.GetPayload(), "flash.display.MovieClip"));
    EXPECT_TRUE(values_->IsInstanceOf(clip.GetPayload(), "flash.display.DisplayObject"));
    EXPECT_FALSE(values_->IsInstanceOf(clip.GetPayload(), "flash.utils.ByteArray"));
    EXPECT_FALSE(values_->IsInstanceOf(clip.GetPayload(), "no.such.Class"));
    Value bytes = Get("root.vars.bytes");
    EXPECT_TRUE(values_->IsInstanceOf(bytes.GetPayload(), "flash.utils.IDataInput")); // an interface
    EXPECT_TRUE(values_->IsDisplayObjectActive(clip.GetPayload()));
    EXPECT_FALSE(values_->IsDisplayObjectActive(bytes.GetPayload()));
}

// The elements are 0, 10, 20, 30 and 40, so the visitor can check each value from its index alone.
TEST_F(HostValues, ArrayOperations) {
    Value array;
    movie_->CreateArray(&array);
    ASSERT_EQ(array.GetTypeWord(), 0x49u);
    const uint64_t a = array.GetPayload();
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(values_->PushBack(a, Value::Int(i * 10)));
    struct Indices : Value::ObjectInterface::ArrVisitor {
        std::vector<uint32_t> seen;
        void Visit(uint32_t index, const Value& v) override {
            EXPECT_EQ(v.GetInt(), int32_t(index * 10));
            seen.push_back(index);
        }
    };
    struct VisitCase {
        uint32_t first;
        int32_t count;
        std::vector<uint32_t> want;
    } visits[] = {{2, -1, {2, 3, 4}}, {2, 10, {2, 3, 4}}, {1, 2, {1, 2}}, {5, -1, {}}, {9, 1, {}}};
    // A count of -1 runs to the end, and a larger count than is left is cut: from 2 with 10 gives
    // 2, 3, 4. A start at the size, 5, or past it visits nothing.
    for (const VisitCase& c : visits) {
        Indices seen;
        values_->VisitElements(a, &seen, c.first, c.count);
        EXPECT_EQ(seen.seen, c.want) << c.first << " " << c.count;
    }
    // Past the end: false, and a managed out is released.
    Value out = Get("root.vars.list");
    EXPECT_FALSE(values_->GetElement(a, 5, &out));
    EXPECT_TRUE(out.IsUndefined());
    EXPECT_TRUE(values_->GetElement(a, 4, &out));
    EXPECT_EQ(out.GetInt(), 40);
    // A write past the end grows the array: index 7 on five elements gives a size of 8.
    ASSERT_TRUE(values_->SetElement(a, 7, Value::Int(70)));
    EXPECT_EQ(values_->GetArraySize(a), 8u);
    ASSERT_TRUE(values_->SetArraySize(a, 3));
    // The size was cut to 3, leaving 0, 10, 20. Removing from index 1 with -1 takes the rest and
    // leaves one element, so a second removal at index 1 starts at the end and answers false.
    EXPECT_TRUE(values_->RemoveElements(a, 1, -1));
    EXPECT_EQ(values_->GetArraySize(a), 1u);
    EXPECT_FALSE(values_->RemoveElements(a, 1, 1));
    EXPECT_TRUE(values_->PopBack(a, &out));
    EXPECT_EQ(out.GetInt(), 0);
    // The array is empty now. The failed pop must also reset out, which would otherwise still hold
    // the 0 of the pop before.
    EXPECT_FALSE(values_->PopBack(a, &out));
    EXPECT_TRUE(out.IsUndefined());
    // Not an Array: the operations answer nothing.
    Value nested = Get("root.vars.nested");
    EXPECT_EQ(values_->GetArraySize(nested.GetPayload()), 0u);
    EXPECT_FALSE(values_->PushBack(nested.GetPayload(), Value::Int(1)));
    EXPECT_FALSE(values_->GetElement(nested.GetPayload(), 0, &out));
}

TEST_F(HostValues, ByteArrayOperations) {
    Value bytes;
    movie_->CreateObject(&bytes, "flash.utils.ByteArray");
    ASSERT_EQ(bytes.GetType(), Value::kObject);
    const uint64_t b = bytes.GetPayload();
    ASSERT_TRUE(values_->IsByteArray(b));
    ASSERT_TRUE(values_->WriteToByteArray(b, reinterpret_cast<const uint8_t*>("hello"), 5));
    EXPECT_EQ(values_->GetByteArraySize(b), 5u);
    uint8_t read[8] = {};
    // The read gets the text from its start although the write has just ended behind it.
    EXPECT_TRUE(values_->ReadFromByteArray(b, read, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 5), "hello");
    EXPECT_FALSE(values_->ReadFromByteArray(b, read, 8)); // fewer bytes than asked
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
    values_->SetByteArraySize(b, 2);
    EXPECT_EQ(values_->GetByteArraySize(b), 2u);
    // Shrinking keeps the bytes in front: of "hello" the first two stay, and index 1 is 'e'.
    EXPECT_EQ(values_->GetByteArrayData(b)[1], 'e');
    Value nested = Get("root.vars.nested");
    EXPECT_FALSE(values_->IsByteArray(nested.GetPayload()));
    EXPECT_EQ(values_->GetByteArrayData(nested.GetPayload()), nullptr);
    EXPECT_FALSE(values_->WriteToByteArray(nested.GetPayload(), read, 1));
}

TEST_F(HostValues, CreateObjectTakesArgumentsOnTheStackOrTheHeap) {
    // Both neighbouring counts must give one element for each argument. Neither is 1, since Array
    // takes a single number as a length and not as an element.
    for (uint32_t count : {10u, 11u}) {
        std::vector<Value> args;
        for (uint32_t i = 0; i < count; ++i)
            args.push_back(Value::Int(int32_t(i)));
        Value array;
        movie_->CreateObject(&array, "Array", args.data(), count);
        ASSERT_EQ(array.GetType(), Value::kArray);
        EXPECT_EQ(values_->GetArraySize(array.GetPayload()), count);
    }
    Value object;
    movie_->CreateObject(&object);
    EXPECT_EQ(object.GetTypeWord(), 0x48u);
    Value none;
    // A class that cannot be found shows in two places only: the value stays undefined and the log
    // names the class.
    movie_->CreateObject(&none, "no.such.Class");
    EXPECT_TRUE(none.IsUndefined());
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError).find("Exception in CreateObject(\"no.such.Class\"):"),
              std::string::npos);
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
}

TEST_F(HostValues, HostFunctionsSeeACallRecordAndHoldTheirHandler) {
    // Declared outside the inner block, so that it outlives every value that can refer to it and
    // its count can be read after the collection.
    RecordingHandler handler;
    {
        Value fn;
        movie_->CreateFunction(&fn, &handler, nullptr);
        EXPECT_EQ(fn.GetTypeWord(), 0x48u);
        // The function object holds the handler, not each value that refers to the function; a
        // single reference is enough.
        EXPECT_EQ(handler.refs, 1);
        ASSERT_TRUE(movie_->SetVariable("root.vars.hostFn", fn, RIr::MovieRoot::kSetVarNormal));
        Value r;
        ASSERT_TRUE(movie_->Invoke("root.vars.hostFn", &r));
        ASSERT_EQ(handler.records.size(), 1u);
        EXPECT_EQ(handler.records[0].argCount, 0u);
        EXPECT_TRUE(handler.records[0].argsNull);
        EXPECT_TRUE(handler.records[0].thisIsFirst);
        // The script's variable is the last thing in the movie that keeps the function alive.
        // Without this write the collection below would not free it, and the handler would keep
        // its reference.
        ASSERT_TRUE(movie_->SetVariable("root.vars.hostFn", Value::Null(), RIr::MovieRoot::kSetVarNormal));
    }
    // This must come after the block has ended: fn holds the function too, and only a full
    // collection then frees it and releases the handler.
    root_->ForceCollectGarbage(MovieRoot::kCollectFull);
    EXPECT_EQ(handler.refs, 0);
}

TEST_F(HostValues, ArgumentFormats) {
    // Each value as its kind and text, then the number of log lines.
    auto run = [&](const char* format, auto... args) {
        const size_t before = log_->GetMessageCount();
        Array<AS3Value> out;
        // ParseArguments takes a va_list, which only a function with C-style variable arguments
        // can make, hence this second lambda inside the generic one.
        auto call = [&](const char* f, ...) {
            va_list list;
            va_start(list, f);
            root_->ParseArguments(out, "m", f, list);
            va_end(list);
        };
        call(format, args...);
        std::vector<std::string> got;
        for (const AS3Value& v : out)
            got.push_back(std::to_string(v.GetKind()) + ":" + ValueToString(Strings(), v).ToCStr());
        got.push_back("messages " + std::to_string(log_->GetMessageCount() - before));
        return got;
    };
    using V = std::vector<std::string>;
    // Unlike in printf, %u stands for undefined and takes no argument. The number before each
    // colon is the value's kind: 2 int, 10 string, 0 undefined.
    EXPECT_EQ(run("%d, %s %u", 7, "x"), (V{"2:7", "10:x", "0:undefined", "messages 0"}));
    // The unknown %q is reported and takes no argument, so %b still reads the 0 that follows and
    // gives false.
    EXPECT_EQ(run("%d%q%b", 1, 0), (V{"2:1", "1:false", "messages 1"}));
    EXPECT_EQ(run("%hd"), (V{"messages 1"}));
    // A space is skipped silently after a format but reported in front of the first one; parsing
    // goes on in both cases.
    EXPECT_EQ(run(" %n"), (V{"12:null", "messages 1"}));
    EXPECT_EQ(run("%n%u"), (V{"12:null", "0:undefined", "messages 0"}));
    // Both forms read a double, because a float passed through variable arguments is widened to
    // one.
    EXPECT_EQ(run("%f\t%hf", 1.5, 2.25), (V{"4:1.5", "4:2.25", "messages 0"}));
    EXPECT_EQ(run("%ls", u"w\u00E9"), (V{"10:w\u00E9", "messages 0"}));
    EXPECT_NE(
        LogOfType(MovieRoot::kLogScriptError).find("ParseArguments('m','%d%q%b') - invalid format '%q'"),
        std::string::npos);
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError).find("ParseArguments('m',' %n') - invalid char ' '"),
              std::string::npos);
}

TEST_F(HostValues, PathsResolveFromTheRootOrTheStage) {
    // A null text means that only the resolving is checked, as the value's string form says
    // nothing useful there.
    struct Case {
        const char* path;
        bool resolves;
        const char* text; // the value's string conversion when it resolves
    } cases[] = {
        {"root.vars.score", true, "7"},
        {"_root.vars.score", true, "7"},
        {"_level0.vars.score", true, "7"},
        {".vars.score", true, "7"},
        {"root.dispatchEvent", true, nullptr},
        {"vars", false, nullptr},              // from the stage, which has no such member
        {"rootvars", false, nullptr},          // no prefix: the whole path from the stage
        {"_rooty.vars", false, nullptr},       // "_" and anything but root or level0
        {"stage.root1.vars.score", true, "7"}, // the root clip is the stage's child "root1"
        {"root1.vars.score", true, "7"},
        {"root.vars.nested.inner.value", true, "42"},
        {"root.vars.score.x", false, nullptr},   // a middle token that is no object
        {"root.vars.nothing.x", false, nullptr}, // a null middle token
        {"root.vars.missing.x", false, nullptr},
        {"flash.utils.getDefinitionByName", true, nullptr}, // a package function, found first
        {"root", true, nullptr},
    };
    for (const Case& c : cases) {
        AS3Value v;
        EXPECT_EQ(root_->ResolvePath(v, c.path), c.resolves) << c.path;
        // The two ways of asking must agree for each path, so every row is run through both.
        EXPECT_EQ(movie_->IsAvailable(c.path), c.resolves) << c.path;
        if (c.resolves && c.text) {
            EXPECT_STREQ(ValueToString(Strings(), v).ToCStr(), c.text) << c.path;
        }
        EXPECT_FALSE(root_->GetVM()->IsExceptionPending()) << c.path;
    }
    EXPECT_NE(LogOfType(MovieRoot::kLogLoadError)
                  .find("Token 'score' in path 'root.vars.score.x' was not resolved"),
              std::string::npos);
    Value name = Value::CString("flash.utils.ByteArray"), klass;
    // A path can also lead to a function of a package. The class it returns is a plain object to
    // the host, 0x48.
    ASSERT_TRUE(movie_->Invoke("flash.utils.getDefinitionByName", &klass, &name, 1));
    EXPECT_EQ(klass.GetTypeWord(), 0x48u);
    Value clip;
    EXPECT_TRUE(movie_->FindDisplayObjectByPath(&clip, "root"));
    EXPECT_EQ(clip.GetTypeWord(), 0x4Au);
    // This path does resolve, but to an object that is not on the display list, so the search
    // answers false.
    EXPECT_FALSE(movie_->FindDisplayObjectByPath(&clip, "root.vars.nested"));
}

TEST_F(HostValues, SetVariableRemembersWhatItCouldNotWrite) {
    // Without a "." the member is the root clip's: its class is sealed, so the write fails
    // (reported), and only a sticky kind remembers it, under "root".
    EXPECT_FALSE(movie_->SetVariable("plain", Value::Int(1), RIr::MovieRoot::kSetVarNormal));
    // 1056 is the script runtime's error number for creating a property on an object that does not
    // allow it.
    EXPECT_NE(LogOfType(MovieRoot::kLogScriptError).find("1056"), std::string::npos);
    EXPECT_EQ(movie_->GetStickyPathCount(), 0u);
    EXPECT_FALSE(movie_->SetVariable("plain", Value::Int(1), RIr::MovieRoot::kSetVarSticky));
    ASSERT_NE(movie_->GetStickyVariables(Strings().CreateFromCString("root")), nullptr);
    EXPECT_FALSE(root_->GetVM()->IsExceptionPending());
    // Kind 2 remembers although the write succeeded.
    ASSERT_TRUE(movie_->SetVariable("root.vars.kept", Value::Int(2), RIr::MovieRoot::kSetVarPermanent));
    // Records are filed under the path of the parent, and the last part of the path is the name
    // inside the record.
    RIr::StickyVariable* kept = movie_->GetStickyVariables(Strings().CreateFromCString("root.vars"));
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->name.ToCStr(), "kept");
    EXPECT_TRUE(kept->permanent);
    // A parent that does not exist yet: kind 1 remembers under that path and answers false.
    EXPECT_FALSE(movie_->SetVariable("root.vars.later.v", Value::Int(3), RIr::MovieRoot::kSetVarSticky));
    RIr::StickyVariable* later = movie_->GetStickyVariables(Strings().CreateFromCString("root.vars.later"));
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->permanent);
    EXPECT_FALSE(movie_->SetVariable("root.vars.later.w", Value::Int(3), RIr::MovieRoot::kSetVarNormal));
    // The normal kind must leave no trace: a record for "w" would have been chained behind the one
    // for "v".
    EXPECT_EQ(later->next, nullptr);
    // A second record for the same member replaces the first's value.
    EXPECT_FALSE(movie_->SetVariable("root.vars.later.v", Value::Int(4), RIr::MovieRoot::kSetVarPermanent));
    EXPECT_EQ(later->next, nullptr);
    EXPECT_TRUE(later->permanent);
    // The remembered script value lives in the derived type; the base record shows only the name,
    // the flag and the link.
    auto* record = dynamic_cast<AS3StickyVariable*>(later);
    ASSERT_NE(record, nullptr);
    // Read through the pointer fetched before the second call, so the existing record must have
    // been updated in place, from 3 to 4.
    EXPECT_EQ(record->value.AsInt(), 4);
}

TEST_F(HostValues, VariableArrays) {
    // A new array at index 5 with 2 elements: indices 0 to 4 undefined.
    const double numbers[] = {1.5, 2.5};
    ASSERT_TRUE(movie_->SetVariableArray(RIr::MovieRoot::kArrayDouble, "root.vars.fresh", 5, numbers, 2,
                                         RIr::MovieRoot::kSetVarNormal));
    // Start 5 plus 2 elements gives 7, with 1.5 at index 5 and 2.5 at index 6.
    EXPECT_EQ(movie_->GetVariableArraySize("root.vars.fresh"), 7u);
    Value first;
    ASSERT_TRUE(values_->GetElement(Get("root.vars.fresh").GetPayload(), 0, &first));
    EXPECT_TRUE(first.IsUndefined());
    // Every element converted to the kind asked for; undefined ones give the kind's empty value.
    int32_t ints[8];
    // The -1 marks slots that the call does not write: eight are offered, but only three elements
    // exist from index 4 on.
    std::fill(std::begin(ints), std::end(ints), -1);
    ASSERT_TRUE(movie_->GetVariableArray(RIr::MovieRoot::kArrayInt, "root.vars.fresh", 4, ints, 8));
    // Undefined gives 0, and 1.5 and 2.5 lose their fraction; the fourth slot still holds the
    // mark.
    EXPECT_EQ((std::vector<int32_t>(ints, ints + 4)), (std::vector<int32_t>{0, 1, 2, -1}));
    const char* texts[3] = {};
    ASSERT_TRUE(movie_->GetVariableArray(RIr::MovieRoot::kArrayString, "root.vars.fresh", 4, texts, 3));
    // The empty value depends on the kind: a null pointer for narrow strings, but an empty text
    // for wide ones, as the next read shows.
    EXPECT_EQ(texts[0], nullptr);
    EXPECT_STREQ(texts[1], "1.5");
    const char16_t* wide[2] = {};
    ASSERT_TRUE(movie_->GetVariableArray(RIr::MovieRoot::kArrayStringW, "root.vars.fresh", 4, wide, 2));
    EXPECT_EQ(std::u16string(wide[0]), u"");
    EXPECT_EQ(std::u16string(wide[1]), u"1.5");
    float floats[1];
    ASSERT_TRUE(movie_->GetVariableArray(RIr::MovieRoot::kArrayFloat, "root.vars.fresh", 6, floats, 1));
    EXPECT_EQ(floats[0], 2.5f);
    Value elements[2];
    ASSERT_TRUE(movie_->GetVariableArray(RIr::MovieRoot::kArrayValue, "root.vars.list", 1, elements, 2));
    // Reading starts at index 1, so the second slot is the list's third element.
    EXPECT_EQ(elements[1].GetInt(), 3);
    // A variable that is no array answers false here and a size of 0 below, so a size of 0 alone
    // does not prove that an array exists.
    EXPECT_FALSE(movie_->GetVariableArray(RIr::MovieRoot::kArrayInt, "root.vars.score", 0, ints, 1));
    EXPECT_EQ(movie_->GetVariableArraySize("root.vars.score"), 0u);
    ASSERT_TRUE(movie_->SetVariableArraySize("root.vars.list", 1, RIr::MovieRoot::kSetVarNormal));
    EXPECT_EQ(movie_->GetVariableArraySize("root.vars.list"), 1u);
    ASSERT_TRUE(movie_->SetVariableArraySize("root.vars.sized", 4, RIr::MovieRoot::kSetVarNormal));
    EXPECT_EQ(movie_->GetVariableArraySize("root.vars.sized"), 4u);
}

TEST_F(HostValues, ValuesHeldPastTheMovieAreOrphanedAndReleasedOnce) {
    Value list = Get("root.vars.list");
    Value text = Get("root.vars.title");
    Value wide;
    movie_->CreateStringW(&wide, u"kept");
    Value copy = list;
    // The copy counts as a value of its own although it refers to the same array as list, so the
    // movie has four values to let go of.
    EXPECT_EQ(values_->GetValueCount(), 4u);
    // From here on root_ and values_ must not be used. The four values are still alive and have to
    // be detached by the movie as it goes.
    movie_.Clear();
    for (Value* v : {&list, &text, &wide, &copy}) {
        EXPECT_TRUE(v->IsOrphaned());
        // The cleared interface is what lets the values be destroyed at the end of the test
        // without a call into the movie that is gone.
        EXPECT_EQ(v->GetObjectInterface(), nullptr);
        EXPECT_TRUE(v->IsUndefined());
    }
    list = Value::Int(1); // nothing left to release
    EXPECT_EQ(list.GetInt(), 1);
}
