// EncodedImage: a render image that keeps a copy of an image file's encoded bytes and decodes
// them only when its pixels are needed (each reader derives its own decode).
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/container/Array.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "kernel/string/String.h"
#include "render/image/ImageBase.h"
#include "render/image/ScanlineConverter.h"

namespace Rediduduv {

class File;

namespace Render {

class ImageData;

// Bytes and path never change after construction, so decodes on several threads share nothing
// writable; each builds its own memory file and decoder. The reference count is atomic.
class EncodedImage : public ImageBase {
public:
    RD_HEAP_NEW_DELETE(kStatImage)

    static constexpr int32_t kImageType = 1;

    // With a file, copies length bytes from position (length 0: to the end of the file); when
    // that fails the format becomes 0 and the image never decodes.
    EncodedImage(uint32_t format, ImageSize size, uint32_t use, ImageUpdateQueue* queue, File* file,
                 int64_t position, uint64_t length);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    int32_t GetImageType() const override { return kImageType; }
    ImageSize GetSize() const override { return ImageSize{width_, height_}; }

    uint32_t GetFormat() const override { return format_; }
    uint32_t GetUse() const override { return use_; }
    uint32_t GetMipmapCount() const override { return 1; }
    // Decodes the held bytes into destination's plane 0; false when they do not decode.
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override = 0;

    const uint8_t* GetBytes() const { return bytes_.GetData(); }
    size_t GetByteCount() const { return bytes_.GetSize(); }
    const String& GetPath() const { return path_; }

protected:
    ~EncodedImage() override = default;

    uint32_t format_;
    uint32_t width_, height_;
    uint32_t use_;

private:
    std::atomic<int32_t> refCount_{1};
    Array<uint8_t> bytes_;
    String path_;
};

} // namespace Render
} // namespace Rediduduv
