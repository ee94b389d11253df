// ImageFileHandlerRegistry: the list of image file handlers, tried in registration order to
// find the reader of a file or of a format code.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/image/file/ImageFileHandler.h"

namespace Rediduduv {

class File;

namespace Render {

// Filled when its owner is set up, read afterwards from any thread without a lock. Handlers
// are not owned: they outlive every registry.
class ImageFileHandlerRegistry {
public:
    ImageFileHandlerRegistry() = default;
    // Appends each non-null handler, duplicates included.
    ImageFileHandlerRegistry(uint32_t count, const ImageFileHandler* const* handlers);
    virtual ~ImageFileHandlerRegistry() = default;
    ImageFileHandlerRegistry(const ImageFileHandlerRegistry&) = delete;
    ImageFileHandlerRegistry& operator=(const ImageFileHandlerRegistry&) = delete;

    // Ignores null and a handler whose format code is registered already.
    void AddHandler(const ImageFileHandler* handler);
    // The format of the first reader that accepts file (its reader to *reader, which may be
    // null); ImageFile_None with a null reader when none does.
    uint32_t GetReaderForFile(const ImageFileReader** reader, File* file, const uint8_t* header,
                              uint32_t headerSize) const;
    // The first reader of that format code, or null.
    const ImageFileReader* GetReader(uint32_t format) const;
    // Read by the first reader that accepts file; a new image or null.
    virtual Image* ReadImage(File* file, const ImageCreateArgs& args) const;

    size_t GetHandlerCount() const { return handlers_.GetSize(); }
    const ImageFileHandler* GetHandler(size_t index) const {
        return index < handlers_.GetSize() ? handlers_[index] : nullptr;
    }

private:
    Array<const ImageFileHandler*> handlers_;
};

} // namespace Render
} // namespace Rediduduv
