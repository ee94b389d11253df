// Cell rasterizer: every line adds signed cover and area to the cells it crosses, with the
// per-row and per-cell divisions stepped incrementally; rows are swept with span fills.
#include "render/glyph/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace Rediduduv {
namespace Render {

namespace {

constexpr int32_t kShift = 8;
constexpr int32_t kOne = 1 << kShift;
constexpr int32_t kMask = kOne - 1;
// Outline coordinates come from font files: beyond this many pixels 24.8 would overflow.
constexpr float kMaxCoord = float(1 << 22);

int32_t ToFixed(float v) {
    // Scaling by a power of two is exact in float: no need to widen.
    if (std::isnan(v))
        v = 0.0f;
    v = std::min(std::max(v, -kMaxCoord), kMaxCoord);
    return int32_t(v * float(kOne));
}

// Floor division with a positive divisor and the matching non-negative remainder.
inline void FloorDiv(int64_t p, int64_t d, int64_t& q, int64_t& r) {
    q = p / d;
    r = p - q * d;
    if (r < 0) {
        --q;
        r += d;
    }
}

inline int32_t Fold(int64_t alpha, int32_t rule) {
    if (alpha < 0)
        alpha = -alpha;
    if (rule == Rasterizer::EvenOdd) {
        alpha &= 511;
        if (alpha > 256)
            alpha = 512 - alpha;
    }
    return alpha > 255 ? 255 : int32_t(alpha);
}

// Only the cells lines passed through are read; between them the coverage is constant.
// Step 1 (a plain coverage row) is written byte by byte without the copy loop.
template <uint32_t kStep, int32_t kRule>
void SweepDenseRow(const int32_t* cells, const uint64_t* words, uint32_t wordCount, int32_t width,
                   uint8_t* dest, uint32_t step, const uint8_t* gamma) {
    if constexpr (kStep != 0)
        step = kStep;
    auto fill = [&](int32_t x, int32_t n, uint8_t v) {
        uint8_t* d = dest + int64_t(step) * x;
        const size_t bytes = size_t(n) * step;
        if (bytes < 16) {
            for (size_t i = 0; i < bytes; ++i)
                d[i] = v;
        } else {
            std::memset(d, v, bytes);
        }
    };
    int64_t c = 0;
    int32_t next = 0; // first pixel not written yet
    for (uint32_t w = 0; w < wordCount; ++w) {
        for (uint64_t bits = words[w]; bits; bits &= bits - 1) {
            const int32_t x = int32_t(w * 64 + uint32_t(__builtin_ctzll(bits)));
            if (x >= width)
                break;
            if (c != 0 && x > next) {
                const uint8_t v = gamma[Fold(c, kRule)];
                if (v)
                    fill(next, x - next, v);
            }
            c += cells[2 * x];
            const int32_t a = cells[2 * x + 1];
            const uint8_t v = gamma[Fold((c * 512 - a) >> 9, kRule)];
            if (v || a) {
                if constexpr (kStep == 1)
                    dest[x] = v;
                else
                    fill(x, 1, v);
            }
            next = x + 1;
        }
    }
    if (c != 0 && next < width) {
        const uint8_t v = gamma[Fold(c, kRule)];
        if (v)
            fill(next, width - next, v);
    }
}

void BuildGammaTable(uint8_t* table, float gamma) {
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(int(std::pow(i / 255.0, double(gamma)) * 255.0 + 0.5));
}

} // namespace

Rasterizer::Rasterizer(Heap* heap)
    : arena_(heap, 8192), cells_(&arena_), sortedCells_(&arena_), rows_(&arena_) {
    BuildGammaTable(gammaTable_[0], 1.0f);
    BuildGammaTable(gammaTable_[1], 1.0f);
    ResetState();
}

Rasterizer::~Rasterizer() = default;

void Rasterizer::ResetState() {
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    minX_ = minY_ = INT_MAX;
    maxX_ = maxY_ = INT_MIN + 1;
    fixedMinX_ = fixedMinY_ = INT_MAX;
    fixedMaxX_ = fixedMaxY_ = INT_MIN;
    startPending_ = true;
    startX_ = startY_ = curX_ = curY_ = 0;
    lastX_ = lastY_ = 0.0f;
    sorted_ = false;
    cellFailed_ = false;
}

void Rasterizer::Clear() {
    lines_.ClearKeepCapacity();
    dense_ = false;
    cells_.Reset();
    sortedCells_.Reset();
    rows_.Reset();
    arena_.Release();
    ResetState();
}

void Rasterizer::SetGamma(uint32_t table, float gamma) {
    table &= 1;
    gamma_[table] = gamma;
    BuildGammaTable(gammaTable_[table], gamma);
}

__attribute__((always_inline)) inline void Rasterizer::AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Bounds in fixed point (cells are taken at SortCells): a line starts where the previous
    // one ended, so only the end point is new, and the start after a move.
    if (startPending_) [[unlikely]] {
        startPending_ = false;
        fixedMinX_ = std::min(fixedMinX_, x1);
        fixedMaxX_ = std::max(fixedMaxX_, x1);
        fixedMinY_ = std::min(fixedMinY_, y1);
        fixedMaxY_ = std::max(fixedMaxY_, y1);
    }
    fixedMinX_ = std::min(fixedMinX_, x2);
    fixedMaxX_ = std::max(fixedMaxX_, x2);
    fixedMinY_ = std::min(fixedMinY_, y2);
    fixedMaxY_ = std::max(fixedMaxY_, y2);
    // Horizontal lines add nothing.
    if (y1 != y2 && !lines_.PushBack(Line{x1, y1, x2, y2}))
        cellFailed_ = true;
    sorted_ = false;
}

