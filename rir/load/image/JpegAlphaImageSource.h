// JpegAlphaImageSource: the image source of a DefineBitsJPEG3/4 tag: JPEG data followed by a
// zlib-compressed alpha plane in the movie file. The JPEG reader makes the image from it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/ref/Ptr.h"
#include "render/image/source/ImageSource.h"
#include "rir/load/stream/ZlibSupport.h"
#include "rir/state/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace RIr {

// Made and used on the loading thread, while the tag that holds the data is open.
class JpegAlphaImageSource : public Render::ImageSource {
public:
    RD_HEAP_NEW_DELETE(kStatMemoryGeneral)

    // jpegSize bytes of JPEG then (totalSize - jpegSize) bytes of compressed alpha, at file's
    // position.
    JpegAlphaImageSource(ZlibSupport* zlib, JpegImageReader* reader, uint32_t jpegSize, File* file,
                         uint32_t totalSize)
        : zlib_(zlib), reader_(reader), file_(file), dataPosition_(file ? file->Position() : -1),
          jpegSize_(jpegSize), totalSize_(totalSize) {}

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    Render::ImageRect GetRect() const override { return {}; }
    void GetMatrix(Render::Matrix2x4* out) const override { *out = Render::Matrix2x4(); }
    bool IsSuitable(const Render::ImageCreateParams&) const override { return false; }
    Render::Image* CreateImage(const Render::ImageCreateParams&) override {
        return reader_ ? reader_->CreateImageFromSource(this) : nullptr;
    }

    ZlibSupport* GetZlib() const { return zlib_.Get(); }
    JpegImageReader* GetReader() const { return reader_; }
    File* GetFile() const { return file_.Get(); }
    int32_t GetDataPosition() const { return dataPosition_; }
    uint32_t GetJpegSize() const { return jpegSize_; }
    uint32_t GetTotalSize() const { return totalSize_; }
    uint32_t GetAlphaSize() const { return totalSize_ - jpegSize_; }

private:
    ~JpegAlphaImageSource() override = default;

    std::atomic<int32_t> refCount_{1};
    Ptr<ZlibSupport> zlib_;
    JpegImageReader* reader_;
    Ptr<File> file_;
    int32_t dataPosition_;
    uint32_t jpegSize_;
    uint32_t totalSize_;
};

} // namespace RIr
} // namespace Rediduduv
