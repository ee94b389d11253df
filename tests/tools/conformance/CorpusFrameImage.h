// A corpus movie's first frame drawn headless through the host's renderer, played once per test
// suite: `Derived::kMovie` names the compiled movie in the corpus folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rir/PlayerSystem.h"
#include "rir/load/tags/AllTagLoaders.h"
#include "tools/conformance/MoviePlayer.h"

namespace Rediduduv::Conformance {

template <class Derived> class CorpusFrameImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RIr::PlayerSystemStart(nullptr);
        RIr::InstallAllTagLoaders();
        PlayRequest request;
        request.moviePath = std::string(RD_MOVIE_CORPUS_DIR) + "/" + Derived::kMovie;
        request.frames = 1;
        request.captureFrames = {1};
        result_ = new PlayResult;
        loaded_ = PlayMovie(request, result_);
    }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
        RIr::PlayerSystemStop();
    }
    void SetUp() override {
        ASSERT_TRUE(loaded_) << result_->error;
        ASSERT_EQ(result_->frameImages.count(1), 1u);
        image_ = &result_->frameImages[1];
        ASSERT_GE(image_->width, 400u);
        ASSERT_GE(image_->height, 300u);
    }
    // The corpus drawing movies' stage colour.
    static constexpr uint32_t kStage = 0xFFFFFF;

    // 0xRRGGBB of a pixel (the stage is opaque).
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &image_->pixels[(size_t(y) * image_->width + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    inline static PlayResult* result_ = nullptr;
    inline static bool loaded_ = false;
    const RgbaImage* image_ = nullptr;
};

} // namespace Rediduduv::Conformance
