// A movie written around a corpus program's byte code (its root class bound to the main
// timeline), loaded from a temporary folder and played: the fixture of the tests that drive a
// written timeline from compiled script.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "as3/movieroot/AS3MovieRoot.h"
#include "as3/movieroot/AS3Support.h"
#include "rir/load/Loader.h"
#include "rir/load/LoaderCreateMovie.h"
#include "rir/load/bind/MovieDefImpl.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "rir/load/tags/TagLoaderTable.h"
#include "rir/movie/MovieImpl.h"
#include "support/RecordingLog.h"
#include "support/script/CorpusAbcBlock.h"

namespace Rediduduv::Test {

// What script traced.
inline std::string TraceText(const RecordingLog& log) {
    // The pieces are joined exactly as logged, with nothing put between them, so a line break
    // appears only where a message's own text holds one.
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        if (m.type == AS3::MovieRoot::kLogTrace)
            text += m.text;
    return text;
}

// Every message, one a line.
inline std::string AllText(const RecordingLog& log) {
    std::string text;
    for (const RecordingLog::Message& m : log.GetMessages())
        text += m.text + "\n";
    return text;
}

// SetUp readies the loader, a test calls Play with a builder for its movie, and then it can
// advance movie_ further or read log_ itself. TearDown lets all of it go and puts the shared tag
// loader table back.
class WrittenProgramMovieTest : public ::testing::Test {
protected:
    using Build = std::vector<uint8_t> (*)(const std::vector<uint8_t>& abc, const std::string& rootClass);

    void SetUp() override {
        // The table is reached through static calls and outlives the test, so each code's present
        // loader is kept, in code order, before the real ones replace it.
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            saved_.push_back(RIr::TagLoaderTable::GetTagLoader(code));
        RIr::InstallAllTagLoaders();
        char pattern[] = "/tmp/rd_written_XXXXXX";
        // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
        // array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = AdoptRef(new RecordingLog);
        loader_ = AdoptRef(new RIr::Loader(MakePtr<RIr::FileOpener>().Get(), nullptr));
        loader_->SetLog(log_.Get());
        loader_->SetState(RIr::kStateAS3Support, MakePtr<AS3::AS3Support>().Get());
    }
    void TearDown() override {
        // Released in reverse order of making: the movie came from the definition, and the
        // definition from the loader.
        movie_.Clear();
        def_.Clear();
        loader_.Clear();
        for (int32_t code = 0; code < RIr::TagLoaderTable::kCodeCount; ++code)
            RIr::TagLoaderTable::Install(code, saved_[size_t(code)]);
        // The folder holds movie.swf once Play has run, and rmdir alone would refuse a folder that
        // isn't empty.
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // The movie `build` writes around corpus program `program` (a compiled movie's file name),
    // made and played for `frames` advances.
    ::testing::AssertionResult Play(const char* program, Build build, int frames) {
        const std::string source = std::string(RD_MOVIE_CORPUS_DIR) + "/" + program;
        const std::vector<uint8_t> abc = CorpusAbcBlock(source);
        const std::string rootClass = CorpusRootClassName(source);
        if (abc.empty() || rootClass.empty())
            return ::testing::AssertionFailure() << "no byte code or root class in " << source;
        const std::string path = dir_ + "/movie.swf";
        {
            const std::vector<uint8_t> bytes = build(abc, rootClass);
            // The stream closes at the end of this block, which flushes the file before the loader
            // opens it.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        def_ = loader_->CreateMovie(path.c_str(), RIr::kLoadWaitCompletion);
        if (!def_)
            return ::testing::AssertionFailure() << AllText(*log_);
        def_->WaitForLoadFinish(false);
        movie_ = AdoptRef(def_->CreateInstance(RIr::MemoryParams(), false, nullptr, nullptr));
        if (!movie_)
            return ::testing::AssertionFailure() << AllText(*log_);
        // Each step lasts one frame by the movie's own rate, so at 24 frames a second it is 1/24
        // s. Nothing is captured for drawing.
        for (int i = 0; i < frames; ++i)
            movie_->Advance(1.0f / def_->GetFrameRate(), 0, true);
        return ::testing::AssertionSuccess();
    }

    // Members are destroyed from the last to the first, so log_ outlasts the loader, definition
    // and movie declared after it.
    std::string dir_;
    Ptr<RecordingLog> log_;
    Ptr<RIr::Loader> loader_;
    Ptr<RIr::MovieDefImpl> def_;
    Ptr<RIr::MovieImpl> movie_;

private:
    // Indexed by tag code, with one entry for each code below kCodeCount.
    std::vector<RIr::TagLoader> saved_;
};

} // namespace Rediduduv::Test
