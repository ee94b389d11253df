// ImageFileHandlerRegistryState: the loader's list of image file readers, with the built-in
// ones registered at construction.
#include "rir/state/ImageFileHandlerRegistryState.h"

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "kernel/string/String.h"
#include "render/image/file/ImageFileHandlerRegistry.h"
#include "render/image/file/JpegReader.h"
#include "render/image/file/PngReader.h"
#include "render/image/file/TextureFileReaders.h"
#include "rir/load/LoadStates.h"
#include "rir/load/image/BitmapTagImages.h"
#include "rir/load/image/JpegAlphaImageSource.h"
#include "rir/load/stream/FileOpener.h"
#include "rir/state/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace RIr {

// Adapts the image subsystem's readers to the interface the loader calls. AddHandler stores a
// handler in handlers_ and, if it is a reader, adds a wrapper to readers_; GetReader asks
// handlers_ for the type and finds the matching wrapper by address. JPEG goes to jpegReader_
// instead, which also decodes the data of bitmap tags. A wrapper with no reader behind it reads
// nothing and answers null.
Render::Image* RegisteredImageFileReader::Read(File* file, const Render::ImageCreateParams& params) {
    return reader_ ? reader_->Read(file, params) : nullptr;
}

ImageFileHandlerRegistryState::ImageFileHandlerRegistryState(bool addDefaults) {
    if (!addDefaults)
        return;
    // Lookup order: "SIF ", TGA, JPEG, PNG, DDS.
    AddHandler(Render::SifReader::GetInstance());
    AddHandler(Render::TgaReader::GetInstance());
    AddHandler(Render::JpegReader::GetInstance());
    AddHandler(Render::PngReader::GetInstance());
    AddHandler(Render::DdsReader::GetInstance());
}

void ImageFileHandlerRegistryState::AddHandler(const Render::ImageFileHandler* handler) {
    size_t before = handlers_.GetHandlerCount();
    handlers_.AddHandler(handler);
    // An unchanged count means handlers_ did not take the handler, and testing that first keeps a
    // refused null from being dereferenced. Handlers that are not readers get no wrapper, nor does
    // a reader arriving once all 16 slots are used, though both stay in handlers_.
    if (handlers_.GetHandlerCount() == before || !handler->IsReader() || readerCount_ >= kMaxReaders)
        return;
    // The downcast relies on the IsReader test above.
    readers_[readerCount_++] =
        RegisteredImageFileReader(static_cast<const Render::ImageFileReader*>(handler));
}

Render::Image* RegisteredJpegReader::Read(File* file, const Render::ImageCreateParams& params) {
    return Render::JpegReader::GetInstance()->Read(file, params);
}

Render::Image* RegisteredJpegReader::CreateImageFromFile(File* file, const Render::ImageCreateParams& params,
                                                         const uint8_t* tables, uint32_t tableSize,
                                                         uint32_t length, bool) {
    // Without a tables stream the data may begin with tables of its own (or an EOI-SOI
    // prefix): its header is read allowing a stream without an image first.
    Render::ImageCreateParams own;
    own.use = 0;
    // The unnamed last parameter is ignored; the tables themselves decide. Null tables, or a size
    // of 0, set the final argument to true, and null tables also force the size to 0. The
    // request's params are not used until the image is made from the source.
    Render::ImageSource* source = Render::JpegReader::GetInstance()->ReadImageSourceWithTables(
        file, own, tables, tables ? tableSize : 0, length, !tables || !tableSize);
    if (!source)
        return nullptr;
    Render::Image* image = source->CreateImage(params);
    source->Release();
    return image;
}

Render::Image* RegisteredJpegReader::CreateImageFromSource(Render::ImageSource* source) {
    // A null source or one of another type leaves tag null, which makes file null too, so the test
    // below stops before it touches tag.
    auto* tag = dynamic_cast<JpegAlphaImageSource*>(source);
    File* file = tag ? tag->GetFile() : nullptr;
    if (!file || tag->GetDataPosition() < 0 || !tag->GetZlib())
        return nullptr;
    // The tag's bytes are copied at once; the movie stream is left where it stands.
    int64_t position = file->Position64();
    Render::Image* image = nullptr;
    // Decoding starts only if the seek landed exactly on the tag's data.
    if (file->SeekTo64(tag->GetDataPosition(), File::Seek_Set) == tag->GetDataPosition()) {
        auto* made = new Render::JpegAlphaTagImage(0, nullptr, file, tag->GetTotalSize(), tag->GetJpegSize(),
                                                   tag->GetZlib());
        // Format 0 is treated as failure: the object is released and the result stays null.
        if (made && made->GetFormat() == 0)
            made->Release();
        else
            image = made;
    }
    // Runs after a failed seek or decode as well.
    file->SeekTo64(position, File::Seek_Set);
    return image;
}

ImageFileReader* ImageFileHandlerRegistryState::GetReader(int32_t imageFileType) const {
    const Render::ImageFileReader* reader = handlers_.GetReader(uint32_t(imageFileType));
    // JPEG is matched first because its entry in readers_ is a plain wrapper whose AsJpegReader
    // answers null; only jpegReader_ offers the tag forms.
    if (reader && reader == Render::JpegReader::GetInstance())
        return &jpegReader_;
    // A type without a reader skips the loop and gives null, as does a reader that has no wrapper.
    for (uint32_t i = 0; reader && i < readerCount_; ++i) {
        if (readers_[i].GetHandler() == reader)
            return &readers_[i];
    }
    return nullptr;
}

} // namespace RIr
} // namespace Rediduduv
