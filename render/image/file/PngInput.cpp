// PngInput: libpng set-up with the transforms that bring every PNG to 8-bit RGB or RGBA,
// row-by-row decoding through a scanline buffer, and the libpng callbacks.
#include "render/image/file/PngInput.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "kernel/file/File.h"
#include "kernel/log/Log.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/ScanlineBuffer.h"

namespace Rediduduv {
namespace Render {

namespace {

constexpr uint32_t kPngSignatureSize = 8;
constexpr size_t kPngRowStackArea = 4096;

// Calls body (data) under libpng's error jump: false when libpng reported an error. Nothing but
// the volatile copies is live across setjmp, so no value can come back stale after the jump.
bool PngProtectedCall(png_structp png, void (*body)(void*), void* data) {
    void (*volatile call)(void*) = body;
    void* volatile argument = data;
    if (setjmp(png_jmpbuf(png)))
        return false;
    call(argument);
    return true;
}

// What the row decoding needs, kept in the caller's frame.
struct PngRowJob {
    PngInput* input = nullptr;
    png_structp png = nullptr;
    ImagePlane* plane = nullptr;
    ScanlineBuffer* buffer = nullptr;
    ScanlineConverter converter = nullptr;
    void* arg = nullptr;
    uint32_t height = 0;
    uint64_t stride = 0;
    bool interlaced = false;
    uint8_t* block = nullptr; // the rows of an interlaced image, while they are read
};

void PngDecodeRows(void* data) {
    // Runs under libpng's error jump: no object here needs a destructor, and the row block is
    // kept in the job so that the caller frees it after an error.
    PngRowJob* job = static_cast<PngRowJob*>(data);
    ScanlineBuffer* buffer = job->buffer;
    uint8_t* out = job->plane->data;
    const size_t pitch = job->plane->pitch;
    if (job->interlaced) {
        uint64_t bytes = uint64_t(job->height) * (sizeof(uint8_t*) + job->stride);
        if (bytes <= 0x7FFFFFFFu)
            job->block = static_cast<uint8_t*>(Memory::Alloc(size_t(bytes), kStatImage));
        if (!job->block)
            png_error(job->png, "Out of memory.");
        auto** rows = reinterpret_cast<uint8_t**>(job->block);
        uint8_t* first = job->block + uint64_t(job->height) * sizeof(uint8_t*);
        for (uint32_t i = 0; i < job->height; ++i)
            rows[i] = first + i * job->stride;
        job->input->ReadImage(rows);
        for (uint32_t i = 0; i < job->height; ++i) {
            memcpy(buffer->GetData(), rows[i], size_t(buffer->GetSourceRowBytes()));
            buffer->WriteRow(out + i * pitch, nullptr, job->converter, job->arg);
        }
        Memory::Free(job->block);
        job->block = nullptr;
    } else {
        for (uint32_t i = 0; i < job->height; ++i) {
            job->input->ReadRow(buffer->GetData());
            buffer->WriteRow(out + i * pitch, nullptr, job->converter, job->arg);
        }
    }
    png_read_end(job->png, nullptr);
}

// The header transforms; a libpng error inside them lands back here as false.
bool PngRunHeaderTransforms(PngContext* c) {
    png_structp png = c->png;
    png_infop info = c->info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_sig_bytes(png, int(kPngSignatureSize));
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    // A few hundred compressed bytes may promise gigabytes of pixels.
    if (uint64_t(w) * h * 4 > kPngMaxDecodedBytes) {
        snprintf(c->message, sizeof(c->message), "Image of %ux%u pixels passes the decoded size limit.",
                 unsigned(w), unsigned(h));
        LogKernelError("PNG: an image of %ux%u pixels would decode past %llu MB; refused\n", unsigned(w),
                       unsigned(h), (unsigned long long)(kPngMaxDecodedBytes >> 20));
        return false;
    }
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma))
        png_set_gamma(png, 2.2, fileGamma);
    // The installed library wants this said before the update when the rows come in passes.
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    c->width = w;
    c->height = h;
    c->bitDepth = depth;
    c->colourType = colour;
    c->interlaceType = interlace;
    c->rowBytes = uint32_t(png_get_rowbytes(png, info));
    return true;
}

} // namespace

void PngErrorCallback(png_structp png, png_const_charp message) {
    auto* c = static_cast<PngContext*>(png_get_error_ptr(png));
    if (c) {
        size_t n = message ? strlen(message) : 0;
        if (n >= sizeof(c->message))
            n = sizeof(c->message) - 1;
        if (n)
            memcpy(c->message, message, n);
        c->message[n] = 0;
    }
    png_longjmp(png, 1);
}

