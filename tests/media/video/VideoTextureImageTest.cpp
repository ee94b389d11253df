// The video texture image's own rules: how it clears planes and when a picture counts as late.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/video/VideoTextureImage.h"
#include "render/image/ImageData.h"

namespace Rediduduv {
namespace video_texture_image_test {

TEST(VideoTextureImage, ClearingFillsVideoBlackOrTransparentBlack) {
    const struct {
        uint32_t planes;
        std::vector<uint8_t> values; // per plane
    } cases[] = {
        {1, {0}},
        {2, {0, 0}},
        {3, {16, 128, 128}},
        {4, {16, 128, 128, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planes);
        // Rows wider than the plane: the whole pitch is cleared.
        std::vector<std::vector<uint8_t>> storage(c.planes, std::vector<uint8_t>(12 * 5 + 9, 0xAB));
        std::vector<Render::ImagePlane> planes(c.planes);
        for (uint32_t i = 0; i < c.planes; ++i) {
            planes[i].width = 10;
            planes[i].height = 5;
            planes[i].pitch = 12;
            planes[i].dataSize = 12 * 5;
            planes[i].data = storage[i].data();
        }
        Render::ImageData data;
        data.SetPlanes(200, 1, planes.data(), c.planes, false);
        Media::VideoTextureImage::ClearPlanes(&data);
        for (uint32_t i = 0; i < c.planes; ++i) {
            for (size_t b = 0; b < 60; ++b)
                ASSERT_EQ(storage[i][b], c.values[i]) << "plane " << i << " byte " << b;
            // Nothing past the last row.
            for (size_t b = 60; b < storage[i].size(); ++b)
                ASSERT_EQ(storage[i][b], 0xAB);
        }
    }
}

TEST(VideoTextureImage, APictureIsLateOnlyMoreThanOnePeriodBehind) {
    // 30 frames/s: a period of 33.33 ms; times in milliseconds (unit 1000) or 90 kHz ticks.
    const struct {
        uint64_t now, nowUnit, shown, shownUnit;
        int32_t rate1000;
        bool late;
    } cases[] = {
        {1000, 1000, 1000, 1000, 30000, false},
        {1033, 1000, 1000, 1000, 30000, false},
        {1034, 1000, 1000, 1000, 30000, true},
        {1083, 1000, 1000, 1000, 30000, true},             // 2.5 periods
        {900, 1000, 1000, 1000, 30000, false},             // ahead
        {90000 + 7400, 90000, 90000, 90000, 12000, false}, // 82.2 ms behind at 12/s (period 83.3)
        {90000 + 7600, 90000, 90000, 90000, 12000, true},
        {5000, 1000, 0, 1000, 0, false},  // no frame rate: nothing is late
        {5000, 1000, 0, 0, 30000, false}, // no time unit
    };
    for (const auto& c : cases)
        EXPECT_EQ(Media::VideoTextureImage::IsLate(c.now, c.nowUnit, c.shown, c.shownUnit, c.rate1000),
                  c.late)
            << c.now << "/" << c.nowUnit << " vs " << c.shown << "/" << c.shownUnit << " at " << c.rate1000;
}

} // namespace video_texture_image_test
} // namespace Rediduduv
