// ImageFileHandlerRegistry: registration order, the duplicate rule and reader lookups.
#include "render/image/file/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace Render {

// Makes no format check, so when two handlers share a code both are tried by file, but a lookup by
// code stops at the earlier one.
ImageFileHandlerRegistry::ImageFileHandlerRegistry(uint32_t count, const ImageFileHandler* const* handlers) {
    // A null table gives an empty registry whatever count says.
    for (uint32_t i = 0; handlers && i < count; ++i) {
        if (handlers[i])
            handlers_.PushBack(handlers[i]);
    }
}

void ImageFileHandlerRegistry::AddHandler(const ImageFileHandler* handler) {
    if (!handler)
        return;
    uint32_t format = handler->GetFormat();
    // The first handler registered for a code stays; a later one is dropped, not swapped in.
    for (size_t i = 0; i < handlers_.GetSize(); ++i) {
        if (handlers_[i]->GetFormat() == format)
            return;
    }
    handlers_.PushBack(handler);
}

uint32_t ImageFileHandlerRegistry::GetReaderForFile(const ImageFileReader** reader, File* file,
                                                    const uint8_t* header, uint32_t headerSize) const {
    const ImageFileReader* local = nullptr;
    // Pointing at a local lets the code below store its result without testing for null again.
    if (!reader)
        reader = &local;
    *reader = nullptr;
    for (size_t i = 0; i < handlers_.GetSize(); ++i) {
        const ImageFileHandler* handler = handlers_[i];
        // This test is what makes the downcast below valid: only handlers that answer true are
        // treated as ImageFileReader.
        if (!handler->IsReader())
            continue;
        auto* candidate = static_cast<const ImageFileReader*>(handler);
        if (candidate->MatchFormat(file, header, headerSize)) {
            *reader = candidate;
            return candidate->GetFormat();
        }
    }
    return ImageFile_None;
}

const ImageFileReader* ImageFileHandlerRegistry::GetReader(uint32_t format) const {
    for (size_t i = 0; i < handlers_.GetSize(); ++i) {
        const ImageFileHandler* handler = handlers_[i];
        if (handler->IsReader() && handler->GetFormat() == format)
            return static_cast<const ImageFileReader*>(handler);
    }
    return nullptr;
}

Image* ImageFileHandlerRegistry::ReadImage(File* file, const ImageCreateArgs& args) const {
    const ImageFileReader* reader = nullptr;
    // With no header bytes given, each reader peeks at the file itself. MatchFormat must leave the
    // position alone, because Read then starts from it.
    GetReaderForFile(&reader, file, nullptr, 0);
    return reader ? reader->Read(file, args) : nullptr;
}

} // namespace Render
} // namespace Rediduduv
