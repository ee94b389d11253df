// Rectangle packing into fixed-size bins: the worked bin contents, the limits, and a generated
// set checked for overlap, containment and completeness.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "text/fonts/texture/RectPacker.h"

using namespace Rediduduv::RIr;

namespace {

struct Size {
    uint32_t w, h;
};
// Per bin, the placements as (id, x, y), sorted by id.
using Bins = std::vector<std::vector<std::tuple<int32_t, int32_t, int32_t>>>;

Bins PackAll(RectPacker& packer, const std::vector<Size>& sizes) {
    packer.Clear();
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(packer.AddRect(sizes[i].w, sizes[i].h, int32_t(i)));
    packer.Pack();
    Bins bins;
    for (uint32_t b = 0; b < packer.GetBinCount(); ++b) {
        const RectPacker::Bin& bin = packer.GetBin(b);
        std::vector<std::tuple<int32_t, int32_t, int32_t>> placed;
        for (uint32_t p = 0; p < bin.placementCount; ++p) {
            const RectPacker::Placement& at = packer.GetPlacement(bin.firstPlacement + p);
            placed.emplace_back(at.id, at.x, at.y);
        }
        std::sort(placed.begin(), placed.end());
        bins.push_back(placed);
    }
    return bins;
}

} // namespace

TEST(RectPacker, FillsBinsGreedilyAndLeavesWhatNoBinHolds) {
    struct Case {
        const char* name;
        uint32_t binW, binH;
        std::vector<Size> sizes;
        Bins expected;
    };
    const std::vector<Case> cases = {
        // The small one goes to the right of the first large one; the second large one needs
        // a bin of its own.
        {"two large, one small",
         1024,
         1024,
         {{600, 600}, {600, 600}, {10, 10}},
         {{{0, 0, 0}, {2, 600, 0}}, {{1, 0, 0}}}},
        {"bin-sized", 1024, 1024, {{1024, 1024}, {1024, 1024}}, {{{0, 0, 0}}, {{1, 0, 0}}}},
        {"none", 1024, 1024, {}, {}},
        // Taller first, then wider: 50 x 30 starts the bin; the 14 pixels to its right are
        // narrower than any rectangle, so 20 x 30 goes below it and 20 x 10 to the right of that.
        {"row then below", 64, 64, {{20, 10}, {20, 30}, {50, 30}}, {{{0, 20, 30}, {1, 0, 30}, {2, 0, 0}}}},
        // Too wide and too tall are refused; Pack still ends and places the rest.
        {"oversized", 100, 100, {{101, 5}, {5, 101}, {10, 10}}, {{{2, 0, 0}}}},
        {"only oversized", 100, 100, {{200, 200}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectPacker packer;
        packer.SetBinSize(c.binW, c.binH);
        EXPECT_EQ(PackAll(packer, c.sizes), c.expected);
    }
}

TEST(RectPacker, GeneratedSetsArePlacedOnceInsideTheirBinsWithoutOverlap) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<Size> sizes;
        int n = 1 + int(random() % 300);
        for (int i = 0; i < n; ++i)
            sizes.push_back({1 + uint32_t(random() % 90), 1 + uint32_t(random() % 90)});
        RectPacker packer;
        packer.SetBinSize(256, 200);
        Bins bins = PackAll(packer, sizes);
        std::set<int32_t> seen;
        for (const auto& bin : bins) {
            ASSERT_FALSE(bin.empty());
            for (size_t i = 0; i < bin.size(); ++i) {
                auto [id, x, y] = bin[i];
                ASSERT_TRUE(seen.insert(id).second) << "placed twice: " << id;
                Size s = sizes[size_t(id)];
                EXPECT_GE(x, 0);
                EXPECT_GE(y, 0);
                EXPECT_LE(uint32_t(x) + s.w, 256u);
                EXPECT_LE(uint32_t(y) + s.h, 200u);
                for (size_t j = 0; j < i; ++j) {
                    auto [otherId, ox, oy] = bin[j];
                    Size o = sizes[size_t(otherId)];
                    bool apart = x + int32_t(s.w) <= ox || ox + int32_t(o.w) <= x || y + int32_t(s.h) <= oy ||
                                 oy + int32_t(o.h) <= y;
                    EXPECT_TRUE(apart) << id << " overlaps " << otherId;
                }
            }
        }
        EXPECT_EQ(seen.size(), sizes.size());
        EXPECT_EQ(packer.GetPlacedCount(), sizes.size());
    }
}
