// PngInput: the libpng decoder over one file: reads the header when made, then decodes the
// rows (interlaced images through one whole-image block) into a caller's image data.
#pragma once

#include <cstdint>

#include "kernel/heap/Memory.h"
#include "kernel/ref/Ptr.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageBase.h"
#include "render/image/ScanlineConverter.h"

struct png_struct_def;
struct png_info_def;

namespace Rediduduv {

class File;

namespace Render {

class ImageData;

// The largest image a PNG may decode to, as 8-bit RGBA (docs/limits.md): 256 MB, e.g. 8192 x
// 8192 pixels. A header asking for more is refused before anything is allocated.
inline constexpr uint64_t kPngMaxDecodedBytes = uint64_t(256) << 20;

// The record libpng's error pointer names: the read or write state and the last message.
struct PngContext {
    png_struct_def* png = nullptr;
    png_info_def* info = nullptr;
    uint32_t width = 0, height = 0;
    int32_t bitDepth = 0;
    int32_t colourType = 0;
    int32_t interlaceType = 0;
    uint32_t rowBytes = 0;
    char message[100] = {};
};

// libpng callbacks shared by the reader and the writer.
void PngErrorCallback(png_struct_def* png, const char* message);
void PngReadCallback(png_struct_def* png, uint8_t* buffer, size_t n);
void PngWriteCallback(png_struct_def* png, uint8_t* buffer, size_t n);

// One thread at a time. Holds a reference on its file; every decode consumes the libpng state,
// which the next decode rebuilds from the file's start.
class PngInput {
public:
    RD_HEAP_NEW_DELETE(kStatImage)

    // Starts libpng when file is open and begins with the PNG signature.
    explicit PngInput(File* file);
    ~PngInput();
    PngInput(const PngInput&) = delete;
    PngInput& operator=(const PngInput&) = delete;

    // Whether the header is read (the input can decode).
    bool IsReady() const { return headerRead_; }
    // Rebuilds the libpng state from the file's start when a decode consumed it.
    bool ReadHeader();
    bool ReadImage(uint8_t** rows);
    bool ReadRow(uint8_t* row);
    // Decodes every row into destination's plane 0 as format (0: the rows' own format).
    bool Decode(uint32_t format, ImageData* destination, ScanlineConverter converter, void* arg);
    ImageSize GetSize() const { return ImageSize{context_.width, context_.height}; }
    const char* GetMessage() const { return context_.message; }

private:
    void DestroyReadState();

    PngContext context_;
    Ptr<File> file_;
    bool headerRead_ = false;
};

} // namespace Render
} // namespace Rediduduv
