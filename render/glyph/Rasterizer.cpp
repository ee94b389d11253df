// Cell rasterizer: every line adds signed cover and area to the cells it crosses, with the
// per-row and per-cell divisions stepped incrementally; rows are swept with span fills.
#include "render/glyph/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace Rediduduv {
namespace Render {

namespace {

constexpr int32_t kShift = 8;
constexpr int32_t kOne = 1 << kShift;
constexpr int32_t kMask = kOne - 1;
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
// kLinear: the gamma table maps every value to itself and is not read.
template <uint32_t kStep, int32_t kRule, bool kLinear>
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
                const uint8_t v = kLinear ? uint8_t(Fold(c, kRule)) : gamma[Fold(c, kRule)];
                if (v)
                    fill(next, x - next, v);
            }
            c += cells[2 * x];
            const int32_t a = cells[2 * x + 1];
            const int32_t alpha = Fold((c * 512 - a) >> 9, kRule);
            const uint8_t v = kLinear ? uint8_t(alpha) : gamma[alpha];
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
        const uint8_t v = kLinear ? uint8_t(Fold(c, kRule)) : gamma[Fold(c, kRule)];
        if (v)
            fill(next, width - next, v);
    }
}

// Answers whether the table is the identity.
bool BuildGammaTable(uint8_t* table, float gamma) {
    bool linear = true;
    for (int i = 0; i < 256; ++i) {
        table[i] = uint8_t(int(std::pow(i / 255.0, double(gamma)) * 255.0 + 0.5));
        linear &= table[i] == i;
    }
    return linear;
}

template <int32_t kRule>
void SweepDenseRowAnyStep(const int32_t* cells, const uint64_t* words, uint32_t wordCount, int32_t width,
                          uint8_t* dest, uint32_t step, const uint8_t* gamma, bool linear) {
    if (step != 1)
        SweepDenseRow<0, kRule, false>(cells, words, wordCount, width, dest, step, gamma);
    else if (linear)
        SweepDenseRow<1, kRule, true>(cells, words, wordCount, width, dest, 1, gamma);
    else
        SweepDenseRow<1, kRule, false>(cells, words, wordCount, width, dest, 1, gamma);
}

} // namespace

Rasterizer::Rasterizer(Heap* heap)
    : arena_(heap, 8192), cells_(&arena_), sortedCells_(&arena_), rows_(&arena_) {
    linearGamma_[0] = BuildGammaTable(gammaTable_[0], 1.0f);
    linearGamma_[1] = BuildGammaTable(gammaTable_[1], 1.0f);
    ResetState();
}

Rasterizer::~Rasterizer() = default;

void Rasterizer::ResetState() {
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    minX_ = minY_ = INT_MAX;
    maxX_ = maxY_ = INT_MIN + 1;
    runOpen_ = false;
    startX_ = startY_ = 0;
    lastX_ = lastY_ = 0.0f;
    sorted_ = false;
    cellFailed_ = false;
}

void Rasterizer::Clear() {
    points_.ClearKeepCapacity();
    runs_.ClearKeepCapacity();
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
    linearGamma_[table] = BuildGammaTable(gammaTable_[table], gamma);
}

void Rasterizer::OpenRun() {
    // A move that starts no line adds nothing, not even to the bounds.
    runOpen_ = true;
    if (!runs_.PushBack(uint32_t(points_.GetSize())) || !points_.PushBack(Point{startX_, startY_}))
        cellFailed_ = true;
}

void Rasterizer::MoveTo(float x, float y) {
    startX_ = ToFixed(x);
    startY_ = ToFixed(y);
    runOpen_ = false;
    lastX_ = x;
    lastY_ = y;
}

void Rasterizer::ClosePath() {
    if (!runOpen_ || points_.IsEmpty())
        return;
    const Point last = points_[points_.GetSize() - 1];
    if (last.x != startX_ || last.y != startY_) {
        if (!points_.PushBack(Point{startX_, startY_}))
            cellFailed_ = true;
        sorted_ = false;
    }
}

// Sorted cells: contributions gather in cur_ until the walk leaves the cell.
__attribute__((always_inline)) inline void Rasterizer::FlushCell() {
    if ((cur_.cover | cur_.area) != 0 && !cells_.Push(cur_))
        cellFailed_ = true;
}

__attribute__((always_inline)) inline void Rasterizer::SetCell(int32_t ex, int32_t ey) {
    if (ex != cur_.x || ey != cur_.y) {
        FlushCell();
        cur_ = {ex, ey, 0, 0};
    }
}

