// FileImageSource: the image source every file reader makes: the open file, where the encoded
// data starts, and the format and size its header step found.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/log/Stat.h"
#include "render/image/source/ImageSource.h"

namespace Rediduduv {

class File;

namespace Render {

// One thread at a time; the reference count is atomic. Holds a reference on its file.
class FileImageSource : public ImageSource {
public:
    RD_HEAP_NEW_DELETE(kStatImage)

    // The start position is file's position now; format 0 leaves it to the header step.
    FileImageSource(File* file, uint32_t format, uint64_t dataLength = 0);

    void AddRef() override { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    ImageRect GetRect() const override;
    void GetMatrix(Matrix2x4* out) const override { out->SetIdentity(); }
    uint32_t GetFormat() const override { return format_; }
    ImageSize GetSize() const override { return ImageSize{width_, height_}; }
    bool IsSuitable(const ImageCreateParams& params) const override {
        return IsDecodeOnlyImageCompatible(this, params);
    }
    // Decodes into a memory image (CreateImageFromSource).
    Image* CreateImage(const ImageCreateParams& params) override;
    uint32_t GetUse() const { return use_; }

    // Seeks the file back to the start position; false without a file or when it fails.
    bool SeekToStart();

    File* GetFile() const { return file_.Get(); }
    int64_t GetStartPosition() const { return startPosition_; }
    uint64_t GetDataLength() const { return dataLength_; }

protected:
    ~FileImageSource() override;

    uint32_t format_;
    uint32_t width_ = 0, height_ = 0;
    uint32_t use_ = 0;
    Ptr<File> file_;
    int64_t startPosition_;
    uint64_t dataLength_;

private:
    std::atomic<int32_t> refCount_{1};
};

} // namespace Render
} // namespace Rediduduv
