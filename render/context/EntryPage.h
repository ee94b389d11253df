// Pages of context entries and the per-snapshot tables of their data pointers. A page is 4096-
// byte aligned, so an entry's page and slot follow from its address. The advance thread owns the
// current tables; the render thread reads a page's display table, switched under the context lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "render/context/tree/TreeNode.h"

namespace Rediduduv {
namespace Render {

class Snapshot;
struct EntryPage;

constexpr size_t kEntryPageBytes = 4088;
constexpr size_t kEntryPageAlign = 4096;

struct EntryPageHeader {
    EntryPage* next;
    EntryPage* prev;
    int32_t usedCount;
    Snapshot* snapshot;                  // current when the current table was made
    struct EntryDataTable* currentTable; // advance side
    struct EntryDataTable* displayTable; // render side; null until a displayed snapshot holds the page
};

constexpr size_t kEntriesPerPage = (kEntryPageBytes - sizeof(EntryPageHeader)) / sizeof(TreeNode);

// One page's data pointers as one snapshot sees them.
struct EntryDataTable {
    EntryDataTable* next; // in the owning snapshot's table list
    EntryDataTable* prev;
    EntryPage* page; // null once the page has been freed
    EntryDataTable* older;
    EntryDataTable* newer;
    NodeData* data[kEntriesPerPage];
};

struct EntryPage : EntryPageHeader {
    TreeNode entries[kEntriesPerPage];

    static EntryPage* Of(const TreeNode* entry) {
        return reinterpret_cast<EntryPage*>(reinterpret_cast<uintptr_t>(entry) &
                                            ~uintptr_t(kEntryPageAlign - 1));
    }
    size_t SlotOf(const TreeNode* entry) const { return size_t(entry - entries); }
};

static_assert(sizeof(EntryPage) <= kEntryPageBytes, "entry page must fit its block");
static_assert(std::is_standard_layout_v<TreeNode> && std::is_trivially_default_constructible_v<TreeNode>,
              "entries live in zero-filled pages and are found from their links");

} // namespace Render
} // namespace Rediduduv
