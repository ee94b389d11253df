// Screenshot paths, surface conversion to 8-bit RGBA and the PNG writer (libpng).
#include "app/render/DeviceScreenshot.h"

#include <cmath>
#include <cstring>

#include "app/game/GameLog.h"
#include "kernel/file/SystemFile.h"
#include "platform/gpu/resource/FormatInfo.h"
#include "platform/sys/Folders.h"
#include "render/image/ImageData.h"
#include "render/image/ImageFormat.h"
#include "render/image/file/PngWriter.h"

namespace Rediduduv::Platform {

namespace {

// Channel order in memory. Bgrx8 differs from Bgra8 in that its fourth byte is not alpha, so
// Convert writes 255 there.
enum class ScreenshotLayout { None, Rgba8, Bgra8, Bgrx8, Rgba16Unorm, Rgba16Float };

// The 64-bit forms have no entry in the device's table; their numbers are the usual ones.
constexpr uint32_t kScreenshotR16G16B16A16Typeless = 9;
constexpr uint32_t kScreenshotR16G16B16A16Float = 10;
constexpr uint32_t kScreenshotR16G16B16A16Unorm = 11;
constexpr uint32_t kScreenshotR16G16B16A16Uint = 12;

// The 64-bit numbers are tested before the table lookup. Typeless and Uint surfaces are read as
// Unorm, so a raw 65535 becomes full intensity. None is the one sign of refusal for both
// CanConvert and Convert.
ScreenshotLayout ScreenshotLayoutOf(Gpu::Format format) {
    switch (static_cast<uint32_t>(format)) {
    case kScreenshotR16G16B16A16Typeless:
    case kScreenshotR16G16B16A16Unorm:
    case kScreenshotR16G16B16A16Uint:
        return ScreenshotLayout::Rgba16Unorm;
    case kScreenshotR16G16B16A16Float:
        return ScreenshotLayout::Rgba16Float;
    default:
        break;
    }
    const Gpu::FormatInfo* info = Gpu::FindFormatInfo(format);
    if (!info)
        return ScreenshotLayout::None;
    switch (info->cls) {
    case Gpu::FormatClass::Rgba8:
        return ScreenshotLayout::Rgba8;
    case Gpu::FormatClass::Bgra8:
        return ScreenshotLayout::Bgra8;
    case Gpu::FormatClass::Bgrx8:
        return ScreenshotLayout::Bgrx8;
    default:
        return ScreenshotLayout::None;
    }
}

// None also gets 4, so callers must rule it out first, as Convert does.
uint32_t ScreenshotBytesPerTexel(ScreenshotLayout layout) {
    return layout == ScreenshotLayout::Rgba16Unorm || layout == ScreenshotLayout::Rgba16Float ? 8 : 4;
}

// Splits the half into 1 sign, 5 exponent and 10 mantissa bits. For 0x3C00 the exponent is 15 and
// the mantissa 0, so 1024 * 2^-10 gives 1.
float ScreenshotHalfToFloat(uint16_t h) {
    uint32_t sign = h >> 15;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    float value;
    // Zero and subnormals have no hidden leading bit, so the mantissa counts in steps of 2^-24.
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

// Clamps to 0..1 and rounds: 0.5 gives 128. Brighter values, infinity included, saturate at 255.
uint8_t ScreenshotUnitToByte(float v) {
    if (!(v > 0.0f)) // also NaN
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// Both slashes count on every platform, so a ".." next to either is found.
bool ScreenshotIsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

// For name "/shots/run1" and working directory "data" the path is "data/shots/run1.png". Both
// outputs may be null and are left alone on failure.
bool DeviceScreenshot::ResolvePath(const String& name, const String& workingDirectory, String* path,
                                   String* directory) {
    const char* text = name.ToCStr();
    size_t size = name.GetSize();
    // The file stays under the working directory: no leading separators, no way up.
    size_t start = 0;
    while (start < size && ScreenshotIsSeparator(text[start]))
        ++start;
    if (start == size)
        return false;
    // Compares whole components, so "a..b" passes and "a/../b" is refused. Doubled separators just
    // give an empty component.
    for (size_t i = start; i < size;) {
        size_t end = i;
        while (end < size && !ScreenshotIsSeparator(text[end]))
            ++end;
        if (end - i == 2 && text[i] == '.' && text[i + 1] == '.')
            return false;
        i = end + 1;
    }
    String relative(text + start, size - start);
    // "shot.PNG" stays as it is, while "shot.jpg" becomes "shot.jpg.png".
    if (!(relative.GetExtension().ToLower() == ".png"))
        relative += ".png";
    String base = workingDirectory;
    // The empty case comes first because the next test reads the last character.
    if (base.IsEmpty())
        base = "./";
    else if (!ScreenshotIsSeparator(base.ToCStr()[base.GetSize() - 1]))
        base += "/";
    if (path)
        *path = base + relative;
    if (directory)
        *directory = base + relative.GetPath();
    return true;
}

bool DeviceScreenshot::CanConvert(Gpu::Format format) {
    return ScreenshotLayoutOf(format) != ScreenshotLayout::None;
}

bool DeviceScreenshot::Convert(Gpu::Format format, const uint8_t* rows, uint32_t rowPitch, uint32_t width,
                               uint32_t height, std::vector<uint8_t>* rgba) {
    ScreenshotLayout layout = ScreenshotLayoutOf(format);
    // The row size is worked out in 64 bits: a width of 0x40000000 times 4 would wrap to 0 in 32
    // bits and pass. The caller must see to it that rows really holds height rows, as that cannot
    // be tested here.
    if (layout == ScreenshotLayout::None || !rows || !rgba || width == 0 || height == 0 ||
        uint64_t(width) * ScreenshotBytesPerTexel(layout) > rowPitch)
        return false;
    // Resized only after the checks, so a refused call leaves the caller's buffer as it was.
    rgba->resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // Source rows step by rowPitch, which may include padding; output rows are packed without
        // gaps.
        const uint8_t* src = rows + size_t(y) * rowPitch;
        uint8_t* dst = rgba->data() + size_t(y) * width * 4;
        switch (layout) {
        case ScreenshotLayout::Rgba8:
            std::memcpy(dst, src, size_t(width) * 4);
            break;
        case ScreenshotLayout::Bgra8:
        case ScreenshotLayout::Bgrx8:
            for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = layout == ScreenshotLayout::Bgra8 ? src[3] : 255;
            }
            break;
        case ScreenshotLayout::Rgba16Unorm:
            // Runs over channels, not texels, four for each texel.
            for (uint32_t x = 0; x < width * 4; ++x, src += 2) {
                // Put together byte by byte, low byte first, so src needs no alignment.
                uint32_t v = uint32_t(src[0]) | (uint32_t(src[1]) << 8);
                // Adding 32767, half the divisor, rounds to nearest: 32768 gives 128 and 65535
                // gives 255. The largest product still fits 32 bits.
                dst[x] = uint8_t((v * 255 + 32767) / 65535);
            }
            break;
        case ScreenshotLayout::Rgba16Float:
            for (uint32_t x = 0; x < width * 4; ++x, src += 2)
                dst[x] = ScreenshotUnitToByte(ScreenshotHalfToFloat(uint16_t(src[0] | (src[1] << 8))));
            break;
        case ScreenshotLayout::None:
            return false;
        }
    }
    return true;
}

bool DeviceScreenshot::WritePng(const String& path, const uint8_t* rgba, uint32_t width, uint32_t height) {
    // The width limit keeps the row size, width * 4, within a signed 32-bit range.
    if (!rgba || width == 0 || height == 0 || width > 0x7FFFFFFF / 4)
        return false;
    SystemFile file;
    if (!file.Open(path, File::Open_Write | File::Open_Create | File::Open_Truncate | File::Open_Buffered)) {
        GameLog::error("[D3D] Screenshot file %s cannot be opened (error %d).\n", path.ToCStr(),
                       int(file.LastError()));
        return false;
    }
    // The shared PNG writer reads the rows in place through one plane over the buffer.
    Render::ImageData image;
    image.SetPlaneCount(1);
    image.format = Render::ImageFormat_RGBA8;
    Render::ImagePlane* plane = image.GetPlane(0);
    plane->width = width;
    plane->height = height;
    plane->pitch = uint64_t(width) * 4;
    plane->dataSize = plane->pitch * height;
    // The plane's pointer is not const, hence the cast. The pixels stay the caller's and must last
    // until Write returns.
    plane->data = const_cast<uint8_t*>(rgba);
    bool ok = Render::PngWriter::GetInstance()->Write(&file, image, nullptr);
    // The call stands before "&& ok" so that flushing, and closing below, happen even after an
    // earlier failure.
    ok = file.FlushBuffers() && ok;
    ok = file.Close() && ok;
    if (!ok) {
        GameLog::error("[D3D] Screenshot %s could not be written.\n", path.ToCStr());
        // Removes the partial file, after the close has been tried. A failed open returned
        // earlier, so it deletes nothing.
        Folders::DeleteFile(path.ToCStr());
    }
    return ok;
}

} // namespace Rediduduv::Platform
