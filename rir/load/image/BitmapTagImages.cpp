// Bitmap tag images and the lossless tag source: decoding from held bytes or the movie file.
#include "rir/load/image/BitmapTagImages.h"

#include "kernel/file/MemoryFile.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/JpegInput.h"
#include "render/image/file/JpegReader.h"
#include "render/image/source/BitmapTagDecode.h"
#include "rir/load/image/LosslessImageSource.h"

namespace Rediduduv {
namespace Render {

namespace {

// An inflating file over bytes, or null.
Ptr<File> BitmapTagInflater(RIr::ZlibSupport* zlib, const String& path, const uint8_t* bytes,
                            uint64_t count) {
    // The upper limit is the largest int32_t, because the memory file takes its length in that
    // type. A zero count is how a missing alpha stream arrives here.
    if (!zlib || !bytes || count == 0 || count > 0x7FFFFFFFu)
        return Ptr<File>();
    // AdoptRef takes over the creation reference, so the early returns below need no explicit
    // release.
    Ptr<MemoryFile> memory = AdoptRef(new MemoryFile(path, bytes, int32_t(count)));
    if (!memory || !memory->IsOpen())
        return Ptr<File>();
    // Inflation is layered over the memory file. Every failure in this function ends as a null
    // pointer, so callers have a single thing to test.
    Ptr<File> inflating = AdoptRef(zlib->CreateZlibFile(memory.Get()));
    if (!inflating || !inflating->IsOpen())
        return Ptr<File>();
    return inflating;
}

} // namespace

bool LosslessTagImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    // Format 0 marks an image whose bytes could not be taken over, so there is nothing to inflate.
    if (format_ == 0)
        return false;
    // A new stream for each call starts at the first compressed byte, which lets this const method
    // be called repeatedly without keeping a read position.
    Ptr<File> stream = BitmapTagInflater(zlib_.Get(), GetPath(), GetBytes(), GetByteCount());
    if (!stream)
        return false;
    LosslessTagDecoder decoder;
    decoder.destinationFormat = format_;
    decoder.kind = kind_;
    decoder.width = width_;
    decoder.height = height_;
    // The decoder gets a plain pointer; the local stream holds the reference until the decoding
    // call has returned.
    decoder.stream = stream.Get();
    decoder.colourCount = colourCount_;
    return DecodeLosslessTag(decoder, destination, converter, arg);
}

JpegAlphaTagImage::JpegAlphaTagImage(uint32_t use, ImageUpdateQueue* queue, File* file, uint64_t length,
                                     uint32_t alphaOffset, RIr::ZlibSupport* zlib)
    : EncodedImage(ImageFormat_RGBA8, ImageSize(), use, queue, file, file ? file->Position64() : 0, length),
      zlib_(zlib), alphaOffset_(alphaOffset) {
    // The base class was given the bytes to copy; format 0 after that means it failed, and the
    // header must not be read.
    if (format_ == 0)
        return;
    // The size comes from the JPEG header.
    uint64_t jpegBytes = alphaOffset_ < GetByteCount() ? alphaOffset_ : GetByteCount();
    // The JPEG part is limited to the bytes held, so an alpha offset beyond them cannot make the
    // input read too far.
    JpegInput* input = JpegReader::GetInstance()->CreateMemoryInput(GetBytes(), size_t(jpegBytes));
    if (input && input->StartImage()) {
        ImageSize size = input->GetSize();
        width_ = size.width;
        height_ = size.height;
    } else {
        // An unreadable header is reported through the format, the same mark Decode and the
        // creator of the image check.
        format_ = 0;
    }
    // This input served only to read the size; Decode opens its own. Deleting null, when no input
    // was made, does nothing.
    delete input;
}

bool JpegAlphaTagImage::Decode(ImageData* destination, ScanlineConverter converter, void* arg) const {
    if (format_ == 0)
        return false;
    uint64_t count = GetByteCount();
    // The same split as in the constructor: with 1000 bytes and an offset of 600, the JPEG part is
    // 600 and the alpha part 400; with an offset of 1200 they are 1000 and 0.
    uint64_t jpegBytes = alphaOffset_ < count ? alphaOffset_ : count;
    JpegInput* input = JpegReader::GetInstance()->CreateMemoryInput(GetBytes(), size_t(jpegBytes));
    if (!input)
        return false;
    if (!input->StartImage()) {
        // This is the only path here that deletes the input; once past it, the input is handed to
        // DecodeJpegWithAlpha and not touched again.
        delete input;
        return false;
    }
    // An alpha offset past the bytes leaves no alpha stream: the first alpha read fails.
    Ptr<File> alpha = BitmapTagInflater(zlib_.Get(), GetPath(), GetBytes() + jpegBytes, count - jpegBytes);
    return DecodeJpegWithAlpha(format_, input, alpha.Get(), destination, converter, arg);
}

} // namespace Render

