// A HAL that draws nothing and records the life-cycle and frame calls it receives, with the
// thread each came on, standing in for the device HAL in render-thread tests. Its device
// operations answer null, false or nothing. Safe to read from the test thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/hal/HAL.h"

namespace Rediduduv {
namespace Test {

class RecordingHAL : public Render::HAL {
public:
    struct Call {
        std::string name;
        std::thread::id thread;
    };

    explicit RecordingHAL(Render::ThreadCommandQueue* queue = nullptr) : HAL(nullptr, queue) {}
    // Released here so that the releases reach this object while it is whole.
    ~RecordingHAL() override { ReleaseContexts(); }

    // A distinct non-null texture manager for tests that only compare the pointer.
    static Render::TextureManager* FakeTextureManager() {
        static char object;
        return reinterpret_cast<Render::TextureManager*>(&object);
    }

    bool InitHAL(const Render::HALInitParams& params) override {
        Record("InitHAL");
        return HAL::InitHAL(params);
    }
    bool ShutdownHAL() override {
        Record("ShutdownHAL");
        return HAL::ShutdownHAL();
    }
    bool PrepareForReset() override {
        Record("PrepareForReset");
        return HAL::PrepareForReset();
    }
    bool RestoreAfterReset() override {
        Record("RestoreAfterReset");
        return HAL::RestoreAfterReset();
    }
    bool BeginFrame() override {
        Record("BeginFrame");
        return HAL::BeginFrame();
    }
    void EndFrame() override {
        Record("EndFrame");
        HAL::EndFrame();
    }
    // A scene needs no target here: the recording HAL accepts it inside a frame.
    bool BeginScene() override {
        Record("BeginScene");
        if (!checkState(kStatusInFrame))
            return false;
        status_ |= kStatusInScene;
        return true;
    }
    bool EndScene() override {
        Record("EndScene");
        return HAL::EndScene();
    }

    Render::RenderTarget* CreateRenderTarget(Render::Texture*, bool) override { return nullptr; }
    Render::RenderTarget* CreateTempRenderTarget(int32_t, int32_t, bool) override { return nullptr; }
    void ClearSolidRectangle(const Render::HALRect&, Render::Color, bool) override {}
    Render::TextureManager* GetTextureManager() override { return textureManager; }
    Render::MeshCache* GetMeshCache() override { return nullptr; }
    void DrawProcessedPrimitive(Render::Primitive*, Render::MeshRun*, Render::MeshRun*) override {}
    void DrawProcessedComplexMeshes(Render::ComplexMesh*, const Render::HALEntryRange&) override {}
    void MapVertexFormat(uint32_t, const Render::VertexFormat*, const Render::VertexFormat** single,
                         const Render::VertexFormat** batch, const Render::VertexFormat** instanced,
                         uint32_t) override {
        for (const Render::VertexFormat** out : {single, batch, instanced})
            if (out)
                *out = nullptr;
    }
    uint32_t GetMaximumBatchInstances(const Render::Primitive* primitive) const override {
        return primitive ? 24 : 1;
    }
    void updateViewport() override {}
    void applyRenderTarget(Render::RenderTargetData*, uint32_t, Render::Color) override {}
    void applyBlendModeImpl(uint32_t, bool, bool) override {}
    void applyDepthStencilMode(uint32_t, int32_t) override {}
    bool checkDepthStencilBuffer() override { return false; }
    void drawMaskClearRectangles(const Render::Matrix2x4*, uint32_t) override {}
    void drawScreenQuad() override {}
    void applyRasterState(uint32_t) override {}

    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    std::vector<std::string> CallNames() const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::string> names;
        for (const Call& c : calls_)
            names.push_back(c.name);
        return names;
    }
    size_t CountOf(const std::string& name) const {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t n = 0;
        for (const Call& c : calls_)
            n += c.name == name;
        return n;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.clear();
    }

    Render::TextureManager* textureManager = FakeTextureManager();

private:
    void Record(const char* name) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back({name, std::this_thread::get_id()});
    }

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

} // namespace Test
} // namespace Rediduduv
