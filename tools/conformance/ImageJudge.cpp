// Image comparison over libpng's simplified interface.
#include "tools/conformance/ImageJudge.h"

#include <png.h>

#include <cstdlib>

namespace Rediduduv::Conformance {

ImageVerdict CompareImages(const RgbaImage& got, const RgbaImage& expected, int tolerance,
                           uint64_t maxOutliers) {
    ImageVerdict v;
    // Widening width to size_t first keeps the product from wrapping at 32 bits. Matching buffer
    // lengths let the loop below index both images with one bound.
    v.sameSize = got.width == expected.width && got.height == expected.height &&
                 got.pixels.size() == size_t(got.width) * got.height * 4 &&
                 expected.pixels.size() == got.pixels.size();
    // A mismatch leaves outliers at 0 with pass false, so a zero count alone doesn't mean the
    // pictures match.
    if (!v.sameSize)
        return v;
    const uint8_t* a = got.pixels.data();
    const uint8_t* b = expected.pixels.data();
    uint64_t outliers = 0;
    // Counts channels, not pixels: with tolerance 2, a pixel going from 10,10,10 to 13,12,20 adds
    // two. Alpha is skipped.
    for (size_t i = 0, n = got.pixels.size(); i < n; i += 4)
        for (size_t c = 0; c < 3; ++c)
            outliers += std::abs(int(a[i + c]) - int(b[i + c])) > tolerance;
    v.outliers = outliers;
    v.pass = outliers <= maxOutliers;
    return v;
}

bool ReadPngImage(const std::string& path, RgbaImage* out, std::string* why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *why = path + ": " + image.message;
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng then converts other PNG
    // layouts to four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr)) {
        *why = path + ": " + image.message;
        png_image_free(&image);
        // The width and height stay set, so callers must go by the return value.
        out->pixels.clear();
        return false;
    }
    return true;
}

bool WritePngImage(const std::string& path, const RgbaImage& image) {
    if (image.pixels.size() != size_t(image.width) * image.height * 4 || image.width == 0)
        return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // Row stride 0 means tightly packed rows, as the size check above requires.
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

} // namespace Rediduduv::Conformance
