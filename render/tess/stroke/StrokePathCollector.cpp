// StrokePathCollector: joining pieces by their start points, flattening and dashing, and the
// final point passes.
#include "render/tess/stroke/StrokePathCollector.h"

#include <cmath>

#include "kernel/log/Log.h"
#include "render/math/GeometryFlatten.h"
#include "render/tess/PointTransformer.h"

namespace Rediduduv {
namespace Render {

// The upper limit on count matters because FlattenAndDash copies the lengths twice into an array
// of kMaxLengths * 2. A single zero length is accepted, as in {0, 5}, but the sum must be
// positive, since DashGenerator walks the offset through the lengths and could otherwise circle
// forever.
bool DashPattern::IsUsable() const {
    if (count == 0 || count > kMaxLengths || !std::isfinite(offset) || offset < 0.0f)
        return false;
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(lengths[i]) || lengths[i] < 0.0f)
            return false;
        sum += lengths[i];
    }
    return sum > 1e-6 && std::isfinite(sum);
}

namespace {

// Walks one flattened path and hands out the points where dashes and gaps begin and end.
class DashGenerator {
public:
    // The result tells what lies between the previous point and the returned one: kLine ends a
    // stretch of dash, kMove a stretch of gap. kStop carries no point and leaves x and y
    // unwritten.
    enum Result { kMove = 0, kLine = 1, kStop = 4 };

    // Rewrites the caller's vertices in place and keeps pointers to them and to the lengths, so
    // both must outlive the generator. With lengths {4, 2} and offset 5, the loop takes off 4,
    // moves to index 1 and leaves run_ at 1, so the path starts one unit into the gap.
    DashGenerator(const float* lengths, uint32_t count, float offset, PathVertex* vertices, uint32_t n,
                  bool closed)
        : lengths_(lengths), count_(count), v_(vertices), closed_(closed) {
        // The caller has refused patterns with no positive sum, so this loop ends; the offset is
        // first brought within one repetition.
        float sum = 0.0f;
        for (uint32_t i = 0; i < count_; ++i)
            sum += lengths_[i];
        if (offset > sum)
            offset = std::fmod(offset, sum);
        if (offset > 0.0f) {
            while (offset > lengths_[index_]) {
                offset -= lengths_[index_];
                index_ = index_ + 1 < count_ ? index_ + 1 : 0;
            }
            run_ = offset;
        }
        // Drop degenerate segments; the last vertex keeps its place.
        uint32_t kept = 0;
        // A vertex is dropped when its successor lies on practically the same point, so each kept
        // segment length is above 1e-10 and can be divided by. Writing to kept is safe because it
        // never gets ahead of i.
        for (uint32_t i = 0; i < n; ++i) {
            if (i + 1 == n) {
                v_[kept] = v_[i];
                v_[kept++].segmentLength = 1e10f;
                break;
            }
            float d = Distance(v_[i], v_[i + 1]);
            if (d > 1e-10f) {
                v_[kept] = v_[i];
                v_[kept++].segmentLength = d;
            }
        }
        n_ = kept;
        // A closed path needs a segment from its last vertex back to the first. If the last vertex
        // repeats the first, it is removed and the vertex before it takes over the closing
        // segment: a square given as five points becomes four vertices with four segments. With
        // two vertices or fewer left, the path is walked as open.
        if (closed_ && n_ > 2) {
            float d = Distance(v_[n_ - 1], v_[0]);
            if (d > 1e-10f) {
                v_[n_ - 1].segmentLength = d;
            } else {
                --n_;
                v_[n_ - 1].segmentLength = Distance(v_[n_ - 1], v_[0]);
            }
        } else {
            closed_ = false;
        }
    }