void PngReadCallback(png_structp png, png_bytep buffer, size_t n) {
    auto* file = static_cast<File*>(png_get_io_ptr(png));
    int32_t got = n <= 0x7FFFFFFFu && file ? file->ReadBytes(buffer, int32_t(n)) : -1;
    if (got < 0 || size_t(got) != n)
        png_error(png, "Read Error.");
}

void PngWriteCallback(png_structp png, png_bytep buffer, size_t n) {
    auto* file = static_cast<File*>(png_get_io_ptr(png));
    int32_t put = n <= 0x7FFFFFFFu && file ? file->WriteBytes(buffer, int32_t(n)) : -1;
    if (put < 0 || size_t(put) != n)
        png_error(png, "Write Error.");
}

PngInput::PngInput(File* file) : file_(file) {
    if (!file || !file->IsOpen())
        return;
    uint8_t signature[kPngSignatureSize];
    if (file->ReadBytes(signature, int32_t(kPngSignatureSize)) == int32_t(kPngSignatureSize) &&
        png_sig_cmp(signature, 0, kPngSignatureSize) == 0)
        ReadHeader();
}

PngInput::~PngInput() {
    if (headerRead_)
        DestroyReadState();
}

void PngInput::DestroyReadState() {
    png_structp png = context_.png;
    png_infop info = context_.info;
    if (png)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    context_.png = nullptr;
    context_.info = nullptr;
    headerRead_ = false;
}

bool PngInput::ReadHeader() {
    if (headerRead_)
        return true;
    if (!file_ || !file_->IsOpen())
        return false;
    if (file_->SeekTo64(0, File::Seek_Set) != 0 ||
        file_->Skip(int32_t(kPngSignatureSize)) != int32_t(kPngSignatureSize))
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context_, PngErrorCallback, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, file_.Get(), PngReadCallback);
    context_.png = png;
    context_.info = info;
    if (!PngRunHeaderTransforms(&context_)) {
        png_destroy_read_struct(&png, &info, nullptr);
        context_.png = nullptr;
        context_.info = nullptr;
        return false;
    }
    headerRead_ = true;
    return true;
}

bool PngInput::ReadImage(uint8_t** rows) {
    png_read_image(context_.png, rows);
    return true;
}

bool PngInput::ReadRow(uint8_t* row) {
    png_read_row(context_.png, row, nullptr);
    return true;
}

bool PngInput::Decode(uint32_t format, ImageData* destination, ScanlineConverter converter, void* arg) {
    if (!ReadHeader())
        return false;
    ImagePlane* plane = destination ? destination->GetPlane(0) : nullptr;
    uint32_t rowFormat = context_.colourType == PNG_COLOR_TYPE_RGB ? ImageFormat_RGB8 : ImageFormat_RGBA8;
    uint32_t pixelBytes = rowFormat == ImageFormat_RGB8 ? 3 : 4;
    uint32_t width = context_.width, height = context_.height;
    // The target must hold every row; a smaller one would be written past its end.
    bool fits = plane && plane->data && converter && plane->width >= width && plane->height >= height &&
                (height == 0 || plane->pitch * (height - 1) < plane->dataSize);
    bool known = context_.colourType == PNG_COLOR_TYPE_RGB || context_.colourType == PNG_COLOR_TYPE_RGBA;
    uint64_t stride = context_.rowBytes ? context_.rowBytes : uint64_t(width) * pixelBytes;
    stride = (stride + 3) & ~uint64_t(3);
    alignas(16) uint8_t stackArea[kPngRowStackArea];
    ScanlineBuffer buffer(rowFormat, width, format, stackArea, sizeof(stackArea));
    if (!fits || !known || !buffer.GetData() || buffer.GetSourceRowBytes() > stride ||
        buffer.GetSourceRowBytes() < context_.rowBytes) {
        DestroyReadState();
        return false;
    }
    PngRowJob job;
    job.input = this;
    job.png = context_.png;
    job.plane = plane;
    job.buffer = &buffer;
    job.converter = converter;
    job.arg = arg;
    job.height = height;
    job.stride = stride;
    job.interlaced = context_.interlaceType != PNG_INTERLACE_NONE;
    if (!PngProtectedCall(context_.png, &PngDecodeRows, &job)) {
        // A libpng error: nothing in this frame was jumped over, so its values hold.
        if (job.block)
            Memory::Free(job.block);
        DestroyReadState();
        buffer.Release();
        return false;
    }
    buffer.Release();
    DestroyReadState();
    return true;
}

} // namespace Render
} // namespace Rediduduv
