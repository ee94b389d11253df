// Font fakes: a named font with style flags, a font source for the font library (a stand-in
// for a movie definition) and a font manager that keeps a handle cache.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/ref/Ptr.h"
#include "render/font/FontHandle.h"
#include "rir/font/FontHandleCache.h"
#include "rir/font/FontLib.h"

namespace Rediduduv {
namespace Test {

class FakeFont : public RIr::Font {
public:
    explicit FakeFont(const char* name, uint32_t flags = 0) : name_(name ? name : "") {
        fontFlags_ = flags;
        hasName_ = name != nullptr;
    }
    ~FakeFont() override {
        if (onDestroy)
            onDestroy();
    }
    const char* GetName() const override { return hasName_ ? name_.c_str() : nullptr; }
    int32_t GetGlyphIndex(uint16_t) const override { return -1; }
    float GetAdvance(int32_t) const override { return 0.0f; }
    float GetKerningAdjustment(uint16_t, uint16_t) const override { return 0.0f; }
    float GetGlyphWidth(int32_t) const override { return 0.0f; }
    float GetGlyphHeight(int32_t) const override { return 0.0f; }
    Render::RectF& GetGlyphBounds(int32_t, Render::RectF* out) const override {
        *out = Render::RectF();
        return *out;
    }
    RIr::SwfShapeDataNoStyles* GetGlyphShape(int32_t) const override { return nullptr; }

    std::function<void()> onDestroy;

private:
    std::string name_;
    bool hasName_;
};

// The text engine's test font: every glyph a box of the full advance (512 units of the 1024-unit
// em) and 800 units above the baseline, ascent 800, descent 224; the glyph index is the code.
// Spaces have empty bounds. Missing codes and kerning pairs are set per test.
class BoxFont : public FakeFont {
public:
    explicit BoxFont(const char* name = "Box", uint32_t flags = 0) : FakeFont(name, flags) {
        SetMetrics(800.0f, 224.0f, 0.0f);
    }
    int32_t GetGlyphIndex(uint16_t code) const override {
        return missing.count(code) || code == 0xFFFF ? -1 : int32_t(code);
    }
    float GetAdvance(int32_t glyph) const override { return glyph < 0 ? 0.0f : 512.0f; }
    float GetKerningAdjustment(uint16_t first, uint16_t second) const override {
        auto it = kerning.find({first, second});
        return it == kerning.end() ? 0.0f : it->second;
    }
    float GetGlyphWidth(int32_t glyph) const override { return glyph < 0 ? 0.0f : 512.0f; }
    float GetGlyphHeight(int32_t glyph) const override { return glyph < 0 ? 0.0f : 800.0f; }
    Render::RectF& GetGlyphBounds(int32_t glyph, Render::RectF* out) const override {
        if (glyph < 0 || glyph == 0x20 || glyph == 0xA0)
            *out = Render::RectF();
        else
            *out = Render::RectF(0.0f, -800.0f, 512.0f, 0.0f);
        return *out;
    }
    uint32_t GetGlyphCount() const override { return 0xFFFF; }
    bool HasGlyphs() const override { return true; }

    std::set<uint16_t> missing;
    std::map<std::pair<uint16_t, uint16_t>, float> kerning;
};

class FakeFontSource : public RIr::FontLibSource {
public:
    void AddFont(RIr::Font* font) { fonts_.push_back(Ptr<RIr::Font>(font)); }

    void BindFonts() override { ++bindCount; }
    uint32_t GetFontCount() const override { return uint32_t(fonts_.size()); }
    RIr::Font* GetFontAt(uint32_t index) const override {
        return index < fonts_.size() ? fonts_[index].Get() : nullptr;
    }

    int bindCount = 0;

private:
    std::vector<Ptr<RIr::Font>> fonts_;
};

class FakeFontManager : public RIr::FontHandleManager {
public:
    void RemoveFontHandle(RIr::FontHandle* handle) override {
        ++removeCalls;
        cache.Remove(handle);
    }

    RIr::FontHandleCache cache;
    int removeCalls = 0;
};

} // namespace Test
} // namespace Rediduduv
