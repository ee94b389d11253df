// TgaReader, DdsReader and SifReader: the readers of uncompressed TGA files (format code 5),
// DDS files with block-compressed or plain RGB(A) data and mip levels (code 3), and the
// player's own "SIF " files that store image data plane by plane (code 11).
#pragma once

#include <cstdint>

#include "kernel/ref/Ptr.h"
#include "render/image/source/FileImageSource.h"
#include "render/image/ImageData.h"
#include "render/image/file/ImageFileHandler.h"

namespace Rediduduv {

class File;

namespace Render {

// Stateless; one shared instance each.
class TgaReader : public ImageFileReader {
public:
    static const TgaReader* GetInstance();
    uint32_t GetFormat() const override { return ImageFile_Tga; }
    // A plain (not run-length) TGA header whose pixels fit in the file.
    bool MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const override;
    ImageSource* ReadImageSource(File* file, const ImageCreateArgs& args) const override;
};

class DdsReader : public ImageFileReader {
public:
    static const DdsReader* GetInstance();
    uint32_t GetFormat() const override { return ImageFile_Dds; }
    bool MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const override;
    ImageSource* ReadImageSource(File* file, const ImageCreateArgs& args) const override;
};

class SifReader : public ImageFileReader {
public:
    static const SifReader* GetInstance();
    uint32_t GetFormat() const override { return ImageFile_Sif; }
    bool MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const override;
    ImageSource* ReadImageSource(File* file, const ImageCreateArgs& args) const override;
};

class TgaImageSource : public FileImageSource {
public:
    TgaImageSource(File* file, uint32_t format, Heap* heap) : FileImageSource(file, format), heap_(heap) {}
    bool ReadHeader();
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) override;
    uint32_t GetFileFormat() const { return fileFormat_; }
    ImagePalette* GetPalette() const { return palette_.Get(); }

private:
    Heap* heap_;
    uint32_t fileFormat_ = 0;
    uint8_t descriptor_ = 0;
    Ptr<ImagePalette> palette_;
};

class DdsImageSource : public FileImageSource {
public:
    DdsImageSource(File* file, uint32_t format) : FileImageSource(file, format) {}
    bool ReadHeader();
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) override;
    uint32_t GetMipmapCount() const override { return mipCount_; }
    uint32_t GetFileFormat() const { return fileFormat_; }

private:
    uint32_t fileFormat_ = 0;
    uint32_t mipCount_ = 1;
    uint32_t bitCount_ = 0;
    uint32_t masks_[4] = {};
    bool hasAlpha_ = false;
    uint8_t shifts_[4] = {};
};

class SifImageSource : public FileImageSource {
public:
    SifImageSource(File* file, uint32_t format) : FileImageSource(file, format) {}
    bool ReadHeader();
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) override;
    uint32_t GetMipmapCount() const override { return levelCount_ ? levelCount_ : 1; }
    uint8_t GetDataFlags() const { return flags_; }

private:
    uint8_t flags_ = 0;
    uint8_t levelCount_ = 1;
    uint16_t planeWord_ = 0;
};

} // namespace Render
} // namespace Rediduduv
