// Merging and splitting of bundle patterns.
#include "render/primitives/BundlePattern.h"

#include "render/primitives/Bundle.h"

namespace Rediduduv {
namespace Render {

bool BundlePattern::Merge(BundlePattern& other, uint32_t depthBase) {
    if ((other.Size & kSizeMask) > (Size & kSizeMask))
        return false;
    // A dry walk first: a merge that fails half-way must leave no chain changed.
    if (!Walk(other, depthBase, false))
        return false;
    return Walk(other, depthBase, true);
}

bool BundlePattern::Walk(BundlePattern& other, uint32_t depthBase, bool apply) {
    BundleEntry* open[kMaxOpenRanges];
    bool openMatched[kMaxOpenRanges];
    uint32_t openCount = 0, matchedCount = 0;
    BundleEntry* q = other.First;
    uint32_t pos = 0;
    for (BundleEntry* p = First; p && q; p = p == Last ? nullptr : p->pNext, ++pos) {
        uint32_t flags = p->Key.GetFlags();
        bool matched = false;
        if (openCount == matchedCount && !(flags & SortKeyInterface::kFlagNeverMerged) &&
            (flags & SortKeyInterface::kFlagMergeable) && p->Key == q->Key) {
            matched = true;
            BundleEntry* next = q == other.Last ? nullptr : q->pNext;
            if (apply) {
                BundleEntry* tail = pos < RememberedCount && Remembered[pos] ? Remembered[pos] : p;
                while (tail->pChainNext)
                    tail = tail->pChainNext;
                tail->pChainNext = q;
                tail->ChainBase = depthBase;
                if (pos < kMaxRemembered) {
                    for (uint32_t k = RememberedCount; k < pos; ++k)
                        Remembered[k] = nullptr;
                    Remembered[pos] = q;
                    if (RememberedCount < pos + 1)
                        RememberedCount = pos + 1;
                }
            }
            q = next;
        }
        if (flags & SortKeyInterface::kFlagOpensRange) {
            if (openCount == kMaxOpenRanges)
                return false;
            open[openCount] = p;
            openMatched[openCount++] = matched;
            matchedCount += matched ? 1 : 0;
        } else if (openCount > 0) {
            bool allMatched = openCount == matchedCount;
            uint32_t t = open[openCount - 1]->Key.GetTransition(p);
            if (t == 2) {
                --openCount;
                if (openMatched[openCount])
                    --matchedCount;
            } else if (t != 0) {
                open[openCount - 1] = p; // the partner answers for the range from now on
            }
            if (t != 0 && allMatched && !matched)
                return false;
        }
    }
    return q == nullptr;
}

void BundlePattern::Split(uint32_t depth) {
    for (BundleEntry* e = First; e; e = e == Last ? nullptr : e->pNext) {
        if (e->pBundle)
            e->pBundle->SetNeedsUpdate();
        // Each link is judged by the depth its own merge stored with it, never by its target: an
        // entry can be the target of links left by children not drawn since, and those must go.
        BundleEntry* c = e;
        while (c->pChainNext && c->ChainBase >= depth)
            c = c->pChainNext;
        c->pChainNext = nullptr;
        c->ChainBase = 0;
    }
}

} // namespace Render
} // namespace Rediduduv