namespace RIr {

uint32_t LosslessImageSource::GetFormat() const {
    return uint32_t(imageFormat_);
}

Render::ImageSize LosslessImageSource::GetSize() const {
    return Render::ImageSize{width_, height_};
}

bool LosslessImageSource::Decode(Render::ImageData* destination, Render::ScanlineConverter converter,
                                 void* arg) {
    if (!file_ || !zlib_ || dataPosition_ < 0)
        return false;
    // Read from the tag's data wherever the movie stream stands, and leave it where it was.
    int64_t position = file_->Position64();
    // The seek must land exactly on the tag's data, as inflating from any other position would
    // read unrelated bytes.
    if (file_->SeekTo64(dataPosition_, File::Seek_Set) != dataPosition_)
        return false;
    bool ok = false;
    {
        // The inner block destroys the inflating stream before the position is restored, so
        // nothing it does to the shared file while closing can disturb that position.
        Ptr<File> stream = AdoptRef(zlib_->CreateZlibFile(file_.Get()));
        if (stream && stream->IsOpen()) {
            Render::LosslessTagDecoder decoder;
            decoder.destinationFormat = uint32_t(imageFormat_);
            decoder.kind = sourceKind_;
            decoder.width = width_;
            decoder.height = height_;
            decoder.stream = stream.Get();
            decoder.colourCount = colorTableEntries_;
            ok = Render::DecodeLosslessTag(decoder, destination, converter, arg);
        }
    }
    // Reached after a failed decode too, since failures above only leave ok false.
    file_->SeekTo64(position, File::Seek_Set);
    return ok;
}

Render::Image* LosslessImageSource::CreateImage(const Render::ImageCreateParams& params) {
    // A request that a decode-only image cannot serve takes the general route, which builds the
    // image from this source.
    if (!IsDecodeOnlyImageCompatible(this, params))
        return Render::CreateImageFromSource(this, params);
    if (!file_ || dataPosition_ < 0)
        return nullptr;
    // Constructing the image reads the tag's bytes through the shared movie file, so the position
    // is saved first and put back afterwards.
    int64_t position = file_->Position64();
    // A requested format of 0 means the tag's own.
    uint32_t format = params.format ? params.format : uint32_t(imageFormat_);
    if (format != uint32_t(imageFormat_))
        return Render::CreateImageFromSource(this, params); // rows come only in the tag's format
    Render::ImageSize size{width_, height_};
    // Both branches pass the same arguments and differ only in where the object is allocated; a
    // change to one belongs in the other.
    auto* image = params.heap ? new (params.heap)
                                    Render::LosslessTagImage(format, size, params.usage, params.updateQueue,
                                                             file_.Get(), dataPosition_, dataLength_,
                                                             zlib_.Get(), sourceKind_, colorTableEntries_)
                              : new Render::LosslessTagImage(format, size, params.usage, params.updateQueue,
                                                             file_.Get(), dataPosition_, dataLength_,
                                                             zlib_.Get(), sourceKind_, colorTableEntries_);
    file_->SeekTo64(position, File::Seek_Set);
    // A constructor cannot return failure, so format 0 is the sign that the bytes were not read;
    // the half-made image is released and the caller sees null.
    if (image && image->GetFormat() == 0) {
        image->Release();
        return nullptr;
    }
    return image;
}

} // namespace RIr
} // namespace Rediduduv