    // Each call advances to whichever comes first, the end of the current dash or gap or the end
    // of the current segment. For one segment of length 10 and lengths {4, 2} the results are a
    // move to 0, a line to 4, a move to 6, a line to 10, then kStop.
    int Next(float* x, float* y) {
        if (status_ == kInitial) {
            if (count_ < 2 || n_ < 2)
                return kStop;
            source_ = 0;
            segRest_ = v_[0].segmentLength;
            *x = v_[0].x;
            *y = v_[0].y;
            status_ = kRunning;
            return kMove;
        }
        if (status_ == kStopped)
            return kStop;
        const PathVertex& a = v_[source_];
        const PathVertex& b = v_[EndIndex()];
        float dashRest = lengths_[index_] - run_;
        // Even entries are dashes and odd ones gaps. This holds across repetitions only when
        // count_ is even, which FlattenAndDash ensures. A corner passed inside a gap is also
        // reported as a move.
        int result = (index_ & 1) ? kMove : kLine;
        // On a tie the segment end is taken and run_ becomes the full length. The next call then
        // finds dashRest at 0 and switches entry at that same corner, so the corner point is
        // returned twice.
        if (segRest_ > dashRest) {
            index_ = index_ + 1 < count_ ? index_ + 1 : 0;
            run_ = 0.0f;
            segRest_ -= dashRest;
            // The fraction is what remains of the segment, so the point is measured back from b.
            // With length 10 and 6 left, t is 0.6 and the point lies 4 from a.
            float t = a.segmentLength > 0.0f ? segRest_ / a.segmentLength : 0.0f;
            *x = b.x - (b.x - a.x) * t;
            *y = b.y - (b.y - a.y) * t;
            return result;
        }
        run_ += segRest_;
        *x = b.x;
        *y = b.y;
        ++source_;
        // An open path has one segment fewer than vertices; a closed one has the extra segment
        // back to vertex 0, for which EndIndex wraps round.
        uint32_t segments = closed_ ? n_ : n_ - 1;
        if (source_ >= segments)
            status_ = kStopped;
        else
            segRest_ = v_[source_].segmentLength;
        return result;
    }

private:
    enum Status { kInitial, kRunning, kStopped };
    static float Distance(const PathVertex& a, const PathVertex& b) {
        return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    }
    uint32_t EndIndex() const { return source_ + 1 < n_ ? source_ + 1 : 0; }

    const float* lengths_;
    uint32_t count_;
    uint32_t index_ = 0;
    // Length of the current dash or gap already used up. It carries over corners, so a dash goes
    // on round a bend.
    float run_ = 0.0f;
    // Length of the current segment still ahead.
    float segRest_ = 0.0f;
    PathVertex* v_;
    uint32_t n_ = 0;
    bool closed_;
    int status_ = kInitial;
    uint32_t source_ = 0;
};

// Dashes far finer than the stroke would otherwise make an unbounded number of points.
constexpr uint32_t kMaxDashVertices = 1u << 20;

float SnapCoordinate(float c) {
    return c >= 0.0f ? std::floor(c + 0.5f) : std::floor(c - 0.5f);
}

} // namespace

StrokePathCollector::StrokePathCollector(ArenaAllocator* arena)
    : arena_(arena), inVertices_(arena), inPaths_(arena), sort_(arena), outVertices_(arena),
      outPaths_(arena) {}

// The lists draw on the arena, so they let go of their storage before it is released. This is also
// the only place that resets failed_; until then a failed push stays on record.
void StrokePathCollector::Clear() {
    inVertices_.Reset();
    inPaths_.Reset();
    sort_.Reset();
    outVertices_.Reset();
    outPaths_.Reset();
    currentStart_ = 0;
    failed_ = false;
    arena_->Release();
}

float StrokePathCollector::GetLastX() const {
    return inVertices_.Empty() ? 0.0f : inVertices_[inVertices_.Size() - 1].x;
}

float StrokePathCollector::GetLastY() const {
    return inVertices_.Empty() ? 0.0f : inVertices_[inVertices_.Size() - 1].y;
}

// Stores a plain on-curve point without the joining test of AddPoint. The curve flatteners call it
// when this object is their target, and paths that touch each other stay separate here.
void StrokePathCollector::AddVertex(float x, float y) {
    if (!inVertices_.Push(PathVertex{x, y, 0.0f, 1}))
        failed_ = true;
}

Matrix2x4& StrokePathCollector::StretchTo(Matrix2x4& result, float, float, float, float) {
    result = Matrix2x4::Identity;
    return result;
}

