// Script namespaces as values and multinames see them: a kind and a URI. NamespaceSet is the
// ordered set of namespaces a multiname may search. Game thread only.
#pragma once

#include <cstdint>

#include "as3/vm/GCObject.h"
#include "kernel/Array.h"
#include "rir/ASString.h"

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

class Namespace : public GCObject {
public:
    Namespace(GCCollector* collector, uint32_t kindWord, const RIr::ASString& uri)
        : GCObject(collector), kindWord_(kindWord), uri_(uri) {}

    void VisitChildren(GCCollector*, GCVisitor) override {}

    // The low four bits of the kind word, read as a signed number.
    int32_t GetKind() const { return int32_t(kindWord_ << 28) >> 28; }
    uint32_t GetKindWord() const { return kindWord_; }
    // Bit 4: a namespace that names the members of an implemented interface.
    static constexpr uint32_t kInterfaceMark = 0x10;
    void MarkInterface() { kindWord_ |= kInterfaceMark; }
    bool IsInterfaceMarked() const { return (kindWord_ & kInterfaceMark) != 0; }
    const RIr::ASString& GetUri() const { return uri_; }
    // Same URI string and the same kind.
    bool Matches(const Namespace& other) const {
        return uri_ == other.uri_ && ((kindWord_ ^ other.kindWord_) & 0xF) == 0;
    }

private:
    uint32_t kindWord_;
    RIr::ASString uri_;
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