struct Rasterizer::SparseCells {
    Rasterizer& r;
    void Start(int32_t ex, int32_t ey) { r.SetCell(ex, ey); }
    void Add(int32_t cover, int32_t area) {
        r.cur_.cover += cover;
        r.cur_.area += area;
    }
    void MoveX(int32_t n) { r.SetCell(r.cur_.x + n, r.cur_.y); }
    void StepY(int32_t incr) { r.SetCell(r.cur_.x, r.cur_.y + incr); }
};

// Dense grid: contributions go straight into the cell, which the walk moves by pointer steps;
// the touched bit lets the sweep skip the cells no line passed through.
struct Rasterizer::DenseCells {
    int32_t* const grid;
    uint64_t* const touched;
    const int32_t minX, minY;
    const ptrdiff_t rowInts, rowWords;
    int32_t* cell = nullptr;   // cover, area
    uint64_t* words = nullptr; // touched bits of the cell's row
    int32_t column = 0;

    void Start(int32_t ex, int32_t ey) {
        const ptrdiff_t row = ey - minY;
        column = ex - minX;
        cell = grid + row * rowInts + 2 * column;
        words = touched + row * rowWords;
        Mark();
    }
    void Mark() { words[column >> 6] |= uint64_t(1) << (column & 63); }
    void Add(int32_t cover, int32_t area) {
        cell[0] += cover;
        cell[1] += area;
    }
    void MoveX(int32_t n) {
        cell += 2 * n;
        column += n;
        Mark();
    }
    void StepY(int32_t incr) {
        cell += incr * rowInts;
        words += incr * rowWords;
        Mark();
    }
};