// Coordinates are compared exactly, and only for the first point of a new piece. If a finished
// piece holds vertices 0 to 2 and the new point equals vertex 2, its record is removed,
// currentStart_ goes back to 0 and the point is not stored again, so FinalizePath later records
// one longer piece.
void StrokePathCollector::AddPoint(float x, float y, uint32_t command) {
    const uint32_t n = inVertices_.Size();
    if (currentStart_ == n && n > 0) {
        const PathVertex& last = inVertices_[n - 1];
        if (last.x == x && last.y == y && !inPaths_.Empty()) {
            // Continues the previous piece: reopen it.
            currentStart_ = inPaths_.Back().firstVertex;
            inPaths_.PopBack();
            return;
        }
    }
    if (!inVertices_.Push(PathVertex{x, y, 0.0f, command}))
        failed_ = true;
}

// Control and end point both carry command 2, and readers consume them as a pair. The start point
// is not stored here, so it must already be the last vertex.
void StrokePathCollector::AddQuadratic(float cx, float cy, float x, float y) {
    AddPoint(cx, cy, 2);
    AddPoint(x, y, 2);
}

void StrokePathCollector::AddCubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    AddPoint(c1x, c1y, 3);
    AddPoint(c2x, c2y, 3);
    AddPoint(x, y, 3);
}

// A piece needs at least two points. A lone point is removed again, so currentStart_ equals the
// vertex count afterwards, which is how AddPoint recognises the start of a new piece.
void StrokePathCollector::FinalizePath(uint32_t closed, uint32_t, bool, bool) {
    const uint32_t n = inVertices_.Size();
    const uint32_t s = currentStart_;
    if (s + 1 < n) {
        if (!inPaths_.Push(PathRecord{s, (n - s) | (closed ? PathRecord::kClosed : 0u)}))
            failed_ = true;
        currentStart_ = n;
    } else if (s < n) {
        inVertices_.PopBack();
    }
}

void StrokePathCollector::AppendOut(const PathVertex& v) {
    if (!outVertices_.Push(v))
        failed_ = true;
}

// Relies on sort_ being ordered by x, then y. The result is an index into sort_, not into
// inPaths_; 0xFFFFFFFF means that no unused piece starts at the point.
uint32_t StrokePathCollector::FindNext(float x, float y) const {
    // Lowest start point not below (x, y), then the first unused one equal to it.
    uint32_t lo = 0, hi = sort_.Size();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        const SortEntry& e = sort_[mid];
        if (e.x < x || (e.x == x && e.y < y))
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < sort_.Size() && sort_[i].x == x && sort_[i].y == y; ++i)
        if (!(inPaths_[sort_[i].path].countAndFlags & PathRecord::kUsed))
            return i;
    return 0xFFFFFFFFu;
}

