// Shared by the device, render-thread and drawing tests: a headless window, a temporary working
// directory, a PNG reader, the drawing tests' view and their goldens.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/render/DeviceWindow.h"

namespace Rediduduv::Test {

// A window without a platform handle: the swap chain keeps its frames in memory.
class HeadlessWindow : public Platform::Device::Window {
public:
    explicit HeadlessWindow(int32_t width = 64, int32_t height = 48) {
        config = Platform::ViewConfig::Default();
        config.width = width;
        config.height = height;
    }
    SDL_Window* GetHandle() const override { return nullptr; }
    void GetViewConfig(Platform::ViewConfig* out) const override { *out = config; }
    void ConfigureWindow(const Platform::ViewConfig& c) override { config = c; }

    Platform::ViewConfig config;
};

// Runs the scope in a fresh temporary folder as the working directory.
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory() {
        char buffer[4096];
        if (getcwd(buffer, sizeof(buffer)))
            previous_ = buffer;
        char pattern[] = "/tmp/rd-device-XXXXXX";
        if (mkdtemp(pattern)) {
            path_ = pattern;
            ok_ = chdir(path_.c_str()) == 0;
        }
    }
    ~ScopedWorkingDirectory() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0)
            return;
        if (!path_.empty()) {
            std::string command = "rm -rf '" + path_ + "'";
            (void)std::system(command.c_str());
        }
    }
    bool IsReady() const { return ok_; }
    const std::string& Path() const { return path_; }

private:
    std::string previous_;
    std::string path_;
    bool ok_ = false;
};

struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
};

// Reads a PNG file as 8-bit RGBA; false when it is not one.
inline bool ReadPng(const std::string& path, PngPixels* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// The drawing tests' view: the 550 x 400 stage scaled by 1.8 and centred in the 1280 x 720 window.
inline constexpr double kShotScale = 1.8;
inline constexpr double kShotLeft = (1280.0 - 550.0 * kShotScale) / 2.0;

// A screenshot against a reviewed picture: units (pixels by their worst channel, or channel
// values) off by more than 2 and by more than 64.
struct GoldenDifference {
    bool compared = false; // false when the golden was rewritten instead
    size_t units = 0;
    size_t beyond = 0;
    size_t far = 0;
};

// RD_REGENERATE_GOLDENS=1 rewrites the golden from the shot instead of comparing.
inline void CompareWithGolden(const std::string& shot, const std::string& golden, bool perPixel,
                              GoldenDifference* out) {
    PngPixels png;
    ASSERT_TRUE(ReadPng(shot, &png)) << shot;
    const char* regenerate = std::getenv("RD_REGENERATE_GOLDENS");
    if (regenerate && regenerate[0] == '1') {
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    PngPixels expected;
    ASSERT_TRUE(ReadPng(golden, &expected)) << "missing golden " << golden;
    ASSERT_EQ(expected.width, png.width);
    ASSERT_EQ(expected.height, png.height);
    const size_t step = perPixel ? 4 : 1;
    for (size_t i = 0; i < png.rgba.size(); i += step) {
        int worst = 0;
        for (size_t c = 0; c < step; ++c)
            worst = std::max(worst, std::abs(int(png.rgba[i + c]) - int(expected.rgba[i + c])));
        out->beyond += worst > 2;
        out->far += worst > 64;
    }
    out->units = png.rgba.size() / step;
    out->compared = true;
}

// Compares a screenshot with the reviewed picture of that name in tests/app/render/golden: each
// channel within 2, at most 1% of the pixels beyond that, and no more than grossAllowed pixels off
// by more than 64.
inline void CheckGolden(const std::string& shot, const char* name, size_t grossAllowed = 0) {
    SCOPED_TRACE(name);
    GoldenDifference diff;
    CompareWithGolden(shot, std::string(RD_TESTS_DIR) + "/app/render/golden/" + name, true, &diff);
    if (!diff.compared)
        return;
    EXPECT_LE(diff.beyond, diff.units / 100) << "pixels off by more than 2";
    EXPECT_LE(diff.far, grossAllowed) << "pixels grossly wrong";
}

} // namespace Rediduduv::Test
