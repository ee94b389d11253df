// JpegInput: one libjpeg decompression over a file or a memory block, with errors turned into
// false results, and the data sources that feed it (file blocks, or a whole memory block).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageFormat.h"
#include "render/image/ScanlineConverter.h"

namespace Rediduduv {

class File;

namespace Render {

struct JpegSource;
class ImageData;

// One thread at a time. Every call into libjpeg runs inside an error scope: a library error
// destroys the decompression, sets the error flag and makes the call return false.
class JpegInput {
public:
    RD_HEAP_NEW_DELETE(kStatImage)

    enum Flags : uint8_t { kStarted = 1, kError = 2, kConstructed = 4 };

    // limit: bytes of the file that belong to the JPEG data (0: to the end of the file).
    explicit JpegInput(File* file, uint64_t limit = 0);
    // The caller's block must outlive the input.
    JpegInput(const uint8_t* data, size_t size);
    ~JpegInput();
    JpegInput(const JpegInput&) = delete;
    JpegInput& operator=(const JpegInput&) = delete;

    // Reads a header: with requireImage false a tables-only stream is accepted. Marks the
    // input constructed on success.
    bool ReadHeader(bool requireImage);
    // Feeds the decompression from file from now on (tables read first from memory).
    bool ReplaceSourceWithFile(File* file, uint64_t limit = 0);
    // Reads the image header unless it was read, asks for RGB rows and starts decompressing.
    bool StartImage();
    bool FinishImage();
    bool AbortImage();
    ImageSize GetSize() const;
    // One row of GetSize().width RGB pixels.
    bool ReadScanline(uint8_t* row);
    bool HasError() const { return (flags_ & kError) != 0; }
    bool IsConstructed() const { return (flags_ & kConstructed) != 0; }
    bool IsStarted() const { return (flags_ & kStarted) != 0; }
    void SetConstructed() { flags_ |= kConstructed; }
    // The library's last error message ("" without one).
    const char* GetMessage() const { return error_.message; }

    struct ErrorManager {
        jpeg_error_mgr pub;
        jmp_buf jump;
        char message[200];
    };

private:
    void Fail();
    // Sets up the library's state, then the source over the file or the memory block.
    void Start(File* file, uint64_t limit, const uint8_t* data, size_t size, bool fromMemory);
    void InstallSource(JpegSource* source);

    jpeg_decompress_struct cinfo_;
    ErrorManager error_;
    JpegSource* source_ = nullptr;
    uint8_t flags_ = 0;
    bool created_ = false;
    // Our own record that an image header (not only tables) has been read.
    bool imageHeaderRead_ = false;
};

// Decodes every row of input into plane 0 of destination (destinationFormat, through the
// converter) and deletes the input; true when every row was read.
bool JpegDecodeRows(uint32_t destinationFormat, JpegInput* input, ImageData* destination,
                    ScanlineConverter converter, void* arg);

} // namespace Render
} // namespace Rediduduv
