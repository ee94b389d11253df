// Script namespaces as values and multinames see them: a kind and a URI. NamespaceSet is the
// ordered set of namespaces a multiname may search. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/value/AS3Value.h"
#include "as3/vm/gc/GCObject.h"
#include "kernel/container/Array.h"
#include "rir/string/ASString.h"

namespace Rediduduv {
namespace AS3 {

enum NamespaceKind : int32_t {
    kNamespacePublic = 0,
    kNamespaceProtected = 1,
    kNamespaceStaticProtected = 2,
    kNamespacePrivate = 3,
    kNamespaceExplicit = 4,
    kNamespacePackageInternal = 5,
};

class NamespaceSharingTable;

class Namespace : public GCObject {
public:
    Namespace(GCCollector* collector, uint32_t kindWord, const RIr::ASString& uri)
        : GCObject(collector), kindWord_(kindWord), uri_(uri) {}
    // With a prefix value (undefined: none).
    Namespace(GCCollector* collector, uint32_t kindWord, const RIr::ASString& uri, const AS3Value& prefix)
        : GCObject(collector), kindWord_(kindWord), uri_(uri), prefix_(prefix) {}
    // A namespace made for a sharing table leaves it here.
    ~Namespace() override;

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override {
        prefix_.VisitReferents(collector, visitor);
    }

    // The low four bits of the kind word, read as a signed number.
    int32_t GetKind() const { return int32_t(kindWord_ << 28) >> 28; }
    uint32_t GetKindWord() const { return kindWord_; }
    // Bit 4: a namespace that names the members of an implemented interface.
    static constexpr uint32_t kInterfaceMark = 0x10;
    void MarkInterface() { kindWord_ |= kInterfaceMark; }
    bool IsInterfaceMarked() const { return (kindWord_ & kInterfaceMark) != 0; }
    const RIr::ASString& GetUri() const { return uri_; }
    // Whether this is the machine's public namespace object itself (not merely one like it).
    bool IsPublic() const;
    // Same URI string and the same kind.
    bool Matches(const Namespace& other) const {
        return uri_ == other.uri_ && ((kindWord_ ^ other.kindWord_) & 0xF) == 0;
    }

    // Only while the namespace is being made (the constructor step); shared ones keep theirs.
    void SetUri(const RIr::ASString& uri) { uri_ = uri; }
    void SetKindWord(uint32_t kindWord) { kindWord_ = kindWord; }
    const AS3Value& GetPrefix() const { return prefix_; }
    void SetPrefix(const AS3Value& prefix) { prefix_ = prefix; }

    // The sharing table this namespace was made for (counted), or null.
    NamespaceSharingTable* GetSharingTable() const { return table_; }
    void SetSharingTable(NamespaceSharingTable* table);

private:
    friend class NamespaceSharingTable;

    uint32_t kindWord_;
    RIr::ASString uri_;
    AS3Value prefix_;
    NamespaceSharingTable* table_ = nullptr;
    // Chain link inside the sharing table.
    Namespace* tableNext_ = nullptr;
};

// Namespaces of equal kind and URI shared by QName and the Namespace class. The table does not
// keep its entries alive: a namespace made for it holds the table and leaves it when it dies.
// Entering does not look for an equal entry; a look-up answers the first one of its chain.
class NamespaceSharingTable {
public:
    RD_HEAP_NEW_DELETE(kVMStatVM)

    NamespaceSharingTable() = default;
    ~NamespaceSharingTable();
    NamespaceSharingTable(const NamespaceSharingTable&) = delete;
    NamespaceSharingTable& operator=(const NamespaceSharingTable&) = delete;

    void AddRef() { ++refCount_; }
    void Release() {
        if (--refCount_ == 0)
            delete this;
    }

    // False when memory ran out (nothing entered).
    bool Add(Namespace* ns);
    // By identity; a namespace that was never entered finds nothing.
    void Remove(Namespace* ns);
    Namespace* Find(int32_t kind, const RIr::ASString& uri) const;
    size_t GetCount() const { return count_; }

    static uint32_t HashOf(int32_t kind, const RIr::ASStringEntry* uri);

private:
    bool Grow();

    uint32_t refCount_ = 1;
    size_t count_ = 0;
    Array<Namespace*> heads_;
};

class NamespaceSet : public GCObject {
public:
    explicit NamespaceSet(GCCollector* collector) : GCObject(collector) {}

    void VisitChildren(GCCollector* collector, GCVisitor visitor) override {
        for (size_t i = 0; i < namespaces_.GetSize(); ++i)
            namespaces_[i].Visit(collector, visitor);
    }

    bool Add(Namespace* ns) { return namespaces_.PushBack(GCPtr<Namespace>(ns)); }
    size_t GetSize() const { return namespaces_.GetSize(); }
    Namespace* Get(size_t i) const { return namespaces_[i].Get(); }

private:
    Array<GCPtr<Namespace>> namespaces_;
};

} // namespace AS3
} // namespace Rediduduv
