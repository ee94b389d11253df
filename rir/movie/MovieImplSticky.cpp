// MovieImpl's remembered host variables: records per parent path, a second record for the same
// member replacing the first's value.
#include "rir/movie/MovieImpl.h"
#include "rir/movie/StickyVariable.h"

namespace Rediduduv {
namespace RIr {

// Keeps host variables in stickyVariables_, with one entry per parent path and one record per name
// in that entry's linked list. AddStickyVariable takes ownership of the record in every case: it
// is linked in, or its value is copied into the existing record and it is deleted. The other
// methods read a path's list, drop it wholly or partly, or empty the whole store.
void MovieImpl::AddStickyVariable(const ASString& parentPath, StickyVariable* variable) {
    if (!variable)
        return;
    for (StickyPath* path : stickyVariables_) {
        StickyPath& entry = *path;
        if (!(entry.path == parentPath))
            continue;
        for (StickyVariable* v = entry.first; v; v = v->next) {
            if (v->name == variable->name) {
                v->Assign(*variable);
                delete variable;
                return;
            }
        }
        // Kept in the order they were set.
        StickyVariable** tail = &entry.first;
        while (*tail)
            tail = &(*tail)->next;
        *tail = variable;
        return;
    }
    // First variable for this path. If the entry can't be stored, both objects are freed here,
    // since the caller has already given the record up.
    auto* entry = new StickyPath{parentPath, variable};
    if (!entry || !stickyVariables_.PushBack(entry)) {
        delete entry;
        delete variable;
    }
}

// Returns the head of the live list, not a copy, so removing or clearing variables can leave the
// pointer dangling.
StickyVariable* MovieImpl::GetStickyVariables(const ASString& parentPath) const {
    for (const StickyPath* entry : stickyVariables_)
        if (entry->path == parentPath)
            return entry->first;
    return nullptr;
}

void MovieImpl::RemoveStickyVariables(const ASString& parentPath, bool keepPermanent) {
    for (size_t i = 0; i < stickyVariables_.GetSize(); ++i) {
        StickyPath& entry = *stickyVariables_[i];
        if (!(entry.path == parentPath))
            continue;
        // Walking by link address lets the head be unlinked like any later record.
        StickyVariable** link = &entry.first;
        while (StickyVariable* v = *link) {
            if (keepPermanent && v->permanent) {
                link = &v->next;
                continue;
            }
            *link = v->next;
            delete v;
        }
        // Permanent records may remain; the entry goes only once its list is empty.
        if (!entry.first) {
            delete &entry;
            stickyVariables_.RemoveAt(i);
        }
        return;
    }
}

void MovieImpl::ClearStickyVariables() {
    for (StickyPath* entry : stickyVariables_) {
        while (StickyVariable* v = entry->first) {
            entry->first = v->next;
            delete v;
        }
        delete entry;
    }
    stickyVariables_.Clear();
}

} // namespace RIr
} // namespace Rediduduv
