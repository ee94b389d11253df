// Geolocation and ExtensionContext in a playing movie against fake host states: consecutive
// ids, the forwarded calls and their arguments, a duplicate context refused while the first
// lives, DisposeContext once per context, and host events reaching the right object.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "as3/classes/events/Event.h"
#include "as3/classes/events/EventDispatcher.h"
#include "as3/classes/system/Accelerometer.h"
#include "as3/classes/system/ExtensionContext.h"
#include "as3/classes/system/Geolocation.h"
#include "as3/classes/system/HostBridgeStates.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VM.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieHostEvent.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/script/ScriptCalls.h"

using namespace Rediduduv;
using namespace Rediduduv::AS3;

namespace {

// Plays a movie with script support and checks the traffic between script objects and host
// services in both directions. The two fakes stand for the host and write each call down as a line
// of text, so a test can compare order and arguments at once. Tests attach a fake with SetState
// before they create the objects that talk to it. In the other direction a test fills a host
// event, passes it to HandleEvent and advances the movie by a frame, then looks at what a script
// listener noted. SetUp and TearDown borrow the shared tag loader table.
class FakeGeolocation : public GeolocationState {
public:
    bool Register(int32_t id) override {
        calls.push_back("register " + std::to_string(id));
        return true;
    }
    bool Unregister(int32_t id) override {
        calls.push_back("unregister " + std::to_string(id));
        return true;
    }
    void SetRequestedUpdateInterval(int32_t id, int32_t interval) override {
        calls.push_back("interval " + std::to_string(id) + " " + std::to_string(interval));
    }
    // Both answers are true, the opposite of what script gets when no state is attached, so
    // reading true proves that the question reached the host.
    bool IsSupported() const override { return true; }
    bool IsMuted() const override { return true; }
    std::vector<std::string> calls;
};

class FakeExtensions : public ExtensionContextState {
public:
    // The result is ten times the argument count, so the value seen by script shows how many
    // arguments arrived: 11 give 110. The function name is not part of the count.
    bool CallFunction(const char* id, const char* type, const char* function, uint32_t argCount,
                      const RIr::Value* args, RIr::Value* result) override {
        // An empty function name leaves two blanks in a row, as in "call ext/main  0".
        std::string call =
            std::string("call ") + id + "/" + type + " " + function + " " + std::to_string(argCount);
        // Integers are read as integers; any other type is read as a number and cut to its whole
        // part.
        for (uint32_t i = 0; i < argCount; ++i)
            call += " " + std::to_string(args[i].GetType() == RIr::Value::kInt ? args[i].GetInt()
                                                                               : int(args[i].GetNumber()));
        calls.push_back(call);
        *result = RIr::Value::Int(int32_t(argCount) * 10);
        return true;
    }
    // Only "known" has a directory; any other id gets a null pointer. The text is a literal, so it
    // stays valid after the return.
    const char* GetExtensionDirectory(const char* id) override {
        return std::string(id) == "known" ? "/ext/known" : nullptr;
    }
    void DisposeContext(const char* id, const char* type) override {
        calls.push_back(std::string("dispose ") + id + "/" + type);
    }
    void CreateContext(const char* id, const char* type) override {
        calls.push_back(std::string("create ") + id + "/" + type);
    }
    // Reports that there is no data and leaves the result untouched.
    bool GetActionScriptData(const char*, const char*, RIr::Value*) override { return false; }
    void SetActionScriptData(const char*, const char*, const RIr::Value&) override {}
    std::vector<std::string> calls;
};

// Each test gets its own loader, definition and movie instance. The script helpers of the base
// work on vm_, which SetUp takes from the movie's root.
class HostBridgeTest : public ::testing::Test, protected ::Rediduduv::Test::ScriptCalls {
protected:
    void SetUp() override {
        // The table is shared by the whole process, so its entries are copied first and put back
        // in TearDown. It happens before any assertion, so even a SetUp that stops early leaves a
        // full copy to restore.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        log_ = AdoptRef(new ::Rediduduv::Test::RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        // Script and zlib support are attached before the movie is created from the file.
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3Support>().Get());
        loader_->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        // The load flag and the wait below make sure that the whole file is in before an instance
        // is made.
        def_ = loader_->CreateMovie(RD_MOVIE_CORPUS_DIR "/hostapi.swf", RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(true));
        ASSERT_TRUE(movie_);
        // The cast gives null when the movie's root is of another kind, and the assertion then
        // stops the test before the VM is used.
        root_ = dynamic_cast<MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        vm_ = root_->GetVM();
        ASSERT_EQ(vm_->GetScriptMovie(), movie_.Get());
    }
    void TearDown() override {
        // Values kept by the script helpers go first, while the movie and its VM still exist. The
        // instance, its definition and the loader follow, in the reverse of the order in which
        // they were made.
        held_.clear();
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
    }

