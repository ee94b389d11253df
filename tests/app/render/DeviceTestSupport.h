// Shared by the device and render-thread tests: a headless window, a temporary working
// directory, and a PNG reader.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cstdlib>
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

} // namespace Rediduduv::Test