void Rasterizer::MoveTo(float x, float y) {
    startX_ = curX_ = ToFixed(x);
    startY_ = curY_ = ToFixed(y);
    startPending_ = true;
    lastX_ = x;
    lastY_ = y;
}

void Rasterizer::LineTo(float x, float y) {
    int32_t fx = ToFixed(x);
    int32_t fy = ToFixed(y);
    AddLine(curX_, curY_, fx, fy);
    curX_ = fx;
    curY_ = fy;
    lastX_ = x;
    lastY_ = y;
}

void Rasterizer::ClosePath() {
    if (curX_ != startX_ || curY_ != startY_)
        AddLine(curX_, curY_, startX_, startY_);
    curX_ = startX_;
    curY_ = startY_;
}

// Inlined into the line walkers: a call per cell cost more than the cell itself.
__attribute__((always_inline)) inline void Rasterizer::FlushCell() {
    if ((cur_.cover | cur_.area) == 0)
        return;
    if (dense_) [[likely]] {
        const size_t row = size_t(cur_.y - minY_), column = size_t(cur_.x - minX_);
        int32_t* cell = grid_.GetData() + 2 * (row * gridWidth_ + column);
        cell[0] += cur_.cover;
        cell[1] += cur_.area;
        touched_[row * gridWords_ + (column >> 6)] |= uint64_t(1) << (column & 63);
    } else if (!cells_.Push(cur_)) {
        cellFailed_ = true;
    }
}

__attribute__((always_inline)) inline void Rasterizer::SetCell(int32_t ex, int32_t ey) {
    if (ex != cur_.x || ey != cur_.y) {
        FlushCell();
        cur_ = {ex, ey, 0, 0};
    }
}