    // The type is a script value rather than a C string so that a test can also pass null. The
    // result is null when the context is refused.
    AS3Value Create(const char* id, const AS3Value& type) {
        return Call(ClassObject("flash.external.ExtensionContext"), "createExtensionContext",
                    {AS3Value(Str(id)), type});
    }

    Ptr<::Rediduduv::Test::RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    // A plain pointer into the movie; it is good only while movie_ is held.
    MovieRoot* root_ = nullptr;
    // Indexed by tag code: entry n is the loader that was installed for code n.
    std::vector<RIr::TagLoader> saved_;
};

TEST_F(HostBridgeTest, WithoutStatesEverythingAnswersItsDefault) {
    AS3Value geo = New("flash.sensors.Geolocation");
    EXPECT_FALSE(Get(ClassObject("flash.sensors.Geolocation"), "isSupported").ToBoolean());
    EXPECT_FALSE(Get(geo, "muted").ToBoolean());
    // With no state attached there is nobody to forward the interval to; the call must simply
    // return.
    Call(geo, "setRequestedUpdateInterval", {AS3Value(100)});
    AS3Value directory = Call(ClassObject("flash.external.ExtensionContext"), "getExtensionDirectory",
                              {AS3Value(Str("known"))});
    // The answer is of the string type even without a host; its content is not checked.
    EXPECT_TRUE(directory.IsString());
    AS3Value context = Create("ext", AS3Value(Str("main")));
    // A context can be made without a host state. Its calls then answer undefined and its data
    // reads as null.
    ASSERT_TRUE(ExtensionContext::FromValue(context));
    EXPECT_TRUE(Call(context, "call", {AS3Value(Str("f"))}).IsUndefined());
    EXPECT_TRUE(Get(context, "actionScriptData").IsNull());
}

TEST_F(HostBridgeTest, GeolocationIdsAndForwardedCalls) {
    Ptr<FakeGeolocation> state = MakePtr<FakeGeolocation>();
    // Attached before the first object is made, because registration happens during construction
    // and would otherwise not be recorded.
    movie_->SetState(RIr::kStateGeolocation, state.Get());
    AS3Value a = New("flash.sensors.Geolocation");
    AS3Value b = New("flash.sensors.Geolocation");
    // The first id is read and not assumed; what the test relies on is that the second is one
    // higher.
    const int32_t first = Geolocation::FromValue(a)->GetId();
    EXPECT_EQ(Geolocation::FromValue(b)->GetId(), first + 1);
    EXPECT_TRUE(Get(ClassObject("flash.sensors.Geolocation"), "isSupported").ToBoolean());
    EXPECT_TRUE(Get(a, "muted").ToBoolean());
    // The interval is cut toward zero, so -2.75 becomes -2 and not -3, and a negative value is
    // passed on as it is.
    Call(b, "setRequestedUpdateInterval", {AS3Value(-2.75)});
    const std::vector<std::string> expected = {"register " + std::to_string(first),
                                               "register " + std::to_string(first + 1),
                                               "interval " + std::to_string(first + 1) + " -2"};
    EXPECT_EQ(state->calls, expected);

    // A reading reaches the object of its id only.
    std::vector<std::string> heard;
    // The listener is a plain function pointer and so cannot capture; it finds the list through
    // this static pointer.
    static std::vector<std::string>* sink = nullptr;
    sink = &heard;
    static const NativeMethodDesc kListener = {
        [](VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
            Event* e = argc ? Event::FromValue(argv[0]) : nullptr;
            if (e && sink)
                sink->push_back(e->GetTarget() ? "event" : "no target");
        },
        nullptr,
        "listener",
        nullptr,
        PackMethod(NativeMethodDesc::kMethod),
        nullptr};
    AS3Value fn;
    fn.SetThunkClosure(&kListener, nullptr);
    // Only b listens. Its id is first + 1, the one the event below is addressed to.
    EventDispatcher::FromObject(b.AsObject())->AddEventListener(Str("update"), fn, false, 0, false);
    RIr::MovieHostEvent event;
    event.type = RIr::MovieHostEvent::kGeolocation;
    event.listenerId = uint32_t(first + 1);
    movie_->HandleEvent(event);
    // The listener's note is checked after a frame has been advanced, not directly after the event
    // was handed in.
    movie_->Advance(movie_->GetFrameTime(), 0, true);
    EXPECT_EQ(heard, std::vector<std::string>{"event"});
    // Only first and first + 1 were made here, so first + 5 belongs to no object and the list
    // stays at one entry.
    event.listenerId = uint32_t(first + 5);
    movie_->HandleEvent(event);
    movie_->Advance(movie_->GetFrameTime(), 0, true);
    EXPECT_EQ(heard.size(), 1u);
    // heard is about to go out of scope while the static pointer and the listener remain, so the
    // pointer is cleared.
    sink = nullptr;
}

