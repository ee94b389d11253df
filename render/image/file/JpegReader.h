// JpegReader: the JPEG image file reader (format code 2): the start-of-image test, image
// sources over files (with a separate tables stream or a tables-first stream, as bitmap tags
// carry them), and images that keep the JPEG bytes until decoded.
#pragma once

#include <cstdint>

#include "kernel/container/Array.h"
#include "render/image/source/EncodedImage.h"
#include "render/image/source/FileImageSource.h"
#include "render/image/file/ImageFileHandler.h"

namespace Rediduduv {

class File;

namespace Render {

class JpegInput;

// Stateless; the one instance is shared by every registry and thread.
class JpegReader : public ImageFileReader {
public:
    static const JpegReader* GetInstance();

    uint32_t GetFormat() const override { return ImageFile_Jpeg; }
    // True when the data begins FF D8.
    bool MatchFormat(File* file, const uint8_t* header, uint32_t headerSize) const override;
    ImageSource* ReadImageSource(File* file, const ImageCreateArgs& args) const override;
    // A source over length bytes at file's position (0: to the end). tables (tableSize bytes,
    // copied) are a separate tables stream read first; tablesFirst says the data itself begins
    // with a tables stream. Null when the file is missing or its header cannot be read.
    ImageSource* ReadImageSourceWithTables(File* file, const ImageCreateArgs& args, const uint8_t* tables,
                                           uint32_t tableSize, uint64_t length, bool tablesFirst) const;

    // Inputs; null (deleted) when the header cannot be read or the library failed.
    // Over a file, header read and decompression started.
    JpegInput* CreateFileInput(File* file, uint64_t limit = 0) const;
    // Over a memory block (kept by the caller), header read with tables-only streams allowed.
    JpegInput* CreateMemoryInput(const uint8_t* data, size_t size) const;
    // Over a file, header read with tables-only streams allowed.
    JpegInput* CreateFileInputTablesFirst(File* file, uint64_t limit = 0) const;
};

// A JPEG file's (or tag's) source; its header-step input serves the first decode.
class JpegImageSource : public FileImageSource {
public:
    JpegImageSource(File* file, uint32_t format, uint64_t dataLength, bool tablesFirst)
        : FileImageSource(file, format, dataLength), tablesFirst_(tablesFirst) {}
    bool SetTables(const uint8_t* tables, uint32_t size);
    // Reads the header (size known without decoding); false when the data is no JPEG.
    bool ReadHeader();
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) override;
    // A decoded memory image, or (decode-only requests) an image that decodes on demand.
    Image* CreateImage(const ImageCreateParams& params) override;

protected:
    ~JpegImageSource() override;

private:
    // An input over the file at the start position, with the tables (or tables pass) applied.
    JpegInput* OpenInput();

    JpegInput* input_ = nullptr;
    Array<uint8_t> tables_;
    bool tablesFirst_;
};

// Holds the JPEG bytes (and tables); every decode runs a fresh decompression over them.
class JpegEncodedImage : public EncodedImage {
public:
    JpegEncodedImage(uint32_t format, ImageSize size, uint32_t use, ImageUpdateQueue* queue, File* file,
                     int64_t position, uint64_t length, const Array<uint8_t>& tables, bool tablesFirst);
    bool Decode(ImageData* destination, ScanlineConverter converter, void* arg) const override;

private:
    Array<uint8_t> tables_;
    bool tablesFirst_;
};

} // namespace Render
} // namespace Rediduduv
