// PngWriter: libpng write sequence over a File, rows taken from plane 0 of the image data.
#include "render/image/file/PngWriter.h"

#include <png.h>

#include "kernel/file/File.h"
#include "kernel/heap/Memory.h"
#include "kernel/log/Stat.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/PngInput.h"

namespace Rediduduv {
namespace Render {

namespace {

// The write steps; false when libpng reported an error (it jumps back here).
bool PngWriteSteps(png_structp png, png_infop info, const ImagePlane& plane, int colourType, bool swapRB,
                   png_bytep* volatile* rowsOut) {
    // A libpng error in the steps below comes back here through PngErrorCallback, which has
    // already stored the message. Nothing is freed on this path: Write owns the row array and both
    // libpng structs.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, plane.width, plane.height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Blue-first data is written red-first by libpng's own byte swap.
    if (swapRB)
        png_set_bgr(png);
    // The array's address goes to the caller before png_write_image runs, because an error jump
    // would otherwise lose it.
    auto** rows = static_cast<png_bytep*>(Memory::Alloc(sizeof(png_bytep) * plane.height, kStatImage));
    if (!rows)
        return false;
    *rowsOut = rows;
    for (uint32_t i = 0; i < plane.height; ++i)
        rows[i] = plane.data + i * plane.pitch;
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

const PngWriter* PngWriter::GetInstance() {
    static const PngWriter writer;
    return &writer;
}

// Unsupported formats and planes that are too small are refused before libpng is set up, so they
// put nothing in the file. An RGB8 plane of 100 x 10 pixels with a pitch of 304 needs 304 * 9 +
// 300 = 3036 bytes: the last row may lack its padding.
bool PngWriter::Write(File* file, const ImageData& data, const void*) const {
    if (!file || !file->IsOpen())
        return false;
    const ImagePlane* plane = data.GetPlane(0);
    int colourType;
    bool swapRB = false;
    uint32_t pixelBytes;
    switch (data.GetFormat()) {
    case ImageFormat_RGBA8:
    case ImageFormat_BGRA8:
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        swapRB = data.GetFormat() == ImageFormat_BGRA8;
        pixelBytes = 4;
        break;
    case ImageFormat_RGB8:
    case ImageFormat_BGR8:
        colourType = PNG_COLOR_TYPE_RGB;
        swapRB = data.GetFormat() == ImageFormat_BGR8;
        pixelBytes = 3;
        break;
    default:
        return false;
    }
    // The rows must lie inside the plane's memory.
    if (!plane || !plane->data || plane->width == 0 || plane->height == 0 ||
        plane->pitch < uint64_t(plane->width) * pixelBytes ||
        plane->pitch * (plane->height - 1) + uint64_t(plane->width) * pixelBytes > plane->dataSize)
        return false;
    // libpng keeps a pointer to this record for its error callback, so it must outlive png.
    PngContext context;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, PngErrorCallback, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_set_write_fn(png, file, PngWriteCallback, nullptr);
    // Kept in this frame and volatile, so that the value stored before an error jump can still be
    // read afterwards. It stays null when the error came before the allocation.
    png_bytep* volatile rows = nullptr;
    bool written = PngWriteSteps(png, info, *plane, colourType, swapRB, &rows);
    if (rows)
        Memory::Free(rows);
    png_destroy_write_struct(&png, &info);
    return written;
}

} // namespace Render
} // namespace Rediduduv