void Rasterizer::RenderHLine(int32_t ey, int64_t x1, int32_t y1, int64_t x2, int32_t y2) {
    int32_t ex1 = int32_t(x1 >> kShift);
    int32_t ex2 = int32_t(x2 >> kShift);
    int32_t fx1 = int32_t(x1 & kMask);
    int32_t fx2 = int32_t(x2 & kMask);
    if (y1 == y2) {
        SetCell(ex2, ey);
        return;
    }
    if (ex1 == ex2) {
        int32_t delta = y2 - y1;
        cur_.cover += delta;
        cur_.area += (fx1 + fx2) * delta;
        return;
    }
    int64_t dx = x2 - x1;
    int64_t p;
    int32_t first, incr;
    if (dx >= 0) {
        p = int64_t(kOne - fx1) * (y2 - y1);
        first = kOne;
        incr = 1;
    } else {
        p = int64_t(fx1) * (y2 - y1);
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int64_t delta, mod;
    FloorDiv(p, dx, delta, mod);
    cur_.cover += int32_t(delta);
    cur_.area += (fx1 + first) * int32_t(delta);
    ex1 += incr;
    SetCell(ex1, ey);
    y1 += int32_t(delta);
    if (ex1 != ex2) {
        int64_t lift, rem;
        FloorDiv(int64_t(kOne) * (y2 - y1 + delta), dx, lift, rem);
        mod -= dx;
        while (ex1 != ex2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            cur_.cover += int32_t(delta);
            cur_.area += kOne * int32_t(delta);
            y1 += int32_t(delta);
            ex1 += incr;
            SetCell(ex1, ey);
        }
    }
    int32_t d = y2 - y1;
    cur_.cover += d;
    cur_.area += (fx2 + kOne - first) * d;
}

void Rasterizer::RenderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t ex1 = x1 >> kShift, ey1 = y1 >> kShift;
    int32_t ey2 = y2 >> kShift;
    SetCell(ex1, ey1);
    int32_t fy1 = y1 & kMask, fy2 = y2 & kMask;
    if (ey1 == ey2) {
        RenderHLine(ey1, x1, fy1, x2, fy2);
        return;
    }
    int64_t dx = int64_t(x2) - x1;
    int64_t dy = int64_t(y2) - y1;
    int64_t p;
    int32_t first, incr;
    if (dy >= 0) {
        first = kOne;
        incr = 1;
        p = int64_t(kOne - fy1) * dx;
    } else {
        first = 0;
        incr = -1;
        p = int64_t(fy1) * dx;
        dy = -dy;
    }
    if (dx == 0) {
        int32_t ex = ex1;
        int32_t twoFx = (x1 - ex * kOne) * 2;
        int32_t delta = first - fy1;
        cur_.cover += delta;
        cur_.area += twoFx * delta;
        int32_t ey = ey1 + incr;
        SetCell(ex, ey);
        delta = 2 * first - kOne;
        while (ey != ey2) {
            cur_.cover = delta;
            cur_.area = twoFx * delta;
            ey += incr;
            SetCell(ex, ey);
        }
        delta = fy2 - kOne + first;
        cur_.cover += delta;
        cur_.area += twoFx * delta;
        return;
    }
    int64_t delta, mod;
    FloorDiv(p, dy, delta, mod);
    int64_t xFrom = x1 + delta;
    RenderHLine(ey1, x1, fy1, xFrom, first);
    int32_t ey = ey1 + incr;
    SetCell(int32_t(xFrom >> kShift), ey);
    if (ey != ey2) {
        int64_t lift, rem;
        FloorDiv(int64_t(kOne) * dx, dy, lift, rem);
        mod -= dy;
        while (ey != ey2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            int64_t xTo = xFrom + delta;
            RenderHLine(ey, xFrom, kOne - first, xTo, first);
            ey += incr;
            SetCell(int32_t(xTo >> kShift), ey);
            xFrom = xTo;
        }
    }
    RenderHLine(ey, xFrom, kOne - first, x2, fy2);
}

