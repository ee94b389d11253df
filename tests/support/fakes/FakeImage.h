// Image-subsystem fakes: a counted image with a size, a JPEG reader and registry that record
// what they were asked and make fake images, and an image creator that wraps what it is given.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/file/File.h"
#include "render/image/source/ImageSource.h"
#include "rir/state/ImageCreatorState.h"
#include "rir/state/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace Test {

// A render image (type 1) of a size, or standing for another image (made by the fake creator).
class FakeImage : public Render::Image {
public:
    FakeImage(uint32_t w, uint32_t h, Render::Image* from = nullptr) : width(w), height(h), source(from) {
        if (source)
            source->AddRef();
        ++alive;
    }
    void AddRef() override { count.fetch_add(1); }
    void Release() override {
        if (count.fetch_sub(1) == 1)
            delete this;
    }
    int32_t GetImageType() const override { return 1; }
    Render::ImageRect GetRect() const override { return {0, 0, width, height}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4(); }

    uint32_t width, height;
    Render::Image* source;
    std::atomic<int32_t> count{1};
    static inline std::atomic<int32_t> alive{0};

private:
    ~FakeImage() override {
        if (source)
            source->Release();
        --alive;
    }
};

// Records each call; makes an image unless told to fail.
class FakeJpegReader : public RIr::JpegImageReader {
public:
    struct Call {
        std::vector<uint8_t> tables;
        uint32_t length = 0;
        bool ownTables = false;
        std::vector<uint8_t> data; // the bytes at the file position
        int32_t position = -1;
    };

    Render::Image* Read(File* file, const Render::ImageCreateParams&) override {
        readPaths.push_back(file->Path());
        return fail ? nullptr : new FakeImage(8, 8);
    }
    Render::Image* CreateImageFromFile(File* file, const Render::ImageCreateParams& params, const uint8_t* t,
                                       uint32_t tableSize, uint32_t length, bool ownTables) override {
        Call call;
        if (t)
            call.tables.assign(t, t + tableSize);
        call.length = length;
        call.ownTables = ownTables;
        call.position = file->Position();
        call.data.resize(length);
        call.data.resize(size_t(std::max(0, file->ReadBytes(call.data.data(), int32_t(length)))));
        heap = params.heap;
        calls.push_back(call);
        return fail ? nullptr : new FakeImage(length, 1);
    }
    Render::Image* CreateImageFromSource(Render::ImageSource* source) override {
        ++sourceCalls;
        return fail ? nullptr : new FakeImage(0, 0, source);
    }

    bool fail = false;
    Heap* heap = nullptr;
    std::vector<Call> calls;
    int sourceCalls = 0;
    std::vector<std::string> readPaths;
};

// Answers the JPEG reader for type 2 (and for every type when anyType is set).
class FakeImageRegistry : public RIr::ImageFileHandlerRegistry {
public:
    RIr::ImageFileReader* GetReader(int32_t type) const override {
        return withJpeg && (type == RIr::kImageFileJpeg || anyType) ? &reader : nullptr;
    }
    mutable FakeJpegReader reader;
    bool withJpeg = true;
    bool anyType = false;
};

// Wraps every source in a FakeImage that remembers it.
class FakeImageCreator : public RIr::ImageCreatorState {
public:
    Render::Image* CreateImage(const Render::ImageCreateParams& params, Render::Image* src) override {
        ++creates;
        lastHeap = params.heap;
        return fail || !src ? nullptr : new FakeImage(src->GetRect().x2, src->GetRect().y2, src);
    }
    int creates = 0;
    bool fail = false;
    Heap* lastHeap = nullptr;
};

} // namespace Test
} // namespace Rediduduv
