// ImageFileHandlerRegistry: the state (type 15) that names the reader of each image-file type,
// and the reader interfaces the loaders call (a file reader; the JPEG reader with its tag forms).
// ImageFileHandlerRegistryState is the working one over the image subsystem's handlers.
#pragma once

#include <cstdint>

#include "render/image/source/ImageSource.h"
#include "text/state/State.h"

namespace Rediduduv {

class File;

namespace Render {
class ImageFileHandlerRegistry;
}

namespace RIr {

class JpegImageReader;

// Image-file type codes of the registry.
enum ImageFileType : int32_t {
    kImageFileNone = 1,
    kImageFileJpeg = 2,
    kImageFileDds = 3,
    kImageFilePng = 4,
    kImageFileTga = 5,
    kImageFilePvr = 6,
    kImageFileKtx = 7,
    kImageFileGxt = 8,
    kImageFileFormat23 = 11
};

// Readers are shared and keep no per-call data: any thread.
class ImageFileReader {
public:
    virtual ~ImageFileReader() = default;
    // Reads an image from file at its position into params.heap; a new image or null.
    virtual Render::Image* Read(File* file, const Render::ImageCreateParams& params) = 0;
    // The JPEG forms, when this reader has them.
    virtual JpegImageReader* AsJpegReader() { return nullptr; }
};

class JpegImageReader : public ImageFileReader {
public:
    JpegImageReader* AsJpegReader() override { return this; }
    // Reads length bytes of JPEG data at file's position. tables (tableSize bytes) are the
    // encoding tables of a JPEGTables tag, or null; ownTables is set for data that carries its
    // own tables (DefineBitsJPEG2). A new image or null.
    virtual Render::Image* CreateImageFromFile(File* file, const Render::ImageCreateParams& params,
                                               const uint8_t* tables, uint32_t tableSize, uint32_t length,
                                               bool ownTables) = 0;
    // Makes the image a source describes (JPEG with alpha); a new image or null.
    virtual Render::Image* CreateImageFromSource(Render::ImageSource* source) = 0;
};

// Any thread; the readers live as long as the registry.
class ImageFileHandlerRegistry : public State {
public:
    static constexpr int32_t kStateType = kStateImageFileHandlerRegistry;

    ImageFileHandlerRegistry() : State(kStateImageFileHandlerRegistry) {}
    ~ImageFileHandlerRegistry() override = default;

    // The reader of an image-file type, or null.
    virtual ImageFileReader* GetReader(int32_t imageFileType) const = 0;
    // The image subsystem's handler list (format detection, readers by file), or null when
    // this registry only answers GetReader.
    virtual const Render::ImageFileHandlerRegistry* GetHandlers() const { return nullptr; }
};

} // namespace RIr
} // namespace Rediduduv