bool Rasterizer::SortCells() {
    if (sorted_)
        return true;
    if (fixedMinX_ <= fixedMaxX_) {
        minX_ = fixedMinX_ >> kShift;
        maxX_ = fixedMaxX_ >> kShift;
        minY_ = fixedMinY_ >> kShift;
        maxY_ = fixedMaxY_ >> kShift;
    }
    if (cellFailed_ || lines_.IsEmpty()) {
        // A partial outline would draw a wrong image: report nothing instead.
        cells_.Reset();
        return false;
    }
    // Cells may reach one column right of the lines' last one (a line ending on a cell edge).
    const int64_t w = int64_t(maxX_) - minX_ + 2, h = int64_t(maxY_) - minY_ + 1;
    dense_ = w * h <= int64_t(kDenseCellLimit);
    if (dense_) {
        gridWidth_ = uint32_t(w);
        gridWords_ = uint32_t((w + 63) >> 6);
        if (!grid_.Resize(size_t(2 * w * h)) || !touched_.Resize(size_t(gridWords_) * size_t(h))) {
            dense_ = false;
            return false;
        }
        std::memset(grid_.GetData(), 0, grid_.GetSize() * sizeof(int32_t));
        std::memset(touched_.GetData(), 0, touched_.GetSize() * sizeof(uint64_t));
    }
    cells_.Reset();
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    for (const Line& l : lines_)
        RenderLine(l.x1, l.y1, l.x2, l.y2);
    FlushCell();
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    if (dense_) {
        sorted_ = true;
        return true;
    }
    if (cellFailed_) {
        cells_.Reset();
        return false;
    }
    if (cells_.Empty())
        return false;
    uint32_t count = cells_.Size();
    uint32_t rowCount = uint32_t(int64_t(maxY_) - minY_ + 1);
    if (!sortedCells_.Resize(count) || !rows_.Resize(rowCount)) {
        cellFailed_ = true;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        ++rows_[uint32_t(cells_[i].y - minY_)].count;
    uint32_t start = 0;
    for (uint32_t r = 0; r < rowCount; ++r) {
        rows_[r].first = start;
        start += rows_[r].count;
        rows_[r].count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Row& row = rows_[uint32_t(cells_[i].y - minY_)];
        sortedCells_[row.first + row.count++] = &cells_[i];
    }
    auto byX = [](const Cell* a, const Cell* b) { return a->x < b->x; };
    const Cell** all = sortedCells_.Data();
    for (uint32_t r = 0; r < rowCount; ++r) {
        uint32_t n = rows_[r].count;
        const Cell** p = all + rows_[r].first;
        if (n < 10) {
            // Short rows (most rows of a glyph): insertion by shifting.
            for (uint32_t i = 1; i < n; ++i) {
                const Cell* c = p[i];
                uint32_t j = i;
                for (; j > 0 && p[j - 1]->x > c->x; --j)
                    p[j] = p[j - 1];
                p[j] = c;
            }
        } else {
            QuickSortRange(p, 0, n, byX);
        }
    }
    sorted_ = true;
    return true;
}

void Rasterizer::SweepScanline(uint32_t row, uint8_t* dest, uint32_t step, uint32_t gammaTable) const {
    if (!sorted_ || row >= GetRowCount())
        return;
    const uint8_t* gamma = gammaTable_[gammaTable & 1];
    if (dense_) {
        const int32_t* cells = grid_.GetData() + 2 * size_t(row) * gridWidth_;
        const uint64_t* words = touched_.GetData() + size_t(row) * gridWords_;
        const int32_t width = int32_t(maxX_ - minX_ + 1);
        // Members are read once: stores through dest could otherwise alias them.
        if (step == 1) {
            if (fillRule_ == EvenOdd)
                SweepDenseRow<1, EvenOdd>(cells, words, gridWords_, width, dest, 1, gamma);
            else
                SweepDenseRow<1, NonZero>(cells, words, gridWords_, width, dest, 1, gamma);
        } else if (fillRule_ == EvenOdd) {
            SweepDenseRow<0, EvenOdd>(cells, words, gridWords_, width, dest, step, gamma);
        } else {
            SweepDenseRow<0, NonZero>(cells, words, gridWords_, width, dest, step, gamma);
        }
        return;
    }
    const Row& r = rows_[row];
    const Cell* const* cells = &sortedCells_[0] + r.first;
    const Cell* const* end = cells + r.count;
    int64_t c = 0;
    auto put = [&](int32_t x, int32_t n, uint8_t v) {
        uint8_t* d = dest + int64_t(step) * (x - minX_);
        if (step == 1) {
            std::memset(d, v, size_t(n));
        } else {
            for (int64_t i = 0, total = int64_t(n) * step; i < total; ++i)
                d[i] = v;
        }
    };
    while (cells != end) {
        int32_t x = (*cells)->x;
        int64_t a = 0;
        do {
            c += (*cells)->cover;
            a += (*cells)->area;
            ++cells;
        } while (cells != end && (*cells)->x == x);
        if (a != 0) {
            put(x, 1, gamma[Fold((c * 512 - a) >> 9, fillRule_)]);
            ++x;
        }
        if (cells != end && (*cells)->x > x) {
            uint8_t v = gamma[Fold(c, fillRule_)];
            if (v)
                put(x, (*cells)->x - x, v);
        }
    }
}

} // namespace Render
} // namespace Rediduduv
