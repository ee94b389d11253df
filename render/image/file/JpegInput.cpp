// JpegInput: libjpeg decompressions behind error scopes, and their file and memory sources.
// The setjmp scopes hold no object with a destructor: a long jump out of libjpeg skips them.
#include "render/image/file/JpegInput.h"

#include <cstring>

#include "kernel/file/File.h"
#include "kernel/ref/Ptr.h"
#include "render/image/ImageData.h"
#include "render/image/ScanlineBuffer.h"

namespace Rediduduv {
namespace Render {

namespace {

constexpr size_t kJpegFileBlock = 2048;
const JOCTET kJpegEndOfImage[2] = {0xFF, 0xD9};

} // namespace

// A libjpeg source: file blocks (file set) or one memory block. When the data runs out it hands
// libjpeg an end-of-image marker, so truncated data ends the image instead of reading on.
struct JpegSource {
    jpeg_source_mgr pub;
    File* file = nullptr; // one reference while set
    uint64_t remaining = 0;
    bool limited = false;
    bool startOfFile = true;
    JOCTET buffer[kJpegFileBlock];
};

namespace {

void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

boolean JpegFillFromFile(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    int32_t want = int32_t(kJpegFileBlock);
    if (src->limited && src->remaining < uint64_t(want))
        want = int32_t(src->remaining);
    int32_t got = want > 0 && src->file ? src->file->ReadBytes(src->buffer, want) : 0;
    if (got <= 0) {
        if (src->startOfFile)
            return FALSE; // nothing at all: libjpeg suspends and the caller fails
        src->pub.next_input_byte = kJpegEndOfImage;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    if (src->limited)
        src->remaining -= uint64_t(got);
    // A stream that opens with an end-of-image marker before its start reads as an empty
    // tables stream followed by the image.
    if (src->startOfFile && got >= 4 && src->buffer[0] == 0xFF && src->buffer[1] == 0xD9 &&
        src->buffer[2] == 0xFF && src->buffer[3] == 0xD8) {
        src->buffer[1] = 0xD8;
        src->buffer[3] = 0xD9;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = size_t(got);
    src->startOfFile = false;
    return TRUE;
}

boolean JpegFillFromMemory(j_decompress_ptr cinfo) {
    // The whole block was given at once: more data is an end-of-image marker.
    cinfo->src->next_input_byte = kJpegEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

void JpegSkip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0)
        return;
    size_t n = size_t(count);
    while (n > src->bytes_in_buffer) {
        n -= src->bytes_in_buffer;
        src->bytes_in_buffer = 0;
        // A refill past the end gives the end-of-image marker; skipping stops there.
        if (!src->fill_input_buffer(cinfo) || src->next_input_byte == kJpegEndOfImage)
            return;
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= n;
}

void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegInput::ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    text[0] = 0;
    err->pub.format_message(cinfo, text);
    strncpy(err->message, text, sizeof(err->message) - 1);
    err->message[sizeof(err->message) - 1] = 0;
    longjmp(err->jump, 1);
}

// Warnings and traces are kept quiet: the last one is kept as the message.
void JpegOutputMessage(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegInput::ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    text[0] = 0;
    err->pub.format_message(cinfo, text);
    strncpy(err->message, text, sizeof(err->message) - 1);
    err->message[sizeof(err->message) - 1] = 0;
}

JpegSource* JpegNewFileSource(File* file, uint64_t limit) {
    auto* src = static_cast<JpegSource*>(Memory::Alloc(sizeof(JpegSource), kStatImage));
    if (!src)
        return nullptr;
    new (src) JpegSource();
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFillFromFile;
    src->pub.skip_input_data = JpegSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->file = file;
    if (file)
        file->AddRef();
    src->limited = limit != 0;
    src->remaining = limit;
    return src;
}

JpegSource* JpegNewMemorySource(const uint8_t* data, size_t size) {
    auto* src = static_cast<JpegSource*>(Memory::Alloc(sizeof(JpegSource), kStatImage));
    if (!src)
        return nullptr;
    new (src) JpegSource();
    src->pub.init_source = JpegInitSource;
    src->pub.fill_input_buffer = JpegFillFromMemory;
    src->pub.skip_input_data = JpegSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegTermSource;
    src->pub.next_input_byte = data;
    src->pub.bytes_in_buffer = data ? size : 0;
    return src;
}

void JpegFreeSource(JpegSource* src) {
    if (!src)
        return;
    if (src->file)
        src->file->Release();
    Memory::Free(src);
}

} // namespace

JpegInput::JpegInput(File* file, uint64_t limit) {
    Start(file, limit, nullptr, 0, false);
}

JpegInput::JpegInput(const uint8_t* data, size_t size) {
    Start(nullptr, 0, data, size, true);
}

void JpegInput::Start(File* file, uint64_t limit, const uint8_t* data, size_t size, bool fromMemory) {
    memset(&cinfo_, 0, sizeof(cinfo_));
    error_.message[0] = 0;
    cinfo_.err = jpeg_std_error(&error_.pub);
    error_.pub.error_exit = JpegErrorExit;
    error_.pub.output_message = JpegOutputMessage;
    if (setjmp(error_.jump)) {
        jpeg_destroy_decompress(&cinfo_);
        flags_ |= kError;
        return;
    }
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    // The source is made once the library's state exists, so an error above leaves none behind.
    if (fromMemory)
        InstallSource(JpegNewMemorySource(data, size));
    else
        InstallSource(file ? JpegNewFileSource(file, limit) : nullptr);
}

JpegInput::~JpegInput() {
    FinishImage();
    if (created_)
        jpeg_destroy_decompress(&cinfo_);
    JpegFreeSource(source_);
}

void JpegInput::InstallSource(JpegSource* source) {
    JpegFreeSource(source_);
    source_ = source;
    cinfo_.src = source ? &source->pub : nullptr;
    if (!source)
        flags_ |= kError;
}

void JpegInput::Fail() {
    jpeg_destroy_decompress(&cinfo_);
    flags_ = uint8_t((flags_ & ~kStarted) | kError);
}

bool JpegInput::ReadHeader(bool requireImage) {
    if (HasError())
        return false;
    if (setjmp(error_.jump)) {
        Fail();
        return false;
    }
    int result = jpeg_read_header(&cinfo_, requireImage ? TRUE : FALSE);
    if (result == JPEG_HEADER_OK) {
        imageHeaderRead_ = true;
    } else if (result != JPEG_HEADER_TABLES_ONLY) {
        // Suspended: the data ended before any header.
        Fail();
        return false;
    }
    flags_ |= kConstructed;
    return true;
}

bool JpegInput::ReplaceSourceWithFile(File* file, uint64_t limit) {
    if (HasError() || !file)
        return false;
    InstallSource(JpegNewFileSource(file, limit));
    return !HasError();
}

bool JpegInput::StartImage() {
    if (HasError())
        return false;
    if (setjmp(error_.jump)) {
        Fail();
        return false;
    }
    if (!imageHeaderRead_) {
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) {
            Fail();
            return false;
        }
        imageHeaderRead_ = true;
    }
    cinfo_.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&cinfo_)) {
        Fail();
        return false;
    }
    flags_ |= kStarted;
    return true;
}

