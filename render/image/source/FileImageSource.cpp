// FileImageSource: file hold, rewinding to the encoded data, and the default image making.
#include "render/image/source/FileImageSource.h"

#include "kernel/file/File.h"

namespace Rediduduv {
namespace Render {

// Remembers where the encoded data starts in an open file, so that code which has moved the file's
// position can return there with SeekToStart before decoding; CreateImage passes this source
// itself to CreateImageFromSource.
FileImageSource::FileImageSource(File* file, uint32_t format, uint64_t dataLength)
    : format_(format), file_(file), startPosition_(file ? file->Position64() : 0), dataLength_(dataLength) {}

FileImageSource::~FileImageSource() = default;

void FileImageSource::Release() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ImageRect FileImageSource::GetRect() const {
    ImageSize size = GetSize();
    return ImageRect{0, 0, size.width, size.height};
}

Image* FileImageSource::CreateImage(const ImageCreateParams& params) {
    return CreateImageFromSource(this, params);
}

bool FileImageSource::SeekToStart() {
    if (!file_)
        return false;
    // Success means landing exactly on the recorded position; any other result gives false.
    return file_->SeekTo64(startPosition_, 0) == startPosition_;
}

} // namespace Render
} // namespace Rediduduv