TEST_F(HostBridgeTest, ContextsCallsAndDisposal) {
    Ptr<FakeExtensions> state = MakePtr<FakeExtensions>();
    movie_->SetState(RIr::kStateNativeExtension, state.Get());
    AS3Value first = Create("ext", AS3Value(Str("main")));
    ASSERT_TRUE(ExtensionContext::FromValue(first));
    // Id and type together identify a context. The same pair is refused with null while the first
    // lives, and the host hears nothing of it: the list below has no second "create ext/main"
    // before the disposal.
    EXPECT_TRUE(Create("ext", AS3Value(Str("main"))).IsNull());
    // The same id with another type is a different context and is accepted.
    AS3Value other = Create("ext", AS3Value(Str("other")));
    EXPECT_TRUE(ExtensionContext::FromValue(other));

    // Without even a function name the call still goes to the host, with an empty name and no
    // arguments, so the answer is 0 times 10.
    AS3Value r0 = Call(first, "call", {});
    AS3Value r1 = Call(first, "call", {AS3Value(Str("sum"))});
    // The name plus eleven arguments, one more than the ten that fit in the first test of this
    // kind of limit would need; all eleven must arrive in order.
    std::vector<AS3Value> eleven = {AS3Value(Str("many"))};
    for (int i = 1; i <= 11; ++i)
        eleven.push_back(AS3Value(i));
    AS3Value r11 = Call(first, "call", eleven);
    EXPECT_EQ(r0.AsInt(), 0);
    EXPECT_EQ(r11.AsInt(), 110);
    EXPECT_EQ(Call(ClassObject("flash.external.ExtensionContext"), "getExtensionDirectory",
                   {AS3Value(Str("known"))})
                  .IsString(),
              true);

    // An explicit disposal frees the pair at once, so the same id and type can be created again on
    // the next line although the script value first still exists.
    Call(first, "dispose");
    AS3Value again = Create("ext", AS3Value(Str("main")));
    EXPECT_TRUE(ExtensionContext::FromValue(again));
    // Released and collected: the disposed context does not reach the host a second time.
    held_.clear();
    // Each script value that could keep a context alive is dropped, including the call results,
    // before the collector runs.
    first = AS3Value();
    other = AS3Value();
    again = AS3Value();
    r0 = r1 = r11 = AS3Value();
    vm_->GetCollector().Collect(2, false, nullptr);
    // These seven lines are compared in order. What the collector adds after them is only counted,
    // so the test does not depend on the order in which contexts are collected.
    const std::vector<std::string> expected = {"create ext/main",
                                               "create ext/other",
                                               "call ext/main  0",
                                               "call ext/main sum 0",
                                               "call ext/main many 11 1 2 3 4 5 6 7 8 9 10 11",
                                               "dispose ext/main",
                                               "create ext/main"};
    ASSERT_GE(state->calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(state->calls.begin(), state->calls.begin() + long(expected.size())),
              expected);
    // Released, each context reaches DisposeContext once: the disposed one not again.
    int main = 0, others = 0;
    // Each comparison gives 0 or 1, so the sums count the matching lines.
    for (const std::string& c : state->calls) {
        main += c == "dispose ext/main";
        others += c == "dispose ext/other";
    }
    // One disposal comes from the explicit dispose and one from the context created again. A count
    // of 3 would mean that the first had been reported twice.
    EXPECT_EQ(main, 2);
    EXPECT_EQ(others, 1);
}