// Chains pieces greedily, end point to start point; a piece is never reversed. The pieces
// (0,0)-(5,0), (5,0)-(5,5) and (5,5)-(0,0) become one closed path of four vertices. The kUsed flag
// lets each piece be taken once, which also bounds the inner loop.
void StrokePathCollector::JoinPaths() {
    const uint32_t count = inPaths_.Size();
    if (!sort_.Resize(count)) {
        failed_ = true;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PathVertex& first = inVertices_[inPaths_[i].firstVertex];
        sort_[i] = SortEntry{first.x, first.y, i};
    }
    QuickSortRange(sort_, 0, count, [](const SortEntry& a, const SortEntry& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    for (uint32_t i = 0; i < count; ++i) {
        PathRecord* piece = &inPaths_[sort_[i].path];
        if (piece->countAndFlags & PathRecord::kUsed)
            continue;
        const uint32_t outFirst = outVertices_.Size();
        bool firstPiece = true;
        for (;;) {
            piece->countAndFlags |= PathRecord::kUsed;
            const uint32_t n = piece->Count();
            // A following piece starts on the point just written, so its first vertex is skipped.
            for (uint32_t k = firstPiece ? 0 : 1; k < n; ++k)
                AppendOut(inVertices_[piece->firstVertex + k]);
            firstPiece = false;
            if (failed_)
                return;
            const PathVertex& head = outVertices_[outFirst];
            const PathVertex& tail = outVertices_[outVertices_.Size() - 1];
            // Tested before looking for a successor, so a finished loop does not run on into
            // another piece that starts at the same point.
            if (head.x == tail.x && head.y == tail.y)
                break;
            uint32_t next = FindNext(tail.x, tail.y);
            if (next == 0xFFFFFFFFu)
                break;
            piece = &inPaths_[sort_[next].path];
        }
        const uint32_t outCount = outVertices_.Size() - outFirst;
        const PathVertex& head = outVertices_[outFirst];
        const PathVertex& tail = outVertices_[outVertices_.Size() - 1];
        // Closedness comes from the coordinates alone, not from the flag given to FinalizePath. A
        // closed path keeps its repeated last vertex.
        uint32_t flags = (head.x == tail.x && head.y == tail.y) ? PathRecord::kClosed : 0u;
        if (!outPaths_.Push(PathRecord{outFirst, outCount | flags}))
            failed_ = true;
    }
}

// Works on the joined paths, so JoinPaths must have run. The input lists serve as scratch space:
// curves are flattened from the output lists into them, then the dashes are written back to the
// emptied output lists. False means that the pattern was refused and the paths are unchanged; true
// is also returned after a failed allocation, which shows only in failed_.
bool StrokePathCollector::FlattenAndDash(const DashPattern& pattern, const ToleranceParams& tolerances,
                                         float scale) {
    if (!pattern.IsUsable()) {
        Log::LogMessageById(&kLogTypeWarning,
                            "Render::StrokePathCollector: a dash pattern that never advances; the "
                            "stroke is drawn undashed\n");
        return false;
    }
    inVertices_.Clear();
    inPaths_.Clear();
    currentStart_ = 0;
    ToleranceParams t = tolerances;
    // With scale 4 a curveTolerance of 1 becomes 0.25. A scale that is zero, negative or not
    // finite leaves the tolerances as they are.
    if (scale > 0.0f && std::isfinite(scale)) {
        t.curveTolerance /= scale;
        t.curveFlatness /= scale;
    }
    for (uint32_t p = 0; p < outPaths_.Size(); ++p) {
        const PathRecord path = outPaths_[p];
        const uint32_t n = path.Count();
        for (uint32_t k = 0; k < n;) {
            const PathVertex& v = outVertices_[path.firstVertex + k];
            // The first vertex is a plain start point whatever its command. A curve whose
            // remaining points are missing is skipped.
            if (v.command == 1 || k == 0) {
                AddVertex(v.x, v.y);
                ++k;
            } else if (v.command == 2 && k + 1 < n) {
                const PathVertex& e = outVertices_[path.firstVertex + k + 1];
                FlattenQuadraticCurve(*this, t, v.x, v.y, e.x, e.y);
                k += 2;
            } else if (v.command == 3 && k + 2 < n) {
                const PathVertex& c2 = outVertices_[path.firstVertex + k + 1];
                const PathVertex& e = outVertices_[path.firstVertex + k + 2];
                FlattenCubicCurve(*this, t, v.x, v.y, c2.x, c2.y, e.x, e.y);
                k += 3;
            } else {
                ++k;
            }
        }
        FinalizePath(path.IsClosed() ? 1 : 0, 0, false, false);
    }
    outVertices_.Clear();
    outPaths_.Clear();

    float lengths[DashPattern::kMaxLengths * 2];
    uint32_t count = pattern.count;
    for (uint32_t i = 0; i < count; ++i)
        lengths[i] = lengths[i + count] = pattern.lengths[i];
    // An odd pattern is repeated once so that dashes and gaps keep alternating by index: {1, 2, 3}
    // runs as dash 1, gap 2, dash 3, gap 1, dash 2, gap 3.
    if (count & 1)
        count *= 2;
    for (uint32_t p = 0; p < inPaths_.Size(); ++p) {
        const PathRecord path = inPaths_[p];
        // The generator rewrites the vertices in place, so it needs them contiguous.
        const uint32_t n = path.Count();
        PathVertex* block = static_cast<PathVertex*>(arena_->Alloc(uint64_t(n) * sizeof(PathVertex)));
        if (!block) {
            failed_ = true;
            return true;
        }
        for (uint32_t k = 0; k < n; ++k)
            block[k] = inVertices_[path.firstVertex + k];
        DashGenerator dash(lengths, count, pattern.offset, block, n, path.IsClosed());
        float x, y;
        for (int r = dash.Next(&x, &y); r != DashGenerator::kStop; r = dash.Next(&x, &y)) {
            // Each move opens a new path without flags, so dashes are open even when their source
            // path was closed. Successive moves inside a gap leave paths of a single vertex.
            if (r == DashGenerator::kMove || outPaths_.Empty()) {
                if (!outPaths_.Push(PathRecord{outVertices_.Size(), 0}))
                    failed_ = true;
            }
            // The limit counts the points of all paths together. The path just opened may be left
            // with no vertices, so readers must accept a count of 0.
            if (outVertices_.Size() >= kMaxDashVertices) {
                Log::LogMessageById(&kLogTypeWarning,
                                    "Render::StrokePathCollector: too many dashes; the rest of the stroke is "
                                    "left out\n");
                return true;
            }
            AppendOut(PathVertex{x, y, 0.0f, 1});
            if (failed_)
                return true;
            // The count sits in the same field as the flags, so adding one to it counts the
            // vertex.
            ++outPaths_.Back().countAndFlags;
        }
    }
    return true;
}

void StrokePathCollector::TransformPoints(const PointTransformer& transformer) {
    for (uint32_t i = 0; i < outVertices_.Size(); ++i) {
        PathVertex& v = outVertices_[i];
        transformer.Transform(&v.x, &v.y);
    }
}

// The decision is made per path and per axis: one exactly vertical edge snaps the x of every
// vertex in the path, one exactly horizontal edge the y. Control points take part in both the test
// and the snapping. A zero-length edge triggers neither.
void StrokePathCollector::SnapToPixels(float dx, float dy) {
    for (uint32_t p = 0; p < outPaths_.Size(); ++p) {
        const PathRecord& path = outPaths_[p];
        const uint32_t n = path.Count();
        if (n == 0)
            continue;
        bool snapX = false, snapY = false;
        auto check = [&](const PathVertex& a, const PathVertex& b) {
            if (a.x == b.x && a.y != b.y)
                snapX = true;
            if (a.y == b.y && a.x != b.x)
                snapY = true;
        };
        if (path.IsClosed())
            check(outVertices_[path.firstVertex + n - 1], outVertices_[path.firstVertex]);
        for (uint32_t k = 0; k + 1 < n; ++k)
            check(outVertices_[path.firstVertex + k], outVertices_[path.firstVertex + k + 1]);
        for (uint32_t k = 0; k < n; ++k) {
            PathVertex& v = outVertices_[path.firstVertex + k];
            // The offset is added after rounding, so x 10.3 with dx 0.5 becomes 10.5.
            if (snapX)
                v.x = SnapCoordinate(v.x) + dx;
            if (snapY)
                v.y = SnapCoordinate(v.y) + dy;
        }
    }
}

void StrokePathCollector::Translate(float dx, float dy) {
    for (uint32_t i = 0; i < outVertices_.Size(); ++i) {
        outVertices_[i].x += dx;
        outVertices_[i].y += dy;
    }
}

// Sends points only; finishing or closing the path on the target is left to the caller. A curve is
// passed on without its start, which the target must already hold, hence the test for k > 0.
// Unlike in FlattenAndDash, the points of an incomplete curve are added as plain vertices.
void StrokePathCollector::FeedPath(uint32_t p, GeometryGenerator& target,
                                   const ToleranceParams& tolerances) const {
    const PathRecord& path = GetPath(p);
    const uint32_t n = path.Count();
    for (uint32_t k = 0; k < n;) {
        const PathVertex& v = GetVertex(path.firstVertex + k);
        if (v.command == 2 && k > 0 && k + 1 < n) {
            const PathVertex& e = GetVertex(path.firstVertex + k + 1);
            FlattenQuadraticCurve(target, tolerances, v.x, v.y, e.x, e.y);
            k += 2;
        } else if (v.command == 3 && k > 0 && k + 2 < n) {
            const PathVertex& c2 = GetVertex(path.firstVertex + k + 1);
            const PathVertex& e = GetVertex(path.firstVertex + k + 2);
            FlattenCubicCurve(target, tolerances, v.x, v.y, c2.x, c2.y, e.x, e.y);
            k += 3;
        } else {
            target.AddVertex(v.x, v.y);
            ++k;
        }
    }
}

} // namespace Render
} // namespace Rediduduv
