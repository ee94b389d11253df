// PlayedScriptMovieFixture: the bridge movie with its first frame played and its script machine
// at hand for ScriptCalls; the held script values go before the machine that collects them.
#pragma once

#include <gtest/gtest.h>

#include "as3/movieroot/AS3MovieRoot.h"
#include "rir/movie/MovieImpl.h"
#include "support/script/BridgeMovieFixture.h"
#include "support/script/ScriptCalls.h"

namespace Rediduduv {
namespace Test {

class PlayedScriptMovieFixture : public BridgeMovieFixture, protected ScriptCalls {
protected:
    void SetUp() override {
        BridgeMovieFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        vm_ = root_->GetVM();
        movie_->Advance(movie_->GetFrameTime(), 0, true);
    }
    void TearDown() override {
        held_.clear();
        BridgeMovieFixture::TearDown();
    }
};

} // namespace Test
} // namespace Rediduduv
