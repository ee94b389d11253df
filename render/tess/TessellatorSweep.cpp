// The tessellator's sweep: chains of the paths' y-monotone runs, scan beams between their
// levels, and the pieces of one style each that the beams cut; the fallback on rows for paths
// that cross themselves too often.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "render/math/Geometry.h"
#include "render/tess/Tessellator.h"

namespace Rediduduv {
namespace Render {

namespace {
// Sweep work a path may take before it is drawn on rows: ordinary shapes, even ones whose
// outlines overlap a great deal, stay far below it.
constexpr uint64_t kSweepWorkBase = 4'000'000;
constexpr uint64_t kSweepWorkPerPoint = 256;
// The rows' crossing points (about two output vertices each, and a plain mesh holds 65,535), the
// finest row, and the fewest rows that still show something of a shape.
constexpr uint64_t kMaxRowCrossings = 24'000;
constexpr double kMinRowHeight = 0.25;
constexpr double kMinRows = 4.0;
} // namespace

void Tessellator::LoadSegment(TessChain& c) {
    const TessSegment& s = segments_[c.current];
    const PointF& a = points_[s.start];
    const PointF& b = points_[s.start + c.dir];
    c.sx = a.x;
    c.sy = a.y;
    c.ex = b.x;
    c.ey = b.y;
    c.dxdy = (c.ex - c.sx) / (c.ey - c.sy);
}

double Tessellator::XAt(const TessChain& c, double y) const {
    if (y <= c.sy)
        return c.sx;
    if (y >= c.ey)
        return c.ex;
    return c.sx + (y - c.sy) * c.dxdy;
}

bool Tessellator::AddChain(uint32_t p, uint32_t k, int dir, const TessPath& path) {
    uint32_t first = segments_.Size();
    for (uint32_t i = 0; i < k; ++i, p += dir) {
        const PointF& a = points_[p];
        const PointF& b = points_[p + dir];
        if (!segments_.Push(TessSegment{p, (b.x - a.x) / (b.y - a.y)}))
            return false;
    }
    TessChain* c = chains_.Push();
    if (!c)
        return false;
    *c = TessChain{};
    c->current = first;
    c->lastSegment = first + k - 1;
    c->dir = int16_t(dir);
    c->styleA = path.leftStyle;
    c->styleB = path.rightStyle;
    c->vertexLevel = kNone;
    c->vertex = kNone;
    c->bendLevel = kNone;
    c->piece = kNone;
    c->pieceLeft = kNone;
    LoadSegment(*c);
    c->topY = float(c->sy);
    c->xTop = c->sx;
    c->xBottom = c->dxdy;
    return sortedChains_.Push(c);
}

bool Tessellator::BuildChains(const TessPath& path) {
    const uint32_t first = path.first, last = path.last;
    auto y = [&](uint32_t i) { return points_[i].y; };
    for (uint32_t i = first; i < last;) {
        if (y(i) < y(i + 1) && (i == first || y(i - 1) >= y(i))) {
            uint32_t k = 1;
            while (i + k < last && y(i + k) < y(i + k + 1))
                ++k;
            if (!AddChain(i, k, +1, path))
                return false;
            i += k;
        } else {
            ++i;
        }
    }
    for (uint32_t e = last; e > first;) {
        if (y(e) < y(e - 1) && (e == last || y(e) <= y(e + 1))) {
            uint32_t k = 1;
            while (e - k > first && y(e - k) < y(e - k - 1))
                ++k;
            if (!AddChain(e, k, -1, path))
                return false;
            e -= k;
        } else {
            --e;
        }
    }
    return true;
}

uint32_t Tessellator::NewLevel(double y) {
    ++level_;
    levelYD_ = y;
    levelY_ = float(y);
    levelVertices_.Clear();
    return level_;
}

// The level vertex at x (kNone when there is none); lo gets where one at x would go.
uint32_t Tessellator::FindLevelVertex(double x, uint32_t& lo) const {
    const double tol = std::fabs(levelYD_) * epsilon_;
    // The level's vertices are kept in x order; most arrive left to right.
    const uint32_t n = levelVertices_.Size();
    uint32_t hi = n;
    lo = 0;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (levelVertices_[mid].x < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < n && levelVertices_[lo].x - x <= tol)
        return levelVertices_[lo].vertex;
    if (lo > 0 && x - levelVertices_[lo - 1].x <= tol)
        return levelVertices_[lo - 1].vertex;
    return kNone;
}

// With anti-aliasing on several styles, a chain passing through a vertex made by another one
// (where outlines touch or run along each other) takes it too, so that its pieces get a node
// there and neighbouring fills meet vertex to vertex.
void Tessellator::TakePassedVertices() {
    if (!edgeAA_ || singleStyle_ || levelVertices_.Size() == 0)
        return;
    const uint32_t n = active_.Size();
    TessChain** act = active_.Data();
    for (uint32_t i = 0; i < n; ++i) {
        TessChain* c = act[i];
        if (c->vertexLevel == level_ || c->sy > levelYD_ || c->ey < levelYD_)
            continue;
        uint32_t at;
        const uint32_t v = FindLevelVertex(XAt(*c, levelYD_), at);
        if (v != kNone) {
            c->vertexLevel = level_;
            c->vertex = v;
        }
    }
}

// The output vertex of a chain at the current level; chains meeting at one point share it.
uint32_t Tessellator::ChainVertex(TessChain& c) {
    if (c.vertexLevel == level_)
        return c.vertex;
    double x = XAt(c, levelYD_);
    const uint32_t n = levelVertices_.Size();
    uint32_t lo;
    uint32_t found = FindLevelVertex(x, lo);
    if (found == kNone) {
        found = outVertices_.Size();
        if (!outVertices_.Push(TessVertex{float(x), levelY_, kNone, 0xFFFF, 0xFFFF, 2, 0}) ||
            !levelVertices_.Resize(n + 1)) {
            Fail();
            return 0;
        }
        for (uint32_t i = n; i > lo; --i)
            levelVertices_[i] = levelVertices_[i - 1];
        levelVertices_[lo] = LevelVertex{x, found};
    }
    c.vertexLevel = level_;
    c.vertex = found;
    return found;
}

uint32_t Tessellator::NewPiece(uint32_t style) {
    uint32_t index = pieces_.Size();
    TessPiece* p = pieces_.Push();
    if (!p) {
        Fail();
        return kNone;
    }
    *p = TessPiece{kNone, kNone, style, kNone, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0};
    return index;
}

void Tessellator::AppendNode(TessPiece& piece, uint32_t v, bool left) {
    uint32_t mark = v | (left ? kTessLeftMark : 0);
    if (piece.tail != kNone) {
        // Levels a rounding apart can make two vertices at one place: keep one node.
        const uint32_t t = nodes_[piece.tail].vertex;
        if (t == mark)
            return;
        if ((t & kTessLeftMark) == (mark & kTessLeftMark)) {
            const TessVertex& a = outVertices_[t & kTessVertexMask];
            const TessVertex& b = outVertices_[v];
            if (a.x == b.x && a.y == b.y)
                return;
        }
    }
    uint32_t index = nodes_.Size();
    if (!nodes_.Push(TessPieceNode{mark, mark, kNone, 0})) {
        Fail();
        return;
    }
    if (piece.tail == kNone)
        piece.head = index;
    else
        nodes_[piece.tail].next = index;
    piece.tail = index;
}

// Where vertex v sits in the current level's x-ordered list (kNone when it is not there).
uint32_t Tessellator::LevelPosition(uint32_t v, double x) const {
    const uint32_t n = levelVertices_.Size();
    const double tol = std::fabs(levelYD_) * epsilon_;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (levelVertices_[mid].x < x - tol)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < n && levelVertices_[i].x <= x + tol; ++i)
        if (levelVertices_[i].vertex == v)
            return i;
    for (uint32_t i = 0; i < n; ++i)
        if (levelVertices_[i].vertex == v)
            return i;
    return kNone;
}

// The edge of a piece along the current level: its two chains' vertices as nodes. With edge
// anti-aliasing, every vertex of the level between them is also kept beside the piece (after
// its two ends), so that the pieces above and below meet it vertex to vertex (the triangulation
// keeps the plain edge: a run of collinear nodes would slow it down).
void Tessellator::LevelEdge(TessPiece& piece, bool top) {
    const uint32_t l = ChainVertex(*piece.leftChain);
    const uint32_t r = ChainVertex(*piece.rightChain);
    AppendNode(piece, l, true);
    if (top || r != l)
        AppendNode(piece, r, false);
    if (!edgeAA_ || l == r)
        return;
    const uint32_t pl = LevelPosition(l, XAt(*piece.leftChain, levelYD_));
    const uint32_t pr = LevelPosition(r, XAt(*piece.rightChain, levelYD_));
    if (pl == kNone || pr == kNone || pl + 1 >= pr)
        return;
    if (!edgeVertices_.Push(l)) {
        Fail();
        return;
    }
    (top ? piece.topFirst : piece.bottomFirst) = edgeVertices_.Size();
    (top ? piece.topCount : piece.bottomCount) = pr - pl - 1;
    for (uint32_t i = pl + 1; i < pr; ++i)
        if (!edgeVertices_.Push(levelVertices_[i].vertex))
            Fail();
    if (!edgeVertices_.Push(r))
        Fail();
}

void Tessellator::ProcessSubBeam(double la, double lb, bool multi) {
    const uint32_t n = active_.Size();
    TessChain** act = active_.Data();
    if (multi) {
        // Inside a sub-beam no two chains cross: the order at its middle holds throughout.
        double ym = (la + lb) * 0.5;
        for (uint32_t i = 0; i < n; ++i)
            act[i]->key = XAt(*act[i], ym);
        for (uint32_t i = 1; i < n; ++i) {
            TessChain* c = act[i];
            uint32_t j = i;
            while (j > 0 && act[j - 1]->key > c->key) {
                act[j] = act[j - 1];
                --j;
            }
            act[j] = c;
        }
    }

    // Winding: the visible style right of each chain is the highest style present. The styles
    // present are kept as bits, with a bit per word of them, so that the next highest is found
    // without walking every style below the one that left (shapes of many thousand styles).
    spans_.Clear();
    int32_t* w = winding_.Data();
    uint64_t* bits = present_.Data();
    uint64_t* words = presentWords_.Data();
    uint32_t top = 0;
    uint32_t prevStyle = 0;
    TessChain* openChain = nullptr;
    auto upTo = [](uint32_t k) { return k == 63 ? ~uint64_t(0) : (uint64_t(1) << (k + 1)) - 1; };
    auto highestBit = [](uint64_t x) { return uint32_t(std::bit_width(x)) - 1u; };
    // The highest present style at or below s (0 for none).
    auto highest = [&](uint32_t s) -> uint32_t {
        const uint32_t wi = s >> 6;
        if (const uint64_t x = bits[wi] & upTo(s & 63))
            return (wi << 6) + highestBit(x);
        if (wi == 0)
            return 0;
        uint32_t ti = (wi - 1) >> 6;
        for (uint64_t y = words[ti] & upTo((wi - 1) & 63);; y = words[--ti]) {
            if (y) {
                const uint32_t found = (ti << 6) + highestBit(y);
                return (found << 6) + highestBit(bits[found]);
            }
            if (ti == 0)
                return 0;
        }
    };
    auto change = [&](uint32_t s, int32_t before, int32_t after) {
        if (s == 0)
            return;
        if (before == 0 && after != 0) {
            bits[s >> 6] |= uint64_t(1) << (s & 63);
            words[s >> 12] |= uint64_t(1) << ((s >> 6) & 63);
            if (s > top)
                top = s;
        } else if (before != 0 && after == 0) {
            uint64_t& x = bits[s >> 6];
            x &= ~(uint64_t(1) << (s & 63));
            if (!x)
                words[s >> 12] &= ~(uint64_t(1) << ((s >> 6) & 63));
            if (s == top)
                top = highest(top);
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        TessChain* c = act[i];
        uint32_t a = c->styleA, b = c->styleB;
        int32_t wa = w[a], wb = w[b];
        if (fillRule_ != 0) {
            w[a] = wa ^ 1;
            change(a, wa, w[a]);
            w[b] = wb ^ 1;
            change(b, wb, w[b]);
        } else {
            w[a] = wa + c->dir;
            change(a, wa, w[a]);
            wb = w[b];
            w[b] = wb - c->dir;
            change(b, wb, w[b]);
        }
        uint32_t right = top;
        if (right == prevStyle)
            continue;
        if (openChain && prevStyle != 0 && !spans_.Push(Span{openChain, c, prevStyle})) {
            Fail();
            return;
        }
        openChain = c;
        prevStyle = right;
    }
    // Every style present belongs to an active chain: clearing their words clears them all.
    for (uint32_t i = 0; i < n; ++i) {
        for (const uint32_t st : {act[i]->styleA, act[i]->styleB}) {
            w[st] = 0;
            bits[st >> 6] = 0;
            words[st >> 12] = 0;
        }
    }

    // Pieces: a span bounded by the same two chains with the same style as in the sub-beam
    // above continues that piece.
    const uint32_t stamp = ++subBeam_;
    curPieces_.Clear();
    const uint32_t spanCount = spans_.Size();
    if (!curPieces_.Resize(spanCount)) {
        Fail();
        return;
    }
    for (uint32_t i = 0; i < spanCount; ++i) {
        Span& s = spans_[i];
        uint32_t pi = s.left->piece;
        if (pi != kNone) {
            TessPiece& p = pieces_[pi];
            if (p.stamp == stamp - 1 && p.leftChain == s.left && p.rightChain == s.right &&
                p.style == s.style) {
                p.stamp = stamp;
                curPieces_[i] = pi;
                continue;
            }
        }
        curPieces_[i] = kNone;
    }
    // Every vertex of this level first, then the pieces' edges along it.
    for (uint32_t i = 0; i < prevPieces_.Size(); ++i) {
        TessPiece& p = pieces_[prevPieces_[i]];
        if (p.stamp != stamp) {
            ChainVertex(*p.leftChain);
            ChainVertex(*p.rightChain);
        }
    }
    for (uint32_t i = 0; i < spanCount; ++i) {
        if (curPieces_[i] == kNone) {
            ChainVertex(*spans_[i].left);
            ChainVertex(*spans_[i].right);
        }
    }
    if (edgeAA_ && !singleStyle_) {
        // Bends first too, for the chains that pass through them.
        for (uint32_t i = 0; i < n; ++i)
            if (act[i]->bendLevel == level_)
                ChainVertex(*act[i]);
        TakePassedVertices();
    }
    for (uint32_t i = 0; i < prevPieces_.Size(); ++i) {
        TessPiece& p = pieces_[prevPieces_[i]];
        if (p.stamp != stamp)
            LevelEdge(p, false);
    }
    for (uint32_t i = 0; i < spanCount && !failed_; ++i) {
        if (curPieces_[i] != kNone)
            continue;
        Span& s = spans_[i];
        uint32_t pi = NewPiece(s.style);
        if (pi == kNone)
            return;
        TessPiece& p = pieces_[pi];
        p.leftChain = s.left;
        p.rightChain = s.right;
        p.stamp = stamp;
        p.level = level_;
        s.left->piece = pi;
        s.right->pieceLeft = pi;
        curPieces_[i] = pi;
        LevelEdge(p, true);
    }
    // Continuing pieces take a node where their chain bends or where a neighbour made a vertex,
    // so that neighbouring triangles meet at shared vertices.
    for (uint32_t i = 0; i < spanCount && !failed_; ++i) {
        TessPiece& p = pieces_[curPieces_[i]];
        if (p.head == kNone)
            continue;
        TessChain* l = p.leftChain;
        TessChain* r = p.rightChain;
        if (p.level == level_)
            continue; // opened at this level
        if (l->vertexLevel == level_ || l->bendLevel == level_)
            AppendNode(p, ChainVertex(*l), true);
        if (r->vertexLevel == level_ || r->bendLevel == level_)
            AppendNode(p, ChainVertex(*r), false);
    }
    std::swap(prevPieces_, curPieces_);
    (void)lb;
}

// A beam with the chains of the last one in the same order: every piece goes on, and only
// the chains that bent at this scanline give their pieces a node.
void Tessellator::ContinueBeam() {
    const uint32_t stamp = subBeam_;
    const bool passing = edgeAA_ && !singleStyle_ && bends_.Size() != 0;
    if (passing) {
        for (uint32_t i = 0; i < bends_.Size(); ++i)
            ChainVertex(*bends_[i]);
        TakePassedVertices();
        // Chains that pass through a bend of another give their pieces a node there too.
        for (uint32_t i = 0; i < active_.Size() && !failed_; ++i) {
            TessChain* c = active_[i];
            if (c->vertexLevel != level_ || c->bendLevel == level_)
                continue;
            if (c->pieceLeft != kNone) {
                TessPiece& p = pieces_[c->pieceLeft];
                if (p.stamp == stamp && p.rightChain == c)
                    AppendNode(p, c->vertex, false);
            }
            if (c->piece != kNone) {
                TessPiece& p = pieces_[c->piece];
                if (p.stamp == stamp && p.leftChain == c)
                    AppendNode(p, c->vertex, true);
            }
        }
    }
    for (uint32_t i = 0; i < bends_.Size() && !failed_; ++i) {
        TessChain* c = bends_[i];
        if (c->pieceLeft != kNone) {
            TessPiece& p = pieces_[c->pieceLeft];
            if (p.stamp == stamp && p.rightChain == c)
                AppendNode(p, ChainVertex(*c), false);
        }
        if (c->piece != kNone) {
            TessPiece& p = pieces_[c->piece];
            if (p.stamp == stamp && p.leftChain == c)
                AppendNode(p, ChainVertex(*c), true);
        }
    }
}

void Tessellator::Sweep() {
    const uint32_t n = points_.Size();
    if (n == 0 || paths_.Empty())
        return;
    level_ = 0;
    subBeam_ = 0;
    const uint32_t styleWords = (maxStyle_ >> 6) + 1;
    if (!winding_.Resize(maxStyle_ + 1) || !present_.Resize(styleWords) ||
        !presentWords_.Resize((styleWords >> 6) + 1) || !order_.Resize(n)) {
        Fail();
        return;
    }
    // Scanlines: points in y order; a y within |y| * epsilon of the previous scanline joins it.
    for (uint32_t i = 0; i < n; ++i)
        order_[i] = i;
    QuickSortRange(order_, 0, n, [this](uint32_t a, uint32_t b) { return points_[a].y < points_[b].y; });
    float prev = -1e30f;
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        PointF& p = points_[order_[i]];
        if (!any || double(p.y) - prev > std::fabs(double(p.y)) * epsilon_) {
            prev = p.y;
            any = true;
            if (!scanlines_.Push(prev)) {
                Fail();
                return;
            }
        } else {
            p.y = prev;
        }
    }
    for (uint32_t i = 0; i < paths_.Size(); ++i) {
        if (!BuildChains(paths_[i])) {
            Fail();
            return;
        }
    }
    const uint32_t chainCount = sortedChains_.Size();
    QuickSortRange(sortedChains_, 0, chainCount, [](const TessChain* a, const TessChain* b) {
        if (a->topY != b->topY)
            return a->topY < b->topY;
        if (a->xTop != b->xTop)
            return a->xTop < b->xTop;
        return a->xBottom < b->xBottom;
    });

    level_ = 0;
    subBeam_ = 0;
    prevPieces_.Clear();
    uint32_t next = 0;
    bool lastBeamCrossed = true;
    const uint32_t lines = scanlines_.Size();
    for (uint32_t k = 0; k < lines && !failed_; ++k) {
        if (OverWork())
            return;
        const float y = scanlines_[k];
        const uint32_t lvl = NewLevel(y);
        // Chains reaching y move to their next segment or leave.
        uint32_t kept = 0;
        TessChain** act = active_.Data();
        const uint32_t before = active_.Size();
        bends_.Clear();
        for (uint32_t i = 0; i < before; ++i) {
            TessChain* c = act[i];
            if (c->ey <= y) {
                if (c->current == c->lastSegment) {
                    c->ended = 1;
                    continue;
                }
                ++c->current;
                LoadSegment(*c);
                c->bendLevel = lvl;
                if (!bends_.Push(c)) {
                    Fail();
                    return;
                }
            }
            act[kept++] = c;
        }
        // Same chains as in the last beam, none crossing: its spans hold here too.
        bool sameTopology = kept == before && !lastBeamCrossed;
        active_.Resize(kept);
        while (next < chainCount && sortedChains_[next]->topY <= y) {
            sameTopology = false;
            if (!active_.Push(sortedChains_[next++])) {
                Fail();
                return;
            }
        }
        if (k + 1 == lines) {
            // The last scanline closes what is left.
            for (uint32_t i = 0; i < prevPieces_.Size(); ++i) {
                ChainVertex(*pieces_[prevPieces_[i]].leftChain);
                ChainVertex(*pieces_[prevPieces_[i]].rightChain);
            }
            for (uint32_t i = 0; i < prevPieces_.Size(); ++i)
                LevelEdge(pieces_[prevPieces_[i]], false);
            prevPieces_.Clear();
            break;
        }
        const double yb = scanlines_[k + 1];
        act = active_.Data();
        const uint32_t m = active_.Size();
        auto ahead = [](const TessChain* a, const TessChain* b) {
            return a->xTop < b->xTop || (a->xTop == b->xTop && a->xBottom < b->xBottom);
        };
        // One pass: positions at both ends of the beam (the top is the last beam's bottom
        // unless the chain starts or bends here), and whether the order still holds.
        bool sorted = true, inversions = false;
        for (uint32_t i = 0; i < m; ++i) {
            TessChain* c = act[i];
            c->xTop = c->sy == y ? c->sx : c->xBottom;
            c->xBottom = XAt(*c, yb);
            if (i > 0) {
                sorted = sorted && !ahead(c, act[i - 1]);
                inversions = inversions || c->xBottom < act[i - 1]->xBottom;
            }
        }
        if (!sorted) {
            sameTopology = false;
            InsertionSortRange(active_, 0, m, ahead);
            inversions = false;
            for (uint32_t i = 1; i < m && !inversions; ++i)
                inversions = act[i]->xBottom < act[i - 1]->xBottom;
        }
        // Crossings inside the beam: every pair out of order at its bottom. Found on a copy so
        // that the top order stays for the first sub-beam.
        crossings_.Clear();
        if (inversions && !order_.Resize(m)) {
            Fail();
            return;
        }
        if (inversions) {
            // order_ holds positions into act, sorted by xBottom.
            for (uint32_t i = 0; i < m; ++i)
                order_[i] = i;
            for (uint32_t i = 1; i < m; ++i) {
                uint32_t wi = order_[i];
                uint32_t j = i;
                while (j > 0 && act[wi]->xBottom < act[order_[j - 1]]->xBottom) {
                    const TessChain* u = act[order_[j - 1]];
                    const TessChain* wc = act[wi];
                    double d = (wc->xBottom - wc->xTop) - (u->xBottom - u->xTop);
                    double cy = d != 0.0 ? y + (u->xTop - wc->xTop) * (yb - y) / d : y;
                    // Kept even at the beam's ends: any swap means the order must be
                    // taken at the middle of each sub-beam.
                    cy = cy < y ? y : (cy > yb ? yb : cy);
                    if (!crossings_.Push(cy)) {
                        Fail();
                        return;
                    }
                    order_[j] = order_[j - 1];
                    --j;
                }
                order_[j] = wi;
            }
        }
        uint32_t cc = crossings_.Size();
        sweepWork_ += m + cc;
        if (OverWork())
            return;
        if (cc > 1)
            QuickSortRange(crossings_, 0, cc, [](double a, double b) { return a < b; });
        // Levels inside the beam. Crossings are not snapped by epsilon: a crossing moved in y
        // moves along a flat edge by far more in x.
        double la = y;
        uint32_t levels = 0;
        for (uint32_t i = 0; i < cc; ++i) {
            // A level keeps its exact y for positions, but two levels that round to one
            // float y would put two rows of vertices on one line: such a crossing joins the
            // level it rounds to.
            double cy = crossings_[i];
            if (!(float(cy) > float(la)) || !(float(cy) < float(yb)))
                continue;
            crossings_[levels++] = cy;
            la = cy;
        }
        la = y;
        // With crossings, each sub-beam is ordered at its middle (crossings that round onto a
        // level included).
        bool multi = cc > 0;
        if (sameTopology && !multi) {
            ContinueBeam();
        } else {
            for (uint32_t i = 0; i <= levels && !failed_; ++i) {
                sweepWork_ += m;
                if (OverWork())
                    return;
                double lb = i < levels ? crossings_[i] : yb;
                if (i > 0)
                    NewLevel(la);
                ProcessSubBeam(la, lb, multi);
                la = lb;
            }
        }
        lastBeamCrossed = multi;
    }
}

uint64_t Tessellator::WorkLimitFor(uint32_t points) {
    return kSweepWorkBase + kSweepWorkPerPoint * uint64_t(points);
}

void Tessellator::SweepOnRows() {
    // The paths as they were given (the sweep only moved y within epsilon onto scanlines).
    std::vector<PointF> pts(points_.Size());
    for (uint32_t i = 0; i < points_.Size(); ++i)
        pts[i] = points_[i];
    std::vector<TessPath> paths(paths_.Size());
    for (uint32_t i = 0; i < paths_.Size(); ++i)
        paths[i] = paths_[i];
    double minY = 1e300, maxY = -1e300, totalDy = 0.0, maxAbs = 0.0;
    for (const TessPath& path : paths) {
        for (uint32_t i = path.first; i <= path.last; ++i) {
            minY = std::min(minY, double(pts[i].y));
            maxY = std::max(maxY, double(pts[i].y));
            maxAbs = std::max({maxAbs, std::fabs(double(pts[i].y)), std::fabs(double(pts[i].x))});
            if (i > path.first)
                totalDy += std::fabs(double(pts[i].y) - double(pts[i - 1].y));
        }
    }
    // Rows as fine as the crossing budget allows, never finer than float positions can part.
    double h = std::max({kMinRowHeight, totalDy / double(kMaxRowCrossings), maxAbs * 0x1p-20});
    drewOnRows_ = true;
    RewindWork();
    pieces_.Clear();
    nodes_.Clear();
    edgeVertices_.Clear();
    outVertices_.Clear();
    // Rows no finer than a quarter of the height would show nothing of the shape: it is left out.
    if (!(h * kMinRows <= maxY - minY))
        return;
    rowHeight_ = h;
    // Rows from the top down; the last one ends at the bottom, so nothing reaches past the path.
    const double y0 = minY;
    auto boundary = [&](int64_t r) { return float(std::min(y0 + double(r) * h, maxY)); };
    auto centre = [&](int64_t r) { return (double(boundary(r)) + double(boundary(r + 1))) * 0.5; };
    // The row holding y, and whether y lies at or below its centre line.
    const int64_t lastRow = int64_t(std::ceil((maxY - y0) / h));
    auto rowOf = [&](double y) {
        int64_t r = std::clamp(int64_t(std::floor((y - y0) / h)), int64_t(0), lastRow);
        while (r > 0 && y < double(boundary(r)))
            --r;
        while (r < lastRow && y >= double(boundary(r + 1)))
            ++r;
        return r;
    };
    // A path's ends go to the boundary on the side of the centre line they lie on, so paths
    // that meet at a point still meet.
    auto snap = [&](const PointF& p) {
        int64_t r = rowOf(p.y);
        return PointF(p.x, double(p.y) < centre(r) ? boundary(r) : boundary(r + 1));
    };

    // Bands along every step of a staircase would cost more than they show.
    edgeAA_ = 0;
    auto push = [&](PointF p) {
        uint32_t n = points_.Size();
        if (n > pathStart_ && points_[n - 1].x == p.x && points_[n - 1].y == p.y)
            return true;
        return points_.Push(p);
    };
    bool ok = true;
    for (const TessPath& path : paths) {
        pathStart_ = points_.Size();
        ok = push(snap(pts[path.first]));
        for (uint32_t i = path.first; ok && i < path.last; ++i) {
            const double ay = pts[i].y, by = pts[i + 1].y;
            if (ay == by)
                continue;
            const bool down = by > ay;
            const double top = down ? ay : by, bottom = down ? by : ay;
            // Centre lines c with top < c <= bottom going down, bottom < c <= top going up: the
            // half-open rule that snap uses.
            int64_t first = rowOf(top), last = rowOf(bottom);
            const double dxdy = (double(pts[i + 1].x) - pts[i].x) / (by - ay);
            auto crosses = [&](int64_t r) {
                const double c = centre(r);
                return down ? (ay < c && c <= by) : (by < c && c <= ay);
            };
            auto step = [&](int64_t r) {
                const float x = float(pts[i].x + (centre(r) - ay) * dxdy);
                return down ? push(PointF(x, boundary(r))) && push(PointF(x, boundary(r + 1)))
                            : push(PointF(x, boundary(r + 1))) && push(PointF(x, boundary(r)));
            };
            if (down) {
                for (int64_t r = first; ok && r <= last; ++r)
                    ok = !crosses(r) || step(r);
            } else {
                for (int64_t r = last; ok && r >= first; --r)
                    ok = !crosses(r) || step(r);
            }
        }
        ok = ok && push(snap(pts[path.last]));
        if (!ok)
            break;
        if (points_.Size() < pathStart_ + 2) {
            points_.Shrink(pathStart_);
            continue;
        }
        ok = paths_.Push(TessPath{pathStart_, points_.Size() - 1, path.leftStyle, path.rightStyle, 0});
        if (!ok)
            break;
    }
    pathStart_ = points_.Size();
    if (!ok) {
        Fail();
        return;
    }
    sweepLimit_ = ~uint64_t(0);
    Sweep();
}

} // namespace Render
} // namespace Rediduduv
