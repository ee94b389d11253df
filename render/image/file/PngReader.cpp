// PngReader: PNG signature test, source creation over a PngInput and decode-on-demand images.
#include "render/image/file/PngReader.h"

#include <png.h>

#include "kernel/file/File.h"
#include "kernel/file/MemoryFile.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/PngInput.h"

namespace Rediduduv {
namespace Render {

// Recognises PNG files and opens them as image sources whose pixels come from a PngInput that has
// already parsed the header. ReadImageSource builds a PngImageSource and calls its ReadHeader,
// which gets the decoder from the shared reader and copies out the size. CreateImage then hands
// the source to CreateImageFromSource or, for decode-only requests, makes a PngEncodedImage, which
// runs a new PngInput over its bytes at each decode. The source's Decode fails until ReadHeader
// has succeeded, since input_ is null before that.
const PngReader* PngReader::GetInstance() {
    static const PngReader reader;
    return &reader;
}

bool PngReader::MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const {
    uint8_t scratch[8];
    const uint8_t* bytes = PeekHeader(file, header, headerSize, 8, scratch);
    return bytes && png_sig_cmp(bytes, 0, 8) == 0;
}

ImageSource* PngReader::ReadImageSource(File* file, const ImageCreateArgs& args) const {
    if (!file || !file->IsOpen())
        return nullptr;
    auto* source = new PngImageSource(file, args.format);
    if (!source)
        return nullptr;
    // The source is reference counted and its destructor is protected, so a failed header is
    // undone with Release, not delete.
    if (!source->ReadHeader()) {
        source->Release();
        return nullptr;
    }
    return source;
}

PngInput* PngReader::CreateInput(File* file, const ImageCreateArgs&) const {
    if (!file || !file->IsOpen())
        return nullptr;
    auto* input = new PngInput(file);
    // PngInput reports a wrong signature or a bad header only through IsReady, so an unready
    // decoder is deleted here and the caller sees null.
    if (input && !input->IsReady()) {
        delete input;
        input = nullptr;
    }
    return input;
}

PngImageSource::~PngImageSource() {
    delete input_;
}

bool PngImageSource::ReadHeader() {
    input_ = PngReader::GetInstance()->CreateInput(file_.Get(), ImageCreateArgs());
    if (!input_)
        return false;
    ImageSize size = input_->GetSize();
    width_ = size.width;
    height_ = size.height;
    // With no format requested the source settles on RGBA8, even when the file's own rows are RGB.
    if (format_ == 0)
        format_ = ImageFormat_RGBA8;
    return true;
}

bool PngImageSource::Decode(ImageData* destination, ScanlineConverter converter, void* arg) {
    return input_ && input_->Decode(format_, destination, converter, arg);
}

Image* PngImageSource::CreateImage(const ImageCreateParams& params) {
    if (!IsDecodeOnlyImageCompatible(this, params))
        return CreateImageFromSource(this, params);
    ImageSize size{width_, height_};
    uint32_t format = params.format ? params.format : format_;
    Heap* heap = params.heap;
    auto* image = heap ? new (heap) PngEncodedImage(format, size, params.usage, params.updateQueue,
                                                    file_.Get(), startPosition_, 0)
                       : new PngEncodedImage(format, size, params.usage, params.updateQueue, file_.Get(),
                                             startPosition_, 0);
    if (image && image->GetFormat() == 0) {
        // The bytes could not be copied: such an image would never draw.
        image->Release();
        return nullptr;
    }
    return image;
}

bool PngEncodedImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    if (format_ == 0)
        return false;
    size_t count = GetByteCount();
    // The length is passed to MemoryFile as an int32_t, so a larger count would be cut by the
    // cast.
    if (count > 0x7FFFFFFFu)
        return false;
    Ptr<MemoryFile> file = AdoptRef(new MemoryFile(GetPath(), GetBytes(), int32_t(count)));
    if (!file || !file->IsOpen())
        return false;
    PngInput input(file.Get());
    return input.IsReady() && input.Decode(format_, destination, converter, arg);
}

} // namespace Render
} // namespace Rediduduv
