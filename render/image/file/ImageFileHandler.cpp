// ImageFileHandler: the read pattern shared by readers and the header peek behind every
// format test.
#include "render/image/file/ImageFileHandler.h"

#include "kernel/file/File.h"

namespace Rediduduv {
namespace Render {

Image* ImageFileReader::Read(File* file, const ImageCreateArgs& args) const {
    // The source keeps the reader's own format; the caller's format applies when the image is made.
    ImageCreateArgs own;
    own.use = 0;
    ImageSource* source = ReadImageSource(file, own);
    if (!source)
        return nullptr;
    Image* image = source->CreateImage(args);
    source->Release();
    return image;
}

const uint8_t* ImageFileReader::PeekHeader(File* file, const uint8_t* header, uint32_t headerSize, uint32_t n,
                                           uint8_t* scratch) {
    if (!file || !file->IsOpen())
        return nullptr;
    if (header && headerSize >= n)
        return header;
    if (!scratch || n > 0x7FFFFFFFu)
        return nullptr;
    int64_t position = file->Position64();
    int32_t got = file->ReadBytes(scratch, int32_t(n));
    file->SeekTo64(position, File::Seek_Set);
    return got >= 0 && uint32_t(got) >= n ? scratch : nullptr;
}

} // namespace Render
} // namespace Rediduduv