TEST_F(HostBridgeTest, StatusReachesAContextMadeWithANullType) {
    Ptr<FakeExtensions> state = MakePtr<FakeExtensions>();
    movie_->SetState(RIr::kStateNativeExtension, state.Get());
    // A real null, not an empty string and not undefined, is passed as the type.
    AS3Value none;
    none.SetNull();
    AS3Value context = Create("ext", none);
    ASSERT_TRUE(ExtensionContext::FromValue(context));
    AS3Value typed = Create("ext", AS3Value(Str("main")));
    ASSERT_TRUE(ExtensionContext::FromValue(typed));

    static std::vector<std::string>* sink = nullptr;
    // Kept as a bare address, just for comparing; typed holds the object for as long as the test
    // sends events.
    static GCObject* typedTarget = nullptr;
    std::vector<std::string> heard;
    sink = &heard;
    typedTarget = typed.AsObject();
    static const NativeMethodDesc kListener = {
        [](VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
            Event* e = argc ? Event::FromValue(argv[0]) : nullptr;
            if (!e || !sink)
                return;
            // The two values are read by public name, as script would read them, so this also
            // checks that the event carries them.
            AS3Value code, level;
            e->GetProperty(
                Multiname::FromValue(e->GetVM().GetPublicNamespace(),
                                     AS3Value(e->GetVM().GetStringManager().CreateFromCString("code"))),
                code);
            e->GetProperty(
                Multiname::FromValue(e->GetVM().GetPublicNamespace(),
                                     AS3Value(e->GetVM().GetStringManager().CreateFromCString("level"))),
                level);
            RIr::ASString c = e->GetVM().GetStringManager().GetEmptyString();
            RIr::ASString l = e->GetVM().GetStringManager().GetEmptyString();
            code.ToString(c);
            level.ToString(l);
            // One function serves both contexts, so the current target is what tells them apart in
            // the notes.
            const bool toTyped = e->GetCurrentTarget() == typedTarget;
            sink->push_back(std::string(toTyped ? "typed " : "null ") + c.ToCStr() + " " + l.ToCStr());
        },
        nullptr,
        "listener",
        nullptr,
        PackMethod(NativeMethodDesc::kMethod),
        nullptr};
    AS3Value onNull, onTyped;
    onNull.SetThunkClosure(&kListener, nullptr);
    onTyped.SetThunkClosure(&kListener, nullptr);
    EventDispatcher::FromObject(context.AsObject())->AddEventListener(Str("status"), onNull, false, 0, false);
    EventDispatcher::FromObject(typed.AsObject())->AddEventListener(Str("status"), onTyped, false, 0, false);

    // Builds and delivers one status event. The words carry addresses: id and type point at the
    // caller's literals, while code and level are fresh copies with room for the final zero.
    const auto send = [&](const char* id, const char* type, const char* code, const char* level) {
        RIr::MovieHostEvent event;
        event.type = RIr::MovieHostEvent::kExtensionContext;
        event.words[0] = uint64_t(uintptr_t(id));
        event.words[1] = uint64_t(uintptr_t(type));
        // The movie owns the code and level buffers once handed in.
        char* c = new char[strlen(code) + 1];
        strcpy(c, code);
        char* l = new char[strlen(level) + 1];
        strcpy(l, level);
        event.words[2] = uint64_t(uintptr_t(c));
        event.words[3] = uint64_t(uintptr_t(l));
        movie_->HandleEvent(event);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    };
    // An empty type finds the context that was made with null, and not the one of type "main"
    // under the same id.
    send("ext", "", "ready", "status");
    send("ext", "main", "busy", "warning");
    // No context has the id "other", so nothing is noted and the list keeps its two entries.
    send("other", "", "lost", "error");
    EXPECT_EQ(heard, (std::vector<std::string>{"null ready status", "typed busy warning"}));
    // Both statics point at things that end with this test, so they are reset.
    sink = nullptr;
    typedTarget = nullptr;
}