namespace RasterizerWalk {

// The part of a line inside one cell row, from the cell holding x1 (where cells stands) to the
// one holding x2 (where it is left).
template <class Cells>
__attribute__((always_inline)) inline void HLine(Cells& cells, int64_t x1, int32_t y1, int64_t x2,
                                                 int32_t y2) {
    int32_t ex1 = int32_t(x1 >> kShift);
    const int32_t ex2 = int32_t(x2 >> kShift);
    const int32_t fx1 = int32_t(x1 & kMask);
    const int32_t fx2 = int32_t(x2 & kMask);
    if (y1 == y2) {
        cells.MoveX(ex2 - ex1);
        return;
    }
    if (ex1 == ex2) {
        const int32_t delta = y2 - y1;
        cells.Add(delta, (fx1 + fx2) * delta);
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
    cells.Add(int32_t(delta), (fx1 + first) * int32_t(delta));
    ex1 += incr;
    cells.MoveX(incr);
    y1 += int32_t(delta);
    if (ex1 != ex2) {
        int64_t lift, rem;
        FloorDiv(int64_t(kOne) * (y2 - y1 + delta), dx, lift, rem);
        mod -= dx;
        do {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            cells.Add(int32_t(delta), kOne * int32_t(delta));
            y1 += int32_t(delta);
            ex1 += incr;
            cells.MoveX(incr);
        } while (ex1 != ex2);
    }
    const int32_t d = y2 - y1;
    cells.Add(d, (fx2 + kOne - first) * d);
}

// A whole line, cells standing on the cell of its start.
template <class Cells> void Line(Cells& cells, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int32_t ey1 = y1 >> kShift, ey2 = y2 >> kShift;
    const int32_t fy1 = y1 & kMask, fy2 = y2 & kMask;
    if (ey1 == ey2) {
        HLine(cells, x1, fy1, x2, fy2);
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
        const int32_t twoFx = (x1 & kMask) * 2;
        int32_t delta = first - fy1;
        cells.Add(delta, twoFx * delta);
        int32_t ey = ey1 + incr;
        cells.StepY(incr);
        delta = 2 * first - kOne;
        while (ey != ey2) {
            cells.Add(delta, twoFx * delta);
            ey += incr;
            cells.StepY(incr);
        }
        delta = fy2 - kOne + first;
        cells.Add(delta, twoFx * delta);
        return;
    }
    int64_t delta, mod;
    FloorDiv(p, dy, delta, mod);
    int64_t xFrom = x1 + delta;
    HLine(cells, x1, fy1, xFrom, first);
    int32_t ey = ey1 + incr;
    cells.StepY(incr);
    if (ey != ey2) {
        int64_t lift, rem;
        FloorDiv(int64_t(kOne) * dx, dy, lift, rem);
        mod -= dy;
        do {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            const int64_t xTo = xFrom + delta;
            HLine(cells, xFrom, kOne - first, xTo, first);
            ey += incr;
            cells.StepY(incr);
            xFrom = xTo;
        } while (ey != ey2);
    }
    HLine(cells, xFrom, kOne - first, x2, fy2);
}

} // namespace RasterizerWalk

// Each run's lines in order: a line leaves the cells on the cell of its end, where the next starts.
template <class Cells> uint32_t Rasterizer::WalkRuns(Cells& cells) {
    const Point* points = points_.GetData();
    const uint32_t total = uint32_t(points_.GetSize()), runCount = uint32_t(runs_.GetSize());
    uint32_t walked = 0;
    for (uint32_t r = 0; r < runCount; ++r) {
        const uint32_t end = r + 1 < runCount ? runs_[r + 1] : total;
        Point p = points[runs_[r]];
        cells.Start(p.x >> kShift, p.y >> kShift);
        for (uint32_t i = runs_[r] + 1; i < end; ++i) {
            const Point q = points[i];
            if (q.y != p.y) {
                RasterizerWalk::Line(cells, p.x, p.y, q.x, q.y);
                ++walked;
            } else {
                // Horizontal lines add nothing.
                cells.MoveX((q.x >> kShift) - (p.x >> kShift));
            }
            p = q;
        }
    }
    return walked;
}

// Every cell the walk adds to carries its touched bit: clearing those cells and bits leaves the
// whole grid zero for the next glyph.
void Rasterizer::CleanGrid() {
    if (!gridDirty_)
        return;
    gridDirty_ = false;
    int32_t* const grid = grid_.GetData();
    uint64_t* words = touched_.GetData();
    const size_t ints = 2 * size_t(gridRows_) * gridWidth_;
    if (ints <= kCleanWholeGrid) {
        // A small box is cleared faster whole than cell by cell.
        std::memset(grid, 0, ints * sizeof(int32_t));
        std::memset(words, 0, size_t(gridRows_) * gridWords_ * sizeof(uint64_t));
        return;
    }
    for (uint32_t row = 0; row < gridRows_; ++row) {
        int32_t* const cells = grid + 2 * size_t(row) * gridWidth_;
        for (uint32_t i = 0; i < gridWords_; ++i, ++words) {
            for (uint64_t bits = *words; bits; bits &= bits - 1) {
                const size_t x = size_t(i) * 64 + size_t(__builtin_ctzll(bits));
                cells[2 * x] = 0;
                cells[2 * x + 1] = 0;
            }
            *words = 0;
        }
    }
}

bool Rasterizer::SortCells() {
    if (sorted_)
        return true;
    if (!points_.IsEmpty()) {
        int32_t x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
        for (const Point& p : points_) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        minX_ = x0 >> kShift;
        maxX_ = x1 >> kShift;
        minY_ = y0 >> kShift;
        maxY_ = y1 >> kShift;
    }
    if (cellFailed_ || points_.IsEmpty()) {
        // A partial outline would draw a wrong image: report nothing instead.
        cells_.Reset();
        return false;
    }
    // Cells may reach one column right of the lines' last one (a line ending on a cell edge).
    const int64_t w = int64_t(maxX_) - minX_ + 2, h = int64_t(maxY_) - minY_ + 1;
    dense_ = w * h <= int64_t(kDenseCellLimit);
    cells_.Reset();
    if (dense_) {
        // Only the cells the last glyph touched are zeroed, not the whole box; the block only
        // grows (zero-filled), so a smaller glyph keeps it.
        CleanGrid();
        gridWidth_ = uint32_t(w);
        gridWords_ = uint32_t((w + 63) >> 6);
        const size_t gridInts = size_t(2 * w * h), words = size_t(gridWords_) * size_t(h);
        if ((grid_.GetSize() < gridInts && !grid_.ResizeFilled(gridInts, 0)) ||
            (touched_.GetSize() < words && !touched_.ResizeFilled(words, 0))) {
            dense_ = false;
            return false;
        }
        gridRows_ = uint32_t(h);
        gridDirty_ = true;
        DenseCells cells{grid_.GetData(), touched_.GetData(),        minX_,
                         minY_,           2 * ptrdiff_t(gridWidth_), ptrdiff_t(gridWords_)};
        // Outlines of horizontal lines only cover nothing.
        sorted_ = WalkRuns(cells) != 0;
        return sorted_;
    }
    cur_ = {INT_MAX, INT_MAX, 0, 0};
    SparseCells cells{*this};
    WalkRuns(cells);
    FlushCell();
    cur_ = {INT_MAX, INT_MAX, 0, 0};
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
        const bool linear = linearGamma_[gammaTable & 1];
        if (fillRule_ == EvenOdd)
            SweepDenseRowAnyStep<EvenOdd>(cells, words, gridWords_, width, dest, step, gamma, linear);
        else
            SweepDenseRowAnyStep<NonZero>(cells, words, gridWords_, width, dest, step, gamma, linear);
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
