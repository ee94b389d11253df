// PngReader: the PNG image file reader (format code 4): the signature test, image sources
// that decode through a PngInput, and images that keep the file's bytes until decoded.
#pragma once

#include <cstdint>

#include "render/image/source/EncodedImage.h"
#include "render/image/source/FileImageSource.h"
#include "render/image/file/ImageFileHandler.h"

namespace Rediduduv {

class File;

namespace Render {

class PngInput;

// Stateless; the one instance is shared by every registry and thread.
class PngReader : public ImageFileReader {
public:
    static const PngReader* GetInstance();

    uint32_t GetFormat() const override { return ImageFile_Png; }
    // Tests the first 8 bytes (header when it has 8, else read and the position restored).
    bool MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const override;
    ImageSource* ReadImageSource(File* file, const ImageCreateArgs& args) const override;
    // A decoder whose header is read, or null (not open, not a PNG, bad header).
    PngInput* CreateInput(File* file, const ImageCreateArgs& args) const;
};

// A PNG file's source: its PngInput holds the header from the moment the source is made.
class PngImageSource : public FileImageSource {
public:
    PngImageSource(File* file, uint32_t format) : FileImageSource(file, format) {}
    // Reads the header; false when the file is no readable PNG.
    bool ReadHeader();
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) override;
    // A decoded memory image, or (decode-only requests) an image that decodes on demand.
    Image* CreateImage(const ImageCreateParams& params) override;

protected:
    ~PngImageSource() override;

private:
    PngInput* input_ = nullptr;
};

// Holds the PNG bytes; every decode runs a fresh decoder over them.
class PngEncodedImage : public EncodedImage {
public:
    using EncodedImage::EncodedImage;
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override;
};

} // namespace Render
} // namespace Rediduduv
