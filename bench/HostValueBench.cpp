// Host calls into a playing script movie (the script corpus's host movie after its first frame):
// member reads and writes, a call of a script function through the value interface, and a walk
// over an Array's elements, each a million times through the host's values.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "as3/movieroot/host/AS3ValueObjectInterface.h"
#include "kernel/ref/Ptr.h"
#include "rir/PlayerSystem.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/movie/MovieImpl.h"

using namespace Rediduduv;
using RIr::Value;

namespace {

// Loads the movie in steps that each need the one before: loader, definition, instance, then the
// values. A failed step returns early and leaves values null, which Ready reports.
struct LoadedMovie {
    Ptr<RIr::Loader> loader;
    Ptr<RIr::MovieDefImpl> def;
    Ptr<RIr::MovieImpl> movie;
    Value::ObjectInterface* values = nullptr;
    Value vars;
    Value list;

    LoadedMovie() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        loader = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        // Both states are set before CreateMovie, so they are in place when the load begins.
        loader->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
        loader->SetState(RIr::kStateZlibSupport, MakePtr<RIr::ZlibSupport>().Get());
        def = loader->CreateMovie(HOST_VALUE_BENCH_MOVIE, RIr::kLoadWaitCompletion);
        if (!def)
            return;
        def->WaitForLoadFinish(false);
        movie = AdoptRef(def->CreateInstance(true));
        if (!movie)
            return;
        // A plain pointer obtained from the movie, so the movie is held beside it for as long as
        // it is used.
        values = movie->GetObjectInterface();
        movie->GetVariable(&vars, "root.vars");
        movie->GetVariable(&list, "root.vars.list");
    }
    // The results of GetVariable are not checked in the constructor; a missing or differently
    // typed variable shows up here by its type.
    bool Ready() const {
        return values && vars.GetType() == Value::kObject && list.GetType() == Value::kArray;
    }
};

LoadedMovie& Movie() {
    // Shared by the four benchmarks, so the score written by BM_SetMember stays changed for
    // whatever runs after it. Being a pointer, it has no destructor run at exit.
    static LoadedMovie* movie = new LoadedMovie; // lives to the end of the process
    return *movie;
}

// Adding up the elements gives the walk a result that has to be computed.
struct CountingVisitor : Value::ObjectInterface::ArrVisitor {
    int64_t sum = 0;
    void Visit(uint32_t, const Value& v) override { sum += v.GetInt(); }
};

void BM_GetMember(benchmark::State& state) {
    LoadedMovie& m = Movie();
    if (!m.Ready()) {
        state.SkipWithError("the host movie did not load");
        return;
    }
    // One value is reused for the whole run, so each read overwrites the result of the last.
    Value out;
    for (auto _ : state) {
        m.values->GetMember(m.vars.GetPayload(), "score", &out);
        benchmark::DoNotOptimize(out.GetPayload());
    }
}

void BM_SetMember(benchmark::State& state) {
    LoadedMovie& m = Movie();
    if (!m.Ready()) {
        state.SkipWithError("the host movie did not load");
        return;
    }
    // Counts up so that each write stores a different number, from 1 to 1,000,000.
    int32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(m.values->SetMember(m.vars.GetPayload(), "score", Value::Int(++i)));
}

void BM_Invoke(benchmark::State& state) {
    LoadedMovie& m = Movie();
    if (!m.Ready()) {
        state.SkipWithError("the host movie did not load");
        return;
    }
    // The arguments are built once, outside the loop, so the timing covers the call and its
    // result.
    Value args[2] = {Value::Int(2), Value::Int(3)};
    Value result;
    for (auto _ : state) {
        m.values->Invoke(m.vars.GetPayload(), &result, "sum", args, 2);
        benchmark::DoNotOptimize(result.GetPayload());
    }
}

void BM_VisitElements(benchmark::State& state) {
    LoadedMovie& m = Movie();
    if (!m.Ready()) {
        state.SkipWithError("the host movie did not load");
        return;
    }
    CountingVisitor visitor;
    for (auto _ : state)
        m.values->VisitElements(m.list.GetPayload(), &visitor, 0, -1);
    // The sum runs on over all iterations and is used once here, which keeps the visits from being
    // dropped.
    benchmark::DoNotOptimize(visitor.sum);
}

} // namespace

// A fixed count replaces the library's own choice, so the four benchmarks make the same number of
// passes.
BENCHMARK(BM_GetMember)->Iterations(1000000);
BENCHMARK(BM_SetMember)->Iterations(1000000);
BENCHMARK(BM_Invoke)->Iterations(1000000);
BENCHMARK(BM_VisitElements)->Iterations(1000000);
BENCHMARK_MAIN();
