// The HAL side of the tree cache: the list of root cache nodes a HAL has drawn, and the
// operations through which snapshots reach the cache (apply changes, destroyed entries) and
// roots are drawn. A HAL owns one and forwards DrawRoot, ApplyTreeChanges, EntryDestroyed,
// ReleaseEntryRenderData and UpdateRoots to it. Render thread only.
#pragma once

#include <cstddef>

namespace Rediduduv {
namespace Render {

class Context;
class HAL;
class TreeCacheRoot;
class TreeNode;
class TreeRoot;
struct ChangePage;

class TreeCacheRootList {
public:
    TreeCacheRootList() = default;
    TreeCacheRootList(const TreeCacheRootList&) = delete;
    TreeCacheRootList& operator=(const TreeCacheRootList&) = delete;
    // Roots belong to their entries: they are only unlinked here.
    ~TreeCacheRootList();

    // Creates or updates the root's cache node and draws it when its viewport shows anything.
    void DrawRoot(HAL* hal, TreeRoot* root);
    // Marks the cache nodes of a snapshot's change records and updates every root.
    void ApplyTreeChanges(HAL* hal, Context* context, const ChangePage* changes, bool refreshImages);
    // Deletes the entry's cache node and clears the entry's link to it.
    void EntryDestroyed(TreeNode* entry);
    // Updates the roots of context (every root when null).
    void UpdateRoots(HAL* hal, Context* context);

    TreeCacheRoot* GetFirst() const { return first_; }
    size_t GetCount() const;

private:
    friend class TreeCacheRoot;

    void Append(TreeCacheRoot* root);
    void Unlink(TreeCacheRoot* root);

    TreeCacheRoot* first_ = nullptr;
    TreeCacheRoot* last_ = nullptr;
};

} // namespace Render
} // namespace Rediduduv
