/*
 * Keeps namespaces in a chained hash table so that one of equal kind and URI can be found and
 * shared. A namespace counts a reference to its table, while the table holds plain pointers back,
 * so a dying namespace has to take itself out. SetSharingTable only records the table and Add only
 * enters the chain; an entry needs both. The chain is found from kind and URI, so neither may
 * change while the namespace is entered.
 */
#include "as3/vm/object/Namespace.h"

#include "as3/vm/gc/GCCollector.h"
#include "as3/vm/machine/VMInterface.h"

namespace Rediduduv {
namespace AS3 {

Namespace::~Namespace() {
    if (table_) {
        // Remove comes first, because Release may delete the table.
        table_->Remove(this);
        table_->Release();
        table_ = nullptr;
    }
}

void Namespace::SetSharingTable(NamespaceSharingTable* table) {
    if (table == table_)
        return;
    // The new table is counted before the old one is let go; entering it is left to Add.
    if (table)
        table->AddRef();
    if (table_) {
        table_->Remove(this);
        table_->Release();
    }
    table_ = table;
}

NamespaceSharingTable::~NamespaceSharingTable() {
    // Only the namespaces hold the table, so none is left in it here.
    heads_.Clear();
}

uint32_t NamespaceSharingTable::HashOf(int32_t kind, const RIr::ASStringEntry* uri) {
    // Kind 5 with URI hash 3 gives 5 ^ 12 = 9. Kinds above 3 overlap the hash bits, which costs at
    // most a longer chain, as Find compares both parts.
    return uint32_t(kind) ^ ((uri->GetHash() & 0xFFFFFF) << 2);
}

bool NamespaceSharingTable::Grow() {
    // Doubling from 8 keeps the capacity a power of two, which the "& (capacity - 1)" masks rely
    // on.
    size_t capacity = heads_.GetSize() ? heads_.GetSize() * 2 : 8;
    Array<Namespace*> heads;
    // Nothing has been relinked yet, so a failure leaves the old table whole.
    if (!heads.Resize(capacity, nullptr))
        return false;
    for (Namespace* head : heads_) {
        for (Namespace* ns = head; ns;) {
            Namespace* next = ns->tableNext_;
            // Keeps each chain's order, so the first entered stays first.
            Namespace** at = &heads[HashOf(ns->GetKind(), ns->GetUri().GetEntry()) & (capacity - 1)];
            while (*at)
                at = &(*at)->tableNext_;
            ns->tableNext_ = nullptr;
            *at = ns;
            ns = next;
        }
    }
    heads_ = std::move(heads);
    return true;
}

bool NamespaceSharingTable::Add(Namespace* ns) {
    // Grows past four fifths full: with 8 heads the sixth entry fits (30 > 32 is false) and the
    // seventh grows (35 > 32). An empty table grows on its first entry, so the mask below never
    // sees size 0.
    if ((count_ + 1) * 5 > heads_.GetSize() * 4 && !Grow())
        return false;
    Namespace** at = &heads_[HashOf(ns->GetKind(), ns->GetUri().GetEntry()) & (heads_.GetSize() - 1)];
    while (*at)
        at = &(*at)->tableNext_;
    ns->tableNext_ = nullptr;
    *at = ns;
    ++count_;
    return true;
}

void NamespaceSharingTable::Remove(Namespace* ns) {
    if (heads_.IsEmpty())
        return;
    Namespace** at = &heads_[HashOf(ns->GetKind(), ns->GetUri().GetEntry()) & (heads_.GetSize() - 1)];
    for (; *at; at = &(*at)->tableNext_) {
        if (*at == ns) {
            *at = ns->tableNext_;
            ns->tableNext_ = nullptr;
            --count_;
            return;
        }
    }
}

Namespace* NamespaceSharingTable::Find(int32_t kind, const RIr::ASString& uri) const {
    if (heads_.IsEmpty())
        return nullptr;
    for (Namespace* ns = heads_[HashOf(kind, uri.GetEntry()) & (heads_.GetSize() - 1)]; ns;
         ns = ns->tableNext_) {
        if (ns->GetKind() == kind && ns->GetUri() == uri)
            return ns;
    }
    return nullptr;
}

// Compares identity, unlike Matches; without a collector or a machine the answer is false.
bool Namespace::IsPublic() const {
    GCCollector* collector = GetCollector();
    VMInterface* vm = collector ? collector->GetVM() : nullptr;
    return vm && vm->GetPublicNamespace() == this;
}

} // namespace AS3
} // namespace Rediduduv