bool JpegInput::FinishImage() {
    if (HasError())
        return false;
    if (!IsStarted())
        return true;
    if (setjmp(error_.jump)) {
        Fail();
        return false;
    }
    // Rows not read are skipped by aborting: finishing would insist on every row.
    if (cinfo_.output_scanline < cinfo_.output_height)
        jpeg_abort_decompress(&cinfo_);
    else
        jpeg_finish_decompress(&cinfo_);
    flags_ &= uint8_t(~kStarted);
    return true;
}

bool JpegInput::AbortImage() {
    if (HasError())
        return false;
    if (!IsStarted())
        return true;
    if (setjmp(error_.jump)) {
        Fail();
        return false;
    }
    jpeg_abort_decompress(&cinfo_);
    flags_ &= uint8_t(~kStarted);
    return true;
}

ImageSize JpegInput::GetSize() const {
    if (HasError())
        return ImageSize();
    if (IsStarted())
        return ImageSize{cinfo_.output_width, cinfo_.output_height};
    return ImageSize{cinfo_.image_width, cinfo_.image_height};
}

bool JpegInput::ReadScanline(uint8_t* row) {
    if (HasError() || !IsStarted())
        return false;
    if (setjmp(error_.jump)) {
        Fail();
        return false;
    }
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo_, rows, 1);
    return true;
}

bool JpegDecodeRows(uint32_t destinationFormat, JpegInput* input, ImageData* destination,
                    ScanlineConverter converter, void* arg) {
    if (!input)
        return false;
    ImageSize size = input->GetSize();
    ImagePlane* plane = destination ? destination->GetPlane(0) : nullptr;
    // The target must hold every row; a smaller one would be written past its end.
    bool fits = plane && plane->data && converter && plane->width >= size.width &&
                plane->height >= size.height && size.width > 0 && size.height > 0 &&
                (size.height - 1) * plane->pitch < plane->dataSize;
    alignas(16) uint8_t stackArea[4096];
    bool ok = fits && input->IsStarted() && !input->HasError();
    if (ok) {
        ScanlineBuffer buffer(ImageFormat_RGB8, size.width, destinationFormat, stackArea, sizeof(stackArea));
        ok = buffer.GetData() != nullptr;
        for (uint32_t i = 0; ok && i < size.height; ++i) {
            ok = input->ReadScanline(buffer.GetData());
            if (ok)
                buffer.WriteRow(plane->data + uint64_t(i) * plane->pitch, nullptr, converter, arg);
        }
    }
    delete input;
    return ok;
}

} // namespace Render
} // namespace Rediduduv
