// A running script movie (the corpus movie hostapi, or another a fixture names) for the bridge
// tests: plain script objects to bind, native methods called as script calls them, and a host
// function that records the callbacks a bridge makes on its object.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/services/GameThreadProcessManager.h"
#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "kernel/string/String.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "rir/script/Value.h"
#include "support/RecordingLog.h"

namespace Rediduduv {
namespace Test {

// The game thread's work queue, which the bridges post their results to.
inline GameThreadProcessManager& GameQueue() {
    return GameThreadProcessManager::getInstance();
}

// One recorded callback: the name it was installed under and its arguments as text ("s:text",
// "b:true", "n:1.5", "o", "null" ...).
struct RecordedCall {
    std::string name;
    std::vector<std::string> args;
    std::vector<RIr::Value> values;
};

class RecordingCallback : public RIr::FunctionHandler {
public:
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    void Call(const RIr::HostCallParams& p) override {
        RecordedCall call;
        call.name = static_cast<const char*>(p.userData);
        for (uint32_t i = 0; i < p.argCount; ++i) {
            const RIr::Value& v = p.args[i];
            call.values.push_back(v);
            switch (v.GetType()) {
            case RIr::Value::kString:
                call.args.push_back(std::string("s:") + v.GetString());
                break;
            case RIr::Value::kBoolean:
                call.args.push_back(v.GetBool() ? "b:true" : "b:false");
                break;
            case RIr::Value::kNull:
                call.args.push_back("null");
                break;
            default:
                call.args.push_back("t" + std::to_string(v.GetType()));
                break;
            }
        }
        calls.push_back(std::move(call));
    }
    int refs = 0;
    std::vector<RecordedCall> calls;
};

class BridgeMovieFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader_->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        def_ = loader_->CreateMovie(MoviePath(), RIr::kLoadWaitCompletion);
        ASSERT_TRUE(def_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(true));
        ASSERT_TRUE(movie_);
        root_ = dynamic_cast<AS3::MovieRoot*>(movie_->GetScriptRoot());
        ASSERT_NE(root_, nullptr);
        values_ = movie_->GetObjectInterface();
        ASSERT_NE(values_, nullptr);
    }
    void TearDown() override {
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
    }

    // The corpus movie played; hostapi unless a fixture plays another.
    virtual const char* MoviePath() const { return RD_MOVIE_CORPUS_DIR "/hostapi.swf"; }

    RIr::Value NewObject() {
        RIr::Value o;
        movie_->CreateObject(&o);
        return o;
    }
    RIr::Value Str(const char* text) {
        RIr::Value s;
        movie_->CreateString(&s, text);
        return s;
    }
    // Calls a member function of object as script would; the result, undefined when none.
    RIr::Value CallMember(const RIr::Value& object, const char* name, std::vector<RIr::Value> args = {}) {
        RIr::Value result;
        values_->Invoke(object.GetPayload(), &result, name, args.empty() ? nullptr : args.data(),
                        args.size());
        return result;
    }
    bool Has(const RIr::Value& object, const char* name) {
        return values_->HasMember(object.GetPayload(), name);
    }
    RIr::Value Member(const RIr::Value& object, const char* name) {
        RIr::Value out;
        values_->GetMember(object.GetPayload(), name, &out);
        return out;
    }
    // A recorder that lives as long as the movie does.
    RecordingCallback& NewRecorder() { return recorders_.emplace_back(); }
    // Installs recorder as object.name.
    void Listen(const RIr::Value& object, const char* name, RecordingCallback& recorder) {
        RIr::Value fn;
        movie_->CreateFunction(&fn, &recorder, const_cast<char*>(name));
        values_->SetMember(object.GetPayload(), name, fn);
    }

    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;
    AS3::MovieRoot* root_ = nullptr;
    RIr::Value::ObjectInterface* values_ = nullptr;

private:
    std::deque<RecordingCallback> recorders_;
    std::vector<RIr::TagLoader> saved_;
};

} // namespace Test
} // namespace Rediduduv
