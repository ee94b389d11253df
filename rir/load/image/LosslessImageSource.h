// LosslessImageSource: the image source of a DefineBitsLossless(2) tag: where its zlib-compressed
// pixels are in the movie file and how to read them. The pixels are inflated and converted when
// the image is made, straight from the file.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "render/image/source/ImageSource.h"
#include "rir/load/stream/ZlibSupport.h"

namespace Rediduduv {
namespace RIr {

// Made and used on the loading thread, while the tag that holds the pixels is open.
class LosslessImageSource : public Render::ImageSource {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // Source kinds: 0 colour-mapped RGB, 1 15-bit RGB, 2 24-bit RGB (32-bit words), 3
    // colour-mapped RGBA, 4 ARGB. Image formats: 3 RGB, 1 RGBA.
    enum SourceKind : int32_t { kMappedRgb = 0, kRgb15 = 1, kRgb24 = 2, kMappedRgba = 3, kArgb = 4 };
    enum ImageFormat : int32_t { kFormatRgba = 1, kFormatRgb = 3 };

    LosslessImageSource(ZlibSupport* zlib, File* file, uint32_t width, uint32_t height, int32_t sourceKind,
                        int32_t imageFormat, uint32_t colorTableEntries, uint32_t dataLength)
        : zlib_(zlib), file_(file), dataPosition_(file ? file->Position() : -1), width_(width),
          height_(height), sourceKind_(sourceKind), imageFormat_(imageFormat),
          colorTableEntries_(colorTableEntries), dataLength_(dataLength) {}

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    Render::ImageRect GetRect() const override { return {0, 0, width_, height_}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4(); }
    bool IsSuitable(const Render::ImageCreateParams& params) const override {
        return IsDecodeOnlyImageCompatible(this, params);
    }
    // A memory image decoded at once, or (decode-only requests) an image holding a copy of the
    // compressed bytes that decodes on demand; null when neither can be made.
    Render::Image* CreateImage(const Render::ImageCreateParams& params) override;
    uint32_t GetFormat() const override;
    Render::ImageSize GetSize() const override;
    // Inflates the tag's data (from its position in the movie file, which is left where it
    // was) into plane 0 of destination.
    bool Decode(Render::ImageData* destination, Render::ScanlineConverter converter, void* arg) override;

    ZlibSupport* GetZlib() const { return zlib_.Get(); }
    File* GetFile() const { return file_.Get(); }
    int32_t GetDataPosition() const { return dataPosition_; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    int32_t GetSourceKind() const { return sourceKind_; }
    int32_t GetImageFormat() const { return imageFormat_; }
    uint32_t GetColorTableEntries() const { return colorTableEntries_; }
    uint32_t GetDataLength() const { return dataLength_; }

private:
    ~LosslessImageSource() override = default;

    std::atomic<int32_t> refCount_{1};
    Ptr<ZlibSupport> zlib_;
    Ptr<File> file_;
    int32_t dataPosition_;
    uint32_t width_, height_;
    int32_t sourceKind_;
    int32_t imageFormat_;
    uint32_t colorTableEntries_;
    uint32_t dataLength_;
};

} // namespace RIr
} // namespace Rediduduv