TEST_F(HostBridgeTest, ReadingsByIdStatusWithoutIdToGeolocationsAndUnknownIdsToNobody) {
    Ptr<FakeGeolocation> geoState = MakePtr<FakeGeolocation>();
    movie_->SetState(RIr::kStateGeolocation, geoState.Get());
    static std::vector<std::string>* sink = nullptr;
    std::vector<std::string> heard;
    sink = &heard;
    // Traces the event's type and, for accelerometer readings, the x acceleration.
    static const NativeMethodDesc kListener = {
        [](VM&, const AS3Value&, AS3Value&, uint32_t argc, AS3Value* argv) {
            Event* e = argc ? Event::FromValue(argv[0]) : nullptr;
            if (!e || !sink)
                return;
            // x stays undefined when the event has no such property. The note is then the bare
            // type, as for a status; a reading of 3.0 gives "update 3".
            AS3Value x;
            VM& vm = e->GetVM();
            e->GetProperty(Multiname::FromValue(vm.GetPublicNamespace(),
                                                AS3Value(vm.GetStringManager().CreateFromCString("accelerationX"))),
                           x);
            std::string line = e->GetType().ToCStr();
            double n = 0;
            if (x.IsNumeric() && x.ToNumber(n))
                line += " " + std::to_string(int(n));
            sink->push_back(line);
        },
        nullptr,
        "listener",
        nullptr,
        PackMethod(NativeMethodDesc::kMethod),
        nullptr};
    AS3Value fn;
    fn.SetThunkClosure(&kListener, nullptr);

    AS3Value first = New("flash.sensors.Accelerometer");
    AS3Value second = New("flash.sensors.Accelerometer");
    // The second object's id is used so that a reading which went to the first object made, or to
    // both, could not pass unnoticed.
    const uint32_t secondId = Accelerometer::FromValue(second)->GetId();
    // Both accelerometers share one listener, so a reading sent to both would leave two lines
    // instead of one.
    EventDispatcher::FromObject(first.AsObject())->AddEventListener(Str("update"), fn, false, 0, false);
    EventDispatcher::FromObject(second.AsObject())->AddEventListener(Str("update"), fn, false, 0, false);
    AS3Value geo = New("flash.sensors.Geolocation");
    EventDispatcher::FromObject(geo.AsObject())->AddEventListener(Str("status"), fn, false, 0, false);

    // The second of the four values is the one read back as accelerationX; the size of the copy is
    // that of the local array.
    const auto reading = [&](uint32_t id, double x) {
        RIr::MovieHostEvent event;
        event.type = RIr::MovieHostEvent::kAccelerometer;
        event.listenerId = id;
        const double values[4] = {1000.0, x, 0.0, 0.0};
        memcpy(event.values, values, sizeof values);
        movie_->HandleEvent(event);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    };
    reading(secondId, 3.0);
    // An id far above those made here reaches nobody, so no "update 4" appears.
    reading(secondId + 100, 4.0);
    EXPECT_EQ(heard, (std::vector<std::string>{"update 3"}));

    // A status without an extension id goes to every geolocation; one for an extension nobody
    // made goes nowhere (its buffers are freed all the same).
    const auto status = [&](const char* id, const char* code) {
        RIr::MovieHostEvent event;
        event.type = RIr::MovieHostEvent::kExtensionContext;
        event.words[0] = uint64_t(uintptr_t(id));
        event.words[1] = uint64_t(uintptr_t(""));
        char* c = new char[strlen(code) + 1];
        strcpy(c, code);
        // Six letters and the final zero make seven bytes.
        char* l = new char[7];
        strcpy(l, "status");
        event.words[2] = uint64_t(uintptr_t(c));
        event.words[3] = uint64_t(uintptr_t(l));
        movie_->HandleEvent(event);
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    };
    // Removes the accelerometer's line, so that the list below holds status events alone.
    heard.clear();
    // One geolocation listens, so there is one line. It shows the event's type, not the code that
    // was sent.
    status("", "Geolocation.Muted");
    status("nobody", "lost");
    EXPECT_EQ(heard, (std::vector<std::string>{"status"}));
    sink = nullptr;
}

} // namespace
