// EncodedImage: copying a file's encoded bytes at construction.
#include "render/image/source/EncodedImage.h"

#include "kernel/file/File.h"

namespace Rediduduv {
namespace Render {

EncodedImage::EncodedImage(uint32_t format, ImageSize size, uint32_t use, ImageUpdateQueue* queue, File* file,
                           int64_t position, uint64_t length)
    : ImageBase(queue), format_(format), width_(size.width), height_(size.height), use_(use) {
    if (!file)
        return;
    if (length == 0) {
        int64_t total = file->Length64();
        length = total > position && position >= 0 ? uint64_t(total - position) : 0;
    }
    // A read takes a 32-bit count; anything bigger is not an image file this player keeps.
    bool read = false;
    if (length > 0 && length <= 0x7FFFFFFFu && bytes_.Resize(size_t(length)) && bytes_.GetSize() == length &&
        file->SeekTo64(position, File::Seek_Set) == position) {
        int32_t got = file->ReadBytes(bytes_.GetData(), int32_t(length));
        read = got >= 0 && uint64_t(got) >= length;
    }
    if (read) {
        const char* path = file->Path();
        path_ = path ? path : "";
        return;
    }
    format_ = 0;
}

void EncodedImage::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

} // namespace Render
} // namespace Rediduduv
