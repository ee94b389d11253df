// ImageFileHandler: the interfaces of image file readers (recognise a file by its first bytes,
// make an image source or an image of it) and writers (write image data into a file).
#pragma once

#include <cstdint>

#include "render/image/source/ImageSource.h"

namespace Rediduduv {

class File;

namespace Render {

class ImageData;

// Image file format codes handlers answer (1: no handler matched).
enum ImageFileFormat : uint32_t {
    ImageFile_None = 1,
    ImageFile_Jpeg = 2,
    ImageFile_Dds = 3,
    ImageFile_Png = 4,
    ImageFile_Tga = 5,
    ImageFile_Sif = 11,
};

// Handlers keep no state: each is one process-wide object used from any thread.
class ImageFileHandler {
public:
    virtual ~ImageFileHandler() = default;
    virtual uint32_t GetFormat() const { return ImageFile_None; }
    virtual bool IsReader() const { return false; }
    virtual bool IsWriter() const { return false; }
};

class ImageFileReader : public ImageFileHandler {
public:
    bool IsReader() const override { return true; }
    // Whether file (or the first headerSize bytes given) holds this format; the file position
    // is left where it was.
    virtual bool MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const = 0;
    // A new image source over file at its position (one reference), or null.
    virtual ImageSource* ReadImageSource(File* file, const ImageCreateArgs& args) const = 0;
    // The source made with the reader's own format, turned into an image with args; a new
    // image or null.
    virtual Image* Read(File* file, const ImageCreateArgs& args) const;

    // The first n bytes: header when it has at least n, else read into scratch (n bytes) with
    // the file position restored; null when the file is missing, not open or shorter.
    static const uint8_t* PeekHeader(File* file, const uint8_t* header, uint32_t headerSize, uint32_t n,
                                     uint8_t* scratch);
};

class ImageFileWriter : public ImageFileHandler {
public:
    bool IsWriter() const override { return true; }
    // Writes plane 0 of data into file; arg is the writer's own.
    virtual bool Write(File* file, const ImageData& data, const void* arg) const = 0;
};

} // namespace Render
} // namespace Rediduduv
