// ImageFileHandlerRegistryState: the loader's list of image file readers, with the built-in
// ones registered at construction.
#include "rir/ImageFileHandlerRegistryState.h"

#include "kernel/File.h"
#include "kernel/Log.h"
#include "kernel/String.h"
#include "render/image/ImageFileHandlerRegistry.h"
#include "render/image/PngReader.h"
#include "rir/ImageFileHandlerRegistry.h"
#include "rir/load/FileOpener.h"
#include "rir/load/LoadStates.h"

namespace Rediduduv {
namespace RIr {

Render::Image* RegisteredImageFileReader::Read(File* file, const Render::ImageCreateParams& params) {
    return reader_ ? reader_->Read(file, params) : nullptr;
}

ImageFileHandlerRegistryState::ImageFileHandlerRegistryState(bool addDefaults) {
    if (!addDefaults)
        return;
    // Lookup order: "SIF ", TGA, JPEG, PNG, DDS. Readers not built yet keep their place free:
    // each is added here, in that order, once it exists.
    AddHandler(Render::PngReader::GetInstance());
}

void ImageFileHandlerRegistryState::AddHandler(const Render::ImageFileHandler* handler) {
    size_t before = handlers_.GetHandlerCount();
    handlers_.AddHandler(handler);
    if (handlers_.GetHandlerCount() == before || !handler->IsReader() || readerCount_ >= kMaxReaders)
        return;
    readers_[readerCount_++] =
        RegisteredImageFileReader(static_cast<const Render::ImageFileReader*>(handler));
}

ImageFileReader* ImageFileHandlerRegistryState::GetReader(int32_t imageFileType) const {
    const Render::ImageFileReader* reader = handlers_.GetReader(uint32_t(imageFileType));
    for (uint32_t i = 0; reader && i < readerCount_; ++i) {
        if (readers_[i].GetHandler() == reader)
            return &readers_[i];
    }
    return nullptr;
}

} // namespace RIr
} // namespace Rediduduv
