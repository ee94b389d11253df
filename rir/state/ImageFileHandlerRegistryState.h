// ImageFileHandlerRegistryState: the image file handler registry state the application
// installs on the loader, holding the built-in readers in lookup order.
#pragma once

#include <cstdint>

#include "render/image/file/ImageFileHandlerRegistry.h"
#include "rir/state/ImageFileHandlerRegistry.h"

namespace Rediduduv {
namespace RIr {

// A loader-side reader over one of the image subsystem's readers.
class RegisteredImageFileReader : public ImageFileReader {
public:
    RegisteredImageFileReader() = default;
    explicit RegisteredImageFileReader(const Render::ImageFileReader* reader) : reader_(reader) {}
    Render::Image* Read(File* file, const Render::ImageCreateParams& params) override;
    const Render::ImageFileReader* GetHandler() const { return reader_; }

private:
    const Render::ImageFileReader* reader_ = nullptr;
};

// The loader-side JPEG reader: files, and the JPEG data of bitmap tags (with the file's tables
// stream, or with tables of its own in front).
class RegisteredJpegReader : public JpegImageReader {
public:
    Render::Image* Read(File* file, const Render::ImageCreateParams& params) override;
    Render::Image* CreateImageFromFile(File* file, const Render::ImageCreateParams& params,
                                       const uint8_t* tables, uint32_t tableSize, uint32_t length,
                                       bool ownTables) override;
    // The image of a JPEG-with-alpha tag source: it decodes on demand from a copy of the tag.
    Render::Image* CreateImageFromSource(Render::ImageSource* source) override;
};

// Filled at construction (and by AddHandler before it is shared); read-only afterwards, from
// any thread without a lock.
class ImageFileHandlerRegistryState : public ImageFileHandlerRegistry {
public:
    // With addDefaults, the built-in readers that exist, in the order lookups try them.
    explicit ImageFileHandlerRegistryState(bool addDefaults = true);
    ~ImageFileHandlerRegistryState() override = default;

    // Registers handler unless null or its format is there already.
    void AddHandler(const Render::ImageFileHandler* handler);
    ImageFileReader* GetReader(int32_t imageFileType) const override;
    const Render::ImageFileHandlerRegistry* GetHandlers() const override { return &handlers_; }

private:
    static constexpr uint32_t kMaxReaders = 16;

    Render::ImageFileHandlerRegistry handlers_;
    mutable RegisteredImageFileReader readers_[kMaxReaders];
    mutable RegisteredJpegReader jpegReader_;
    uint32_t readerCount_ = 0;
};

} // namespace RIr
} // namespace Rediduduv
